#include "cards_on_screen.h"

#include <optional>
#include <utility>

namespace ludaro {

namespace {

GtkWidget* child_at(GtkWidget* container, std::size_t index) {
  const int at = static_cast<int>(index);
  return GTK_IS_LIST_BOX(container)
             ? GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(container), at))
             : GTK_WIDGET(gtk_flow_box_get_child_at_index(GTK_FLOW_BOX(container), at));
}

// Where a child stands inside the view, top and bottom; nothing when it has
// no place there yet (built in this frame, not laid out), which counts as
// below the view: only the last children built can be so.
std::optional<std::pair<float, float>> place_in(GtkWidget* child, GtkWidget* view) {
  graphene_rect_t bounds;
  if (child == nullptr || gtk_widget_get_height(child) <= 0 ||
      !gtk_widget_compute_bounds(child, view, &bounds)) {
    return std::nullopt;
  }
  return std::pair{bounds.origin.y, bounds.origin.y + bounds.size.height};
}

}  // namespace

std::vector<GtkWidget*> children_in_view(GtkWidget* container, std::size_t count, GtkWidget* view) {
  std::vector<GtkWidget*> found;
  const float height = static_cast<float>(gtk_widget_get_height(view));
  if (count == 0 || height <= 0 || !gtk_widget_get_mapped(container)) {
    return found;
  }
  // The first child whose bottom is below the view's top.
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const auto place = place_in(child_at(container, middle), view);
    if (place && place->second <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (std::size_t i = low; i < count; ++i) {
    GtkWidget* child = child_at(container, i);
    const auto place = place_in(child, view);
    if (!place || place->first >= height) {
      break;
    }
    found.push_back(child);
  }
  return found;
}

CardsOnScreen::CardsOnScreen(GtkWidget* owner) : owner_(owner) {}

CardsOnScreen::~CardsOnScreen() {
  stop();
}

void CardsOnScreen::watch(GtkScrolledWindow* scroller, Shown shown) {
  Watched watched{GRef<GtkAdjustment>(gtk_scrolled_window_get_vadjustment(scroller)), 0, 0,
                  std::move(shown)};
  const auto look_soon =
      +[](GtkAdjustment*, gpointer data) { static_cast<CardsOnScreen*>(data)->look_soon(); };
  watched.moved =
      g_signal_connect(watched.adjustment.get(), "value-changed", G_CALLBACK(look_soon), this);
  watched.resized =
      g_signal_connect(watched.adjustment.get(), "changed", G_CALLBACK(look_soon), this);
  watched_.push_back(std::move(watched));
}

void CardsOnScreen::look_soon() {
  if (stopped_ || after_paint_ != 0) {
    return;
  }
  GdkFrameClock* clock = gtk_widget_get_frame_clock(owner_);
  if (clock == nullptr) {
    return;  // not on screen at all
  }
  // Places after a scroll are known once a frame has laid them out: they are
  // looked at when that frame has been painted.
  clock_ = GRef<GdkFrameClock>(clock);
  after_paint_ =
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* self = static_cast<CardsOnScreen*>(data);
                         self->forget_clock();
                         self->look();
                       }),
                       this);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

void CardsOnScreen::forget_clock() {
  if (after_paint_ != 0) {
    g_signal_handler_disconnect(clock_.get(), std::exchange(after_paint_, 0));
  }
  clock_ = {};
}

void CardsOnScreen::look() {
  std::vector<GRef<LudaroCoverArt>> marked;
  for (const Watched& watched : watched_) {
    for (LudaroCoverArt* card : watched.shown()) {
      marked.emplace_back(card);
    }
  }
  for (const auto& card : marked_) {
    ludaro_cover_art_set_on_screen(card.get(), false);
  }
  for (const auto& card : marked) {
    ludaro_cover_art_set_on_screen(card.get(), true);
  }
  marked_ = std::move(marked);
}

void CardsOnScreen::stop() {
  stopped_ = true;
  forget_clock();
  for (Watched& watched : watched_) {
    g_signal_handler_disconnect(watched.adjustment.get(), watched.moved);
    g_signal_handler_disconnect(watched.adjustment.get(), watched.resized);
  }
  watched_.clear();
  for (const auto& card : marked_) {
    ludaro_cover_art_set_on_screen(card.get(), false);
  }
  marked_.clear();
}

}  // namespace ludaro
