// How much of each frame goes to building a long list or grid, and how many
// rows or tiles fill the screen at once. Plain arithmetic, so that it can be
// tried without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ludaro {

// Frames of this length keep typing fluid under software rendering.
inline constexpr std::int64_t FRAME_TARGET_US = 60 * 1000;
// The time a frame gives to building and releasing.
inline constexpr std::int64_t MIN_BUDGET_US = 2 * 1000;
inline constexpr std::int64_t MAX_BUDGET_US = 40 * 1000;
// Rows beyond the ones that fit, in case the guess of row heights is short.
inline constexpr std::size_t SCREEN_MARGIN = 8;
// What a screen is taken to be before the window has its size.
inline constexpr int FALLBACK_HEIGHT = 900;
inline constexpr int FALLBACK_WIDTH = 1000;

// The share of the next frame, counted from its start: building goes on
// until `build_us`, releasing replaced widgets until `release_us`.
struct FrameBudget {
  std::int64_t build_us = 0;
  std::int64_t release_us = 0;

  bool operator==(const FrameBudget&) const = default;
};

// From the length of the last frame and the time its building and releasing
// took. `hurry` asks for the largest budget (a key waits for the last row);
// `building` says whether anything waits to be built, in which case releasing
// takes half the time at most.
FrameBudget next_frame_budget(std::int64_t frame_us, std::int64_t last_work_us, bool hurry,
                              bool building);

// Enough rows to fill a list `height` pixels high at the smallest height a
// row takes: a thumbnail of `thumb` pixels, or a line of text without one.
std::size_t rows_on_screen(int height, std::optional<int> thumb);
// Enough cover tiles to fill a pane, and a line more.
std::size_t tiles_on_screen(int width, int height);

}  // namespace ludaro
