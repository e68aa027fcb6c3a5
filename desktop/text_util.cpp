#include "text_util.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <initializer_list>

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

// Whether `c` is cased: it has a case of its own (Lu, Ll, Lt, or maps to
// another case), or is one of the modifier letters that count as lower case.
bool is_cased(gunichar c) {
  if (g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c) ||
      g_unichar_tolower(c) != c || g_unichar_toupper(c) != c) {
    return true;
  }
  return c == 0x00AA || c == 0x00BA || (c >= 0x02B0 && c <= 0x02B8) || c == 0x02C0 || c == 0x02C1 ||
         (c >= 0x02E0 && c <= 0x02E4) || c == 0x037A || (c >= 0x1D2C && c <= 0x1D6A) ||
         c == 0x1D78 || (c >= 0x1D9B && c <= 0x1DBF) || c == 0x2071 || c == 0x207F ||
         (c >= 0x2090 && c <= 0x209C);
}

// Marks, format characters, modifiers and the apostrophes and points that
// may sit inside a word: they leave the final-sigma context unchanged.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  switch (c) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Capital sigma is final (ς) after a cased letter and not before one, with
// case-ignorable characters passed over on both sides.
bool final_sigma(const char* begin, const char* sigma, const char* end) {
  bool after_cased = false;
  for (const char* p = sigma; (p = g_utf8_find_prev_char(begin, p)) != nullptr;) {
    gunichar c = g_utf8_get_char(p);
    if (is_cased(c)) {
      after_cased = true;
      break;
    }
    if (!is_case_ignorable(c)) {
      break;
    }
  }
  if (!after_cased) {
    return false;
  }
  for (const char* p = g_utf8_next_char(sigma); p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (is_cased(c)) {
      return false;
    }
    if (!is_case_ignorable(c)) {
      break;
    }
  }
  return true;
}

// The default lower case of the characters that GLib maps after the
// locale's language (Turkic and Lithuanian i and j) or by a shorter context
// than the default one (capital sigma); nullptr for every other character.
const char* default_lower(gunichar c, const char* begin, const char* at, const char* end) {
  switch (c) {
    case 'I':
      return "i";
    case 'J':
      return "j";
    case 0x00CC:
      return "\u00EC";
    case 0x00CD:
      return "\u00ED";
    case 0x0128:
      return "\u0129";
    case 0x012E:
      return "\u012F";
    case 0x0130:
      return "i\u0307";
    case 0x03A3:
      return final_sigma(begin, at, end) ? "\u03C2" : "\u03C3";
    default:
      return nullptr;
  }
}

struct CodeRange {
  gunichar first;
  gunichar last;
};

// Unicode 16's Sentence_Terminal, in order, and the horizontal ellipsis (2026),
// which Unicode leaves out but after which a sentence has ended all the same.
constexpr auto SENTENCE_TERMINALS = std::to_array<CodeRange>({
    {0x0021, 0x0021},   {0x002E, 0x002E},   {0x003F, 0x003F},   {0x0589, 0x0589},
    {0x061D, 0x061F},   {0x06D4, 0x06D4},   {0x0700, 0x0702},   {0x07F9, 0x07F9},
    {0x0837, 0x0837},   {0x0839, 0x0839},   {0x083D, 0x083E},   {0x0964, 0x0965},
    {0x104A, 0x104B},   {0x1362, 0x1362},   {0x1367, 0x1368},   {0x166E, 0x166E},
    {0x1735, 0x1736},   {0x17D4, 0x17D5},   {0x1803, 0x1803},   {0x1809, 0x1809},
    {0x1944, 0x1945},   {0x1AA8, 0x1AAB},   {0x1B4E, 0x1B4F},   {0x1B5A, 0x1B5B},
    {0x1B5E, 0x1B5F},   {0x1B7D, 0x1B7F},   {0x1C3B, 0x1C3C},   {0x1C7E, 0x1C7F},
    {0x2024, 0x2024},   {0x2026, 0x2026},   {0x203C, 0x203D},   {0x2047, 0x2049},
    {0x2CF9, 0x2CFB},   {0x2E2E, 0x2E2E},   {0x2E3C, 0x2E3C},   {0x2E53, 0x2E54},
    {0x3002, 0x3002},   {0xA4FF, 0xA4FF},   {0xA60E, 0xA60F},   {0xA6F3, 0xA6F3},
    {0xA6F7, 0xA6F7},   {0xA876, 0xA877},   {0xA8CE, 0xA8CF},   {0xA92F, 0xA92F},
    {0xA9C8, 0xA9C9},   {0xAA5D, 0xAA5F},   {0xAAF0, 0xAAF1},   {0xABEB, 0xABEB},
    {0xFE12, 0xFE12},   {0xFE15, 0xFE16},   {0xFE52, 0xFE52},   {0xFE56, 0xFE57},
    {0xFF01, 0xFF01},   {0xFF0E, 0xFF0E},   {0xFF1F, 0xFF1F},   {0xFF61, 0xFF61},
    {0x10A56, 0x10A57}, {0x10F55, 0x10F59}, {0x10F86, 0x10F89}, {0x11047, 0x11048},
    {0x110BE, 0x110C1}, {0x11141, 0x11143}, {0x111C5, 0x111C6}, {0x111CD, 0x111CD},
    {0x111DE, 0x111DF}, {0x11238, 0x11239}, {0x1123B, 0x1123C}, {0x112A9, 0x112A9},
    {0x113D4, 0x113D5}, {0x1144B, 0x1144C}, {0x115C2, 0x115C3}, {0x115C9, 0x115D7},
    {0x11641, 0x11642}, {0x1173C, 0x1173E}, {0x11944, 0x11944}, {0x11946, 0x11946},
    {0x11A42, 0x11A43}, {0x11A9B, 0x11A9C}, {0x11C41, 0x11C42}, {0x11EF7, 0x11EF8},
    {0x11F43, 0x11F44}, {0x16A6E, 0x16A6F}, {0x16AF5, 0x16AF5}, {0x16B37, 0x16B38},
    {0x16B44, 0x16B44}, {0x16D6E, 0x16D6F}, {0x16E98, 0x16E98}, {0x1BC9F, 0x1BC9F},
    {0x1DA88, 0x1DA88},
});

bool is_sentence_terminal(gunichar c) {
  static_assert(
      std::is_sorted(SENTENCE_TERMINALS.begin(), SENTENCE_TERMINALS.end(),
                     [](const CodeRange& a, const CodeRange& b) { return a.last < b.first; }));
  const auto* found =
      std::lower_bound(SENTENCE_TERMINALS.begin(), SENTENCE_TERMINALS.end(), c,
                       [](const CodeRange& range, gunichar wanted) { return range.last < wanted; });
  return found != SENTENCE_TERMINALS.end() && found->first <= c;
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
  const std::string valid = valid_utf8(text);
  const char* begin = valid.c_str();
  const char* end = begin + valid.size();
  // GLib's mapping is the default one everywhere else, so the text goes to it
  // in runs between the characters mapped here.
  std::string lower;
  const char* run = begin;
  auto flush = [&](const char* stop) {
    if (stop > run) {
      lower += take(g_utf8_strdown(run, stop - run));
    }
  };
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
    if (const char* mapped = default_lower(g_utf8_get_char(p), begin, p, end)) {
      flush(p);
      lower += mapped;
      run = g_utf8_next_char(p);
    }
  }
  flush(end);
  return lower;
}

bool ends_sentence(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* last = g_utf8_find_prev_char(begin, end);
  if (last == nullptr) {
    return false;
  }
  const gunichar c = char_at(last, end);
  // A broken last character ends nothing.
  return static_cast<gint32>(c) >= 0 && last + g_unichar_to_utf8(c, nullptr) == end &&
         is_sentence_terminal(c);
}

std::string escape_markup(std::string_view text) {
  return take(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

namespace {

constexpr gunichar ZERO_WIDTH_JOINER = 0x200D;
constexpr gunichar REPLACEMENT_CHARACTER = 0xFFFD;

// Characters that belong to the one before them without being marks: skin
// tones of an emoji and the tags of a subdivision flag.
bool is_extender(gunichar c) {
  return (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Two of these make one flag.
bool is_regional_indicator(gunichar c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Characters at which a line always breaks: line feed (once after a carriage
// return), carriage return, vertical tab, form feed, next line and the line
// and paragraph separators.
bool breaks_line(gunichar c, gunichar previous) {
  switch (c) {
    case '\n':
      return previous != '\r';
    case '\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

void append_char(std::string& out, gunichar c) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

}  // namespace

std::string bounded(std::string_view text, ShownBound bound) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::string out;
  out.reserve(std::min(text.size(), bound.characters * 4 + 4));
  std::size_t characters = 0;
  std::size_t lines = 1;
  std::size_t marks = 0;
  // Where the character being shown began, to drop it whole when it does not fit.
  std::size_t cluster_bytes = 0;
  std::size_t cluster_characters = 0;
  bool after_joiner = false;
  gunichar last = 0;
  bool open_flag = false;
  bool cut = false;
  // Only as much of the text as is shown is read, however long it is.
  while (p < end) {
    gunichar c = char_at(p, end);
    if (static_cast<gint32>(c) < 0) {
      c = REPLACEMENT_CHARACTER;
      ++p;
    } else {
      p = g_utf8_next_char(p);
    }
    // A line break joins nothing, so that every one of them is counted.
    const bool line_break = breaks_line(c, last);
    const bool joins = characters > 0 && !line_break &&
                       (g_unichar_ismark(c) || c == ZERO_WIDTH_JOINER || after_joiner ||
                        is_extender(c) || (open_flag && is_regional_indicator(c)));
    after_joiner = c == ZERO_WIDTH_JOINER;
    last = c;
    if (!joins) {
      if (characters >= bound.characters || (line_break && lines >= bound.lines)) {
        cut = true;
        break;
      }
      lines += line_break ? 1 : 0;
      marks = 0;
      cluster_bytes = out.size();
      cluster_characters = characters;
      open_flag = is_regional_indicator(c);
    } else if (is_regional_indicator(c)) {
      open_flag = false;
    }
    if (g_unichar_ismark(c) && ++marks > MARKS_PER_CHARACTER) {
      continue;
    }
    if (characters == bound.characters) {
      // The character would not fit whole: it goes with its marks.
      out.resize(cluster_bytes);
      characters = cluster_characters;
      cut = true;
      break;
    }
    append_char(out, c);
    ++characters;
  }
  if (cut) {
    out += "\u2026";
  }
  return out;
}

std::string shown_line(std::string_view text) {
  return bounded(text, LINE_BOUND);
}

std::string shown_block(std::string_view text) {
  return bounded(text, BLOCK_BOUND);
}

namespace {

bool is_digit(const char* p, const char* end) {
  return p < end && *p >= '0' && *p <= '9';
}

// The end of the number that starts at `p`: digits, with points or commas
// between digits ("7.5", "1,000").
const char* number_end(const char* p, const char* end) {
  while (is_digit(p, end)) {
    ++p;
    if ((p < end && (*p == '.' || *p == ',')) && is_digit(p + 1, end)) {
      ++p;
    }
  }
  return p;
}

// The length of the text at `p` if it starts with one of `choices`, else 0.
std::size_t starts_with_any(const char* p, const char* end,
                            std::initializer_list<std::string_view> choices) {
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  for (std::string_view choice : choices) {
    if (rest.starts_with(choice)) {
      return choice.size();
    }
  }
  return 0;
}

const char* skip_blanks(const char* p, const char* end) {
  // A space, a no-break space, a narrow no-break space, a thin space.
  while (std::size_t n = starts_with_any(p, end, {" ", "\u00A0", "\u202F", "\u2009"})) {
    p += n;
  }
  return p;
}

// Where the numbers joined to the one that ends at `p` end: each after a
// separator ("/", "-", "–", "−", "×", ":"), with blanks around it.
const char* joined_numbers_end(const char* p, const char* end, int& numbers) {
  for (;;) {
    const char* q = skip_blanks(p, end);
    const std::size_t separator =
        starts_with_any(q, end, {"/", "-", "\u2013", "\u2212", "\u00D7", ":"});
    if (separator == 0) {
      return p;
    }
    q = skip_blanks(q + separator, end);
    if (!is_digit(q, end)) {
      return p;
    }
    p = number_end(q, end);
    ++numbers;
  }
}

}  // namespace

std::string isolate_number_runs(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::string out;
  out.reserve(text.size() + 6);
  while (p < end) {
    if (!is_digit(p, end)) {
      out += *p++;
      continue;
    }
    const char* first_end = number_end(p, end);
    int numbers = 1;
    const char* run_end = joined_numbers_end(first_end, end, numbers);
    if (numbers < 2) {
      out.append(p, first_end);
      p = first_end;
      continue;
    }
    out += "\u2066";
    out.append(p, run_end);
    out += "\u2069";
    p = run_end;
  }
  return out;
}

}  // namespace ludaro
