// Entry points into the main window for its tests and the benchmark, which
// drive what a person cannot reach directly or must time one step alone.
#pragma once

#include "main_window.h"
#include "records.h"

// What a dialog's "game-added" and "game-picked" do to the window.
void ludaro_main_window_add_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
void ludaro_main_window_pick_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);

// The collection as loaded, and loading it again.
const ludaro::CollectionEntries& ludaro_main_window_get_entries(LudaroMainWindow* self);
void ludaro_main_window_load_collection(LudaroMainWindow* self);

// The window's rebuilds, one at a time.
void ludaro_main_window_refresh_list(LudaroMainWindow* self);
void ludaro_main_window_refresh_grid(LudaroMainWindow* self);
void ludaro_main_window_show_grid(LudaroMainWindow* self);
void ludaro_main_window_show_detail(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry);
