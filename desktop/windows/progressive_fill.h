// Fills long lists and grids over frames, so that no frame is held long by a
// collection of thousands: the first screenful at once, the rest from a
// frame clock under a budget per frame that adapts to how long the
// frames take. One tick and one budget serve every lane, rows first.
//
// Containers (a GtkListBox or a GtkFlowBox, each in a LudaroSwapHolder) that
// a rebuild replaces are put away whole and emptied a slice per frame.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include <gtk/gtk.h>

namespace ludaro {

// Readies a list or grid that is going for its children's release: each
// row of a list listens to the list for its activation, and a row taken out
// looks through every row's listener, so a long list would take time in
// proportion to the square of its rows to empty. Nothing is activated in it
// any more.
void let_rows_go(GtkWidget* container);

class ProgressiveFill {
 public:
  // In the order they are built in each frame: a tile opens its game
  // through the game's row.
  enum class Lane { rows, tiles };
  using Build = std::function<void(std::size_t index)>;

  ProgressiveFill() = default;
  ~ProgressiveFill();
  ProgressiveFill(const ProgressiveFill&) = delete;
  ProgressiveFill& operator=(const ProgressiveFill&) = delete;

  // The widget whose frame clock drives the filling, from now on: a widget
  // inside the window rather than the window itself. The window's own tick
  // callbacks include the toolkit's pass that readies its style animations;
  // run after the building in the same frame, it looked over every widget the
  // building had just marked for a fresh look.
  void tick_on(GtkWidget* ticker);
  // Told once a lane filled over frames has its last item, at the end of
  // that frame.
  void on_done(std::function<void(Lane)> done) { done_ = std::move(done); }

  // Takes every child of `container` out of sight at once. One with at most
  // `short_one` children is emptied at once and given back. A longer one is
  // put away whole (hidden, or retired when it is long), and `replace` makes
  // the new, empty container that takes its place and is given back; the old
  // one's children are released a slice per frame, and then it goes. (Hiding
  // the children one by one would cost far more: every hidden child makes its
  // siblings match their style anew.)
  GtkWidget* clear(GtkWidget* container, std::size_t short_one,
                   const std::function<GtkWidget*()>& replace);

  // Fills a lane anew with `count` items, abandoning what it had left to
  // build: `build(i)` puts item i in place, the first `screenful` now, the
  // rest over later frames.
  void fill(Lane lane, std::size_t count, std::size_t screenful, Build build);
  // Abandons what a lane has left to build.
  void drop(Lane lane);
  // Builds a lane's items up to `count` at once, for a key or a click that
  // reaches past the ones built so far.
  void build_until(Lane lane, std::size_t count);
  std::size_t built(Lane lane) const { return lane_(lane).built; }
  bool pending(Lane lane) const { return lane_(lane).pending(); }

  // While set, every frame takes the largest budget: something waits for
  // the rows to be built.
  void hurry(bool on) { hurry_ = on; }
  // For good: the window is going. Nothing is built or released any more.
  void stop();

 private:
  struct LaneState {
    std::size_t count = 0;
    std::size_t built = 0;
    Build build;
    bool reported = true;

    bool pending() const { return built < count; }
  };

  LaneState& lane_(Lane lane) { return lanes_[static_cast<std::size_t>(lane)]; }
  const LaneState& lane_(Lane lane) const { return lanes_[static_cast<std::size_t>(lane)]; }
  bool building() const;
  bool work_left() const;
  void build_one(LaneState& lane);
  void schedule();
  void frame(gint64 now, gint64 frame_us);
  void release_retired(gint64 until);
  void report_done();
  static gboolean on_tick(GtkWidget* ticker, GdkFrameClock* clock, gpointer data);

  GtkWidget* ticker_ = nullptr;  // weak
  std::array<LaneState, 2> lanes_;
  std::vector<GtkWidget*> retired_;
  std::function<void(Lane)> done_;
  guint tick_ = 0;
  gint64 last_tick_ = 0;
  gint64 last_work_ = 0;  // the building and releasing of the last frame
  bool hurry_ = false;
  bool stopped_ = false;
};

}  // namespace ludaro
