// The roster of the people the user plays with: their records and win rates,
// adding and removing players, and the way into one player's record.
#pragma once

#include <memory>

#include <adwaita.h>

#include "api_client.h"

#define LUDARO_TYPE_PLAYERS_DIALOG (ludaro_players_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroPlayersDialog, ludaro_players_dialog, LUDARO, PLAYERS_DIALOG, AdwDialog)

// Starts loading the roster at once.
//
// Signal "player-selected" (gint64 id): a player's row was activated; the
// dialog closes itself right after.
LudaroPlayersDialog* ludaro_players_dialog_new(std::shared_ptr<ludaro::APIClient> client);
