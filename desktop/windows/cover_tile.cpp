/*
 * Lays out one collection entry as a vertical box: the cover art, a title of up to two lines and,
 * when there is one, a caption. The constructor function does all the filling, and init merely
 * allocates the state, so a tile made by a bare g_object_new has no entry for the getters to
 * return. A click travels from the gesture on the art to on_released, which emits
 * "cover-activated" without arguments; a listener gets the entry from the tile itself.
 */
#include "cover_tile.h"

#include <string>
#include <utility>

#include "collection_view.h"
#include "cover_art.h"
#include "text_util.h"
#include "widgets.h"

namespace {

struct TileState {
  ludaro::CollectionEntryPtr entry;
  LudaroCoverArt* art = nullptr;  // a child of the tile; none in compact rows
};

enum { COVER_ACTIVATED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroCoverTile {
  GtkBox parent_instance;

  TileState* state;
};

G_DEFINE_FINAL_TYPE(LudaroCoverTile, ludaro_cover_tile, GTK_TYPE_BOX)

namespace {

// Only a release on the cover itself counts, as for a button.
void on_released(GtkGestureClick* gesture, int, double x, double y, LudaroCoverTile* self) {
  GtkWidget* art = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  // The gesture sits on the art, so x and y are in the art's own coordinates: a press dragged off
  // the left edge and released at x = -5 emits nothing.
  if (gtk_widget_contains(art, x, y)) {
    g_signal_emit(self, signals[COVER_ACTIVATED], 0);
  }
}

void ludaro_cover_tile_finalize(GObject* object) {
  // GObject frees the instance memory without running C++ destructors, so the state, and with it
  // the hold on the entry, has to be deleted by hand.
  delete LUDARO_COVER_TILE(object)->state;
  G_OBJECT_CLASS(ludaro_cover_tile_parent_class)->finalize(object);
}

GtkWidget* tile_label(const char* css_class, int lines) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 18);
  gtk_widget_add_css_class(label, css_class);
  if (lines > 1) {
    gtk_label_set_wrap(GTK_LABEL(label), true);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // The line limit takes effect because the label both wraps and ellipsizes; without either,
    // this call would do nothing.
    gtk_label_set_lines(GTK_LABEL(label), lines);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  }
  return label;
}

}  // namespace

static void ludaro_cover_tile_class_init(LudaroCoverTileClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_cover_tile_finalize;
  signals[COVER_ACTIVATED] =
      g_signal_new("cover-activated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
}

static void ludaro_cover_tile_init(LudaroCoverTile* self) {
  self->state = new TileState();
  gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
  gtk_box_set_spacing(GTK_BOX(self), 6);
}

LudaroCoverTile* ludaro_cover_tile_new(ludaro::CollectionEntryPtr entry) {
  auto* self = LUDARO_COVER_TILE(g_object_new(LUDARO_TYPE_COVER_TILE, nullptr));
  self->state->entry = std::move(entry);
  const ludaro::CollectionEntry& shown = *self->state->entry;
  constexpr int size = ludaro::GRID_COVER_SIZE;

  GtkWidget* art = GTK_WIDGET(ludaro_cover_art_new(shown.game->list_image_url(), size, size / 3));
  self->state->art = LUDARO_COVER_ART(art);
  // With the default fill alignment the box would stretch the art to the tile's width, and the
  // card passes its whole allocation on to the picture, which would no longer be square.
  gtk_widget_set_halign(art, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(art, GTK_ALIGN_START);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "released", G_CALLBACK(on_released), self);
  gtk_widget_add_controller(art, GTK_EVENT_CONTROLLER(click));
  gtk_widget_set_cursor_from_name(art, "pointer");
  gtk_box_append(GTK_BOX(self), art);

  GtkWidget* title = tile_label("caption-heading", 2);
  gtk_label_set_markup(GTK_LABEL(title), ludaro::shown_markup(shown.game->title).c_str());
  gtk_widget_set_valign(title, GTK_ALIGN_START);
  // The width stays free (-1), while the minimum height gives a one-line title the same floor as a
  // longer one.
  gtk_widget_set_size_request(title, -1, 34);
  gtk_box_append(GTK_BOX(self), title);

  const std::string caption_text = ludaro::grid_caption(shown);
  if (!caption_text.empty()) {
    GtkWidget* caption = tile_label("caption", 1);
    gtk_label_set_text(GTK_LABEL(caption), ludaro::shown_line(caption_text).c_str());
    gtk_widget_add_css_class(caption, "dim-label");
    gtk_box_append(GTK_BOX(self), caption);
  }
  return self;
}

// The reference points into the tile's state, so copy the pointer to keep the entry beyond the
// tile's life.
const ludaro::CollectionEntryPtr& ludaro_cover_tile_get_entry(LudaroCoverTile* self) {
  return self->state->entry;
}

LudaroCoverArt* ludaro_cover_tile_get_art(LudaroCoverTile* self) {
  return self->state->art;
}
