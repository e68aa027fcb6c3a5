// Pictures for the scripted server to serve, made on the spot.
#pragma once

#include <string>

namespace ludaro::ui {

// A picture of width x height in one colour (0xRRGGBB), encoded as "png" or "jpeg".
std::string picture_bytes(int width, int height, const char* format = "png",
                          unsigned colour = 0x3366cc);

}  // namespace ludaro::ui
