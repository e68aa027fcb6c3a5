// Pictures from image hosts: recognised by their own bytes and decoded within
// bounds, so that a few bytes declaring a huge picture never become gigabytes
// of pixels. No display needed.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ludaro {

// Covers are scans and photographs of boxes, a few thousand pixels across at
// most; a side longer than this is no cover.
inline constexpr std::int64_t MAX_PICTURE_SIDE = 10'000;
// 160 MB decoded at four bytes a pixel: more than any cover needs, and little
// enough that the few pictures decoding at once stay far below the memory of
// an ordinary desktop.
inline constexpr std::int64_t MAX_PICTURE_PIXELS = 40'000'000;

// The raster formats covers come in.
enum class PictureFormat { png, jpeg, gif, webp };

// What a picture's header declares, read before any pixel is decoded.
struct PictureHeader {
  PictureFormat format = PictureFormat::png;
  // For a GIF its logical screen, for an extended WebP its canvas.
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The picture, and every frame of a GIF, within MAX_PICTURE_SIDE and
  // MAX_PICTURE_PIXELS.
  bool within_bounds = false;

  bool operator==(const PictureHeader&) const = default;
};

// Recognises the format by the bytes' signature and reads the declared size
// (a GIF's frames walked without decoding them). Nothing for anything else:
// another format, markup, a header cut short or an empty side.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// Whether gdk-pixbuf has a loader for the format here (WebP's is a package of
// its own, not always installed).
bool picture_format_available(PictureFormat format);

enum class PictureFailure {
  none,
  not_a_picture,  // read_picture_header found nothing
  too_large,      // declared beyond the bounds: nothing was decoded
  no_loader,      // a format without a loader here
  undecodable,    // the loader could not make a picture of it
};

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct DecodedPicture {
  PixbufPtr pixbuf;  // null on a failure
  PictureFailure failure = PictureFailure::none;
};

// Decodes with a loader of exactly the recognised format, after the header
// has been found within bounds. At full size; with `at_least` above zero a
// JPEG decodes scaled down as far as it can while keeping both sides at least
// that long (or its own length, when shorter). An animation gives its first
// frame.
DecodedPicture decode_bounded(std::string_view bytes, int at_least = 0);

// The picture stretched to exactly size x size (bilinear; the aspect ratio is
// not kept), decoded near that size where the format allows. `size` > 0.
DecodedPicture decode_thumbnail(std::string_view bytes, int size);

}  // namespace ludaro
