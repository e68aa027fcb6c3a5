// Tells the picture cards of long lists and grids whether they are scrolled
// into view, so that the few picture workers fetch their pictures before those
// of the thousands of cards off screen: a person who scrolls to the end of a
// collection waits for a screenful of pictures, not for the whole collection.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <gtk/gtk.h>

#include "cover_art.h"
#include "gref.h"

namespace ludaro {

// The first `count` children of a list box or a flow box that stand, at least
// in part, inside `view` (an ancestor they scroll in). Found by halving: the
// children stand top to bottom in their order.
std::vector<GtkWidget*> children_in_view(GtkWidget* container, std::size_t count, GtkWidget* view);

class CardsOnScreen {
 public:
  // The cards a scroller shows now; none while it is not shown.
  using Shown = std::function<std::vector<LudaroCoverArt*>()>;

  // `owner` is the widget whose frame clock times the looking, and which owns
  // this.
  explicit CardsOnScreen(GtkWidget* owner);
  ~CardsOnScreen();
  CardsOnScreen(const CardsOnScreen&) = delete;
  CardsOnScreen& operator=(const CardsOnScreen&) = delete;

  // Looks again at what `scroller` shows once a frame after it scrolled, grew
  // or changed its size has been laid out.
  void watch(GtkScrolledWindow* scroller, Shown shown);
  // Looks again once the next frame has been laid out: what a scroller shows
  // changed in another way.
  void look_soon();
  // For good: the owner is going.
  void stop();

 private:
  struct Watched {
    GRef<GtkAdjustment> adjustment;
    gulong moved = 0;    // its value
    gulong resized = 0;  // its length or page
    Shown shown;
  };

  void look();
  void forget_clock();

  GtkWidget* owner_;
  std::vector<Watched> watched_;
  std::vector<GRef<LudaroCoverArt>> marked_;
  // The frame clock whose next painted frame is looked at, while one is.
  GRef<GdkFrameClock> clock_;
  gulong after_paint_ = 0;
  bool stopped_ = false;
};

}  // namespace ludaro
