// One roster player's record: plays, wins and win rate, head to head, wins by
// game and recent plays. Read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"

#define LUDARO_TYPE_PLAYER_DETAIL_DIALOG (ludaro_player_detail_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroPlayerDetailDialog, ludaro_player_detail_dialog, LUDARO,
                     PLAYER_DETAIL_DIALOG, AdwDialog)

// Starts fetching the record at once. `name` is the title while it loads;
// without one the dialog reads "Player" until the record arrives.
LudaroPlayerDetailDialog* ludaro_player_detail_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                          std::int64_t player_id,
                                                          const std::string& name = {});
