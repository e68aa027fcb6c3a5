#include "progressive_fill.h"

#include <algorithm>
#include <utility>

#include "fill_budget.h"
#include "swap_holder.h"

namespace ludaro {

namespace {

// Children past which a container replaced is retired rather than hidden.
// Hiding costs a pass over every widget in it at once, about 10 µs a row of
// the list; a retired one costs, in every frame that releases some of its
// children, a pass over what is left of it, as it is still styled.
constexpr guint RETIRE_FROM = 1000;

guint child_count(GtkWidget* container) {
  guint count = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(container); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    ++count;
  }
  return count;
}

void remove_child(GtkWidget* container, GtkWidget* child) {
  if (GTK_IS_LIST_BOX(container)) {
    gtk_list_box_remove(GTK_LIST_BOX(container), child);
  } else {
    gtk_flow_box_remove(GTK_FLOW_BOX(container), child);
  }
}

}  // namespace

void let_rows_go(GtkWidget* container) {
  if (GTK_IS_LIST_BOX(container)) {
    g_signal_handlers_disconnect_matched(container, G_SIGNAL_MATCH_ID,
                                         g_signal_lookup("row-activated", GTK_TYPE_LIST_BOX), 0,
                                         nullptr, nullptr, nullptr);
  }
}

void ProgressiveFill::tick_on(GtkWidget* ticker) {
  g_set_weak_pointer(&ticker_, ticker);
  schedule();
}

ProgressiveFill::~ProgressiveFill() {
  stop();
}

GtkWidget* ProgressiveFill::clear(GtkWidget* container, std::size_t short_one,
                                  const std::function<GtkWidget*()>& replace) {
  const guint children = child_count(container);
  if (children <= short_one) {
    if (GTK_IS_LIST_BOX(container)) {
      gtk_list_box_remove_all(GTK_LIST_BOX(container));
    } else {
      gtk_flow_box_remove_all(GTK_FLOW_BOX(container));
    }
    return container;
  }
  ludaro_swap_holder_put_away(ludaro_swap_holder_of(container), container, children >= RETIRE_FROM);
  let_rows_go(container);
  retired_.push_back(container);
  schedule();
  return replace();
}

void ProgressiveFill::fill(Lane lane, std::size_t count, std::size_t screenful, Build build) {
  LaneState& state = lane_(lane);
  // `reported` starts false even for zero items, so an empty lane is still announced on a later
  // tick.
  state = LaneState{count, 0, std::move(build), false};
  build_until(lane, screenful);
  // The first frame after a rebuild only lays out what it built at once.
  last_tick_ = 0;
  schedule();
}

void ProgressiveFill::drop(Lane lane) {
  lane_(lane) = LaneState{};
}

void ProgressiveFill::build_until(Lane lane, std::size_t count) {
  LaneState& state = lane_(lane);
  // The count is capped: with 20 of 100 built, asking for 50 builds items 20 to 49, and asking for
  // 500 stops after item 99.
  while (state.built < std::min(count, state.count)) {
    build_one(state);
  }
  if (!state.pending() && !state.reported) {
    schedule();  // the next frame tells
  }
}

void ProgressiveFill::build_one(LaneState& lane) {
  // Counted first: building may ask how far the lane has come.
  lane.build(lane.built++);
}

void ProgressiveFill::stop() {
  stopped_ = true;
  if (tick_ != 0 && ticker_ != nullptr) {
    gtk_widget_remove_tick_callback(ticker_, tick_);
  }
  tick_ = 0;
  g_clear_weak_pointer(&ticker_);
}

bool ProgressiveFill::building() const {
  return std::ranges::any_of(lanes_, &LaneState::pending);
}

bool ProgressiveFill::work_left() const {
  return building() || !retired_.empty() ||
         std::ranges::any_of(lanes_, [](const LaneState& lane) { return !lane.reported; });
}

void ProgressiveFill::schedule() {
  if (!stopped_ && tick_ == 0 && ticker_ != nullptr && work_left()) {
    tick_ = gtk_widget_add_tick_callback(ticker_, on_tick, this, nullptr);
  }
}

gboolean ProgressiveFill::on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<ProgressiveFill*>(data);
  const gint64 now = g_get_monotonic_time();
  const gint64 last = std::exchange(self->last_tick_, now);
  // Zero means there is no earlier tick to measure a frame from, so this one does no work.
  if (last != 0) {
    self->frame(now, now - last);
  } else {
    self->last_work_ = 0;
  }
  self->report_done();
  // Told, the owner may have started more work or stopped this.
  if (self->stopped_ || !self->work_left()) {
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void ProgressiveFill::frame(gint64 now, gint64 frame_us) {
  const FrameBudget budget = next_frame_budget(frame_us, last_work_, hurry_, building());
  // The widgets replaced go first, while the new list is still short: every
  // frame that builds also styles, lays out and draws every row built so far,
  // and every frame that releases styles what is left of a retired list, so
  // releasing beside a long new list would cost each of its many frames that
  // much more. A key that waits for rows takes the usual share.
  const gint64 release_us =
      !hurry_ && building() && !retired_.empty() ? budget.build_us : budget.release_us;
  release_retired(now + release_us);
  gint64 until = now + budget.build_us;
  // One item of each lane at least, so that a fill ends in a bounded number
  // of frames; but a lane that ends leaves the next one to the next frame,
  // which would otherwise pay, beside the last items, for what its end costs
  // the window and for the first items of a container the toolkit has not
  // styled yet.
  bool ended = false;
  for (LaneState& lane : lanes_) {
    if (!lane.pending()) {
      continue;
    }
    if (ended) {
      break;
    }
    // The first item added to a list or grid in a frame costs what the
    // toolkit does once a frame for the whole container: it marks the style
    // of every widget of every child built so far for a fresh look. Charged
    // to the budget, it would leave a long container only a few items a
    // frame, and the frames, each of which lays out and draws every child,
    // would grow in number with the children: a time in proportion to the
    // square of them. It is not charged; the rest of the items are.
    const gint64 first_from = g_get_monotonic_time();
    build_one(lane);
    until += g_get_monotonic_time() - first_from;
    while (lane.pending() && g_get_monotonic_time() < until) {
      build_one(lane);
    }
    ended = !lane.pending();
  }
  last_work_ = g_get_monotonic_time() - now;
}

// From the end, so that no remaining child changes its place. The first child
// taken from a retired container in a frame costs what the toolkit does once
// a frame for the whole container (it marks every widget left in it for a
// fresh look), and is not charged, as for building.
void ProgressiveFill::release_retired(gint64 until) {
  if (!retired_.empty()) {
    if (GtkWidget* last = gtk_widget_get_last_child(retired_.front())) {
      const gint64 first_from = g_get_monotonic_time();
      remove_child(retired_.front(), last);
      until += g_get_monotonic_time() - first_from;
    }
  }
  while (!retired_.empty() && g_get_monotonic_time() < until) {
    GtkWidget* container = retired_.front();
    if (GtkWidget* last = gtk_widget_get_last_child(container)) {
      remove_child(container, last);
    } else {
      ludaro_swap_holder_remove(ludaro_swap_holder_of(container), container);
      retired_.erase(retired_.begin());
    }
  }
}

void ProgressiveFill::report_done() {
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    LaneState& lane = lanes_[i];
    if (!lane.pending() && !lane.reported) {
      // Set before the callback, which may refill this lane and so reset the flag for the new
      // fill.
      lane.reported = true;
      if (done_) {
        done_(static_cast<Lane>(i));
      }
    }
  }
}

}  // namespace ludaro
