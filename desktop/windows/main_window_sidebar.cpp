// The main window's sidebar: the search field, the three drop-downs, and the
// list of the entries they select, rebuilt whole at every change (long lists
// over several frames), with the keys that move through a list still filling.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collection_list.h"
#include "fill_budget.h"
#include "game_row.h"
#include "i18n.h"
#include "main_window_parts.h"
#include "text_util.h"
#include "widgets.h"

namespace ludaro {

// The player counts behind the "Players" drop-down, by position: "Any", then
// "1 player" to "6 players".
inline constexpr std::array<std::optional<std::int64_t>, 7> PLAYER_FILTER_VALUES = {
    std::nullopt, 1, 2, 3, 4, 5, 6,
};

}  // namespace ludaro

namespace ludaro::main_window {

namespace {

bool filter_active(LudaroMainWindow* self) {
  return !trim(editable_text(self->search_entry)).empty() ||
         gtk_drop_down_get_selected(self->status_dropdown) != 0 ||
         gtk_drop_down_get_selected(self->players_dropdown) != 0;
}

// Enough rows to fill the sidebar at the density in force.
std::size_t rows_on_screen(LudaroMainWindow* self) {
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->list_holder), GTK_TYPE_SCROLLED_WINDOW);
  return ludaro::rows_on_screen(gtk_widget_get_height(scroller), spec(self->state->view).thumb);
}

void on_row_selected(GtkListBox*, GtkListBoxRow* row, LudaroMainWindow* self) {
  MainState& state = *self->state;
  // The list selects the row it gives the focus to again, whenever the focus
  // comes back to the list: the game it shows is open already.
  if (row != nullptr && GTK_WIDGET(row) == state.selected_row && LUDARO_IS_GAME_ROW(row)) {
    const CollectionEntryPtr open_entry = ludaro_game_page_get_entry(self->game_page);
    if (open_entry && ludaro_game_row_get_entry(LUDARO_GAME_ROW(row))->id == open_entry->id) {
      return;
    }
  }
  g_set_weak_pointer(&state.selected_row, GTK_WIDGET(row));
  if (row == nullptr || !LUDARO_IS_GAME_ROW(row) || state.selecting_quietly) {
    return;
  }
  show_detail(self, ludaro_game_row_get_entry(LUDARO_GAME_ROW(row)));
  adw_navigation_split_view_set_show_content(self->split_view, true);
}

gboolean on_list_key(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType modifiers,
                     LudaroMainWindow* self);

// A new, empty list, before any earlier one.
GtkWidget* add_list(LudaroMainWindow* self) {
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  gtk_widget_add_css_class(list, "boxed-list");
  // Translators: what a screen reader calls the collection list in the sidebar
  gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Games"),
                                 -1);
  g_signal_connect(list, "row-selected", G_CALLBACK(on_row_selected), self);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_list_key), self);
  gtk_widget_add_controller(list, keys);
  ludaro_swap_holder_show(self->list_holder, list);
  // Found by the list itself only when it is the scrollable's own child (and
  // dropped whenever it gets a parent): the keys that move the cursor page by
  // it and scroll with it.
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->list_holder), GTK_TYPE_SCROLLED_WINDOW);
  gtk_list_box_set_adjustment(GTK_LIST_BOX(list),
                              gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)));
  return list;
}

// Appending a row to a list styled by its first and last rows would make
// every row match its style anew in the frame after; the rows are put before
// this one instead. Nothing to select, focus or read, and no height.
void add_list_end(LudaroMainWindow* self) {
  GtkWidget* end = GTK_WIDGET(g_object_new(
      GTK_TYPE_LIST_BOX_ROW, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, "selectable",
      false, "activatable", false, "focusable", false, "sensitive", false, nullptr));
  gtk_widget_add_css_class(end, "ludaro-list-end");
  gtk_list_box_append(self->list, end);
  g_set_weak_pointer(&self->state->list_end, end);
}

void build_row(LudaroMainWindow* self, std::size_t index) {
  MainState& state = *self->state;
  const CollectionEntryPtr& entry = state.listed[index];
  LudaroGameRow* row = ludaro_game_row_new(entry, state.view);
  gtk_list_box_insert(self->list, GTK_WIDGET(row), static_cast<int>(index));
  // Asked row by row: the open game may change while the list fills.
  const CollectionEntryPtr open_entry = ludaro_game_page_get_entry(self->game_page);
  if (open_entry && entry->id == open_entry->id) {
    // Shows the open game anew, unless it has been since the rebuild began.
    state.selecting_quietly = state.shown_since_rebuild;
    gtk_list_box_select_row(self->list, GTK_LIST_BOX_ROW(row));
    state.selecting_quietly = false;
  }
}

// ---------------------------------------------------------------------------
// Keys in a list that is still filling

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

// The list is one stop on the way through the window, as lists are elsewhere
// on the desktop: Tab leaves it for the next control (Shift+Tab for the one
// before), where the list itself would give the focus to its next row and
// open that row's game. The arrows move within it.
bool leave_list(GtkWidget* list, guint keyval, GdkModifierType state) {
  const bool tab =
      keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
  if (!tab || (state & ~(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_LOCK_MASK)) != 0) {
    return false;
  }
  const bool backward = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0;
  // The window's own move, over every control but the list and its rows.
  gtk_widget_set_can_focus(list, false);
  g_signal_emit_by_name(gtk_widget_get_root(list), "move-focus",
                        backward ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
  gtk_widget_set_can_focus(list, true);
  return true;
}

// Keys that move past the rows built so far get them built first; End waits
// for the last row.
gboolean on_list_key(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType modifiers,
                     LudaroMainWindow* self) {
  MainState& state = *self->state;
  // Any other key takes the place of an End still waiting.
  forget_end(self);
  if (leave_list(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)), keyval, modifiers)) {
    return true;
  }
  if (!state.fill.pending(Lane::rows)) {
    return false;
  }
  switch (keyval) {
    case GDK_KEY_End:
    case GDK_KEY_KP_End: {
      // Building every row at once would freeze the window for seconds in a
      // long collection: the fill hurries on instead, and the cursor follows.
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self));
      if (focus == nullptr) {
        return false;
      }
      g_set_weak_pointer(&state.end_from, focus);
      state.fill.hurry(true);
      return true;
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
      state.fill.build_until(
          Lane::rows, std::max(cursor, state.fill.built(Lane::rows)) + 2 * rows_on_screen(self));
      break;
    }
    default:
      return false;
  }
  scroll_to_cursor_when_laid_out(self);
  return false;
}

// The drop-down lists the labels, as they are shown, and starts on the first;
// every change of the choice rebuilds the list.
void fill_dropdown(LudaroMainWindow* self, GtkDropDown* dropdown,
                   const std::vector<std::string>& labels) {
  g_autoptr(GtkStringList) model = gtk_string_list_new(nullptr);
  for (const std::string& label : labels) {
    gtk_string_list_append(model, label.c_str());
  }
  gtk_drop_down_set_model(dropdown, G_LIST_MODEL(model));
  gtk_drop_down_set_selected(dropdown, 0);
  g_signal_connect_swapped(dropdown, "notify::selected", G_CALLBACK(refresh_list), self);
}

}  // namespace

void forget_end(LudaroMainWindow* self) {
  g_clear_weak_pointer(&self->state->end_from);
  self->state->fill.hurry(false);
}

void on_rows_built(LudaroMainWindow* self) {
  if (GtkWidget* end = self->state->list_end; end != nullptr) {
    g_clear_weak_pointer(&self->state->list_end);
    gtk_list_box_remove(self->list, end);
  }
  GtkWidget* from = self->state->end_from;
  if (from == nullptr) {
    return;
  }
  forget_end(self);
  if (gtk_root_get_focus(GTK_ROOT(self)) == from) {
    g_signal_emit_by_name(self->list, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, false, false);
    scroll_to_cursor_when_laid_out(self);
  }
}

CollectionEntries visible_rows(LudaroMainWindow* self) {
  const char* query = gtk_editable_get_text(GTK_EDITABLE(self->search_entry));
  const auto selected = [](GtkDropDown* dropdown) { return gtk_drop_down_get_selected(dropdown); };
  const auto status = chosen(STATUS_FILTER_KEYS, selected(self->status_dropdown));
  const std::string_view sort = chosen(SORT_KEYS, selected(self->sort_dropdown));
  const auto players = chosen(PLAYER_FILTER_VALUES, selected(self->players_dropdown));
  return visible_entries(self->state->entries, query, status, sort, players);
}

void refresh_list(LudaroMainWindow* self) {
  MainState& state = *self->state;
  forget_end(self);
  state.shown_since_rebuild = false;
  const std::size_t screen = rows_on_screen(self);
  // Reports "nothing selected" when a row was selected, which is ignored.
  gtk_list_box_unselect_all(self->list);
  // The end of the list replaced goes with it.
  g_clear_weak_pointer(&state.list_end);
  self->list = GTK_LIST_BOX(
      state.fill.clear(GTK_WIDGET(self->list), screen, [self] { return add_list(self); }));
  state.listed = visible_rows(self);
  state.fill.fill(Lane::rows, state.listed.size(), screen,
                  [self](std::size_t index) { build_row(self, index); });
  if (state.fill.pending(Lane::rows)) {
    add_list_end(self);
  }
  if (state.listed.empty()) {
    GtkWidget* placeholder =
        message_row(filter_active(self) ? _("No games match.") : _("Collection is empty."));
    gtk_widget_set_sensitive(placeholder, false);
    gtk_list_box_prepend(self->list, placeholder);
  }
  state.grid_stale = true;
  // Tiles of the old rows would only be replaced.
  state.fill.drop(Lane::tiles);
  if (g_strcmp0(gtk_stack_get_visible_child_name(self->content_stack), "grid") == 0) {
    refresh_grid(self);
  }
}

void build_sidebar(LudaroMainWindow* self) {
  self->list = GTK_LIST_BOX(add_list(self));
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->list_holder), GTK_TYPE_SCROLLED_WINDOW);
  self->state->cards.watch(GTK_SCROLLED_WINDOW(scroller), [self, scroller] {
    std::vector<LudaroCoverArt*> cards;
    for (GtkWidget* row :
         children_in_view(GTK_WIDGET(self->list), self->state->fill.built(Lane::rows), scroller)) {
      if (LUDARO_IS_GAME_ROW(row)) {
        if (LudaroCoverArt* art = ludaro_game_row_get_art(LUDARO_GAME_ROW(row))) {
          cards.push_back(art);
        }
      }
    }
    return cards;
  });
  std::vector<std::string> status_labels;
  for (std::string_view label : STATUS_FILTER_LABELS) {
    status_labels.emplace_back(_(std::string(label).c_str()));
  }
  fill_dropdown(self, self->status_dropdown, status_labels);

  std::vector<std::string> player_labels;
  for (const std::optional<std::int64_t>& players : PLAYER_FILTER_VALUES) {
    if (!players) {
      // Translators: the first choice of the collection list's player-count filter: any number
      // of players
      player_labels.emplace_back(C_("player count", "Any"));
      continue;
    }
    const std::string count = std::to_string(*players);
    player_labels.push_back(format_message(
        // Translators: a choice of the collection list's player-count filter: games for exactly
        // {count} people
        g_dngettext(GETTEXT_PACKAGE, "{count} player", "{count} players", plural_count(*players)),
        {{"count", count}}));
  }
  fill_dropdown(self, self->players_dropdown, player_labels);

  std::vector<std::string> sort_labels;
  for (std::string_view key : SORT_KEYS) {
    sort_labels.emplace_back(
        g_dpgettext2(GETTEXT_PACKAGE, SORT_CONTEXT, std::string(sort_label(key)).c_str()));
  }
  fill_dropdown(self, self->sort_dropdown, sort_labels);
  g_signal_connect_swapped(self->search_entry, "search-changed", G_CALLBACK(refresh_list), self);
}

}  // namespace ludaro::main_window
