#include "cover_art.h"

#include "thumb_cache.h"

struct _LudaroCoverArt {
  GtkWidget parent_instance;

  GtkStack* stack;  // "placeholder" or "image"
  GtkPicture* picture;
  // Cleared when the card leaves the window: a late picture is then only cached.
  bool alive;
};

G_DEFINE_FINAL_TYPE(LudaroCoverArt, ludaro_cover_art, GTK_TYPE_WIDGET)

namespace {

void show_picture(LudaroCoverArt* self, GdkTexture* texture) {
  if (texture == nullptr) {
    return;
  }
  gtk_picture_set_paintable(self->picture, GDK_PAINTABLE(texture));
  gtk_stack_set_visible_child_name(self->stack, "image");
}

void on_loaded(LudaroCoverArt* self, GdkTexture* texture) {
  if (self->alive) {
    show_picture(self, texture);
  }
}

void ludaro_cover_art_unroot(GtkWidget* widget) {
  LUDARO_COVER_ART(widget)->alive = false;
  GTK_WIDGET_CLASS(ludaro_cover_art_parent_class)->unroot(widget);
}

void ludaro_cover_art_dispose(GObject* object) {
  auto* self = LUDARO_COVER_ART(object);
  if (self->stack != nullptr) {
    gtk_widget_unparent(GTK_WIDGET(self->stack));
    self->stack = nullptr;
    self->picture = nullptr;
  }
  G_OBJECT_CLASS(ludaro_cover_art_parent_class)->dispose(object);
}

}  // namespace

static void ludaro_cover_art_class_init(LudaroCoverArtClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = ludaro_cover_art_dispose;
  GTK_WIDGET_CLASS(klass)->unroot = ludaro_cover_art_unroot;
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "coverart");
}

static void ludaro_cover_art_init(LudaroCoverArt* self) {
  self->alive = true;
  gtk_widget_add_css_class(GTK_WIDGET(self), "card");
  gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);

  GtkWidget* stack = gtk_stack_new();
  // Both pages are the card's size: measuring the shown one is enough, and
  // halves the layout work of a long list.
  gtk_stack_set_hhomogeneous(GTK_STACK(stack), false);
  gtk_stack_set_vhomogeneous(GTK_STACK(stack), false);
  gtk_widget_set_parent(stack, GTK_WIDGET(self));
  self->stack = GTK_STACK(stack);
}

LudaroCoverArt* ludaro_cover_art_new(const std::string& url, int size, int dice_size) {
  auto* self = LUDARO_COVER_ART(g_object_new(LUDARO_TYPE_COVER_ART, nullptr));
  gtk_widget_set_size_request(GTK_WIDGET(self), size, size);

  GtkWidget* dice = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(dice), dice_size);
  gtk_widget_set_halign(dice, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(dice, GTK_ALIGN_CENTER);
  gtk_widget_set_opacity(dice, 0.3);
  gtk_widget_set_size_request(dice, size, size);
  gtk_stack_add_named(self->stack, dice, "placeholder");

  GtkWidget* picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  gtk_widget_set_size_request(picture, size, size);
  gtk_stack_add_named(self->stack, picture, "image");
  self->picture = GTK_PICTURE(picture);
  gtk_stack_set_visible_child_name(self->stack, "placeholder");

  if (url.empty()) {
    return self;
  }
  const ludaro::ThumbLookup cached = ludaro::lookup_thumb(url, size);
  switch (cached.state) {
    case ludaro::ThumbState::texture:
      show_picture(self, cached.texture.get());
      break;
    case ludaro::ThumbState::failed:
      break;
    case ludaro::ThumbState::not_cached:
      ludaro::load_thumb(self, url, size, on_loaded);
      break;
  }
  return self;
}
