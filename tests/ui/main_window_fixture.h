// Collection records and main-window probes shared by the window tests and
// the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>

#include "records.h"
#include "text_util.h"

namespace ludaro::ui {

// A collection entry as the server sends it: game id 1000 + id, status
// "own" / "Own"; `game` and `extra` add or replace members.
Json entry_json(std::int64_t id, const std::string& title, const Json& game = Json::object(),
                const Json& extra = Json::object());
CollectionEntryPtr make_entry(const Json& json);
Json play_json(std::int64_t id, const std::string& date, const Json& extra = Json::object());

// The text a row's title or subtitle label shows (markup already applied).
std::string row_title(GtkWidget* row);
std::string row_subtitle(GtkWidget* row);

// The first widget of `type` under `root` whose tooltip is `tooltip`.
GtkWidget* find_by_tooltip(GtkWidget* root, GType type, const char* tooltip);

// The toast on show in `window`, or "" when none shows; and its dismissal,
// which returns once that toast has gone.
std::string current_toast(GtkWidget* window);
bool dismiss_toast(GtkWidget* window);

// A text of about `bytes` bytes: `piece` over and over.
std::string megabytes_of(std::string_view piece, std::size_t bytes);

// The widget shows the start of `whole`, cut within `bound` with "…".
void expect_cut(const std::string& shown, const std::string& whole, ShownBound bound);

}  // namespace ludaro::ui
