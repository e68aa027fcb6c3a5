// The dialog through which games enter the collection: a search of
// BoardGameGeek through the server, and the ticked hits imported one after
// another under one status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"
#include "records.h"

namespace ludaro {

// Hits shown for one search; the rest are dropped.
inline constexpr std::size_t MAX_RESULT_ROWS = 50;

}  // namespace ludaro

// One search hit with a check box that a click anywhere on the row toggles.
#define LUDARO_TYPE_RESULT_ROW (ludaro_result_row_get_type())
G_DECLARE_FINAL_TYPE(LudaroResultRow, ludaro_result_row, LUDARO, RESULT_ROW, AdwActionRow)

LudaroResultRow* ludaro_result_row_new(const ludaro::SearchResult& hit);
std::int64_t ludaro_result_row_get_bgg_id(LudaroResultRow* self);
// As the server sent it, not escaped.
const std::string& ludaro_result_row_get_title(LudaroResultRow* self);
GtkCheckButton* ludaro_result_row_get_check(LudaroResultRow* self);
bool ludaro_result_row_get_selected(LudaroResultRow* self);
void ludaro_result_row_set_selected(LudaroResultRow* self, bool selected);
// A hit already imported: unticked for good, with "Added" shown, so that a
// later batch cannot import it again.
void ludaro_result_row_mark_added(LudaroResultRow* self);
bool ludaro_result_row_get_added(LudaroResultRow* self);
// `handler(object)` runs on every toggle of the box, while `object` lives.
void ludaro_result_row_connect_toggled(LudaroResultRow* self, GCallback handler, gpointer object);

// Emits "game-added" (a LudaroEntry) for every game the server accepted, as
// soon as its answer is in, also after the dialog has closed.
#define LUDARO_TYPE_ADD_GAME_DIALOG (ludaro_add_game_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroAddGameDialog, ludaro_add_game_dialog, LUDARO, ADD_GAME_DIALOG,
                     AdwDialog)

LudaroAddGameDialog* ludaro_add_game_dialog_new(std::shared_ptr<ludaro::APIClient> client);
