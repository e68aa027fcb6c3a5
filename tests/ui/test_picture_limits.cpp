// Pictures from an image host on their way to a thumbnail or a detail cover:
// only the formats covers come in, and nothing larger than a cover, is
// decoded. Bombs run in a child with a capped address space.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>

#include "memory_cap.h"
#include "picture_fixtures.h"
#include "scripted_server.h"
#include "thumb_cache.h"

namespace ludaro::ui {
namespace {

using test::Answer;

// The detail pane's cover at full size, or nothing.
GRef<GdkTexture> full_cover(const std::string& url) {
  try {
    return load_full_picture(url);
  } catch (const std::exception&) {
    return {};
  }
}

int width_of(const GRef<GdkTexture>& texture) {
  return texture ? gdk_texture_get_width(texture.get()) : 0;
}

TEST(PictureLimits, OnlyCoverFormatsReachThumbnailsAndCovers) {
  test::ScriptedServer server;
  const struct {
    const char* file;
    std::string bytes;
    int width;  // 0: no picture
  } cases[] = {
      {"cover.png", test::saved_picture(30, 20, "png"), 30},
      {"cover.gif", test::gif_picture(12, 10, {test::gif_frame()}), 12},
      {"cover.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
       "<rect width=\"30\" height=\"20\"/></svg>",
       0},
      {"cover.bmp", test::saved_picture(30, 20, "bmp"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    server.set_default("GET", std::string("/") + c.file, Answer::bytes("image/png", c.bytes));
    EXPECT_EQ(width_of(full_cover(server.base_url() + "/" + c.file)), c.width);
    EXPECT_EQ(width_of(make_thumb(c.bytes, 48)), c.width != 0 ? 48 : 0);
  }
}

TEST(PictureLimits, BombsGiveNoThumbnailAndNoCover) {
  if (!test::memory_cap_available()) {
    GTEST_SKIP() << "this build's sanitizer reserves more address space than the cap";
  }
  test::ScriptedServer server;
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"screen.gif", test::gif_picture(30000, 30000, {test::gif_frame()})},
      {"frame.gif", test::gif_picture(10, 10, {test::gif_frame(0, 0, 30000, 30000)})},
      {"declared.png", test::png_declaring(20000, 20000)},
      {"declared.jpg", test::jpeg_declaring(60000, 60000)},
      // Small enough to decode within the cap, were the bounds not kept.
      {"smaller-screen.gif", test::gif_picture(12000, 12000, {test::gif_frame()})},
      {"smaller-frame.gif", test::gif_picture(10, 10, {test::gif_frame(0, 0, 12000, 12000)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string url = server.base_url() + "/" + c.file;
    server.set_default("GET", std::string("/") + c.file, Answer::bytes("image/gif", c.bytes));
    // This process already holds more address space than a fixed cap would
    // allow, so the cap leaves room above what it holds.
    const test::CappedOutcome outcome = test::run_with_memory_headroom([&] {
      const int cover = width_of(full_cover(url));
      const int thumb = width_of(make_thumb(c.bytes, 48));
      if (cover != 0 || thumb != 0) {
        std::fprintf(stderr, "%s: a cover %d wide, a thumbnail %d wide\n", c.file, cover, thumb);
      }
      return cover == 0 && thumb == 0 ? 0 : 1;
    });
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.describe();
  }
}

}  // namespace
}  // namespace ludaro::ui
