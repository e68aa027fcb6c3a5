#include "cover_tile.h"

#include <string>
#include <utility>

#include "collection_view.h"
#include "text_util.h"
#include "thumb_cache.h"

namespace {

struct TileState {
  ludaro::CollectionEntryPtr entry;
};

enum { COVER_ACTIVATED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroCoverTile {
  GtkBox parent_instance;

  GtkStack* art;
  GtkPicture* picture;
  // Cleared when the tile leaves the window: a late picture is then only cached.
  bool alive;

  TileState* state;
};

G_DEFINE_FINAL_TYPE(LudaroCoverTile, ludaro_cover_tile, GTK_TYPE_BOX)

namespace {

void on_thumb(LudaroCoverTile* self, GdkTexture* texture) {
  if (self->alive) {
    ludaro::show_thumb(self->art, self->picture, texture);
  }
}

// Only a release on the cover itself counts, as for a button.
void on_released(GtkGestureClick* gesture, int, double x, double y, LudaroCoverTile* self) {
  GtkWidget* art = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  if (gtk_widget_contains(art, x, y)) {
    g_signal_emit(self, signals[COVER_ACTIVATED], 0);
  }
}

void ludaro_cover_tile_unroot(GtkWidget* widget) {
  LUDARO_COVER_TILE(widget)->alive = false;
  GTK_WIDGET_CLASS(ludaro_cover_tile_parent_class)->unroot(widget);
}

void ludaro_cover_tile_finalize(GObject* object) {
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
    gtk_label_set_lines(GTK_LABEL(label), lines);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  }
  return label;
}

}  // namespace

static void ludaro_cover_tile_class_init(LudaroCoverTileClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_cover_tile_finalize;
  GTK_WIDGET_CLASS(klass)->unroot = ludaro_cover_tile_unroot;
  signals[COVER_ACTIVATED] =
      g_signal_new("cover-activated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
}

static void ludaro_cover_tile_init(LudaroCoverTile* self) {
  self->state = new TileState();
  self->alive = true;
  gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
  gtk_box_set_spacing(GTK_BOX(self), 6);
}

LudaroCoverTile* ludaro_cover_tile_new(ludaro::CollectionEntryPtr entry) {
  auto* self = LUDARO_COVER_TILE(g_object_new(LUDARO_TYPE_COVER_TILE, nullptr));
  self->state->entry = std::move(entry);
  const ludaro::CollectionEntry& shown = *self->state->entry;
  constexpr int size = ludaro::GRID_COVER_SIZE;

  GtkWidget* art = gtk_stack_new();
  // The stack is 140 x 140 whatever it shows: measuring the shown page is enough.
  gtk_stack_set_hhomogeneous(GTK_STACK(art), false);
  gtk_stack_set_vhomogeneous(GTK_STACK(art), false);
  gtk_widget_set_size_request(art, size, size);
  gtk_widget_set_halign(art, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(art, GTK_ALIGN_START);
  gtk_widget_set_overflow(art, GTK_OVERFLOW_HIDDEN);
  gtk_widget_add_css_class(art, "card");

  GtkWidget* placeholder = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(placeholder), size / 3);
  gtk_widget_set_halign(placeholder, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(placeholder, GTK_ALIGN_CENTER);
  gtk_widget_set_opacity(placeholder, 0.3);
  gtk_stack_add_named(GTK_STACK(art), placeholder, "placeholder");

  GtkWidget* picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  gtk_widget_set_size_request(picture, size, size);
  gtk_stack_add_named(GTK_STACK(art), picture, "image");

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "released", G_CALLBACK(on_released), self);
  gtk_widget_add_controller(art, GTK_EVENT_CONTROLLER(click));
  gtk_widget_set_cursor_from_name(art, "pointer");

  gtk_box_append(GTK_BOX(self), art);
  self->art = GTK_STACK(art);
  self->picture = GTK_PICTURE(picture);

  GtkWidget* title = tile_label("caption-heading", 2);
  gtk_label_set_markup(GTK_LABEL(title), ludaro::escape_markup(shown.game->title).c_str());
  gtk_widget_set_valign(title, GTK_ALIGN_START);
  gtk_widget_set_size_request(title, -1, 34);
  gtk_box_append(GTK_BOX(self), title);

  const std::string caption_text = ludaro::grid_caption(shown);
  if (!caption_text.empty()) {
    GtkWidget* caption = tile_label("caption", 1);
    gtk_label_set_text(GTK_LABEL(caption), caption_text.c_str());
    gtk_widget_add_css_class(caption, "dim-label");
    gtk_box_append(GTK_BOX(self), caption);
  }

  const std::string url = shown.game->list_image_url();
  if (ludaro::show_cached_thumb(self->art, self->picture, url, size)) {
    ludaro::load_thumb(self, url, size, on_thumb);
  }
  return self;
}

const ludaro::CollectionEntryPtr& ludaro_cover_tile_get_entry(LudaroCoverTile* self) {
  return self->state->entry;
}

GtkStack* ludaro_cover_tile_get_art(LudaroCoverTile* self) {
  return self->art;
}

GtkPicture* ludaro_cover_tile_get_picture(LudaroCoverTile* self) {
  return self->picture;
}
