#include "fill_budget.h"

#include <algorithm>

#include "collection_view.h"

namespace ludaro {

namespace {

int allocated_or(int allocated, int fallback) {
  return allocated > 0 ? allocated : fallback;
}

}  // namespace

// Every microsecond of building costs about three of the frame (laying out
// what was built follows it), so the budget is what the target leaves of the
// last frame's other work, divided by three. Where that other work alone
// overruns the target (a loaded machine, a slow display connection), a
// quarter of it still goes to building, so a fill ends in a bounded number
// of frames.
FrameBudget next_frame_budget(std::int64_t frame_us, std::int64_t last_work_us, bool hurry,
                              bool building) {
  const std::int64_t other = std::max<std::int64_t>(frame_us - 3 * last_work_us, 0);
  const std::int64_t floor = std::min(std::max(MIN_BUDGET_US, other / 4), MAX_BUDGET_US);
  const std::int64_t budget =
      hurry ? MAX_BUDGET_US : std::clamp((FRAME_TARGET_US - other) / 3, floor, MAX_BUDGET_US);
  return {budget, building ? budget / 2 : budget};
}

std::size_t rows_on_screen(int height, std::optional<int> thumb) {
  const int row_height = thumb ? *thumb + 8 : 24;
  return static_cast<std::size_t>(allocated_or(height, FALLBACK_HEIGHT) / row_height) +
         SCREEN_MARGIN;
}

std::size_t tiles_on_screen(int width, int height) {
  constexpr int tile_width = GRID_COVER_SIZE + 12;
  constexpr int tile_height = GRID_COVER_SIZE + 80;
  const int columns = std::clamp(allocated_or(width, FALLBACK_WIDTH) / tile_width, 2, 8);
  return static_cast<std::size_t>(columns *
                                  (allocated_or(height, FALLBACK_HEIGHT) / tile_height + 2));
}

}  // namespace ludaro
