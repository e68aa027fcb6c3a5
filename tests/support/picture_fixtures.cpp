/*
 * Builds small encoded pictures in memory and returns them as strings of raw bytes. The PNG and
 * JPEG makers start from a real file out of gdk-pixbuf's encoder and overwrite the size fields at
 * fixed offsets, leaving the pixel data as it was. The GIF is put together by hand, byte by byte,
 * because its frames need positions, extensions and colour tables of the caller's choosing.
 */
#include "picture_fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdexcept>
#include <utility>

namespace ludaro::test {

namespace {

std::string little16(int value) {
  return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

std::string big32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The bitwise CRC-32 that PNG puts after each chunk: start from all ones, feed the low bit first,
// invert at the end.
std::uint32_t png_crc(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied only for a set bit, without a branch.
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

}  // namespace

std::string saved_picture(int width, int height, const char* type) {
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  // A subpixbuf shares its parent's pixels, so filling it repaints the top left pixel of `pixbuf`.
  g_autoptr(GdkPixbuf) corner = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, 1, 1);
  gdk_pixbuf_fill(corner, 0xcc3333ff);
  g_autofree gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) {
    throw std::runtime_error(std::string("gdk-pixbuf saves no ") + type);
  }
  return std::string(buffer, size);
}

std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  std::string png = saved_picture(8, 8, "png");
  // The signature, IHDR's length and name, then its width and height.
  png.replace(16, 8, big32(width) + big32(height));
  // The checksum covers the name (4 bytes) and the data (13) but not the length: 17 bytes from
  // offset 12, which puts it at 29. It has to follow the change of size.
  png.replace(29, 4, big32(png_crc(png.substr(12, 17))));
  return png;
}

std::string jpeg_declaring(int width, int height) {
  std::string jpeg = saved_picture(16, 16, "jpeg");
  // SOF0: the marker, its length and precision, then height and width.
  const std::size_t frame = jpeg.find("\xff\xc0");
  if (frame == std::string::npos) {
    throw std::runtime_error("gdk-pixbuf's JPEG has no baseline frame header");
  }
  // Five bytes in: marker 2, length 2, precision 1. Each size takes two bytes, high byte first, so
  // only the low 16 bits of an argument count.
  jpeg.replace(frame + 5, 4,
               {static_cast<char>(height >> 8), static_cast<char>(height),
                static_cast<char>(width >> 8), static_cast<char>(width)});
  return jpeg;
}

GifFrame gif_frame(int left, int top, int width, int height, std::string before,
                   bool local_colours) {
  return {left, top, width, height, std::move(before), local_colours};
}

std::string gif_picture(int width, int height, const std::vector<GifFrame>& frames) {
  using namespace std::string_literals;
  // A global table of black and white.
  std::string bytes =
      "GIF89a" + little16(width) + little16(height) + "\x80\x00\x00"s + "\x00\x00\x00\xff\xff\xff"s;
  for (const GifFrame& frame : frames) {
    bytes += frame.before + "," + little16(frame.left) + little16(frame.top) +
             little16(frame.width) + little16(frame.height);
    // The `s` suffix keeps the zero bytes, at which a plain literal would end.
    bytes += frame.local_colours ? "\x80\xff\x00\x00\x00\x00\xff"s : "\x00"s;
    // Code size 2, then one sub-block: clear, colour 0, end.
    bytes += "\x02\x02\x44\x01\x00"s;
  }
  return bytes + ";";
}

}  // namespace ludaro::test
