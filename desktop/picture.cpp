#include "picture.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace ludaro {

namespace {

constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

bool size_within_bounds(std::int64_t width, std::int64_t height) {
  return width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE &&
         width * height <= MAX_PICTURE_PIXELS;
}

// Reads fixed-width numbers at offsets, never past the end.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  unsigned at(std::size_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }
  bool text_at(std::size_t offset, std::string_view text) const {
    return has(offset, text.size()) && bytes_.substr(offset, text.size()) == text;
  }
  std::uint32_t big16(std::size_t offset) const { return at(offset) << 8 | at(offset + 1); }
  std::uint32_t big32(std::size_t offset) const { return big16(offset) << 16 | big16(offset + 2); }
  std::uint32_t little16(std::size_t offset) const { return at(offset) | at(offset + 1) << 8; }
  std::uint32_t little24(std::size_t offset) const {
    return little16(offset) | at(offset + 2) << 16;
  }
  std::uint32_t little32(std::size_t offset) const {
    return little16(offset) | little16(offset + 2) << 16;
  }

 private:
  std::string_view bytes_;
};

std::optional<PictureHeader> sized(PictureFormat format, std::int64_t width, std::int64_t height,
                                   bool frames_within_bounds = true) {
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return PictureHeader{format, width, height,
                       frames_within_bounds && size_within_bounds(width, height)};
}

// The signature, then IHDR, which must come first.
std::optional<PictureHeader> read_png(const Bytes& bytes) {
  if (!bytes.has(8, 8 + 13) || bytes.big32(8) != 13 || !bytes.text_at(12, "IHDR")) {
    return std::nullopt;
  }
  return sized(PictureFormat::png, bytes.big32(16), bytes.big32(20));
}

bool is_start_of_frame(unsigned marker) {
  // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the markers up to the first start of frame, the way the decoder does:
// bytes before a marker are skipped, and so are fill bytes and FF 00.
std::optional<PictureHeader> read_jpeg(const Bytes& bytes) {
  std::size_t at = 2;
  while (true) {
    while (at < bytes.size() && bytes.at(at) != 0xff) {
      ++at;
    }
    while (at < bytes.size() && bytes.at(at) == 0xff) {
      ++at;
    }
    if (at >= bytes.size()) {
      return std::nullopt;
    }
    const unsigned marker = bytes.at(at++);
    if (marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
      continue;  // no segment follows
    }
    if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) {
      return std::nullopt;  // a second start, the end or a scan before any frame
    }
    if (!bytes.has(at, 2) || bytes.big16(at) < 2) {
      return std::nullopt;
    }
    const std::size_t length = bytes.big16(at);
    if (is_start_of_frame(marker)) {
      // Length, precision, height, width, components.
      if (length < 8 || !bytes.has(at, 8)) {
        return std::nullopt;
      }
      return sized(PictureFormat::jpeg, bytes.big16(at + 5), bytes.big16(at + 3));
    }
    at += length;
  }
}

// Skips a chain of sub-blocks (a length byte, that many bytes) up to and with
// the empty one; false when the bytes end first.
bool skip_sub_blocks(const Bytes& bytes, std::size_t& at) {
  while (bytes.has(at, 1)) {
    const std::size_t length = bytes.at(at);
    at += 1 + length;
    if (length == 0) {
      return true;
    }
  }
  return false;
}

std::size_t colour_table_size(unsigned flags) {
  return (flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 0x07)) : 0;
}

// The logical screen, and every frame's own size from its image descriptor,
// walking the blocks without decoding any. A frame may lie outside the screen
// or be larger than it; the decoder then still works on the frame at its own
// size, so each frame must be within bounds too. The walk follows the
// decoder: stray bytes between blocks are passed over, and it ends at the
// trailer or where the bytes end.
std::optional<PictureHeader> read_gif(const Bytes& bytes) {
  if (!bytes.has(6, 7)) {
    return std::nullopt;
  }
  const std::uint32_t screen_width = bytes.little16(6);
  const std::uint32_t screen_height = bytes.little16(8);
  bool frames_within_bounds = true;
  std::size_t at = 13 + colour_table_size(bytes.at(10));
  while (bytes.has(at, 1)) {
    const unsigned introducer = bytes.at(at++);
    if (introducer == ';') {
      break;
    }
    if (introducer == '!') {
      // The label, then the extension's sub-blocks.
      ++at;
      if (!skip_sub_blocks(bytes, at)) {
        break;
      }
    } else if (introducer == ',') {
      // Left, top, width, height, flags.
      if (!bytes.has(at, 9)) {
        break;
      }
      frames_within_bounds = frames_within_bounds &&
                             size_within_bounds(bytes.little16(at + 4), bytes.little16(at + 6));
      // The local colour table, the code size, then the image data.
      at += 9 + colour_table_size(bytes.at(at + 8)) + 1;
      if (!skip_sub_blocks(bytes, at)) {
        break;
      }
    }
  }
  return sized(PictureFormat::gif, screen_width, screen_height, frames_within_bounds);
}

// A RIFF container whose first chunk is a lossy (VP8), lossless (VP8L) or
// extended (VP8X) header. An extended file's frames must lie within its
// canvas, so the canvas bounds them all.
std::optional<PictureHeader> read_webp(const Bytes& bytes) {
  constexpr std::size_t chunk = 12;
  constexpr std::size_t data = chunk + 8;
  if (bytes.text_at(chunk, "VP8 ")) {
    // A key frame's tag, its start code, then 14-bit width and height.
    if (!bytes.has(data, 10) || (bytes.at(data) & 0x01) != 0 ||
        !bytes.text_at(data + 3, "\x9d\x01\x2a")) {
      return std::nullopt;
    }
    return sized(PictureFormat::webp, bytes.little16(data + 6) & 0x3fff,
                 bytes.little16(data + 8) & 0x3fff);
  }
  if (bytes.text_at(chunk, "VP8L")) {
    // The signature byte, then width - 1 and height - 1 in 14 bits each and
    // a version that must be 0.
    if (!bytes.has(data, 5) || bytes.at(data) != 0x2f) {
      return std::nullopt;
    }
    const std::uint32_t bits = bytes.little32(data + 1);
    if ((bits >> 29) != 0) {
      return std::nullopt;
    }
    return sized(PictureFormat::webp, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (bytes.text_at(chunk, "VP8X")) {
    // Flags and reserved bytes, then canvas width - 1 and height - 1.
    if (!bytes.has(data, 10)) {
      return std::nullopt;
    }
    return sized(PictureFormat::webp, bytes.little24(data + 4) + std::int64_t{1},
                 bytes.little24(data + 7) + std::int64_t{1});
  }
  return std::nullopt;
}

const char* loader_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::png:
      return "png";
    case PictureFormat::jpeg:
      return "jpeg";
    case PictureFormat::gif:
      return "gif";
    case PictureFormat::webp:
      return "webp";
  }
  return "";
}

bool has_loader(const char* name) {
  GSList* formats = gdk_pixbuf_get_formats();
  bool found = false;
  for (GSList* item = formats; item != nullptr && !found; item = item->next) {
    auto* format = static_cast<GdkPixbufFormat*>(item->data);
    g_autofree gchar* format_name = gdk_pixbuf_format_get_name(format);
    found = std::strcmp(format_name, name) == 0 && !gdk_pixbuf_format_is_disabled(format);
  }
  g_slist_free(formats);
  return found;
}

// The cheapest size a JPEG decodes at with both sides at least `at_least`:
// its decoder divides each side by 2, 4 or 8, rounding up.
std::pair<int, int> jpeg_reduced_size(int width, int height, int at_least) {
  for (int divisor : {8, 4, 2}) {
    const int reduced_width = (width + divisor - 1) / divisor;
    const int reduced_height = (height + divisor - 1) / divisor;
    if (reduced_width >= at_least && reduced_height >= at_least) {
      return {reduced_width, reduced_height};
    }
  }
  return {width, height};
}

struct SizeRequest {
  PictureFormat format;
  int at_least;
  bool refused = false;
};

// The loader's own reading of the size, before it allocates anything.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* request = static_cast<SizeRequest*>(data);
  if (width <= 0 || height <= 0 || !size_within_bounds(width, height)) {
    request->refused = true;
    // A size of nothing stops the loader before it allocates.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  if (request->format == PictureFormat::jpeg && request->at_least > 0) {
    const auto [reduced_width, reduced_height] =
        jpeg_reduced_size(width, height, request->at_least);
    if (reduced_width != width || reduced_height != height) {
      gdk_pixbuf_loader_set_size(loader, reduced_width, reduced_height);
    }
  }
}

DecodedPicture failed(PictureFailure failure) {
  return {nullptr, failure};
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
  const Bytes reader(bytes);
  if (reader.text_at(0, PNG_SIGNATURE)) {
    return read_png(reader);
  }
  if (reader.text_at(0, "\xff\xd8")) {
    return read_jpeg(reader);
  }
  if (reader.text_at(0, "GIF87a") || reader.text_at(0, "GIF89a")) {
    return read_gif(reader);
  }
  if (reader.text_at(0, "RIFF") && reader.text_at(8, "WEBP")) {
    return read_webp(reader);
  }
  return std::nullopt;
}

bool picture_format_available(PictureFormat format) {
  static const std::array<bool, 4> available = {
      has_loader(loader_name(PictureFormat::png)),
      has_loader(loader_name(PictureFormat::jpeg)),
      has_loader(loader_name(PictureFormat::gif)),
      has_loader(loader_name(PictureFormat::webp)),
  };
  return available[static_cast<std::size_t>(format)];
}

DecodedPicture decode_bounded(std::string_view bytes, int at_least) {
  const std::optional<PictureHeader> header = read_picture_header(bytes);
  if (!header) {
    return failed(PictureFailure::not_a_picture);
  }
  if (!header->within_bounds) {
    return failed(PictureFailure::too_large);
  }
  if (!picture_format_available(header->format)) {
    return failed(PictureFailure::no_loader);
  }
  SizeRequest request{header->format, at_least};
  // Exactly the recognised format: no other loader ever sees these bytes.
  g_autoptr(GdkPixbufLoader) loader =
      gdk_pixbuf_loader_new_with_type(loader_name(header->format), nullptr);
  if (loader == nullptr) {
    return failed(PictureFailure::no_loader);
  }
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &request);
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closed in every case: a loader must be closed before it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (request.refused) {
    return failed(PictureFailure::too_large);
  }
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr) {
    return failed(PictureFailure::undecodable);
  }
  return {PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf))), PictureFailure::none};
}

DecodedPicture decode_thumbnail(std::string_view bytes, int size) {
  DecodedPicture decoded = decode_bounded(bytes, size);
  if (!decoded.pixbuf) {
    return decoded;
  }
  GdkPixbuf* scaled =
      gdk_pixbuf_scale_simple(decoded.pixbuf.get(), size, size, GDK_INTERP_BILINEAR);
  if (scaled == nullptr) {
    return failed(PictureFailure::undecodable);
  }
  return {PixbufPtr(scaled), PictureFailure::none};
}

}  // namespace ludaro
