/*
 * Turns JSON text into checked records, and their values into display text. parse_answer first
 * mends odd spots and then builds a tree through DepthBoundBuilder, while parse_json builds it
 * from the text as it stands. The readers below take a possibly null pointer into that tree and
 * report absence instead of throwing, so they can be chained. Record parsers sit on top: strict
 * ones collect failures in a Fields object and test ok() once at the end, and the collection's
 * take nearly anything but insist on ids. What a loosely read whole number came as is kept beside
 * it, for the display functions to prefer.
 */
#include "records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

#include "text_util.h"

namespace ludaro {

namespace {

// Python's JSON writer emits these for floats that are not finite.
constexpr std::string_view NON_FINITE[] = {"NaN", "Infinity", "-Infinity"};

// What a text needed before the library's parser can read it: each odd
// number or non-finite literal stands there as a `null`, and `odd_nulls`
// says, by the order of the nulls in `text`, which of them it is.
struct Mended {
  bool changed = false;  // false: the text itself reads as it is
  // Stays empty while `changed` is false, so a reader has to pick between this and the input, as
  // parse_answer does.
  std::string text;
  // Empty when no null is odd, else one flag for each null literal in `text`: for `[null, NaN,
  // null]` it is false, true, false.
  std::vector<bool> odd_nulls;
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape at `at`, or nothing.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  // The length is tested first, so `at` may lie past the end of the text, as it can when mend_json
  // looks for the second half of a pair.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) {
      return std::nullopt;
    }
    const char c = text[i];
    // In ASCII the digits come before the letters, so one comparison splits them; setting bit 0x20
    // turns a capital into its small letter. 'F' becomes 'f' and counts as 15.
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// How many bytes from `at` form one valid UTF-8 character (negative: how many
// form the longest start of one that is cut off or goes wrong, at least one).
int utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs `at` inside the text. An ASCII byte would end in the -1 below, so mend_json steps over
  // those before it asks.
  const unsigned char lead = byte(at);
  int length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
  } else {
    // A continuation byte with no lead before it, or a byte that begins no character: one byte is
    // given up and reading goes on at the next.
    return -1;
  }
  int valid = 1;
  for (; valid < length && at + valid < text.size(); ++valid) {
    const unsigned char next = byte(at + valid);
    // The narrowed range holds for the second byte alone; later ones may be anything from 80 to
    // BF.
    const unsigned char from = valid == 1 ? low : 0x80;
    const unsigned char to = valid == 1 ? high : 0xBF;
    if (next < from || next > to) {
      break;
    }
  }
  // E2 82 AC gives 3. E2 82 followed by a letter gives -2, so the two bytes are replaced together
  // and the letter is kept.
  return valid == length ? length : -valid;
}

// Whether a number token as JSON writes it is past the range of a double:
// the library's parser stops at one (a value too small for a double reads as
// zero, which is an ordinary number).
bool past_double_range(std::string_view token) {
  // Relies on a token that is_json_number has accepted: not empty, and with digits where the
  // grammar wants them.
  std::size_t i = token.front() == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
    ++i;
  }
  const std::size_t integer_digits = i - integer_start;
  std::size_t fraction_start = i;
  std::size_t fraction_end = i;
  if (i < token.size() && token[i] == '.') {
    fraction_start = ++i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
      ++i;
    }
    fraction_end = i;
  }
  // In such a token the digits and fraction can be followed by nothing but an exponent, so
  // anything left over is one, and `i` stands on its 'e'.
  const bool has_exponent = i < token.size();
  // Below 309 digits and without an exponent, nothing comes near the limit.
  if (!has_exponent && integer_digits < 309) {
    return false;
  }
  double value = 0.0;
  // On a range error from_chars leaves `value` as it was, so the direction of the error has to be
  // worked out from the digits.
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc::result_out_of_range) {
    return error == std::errc() && !std::isfinite(value);
  }
  // Out of range either way: past the largest double or below the smallest.
  // The power of ten of the first digit that is not zero tells which.
  long long exponent = 0;
  if (has_exponent) {
    std::size_t e = i + 1;
    const bool negative = e < token.size() && token[e] == '-';
    if (e < token.size() && (token[e] == '-' || token[e] == '+')) {
      ++e;
    }
    for (; e < token.size(); ++e) {
      // The cap keeps an exponent of any number of digits from overflowing the sum, and is still
      // far beyond the range of a double.
      exponent = std::min(exponent * 10 + (token[e] - '0'), 1'000'000'000'000LL);
    }
    exponent = negative ? -exponent : exponent;
  }
  const bool integer_is_zero = integer_digits == 1 && token[integer_start] == '0';
  if (!integer_is_zero) {
    // 1e400 gives 1 + 400, above zero, so it is too large; 12e-400 gives 2 - 400, so it is merely
    // too small and the parser may have it.
    return static_cast<long long>(integer_digits) + exponent > 0;
  }
  std::size_t zeros = 0;
  while (fraction_start + zeros < fraction_end && token[fraction_start + zeros] == '0') {
    ++zeros;
  }
  // Zeros after the point pull the first real digit down: 0.001e400 has two of them, and -2 + 400
  // is still too large.
  return -static_cast<long long>(zeros) + exponent > 0;
}

// Whether a run of number characters is a number as JSON writes it:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
  // Shared with the lambda, which moves it past a run of digits and returns how many there were.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
      ++i;
    }
    return i - start;
  };
  if (i < token.size() && token[i] == '-') {
    ++i;
  }
  const std::size_t integer_start = i;
  const std::size_t integer_digits = digits();
  // A lone 0 passes, 07 does not.
  if (integer_digits == 0 || (integer_digits > 1 && token[integer_start] == '0')) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (digits() == 0) {
      return false;
    }
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return false;
    }
  }
  // Signs and points in the wrong place stay unread, so a run such as 1-2 ends here as no number.
  return i == token.size();
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One pass over the text, without recursion, that mends what a server writes
// but the library's parser refuses, and leaves everything else, errors
// included, for the parser to judge: in texts, bytes that are not UTF-8 and
// lone surrogate escapes become U+FFFD; a number past the range of a double
// and the literals NaN, Infinity and -Infinity become an odd value. The
// mended text is made only when something needs mending.
Mended mend_json(std::string_view in) {
  Mended out;
  std::size_t copied = 0;  // input before this is in out.text already
  std::size_t nulls = 0;   // null literals so far, as the parser will count them
  // Copies the untouched input since the last replacement, then the new text. Calls have to come
  // in the order of the input and must not overlap, as `copied` only moves forward.
  const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!out.changed) {
      out.changed = true;
      out.text.reserve(in.size() + in.size() / 16);
    }
    out.text.append(in.substr(copied, from - copied));
    out.text.append(with);
    copied = to;
  };
  const auto null_seen = [&](bool odd) {
    // The flags begin with the first odd null, so the ordinary ones before it are filled in here:
    // a NaN after two nulls first makes false, false and then adds true.
    if (odd && out.odd_nulls.size() < nulls) {
      out.odd_nulls.resize(nulls, false);
    }
    if (odd || !out.odd_nulls.empty()) {
      out.odd_nulls.push_back(odd);
    }
    // Ordinary nulls count too; skipping one would shift the flags against the parser's count and
    // mark the wrong value.
    ++nulls;
  };

  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    // Texts are read through to their closing quote, so a NaN, a null or a number inside one is
    // neither replaced nor counted.
    if (c == '"') {
      ++i;
      while (i < in.size() && in[i] != '"') {
        const auto byte = static_cast<unsigned char>(in[i]);
        if (in[i] == '\\') {
          if (auto unit = escaped_unit(in, i); unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
            // This may look beyond the end of the input; escaped_unit then answers with nothing
            // and the first half counts as lone.
            auto next = escaped_unit(in, i + 6);
            if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
              i += 12;  // a surrogate pair: one character
            } else {
              // Put in as an escape, which the parser decodes like any other. A high surrogate
              // followed by some other escape loses just its own six characters, and the next is
              // looked at afresh.
              replace(i, i + 6, "\\ufffd");
              i += 6;
            }
          } else {
            // Stepping over both characters keeps an escaped quote from ending the text. After a
            // final backslash `i` lies past the end, which is why the loops compare with < and not
            // with !=.
            i += 2;  // any other escape; the parser judges it
          }
        } else if (byte < 0x80) {
          ++i;
        } else if (const int length = utf8_sequence(in, i); length > 0) {
          i += static_cast<std::size_t>(length);
        } else {
          // `length` is negative here, so i - length is the end of the bad bytes. The whole broken
          // start becomes one U+FFFD, written as its UTF-8 bytes.
          replace(i, i - length, "\xEF\xBF\xBD");
          i += static_cast<std::size_t>(-length);
        }
      }
      ++i;
    } else if (is_letter(c) || (c == '-' && i + 1 < in.size() && in[i + 1] == 'I')) {
      // Takes the whole word before comparing, so NaNs is not mistaken for NaN with something
      // after it. The minus of -Infinity was let in by the test above; otherwise the number branch
      // would take it.
      std::size_t end = i + 1;
      while (end < in.size() && is_letter(in[end])) {
        ++end;
      }
      const std::string_view word = in.substr(i, end - i);
      if (std::find(std::begin(NON_FINITE), std::end(NON_FINITE), word) != std::end(NON_FINITE)) {
        replace(i, end, "null");
        null_seen(true);
      } else if (word == "null") {
        // The text stays as it is; the null is counted to keep step with
        // DepthBoundBuilder::null().
        null_seen(false);
      }
      i = end;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < in.size() && is_number_char(in[end])) {
        ++end;
      }
      const std::string_view token = in.substr(i, end - i);
      // The order matters: past_double_range depends on the grammar checked first. A malformed run
      // is left in place for the parser to refuse.
      if (is_json_number(token) && past_double_range(token)) {
        replace(i, end, "null");
        null_seen(true);
      }
      i = end;
    } else {
      ++i;
    }
  }
  if (out.changed) {
    out.text.append(in.substr(std::min(copied, in.size())));
  }
  return out;
}

// The library's own tree builder, refusing to nest past MAX_JSON_DEPTH; the
// parse then stops at once, however deep the rest of the text goes. The nulls
// that stand for odd numbers become a value of a type that no reader takes:
// no number, no text, no container, never given.
class DepthBoundBuilder {
 public:
  // `false` makes the library's builder note an error instead of throwing it. The flags are held
  // by reference and have to outlive the builder.
  DepthBoundBuilder(Json& result, const std::vector<bool>& odd_nulls)
      : builder_(result, false), odd_nulls_(odd_nulls) {}

  bool null() {
    // Past the end of the flags a null is an ordinary one, so an empty list, as parse_json passes,
    // leaves every null alone.
    const bool odd = nulls_ < odd_nulls_.size() && odd_nulls_[nulls_];
    ++nulls_;
    if (odd) {
      // An empty binary value is not null, so missing() is false for it: a strict optional field
      // that came as 1e999 fails its record instead of passing as absent. given() is false, as the
      // value is empty.
      Json::binary_t nothing;
      return builder_.binary(nothing);
    }
    return builder_.null();
  }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return builder_.string(value); }
  bool binary(Json::binary_t& value) { return builder_.binary(value); }
  bool key(Json::string_t& value) { return builder_.key(value); }
  // Returning false from a callback makes the parser stop. The depth is tested before the builder
  // opens the container, so nothing is added past the limit.
  bool start_object(std::size_t size) { return deeper() && builder_.start_object(size); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const Json::exception& error) {
    return builder_.parse_error(position, token, error);
  }

  // Both are needed: the library's builder knows of syntax errors but not of a stop that deeper()
  // caused.
  bool failed() const { return too_deep_ || builder_.is_errored(); }

 private:
  bool deeper() {
    // Exactly MAX_JSON_DEPTH containers may be open at once; the next one is refused, and depth_
    // is not raised for it.
    if (depth_ == MAX_JSON_DEPTH) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  // Comes from the library's detail namespace, which is not part of its public interface, so an
  // upgrade of the library can change it.
  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  const std::vector<bool>& odd_nulls_;
  // Nulls met so far, in the order of the text; it has to match the count mend_json kept.
  std::size_t nulls_ = 0;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

namespace {

std::optional<Json> parse_exactly(std::string_view text, const std::vector<bool>& odd_nulls) {
  Json value;
  DepthBoundBuilder builder(value, odd_nulls);
  // sax_parse also fails on anything but white space after the first value, so two values in a row
  // give nothing. A half-built tree is dropped with `value`.
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.failed()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  try {
    // Nothing is mended here: a NaN, a lone surrogate or a number past the range of a double fails
    // the whole text.
    return parse_exactly(text, {});
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // no room for the tree
  }
}

std::optional<Json> parse_answer(std::string_view text) {
  try {
    const Mended mended = mend_json(text);
    // The parser reads the caller's text directly unless something was replaced. `mended` has to
    // stay alive through the call, as both the view and the flags point into it.
    return parse_exactly(mended.changed ? std::string_view(mended.text) : text, mended.odd_nulls);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // no room for the mended text or the tree
  }
}

// ---------------------------------------------------------------------------
// Readers

const Json* member(const Json* object, std::string_view key) noexcept {
  if (object == nullptr) {
    return nullptr;
  }
  // get_ptr gives null for a value of another type instead of throwing, so a member of a text or
  // an array is simply absent.
  const auto* members = object->get_ptr<const Json::object_t*>();
  if (members == nullptr) {
    return nullptr;
  }
  for (const auto& [name, value] : *members) {
    if (name == key) {
      // Points into the tree, so it lasts only as long as the object does and stays unchanged. The
      // null results allow chains such as a member of a member without tests in between.
      return &value;
    }
  }
  return nullptr;
}

const Json* member(const Json& object, std::string_view key) noexcept {
  return member(&object, key);
}

bool missing(const Json* value) noexcept {
  // An absent key and an explicit null are the same here. Callers that must tell them apart, as
  // optional_number does, compare the pointer first.
  return value == nullptr || value->is_null();
}

bool missing(const Json& object, std::string_view key) noexcept {
  return missing(member(object, key));
}

bool given(const Json* value) noexcept {
  if (value == nullptr) {
    return false;
  }
  // Emptiness decides, not presence: false, 0, an empty text, an empty array and null are not
  // given, while the text "0" is.
  switch (value->type()) {
    case Json::value_t::boolean:
      return *value->get_ptr<const Json::boolean_t*>();
    case Json::value_t::number_integer:
      return *value->get_ptr<const Json::number_integer_t*>() != 0;
    case Json::value_t::number_unsigned:
      return *value->get_ptr<const Json::number_unsigned_t*>() != 0;
    case Json::value_t::number_float:
      return *value->get_ptr<const Json::number_float_t*>() != 0.0;
    case Json::value_t::string:
      return !value->get_ptr<const Json::string_t*>()->empty();
    case Json::value_t::array:
      return !value->get_ptr<const Json::array_t*>()->empty();
    case Json::value_t::object:
      return !value->get_ptr<const Json::object_t*>()->empty();
    case Json::value_t::binary:
      return !value->get_ptr<const Json::binary_t*>()->empty();
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

bool given(const Json& object, std::string_view key) noexcept {
  return given(member(object, key));
}

std::optional<std::string> text_of(const Json* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  // Takes texts alone and converts nothing: 5 gives nothing, not "5".
  if (const auto* text = value->get_ptr<const Json::string_t*>()) {
    return *text;
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const Json& object, std::string_view key) {
  return text_of(member(object, key));
}

std::optional<std::int64_t> integer_of(const Json* value) noexcept {
  if (value == nullptr) {
    return std::nullopt;
  }
  // Test the type itself: nlohmann counts unsigned values as "integer" too,
  // and get_ptr would then hand out the unsigned bits as signed.
  switch (value->type()) {
    case Json::value_t::number_integer:
      return *value->get_ptr<const Json::number_integer_t*>();
    case Json::value_t::number_unsigned: {
      Json::number_unsigned_t unsigned_value = *value->get_ptr<const Json::number_unsigned_t*>();
      // 9223372036854775807 is the last that fits. One more would turn negative in the cast, so it
      // gives nothing.
      if (unsigned_value <=
          static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsigned_value);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> integer_of(const Json& object, std::string_view key) noexcept {
  return integer_of(member(object, key));
}

double Number::to_double() const noexcept {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    // Whole numbers past 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(*integer);
  }
  return std::get<double>(value);
}

std::optional<Number> number_of(const Json* value) noexcept {
  if (value == nullptr) {
    return std::nullopt;
  }
  switch (value->type()) {
    case Json::value_t::number_integer:
      return Number{*value->get_ptr<const Json::number_integer_t*>()};
    case Json::value_t::number_unsigned:
      if (auto integer = integer_of(value)) {
        return Number{*integer};
      }
      // Too large for a signed integer, so it lives on as a double and may lose its last digits.
      return Number{static_cast<double>(*value->get_ptr<const Json::number_unsigned_t*>())};
    case Json::value_t::number_float:
      return Number{*value->get_ptr<const Json::number_float_t*>()};
    default:
      return std::nullopt;
  }
}

std::optional<Number> number_of(const Json& object, std::string_view key) noexcept {
  return number_of(member(object, key));
}

std::optional<double> parse_decimal(std::string_view raw) noexcept {
  std::string text;
  try {
    // trim makes a new string and may run out of memory, and an exception leaving this noexcept
    // function would end the program.
    text = trim(raw);
  } catch (...) {
    return std::nullopt;
  }
  std::size_t pos = 0;
  // The shape is checked by hand because from_chars alone would also take inf and nan.
  auto digits = [&] {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      ++pos;
    }
    return pos - start;
  };
  bool plus = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    plus = text[pos] == '+';
    ++pos;
  }
  std::size_t mantissa = digits();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissa += digits();
  }
  // Digits on one side of the point are enough, so .5 and 5. both pass, while a lone point or sign
  // does not.
  if (mantissa == 0) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
    }
    if (digits() == 0) {
      return std::nullopt;
    }
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  const char* first = text.data() + (plus ? 1 : 0);
  const char* last = text.data() + text.size();
  double result = 0.0;
  auto [end, error] = std::from_chars(first, last, result);
  // A well-formed text can still fail here: 1e999 is out of range and gives nothing rather than
  // infinity.
  if (error != std::errc() || end != last || !std::isfinite(result)) {
    return std::nullopt;
  }
  return result;
}

std::optional<double> decimal_of(const Json* value) noexcept {
  if (auto number = number_of(value)) {
    // Numbers and texts that hold one come out alike: 7.5 and "7.5" both give 7.5. Booleans and
    // containers give nothing.
    return number->to_double();
  }
  if (value != nullptr) {
    if (const auto* text = value->get_ptr<const Json::string_t*>()) {
      return parse_decimal(*text);
    }
  }
  return std::nullopt;
}

std::optional<double> decimal_of(const Json& object, std::string_view key) noexcept {
  return decimal_of(member(object, key));
}

std::optional<std::int64_t> whole_number_of(const Json* value) noexcept {
  // Integers go first and untouched, as the way through a double would round those past 2^53.
  if (auto integer = integer_of(value)) {
    return integer;
  }
  // -2^63 and 2^63 are exact doubles; everything in between that is whole fits.
  constexpr double LIMIT = 9223372036854775808.0;
  std::optional<double> number = decimal_of(value);
  // Tested before the cast, which is undefined for a value out of range. 4.0 and "4" give 4, 4.5
  // gives nothing; 2^63 itself is one too large, hence >= on that side.
  if (!number || std::trunc(*number) != *number || *number < -LIMIT || *number >= LIMIT) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*number);
}

const Json::array_t& array_of(const Json* value) noexcept {
  // Shared by all calls that find no array, so a caller can loop over the result without testing
  // it. Otherwise the result refers into the tree and lasts as long as that does.
  static const Json::array_t empty;
  if (value != nullptr) {
    if (const auto* items = value->get_ptr<const Json::array_t*>()) {
      return *items;
    }
  }
  return empty;
}

const Json::array_t& array_of(const Json& object, std::string_view key) noexcept {
  return array_of(member(object, key));
}

// ---------------------------------------------------------------------------
// Display rules

std::string format_number(const Number& number) {
  if (const auto* integer = std::get_if<std::int64_t>(&number.value)) {
    return format_number(*integer);
  }
  return format_number(std::get<double>(number.value));
}

std::string format_number(std::int64_t number) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminating
  // zero, so the string is built from the end it returns.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

std::string format_number(double number) {
  if (std::isnan(number)) {
    return "nan";
  }
  if (std::isinf(number)) {
    return number < 0 ? "-inf" : "inf";
  }
  // The shortest digits that read back to the same double, laid out here:
  // to_chars gives them as d.ddde±XX.
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  // Without the point, 1.25e+02 leaves the digits 125 and the exponent 2, from which each layout
  // below is made.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars would stop at a plus sign and leave the exponent at 0.
  if (!exp_text.empty() && exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int count = static_cast<int>(digits.size());
  // 0.0001 and 1000000000000000.0 are still written out; 0.00001 becomes 1e-05 and ten times the
  // larger one 1e+16.
  if (number != 0.0 && (exponent >= 16 || exponent < -4)) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, as in 1e-05.
    if (magnitude < 10) {
      out += '0';
    }
    out += std::to_string(magnitude);
    return out;
  }
  // Digits before the point: the value is 0.DIGITS times 10^point.
  const int point = exponent + 1;
  // 0.0125 has the digits 125 and point -1: one zero goes in after "0." and then the digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    // 1500 has the digits 15 and point 4: two zeros fill it up, and the ".0" shows it is a double,
    // not a whole number. Zero comes this way too, as 0.0.
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    // 12.5 has the digits 125 and point 2, so the point goes in after 12.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string format_one_decimal(double number) {
  // to_chars rounds the exact binary value, ties to even, like glibc's
  // printf, but never uses the locale's decimal comma.
  char buffer[400];
  // The largest double has 309 digits before the point, so with a sign and ".1" the buffer still
  // has room. 0.25 is an exact tie and gives 0.2.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

std::string image_address(std::string_view raw) {
  std::string address = trim(raw);
  if (address.starts_with("//")) {
    // An address that begins with two slashes leaves its scheme to the page it stands on; there is
    // no page here, so it gets https. An empty address stays empty.
    address.insert(0, "https:");
  }
  return address;
}

std::string date_part(std::string_view date_time) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < date_time.size(); ++i) {
    // Count characters, not bytes: continuation bytes do not start one.
    if ((static_cast<unsigned char>(date_time[i]) & 0xC0) != 0x80 && ++characters > 10) {
      // The cut comes before the first byte of the eleventh character, so none is split. A date
      // written as YYYY-MM-DD fills exactly the ten that remain; a shorter text comes back whole.
      return std::string(date_time.substr(0, i));
    }
  }
  return std::string(date_time);
}

std::string TextOrNumber::display() const {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return *text;
  }
  return format_number(std::get<Number>(value));
}

namespace {

const std::string* sent_form(const SentForms& forms, std::string_view key) {
  for (const auto& [name, text] : forms) {
    if (name == key) {
      // Points into `forms`, so it has to be used before that list changes.
      return &text;
    }
  }
  return nullptr;
}

// A whole-number member as shown: its sent form, else its digits.
template <typename Record, std::size_t N>
std::string shown_member(
    const Record& record,
    const std::array<std::pair<std::string_view, std::optional<std::int64_t> Record::*>, N>&
        members,
    std::string_view key) {
  // The sent form goes first, so a value that came as 4.0 shows that way although the member holds
  // 4.
  if (const std::string* form = sent_form(record.sent_forms, key)) {
    return *form;
  }
  for (const auto& [name, field] : members) {
    if (name == key) {
      const std::optional<std::int64_t>& value = record.*field;
      return value ? format_number(*value) : std::string();
    }
  }
  // A key that is not in the table gives an empty text, just like a member without a value; a
  // misspelt key shows up as a blank.
  return {};
}

// The names have to be the ones parse_game passes to loose_whole_number, as the sent forms are
// filed under those.
constexpr std::array<std::pair<std::string_view, std::optional<std::int64_t> Game::*>, 5>
    GAME_WHOLE_NUMBERS = {{
        {"year_published", &Game::year_published},
        {"min_players", &Game::min_players},
        {"max_players", &Game::max_players},
        {"min_playtime", &Game::min_playtime},
        {"max_playtime", &Game::max_playtime},
    }};

// Matched in the same way to the keys in read_collection_entry.
constexpr std::array<std::pair<std::string_view, std::optional<std::int64_t> CollectionEntry::*>, 2>
    ENTRY_WHOLE_NUMBERS = {{
        {"personal_rating", &CollectionEntry::personal_rating},
        {"play_count", &CollectionEntry::play_count},
    }};

}  // namespace

std::string Game::shown(std::string_view key) const {
  return shown_member(*this, GAME_WHOLE_NUMBERS, key);
}

std::string CollectionEntry::shown(std::string_view key) const {
  return shown_member(*this, ENTRY_WHOLE_NUMBERS, key);
}

std::string Game::list_image_url() const {
  // The full picture stands in when no thumbnail was sent; both may be empty, and so may the
  // result.
  if (!thumbnail_url.empty()) {
    return image_address(thumbnail_url);
  }
  return image_address(image_url);
}

std::string Game::detail_image_url() const {
  return image_address(image_url);
}

// ---------------------------------------------------------------------------
// Record parsers

namespace {

// Reads the members of one object and remembers whether any of them was
// missing where required or of another type than expected.
class Fields {
 public:
  // Keeps a pointer to `value`, which has to outlive it. For anything but an object the failure is
  // noted at once and each key reads as absent, so a parser can run to its end without a test of
  // its own.
  explicit Fields(const Json& value)
      : object_(value.is_object() ? &value : nullptr), ok_(object_ != nullptr) {}

  bool ok() const { return ok_; }

  const Json* get(std::string_view key) const { return member(object_, key); }

  std::int64_t integer(std::string_view key) {
    auto value = integer_of(get(key));
    check(value.has_value());
    // The 0 merely fills the place after a failure; the record must not be used before ok() has
    // been asked.
    return value.value_or(0);
  }

  std::optional<std::int64_t> optional_integer(std::string_view key) {
    const Json* value = get(key);
    if (missing(value)) {
      return std::nullopt;
    }
    auto integer = integer_of(value);
    // Absent or null is fine, but a value of another type fails the record: 4 passes, "4" and 4.0
    // do not.
    check(integer.has_value());
    return integer;
  }

  std::string text(std::string_view key) {
    auto value = text_of(get(key));
    check(value.has_value());
    return value.value_or(std::string());
  }

  std::optional<std::string> optional_text(std::string_view key) {
    const Json* value = get(key);
    if (missing(value)) {
      return std::nullopt;
    }
    auto text = text_of(value);
    check(text.has_value());
    return text;
  }

  // Missing reads as the empty text.
  std::string text_or_empty(std::string_view key) { return optional_text(key).value_or(""); }

  bool boolean_or_false(std::string_view key) {
    const Json* value = get(key);
    if (missing(value)) {
      return false;
    }
    check(value->is_boolean());
    // The type is asked again because get_ptr gives null for anything but a boolean. 0 and 1 are
    // not taken for false and true.
    return value->is_boolean() && *value->get_ptr<const Json::boolean_t*>();
  }

  // A JSON number; `required_key` says whether the key must be there (its
  // value may still be null).
  std::optional<Number> optional_number(std::string_view key, bool required_key = false) {
    const Json* value = get(key);
    // An absent key and a null part ways here: with `required_key` the first is a failure, the
    // second is not.
    if (value == nullptr) {
      check(!required_key);
      return std::nullopt;
    }
    if (value->is_null()) {
      return std::nullopt;
    }
    auto number = number_of(value);
    check(number.has_value());
    return number;
  }

  std::optional<TextOrNumber> optional_text_or_number(std::string_view key,
                                                      bool required_key = false) {
    const Json* value = get(key);
    if (value == nullptr) {
      check(!required_key);
      return std::nullopt;
    }
    if (value->is_null()) {
      return std::nullopt;
    }
    // Text is tried first and kept as it came, so "10" stays a text and is not turned into a
    // number.
    if (auto text = text_of(value)) {
      return TextOrNumber{std::move(*text)};
    }
    if (auto number = number_of(value)) {
      return TextOrNumber{*number};
    }
    // Neither kind, such as a boolean or an array: the record fails, though the caller gets the
    // same empty result as for a null.
    check(false);
    return std::nullopt;
  }

  // The items of an array member; with `required`, missing is a failure,
  // otherwise it reads as no items.
  const Json::array_t& array(std::string_view key, bool required) {
    const Json* value = get(key);
    if (missing(value)) {
      // Unlike with `required_key`, a null counts as absent here and fails a required array.
      check(!required);
    } else {
      check(value->is_array());
    }
    // Empty for a missing or wrong value, so items() can loop in either case and the failure is
    // left to ok().
    return array_of(value);
  }

  // Parses every item with `parse`; any failed item fails the whole.
  template <typename T, typename Parse>
  std::vector<T> items(std::string_view key, bool required, Parse parse) {
    std::vector<T> result;
    const auto& items = array(key, required);
    result.reserve(items.size());
    for (const Json& item : items) {
      // Reading stops at the first bad item and the ones already read are dropped, so no partial
      // list comes out.
      std::optional<T> parsed = parse(item);
      if (!parsed) {
        check(false);
        return {};
      }
      result.push_back(std::move(*parsed));
    }
    return result;
  }

  // Lenient readers for collection entries, which never fail the record: a
  // text, or "" for anything else.
  std::string loose_text(std::string_view key) const { return text_of(get(key)).value_or(""); }

  // A whole number by whole_number_of; a text or float it came as is noted
  // in `forms`, so that it shows as it came.
  std::optional<std::int64_t> loose_whole_number(std::string_view key, SentForms& forms) const {
    const Json* value = get(key);
    std::optional<std::int64_t> number = whole_number_of(value);
    // Only a value that was no JSON integer gets a form: "4" notes "4" and 4.0 notes 4.0, while a
    // plain 4 notes nothing. 4.5 gives no number and so no form either.
    if (number && !integer_of(value)) {
      auto text = text_of(value);
      // With no text here the value must be a JSON number, since whole_number_of takes nothing
      // else; that is why number_of can be read without a test.
      forms.emplace_back(key, text ? std::move(*text) : format_number(*number_of(value)));
    }
    return number;
  }

  // The "name" of an object member, as player and opponent carry it.
  std::string nested_name(std::string_view key, std::string_view name_key) {
    // An absent outer member, one that is no object and one without the inner text all end in the
    // same failure.
    auto value = text_of(member(get(key), name_key));
    check(value.has_value());
    return value.value_or(std::string());
  }

 private:
  void check(bool condition) {
    if (!condition) {
      // Set once and never taken back, so later fields that read well cannot hide an earlier
      // failure.
      ok_ = false;
    }
  }

  const Json* object_;
  bool ok_;
};

// Callers pass an rvalue, which makes T the plain record type; the move happens only once `ok` is
// known to hold.
template <typename T>
std::shared_ptr<const T> shared_if(bool ok, T&& record) {
  if (!ok) {
    return nullptr;
  }
  return std::make_shared<const T>(std::move(record));
}

template <typename T>
std::optional<T> value_if(bool ok, T&& record) {
  if (!ok) {
    return std::nullopt;
  }
  return std::move(record);
}

// All or nothing: one bad item refuses the whole list, unlike collection_of. An empty array is a
// good answer and gives an empty list, not nothing.
template <typename Ptr, typename Parse>
std::optional<std::vector<Ptr>> parse_list(const Json& value, Parse parse) {
  const auto* items = value.get_ptr<const Json::array_t*>();
  if (items == nullptr) {
    return std::nullopt;
  }
  std::vector<Ptr> result;
  result.reserve(items->size());
  for (const Json& item : *items) {
    Ptr record = parse(item);
    if (!record) {
      return std::nullopt;
    }
    result.push_back(std::move(record));
  }
  return result;
}

std::optional<Participant> parse_participant(const Json& value) {
  Fields f(value);
  Participant p;
  p.player_id = f.integer("player_id");
  p.name = f.text("name");
  p.won = f.boolean_or_false("won");
  p.score = f.optional_text_or_number("score");
  return value_if(f.ok(), std::move(p));
}

// Leaderboard items carry all five members; win_rate may be null there.
std::optional<RosterPlayer> parse_player(const Json& value, bool leaderboard) {
  Fields f(value);
  RosterPlayer p;
  p.id = f.integer("id");
  p.name = f.text("name");
  if (leaderboard) {
    p.plays = f.integer("plays");
    p.wins = f.integer("wins");
  } else {
    // Outside the leaderboard both counts may be absent; the rule on `wins` below still ties them
    // together.
    p.plays = f.optional_integer("plays");
    p.wins = f.optional_integer("wins");
  }
  p.win_rate = f.optional_number("win_rate", leaderboard);
  // Wins may be left out only where there are no plays: 3 plays without wins refuse the player,
  // while 0 plays or no count at all pass.
  bool wins_ok = p.wins.has_value() || p.plays.value_or(0) == 0;
  return value_if(f.ok() && wins_ok, std::move(p));
}

std::optional<HeadToHead> parse_head_to_head(const Json& value) {
  Fields f(value);
  HeadToHead h;
  h.opponent_name = f.nested_name("opponent", "name");
  h.plays = f.integer("plays");
  h.my_wins = f.integer("my_wins");
  h.their_wins = f.integer("their_wins");
  return value_if(f.ok(), std::move(h));
}

std::optional<MostWon> parse_most_won(const Json& value) {
  Fields f(value);
  MostWon m;
  m.title = f.text("title");
  m.wins = f.integer("wins");
  return value_if(f.ok(), std::move(m));
}

std::optional<RecentPlay> parse_recent(const Json& value) {
  Fields f(value);
  RecentPlay r;
  r.date_played = f.text("date_played");
  // The key has to be there, but its value may be null.
  r.score = f.optional_text_or_number("score", true);
  r.game_title = f.text("game_title");
  // Required here, unlike a participant's.
  auto won = member(value, "won");
  r.won = won != nullptr && won->is_boolean() && *won->get_ptr<const Json::boolean_t*>();
  // `won` was read past `f`, because boolean_or_false would accept a missing one, so its test has
  // to be joined in here.
  return value_if(f.ok() && won != nullptr && won->is_boolean(), std::move(r));
}

std::optional<MonthCount> parse_month(const Json& value) {
  Fields f(value);
  MonthCount m;
  m.label = f.text("label");
  m.count = f.integer("count");
  return value_if(f.ok(), std::move(m));
}

std::optional<TopGame> parse_top_game(const Json& value) {
  Fields f(value);
  TopGame t;
  t.title = f.text("title");
  t.last_played = f.text("last_played");
  t.play_count = f.integer("play_count");
  return value_if(f.ok(), std::move(t));
}

std::optional<ShelfGame> parse_shelf_game(const Json& value) {
  Fields f(value);
  ShelfGame s;
  // Takes just the title from the nested game, which therefore needs no id.
  s.title = f.nested_name("game", "title");
  s.date_added = f.text("date_added");
  return value_if(f.ok(), std::move(s));
}

}  // namespace

std::shared_ptr<const Game> parse_game(const Json& value) {
  // The id is the one thing a game must have. With it confirmed here, the loose readers below
  // cannot fail the record, so ok() is not asked.
  if (!integer_of(member(value, "id"))) {
    return nullptr;
  }
  Fields f(value);
  Game g;
  g.id = f.integer("id");
  g.title = f.loose_text("title");
  g.year_published = f.loose_whole_number("year_published", g.sent_forms);
  g.min_players = f.loose_whole_number("min_players", g.sent_forms);
  g.max_players = f.loose_whole_number("max_players", g.sent_forms);
  g.min_playtime = f.loose_whole_number("min_playtime", g.sent_forms);
  g.max_playtime = f.loose_whole_number("max_playtime", g.sent_forms);
  // Comes as a number or as a text that holds one; anything else reads as no rating.
  g.bgg_rating = decimal_of(f.get("bgg_rating"));
  g.bgg_weight = decimal_of(f.get("bgg_weight"));
  g.thumbnail_url = f.loose_text("thumbnail_url");
  g.image_url = f.loose_text("image_url");
  g.description = f.loose_text("description");
  // Both are derived from the title and have to follow it; they are worked out once, as the record
  // is const from here on.
  g.title_folded = fold_case(g.title);
  g.title_lower = to_lower(g.title);
  return std::make_shared<const Game>(std::move(g));
}

namespace {

// Reads the typed members; the caller adds the raw object when this succeeds.
std::optional<CollectionEntry> read_collection_entry(const Json& value) {
  std::optional<std::int64_t> id = integer_of(member(value, "id"));
  const Json* game = member(value, "game");
  // An entry stands or falls with its own id and a game that parse_game accepts; the other members
  // are read loosely and may be blank.
  if (!id || game == nullptr) {
    return std::nullopt;
  }
  CollectionEntry e;
  e.id = *id;
  e.game = parse_game(*game);
  if (e.game == nullptr) {
    return std::nullopt;
  }
  Fields f(value);
  e.status = f.loose_text("status");
  e.status_display = f.loose_text("status_display");
  e.personal_rating = f.loose_whole_number("personal_rating", e.sent_forms);
  e.notes = f.loose_text("notes");
  e.date_added = f.loose_text("date_added");
  e.play_count = f.loose_whole_number("play_count", e.sent_forms);
  return e;
}

}  // namespace

CollectionEntryPtr parse_collection_entry(const Json& value) {
  auto entry = read_collection_entry(value);
  if (!entry) {
    return nullptr;
  }
  // Copies the whole object, as the caller keeps its own; the overload below moves it instead.
  entry->raw = value;
  return std::make_shared<const CollectionEntry>(std::move(*entry));
}

CollectionEntryPtr parse_collection_entry(Json&& value) {
  // A named rvalue reference is an lvalue, so this reads `value` without taking it. It is moved
  // further down, after the last read, and a refused entry leaves it untouched.
  auto entry = read_collection_entry(value);
  if (!entry) {
    return nullptr;
  }
  entry->raw = std::move(value);
  return std::make_shared<const CollectionEntry>(std::move(*entry));
}

namespace {

// Each item read by `parse`; unusable ones are counted, not kept.
template <typename Items, typename Parse>
CollectionAnswer collection_of(Items& items, Parse parse) {
  // `Items` may be const or not, and the lambda passed in decides accordingly whether an item is
  // copied or moved into its entry.
  CollectionAnswer answer;
  answer.entries.reserve(items.size());
  for (auto& item : items) {
    if (CollectionEntryPtr entry = parse(item)) {
      answer.entries.push_back(std::move(entry));
    } else {
      // One bad entry costs only itself, and the count lets the caller tell that the list is not
      // complete.
      ++answer.left_out;
    }
  }
  return answer;
}

}  // namespace

std::optional<CollectionAnswer> parse_collection(const Json& value) {
  const auto* items = value.get_ptr<const Json::array_t*>();
  if (items == nullptr) {
    return std::nullopt;
  }
  return collection_of(*items, [](const Json& item) { return parse_collection_entry(item); });
}

std::optional<CollectionAnswer> parse_collection(Json&& value) {
  // Needs the non-const pointer so that items can be moved out. Afterwards the caller's value is
  // spent: accepted items have been moved from.
  auto* items = value.get_ptr<Json::array_t*>();
  if (items == nullptr) {
    return std::nullopt;
  }
  return collection_of(*items, [](Json& item) { return parse_collection_entry(std::move(item)); });
}

std::shared_ptr<const SearchResult> parse_search_result(const Json& value) {
  Fields f(value);
  SearchResult r;
  r.bgg_id = f.integer("bgg_id");
  r.title = f.text("title");
  // May be absent or null, but a year sent as text fails the result, and through parse_list the
  // whole list of results.
  r.year_published = f.optional_integer("year_published");
  return shared_if(f.ok(), std::move(r));
}

std::optional<std::vector<std::shared_ptr<const SearchResult>>> parse_search_results(
    const Json& value) {
  return parse_list<std::shared_ptr<const SearchResult>>(value, parse_search_result);
}

std::shared_ptr<const Play> parse_play(const Json& value) {
  Fields f(value);
  Play p;
  p.id = f.integer("id");
  p.date_played = f.text("date_played");
  p.num_players = f.optional_integer("num_players");
  p.notes = f.text_or_empty("notes");
  p.winner = f.text_or_empty("winner");
  // Absent participants read as none, while one that cannot be read fails the play and, in
  // parse_plays, the whole answer.
  p.participants = f.items<Participant>("participants", false, parse_participant);
  return shared_if(f.ok(), std::move(p));
}

std::optional<std::vector<std::shared_ptr<const Play>>> parse_plays(const Json& value) {
  return parse_list<std::shared_ptr<const Play>>(value, parse_play);
}

std::shared_ptr<const RosterPlayer> parse_roster_player(const Json& value) {
  auto player = parse_player(value, false);
  if (!player) {
    return nullptr;
  }
  return std::make_shared<const RosterPlayer>(std::move(*player));
}

std::optional<std::vector<std::shared_ptr<const RosterPlayer>>> parse_roster(const Json& value) {
  return parse_list<std::shared_ptr<const RosterPlayer>>(value, parse_roster_player);
}

std::shared_ptr<const PlayerRecord> parse_player_record(const Json& value) {
  Fields f(value);
  PlayerRecord r;
  r.name = f.nested_name("player", "name");
  r.plays = f.integer("plays");
  r.wins = f.integer("wins");
  // `true` asks for the key, not for a value: a null rate passes and leaves the member empty.
  r.win_rate = f.optional_number("win_rate", true);
  // The three lists have to be there, though each may be empty.
  r.head_to_head = f.items<HeadToHead>("head_to_head", true, parse_head_to_head);
  r.most_won = f.items<MostWon>("most_won", true, parse_most_won);
  r.recent = f.items<RecentPlay>("recent", true, parse_recent);
  return shared_if(f.ok(), std::move(r));
}

std::shared_ptr<const Stats> parse_stats(const Json& value) {
  Fields f(value);
  Stats s;
  s.total_games = f.integer("total_games");
  s.total_plays = f.integer("total_plays");
  s.unique_played = f.integer("unique_played");
  s.unplayed_owned = f.integer("unplayed_owned");
  // Without an average the member keeps its initial state. A value of the wrong type also skips
  // this, but then ok() refuses the record at the end.
  if (auto average = f.optional_number("avg_bgg_rating")) {
    s.avg_bgg_rating = average->to_double();
  }
  // May be left out when there are no plays at all. It relies on total_plays having been read
  // above; if that failed the 0 here does no harm, as the record is refused anyway.
  s.monthly = f.items<MonthCount>("monthly", s.total_plays != 0, parse_month);
  // The wrapper binds `leaderboard` to true, which makes plays, wins and the win_rate key required
  // for each player.
  s.leaderboard = f.items<RosterPlayer>("leaderboard", true,
                                        [](const Json& item) { return parse_player(item, true); });
  s.top_games = f.items<TopGame>("top_games", true, parse_top_game);
  s.shelf_of_shame = f.items<ShelfGame>("shelf_of_shame", true, parse_shelf_game);
  return shared_if(f.ok(), std::move(s));
}

std::optional<LoginResult> parse_login_result(const Json& value) {
  Fields f(value);
  LoginResult r;
  r.token = f.text("token");
  // May be absent or null without failing the login; the token may not.
  r.username = f.optional_text("username");
  return value_if(f.ok(), std::move(r));
}

std::optional<RegisterResult> parse_register_result(const Json& value) {
  // The new account's "username" comes along but nothing reads it.
  Fields f(value);
  RegisterResult r;
  // Optional, so an empty object counts as a good answer, while an array or a text does not.
  r.detail = f.optional_text("detail");
  return value_if(f.ok(), std::move(r));
}

std::optional<SyncResult> parse_sync_result(const Json& value) {
  Fields f(value);
  SyncResult r;
  r.imported = f.integer("imported");
  r.skipped = f.integer("skipped");
  return value_if(f.ok(), std::move(r));
}

std::optional<std::string> sync_failure_text(std::string_view body) {
  auto parsed = parse_answer(body);
  // An empty or null "error" counts as none. An answer that is no object has no members and ends
  // here as well.
  if (!parsed || !given(*parsed, "error")) {
    return std::nullopt;
  }
  // An error that is given but is no text, such as a number, still comes back as nothing.
  return text_of(*parsed, "error");
}

Json roster_participant(std::int64_t player_id, bool won, const std::string& score) {
  Json item = Json::object();
  item["player_id"] = player_id;
  item["won"] = won;
  std::string trimmed = trim(score);
  // A blank score leaves the key out altogether; any other goes out as text, even when it looks
  // like a number.
  if (!trimmed.empty()) {
    item["score"] = std::move(trimmed);
  }
  return item;
}

Json new_participant(const std::string& name) {
  Json item = Json::object();
  // Goes by name alone, without a player_id, and is not marked as a winner. A blank name is not
  // refused here, so that test is up to the caller.
  item["name"] = trim(name);
  item["won"] = false;
  return item;
}

}  // namespace ludaro
