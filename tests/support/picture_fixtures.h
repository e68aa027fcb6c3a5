// Small pictures for the tests of decoding: real ones from gdk-pixbuf's own
// encoders, and bombs that declare far more than they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ludaro::test {

// A picture of width x height in two colours, saved by gdk-pixbuf's encoder
// of `type` ("png", "jpeg", "bmp", ...). Throws when there is no such encoder.
std::string saved_picture(int width, int height, const char* type);

// A real PNG whose header declares another size (its checksum mended, so that
// only the pixel data falls short).
std::string png_declaring(std::uint32_t width, std::uint32_t height);
// A real JPEG whose frame header declares another size.
std::string jpeg_declaring(int width, int height);

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  std::string before;  // extensions ahead of the frame
  bool local_colours = false;
};

GifFrame gif_frame(int left = 0, int top = 0, int width = 1, int height = 1,
                   std::string before = "", bool local_colours = false);

// A GIF with a two-colour screen of width x height and frames that each hold
// one coded pixel.
std::string gif_picture(int width, int height, const std::vector<GifFrame>& frames);

}  // namespace ludaro::test
