#include "text_util.h"

#include <glib.h>

namespace ludaro {

namespace {

// The Unicode White_Space property: GLib's test leaves out VT and NEL.
bool is_white_space(gunichar c) {
  return c == 0x0B || c == 0x85 || g_unichar_isspace(c);
}

// The character that starts at `p`, or a negative value when the bytes there
// are not valid UTF-8.
gunichar char_at(const char* p, const char* end) {
  return g_utf8_get_char_validated(p, end - p);
}

// GLib's mappings want valid UTF-8 without embedded NULs.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    return std::string(text);
  }
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(repaired);
  g_free(repaired);
  return result;
}

std::string take(gchar* owned) {
  std::string result(owned);
  g_free(owned);
  return result;
}

}  // namespace

std::string trim(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end) {
    gunichar c = char_at(begin, end);
    // Invalid bytes are not white space: trimming stops there.
    if (static_cast<gint32>(c) < 0 || !is_white_space(c)) {
      break;
    }
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    // Step back over continuation bytes to the start of the last character.
    const char* last = end - 1;
    while (last > begin && (static_cast<unsigned char>(*last) & 0xC0) == 0x80) {
      --last;
    }
    gunichar c = char_at(last, end);
    if (static_cast<gint32>(c) < 0 || !is_white_space(c) ||
        last + g_unichar_to_utf8(c, nullptr) != end) {
      break;
    }
    end = last;
  }
  return std::string(begin, end);
}

std::string fold_case(std::string_view text) {
  std::string valid = valid_utf8(text);
  return take(g_utf8_casefold(valid.c_str(), static_cast<gssize>(valid.size())));
}

std::string to_lower(std::string_view text) {
  std::string valid = valid_utf8(text);
  return take(g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size())));
}

std::string escape_markup(std::string_view text) {
  return take(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace ludaro
