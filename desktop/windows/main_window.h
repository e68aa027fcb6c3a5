// The window in which a signed-in user works with their collection: the
// sidebar list, the cover grid, and one game with its play log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"
#include "config.h"
#include "records.h"

#define LUDARO_TYPE_MAIN_WINDOW (ludaro_main_window_get_type())
G_DECLARE_FINAL_TYPE(LudaroMainWindow, ludaro_main_window, LUDARO, MAIN_WINDOW,
                     AdwApplicationWindow)

// `config` is the application's own map, shared, not a copy; without one the
// window loads the configuration itself. `on_logout` runs on the main loop when
// the user signs out, before the window closes. The collection starts loading.
LudaroMainWindow* ludaro_main_window_new(GtkApplication* application,
                                         std::shared_ptr<ludaro::APIClient> client,
                                         std::function<void()> on_logout,
                                         std::shared_ptr<ludaro::ConfigMap> config = nullptr);

// What the dialogs' signals lead to.
// "game-added": the entry goes in front of the collection.
void ludaro_main_window_on_game_added(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
// "game-picked": the entry opens in the detail pane.
void ludaro_main_window_on_game_picked(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
// "entry-updated": the entry replaces its old record and is shown again.
void ludaro_main_window_on_entry_updated(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
// "play-logged": the open game's play log is fetched again.
void ludaro_main_window_reload_plays(LudaroMainWindow* self);
// "player-selected": the player's record opens over the window.
void ludaro_main_window_open_player(LudaroMainWindow* self, std::int64_t player_id);

// A toast; the message is shown literally.
void ludaro_main_window_show_toast(LudaroMainWindow* self, const std::string& message);

// The window's own operations, for tests and benchmarks.
void ludaro_main_window_load_collection(LudaroMainWindow* self);
void ludaro_main_window_refresh_list(LudaroMainWindow* self);
void ludaro_main_window_refresh_grid(LudaroMainWindow* self);
void ludaro_main_window_show_grid(LudaroMainWindow* self);
void ludaro_main_window_show_detail(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
const ludaro::CollectionEntries& ludaro_main_window_get_entries(LudaroMainWindow* self);
ludaro::CollectionEntryPtr ludaro_main_window_get_selected_entry(LudaroMainWindow* self);
const std::string& ludaro_main_window_get_view(LudaroMainWindow* self);
std::uint64_t ludaro_main_window_get_detail_gen(LudaroMainWindow* self);
bool ludaro_main_window_get_grid_stale(LudaroMainWindow* self);
