/*
 * Draws a game's cover and thumbnail as PNG data, with colours and background circles derived from
 * a hash of the title, so a title gets the same look each time. Both entry points take draw_mutex,
 * let card() paint the background and select the font, fit the title with draw_title() and encode
 * the result with to_png(). The helpers take no lock themselves and count on the caller holding
 * it.
 */
#include "pictures.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace ludaro::devserver {

namespace {

// The toy text API goes through fontconfig, which is happier with one
// drawing at a time; pictures are drawn once and cached anyway.
std::mutex draw_mutex;

// Each part runs from 0 to 1, as cairo expects.
struct Rgb {
  double r, g, b;
};

// A 32-bit FNV-1a hash; the multiplication is meant to wrap around. The cast keeps bytes above 127
// from turning negative where char is signed.
std::uint32_t title_hash(std::string_view title) {
  std::uint32_t hash = 2166136261u;
  for (char c : title) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

// Takes the hue in degrees and the other two from 0 to 1. For hue 90 with 0.55 and 0.55, c is
// 0.3025, h is 1.5 and x is 0.15125; adding m = 0.2475 gives about (0.399, 0.55, 0.248).
Rgb from_hsv(double hue, double saturation, double value) {
  const double c = value * saturation;
  const double h = std::fmod(hue / 60.0, 6.0);
  const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  Rgb rgb{0, 0, 0};
  if (h < 1) {
    rgb = {c, x, 0};
  } else if (h < 2) {
    rgb = {x, c, 0};
  } else if (h < 3) {
    rgb = {0, c, x};
  } else if (h < 4) {
    rgb = {0, x, c};
  } else if (h < 5) {
    rgb = {x, 0, c};
  } else {
    rgb = {c, 0, x};
  }
  const double m = value - c;
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Cairo hands over the PNG in pieces; `closure` is the string that to_png() passes in.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string to_png(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  std::string png;
  if (cairo_surface_write_to_png_stream(surface, append_png, &png) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot encode a picture");
  }
  return png;
}

std::vector<std::string> split_words(std::string_view title) {
  std::vector<std::string> words;
  std::string word;
  for (char c : title) {
    // Blanks in a row, or at either end, make no empty words.
    if (c == ' ') {
      if (!word.empty()) {
        words.push_back(std::move(word));
        // A moved-from string has unspecified content, so it is cleared before the next word is
        // built.
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return words;
}

// Measures with the font and size now set on `cr`, so set the size first. The advance also counts
// the space around the glyphs, which the ink width leaves out.
double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Greedy wrapping at blanks; nothing when a single word is wider than the line.
std::vector<std::string> wrap(cairo_t* cr, const std::vector<std::string>& words, double width) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& word : words) {
    if (text_width(cr, word) > width) {
      return {};
    }
    std::string candidate = line.empty() ? word : line + " " + word;
    if (text_width(cr, candidate) <= width) {
      line = std::move(candidate);
    } else {
      // `line` can't be empty here: a word that fits by itself has already passed the test above
      // when it starts a line.
      lines.push_back(std::move(line));
      line = word;
    }
  }
  if (!line.empty()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

// Draws the title centred in the box, at the largest size from `start`
// down that fits within `max_lines` lines.
void draw_title(cairo_t* cr, std::string_view title, double x, double y, double width,
                double height, double start, std::size_t max_lines) {
  const auto words = split_words(title);
  double size = start;
  std::vector<std::string> lines;
  // Each size needs a new wrap, since the widths change with it. On a cover the box is 480 high:
  // at size 72 five lines fit (432) but six don't (518.4), so a title of six lines has to shrink
  // to 66 (475.2).
  for (; size >= 8; size -= 2) {
    cairo_set_font_size(cr, size);
    lines = wrap(cr, words, width);
    if (!lines.empty() && lines.size() <= max_lines && lines.size() * size * 1.2 <= height) {
      break;
    }
  }
  if (size < 8) {
    // Nothing fits: one word a line at the smallest size, cut by the frame.
    size = 8;
    cairo_set_font_size(cr, size);
    lines = words;
  }
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double line_height = size * 1.2;
  // Cairo places text by its baseline, so the ascent is added to the top of the vertically centred
  // block.
  double top = y + (height - line_height * static_cast<double>(lines.size())) / 2 + font.ascent;
  for (const auto& line : lines) {
    const double left = x + (width - text_width(cr, line)) / 2;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // The shadow goes first so the white text covers it, and its offset grows with the text: 3
    // pixels at size 72.
    cairo_move_to(cr, left + size / 24, top + size / 24);
    cairo_show_text(cr, line.c_str());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, left, top);
    cairo_show_text(cr, line.c_str());
    top += line_height;
  }
}

void draw_pips(cairo_t* cr, std::uint32_t hash, double width, double height) {
  const double unit = std::min(width, height);
  for (int i = 0; i < 7; ++i) {
    // Position and radius come from different decimal digits of `h`. With 1234567890, 890 puts the
    // centre at 0.89 of the width, 567 at 0.567 of the height, and 34 makes the radius 0.0808 of
    // the shorter side.
    const std::uint32_t h = hash * (2654435761u + static_cast<std::uint32_t>(i) * 40503u);
    const double cx = (h % 1000) / 1000.0 * width;
    const double cy = ((h / 1000) % 1000) / 1000.0 * height;
    const double r = unit * (0.04 + ((h / 1000000) % 100) / 100.0 * 0.12);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08 + (i % 3) * 0.03);
    cairo_fill(cr);
  }
}

// Members are destroyed in reverse order, so the context goes before the surface it draws on.
struct Canvas {
  SurfacePtr surface;
  ContextPtr cr;
};

Canvas card(std::string_view title, int width, int height, double frame) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                     cairo_surface_destroy);
  ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
  const std::uint32_t hash = title_hash(title);
  const Rgb base = from_hsv(hash % 360, 0.55, 0.55);
  const Rgb light = from_hsv(hash % 360, 0.45, 0.75);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, light.r, light.g, light.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, base.r, base.g, base.b);
  cairo_set_source(cr.get(), gradient);
  cairo_paint(cr.get());
  cairo_pattern_destroy(gradient);
  draw_pips(cr.get(), hash, width, height);
  cairo_set_source_rgba(cr.get(), 1, 1, 1, 0.55);
  cairo_set_line_width(cr.get(), frame / 4);
  cairo_rectangle(cr.get(), frame, frame, width - 2 * frame, height - 2 * frame);
  cairo_stroke(cr.get());
  cairo_select_font_face(cr.get(), "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  return {std::move(surface), std::move(cr)};
}

}  // namespace

std::string draw_cover(std::string_view title, std::optional<long long> year) {
  std::lock_guard lock(draw_mutex);
  auto canvas = card(title, COVER_WIDTH, COVER_HEIGHT, 24);
  cairo_t* cr = canvas.cr.get();
  // The title box ends at y = 600, which leaves room for the year with its baseline at 710.
  draw_title(cr, title, 60, 120, COVER_WIDTH - 120, 480, 72, 6);
  if (year) {
    const std::string text = std::to_string(*year);
    cairo_set_font_size(cr, 32);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_move_to(cr, (COVER_WIDTH - text_width(cr, text)) / 2, COVER_HEIGHT - 90);
    cairo_show_text(cr, text.c_str());
  }
  return to_png(canvas.surface.get());
}

std::string draw_thumbnail(std::string_view title) {
  std::lock_guard lock(draw_mutex);
  auto canvas = card(title, THUMBNAIL_SIZE, THUMBNAIL_SIZE, 8);
  draw_title(canvas.cr.get(), title, 18, 18, THUMBNAIL_SIZE - 36, THUMBNAIL_SIZE - 36, 30, 5);
  return to_png(canvas.surface.get());
}

void release_drawing_caches() {
  std::lock_guard lock(draw_mutex);
  // Cairo goes first because its font caches still hold on to fontconfig data.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace ludaro::devserver
