// The dialog that logs a play of a game, or edits one already logged.
#pragma once

#include <memory>

#include <adwaita.h>

#include "api_client.h"
#include "records.h"

#define LUDARO_TYPE_LOG_PLAY_DIALOG (ludaro_log_play_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroLogPlayDialog, ludaro_log_play_dialog, LUDARO, LOG_PLAY_DIALOG,
                     AdwDialog)

// Logs a new play of `game`, or edits `play` when one is given. Starts
// loading the roster at once. "play-logged" (LudaroPlay) carries the play as
// the server saved it, also when the dialog was closed while saving; then the
// dialog closes.
LudaroLogPlayDialog* ludaro_log_play_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                std::shared_ptr<const ludaro::Game> game,
                                                std::shared_ptr<const ludaro::Play> play = nullptr);
