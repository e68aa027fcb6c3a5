/*
 * Fills an opaque pixbuf with one colour and encodes it in memory, giving an empty string when
 * encoding fails.
 */
#include "pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace ludaro::ui {

std::string picture_bytes(int width, int height, const char* format, unsigned colour) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
  // The fill takes RGBA: 0x3366cc becomes 0x3366ccff.
  gdk_pixbuf_fill(pixbuf, (colour << 8) | 0xff);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string bytes;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr)) {
    bytes.assign(buffer, size);
  }
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace ludaro::ui
