/*
 * Cleans, compares and checks UTF-8 text, and converts between calendar dates and day numbers.
 * Trimming, folding and the printable check walk the text through one decoder, which moves the
 * position forward by at least one byte per call, so their loops end even on broken input. Folding
 * sends each decoded code point through a lower-case mapping and encodes it again. The functions
 * share no state and can be called in any order.
 */
#include "text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ludaro::devserver {

namespace {

// Decodes one code point at `pos`, advancing it; invalid bytes decode as
// U+FFFD one byte at a time.
char32_t decode(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte sits at pos + extra and must lie inside the text. A sequence cut
  // off at the end uses up one byte, and the bytes after it are then judged on their own.
  if (pos + static_cast<std::size_t>(extra) >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: for C3 89 the lead leaves 3, and (3 << 6) | 9 gives
    // 0xC9, which is É.
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t MIN_FOR_LENGTH[] = {0, 0x80, 0x800, 0x10000};
  // A code point must not be spelled with more bytes than it needs: C0 AF would give 0x2F, below
  // the two-byte minimum of 0x80. Surrogates and values past U+10FFFF are refused as well.
  if (code < MIN_FOR_LENGTH[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return code;
}

// Uses the shortest form for the value, so 0xEB becomes C3 AB. The input must already be a valid
// code point, as decode and lower provide; nothing is checked here.
void encode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') {
    return c + 32;
  }
  if (c < 0xC0) {
    return c;
  }
  if (c <= 0xDE) {
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    return c == 0xD7 ? c : c + 32;
  }
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) {
      return 'i';
    }
    if (c == 0x178) {
      return 0xFF;
    }
    // Capitals and small letters alternate in this block, but the parity of the capitals changes:
    // 0x100 maps to 0x101, while 0x139 maps to 0x13A. 0x138, 0x149 and 0x17F lie outside both
    // ranges and stay as they are.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool even_upper = (c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177);
    if (odd_upper && (c % 2 == 1)) {
      return c + 1;
    }
    if (even_upper && (c % 2 == 0)) {
      return c + 1;
    }
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) {
    return c + 32;
  }
  if (c >= 0x410 && c <= 0x42F) {
    return c + 32;
  }
  if (c >= 0x400 && c <= 0x40F) {
    return c + 80;
  }
  if (c == 0x2018 || c == 0x2019) {
    return '\'';
  }
  return c;
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t pos = 0;
  std::size_t first = text.size();
  std::size_t last = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!is_space(decode(text, pos))) {
      // `first` still at text.size() means nothing but white space so far. For " Cy " it becomes 1
      // and `last` ends at 3, just past the "y", so blanks between words survive.
      if (first == text.size()) {
        first = start;
      }
      last = pos;
    }
  }
  if (first == text.size()) {
    return {};
  }
  return std::string(text.substr(first, last - first));
}

std::string fold(std::string_view text) {
  std::string out;
  // A size hint, not a limit: an invalid byte turns into the three bytes of U+FFFD, so the result
  // can be longer than the input.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    encode(lower(decode(text, pos)), out);
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++count;
    }
  }
  return count;
}

bool printable_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = decode(text, pos);
    // decode gives U+FFFD both for broken bytes and for a real U+FFFD in the text. Looking at the
    // source bytes tells them apart, and the real one is accepted.
    if (c == 0xFFFD && text.substr(start, 3) != "\xEF\xBF\xBD") {
      return false;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      return false;
    }
  }
  return true;
}

bool valid_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return false;
  }
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < lengths[i]; ++j) {
      const char c = text[starts[i] + j];
      if (c < '0' || c > '9') {
        return false;
      }
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const int year = parts[0];
  const int month = parts[1];
  const int day = parts[2];
  if (year < 1 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 is divisible by 4 and not by 100, so February 2024 may have 29 days; 2023-02-29 exceeds
  // the limit of 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int limit = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= limit;
}

bool email_shaped(std::string_view text) {
  if (text.empty() || text.size() > 254 || !printable_utf8(text)) {
    return false;
  }
  const std::size_t at = text.find('@');
  // `at` is also the length of the local part in bytes, so this refuses an empty one, one over 64
  // bytes and a second "@".
  if (at == std::string_view::npos || at == 0 || at > 64 ||
      text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (char c : text) {
    if (c == ' ' || c == '"' || c == '(' || c == ')' || c == ',' || c == ':' || c == ';' ||
        c == '<' || c == '>' || c == '[' || c == ']' || c == '\\') {
      return false;
    }
  }
  const std::string_view local = text.substr(0, at);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  std::string_view domain = text.substr(at + 1);
  int labels = 0;
  while (true) {
    const std::size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    // Checks one dot-separated label per round. An empty domain, two dots in a row or a dot at the
    // end all produce an empty label here. "example.com" passes with two labels, the least that is
    // accepted.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      const auto u = static_cast<unsigned char>(c);
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || u >= 0x80;
      if (!ok) {
        return false;
      }
    }
    ++labels;
    if (dot == std::string_view::npos) {
      break;
    }
    domain.remove_prefix(dot + 1);
  }
  return labels >= 2;
}

std::string now_iso() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and fraction come from the same clock reading, so they cannot disagree around a full
  // second.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, static_cast<long long>(micros % 1000000));
  return buffer;
}

std::int64_t days_from_civil(int year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before. For 2024-02-29 that gives year 2023, day 365 of that year, and 19782 as the
  // result.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out of the day count before dividing by 365. Day 0 gives doe 135080, then
  // yoe 369 and doy 306, which is 1 January; the final step adds the year back and prints
  // 1970-01-01.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y + (m <= 2)), m,
                d);
  return buffer;
}

}  // namespace ludaro::devserver
