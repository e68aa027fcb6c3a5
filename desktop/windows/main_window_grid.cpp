// The main window's cover grid: a tile for every entry the sidebar lists, in
// the same order, rebuilt whole when it is shown after a change (long grids
// over several frames); a click on a cover opens its game.
#include <algorithm>

#include "cover_tile.h"
#include "fill_budget.h"
#include "game_row.h"
#include "main_window_parts.h"

namespace ludaro::main_window {

namespace {

// Enough tiles to fill the content pane, and a line more.
std::size_t tiles_on_screen(LudaroMainWindow* self) {
  GtkWidget* pane = GTK_WIDGET(self->content_stack);
  return ludaro::tiles_on_screen(gtk_widget_get_width(pane), gtk_widget_get_height(pane));
}

// A new, empty grid, before any earlier one.
GtkWidget* add_flow_box(LudaroMainWindow* self) {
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
  ludaro_swap_holder_show(self->grid_holder, grid);
  return grid;
}

void on_cover_activated(LudaroCoverTile* tile, LudaroMainWindow* self) {
  open_entry(self, ludaro_cover_tile_get_entry(tile));
}

void build_tile(LudaroMainWindow* self, std::size_t index) {
  LudaroCoverTile* tile = ludaro_cover_tile_new(self->state->tiled[index]);
  g_signal_connect_object(tile, "cover-activated", G_CALLBACK(on_cover_activated), self,
                          G_CONNECT_DEFAULT);
  gtk_flow_box_insert(self->flow_box, GTK_WIDGET(tile), static_cast<int>(index));
}

}  // namespace

void build_grid(LudaroMainWindow* self) {
  self->flow_box = GTK_FLOW_BOX(add_flow_box(self));
  GtkWidget* scroller =
      gtk_widget_get_ancestor(GTK_WIDGET(self->grid_holder), GTK_TYPE_SCROLLED_WINDOW);
  self->state->cards.watch(GTK_SCROLLED_WINDOW(scroller), [self, scroller] {
    std::vector<LudaroCoverArt*> cards;
    if (g_strcmp0(gtk_stack_get_visible_child_name(self->content_stack), "grid") != 0) {
      return cards;
    }
    for (GtkWidget* child : children_in_view(GTK_WIDGET(self->flow_box),
                                             self->state->fill.built(Lane::tiles), scroller)) {
      GtkWidget* tile = gtk_flow_box_child_get_child(GTK_FLOW_BOX_CHILD(child));
      if (LUDARO_IS_COVER_TILE(tile)) {
        cards.push_back(ludaro_cover_tile_get_art(LUDARO_COVER_TILE(tile)));
      }
    }
    return cards;
  });
  // Back from a game, the grid shows what it showed before.
  g_signal_connect_swapped(
      self->content_stack, "notify::visible-child",
      G_CALLBACK(+[](LudaroMainWindow* window) { window->state->cards.look_soon(); }), self);
}

void open_entry(LudaroMainWindow* self, const CollectionEntryPtr& entry) {
  MainState& state = *self->state;
  // Its row may not be built yet.
  const CollectionEntries& listed = state.listed;
  const auto at = std::find_if(
      listed.begin() + static_cast<std::ptrdiff_t>(state.fill.built(Lane::rows)), listed.end(),
      [&](const CollectionEntryPtr& held) { return held->id == entry->id; });
  if (at != listed.end()) {
    state.fill.build_until(Lane::rows, static_cast<std::size_t>(at - listed.begin()) + 1);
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

void refresh_grid(LudaroMainWindow* self) {
  MainState& state = *self->state;
  state.grid_stale = false;
  const std::size_t screen = tiles_on_screen(self);
  self->flow_box = GTK_FLOW_BOX(
      state.fill.clear(GTK_WIDGET(self->flow_box), screen, [self] { return add_flow_box(self); }));
  state.tiled = visible_rows(self);
  state.fill.fill(Lane::tiles, state.tiled.size(), screen,
                  [self](std::size_t index) { build_tile(self, index); });
}

}  // namespace ludaro::main_window
