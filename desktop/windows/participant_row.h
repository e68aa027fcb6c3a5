// One roster player in the log-play dialog: whether they played, whether they
// won, and their score.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <adwaita.h>

#include "records.h"

#define LUDARO_TYPE_PARTICIPANT_ROW (ludaro_participant_row_get_type())
G_DECLARE_FINAL_TYPE(LudaroParticipantRow, ludaro_participant_row, LUDARO, PARTICIPANT_ROW,
                     AdwActionRow)

// `seat` is the player's seat in the play being edited, if any: the row then
// starts ticked with that seat's win and score.
LudaroParticipantRow* ludaro_participant_row_new(const ludaro::RosterPlayer& player,
                                                 const ludaro::Participant* seat);

// The participant item to send, or nothing when the player did not play.
std::optional<ludaro::Json> ludaro_participant_row_to_participant(LudaroParticipantRow* self);

namespace ludaro {

// A roster player's record as a row subtitle: "9 plays  ·  4 wins  ·  44%";
// empty when they have no plays.
std::string format_record(const RosterPlayer& player);

}  // namespace ludaro
