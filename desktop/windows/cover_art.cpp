#include "cover_art.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "thumb_cache.h"

namespace {

struct CardState {
  std::string url;
  // Tells the picture workers, while the picture waits, that the card is
  // scrolled into view or gone: the cards on screen go first, those gone last.
  // One for each request: a new scale asks anew.
  std::shared_ptr<ludaro::PicturePool::Want> want = std::make_shared<ludaro::PicturePool::Want>();
  bool on_screen = false;
};

}  // namespace

struct _LudaroCoverArt {
  GtkWidget parent_instance;

  // The one child: the dice until the picture comes, then the picture alone,
  // so a long list carries two widgets per card, not a stack of three.
  GtkWidget* shown;
  int size;    // the edge as laid out
  int pixels;  // the edge of the picture asked for, in device pixels
  // Cleared when the card leaves the window: a late picture is then only cached.
  bool alive;
  // A picture that came while the card was scrolled out of sight, until the
  // held pictures are shown (owned).
  GdkTexture* held;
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

// The texture holds size x size device pixels and is drawn at the card's
// size, which the card keeps whatever its picture would like.
void show_picture(LudaroCoverArt* self, GdkTexture* texture) {
  if (texture == nullptr) {
    return;
  }
  if (self->shown != nullptr && GTK_IS_PICTURE(self->shown)) {
    gtk_picture_set_paintable(GTK_PICTURE(self->shown), GDK_PAINTABLE(texture));
    return;
  }
  GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  show(self, picture);
}

void drop_held(LudaroCoverArt* self) {
  g_clear_object(&self->held);
}

// A card holds a picture only while it is in a window and at the scale the
// picture was made for (leaving the window or changing scale drops it); it
// shows it unless the window is going: a scroller that goes may still tell
// its adjustments while the rows in it are being taken apart.
void show_held(LudaroCoverArt* self) {
  if (GdkTexture* texture = std::exchange(self->held, nullptr)) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(self));
    if (root != nullptr && !gtk_widget_in_destruction(GTK_WIDGET(root)) &&
        !gtk_widget_in_destruction(GTK_WIDGET(self))) {
      show_picture(self, texture);
    }
    g_object_unref(texture);
  }
}

// The pictures that came for cards out of sight, shown together. Each picture
// shown makes the toolkit measure and lay out the whole list or grid around it
// again, in a frame of its own when it comes alone: with a slow image host,
// every picture of thousands would cost a pass over thousands of rows. Nobody
// sees a card out of sight, so its picture waits for the others that come
// meanwhile, and for at most `WAIT`; any scroll, or a change of what the
// scroller holds or of its size, shows them all at once, before that frame is
// laid out.
class HeldPictures {
 public:
  static constexpr std::chrono::milliseconds WAIT{500};

  void hold(LudaroCoverArt* card, GdkTexture* texture, GtkAdjustment* adjustment) {
    if (card->held == nullptr) {
      cards_.emplace_back(card);
    }
    g_set_object(&card->held, texture);
    if (std::ranges::none_of(watched_, [&](const Watched& watched) {
          return watched.adjustment.get() == adjustment;
        })) {
      const auto show_all = +[](GtkAdjustment*, gpointer data) {
        static_cast<HeldPictures*>(data)->show_all();
      };
      watched_.push_back(
          {ludaro::GRef<GtkAdjustment>(adjustment),
           g_signal_connect(adjustment, "value-changed", G_CALLBACK(show_all), this),
           g_signal_connect(adjustment, "changed", G_CALLBACK(show_all), this)});
    }
    if (timer_ == 0) {
      timer_ = g_timeout_add_once(static_cast<guint>(WAIT.count()),
                                  +[](gpointer data) {
                                    auto* self = static_cast<HeldPictures*>(data);
                                    self->timer_ = 0;
                                    self->show_all();
                                  },
                                  this);
    }
  }

  void show_all() {
    if (timer_ != 0) {
      g_source_remove(std::exchange(timer_, 0));
    }
    for (const Watched& watched : watched_) {
      g_signal_handler_disconnect(watched.adjustment.get(), watched.moved);
      g_signal_handler_disconnect(watched.adjustment.get(), watched.changed);
    }
    watched_.clear();
    for (const auto& card : std::exchange(cards_, {})) {
      show_held(card.get());
    }
  }

 private:
  struct Watched {
    ludaro::GRef<GtkAdjustment> adjustment;
    gulong moved;
    gulong changed;
  };
  std::vector<ludaro::GRef<LudaroCoverArt>> cards_;
  std::vector<Watched> watched_;
  guint timer_ = 0;
};

HeldPictures& held_pictures() {
  static auto* held = new HeldPictures();  // lives as long as the process
  return *held;
}

// The adjustment that scrolls the card, when the card stands wholly outside
// what its scroller shows now; null when it is in sight, or its place is not
// known yet (then it is laid out in this frame anyway).
GtkAdjustment* scrolled_out_of_sight(LudaroCoverArt* self) {
  GtkWidget* card = GTK_WIDGET(self);
  GtkWidget* scroller = gtk_widget_get_ancestor(card, GTK_TYPE_SCROLLED_WINDOW);
  graphene_rect_t bounds;
  if (scroller == nullptr || !gtk_widget_get_mapped(card) || gtk_widget_get_height(card) <= 0 ||
      !gtk_widget_compute_bounds(card, scroller, &bounds)) {
    return nullptr;
  }
  const float top = bounds.origin.y;
  const float bottom = top + bounds.size.height;
  if (bottom > 0 && top < static_cast<float>(gtk_widget_get_height(scroller))) {
    return nullptr;
  }
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
}

void on_loaded(LudaroCoverArt* self, GdkTexture* texture) {
  // One asked for at an earlier scale is only cached.
  if (!self->alive || texture == nullptr || gdk_texture_get_width(texture) != self->pixels) {
    return;
  }
  if (GtkAdjustment* adjustment = self->state->on_screen ? nullptr : scrolled_out_of_sight(self)) {
    held_pictures().hold(self, texture, adjustment);
    return;
  }
  show_picture(self, texture);
}

// The card's edge in device pixels: its size times the scale of the surface
// it is drawn on (of the first monitor before it has one), rounded up.
int device_pixels(LudaroCoverArt* self) {
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(self));
  if (GtkNative* native = gtk_widget_get_native(GTK_WIDGET(self))) {
    if (GdkSurface* surface = gtk_native_get_surface(native)) {
      scale = gdk_surface_get_scale(surface);
    }
  }
  // A scale such as 1.25 is not exact in binary: 48 x 1.25 stays 60.
  return static_cast<int>(std::ceil(self->size * scale - 1e-6));
}

// Shows the picture at the card's device pixels: at once when it is cached,
// otherwise once it comes (the picture at another scale stays until then).
// Returns whether a picture is shown or on its way.
bool ask_for_picture(LudaroCoverArt* self) {
  CardState& state = *self->state;
  const ludaro::ThumbLookup cached =
      state.url.empty() ? ludaro::ThumbLookup{} : ludaro::lookup_thumb(state.url, self->pixels);
  if (cached.state == ludaro::ThumbState::texture && cached.texture) {
    show_picture(self, cached.texture.get());
    return true;
  }
  if (cached.state != ludaro::ThumbState::not_cached || state.url.empty()) {
    return false;
  }
  ludaro::load_thumb(self, state.url, self->pixels, on_loaded, state.want);
  return true;
}

// Another scale than the one the picture was asked for at.
void on_scale_changed(LudaroCoverArt* self) {
  const int pixels = device_pixels(self);
  if (pixels == self->pixels || !self->alive) {
    return;
  }
  self->pixels = pixels;
  drop_held(self);
  CardState& state = *self->state;
  ludaro::picture_pool().give_up(*state.want);
  state.want = std::make_shared<ludaro::PicturePool::Want>();
  ludaro::picture_pool().set_on_screen(*state.want, state.on_screen);
  ask_for_picture(self);
}

void ludaro_cover_art_root(GtkWidget* widget) {
  GTK_WIDGET_CLASS(ludaro_cover_art_parent_class)->root(widget);
  // Built before it had a window, it guessed the scale from the first monitor.
  on_scale_changed(LUDARO_COVER_ART(widget));
}

void ludaro_cover_art_unroot(GtkWidget* widget) {
  LUDARO_COVER_ART(widget)->alive = false;
  drop_held(LUDARO_COVER_ART(widget));
  ludaro::picture_pool().give_up(*LUDARO_COVER_ART(widget)->state->want);
  GTK_WIDGET_CLASS(ludaro_cover_art_parent_class)->unroot(widget);
}

// Always size x size, whatever the picture's own size and however tall the
// row around it: a title on two lines does not grow the card.
void ludaro_cover_art_measure(GtkWidget* widget, GtkOrientation, int, int* minimum, int* natural,
                              int* minimum_baseline, int* natural_baseline) {
  *minimum = *natural = LUDARO_COVER_ART(widget)->size;
  *minimum_baseline = *natural_baseline = -1;
}

void ludaro_cover_art_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
  if (GtkWidget* shown = LUDARO_COVER_ART(widget)->shown) {
    gtk_widget_allocate(shown, width, height, baseline, nullptr);
  }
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
  drop_held(LUDARO_COVER_ART(object));
  delete LUDARO_COVER_ART(object)->state;
  G_OBJECT_CLASS(ludaro_cover_art_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_cover_art_class_init(LudaroCoverArtClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = ludaro_cover_art_dispose;
  G_OBJECT_CLASS(klass)->finalize = ludaro_cover_art_finalize;
  GTK_WIDGET_CLASS(klass)->root = ludaro_cover_art_root;
  GTK_WIDGET_CLASS(klass)->unroot = ludaro_cover_art_unroot;
  GTK_WIDGET_CLASS(klass)->measure = ludaro_cover_art_measure;
  GTK_WIDGET_CLASS(klass)->size_allocate = ludaro_cover_art_size_allocate;
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "coverart");
}

static void ludaro_cover_art_init(LudaroCoverArt* self) {
  self->alive = true;
  self->state = new CardState();
  gtk_widget_add_css_class(GTK_WIDGET(self), "card");
  gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
  g_signal_connect(self, "notify::scale-factor", G_CALLBACK(on_scale_changed), nullptr);
}

LudaroCoverArt* ludaro_cover_art_new(const std::string& url, int size, int dice_size) {
  auto* self = LUDARO_COVER_ART(g_object_new(LUDARO_TYPE_COVER_ART, nullptr));
  self->size = size;
  self->state->url = url;
  self->pixels = device_pixels(self);
  gtk_widget_set_size_request(GTK_WIDGET(self), size, size);
  if (ask_for_picture(self) && self->shown != nullptr) {
    return self;
  }
  GtkWidget* dice = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(dice), dice_size);
  gtk_widget_set_opacity(dice, 0.3);
  show(self, dice);
  return self;
}

void ludaro_cover_art_set_on_screen(LudaroCoverArt* self, bool on_screen) {
  self->state->on_screen = on_screen;
  if (on_screen) {
    show_held(self);
  }
  ludaro::picture_pool().set_on_screen(*self->state->want, on_screen);
}
