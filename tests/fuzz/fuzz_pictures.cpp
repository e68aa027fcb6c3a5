// Arbitrary bytes as a downloaded picture: neither the header reader nor the
// bounded decode may crash on them, and nothing decoded may be larger than
// the bounds or than its header declared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "picture.h"

namespace {

using namespace ludaro;

constexpr int THUMB_SIZE = 48;

void run(std::string_view bytes) {
  const std::optional<PictureHeader> header = read_picture_header(bytes);
  const DecodedPicture full = decode_bounded(bytes);
  if (full.pixbuf) {
    if (!header || !header->within_bounds ||
        gdk_pixbuf_get_width(full.pixbuf.get()) != header->width ||
        gdk_pixbuf_get_height(full.pixbuf.get()) != header->height) {
      std::abort();
    }
  }
  const DecodedPicture thumb = decode_thumbnail(bytes, THUMB_SIZE);
  if (thumb.pixbuf && (gdk_pixbuf_get_width(thumb.pixbuf.get()) != THUMB_SIZE ||
                       gdk_pixbuf_get_height(thumb.pixbuf.get()) != THUMB_SIZE)) {
    std::abort();
  }
}

}  // namespace

// Undefined behaviour anywhere, the core library included, stops the run
// instead of scrolling by.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
