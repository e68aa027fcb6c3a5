/*
 * Runs the collection window: it loads the games, holds them in `state->entries`, and switches the
 * content pane between the first-load, placeholder, grid and detail pages. Server calls go through
 * run_call: the work part gets a share of the client and not the window, and the outcome handler
 * checks `open` before touching a widget. Changes reported by the dialogs and the game page are
 * made in `state->entries` first, then refresh_list runs, then show_grid or show_detail settles
 * the page where needed. Closing, unrealizing and leaving the application all clear `open` and
 * stop the building of rows and tiles.
 */
#include "main_window.h"

#include <algorithm>
#include <utility>

#include "add_game_dialog.h"
#include "collection_view.h"
#include "errors.h"
#include "game_night_dialog.h"
#include "gref.h"
#include "i18n.h"
#include "main_window_parts.h"
#include "main_window_private.h"
#include "player_detail_dialog.h"
#include "players_dialog.h"
#include "record_types.h"
#include "shortcuts.h"
#include "stats_dialog.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace ludaro {

// Lets compact rows shrink below the usual row height.
inline constexpr const char* COMPACT_CSS =
    "row.ludaro-compact-row { min-height: 0; }\n"
    "row.ludaro-compact-row > box { min-height: 0; padding-top: 2px; padding-bottom: 2px; }\n";

}  // namespace ludaro

// Also defines ludaro_main_window_parent_class, through which close_request, unrealize and
// finalize below chain up to the base class.
G_DEFINE_FINAL_TYPE(LudaroMainWindow, ludaro_main_window, ADW_TYPE_APPLICATION_WINDOW)

namespace ludaro::main_window {

namespace {

// Shared by all main windows of the process, so a second window, as after signing out and in
// again, does not add the same style provider twice.
bool css_installed = false;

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
  // The display takes its own reference to the provider; the one held here is dropped on return.
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_string(provider, COMPACT_CSS);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Set only after the provider has been added, so the early return for a missing display leaves
  // it false.
  css_installed = true;
}

void show_toast(LudaroMainWindow* self, const std::string& message) {
  // The qualification is needed: inside this namespace the bare name finds this two-argument
  // wrapper, which takes a window, and hides the one that takes a widget.
  ludaro::show_toast(GTK_WIDGET(self->toast_overlay), message);
}

// After a load that left entries out, once its rows and tiles are all built.
void toast_left_out_once_filled(LudaroMainWindow* self) {
  MainState& state = *self->state;
  // Reached when a load ends and again as each lane finishes. The first call that finds both lanes
  // idle shows the toast and clears the flag, so one load gives at most one toast however many
  // calls follow.
  if (state.left_out_toast && !state.fill.pending(Lane::rows) && !state.fill.pending(Lane::tiles)) {
    state.left_out_toast = false;
    show_toast(self, _("Some games could not be read."));
  }
}

// Before the first collection has come, the content pane says that one is on
// its way while a load is under way, and "No Games Yet" otherwise.
void show_loading(LudaroMainWindow* self, bool loading) {
  const char* shown = gtk_stack_get_visible_child_name(self->content_stack);
  // The one page that may be left. Starting a load moves "placeholder" to "first-load", and a
  // failed load moves it back; if a game's detail page is showing, neither does anything.
  const char* from = loading ? "placeholder" : "first-load";
  if (self->state->loaded || g_strcmp0(shown, from) != 0) {
    return;
  }
  gtk_stack_set_visible_child_name(self->content_stack, loading ? "first-load" : "placeholder");
}

void on_collection_loaded(LudaroMainWindow* self, CallOutcome<CollectionAnswer>&& outcome) {
  // The answer can arrive after the window was closed, when its widgets must no longer be filled.
  if (!self->open) {
    return;
  }
  // Done before success and failure part ways, so that a failed load can be tried again. The
  // "refresh" action follows through its binding to this button.
  gtk_widget_set_sensitive(GTK_WIDGET(self->refresh_button), true);
  if (auto* failure = std::get_if<CallFailure>(&outcome)) {
    // A failure leaves the entries of an earlier load in place; only a window that has never
    // loaded goes back to its placeholder.
    show_loading(self, false);
    // Translators: {error} is a sentence that says what went wrong
    show_toast(self, format_message(_("Could not load collection: {error}"),
                                    {{"error", failure->message}}));
    return;
  }
  auto& answer = std::get<CollectionAnswer>(outcome);
  self->state->entries = std::move(answer.entries);
  self->state->loaded = true;
  refresh_list(self);
  // A reload does not take the user away from an open game. With none open, show_grid replaces the
  // loading page by the grid, or by the placeholder when the answer held no games.
  if (!ludaro_game_page_get_entry(self->game_page)) {
    show_grid(self);
  }
  if (answer.left_out > 0) {
    // The flag is raised after refresh_list, so a lane that has already finished by now would not
    // have seen it. The direct call covers that case; otherwise on_filled shows the toast later.
    self->state->left_out_toast = true;
    toast_left_out_once_filled(self);
  }
}

void load_collection(LudaroMainWindow* self) {
  // Turned off before the call starts, which also disables the bound "refresh" action.
  // on_collection_loaded turns it on again.
  gtk_widget_set_sensitive(GTK_WIDGET(self->refresh_button), false);
  show_loading(self, true);
  run_call(
      self,
      [client = self->state->client] {
        // An answer that cannot be parsed takes the failure path just as a refused request does,
        // so on_collection_loaded has one place to report both.
        return usable(parse_collection(client->get_collection()), "a collection");
      },
      default_wording, on_collection_loaded);
}

void on_view_changed(GSimpleAction* action, GVariant* parameter, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  const std::string view(
      view_from_stored(std::string_view(g_variant_get_string(parameter, nullptr))));
  // The action has its own activate handler, so GIO does not change the state by itself. Without
  // this line the menu would go on marking the old choice.
  g_simple_action_set_state(action, g_variant_new_string(view.c_str()));
  MainState& state = *self->state;
  // Choosing the current view again writes no file and rebuilds no rows.
  if (view == state.view) {
    return;
  }
  state.view = view;
  (*state.config)["collection_view"] = view;
  // The density holds for this run even when the file cannot be written.
  save(*state.config);
  refresh_list(self);
}

// A refused sync may say why in its own words.
CallFailure sync_wording(const std::exception_ptr& failure) noexcept {
  // Begins with the usual wording, which stays whenever the failure is of another kind or its body
  // yields no text. Only the message is ever replaced.
  CallFailure result = default_wording(failure);
  try {
    // std::rethrow_exception must not be given a null pointer.
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const RequestFailure& refused) {
    // The outer catch (...) belongs to the same try as this handler and does not catch what is
    // thrown inside it. Reading the body could throw, and since the function is noexcept that
    // would end the program.
    try {
      if (refused.kind() == FailureKind::status) {
        if (auto text = sync_failure_text(refused.body())) {
          result.message = std::move(*text);
        }
      }
    } catch (...) {
    }
  } catch (...) {
  }
  return result;
}

void on_sync_done(LudaroMainWindow* self, CallOutcome<SyncResult>&& outcome) {
  if (!self->open) {
    return;
  }
  // Comes before the outcome is examined, so a failed sync can be started again from the menu.
  g_simple_action_set_enabled(self->sync_action, true);
  if (auto* failure = std::get_if<CallFailure>(&outcome)) {
    // Translators: {error} is a sentence that says what went wrong
    show_toast(self, format_message(_("Play sync failed: {error}"), {{"error", failure->message}}));
    return;
  }
  const SyncResult& result = std::get<SyncResult>(outcome);
  // Translators: after plays were fetched from BoardGameGeek: {imported} is the number of plays
  // added to the log, {skipped} the number of plays the log already held
  show_toast(self, format_message(_("Plays synced: {imported} imported, {skipped} already logged."),
                                  {{"imported", format_number(result.imported)},
                                   {"skipped", format_number(result.skipped)}}));
  // Runs whatever the counts are. The collection is fetched again only for new plays: 0 imported
  // and 12 skipped refreshes the page's plays and leaves the list alone.
  ludaro_game_page_reload_plays(self->game_page);
  if (result.imported > 0) {
    // Play counts have changed.
    load_collection(self);
  }
}

void on_sync_plays(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  // Keeps a second sync from starting beside this one; on_sync_done enables the action again.
  g_simple_action_set_enabled(self->sync_action, false);
  show_toast(self, _("Syncing plays from BGG\u2026"));
  run_call(
      self,
      [client = self->state->client] {
        return usable(parse_sync_result(client->sync_bgg_plays()), "a sync result");
      },
      sync_wording, on_sync_done);
}

// The sign-out callback opens the sign-in window first, so the application
// does not end with this, its last window.
void do_logout(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  // The callback may already have closed this window with the session's others.
  const GRef<LudaroMainWindow> keep(self);
  // Works on a copy, so the function being run does not depend on the state it was stored in. An
  // empty one is skipped and the window still closes.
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
  // Swapped, so open_player receives the window first and the player id second, with the dialog
  // last, where it is ignored. The connection ends with the window, should the dialog outlive it.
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

// Connected without swapping, so the arguments keep the signal's order. The signal carries a
// GObject wrapper, and the shared entry inside it is what goes into the window's list.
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

bool dialog_shown(LudaroMainWindow* self) {
  return adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(self)) != nullptr;
}

void focus_search(GSimpleAction*, GVariant*, gpointer data) {
  gtk_widget_grab_focus(GTK_WIDGET(LUDARO_MAIN_WINDOW(data)->search_entry));
}

// As the refresh button: never while a load is under way (the action is
// disabled then), and not from behind a dialog.
void refresh(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = LUDARO_MAIN_WINDOW(data);
  // The dialog is tested here and "refresh" is left out of WINDOW_KEY_ACTIONS because its enabled
  // state belongs to the binding with the refresh button. Enabling it whenever a dialog closes
  // would revive it in the middle of a load.
  if (!dialog_shown(self) && gtk_widget_get_sensitive(GTK_WIDGET(self->refresh_button))) {
    load_collection(self);
  }
}

void add_games(GSimpleAction*, GVariant*, gpointer data) {
  on_add_clicked(LUDARO_MAIN_WINDOW(data));
}

void show_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
  gtk_window_present(ludaro::shortcuts_window_new(GTK_WINDOW(data)));
}

void show_about(GSimpleAction*, GVariant*, gpointer data) {
  adw_dialog_present(ludaro::about_dialog_new(), GTK_WIDGET(data));
}

// The keyboard's ways to act on the window itself rest while a dialog is over
// it, so that their keys reach the dialog.
constexpr const char* WINDOW_KEY_ACTIONS[] = {"search", "add-games", "shortcuts"};

void on_visible_dialog_changed(LudaroMainWindow* self) {
  const bool free = !dialog_shown(self);
  for (const char* name : WINDOW_KEY_ACTIONS) {
    // The names must match entries in register_actions, which adds the actions before it connects
    // this handler; a lookup that found nothing would give null here.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(self), name);
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), free);
  }
}

// The accelerators are the application's (see set_shortcut_accels).
void register_actions(LudaroMainWindow* self) {
  // The fields are name, activate handler, parameter type, initial state and change-state handler.
  // The state is GVariant text, hence the inner quotes in "'standard'".
  const GActionEntry entries[] = {
      {"view", on_view_changed, "s", "'standard'", nullptr, {}},
      {"logout", do_logout, nullptr, nullptr, nullptr, {}},
      {"sync-plays", on_sync_plays, nullptr, nullptr, nullptr, {}},
      {"players", open_players, nullptr, nullptr, nullptr, {}},
      {"stats", open_stats, nullptr, nullptr, nullptr, {}},
      {"search", focus_search, nullptr, nullptr, nullptr, {}},
      {"refresh", refresh, nullptr, nullptr, nullptr, {}},
      {"add-games", add_games, nullptr, nullptr, nullptr, {}},
      {"shortcuts", show_shortcuts, nullptr, nullptr, nullptr, {}},
      {"about", show_about, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(self), entries, G_N_ELEMENTS(entries), self);
  // Both pointers are borrowed: the window's action map owns the actions and keeps them for as
  // long as they stay registered.
  self->view_action = G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(self), "view"));
  self->sync_action = G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(self), "sync-plays"));
  // Puts the stored view in place of the 'standard' of the table. Setting the state does not
  // activate the action, so on_view_changed does not run and nothing is saved or rebuilt.
  g_simple_action_set_state(self->view_action, g_variant_new_string(self->state->view.c_str()));
  // SYNC_CREATE copies the button's present sensitivity at once, so the two agree from the start
  // and not only after the next change.
  g_object_bind_property(self->refresh_button, "sensitive",
                         g_action_map_lookup_action(G_ACTION_MAP(self), "refresh"), "enabled",
                         G_BINDING_SYNC_CREATE);
  g_signal_connect_swapped(self, "notify::visible-dialog", G_CALLBACK(on_visible_dialog_changed),
                           self);
  ludaro::add_close_action(ADW_APPLICATION_WINDOW(self));
}

void build_menu(LudaroMainWindow* self) {
  for (const auto& [key, label] : VIEW_LABELS) {
    // The part after "::" becomes the string parameter that on_view_changed receives. The menu
    // marks the item whose string equals the action's state.
    const std::string action = "win.view::" + std::string(key);
    g_menu_append(self->view_section, _(std::string(label).c_str()), action.c_str());
  }
}

// ---------------------------------------------------------------------------
// The content pane

void set_detail_buttons_visible(LudaroMainWindow* self, bool visible) {
  for (GtkButton* button :
       {self->back_button, self->remove_button, self->edit_button, self->log_play_button}) {
    gtk_widget_set_visible(GTK_WIDGET(button), visible);
  }
}

}  // namespace

// Switches the page and its buttons but does not touch the split view; pick_entry does that. The
// entry is moved into the page, so the title has to be read from it before that.
void show_detail(LudaroMainWindow* self, CollectionEntryPtr entry) {
  self->state->shown_since_rebuild = true;
  adw_navigation_page_set_title(self->content_page, shown_line(entry->game->title).c_str());
  set_detail_buttons_visible(self, true);
  ludaro_game_page_show(self->game_page, std::move(entry));
  gtk_stack_set_visible_child_name(self->content_stack, "detail");
}

void show_grid(LudaroMainWindow* self) {
  MainState& state = *self->state;
  // A grid marked stale is rebuilt here, just before it is shown, so the user does not see
  // outdated tiles.
  if (state.grid_stale) {
    refresh_grid(self);
  }
  ludaro_game_page_close(self->game_page);
  gtk_list_box_unselect_all(self->list);
  adw_navigation_page_set_title(self->content_page, "ludaro");
  set_detail_buttons_visible(self, false);
  // Chosen from the whole collection, not from what the filters let through: a search without
  // matches still gives "grid", and only an empty collection gives "placeholder".
  gtk_stack_set_visible_child_name(self->content_stack,
                                   state.entries.empty() ? "placeholder" : "grid");
}

namespace {

// ---------------------------------------------------------------------------
// What the game page and the dialogs report

void add_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  if (!self->open) {
    return;
  }
  MainState& state = *self->state;
  // New games go to the front of the collection, ahead of the loaded ones.
  state.entries.insert(state.entries.begin(), entry);
  refresh_list(self);
  // With a game open, the page stays as it is and only the list changes.
  if (!ludaro_game_page_get_entry(self->game_page)) {
    // The first game replaces the "No Games Yet" page.
    show_grid(self);
  }
  // Translators: {title} is the title of the game just added to the collection
  show_toast(self, format_message(_("\"{title}\" added."), {{"title", entry->game->title}}));
}

void pick_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  if (!self->open) {
    return;
  }
  show_detail(self, entry);
  // When the window is too narrow for both panes, the split view shows one at a time; this brings
  // the content forward in place of the sidebar.
  adw_navigation_split_view_set_show_content(self->split_view, true);
}

void on_entry_updated(LudaroGamePage*, LudaroEntry* updated, LudaroMainWindow* self) {
  if (!self->open) {
    return;
  }
  MainState& state = *self->state;
  // Holds its own share of the entry, so it stays valid through the refresh and the page change
  // below, whatever becomes of the wrapper.
  const CollectionEntryPtr entry = updated->entry;
  // Matched by id, since an edited game comes as a new entry object and comparing pointers would
  // not find the old one. If the id is no longer held, the list stays unchanged and the entry is
  // still shown.
  auto old = std::find_if(state.entries.begin(), state.entries.end(),
                          [&](const CollectionEntryPtr& held) { return held->id == entry->id; });
  if (old != state.entries.end()) {
    *old = entry;
  }
  refresh_list(self);
  // Shown also when the filters no longer list it.
  show_detail(self, entry);
  show_toast(self, _("Changes saved."));
}

void on_entry_removed(LudaroGamePage*, std::int64_t removed, LudaroMainWindow* self) {
  if (!self->open) {
    return;
  }
  std::erase_if(self->state->entries,
                [removed](const CollectionEntryPtr& entry) { return entry->id == removed; });
  refresh_list(self);
  // Closes the page of the game that is gone. If it was the last one, `entries` is empty by now
  // and the placeholder appears, which is why the erase comes first.
  show_grid(self);
  show_toast(self, _("Game removed."));
}

// ---------------------------------------------------------------------------
// Lifecycle

// A lane of the list or the grid has been built to its end.
void on_filled(LudaroMainWindow* self, Lane lane) {
  if (lane == Lane::rows) {
    on_rows_built(self);
  }
  toast_left_out_once_filled(self);
}

// One window can pass through here several times, by closing, unrealizing and leaving the
// application, so whatever is added must bear being repeated.
void stop_fill(LudaroMainWindow* self) {
  forget_end(self);
  self->state->fill.stop();
  self->state->cards.stop();
  // The window goes, and its list with it.
  let_rows_go(GTK_WIDGET(self->list));
}

gboolean ludaro_main_window_close_request(GtkWindow* window) {
  // Cleared before anything is stopped, so handlers that run from here on see a closed window.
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
  // The application emits this for any of its windows, so those other than this one are passed
  // over.
  if (window == GTK_WINDOW(self)) {
    self->open = false;
    stop_fill(self);
  }
}

void ludaro_main_window_finalize(GObject* object) {
  MainState* state = LUDARO_MAIN_WINDOW(object)->state;
  // The weak pointers are registered by the address of these fields. They must be cleared before
  // the state is deleted, or GObject would later write null into freed memory when one of the
  // widgets goes.
  g_clear_weak_pointer(&state->end_from);
  g_clear_weak_pointer(&state->selected_row);
  g_clear_weak_pointer(&state->list_end);
  delete state;
  // Comes last, because the parent's finalize leads to the instance itself being freed.
  G_OBJECT_CLASS(ludaro_main_window_parent_class)->finalize(object);
}

}  // namespace

}  // namespace ludaro::main_window

using namespace ludaro::main_window;

static void ludaro_main_window_class_init(LudaroMainWindowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_main_window_finalize;
  GTK_WINDOW_CLASS(klass)->close_request = ludaro_main_window_close_request;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->unrealize = ludaro_main_window_unrealize;
  // The builder finds a widget class in the template by its type name, so the types must be
  // registered before the template is used.
  g_type_ensure(LUDARO_TYPE_GAME_PAGE);
  g_type_ensure(LUDARO_TYPE_SWAP_HOLDER);
  gtk_widget_class_set_template_from_resource(widget_class, "/app/ludaro/Ludaro/ui/main_window.ui");
  // In these bindings the name is both the field of the struct and the id in the template;
  // renaming one without the other breaks the lookup.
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
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, empty_page);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, loading_spinner);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, grid_holder);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, game_page);
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, view_section);
}

static void ludaro_main_window_init(LudaroMainWindow* self) {
  // Needed before the sidebar and grid are built. This runs inside g_object_new, so the client,
  // the config and the stored view are not there yet and must not be used in this function.
  self->state = new MainState(GTK_WIDGET(self));
  self->open = true;
  gtk_widget_init_template(GTK_WIDGET(self));
  ludaro::set_status_description(self->empty_page, _("Add a game to get started."));
  build_menu(self);
  build_sidebar(self);
  build_grid(self);
  // The spinner turns only while it can be seen.
  g_signal_connect_swapped(
      self->content_stack, "notify::visible-child", G_CALLBACK(+[](LudaroMainWindow* window) {
        gtk_spinner_set_spinning(
            window->loading_spinner,
            g_strcmp0(gtk_stack_get_visible_child_name(window->content_stack), "first-load") == 0);
      }),
      self);
  // Captures the window without a reference. The state that holds `fill` is deleted in the
  // window's finalize, and a reference here would keep the window from ever getting there.
  self->state->fill.on_done([self](Lane lane) { on_filled(self, lane); });
  // Shown whenever the window is, whichever pane it shows.
  self->state->fill.tick_on(GTK_WIDGET(self->split_view));
  g_signal_connect_swapped(self->refresh_button, "clicked", G_CALLBACK(load_collection), self);
  g_signal_connect_swapped(self->game_night_button, "clicked", G_CALLBACK(on_game_night_clicked),
                           self);
  g_signal_connect_swapped(self->add_button, "clicked", G_CALLBACK(on_add_clicked), self);
  g_signal_connect_swapped(self->back_button, "clicked", G_CALLBACK(show_grid), self);
  // Swapped with the page as data, so the function is called on the game page and not on the
  // button. The edit and log-play buttons are connected in the same way.
  g_signal_connect_swapped(self->remove_button, "clicked", G_CALLBACK(ludaro_game_page_remove),
                           self->game_page);
  // Inverted: while "removing" is true the button is insensitive, which prevents a second click
  // during a removal.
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
  // A given map is shared, so a change of view is written into the caller's map too. Without one,
  // the stored settings are loaded for this window.
  state.config = config ? std::move(config) : std::make_shared<ludaro::ConfigMap>(ludaro::load());
  const ludaro::Json* stored = ludaro::member(*state.config, "collection_view");
  state.view = stored != nullptr ? ludaro::view_from_stored(*stored) : ludaro::DEFAULT_VIEW;
  ludaro_game_page_set_client(self->game_page, state.client);
  install_css();
  // Has to follow the choice of `state.view`, which it copies into the "view" action.
  register_actions(self);
  // Last, since the load takes its share of `state.client` and reports through widgets and actions
  // that must be ready.
  load_collection(self);
  return self;
}

void ludaro_main_window_add_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry) {
  add_entry(self, entry);
}

void ludaro_main_window_pick_entry(LudaroMainWindow* self, ludaro::CollectionEntryPtr entry) {
  pick_entry(self, entry);
}

// Gives the live list and not a copy. Loads, additions, edits and removals change it, so iterators
// and references into it must not be kept across a return to the main loop.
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
