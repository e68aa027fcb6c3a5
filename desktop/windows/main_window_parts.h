// What the units of the main window share: its instance, its state and the
// steps each unit offers the others. The window is one class, written in
// three units: the frame (main_window.cpp), the sidebar with its list
// (main_window_sidebar.cpp) and the cover grid (main_window_grid.cpp).
// Only those include this; tests and benchmarks use main_window_private.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api_client.h"
#include "cards_on_screen.h"
#include "collection_view.h"
#include "config.h"
#include "game_page.h"
#include "main_window.h"
#include "progressive_fill.h"
#include "records.h"
#include "swap_holder.h"

namespace ludaro::main_window {

using Lane = ProgressiveFill::Lane;

struct MainState {
  explicit MainState(GtkWidget* window) : cards(window) {}

  std::shared_ptr<APIClient> client;
  std::function<void()> on_logout;
  std::shared_ptr<ConfigMap> config;

  std::string view{DEFAULT_VIEW};
  CollectionEntries entries;
  // A load has brought the collection; until then the content pane says
  // that it is loading while a load is under way.
  bool loaded = false;
  bool grid_stale = true;

  // The entries the list and the grid show; past the first screenful their
  // rows and tiles come over later frames.
  CollectionEntries listed;
  CollectionEntries tiled;
  ProgressiveFill fill;
  // Whose pictures come first: the cards scrolled into view.
  CardsOnScreen cards;

  // The frame clock's handler that scrolls the list to the cursor.
  gulong cursor_scroll = 0;
  // The row that had the focus when End was pressed before the last row was
  // built; the cursor goes to the end once it is, if the focus is still there.
  GtkWidget* end_from = nullptr;
  // While the list fills over frames, an empty row after the rows built so
  // far (weak): a row added before it leaves the last row the same, so the
  // rows above it keep their style; it goes once the last row is built.
  GtkWidget* list_end = nullptr;
  // The row the list has selected (weak), so that selecting it again is told
  // from a new selection.
  GtkWidget* selected_row = nullptr;
  // The open game has been shown since the list's last rebuild began (after
  // an edit or a pick): its row, once built, is selected without showing it
  // once more.
  bool shown_since_rebuild = false;
  bool selecting_quietly = false;
  // Waits for the rows and tiles of a long load to be built, so that it is
  // not gone before the person sees the collection.
  bool left_out_toast = false;
};

}  // namespace ludaro::main_window

struct _LudaroMainWindow {
  AdwApplicationWindow parent_instance;

  AdwToastOverlay* toast_overlay;
  AdwNavigationSplitView* split_view;
  GtkButton* refresh_button;
  GtkButton* game_night_button;
  GtkButton* add_button;
  GtkSearchEntry* search_entry;
  GtkDropDown* status_dropdown;
  GtkDropDown* players_dropdown;
  GtkDropDown* sort_dropdown;
  LudaroSwapHolder* list_holder;
  GtkListBox* list;  // the one on show; earlier ones wait put away to be emptied
  AdwNavigationPage* content_page;
  GtkButton* back_button;
  GtkButton* remove_button;
  GtkButton* edit_button;
  GtkButton* log_play_button;
  GtkStack* content_stack;
  AdwStatusPage* empty_page;
  GtkSpinner* loading_spinner;
  LudaroSwapHolder* grid_holder;
  GtkFlowBox* flow_box;  // as the list
  LudaroGamePage* game_page;
  GMenu* view_section;

  GSimpleAction* view_action;
  GSimpleAction* sync_action;

  // Cleared when the window goes, in whichever way: a late answer then
  // starts nothing more (no reload, no rebuild).
  bool open;
  ludaro::main_window::MainState* state;
};

namespace ludaro::main_window {

// The sidebar (main_window_sidebar.cpp): the search field, the drop-downs
// and the list of the entries they select.
void build_sidebar(LudaroMainWindow* self);
CollectionEntries visible_rows(LudaroMainWindow* self);
void refresh_list(LudaroMainWindow* self);
// The list's rows have all been built: a cursor waiting for the last one
// goes there.
void on_rows_built(LudaroMainWindow* self);
// A key that waited for the last row waits no more.
void forget_end(LudaroMainWindow* self);

// The cover grid (main_window_grid.cpp).
void build_grid(LudaroMainWindow* self);
void refresh_grid(LudaroMainWindow* self);
// Opens an entry through its sidebar row when it has one, so the sidebar
// highlights it.
void open_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry);

// The frame (main_window.cpp): which page the content pane shows.
void show_detail(LudaroMainWindow* self, CollectionEntryPtr entry);
void show_grid(LudaroMainWindow* self);

}  // namespace ludaro::main_window
