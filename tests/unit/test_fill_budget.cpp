/*
 * Checks the arithmetic that spreads list filling over frames. next_frame_budget turns the last
 * frame's timing into two time limits, while rows_on_screen and tiles_on_screen turn a widget's
 * size into a number of items to build. The tables sit on the edges where a clamp or a fallback
 * takes over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fill_budget.h"

namespace ludaro {
namespace {

TEST(FillBudget, EachFrameGivesWhatTheTargetLeavesToBuilding) {
  // The first figure is a third of what 60'000 leaves after other work, that being the frame less
  // three times the last work: (60'000 - 16'000) / 3 = 14'666. It is at least a quarter of that
  // other work, 59'000 / 4 = 14'750, and at most 40'000. The second is half of it while building,
  // otherwise all.
  const struct {
    const char* name;
    std::int64_t frame_us;
    std::int64_t last_work_us;
    bool hurry;
    bool building;
    FrameBudget expected;
  } cases[] = {
      {"a quick frame leaves a third of the rest", 16'000, 0, false, true, {14'666, 7'333}},
      {"the last frame was all building", 30'000, 10'000, false, true, {20'000, 10'000}},
      {"building counted thrice outruns the frame", 10'000, 5'000, false, true, {20'000, 10'000}},
      {"other work near the target: a quarter of it", 59'000, 0, false, true, {14'750, 7'375}},
      {"past the target: still a quarter", 100'000, 10'000, false, true, {17'500, 8'750}},
      {"never more than the largest", 400'000, 0, false, true, {40'000, 20'000}},
      {"a key waiting for the last row hurries", 16'000, 0, true, true, {40'000, 20'000}},
      {"nothing left to build: all for releasing", 16'000, 0, false, false, {14'666, 14'666}},
      {"hurrying with only releasing left", 100'000, 0, true, false, {40'000, 40'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_frame_budget(c.frame_us, c.last_work_us, c.hurry, c.building), c.expected);
  }
}

TEST(FillBudget, AScreenfulOfRowsAndTiles) {
  const struct {
    int height;
    std::optional<int> thumb;
    // Division rounds down before the margin is added: 480 without a thumb gives 480 / 24 = 20.
    std::size_t rows;
  } rows[] = {
      {800, 72, 10 + SCREEN_MARGIN},
      {480, 48, 8 + SCREEN_MARGIN},
      {480, std::nullopt, 20 + SCREEN_MARGIN},
      {0, std::nullopt, FALLBACK_HEIGHT / 24 + SCREEN_MARGIN},  // not allocated yet
      {-1, 72, FALLBACK_HEIGHT / 80 + SCREEN_MARGIN},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.thumb.value_or(0)));
    EXPECT_EQ(rows_on_screen(c.height, c.thumb), c.rows);
  }

  // Columns times visible rows plus two: 1000 x 900 gives 6 * (4 + 2) = 36, and so does a size of
  // zero.
  const struct {
    int width;
    int height;
    std::size_t tiles;
  } tiles[] = {
      {1000, 900, 6 * (4 + 2)},
      {200, 300, 2 * (1 + 2)},   // never fewer than two columns
      {3000, 220, 8 * (1 + 2)},  // nor more than eight
      {0, 0, 6 * (4 + 2)},       // not allocated yet
  };
  for (const auto& c : tiles) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(tiles_on_screen(c.width, c.height), c.tiles);
  }
}

}  // namespace
}  // namespace ludaro
