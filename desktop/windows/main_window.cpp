#include "main_window.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "add_game_dialog.h"
#include "collection_list.h"
#include "collection_view.h"
#include "cover_tile.h"
#include "errors.h"
#include "game_night_dialog.h"
#include "game_page.h"
#include "game_row.h"
#include "main_window_private.h"
#include "player_detail_dialog.h"
#include "players_dialog.h"
#include "record_types.h"
#include "stats_dialog.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace ludaro {

// The player counts behind the "Players" drop-down, by position.
inline constexpr std::array<std::optional<std::int64_t>, 7> PLAYER_FILTER_VALUES = {
    std::nullopt, 1, 2, 3, 4, 5, 6,
};
inline constexpr std::array<const char*, 7> PLAYER_FILTER_LABELS = {
    "Any", "1 player", "2 players", "3 players", "4 players", "5 players", "6 players",
};

// Lets compact rows shrink below the usual row height.
inline constexpr const char* COMPACT_CSS =
    "row.ludaro-compact-row { min-height: 0; }\n"
    "row.ludaro-compact-row > box { min-height: 0; padding-top: 2px; padding-bottom: 2px; }\n";

}  // namespace ludaro

namespace {

using ludaro::CollectionEntries;
using ludaro::CollectionEntryPtr;

// The entries a list or grid shows, and how many of them have their widget yet.
struct Fill {
  CollectionEntries entries;
  std::size_t built = 0;

  bool pending() const { return built < entries.size(); }
};

struct MainState {
  std::shared_ptr<ludaro::APIClient> client;
  std::function<void()> on_logout;
  std::shared_ptr<ludaro::ConfigMap> config;

  std::string view{ludaro::DEFAULT_VIEW};
  CollectionEntries entries;
  bool grid_stale = true;

  // Past the first screenful, rows and tiles are built a chunk per frame.
  Fill rows;
  Fill tiles;
  // Lists and flow boxes of earlier rebuilds: hidden at once, their children
  // are released a slice per frame, and then they go.
  std::vector<GtkWidget*> retired;
  guint tick = 0;  // the window's tick callback while work is left
  gint64 budget = 0;
  gint64 last_tick = 0;
  gint64 last_work = 0;  // the building and releasing of the last tick
  gulong cursor_scroll = 0;  // the frame clock's handler that scrolls to the cursor
  // The row that had the focus when End was pressed before the last row was
  // built; the cursor goes to the end once it is, if the focus is still there.
  GtkWidget* end_from = nullptr;
  // The open game has been shown since the list's last rebuild began (after
  // an edit or a pick): its row, once built, is selected without showing it
  // once more.
  bool shown_since_rebuild = false;
  bool selecting_quietly = false;
  // Waits for the rows and tiles of a long load to be built, so that it is
  // not gone before the person sees the collection.
  bool left_out_toast = false;
};

bool css_installed = false;

}  // namespace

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
  GtkBox* list_holder;
  GtkListBox* list;  // the one on show; earlier ones wait hidden to be emptied
  AdwNavigationPage* content_page;
  GtkButton* back_button;
  GtkButton* remove_button;
  GtkButton* edit_button;
  GtkButton* log_play_button;
  GtkStack* content_stack;
  GtkBox* grid_holder;
  GtkFlowBox* flow_box;  // as the list
  LudaroGamePage* game_page;
  GMenu* view_section;

  GSimpleAction* view_action;
  GSimpleAction* sync_action;

  // Cleared when the window closes, either way: a late answer then starts
  // nothing more (no reload, no rebuild).
  bool open;
  MainState* state;
};

G_DEFINE_FINAL_TYPE(LudaroMainWindow, ludaro_main_window, ADW_TYPE_APPLICATION_WINDOW)

namespace {

void refresh_list(LudaroMainWindow* self);
void show_grid(LudaroMainWindow* self);
void load_collection(LudaroMainWindow* self);

// ---------------------------------------------------------------------------
// Frame

void install_css() {
  if (css_installed) {
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return;  // the next window tries again
  }
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_string(provider, ludaro::COMPACT_CSS);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  css_installed = true;
}

void show_toast(LudaroMainWindow* self, const std::string& message) {
  ludaro::show_toast(GTK_WIDGET(self->toast_overlay), message);
}

// After a load that left entries out, once its rows and tiles are all built.
void toast_left_out_once_filled(LudaroMainWindow* self) {
  MainState& state = *self->state;
  if (state.left_out_toast && !state.rows.pending() && !state.tiles.pending()) {
    state.left_out_toast = false;
    show_toast(self, "Some games could not be read.");
  }
}

void on_collection_loaded(LudaroMainWindow* self,
                          ludaro::CallOutcome<ludaro::CollectionAnswer>&& outcome) {
  if (!self->open) {
    return;
  }
  gtk_widget_set_sensitive(GTK_WIDGET(self->refresh_button), true);
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    show_toast(self, "Could not load collection: " + failure->message);
    return;
  }
  auto& answer = std::get<ludaro::CollectionAnswer>(outcome);
  self->state->entries = std::move(answer.entries);
  refresh_list(self);
  if (!ludaro_game_page_get_entry(self->game_page)) {
    show_grid(self);
  }
  if (answer.left_out > 0) {
    self->state->left_out_toast = true;
    toast_left_out_once_filled(self);
  }
}

void load_collection(LudaroMainWindow* self) {
  gtk_widget_set_sensitive(GTK_WIDGET(self->refresh_button), false);
  ludaro::run_call(
      self,
      [client = self->state->client] {
        return ludaro::usable(ludaro::parse_collection(client->get_collection()), "a collection");
      },
      ludaro::default_wording, on_collection_loaded);
}

void on_view_changed(GSimpleAction* action, GVariant* parameter, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  const std::string view(
      ludaro::view_from_stored(std::string_view(g_variant_get_string(parameter, nullptr))));
  g_simple_action_set_state(action, g_variant_new_string(view.c_str()));
  MainState& state = *self->state;
  if (view == state.view) {
    return;
  }
  state.view = view;
  (*state.config)["collection_view"] = view;
  // The density holds for this run even when the file cannot be written.
  ludaro::save(*state.config);
  refresh_list(self);
}

// A refused sync may say why in its own words.
ludaro::CallFailure sync_wording(const std::exception_ptr& failure) noexcept {
  ludaro::CallFailure result = ludaro::default_wording(failure);
  try {
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const ludaro::RequestFailure& refused) {
    try {
      if (refused.kind() == ludaro::FailureKind::status) {
        if (auto text = ludaro::sync_failure_text(refused.body())) {
          result.message = std::move(*text);
        }
      }
    } catch (...) {
    }
  } catch (...) {
  }
  return result;
}

void on_sync_done(LudaroMainWindow* self, ludaro::CallOutcome<ludaro::SyncResult>&& outcome) {
  if (!self->open) {
    return;
  }
  g_simple_action_set_enabled(self->sync_action, true);
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    show_toast(self, "Play sync failed: " + failure->message);
    return;
  }
  const ludaro::SyncResult& result = std::get<ludaro::SyncResult>(outcome);
  show_toast(self, "Plays synced: " + ludaro::format_number(result.imported) + " imported, " +
                       ludaro::format_number(result.skipped) + " already logged.");
  ludaro_game_page_reload_plays(self->game_page);
  if (result.imported > 0) {
    // Play counts have changed.
    load_collection(self);
  }
}

void on_sync_plays(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  g_simple_action_set_enabled(self->sync_action, false);
  show_toast(self, "Syncing plays from BGG\u2026");
  ludaro::run_call(
      self,
      [client = self->state->client] {
        return ludaro::usable(ludaro::parse_sync_result(client->sync_bgg_plays()), "a sync result");
      },
      sync_wording, on_sync_done);
}

// The sign-out callback opens the sign-in window first, so the application
// does not end with this, its last window.
void do_logout(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  const std::function<void()> callback = self->state->on_logout;
  if (callback) {
    callback();
  }
  gtk_window_close(GTK_WINDOW(self));
}

void open_player(LudaroMainWindow* self, std::int64_t player_id) {
  AdwDialog* dialog = ADW_DIALOG(ludaro_player_detail_dialog_new(self->state->client, player_id));
  adw_dialog_present(dialog, GTK_WIDGET(self));
}

void present_with_player_selection(LudaroMainWindow* self, AdwDialog* dialog) {
  g_signal_connect_object(dialog, "player-selected", G_CALLBACK(open_player), self,
                          G_CONNECT_SWAPPED);
  adw_dialog_present(dialog, GTK_WIDGET(self));
}

void open_players(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  present_with_player_selection(self, ADW_DIALOG(ludaro_players_dialog_new(self->state->client)));
}

void open_stats(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  present_with_player_selection(self, ADW_DIALOG(ludaro_stats_dialog_new(self->state->client)));
}

void add_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry);
void pick_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry);

void on_game_added(LudaroAddGameDialog*, LudaroEntry* added, LudaroMainWindow* self) {
  add_entry(self, added->entry);
}

void on_game_picked(LudaroGameNightDialog*, LudaroEntry* picked, LudaroMainWindow* self) {
  pick_entry(self, picked->entry);
}

void on_add_clicked(LudaroMainWindow* self) {
  LudaroAddGameDialog* dialog = ludaro_add_game_dialog_new(self->state->client);
  g_signal_connect_object(dialog, "game-added", G_CALLBACK(on_game_added), self, G_CONNECT_DEFAULT);
  adw_dialog_present(ADW_DIALOG(dialog), GTK_WIDGET(self));
}

// Over the whole collection, not only the games the sidebar lists.
void on_game_night_clicked(LudaroMainWindow* self) {
  LudaroGameNightDialog* dialog = ludaro_game_night_dialog_new(self->state->entries);
  g_signal_connect_object(dialog, "game-picked", G_CALLBACK(on_game_picked), self,
                          G_CONNECT_DEFAULT);
  adw_dialog_present(ADW_DIALOG(dialog), GTK_WIDGET(self));
}

void register_actions(LudaroMainWindow* self) {
  const GActionEntry entries[] = {
      {"view", on_view_changed, "s", "'standard'", nullptr, {}},
      {"logout", do_logout, nullptr, nullptr, nullptr, {}},
      {"sync-plays", on_sync_plays, nullptr, nullptr, nullptr, {}},
      {"players", open_players, nullptr, nullptr, nullptr, {}},
      {"stats", open_stats, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(self), entries, G_N_ELEMENTS(entries), self);
  self->view_action = G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(self), "view"));
  self->sync_action = G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(self), "sync-plays"));
  g_simple_action_set_state(self->view_action, g_variant_new_string(self->state->view.c_str()));

  GtkApplication* application = gtk_window_get_application(GTK_WINDOW(self));
  for (std::size_t i = 0; i < ludaro::VIEW_KEYS.size(); ++i) {
    const std::string action = "win.view::" + std::string(ludaro::VIEW_KEYS[i]);
    const std::string accel = "<Ctrl>" + std::to_string(i + 1);
    if (application != nullptr) {
      const char* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(application, action.c_str(), accels);
    }
  }
}

void build_menu(LudaroMainWindow* self) {
  for (const auto& [key, label] : ludaro::VIEW_LABELS) {
    const std::string action = "win.view::" + std::string(key);
    g_menu_append(self->view_section, std::string(label).c_str(), action.c_str());
  }
}

// ---------------------------------------------------------------------------
// Sidebar

CollectionEntries visible_rows(LudaroMainWindow* self) {
  const char* query = gtk_editable_get_text(GTK_EDITABLE(self->search_entry));
  const auto selected = [](GtkDropDown* dropdown) { return gtk_drop_down_get_selected(dropdown); };
  const auto status = ludaro::chosen(ludaro::STATUS_FILTER_KEYS, selected(self->status_dropdown));
  const std::string_view sort = ludaro::chosen(ludaro::SORT_KEYS, selected(self->sort_dropdown));
  const auto players =
      ludaro::chosen(ludaro::PLAYER_FILTER_VALUES, selected(self->players_dropdown));
  return ludaro::visible_entries(self->state->entries, query, status, sort, players);
}

bool filter_active(LudaroMainWindow* self) {
  return !ludaro::trim(ludaro::editable_text(self->search_entry)).empty() ||
         gtk_drop_down_get_selected(self->status_dropdown) != 0 ||
         gtk_drop_down_get_selected(self->players_dropdown) != 0;
}

// ---------------------------------------------------------------------------
// Rebuilds spread over frames
//
// A long list is laid out anew in every frame that adds to it, so rows and
// tiles come in chunks sized to keep each frame short: the first screenful
// within the rebuild, the rest from the window's tick callback.

// Frames of this length keep typing fluid under software rendering.
constexpr gint64 FRAME_TARGET_US = 60 * 1000;
// The time a frame gives to building and releasing.
constexpr gint64 MIN_BUDGET_US = 2 * 1000;
constexpr gint64 MAX_BUDGET_US = 40 * 1000;
// Rows beyond the ones that fit, in case the guess of row heights is short.
constexpr std::size_t SCREEN_MARGIN = 8;
constexpr int FALLBACK_HEIGHT = 900;
constexpr int FALLBACK_WIDTH = 1000;

guint child_count(GtkWidget* container) {
  guint count = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(container); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    ++count;
  }
  return count;
}

int allocated_or(int allocated, int fallback) {
  return allocated > 0 ? allocated : fallback;
}

// Enough rows to fill the sidebar, at the smallest height a row of the
// density takes.
std::size_t rows_on_screen(LudaroMainWindow* self) {
  const std::optional<int> thumb = ludaro::spec(self->state->view).thumb;
  const int row_height = thumb ? *thumb + 8 : 24;
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->list_holder), GTK_TYPE_SCROLLED_WINDOW);
  const int height = allocated_or(gtk_widget_get_height(scroller), FALLBACK_HEIGHT);
  return static_cast<std::size_t>(height / row_height) + SCREEN_MARGIN;
}

// Enough tiles to fill the content pane, and a line more.
std::size_t tiles_on_screen(LudaroMainWindow* self) {
  constexpr int tile_width = ludaro::GRID_COVER_SIZE + 12;
  constexpr int tile_height = ludaro::GRID_COVER_SIZE + 80;
  GtkWidget* pane = GTK_WIDGET(self->content_stack);
  const int width = allocated_or(gtk_widget_get_width(pane), FALLBACK_WIDTH);
  const int height = allocated_or(gtk_widget_get_height(pane), FALLBACK_HEIGHT);
  const int columns = std::clamp(width / tile_width, 2, 8);
  return static_cast<std::size_t>(columns * (height / tile_height + 2));
}

gboolean on_list_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                     LudaroMainWindow* self);
void on_row_selected(GtkListBox*, GtkListBoxRow* row, LudaroMainWindow* self);

// A new, empty sidebar list, before any earlier one.
void add_list(LudaroMainWindow* self) {
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  gtk_widget_add_css_class(list, "boxed-list");
  gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "Games", -1);
  g_signal_connect(list, "row-selected", G_CALLBACK(on_row_selected), self);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_list_key), self);
  gtk_widget_add_controller(list, keys);
  gtk_box_prepend(self->list_holder, list);
  // Found by the list itself only when it is the scrollable's own child (and
  // dropped whenever it gets a parent): the keys that move the cursor page by
  // it and scroll with it.
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->list_holder), GTK_TYPE_SCROLLED_WINDOW);
  gtk_list_box_set_adjustment(
      GTK_LIST_BOX(list), gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)));
  self->list = GTK_LIST_BOX(list);
}

// A new, empty cover grid, before any earlier one.
void add_flow_box(LudaroMainWindow* self) {
  GtkWidget* grid = gtk_flow_box_new();
  GtkFlowBox* flow_box = GTK_FLOW_BOX(grid);
  gtk_widget_set_valign(grid, GTK_ALIGN_START);
  gtk_flow_box_set_selection_mode(flow_box, GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(flow_box, true);
  gtk_flow_box_set_column_spacing(flow_box, 12);
  gtk_flow_box_set_row_spacing(flow_box, 12);
  gtk_widget_set_margin_start(grid, 16);
  gtk_widget_set_margin_end(grid, 16);
  gtk_widget_set_margin_top(grid, 16);
  gtk_widget_set_margin_bottom(grid, 16);
  gtk_flow_box_set_min_children_per_line(flow_box, 2);
  gtk_flow_box_set_max_children_per_line(flow_box, 8);
  gtk_box_prepend(self->grid_holder, grid);
  self->flow_box = flow_box;
}

// Takes every child of a list or grid out of sight at once. A short one is
// emptied at once. A long one is hidden whole, which costs one pass over its
// widgets, and a new, empty one takes its place; its children are released a
// slice per frame. (Hiding the children one by one would cost far more: every
// hidden child makes its siblings match their style anew.)
bool retire(LudaroMainWindow* self, GtkWidget* container, std::size_t short_one) {
  if (child_count(container) <= short_one) {
    return false;
  }
  gtk_widget_set_visible(container, false);
  self->state->retired.push_back(container);
  return true;
}

void retire_rows(LudaroMainWindow* self, std::size_t short_list) {
  // Reports "nothing selected" when a row was selected, which is ignored.
  gtk_list_box_unselect_all(self->list);
  if (retire(self, GTK_WIDGET(self->list), short_list)) {
    add_list(self);
  } else {
    gtk_list_box_remove_all(self->list);
  }
}

void retire_tiles(LudaroMainWindow* self, std::size_t short_grid) {
  if (retire(self, GTK_WIDGET(self->flow_box), short_grid)) {
    add_flow_box(self);
  } else {
    gtk_flow_box_remove_all(self->flow_box);
  }
}

// From the end, so that no remaining child changes its place.
void release_retired(LudaroMainWindow* self, gint64 until) {
  std::vector<GtkWidget*>& retired = self->state->retired;
  while (!retired.empty() && g_get_monotonic_time() < until) {
    GtkWidget* container = retired.front();
    GtkWidget* last = gtk_widget_get_last_child(container);
    if (last == nullptr) {
      gtk_box_remove(GTK_BOX(gtk_widget_get_parent(container)), container);
      retired.erase(retired.begin());
    } else if (GTK_IS_LIST_BOX(container)) {
      gtk_list_box_remove(GTK_LIST_BOX(container), last);
    } else {
      gtk_flow_box_remove(GTK_FLOW_BOX(container), last);
    }
  }
}

void build_row(LudaroMainWindow* self) {
  MainState& state = *self->state;
  const CollectionEntryPtr entry = state.rows.entries[state.rows.built++];
  LudaroGameRow* row = ludaro_game_row_new(entry, state.view);
  gtk_list_box_insert(self->list, GTK_WIDGET(row), static_cast<int>(state.rows.built - 1));
  // Asked row by row: the open game may change while the list fills.
  const CollectionEntryPtr open_entry = ludaro_game_page_get_entry(self->game_page);
  if (open_entry && entry->id == open_entry->id) {
    // Shows the open game anew, unless it has been since the rebuild began.
    state.selecting_quietly = state.shown_since_rebuild;
    gtk_list_box_select_row(self->list, GTK_LIST_BOX_ROW(row));
    state.selecting_quietly = false;
  }
}

void on_cover_activated(LudaroCoverTile* tile, LudaroMainWindow* self);

void build_tile(LudaroMainWindow* self) {
  MainState& state = *self->state;
  LudaroCoverTile* tile = ludaro_cover_tile_new(state.tiles.entries[state.tiles.built++]);
  g_signal_connect_object(tile, "cover-activated", G_CALLBACK(on_cover_activated), self,
                          G_CONNECT_DEFAULT);
  gtk_flow_box_insert(self->flow_box, GTK_WIDGET(tile), static_cast<int>(state.tiles.built - 1));
}

void build_rows_until(LudaroMainWindow* self, std::size_t count) {
  while (self->state->rows.built < std::min(count, self->state->rows.entries.size())) {
    build_row(self);
  }
}

void build_tiles_until(LudaroMainWindow* self, std::size_t count) {
  while (self->state->tiles.built < std::min(count, self->state->tiles.entries.size())) {
    build_tile(self);
  }
}

void move_to_end(LudaroMainWindow* self);

bool work_left(const MainState& state) {
  return state.rows.pending() || state.tiles.pending() || !state.retired.empty();
}

// Every microsecond of building costs about three of the frame (laying out
// what was built follows the tick), so the budget is what the target leaves
// of the last frame's other work, divided by three. Where that other work
// alone overruns the target (a loaded machine, a slow display connection),
// a quarter of it still goes to building, so the fill ends in a bounded
// number of frames. The first frame after a rebuild only lays out its first
// screenful.
gboolean on_fill_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  auto* self = LUDARO_MAIN_WINDOW(widget);
  MainState& state = *self->state;
  if (!self->open || !work_left(state)) {
    state.tick = 0;
    return G_SOURCE_REMOVE;
  }
  const gint64 now = g_get_monotonic_time();
  const gint64 last = std::exchange(state.last_tick, now);
  if (last == 0) {
    state.last_work = 0;
    return G_SOURCE_CONTINUE;
  }
  const gint64 other = std::max<gint64>(now - last - 3 * state.last_work, 0);
  const gint64 floor = std::min(std::max(MIN_BUDGET_US, other / 4), MAX_BUDGET_US);
  // While End waits for the last row, the fill hurries: longer frames, but a
  // wait of a few seconds at most.
  state.budget = state.end_from != nullptr
                     ? MAX_BUDGET_US
                     : std::clamp((FRAME_TARGET_US - other) / 3, floor, MAX_BUDGET_US);
  const gint64 until = now + state.budget;
  // Half the time for releasing while anything waits to be built.
  release_retired(self,
                  state.rows.pending() || state.tiles.pending() ? now + state.budget / 2 : until);
  // The rows first: a tile opens its game through its row; one widget at least.
  bool built = false;
  while (state.rows.pending() && (!built || g_get_monotonic_time() < until)) {
    build_row(self);
    built = true;
  }
  while (state.tiles.pending() && (!built || g_get_monotonic_time() < until)) {
    build_tile(self);
    built = true;
  }
  state.last_work = g_get_monotonic_time() - now;
  if (!state.rows.pending() && state.end_from != nullptr) {
    move_to_end(self);
  }
  toast_left_out_once_filled(self);
  return G_SOURCE_CONTINUE;
}

void schedule_fill(LudaroMainWindow* self) {
  MainState& state = *self->state;
  state.last_tick = 0;
  if (state.tick == 0 && work_left(state)) {
    state.tick = gtk_widget_add_tick_callback(GTK_WIDGET(self), on_fill_tick, nullptr, nullptr);
  }
}

void stop_fill(LudaroMainWindow* self) {
  MainState& state = *self->state;
  g_clear_weak_pointer(&state.end_from);
  if (state.tick != 0) {
    gtk_widget_remove_tick_callback(GTK_WIDGET(self), state.tick);
    state.tick = 0;
  }
}

// The row of the list on show that holds the keyboard focus, or null.
GtkListBoxRow* cursor_row(LudaroMainWindow* self) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self));
  GtkWidget* row =
      focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX_ROW) : nullptr;
  return row != nullptr && gtk_widget_get_parent(row) == GTK_WIDGET(self->list)
             ? GTK_LIST_BOX_ROW(row)
             : nullptr;
}

// Rows built for a key have no place on screen until the next frame has laid
// them out, so the list could not scroll to the cursor that moved onto one;
// it is scrolled to once that frame is drawn.
void on_cursor_laid_out(GdkFrameClock* clock, LudaroMainWindow* self) {
  g_signal_handler_disconnect(clock, std::exchange(self->state->cursor_scroll, 0));
  GtkListBoxRow* row = cursor_row(self);
  GtkWidget* viewport = gtk_widget_get_ancestor(GTK_WIDGET(self->list), GTK_TYPE_VIEWPORT);
  if (self->open && row != nullptr && viewport != nullptr) {
    gtk_viewport_scroll_to(GTK_VIEWPORT(viewport), GTK_WIDGET(row), nullptr);
  }
}

void scroll_to_cursor_when_laid_out(LudaroMainWindow* self) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(self));
  if (clock != nullptr && self->state->cursor_scroll == 0) {
    self->state->cursor_scroll = g_signal_connect_object(
        clock, "after-paint", G_CALLBACK(on_cursor_laid_out), self, G_CONNECT_DEFAULT);
  }
}

void move_to_end(LudaroMainWindow* self) {
  GtkWidget* from = self->state->end_from;
  g_clear_weak_pointer(&self->state->end_from);
  if (gtk_root_get_focus(GTK_ROOT(self)) == from) {
    g_signal_emit_by_name(self->list, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, false, false);
    scroll_to_cursor_when_laid_out(self);
  }
}

// Keys that move past the rows built so far get them built first; End waits
// for the last row.
gboolean on_list_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                     LudaroMainWindow* self) {
  MainState& state = *self->state;
  // Any other key takes the place of an End still waiting.
  g_clear_weak_pointer(&state.end_from);
  if (!state.rows.pending()) {
    return false;
  }
  switch (keyval) {
    case GDK_KEY_End:
    case GDK_KEY_KP_End: {
      // Building every row at once would freeze the window for seconds in a
      // long collection: the fill hurries on instead, and the cursor follows.
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self));
      g_set_weak_pointer(&state.end_from, focus);
      return focus != nullptr;
    }
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: {
      // A page past the cursor, wherever it is, suffices.
      GtkListBoxRow* row = cursor_row(self);
      const std::size_t cursor =
          row != nullptr ? static_cast<std::size_t>(std::max(gtk_list_box_row_get_index(row), 0))
                         : 0;
      build_rows_until(self, std::max(cursor, state.rows.built) + 2 * rows_on_screen(self));
      break;
    }
    default:
      return false;
  }
  scroll_to_cursor_when_laid_out(self);
  return false;
}

void prepare_fills(LudaroMainWindow* self) {
  add_list(self);
  add_flow_box(self);
}

// ---------------------------------------------------------------------------
// Sidebar (continued)

void refresh_grid(LudaroMainWindow* self);

void refresh_list(LudaroMainWindow* self) {
  MainState& state = *self->state;
  g_clear_weak_pointer(&state.end_from);
  state.shown_since_rebuild = false;
  const std::size_t screen = rows_on_screen(self);
  retire_rows(self, screen);
  state.rows = Fill{visible_rows(self)};
  build_rows_until(self, screen);
  if (state.rows.entries.empty()) {
    GtkWidget* placeholder =
        ludaro::message_row(filter_active(self) ? "No games match." : "Collection is empty.");
    gtk_widget_set_sensitive(placeholder, false);
    gtk_list_box_prepend(self->list, placeholder);
  }
  state.grid_stale = true;
  // Tiles of the old rows would only be replaced.
  state.tiles = Fill{};
  if (g_strcmp0(gtk_stack_get_visible_child_name(self->content_stack), "grid") == 0) {
    refresh_grid(self);
  }
  schedule_fill(self);
}

void set_detail_buttons_visible(LudaroMainWindow* self, bool visible) {
  for (GtkButton* button :
       {self->back_button, self->remove_button, self->edit_button, self->log_play_button}) {
    gtk_widget_set_visible(GTK_WIDGET(button), visible);
  }
}

void show_detail(LudaroMainWindow* self, CollectionEntryPtr entry) {
  self->state->shown_since_rebuild = true;
  adw_navigation_page_set_title(self->content_page, entry->game->title.c_str());
  set_detail_buttons_visible(self, true);
  ludaro_game_page_show(self->game_page, std::move(entry));
  gtk_stack_set_visible_child_name(self->content_stack, "detail");
}

void on_row_selected(GtkListBox*, GtkListBoxRow* row, LudaroMainWindow* self) {
  if (row == nullptr || !LUDARO_IS_GAME_ROW(row) || self->state->selecting_quietly) {
    return;
  }
  show_detail(self, ludaro_game_row_get_entry(LUDARO_GAME_ROW(row)));
  adw_navigation_split_view_set_show_content(self->split_view, true);
}

// The drop-down lists the labels and starts on the first; every change of
// the choice rebuilds the list.
void fill_dropdown(LudaroMainWindow* self, GtkDropDown* dropdown, const auto& labels) {
  g_autoptr(GtkStringList) model = gtk_string_list_new(nullptr);
  for (std::string_view label : labels) {
    gtk_string_list_append(model, std::string(label).c_str());
  }
  gtk_drop_down_set_model(dropdown, G_LIST_MODEL(model));
  gtk_drop_down_set_selected(dropdown, 0);
  g_signal_connect_swapped(dropdown, "notify::selected", G_CALLBACK(refresh_list), self);
}

void build_sidebar(LudaroMainWindow* self) {
  fill_dropdown(self, self->status_dropdown, ludaro::STATUS_FILTER_LABELS);
  fill_dropdown(self, self->players_dropdown, ludaro::PLAYER_FILTER_LABELS);
  std::vector<std::string_view> sort_labels;
  for (std::string_view key : ludaro::SORT_KEYS) {
    sort_labels.push_back(ludaro::sort_label(key));
  }
  fill_dropdown(self, self->sort_dropdown, sort_labels);
  g_signal_connect_swapped(self->search_entry, "search-changed", G_CALLBACK(refresh_list), self);
}

// ---------------------------------------------------------------------------
// Cover grid

// Through the sidebar row when there is one, so the sidebar highlights it.
void open_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  MainState& state = *self->state;
  // Its row may not be built yet.
  const auto& pending = state.rows.entries;
  const auto at =
      std::find_if(pending.begin() + static_cast<std::ptrdiff_t>(state.rows.built), pending.end(),
                   [&](const CollectionEntryPtr& held) { return held->id == entry->id; });
  if (at != pending.end()) {
    build_rows_until(self, static_cast<std::size_t>(at - pending.begin()) + 1);
  }
  for (int i = 0;; ++i) {
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(self->list, i);
    if (row == nullptr) {
      break;
    }
    if (LUDARO_IS_GAME_ROW(row) &&
        ludaro_game_row_get_entry(LUDARO_GAME_ROW(row))->id == entry->id) {
      gtk_list_box_select_row(self->list, row);
      return;
    }
  }
  show_detail(self, entry);
}

void on_cover_activated(LudaroCoverTile* tile, LudaroMainWindow* self) {
  const CollectionEntryPtr entry = ludaro_cover_tile_get_entry(tile);
  open_entry(self, entry);
}

void refresh_grid(LudaroMainWindow* self) {
  MainState& state = *self->state;
  state.grid_stale = false;
  const std::size_t screen = tiles_on_screen(self);
  retire_tiles(self, screen);
  state.tiles = Fill{visible_rows(self)};
  build_tiles_until(self, screen);
  schedule_fill(self);
}

void show_grid(LudaroMainWindow* self) {
  MainState& state = *self->state;
  if (state.grid_stale) {
    refresh_grid(self);
  }
  ludaro_game_page_close(self->game_page);
  gtk_list_box_unselect_all(self->list);
  adw_navigation_page_set_title(self->content_page, "ludaro");
  set_detail_buttons_visible(self, false);
  gtk_stack_set_visible_child_name(self->content_stack,
                                   state.entries.empty() ? "placeholder" : "grid");
}

// ---------------------------------------------------------------------------
// What the game page and the dialogs report

void add_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  if (!self->open) {
    return;
  }
  MainState& state = *self->state;
  state.entries.insert(state.entries.begin(), entry);
  refresh_list(self);
  if (!ludaro_game_page_get_entry(self->game_page)) {
    // The first game replaces the "No Games Yet" page.
    show_grid(self);
  }
  show_toast(self, "\"" + entry->game->title + "\" added.");
}

void pick_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  if (!self->open) {
    return;
  }
  show_detail(self, entry);
  adw_navigation_split_view_set_show_content(self->split_view, true);
}

void on_entry_updated(LudaroGamePage*, LudaroEntry* updated, LudaroMainWindow* self) {
  if (!self->open) {
    return;
  }
  MainState& state = *self->state;
  const CollectionEntryPtr entry = updated->entry;
  auto old = std::find_if(state.entries.begin(), state.entries.end(),
                          [&](const CollectionEntryPtr& held) { return held->id == entry->id; });
  if (old != state.entries.end()) {
    *old = entry;
  }
  refresh_list(self);
  // Shown also when the filters no longer list it.
  show_detail(self, entry);
  show_toast(self, "Changes saved.");
}

void on_entry_removed(LudaroGamePage*, std::int64_t removed, LudaroMainWindow* self) {
  if (!self->open) {
    return;
  }
  std::erase_if(self->state->entries,
                [removed](const CollectionEntryPtr& entry) { return entry->id == removed; });
  refresh_list(self);
  show_grid(self);
  show_toast(self, "Game removed.");
}

// ---------------------------------------------------------------------------

gboolean ludaro_main_window_close_request(GtkWindow* window) {
  LUDARO_MAIN_WINDOW(window)->open = false;
  stop_fill(LUDARO_MAIN_WINDOW(window));
  return GTK_WINDOW_CLASS(ludaro_main_window_parent_class)->close_request(window);
}

void ludaro_main_window_unrealize(GtkWidget* widget) {
  LUDARO_MAIN_WINDOW(widget)->open = false;
  stop_fill(LUDARO_MAIN_WINDOW(widget));
  GTK_WIDGET_CLASS(ludaro_main_window_parent_class)->unrealize(widget);
}

// Every way a window goes ends here, also destroying one that was never
// shown, which neither asks to close nor unrealizes.
void on_window_removed(GtkApplication*, GtkWindow* window, LudaroMainWindow* self) {
  if (window == GTK_WINDOW(self)) {
    self->open = false;
    stop_fill(self);
  }
}

void ludaro_main_window_finalize(GObject* object) {
  MainState* state = LUDARO_MAIN_WINDOW(object)->state;
  g_clear_weak_pointer(&state->end_from);
  delete state;
  G_OBJECT_CLASS(ludaro_main_window_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_main_window_class_init(LudaroMainWindowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_main_window_finalize;
  GTK_WINDOW_CLASS(klass)->close_request = ludaro_main_window_close_request;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->unrealize = ludaro_main_window_unrealize;
  g_type_ensure(LUDARO_TYPE_GAME_PAGE);
  gtk_widget_class_set_template_from_resource(widget_class, "/app/ludaro/Ludaro/ui/main_window.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, toast_overlay);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, split_view);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, refresh_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, game_night_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, add_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, search_entry);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, status_dropdown);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, players_dropdown);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, sort_dropdown);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, list_holder);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, content_page);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, back_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, remove_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, edit_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, log_play_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, content_stack);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, grid_holder);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, game_page);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, view_section);
}

static void ludaro_main_window_init(LudaroMainWindow* self) {
  self->state = new MainState();
  self->open = true;
  gtk_widget_init_template(GTK_WIDGET(self));
  build_menu(self);
  prepare_fills(self);
  build_sidebar(self);
  g_signal_connect_swapped(self->refresh_button, "clicked", G_CALLBACK(load_collection), self);
  g_signal_connect_swapped(self->game_night_button, "clicked", G_CALLBACK(on_game_night_clicked),
                           self);
  g_signal_connect_swapped(self->add_button, "clicked", G_CALLBACK(on_add_clicked), self);
  g_signal_connect_swapped(self->back_button, "clicked", G_CALLBACK(show_grid), self);
  g_signal_connect_swapped(self->remove_button, "clicked", G_CALLBACK(ludaro_game_page_remove),
                           self->game_page);
  g_object_bind_property(
      self->game_page, "removing", self->remove_button, "sensitive",
      static_cast<GBindingFlags>(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));
  g_signal_connect_swapped(self->edit_button, "clicked", G_CALLBACK(ludaro_game_page_edit),
                           self->game_page);
  g_signal_connect_swapped(self->log_play_button, "clicked", G_CALLBACK(ludaro_game_page_log_play),
                           self->game_page);
  g_signal_connect(self->game_page, "entry-updated", G_CALLBACK(on_entry_updated), self);
  g_signal_connect(self->game_page, "entry-removed", G_CALLBACK(on_entry_removed), self);
}

LudaroMainWindow* ludaro_main_window_new(GtkApplication* application,
                                         std::shared_ptr<ludaro::APIClient> client,
                                         std::function<void()> on_logout,
                                         std::shared_ptr<ludaro::ConfigMap> config) {
  auto* self = LUDARO_MAIN_WINDOW(
      g_object_new(LUDARO_TYPE_MAIN_WINDOW, "application", application, nullptr));
  if (application != nullptr) {
    g_signal_connect_object(application, "window-removed", G_CALLBACK(on_window_removed), self,
                            G_CONNECT_DEFAULT);
  }
  MainState& state = *self->state;
  state.client = std::move(client);
  state.on_logout = std::move(on_logout);
  state.config = config ? std::move(config) : std::make_shared<ludaro::ConfigMap>(ludaro::load());
  const ludaro::Json* stored = ludaro::member(*state.config, "collection_view");
  state.view = stored != nullptr ? ludaro::view_from_stored(*stored) : ludaro::DEFAULT_VIEW;
  ludaro_game_page_set_client(self->game_page, state.client);
  install_css();
  register_actions(self);
  load_collection(self);
  return self;
}

void ludaro_main_window_add_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry) {
  add_entry(self, entry);
}

void ludaro_main_window_pick_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry) {
  pick_entry(self, entry);
}

const ludaro::CollectionEntries& ludaro_main_window_get_entries(LudaroMainWindow* self) {
  return self->state->entries;
}

void ludaro_main_window_load_collection(LudaroMainWindow* self) {
  load_collection(self);
}

void ludaro_main_window_refresh_list(LudaroMainWindow* self) {
  refresh_list(self);
}

void ludaro_main_window_refresh_grid(LudaroMainWindow* self) {
  refresh_grid(self);
}

void ludaro_main_window_show_grid(LudaroMainWindow* self) {
  show_grid(self);
}

void ludaro_main_window_show_detail(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry) {
  show_detail(self, std::move(entry));
}
