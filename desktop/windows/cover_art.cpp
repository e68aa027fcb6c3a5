#include "cover_art.h"

#include <memory>

#include "thumb_cache.h"

namespace {

struct CardState {
  // Tells the picture workers, while the picture waits, that the card is
  // scrolled into view or gone: the cards on screen go first, those gone last.
  std::shared_ptr<ludaro::PicturePool::Want> want = std::make_shared<ludaro::PicturePool::Want>();
};

}  // namespace

struct _LudaroCoverArt {
  GtkWidget parent_instance;

  // The one child: the dice until the picture comes, then the picture alone,
  // so a long list carries two widgets per card, not a stack of three.
  GtkWidget* shown;
  int size;
  // Cleared when the card leaves the window: a late picture is then only cached.
  bool alive;
  CardState* state;
};

G_DEFINE_FINAL_TYPE(LudaroCoverArt, ludaro_cover_art, GTK_TYPE_WIDGET)

namespace {

void show(LudaroCoverArt* self, GtkWidget* child) {
  if (self->shown != nullptr) {
    gtk_widget_unparent(self->shown);
  }
  gtk_widget_set_parent(child, GTK_WIDGET(self));
  self->shown = child;
}

void show_picture(LudaroCoverArt* self, GdkTexture* texture) {
  if (texture == nullptr) {
    return;
  }
  GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  gtk_widget_set_size_request(picture, self->size, self->size);
  show(self, picture);
}

void on_loaded(LudaroCoverArt* self, GdkTexture* texture) {
  if (self->alive) {
    show_picture(self, texture);
  }
}

void ludaro_cover_art_unroot(GtkWidget* widget) {
  LUDARO_COVER_ART(widget)->alive = false;
  ludaro::picture_pool().give_up(*LUDARO_COVER_ART(widget)->state->want);
  GTK_WIDGET_CLASS(ludaro_cover_art_parent_class)->unroot(widget);
}

void ludaro_cover_art_dispose(GObject* object) {
  auto* self = LUDARO_COVER_ART(object);
  if (self->shown != nullptr) {
    gtk_widget_unparent(self->shown);
    self->shown = nullptr;
  }
  G_OBJECT_CLASS(ludaro_cover_art_parent_class)->dispose(object);
}

void ludaro_cover_art_finalize(GObject* object) {
  delete LUDARO_COVER_ART(object)->state;
  G_OBJECT_CLASS(ludaro_cover_art_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_cover_art_class_init(LudaroCoverArtClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = ludaro_cover_art_dispose;
  G_OBJECT_CLASS(klass)->finalize = ludaro_cover_art_finalize;
  GTK_WIDGET_CLASS(klass)->unroot = ludaro_cover_art_unroot;
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "coverart");
}

static void ludaro_cover_art_init(LudaroCoverArt* self) {
  self->alive = true;
  self->state = new CardState();
  gtk_widget_add_css_class(GTK_WIDGET(self), "card");
  gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

LudaroCoverArt* ludaro_cover_art_new(const std::string& url, int size, int dice_size) {
  auto* self = LUDARO_COVER_ART(g_object_new(LUDARO_TYPE_COVER_ART, nullptr));
  self->size = size;
  gtk_widget_set_size_request(GTK_WIDGET(self), size, size);

  const ludaro::ThumbLookup cached =
      url.empty() ? ludaro::ThumbLookup{} : ludaro::lookup_thumb(url, size);
  if (cached.state == ludaro::ThumbState::texture && cached.texture) {
    show_picture(self, cached.texture.get());
    return self;
  }
  GtkWidget* dice = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(dice), dice_size);
  gtk_widget_set_opacity(dice, 0.3);
  gtk_widget_set_size_request(dice, size, size);
  show(self, dice);
  if (cached.state == ludaro::ThumbState::not_cached && !url.empty()) {
    ludaro::load_thumb(self, url, size, on_loaded, self->state->want);
  }
  return self;
}

void ludaro_cover_art_set_on_screen(LudaroCoverArt* self, bool on_screen) {
  ludaro::picture_pool().set_on_screen(*self->state->want, on_screen);
}
