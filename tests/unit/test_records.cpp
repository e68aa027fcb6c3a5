/*
 * Checks how JSON text from a server becomes numbers, texts and typed records, and how those are
 * turned back into text for display or sending. Most tests are tables: a row holds an input and
 * the expected reading, and a loop feeds it through the reader under test. JSON text goes through
 * the lenient parse helper first, so odd bytes and numbers reach the record parsers as they would
 * from a real answer. Record tests often start from one good sample, change or remove a single
 * member in a copy, and look at what that one change does. No state is shared between tests apart
 * from the constant sample entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "records.h"
#include "text_util.h"

namespace ludaro {
namespace {

// A server's answer as the client reads it.
Json parse(std::string_view text) {
  // Uses the lenient reader, not parse_json, so a test may pass NaN or 1e400 here and get a value
  // back.
  auto value = parse_answer(text);
  EXPECT_TRUE(value.has_value()) << text;
  // EXPECT does not leave the function, so a text that fails to parse is reported and then stands
  // as a JSON null. The calling test goes on and may report further failures that follow from it.
  return value.value_or(Json());
}

// Integers keep their digits, while doubles take the shortest form that reads back the same and
// always show a point or an exponent. The exponent form starts at 1e16 and below 0.0001: 1e15
// shows as 1000000000000000.0 but 1e16 as 1e+16, and 0.0001 stays as it is while 0.00001 shows as
// 1e-05. The sign of -0.0 is kept.
TEST(NumberRule, FormatsAsTheServerWroteIt) {
  struct Case {
    const char* json;
    const char* shown;
  };
  const Case cases[] = {
      {"42", "42"},
      {"-7", "-7"},
      {"0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"42.5", "42.5"},
      {"50.0", "50.0"},
      {"50", "50"},
      {"33.33", "33.33"},
      {"49.99", "49.99"},
      {"-0.5", "-0.5"},
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"1e15", "1000000000000000.0"},
      {"9999999999999998.0", "9999999999999998.0"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"-2.5e20", "-2.5e+20"},
      {"1e300", "1e+300"},
      {"0.0001", "0.0001"},
      {"0.00012", "0.00012"},
      {"9.5e-05", "9.5e-05"},
      {"1e-05", "1e-05"},
      {"1.234e-100", "1.234e-100"},
      {"123456.789", "123456.789"},
      {"1E2", "100.0"},
      // Integers beyond 64 signed bits are read as doubles.
      {"9223372036854775808", "9.223372036854776e+18"},
      {"100000000000000000000", "1e+20"},
  };
  for (const Case& c : cases) {
    Json value = parse(c.json);
    // The pointer form reads the value itself; the form with a key reads a member of an object.
    auto number = number_of(&value);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(number.has_value()) << c.json;
    EXPECT_EQ(format_number(*number), c.shown) << c.json;
  }
}

// Compares with exact equality on purpose: the text has to carry enough digits to give back the
// same double, down to the smallest denormal and up to the largest finite value.
TEST(NumberRule, DoublesRoundTrip) {
  for (double d : {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e-3, 123456789.123456789,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
    std::string shown = format_number(d);
    EXPECT_EQ(std::strtod(shown.c_str(), nullptr), d) << shown;
    // find_first_of looks for either character, not for the pair. Without a point or an exponent
    // the text of a double would look like that of an integer, and the two are meant to stay
    // apart.
    EXPECT_NE(shown.find_first_of(".e"), std::string::npos) << shown;
  }
}

// Rounding looks at the exact binary value, not at the decimal as typed. 7.45 is stored slightly
// above itself and gives 7.5, while 7.35 is stored slightly below and gives 7.3. Values that
// binary holds exactly are true ties and go to the even digit: 7.25 gives 7.2 and 2.75 gives 2.8.
// Multiplying by ten and rounding would get some of these wrong.
TEST(OneDecimal, RoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {7.45, "7.5"},    {7.25, "7.2"},   {6.95, "7.0"}, {8.0, "8.0"},
      {7.35, "7.3"},    {0.05, "0.1"},   {0.25, "0.2"}, {9.999, "10.0"},
      {0.0, "0.0"},     {-1.25, "-1.2"}, {2.75, "2.8"}, {1e20, "100000000000000000000.0"},
      {3.14159, "3.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_one_decimal(c.value), c.shown) << c.value;
  }
}

// Crosses every kind of JSON value with a present, an empty and an absent key. Asking a number or
// an array for a member must read as absent, because the record parsers call these readers before
// they know what shape an answer has.
TEST(Readers, NeverThrowOnAnyShape) {
  const char* bodies[] = {
      "null", "true", "0", "-1.5", "\"text\"", "[]", "[1,2]", "{}", R"({"k": {"k": [null]}})"};
  const char* keys[] = {"k", "", "missing"};
  for (const char* body : bodies) {
    Json value = parse(body);
    for (const char* key : keys) {
      EXPECT_NO_THROW({
        (void)member(value, key);
        (void)missing(value, key);
        (void)given(value, key);
        (void)text_of(value, key);
        (void)integer_of(value, key);
        (void)number_of(value, key);
        (void)decimal_of(value, key);
        (void)array_of(value, key);
        (void)text_of(&value);
        (void)integer_of(&value);
        (void)array_of(&value);
      }) << body;
    }
  }
  // A null pointer is what member gives for an absent key, so the readers that take a pointer must
  // accept it as a missing value; this lets calls be chained without a check between them.
  EXPECT_EQ(member(nullptr, "k"), nullptr);
  EXPECT_TRUE(missing(nullptr));
  EXPECT_FALSE(given(nullptr));
  EXPECT_TRUE(array_of(nullptr).empty());
}

// The two questions are not opposites. Missing means absent or null; given means present and not
// empty, zero or false. A member such as 0, "" or [] is neither. What counts is the outer value:
// the text "0" and the array [0] are both given, since neither is empty.
TEST(Readers, MissingAndGiven) {
  Json object = parse(R"({"null": null, "false": false, "true": true, "zero": 0, "zerof": 0.0,
      "negzero": -0.0, "one": 1, "empty": "", "zerotext": "0", "blank": " ", "noarr": [],
      "arr": [0], "noobj": {}, "obj": {"a": null}})");
  struct Case {
    const char* key;
    bool missing;
    bool given;
  };
  const Case cases[] = {
      {"absent", true, false},   {"null", true, false},   {"false", false, false},
      {"true", false, true},     {"zero", false, false},  {"zerof", false, false},
      {"negzero", false, false}, {"one", false, true},    {"empty", false, false},
      {"zerotext", false, true}, {"blank", false, true},  {"noarr", false, false},
      {"arr", false, true},      {"noobj", false, false}, {"obj", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(missing(object, c.key), c.missing) << c.key;
    EXPECT_EQ(given(object, c.key), c.given) << c.key;
  }
}

// These readers do not convert: the text "7" is no integer, and neither are 7.0 and true. Callers
// that want the looser reading use decimal_of or whole_number_of instead.
TEST(Readers, TypedReadersGiveNothingForOtherTypes) {
  Json object = parse(R"({"text": "7", "int": 7, "float": 7.0, "big": 18446744073709551615,
      "neg": -9223372036854775808, "bool": true, "arr": [1], "null": null})");
  EXPECT_EQ(text_of(object, "text"), "7");
  EXPECT_EQ(text_of(object, "int"), std::nullopt);
  EXPECT_EQ(integer_of(object, "int"), 7);
  EXPECT_EQ(integer_of(object, "neg"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(integer_of(object, "float"), std::nullopt);
  EXPECT_EQ(integer_of(object, "text"), std::nullopt);
  // 18446744073709551615 is 2^64 - 1, which is valid JSON but past the signed 64-bit range. It
  // must give nothing rather than wrap round to -1.
  EXPECT_EQ(integer_of(object, "big"), std::nullopt);
  EXPECT_EQ(integer_of(object, "bool"), std::nullopt);
  EXPECT_EQ(number_of(object, "text"), std::nullopt);
  EXPECT_EQ(number_of(object, "bool"), std::nullopt);
  // number_of still has a value where integer_of has none: the number falls back to a double,
  // which rounds it to 2^64.
  EXPECT_EQ(number_of(object, "big"), Number{18446744073709551615.0});
  EXPECT_EQ(array_of(object, "arr").size(), 1u);
  EXPECT_TRUE(array_of(object, "text").empty());
  EXPECT_TRUE(array_of(object, "null").empty());
  // 50 and 50.0 stay apart.
  EXPECT_TRUE(number_of(parse("50"), "x") == std::nullopt);
  // Which kind a number is depends on how it was written, not on its value. That is what lets 50
  // and 50.0 be shown differently later.
  Json fifty = parse(R"({"a": 50, "b": 50.0})");
  EXPECT_TRUE(number_of(fifty, "a")->is_integer());
  EXPECT_FALSE(number_of(fifty, "b")->is_integer());
}

// After white space at the ends is dropped, the whole of what remains has to be a plain decimal.
// So "7.5 stars" fails instead of giving 7.5, and hex, inf, nan and a decimal comma are refused,
// though strtod would take some of them. "1e400" gives nothing rather than infinity. A digit is
// needed on one side of the point: ".5" and "7." pass, "." does not.
TEST(Readers, DecimalText) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"7.85", 7.85},
      {" 7.5 ", 7.5},
      {"\t7.5\n", 7.5},
      {"\u00A07.5\u3000", 7.5},
      {"7", 7.0},
      {"-1.5", -1.5},
      {"+2", 2.0},
      {"1e3", 1000.0},
      {"1.5E-2", 0.015},
      {".5", 0.5},
      {"7.", 7.0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"n/a", std::nullopt},
      {"7.5 stars", std::nullopt},
      {"7,5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"0x1A", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1_000", std::nullopt},
      {"++1", std::nullopt},
      {"1e400", std::nullopt},
      {"7\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
  }
  // decimal_of takes a JSON number of either kind or a text that parse_decimal accepts. A bool is
  // not counted as 0 or 1.
  Json object = parse(R"({"n": 7.45, "t": "7.45", "e": "", "x": "n/a", "b": true, "i": 8})");
  EXPECT_EQ(decimal_of(object, "n"), 7.45);
  EXPECT_EQ(decimal_of(object, "t"), 7.45);
  EXPECT_EQ(decimal_of(object, "i"), 8.0);
  EXPECT_EQ(decimal_of(object, "e"), std::nullopt);
  EXPECT_EQ(decimal_of(object, "x"), std::nullopt);
  EXPECT_EQ(decimal_of(object, "b"), std::nullopt);
  EXPECT_EQ(decimal_of(object, "absent"), std::nullopt);
}

// Accepts a whole value in any of three forms: an integer, a double without a fraction, or a text
// holding either. "2.019e3" is 2019, but 7.5 gives nothing and is not cut to 7.
TEST(Readers, WholeNumbers) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> value;
  };
  // The bounds are not symmetric. -9.223372036854775808e18 is exactly -2^63, which a double holds
  // and int64 can store. The same number without the minus is 2^63, one more than the largest
  // int64, so it must be refused before any cast, which would be undefined behaviour.
  const Case cases[] = {
      {"2019", 2019},
      {"2019.0", 2019},
      {"\"2019\"", 2019},
      {"\" 2019 \"", 2019},
      {"\"2.019e3\"", 2019},
      {"-3.0", -3},
      {"\"-0\"", 0},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
      {"9.223372036854775808e18", std::nullopt},  // just beyond 64 bits
      {"18446744073709551615", std::nullopt},
      {"1e300", std::nullopt},
      {"7.5", std::nullopt},
      {"\"7.5\"", std::nullopt},
      {"\"n/a\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"true", std::nullopt},
      {"[7]", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    Json value = parse(c.json);
    EXPECT_EQ(whole_number_of(&value), c.value) << c.json;
  }
  EXPECT_EQ(whole_number_of(nullptr), std::nullopt);
}

// The strict reader refuses the whole text where parse_answer would take it with a substitute: a
// broken byte inside a string, NaN and 1e400 all fail here. An empty text is a failure too, not a
// null.
TEST(Readers, ParseJsonRejectsWhatIsNotJson) {
  for (const char* text : {"", "<html>", "{", "{\"a\":1}x", "\"\xff\"", "NaN", "1e400"}) {
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
  // Member order is kept.
  Json ordered = parse(R"({"z": 1, "a": 2})");
  // A sorted object would give "a" first. "z" shows that members stay in the order they were
  // written.
  EXPECT_EQ(ordered.begin().key(), "z");
}

// What servers write but JSON does not allow stays within the value it is in:
// texts read with U+FFFD in place of each broken piece, and numbers no double
// holds read as a value of no reader's type. Nothing else is taken.
TEST(Readers, AnswersReadOddBytesAndNumbersInPlace) {
  // The pointers in `odd` name the places where a number could not be held; "/d/1" is the second
  // item of the array in "d", and "" is the whole document. Too small is not odd: 1e-400 reads as
  // 0.0. A 1 with 308 zeros still fits a double, while 400 nines do not. A lone surrogate escape
  // becomes U+FFFD, but one that stands before a valid pair must leave the pair alone.
  const struct {
    std::string text;
    const char* reads;  // as JSON, with `odd` members standing as null
    std::vector<const char*> odd = {};
  } cases[] = {
      {"[\"a\xff"
       "b\"]",
       "[\"a\\ufffdb\"]"},
      {"[\"\xe2\x82\"]", "[\"\\ufffd\"]"},                               // cut off: one
      {"[\"\xc0\xaf\"]", "[\"\\ufffd\\ufffd\"]"},                        // overlong: each byte
      {"[\"\xed\xa0\x80\"]", "[\"\\ufffd\\ufffd\\ufffd\"]"},             // an encoded surrogate
      {"[\"\xf4\x90\x80\x80\"]", "[\"\\ufffd\\ufffd\\ufffd\\ufffd\"]"},  // past U+10FFFF
      {"{\"k\xff\": \"\xf0\x9f\x8e\xb2\"}", "{\"k\\ufffd\": \"\\ud83c\\udfb2\"}"},
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["x\udc00\ud800y"])", R"(["x\ufffd\ufffdy"])"},
      {R"(["\ud800\ud83c\udfb2"])", R"(["\ufffd\ud83c\udfb2"])"},
      {R"(["\ud800\n"])", R"(["\ufffd\n"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},  // an escaped backslash, then plain letters
      {R"(["NaN", "1e400"])", R"(["NaN", "1e400"])"},
      {"[1e400, -1e400, 1E+309, 0.5e309, 1e-400, 0.0e999]",
       "[null, null, null, null, 0.0, 0.0]",
       {"/0", "/1", "/2", "/3"}},
      {"[NaN, Infinity, -Infinity]", "[null, null, null]", {"/0", "/1", "/2"}},
      {R"({"a": null, "b": NaN, "c": null, "d": [null, 1e999]})",
       R"({"a": null, "b": null, "c": null, "d": [null, null]})",
       {"/b", "/d/1"}},
      {std::string(400, '9'), "null", {""}},
      {"1" + std::string(308, '0'), "1e308"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"NaN", "null", {""}},
  };
  for (const auto& c : cases) {
    // Cut to 60 bytes so that the numbers with hundreds of digits don't flood the failure message.
    SCOPED_TRACE(c.text.substr(0, 60));
    std::optional<Json> read = parse_answer(c.text);
    ASSERT_TRUE(read.has_value());
    // The expected value is built with the strict reader, so a fault in the lenient one can't hide
    // by appearing on both sides.
    Json expected = parse_json(c.reads).value();
    for (const char* pointer : c.odd) {
      // JSON text has no way to write a binary value, so it can stand for an unreadable number
      // without being taken for a null or for anything a server sent.
      expected[Json::json_pointer(pointer)] = Json::binary({});
    }
    EXPECT_EQ(*read, expected);
    for (const char* pointer : c.odd) {
      const Json* odd = &read->at(Json::json_pointer(pointer));
      EXPECT_FALSE(missing(odd) || given(odd) || number_of(odd) || text_of(odd));
    }
  }
  // Only what a server writes is read; other faults still fail the whole text.
  for (const char* text : {"[nan]", "[inf]", "[Infinityx]", "[-NaN]", "[+1]", "[01]", "[1e]",
                           "[NaN", "[\"\xff]", "[\"a\"\xff]", "[\"\x01\"]", R"(["\ud80"])"}) {
    // The repairs are narrow. The names are matched by exact spelling, so nan, inf and -NaN fail.
    // A bad byte is replaced inside a closed string but not between tokens, as in ["a"\xff]. Raw
    // control characters, cut-off escapes and unclosed brackets still fail.
    EXPECT_FALSE(parse_answer(text).has_value()) << text;
  }
}

// The bound is inclusive: a text nested exactly MAX_JSON_DEPTH deep parses and one level more is
// refused, whichever kind of container makes up the levels.
TEST(Readers, ParseJsonRefusesNestingPastTheBound) {
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The innermost member holds 1 and not another container, so the depth equals the number of
  // braces: objects(2) is {"k":{"k":1}}.
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
      text += R"({"k":)";
    }
    return text + "1" + std::string(depth, '}');
  };
  // Arrays and objects in turn, as a settings file with a nested member would be.
  auto mixed = [](std::size_t depth) {
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < depth; ++i) {
      open += i % 2 == 0 ? R"({"k":)" : "[";
      // Closers go in at the front, because the container opened last must be closed first.
      // mixed(3) gives {"k":[{"k":null}]}.
      close.insert(close.begin(), i % 2 == 0 ? '}' : ']');
    }
    return open + "null" + close;
  };
  // Each item opens three containers inside the outer array, so four are open at once however
  // large the count is. A check that counted containers instead of open levels would refuse this
  // text.
  auto many_shallow = [](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
      text += i == 0 ? R"([{"k":[1]}])" : R"(,[{"k":[1]}])";
    }
    return text + "]";
  };
  // The texts a million deep must come back as a plain refusal. A parser that recursed once per
  // level could run out of stack, and that would end the whole test program instead of failing one
  // case.
  const struct {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"arrays at the bound", arrays(MAX_JSON_DEPTH), true},
      {"objects at the bound", objects(MAX_JSON_DEPTH), true},
      {"both at the bound", mixed(MAX_JSON_DEPTH), true},
      {"arrays one past", arrays(MAX_JSON_DEPTH + 1), false},
      {"objects one past", objects(MAX_JSON_DEPTH + 1), false},
      {"both one past", mixed(MAX_JSON_DEPTH + 1), false},
      {"a million arrays", arrays(1'000'000), false},
      {"a million unclosed arrays", std::string(1'000'000, '['), false},
      // Depth counts what is open at once, not how many containers there are.
      {"many shallow ones", many_shallow(MAX_JSON_DEPTH * 4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_json(c.text).has_value(), c.parses);
  }
}

// An address that starts with two slashes has no scheme and gets https. One slash is an ordinary
// path and is left alone, as is an address that already has a scheme.
TEST(DisplayRules, ImageAddressAndDatePart) {
  EXPECT_EQ(image_address("  //cf.example/pic.jpg \n"), "https://cf.example/pic.jpg");
  EXPECT_EQ(image_address("http://x/y.png"), "http://x/y.png");
  EXPECT_EQ(image_address("   "), "");
  EXPECT_EQ(image_address("/relative"), "/relative");

  // The date is the first ten characters, with no check that they form a date; a shorter text
  // comes back whole.
  EXPECT_EQ(date_part("2024-03-05T18:22:10.123456Z"), "2024-03-05");
  EXPECT_EQ(date_part("2024-03"), "2024-03");
  EXPECT_EQ(date_part(""), "");
  // Counts characters, not bytes. Each of the eleven letters takes two bytes in UTF-8, so ten of
  // them are 20 bytes; a cut at ten bytes would leave five letters, and in other texts could split
  // one.
  EXPECT_EQ(date_part("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
}

// White space is judged by character, so multi-byte blanks such as U+00A0 and U+3000 go as well.
// Bytes that form no valid character are not white space and stop the trimming: with \xff in front
// and \xfe behind, the blanks inside stay. The cut-off \xe2\x80 begins like several wide blanks
// but must be kept.
TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\u00A0\u2003a\u3000\u2029", "a"},
      {"\u0085a\u0085", "a"},
      {"\u200Ba\u200B", "\u200Ba\u200B"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"\xff  a  \xfe", "\xff  a  \xfe"},
      {" \xe2\x80", "\xe2\x80"},
      {"\x80 ", "\x80"},
      {" \xc3\xa9 ", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
  }
}

// The last character alone decides, and nothing is trimmed first, so a blank after the stop means
// no. It has to be decoded as a whole: \xe3\x80 is the first two of the three bytes of U+3002 and
// doesn't count, and a stray \xff after a full stop hides the stop.
TEST(SentenceEnd, AnyScriptsTerminalEndsTheSentence) {
  struct Case {
    const char* text;
    bool ends;
  };
  const Case cases[] = {
      {"Not found.", true},
      {"Really?", true},
      {"Stop!", true},
      {"\u898b\u3064\u304b\u308a\u307e\u305b\u3093\u3002", true},         // ideographic full stop
      {"\u0928\u0939\u0940\u0902 \u092e\u093f\u0932\u093e\u0964", true},  // danda
      {"\u0644\u0645\u0627\u0630\u0627\u061f", true},                     // Arabic question mark
      {"\u0531\u0575\u0578\u0589", true},                                 // Armenian full stop
      {"\u1290\u12cd\u1362", true},                                       // Ethiopic full stop
      {"\uff01", true},  // fullwidth exclamation mark
      {"\uff61", true},  // halfwidth ideographic full stop
      {"Wait\u2026", true},
      {"\U00011047", true},  // Brahmi danda, beyond the first plane
      {"\U0001DA88", true},  // the last terminal there is
      {"No full stop", false},
      {"", false},
      {"Ends in a comma,", false},
      {"Ends in a colon:", false},
      {"A stop then a blank. ", false},
      {"\u3001", false},  // ideographic comma
      {"\u2025", false},  // two dot leader, beside the one dot leader that is a terminal
      {"\U0001DA89", false},
      {"\xe3\x80", false},  // the ideographic full stop cut short
      {"\x80", false},
      {"a.\xff", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends_sentence(c.text), c.ends) << c.text;
  }
}

// Folding and lower case differ on purpose. Folding turns the sharp s into "ss", so the text grows
// from six letters to seven and matches "STRASSE"; lower case leaves the letter as it is.
TEST(CaseMapping, FullFoldingAndLowerCase) {
  EXPECT_EQ(fold_case("Stra\u00DFe"), "strasse");
  EXPECT_EQ(fold_case("AZUL"), fold_case("azul"));
  EXPECT_EQ(to_lower("\u00C9COLE"), "\u00E9cole");
  EXPECT_EQ(to_lower("Stra\u00DFe"), "stra\u00DFe");
  EXPECT_NO_THROW((void)fold_case("\xff\xfe"));
  // The length is passed because a string built from the bare literal would end at the zero byte
  // and hold just "a".
  EXPECT_NO_THROW((void)to_lower(std::string("a\0b", 3)));
}

constexpr const char* FULL_ENTRY = R"({
  "id": 12, "status": "own", "status_display": "Own", "personal_rating": 8, "notes": "n",
  "date_added": "2024-03-05T18:22:10Z", "play_count": 3, "shelf": "top",
  "game": {"id": 5, "title": "Stra\u00dfe", "year_published": 2019, "min_players": 1,
    "max_players": 4, "min_playtime": 30, "max_playtime": 45, "bgg_rating": "7.45",
    "bgg_weight": 2.5, "thumbnail_url": "", "image_url": " //img/x.jpg ",
    "description": "d", "designer": "ignored"}
})";

TEST(Records, CollectionEntryFull) {
  Json json = parse(FULL_ENTRY);
  CollectionEntryPtr entry = parse_collection_entry(json);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->id, 12);
  EXPECT_EQ(entry->status, "own");
  EXPECT_EQ(entry->status_display, "Own");
  EXPECT_EQ(entry->personal_rating, 8);
  EXPECT_EQ(entry->date_added, "2024-03-05T18:22:10Z");
  EXPECT_EQ(entry->play_count, 3);
  EXPECT_EQ(entry->raw, json);  // unknown members travel along
  // A reference into the entry's own game; it stays valid because `entry` lives to the end of the
  // test.
  const Game& game = *entry->game;
  EXPECT_EQ(game.id, 5);
  EXPECT_EQ(game.year_published, 2019);
  EXPECT_EQ(game.bgg_rating, 7.45);
  // The text "7.45" becomes the nearest double, which lies slightly above 7.45, hence 7.5.
  EXPECT_EQ(format_one_decimal(*game.bgg_rating), "7.5");
  EXPECT_EQ(game.bgg_weight, 2.5);
  EXPECT_EQ(game.title_folded, "strasse");
  EXPECT_EQ(game.title_lower, "stra\u00dfe");
  // The thumbnail is empty, so the list falls back to the full image, and the list and detail
  // addresses come out the same.
  EXPECT_EQ(game.list_image_url(), "https://img/x.jpg");
  EXPECT_EQ(game.detail_image_url(), "https://img/x.jpg");
}

// Null, absent and wrongly typed members end the same way: texts become empty and numbers have no
// value. Code that uses a record therefore needs no separate case for null.
TEST(Records, CollectionEntryMinimalReadsMissingAsNoValue) {
  auto entry = parse_collection_entry(parse(R"({"id": 1, "status": "wish",
      "status_display": null, "personal_rating": null, "notes": null,
      "game": {"id": 2, "title": "", "bgg_rating": "n/a", "bgg_weight": [],
               "thumbnail_url": "//t", "image_url": "//i", "year_published": null}})"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->status_display, "");
  EXPECT_EQ(entry->personal_rating, std::nullopt);
  EXPECT_EQ(entry->notes, "");
  EXPECT_EQ(entry->date_added, "");
  EXPECT_EQ(entry->play_count, std::nullopt);
  EXPECT_EQ(entry->game->year_published, std::nullopt);
  EXPECT_EQ(entry->game->bgg_rating, std::nullopt);
  EXPECT_EQ(entry->game->bgg_weight, std::nullopt);
  // With both addresses present the list takes the thumbnail and the detail view the image.
  EXPECT_EQ(entry->game->list_image_url(), "https://t");
  EXPECT_EQ(entry->game->detail_image_url(), "https://i");
}

// Only an entry without an integer id, or without a game object with an
// integer id, is unusable.
TEST(Records, UnusableCollectionEntries) {
  // Kept whole and copied for each case, so that a failure comes from the one member changed and
  // not from an earlier case.
  const Json base = parse(FULL_ENTRY);
  struct Case {
    const char* pointer;  // the member to change
    const char* value;    // its new JSON value, or nullptr to remove it
  };
  // Ids follow the strict integer rule: 12.0 and "12" are refused, although other members, such as
  // the year, accept those forms.
  const Case cases[] = {
      {"/id", nullptr},
      {"/id", "\"12\""},
      {"/id", "12.0"},
      {"/id", "null"},
      {"/id", "18446744073709551615"},
      {"/game", nullptr},
      {"/game", "null"},
      {"/game", "[]"},
      {"/game", "5"},
      {"/game/id", nullptr},
      {"/game/id", "\"5\""},
      {"/game/id", "5.0"},
      {"/game/id", "null"},
      {"/id", "NaN"},
      {"/id", "1e400"},
      {"/game/id", "-Infinity"},
  };
  for (const Case& c : cases) {
    Json broken = base;
    Json::json_pointer pointer(c.pointer);
    if (c.value == nullptr) {
      // Removal needs the parent and the last step of the path: "/game/id" erases "id" from
      // "/game", and "/id" erases from the document itself.
      broken[pointer.parent_pointer()].erase(pointer.back());
    } else {
      // The new value goes through the lenient reader, so NaN here becomes the unreadable-number
      // value and not a null.
      broken[pointer] = parse(c.value);
    }
    EXPECT_EQ(parse_collection_entry(broken), nullptr)
        << c.pointer << " = " << (c.value ? c.value : "(absent)");
  }
  for (const char* item : {"[]", "\"entry\"", "12", "null", "{}"}) {
    EXPECT_EQ(parse_collection_entry(parse(item)), nullptr) << item;
  }
}

// Every other member that is missing or of another type reads as missing, or
// by the number rule where a number is read; the entry is kept whole.
TEST(Records, OddMembersOfAUsableEntry) {
  // Starts from the same sample as the unusable entries, but here the ids stay intact, so the
  // entry must survive each change.
  const Json base = parse(FULL_ENTRY);
  struct Case {
    const char* pointer;
    const char* value;  // nullptr removes the member
    std::function<bool(const CollectionEntry&)> reads;
    // Null means the case does not look at the shown text. An empty text is a real expectation:
    // the member shows nothing.
    const char* shown = nullptr;  // how the member shows, when it is a number
  };
  using E = const CollectionEntry&;
  // The value and its shown form are separate: a rating sent as 8.0 reads as 8 but shows as "8.0".
  // A rating of 8.5 is not whole, so it has no value and shows nothing. Numbers are read from
  // texts, but not the reverse: a title of 42 reads as empty.
  const Case cases[] = {
      {"/status", nullptr, [](E e) { return e.status.empty(); }},
      {"/status", "null", [](E e) { return e.status.empty(); }},
      {"/status", "1", [](E e) { return e.status.empty(); }},
      {"/status_display", "{}", [](E e) { return e.status_display.empty(); }},
      {"/notes", "[]", [](E e) { return e.notes.empty(); }},
      {"/date_added", "20240305", [](E e) { return e.date_added.empty(); }},
      {"/personal_rating", "\"8\"", [](E e) { return e.personal_rating == 8; }, "8"},
      {"/personal_rating", "8.0", [](E e) { return e.personal_rating == 8; }, "8.0"},
      {"/personal_rating", "8.5", [](E e) { return !e.personal_rating; }, ""},
      {"/personal_rating", "\"8.5\"", [](E e) { return !e.personal_rating; }, ""},
      {"/personal_rating", "\"good\"", [](E e) { return !e.personal_rating; }, ""},
      {"/play_count", "true", [](E e) { return !e.play_count; }},
      {"/play_count", "\" 3 \"", [](E e) { return e.play_count == 3; }},
      {"/game/title", nullptr, [](E e) { return e.game->title.empty(); }},
      {"/game/title", "null", [](E e) { return e.game->title.empty(); }},
      {"/game/title", "42",
       [](E e) { return e.game->title.empty() && e.game->title_lower.empty(); }},
      {"/game/year_published", "\"2019\"", [](E e) { return e.game->year_published == 2019; }},
      {"/game/year_published", "2019.0", [](E e) { return e.game->year_published == 2019; }},
      {"/game/min_players", "1.5", [](E e) { return !e.game->min_players; }},
      {"/game/max_players", "\"4\"", [](E e) { return e.game->max_players == 4; }},
      {"/game/min_playtime", "30.0", [](E e) { return e.game->min_playtime == 30; }},
      {"/game/max_playtime", "[]", [](E e) { return !e.game->max_playtime; }},
      {"/game/image_url", "false", [](E e) { return e.game->image_url.empty(); }},
      {"/game/description", "{}", [](E e) { return e.game->description.empty(); }},
      {"/personal_rating", "NaN", [](E e) { return !e.personal_rating; }, ""},
      {"/play_count", "1e400", [](E e) { return !e.play_count; }, ""},
      {"/game/title", "Infinity", [](E e) { return e.game->title.empty(); }},
      {"/game/title", "\"Caf\xc3\xa9 \xff\\ud800\"",
       [](E e) { return e.game->title == "Caf\u00e9 \ufffd\ufffd"; }},
  };
  for (const Case& c : cases) {
    // The predicates report just true or false, so without this trace a failure would not say
    // which member was odd.
    SCOPED_TRACE(std::string(c.pointer) + " = " + (c.value ? c.value : "(absent)"));
    Json odd = base;
    Json::json_pointer pointer(c.pointer);
    if (c.value == nullptr) {
      odd[pointer.parent_pointer()].erase(pointer.back());
    } else {
      odd[pointer] = parse(c.value);
    }
    CollectionEntryPtr entry = parse_collection_entry(odd);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(c.reads(*entry));
    // The entry keeps the JSON it came from, odd members included, even where its typed fields
    // read as missing.
    EXPECT_EQ(entry->raw, odd);
    if (c.shown != nullptr) {
      // The shown forms in this table belong to members of the entry itself, so the last step of
      // the path is the name to ask for. Members of the game have their own shown().
      EXPECT_EQ(entry->shown(pointer.back()), c.shown);
    }
  }
  // Members that came as integers show as their digits; text forms as sent.
  auto odd = parse_collection_entry(parse(R"({"id": 1, "personal_rating": 7, "play_count": "12",
      "game": {"id": 2, "year_published": " 2019", "min_players": 2, "max_players": 4.0}})"));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->shown("personal_rating"), "7");
  EXPECT_EQ(odd->shown("play_count"), "12");
  // The value is read with the blank trimmed off, but the shown text is left exactly as it was
  // sent.
  EXPECT_EQ(odd->game->shown("year_published"), " 2019");
  EXPECT_EQ(odd->game->shown("min_players"), "2");
  EXPECT_EQ(odd->game->shown("max_players"), "4.0");
  EXPECT_EQ(odd->game->shown("min_playtime"), "");
  EXPECT_EQ(odd->game->shown("title"), "") << "not a number member";
}

TEST(Records, CollectionLeavesOutUnusableEntries) {
  std::string good = FULL_ENTRY;
  // The same entry twice gives two records; ids are not used to drop duplicates.
  auto both = parse_collection(parse("[" + good + "," + good + "]"));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->entries.size(), 2u);
  EXPECT_EQ(both->left_out, 0u);
  // Moving the answer in gives the same records.
  Json answer = parse("[" + good + ", {}, " + good + "]");
  // Copied before the move, since a moved-from answer can no longer be compared with.
  const Json copy = answer;
  auto moved = parse_collection(std::move(answer));
  ASSERT_TRUE(moved.has_value());
  ASSERT_EQ(moved->entries.size(), 2u);
  EXPECT_EQ(moved->left_out, 1u);
  EXPECT_EQ(moved->entries[0]->raw, copy[0]);
  // The unusable {} was item 1, so the second record comes from item 2: positions close up, and an
  // index into the records is not an index into the answer.
  EXPECT_EQ(moved->entries[1]->raw, copy[2]);
  EXPECT_EQ(moved->entries[0]->game->title, "Stra\u00dfe");

  auto mixed = parse_collection(parse(
      "[null, " + good + R"(, 7, {"id": 3, "game": {"id": "x"}}, {"id": 4, "game": {"id": 4}}])"));
  // Of five items, null, 7 and the one whose game id is a text are left out; the good entry and id
  // 4 stay, in their order.
  ASSERT_TRUE(mixed.has_value());
  ASSERT_EQ(mixed->entries.size(), 2u);
  EXPECT_EQ(mixed->entries[1]->id, 4);
  EXPECT_EQ(mixed->left_out, 3u);

  // An empty array is a good answer with no entries, unlike an answer that is no array, which
  // gives no collection.
  EXPECT_TRUE(parse_collection(parse("[]"))->entries.empty());
  auto none = parse_collection(parse("[{}, null]"));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->left_out, 2u);
  // An odd byte or number sinks only the entry it is in, and only where the
  // entry cannot do without that member.
  auto odd = parse_collection(parse("[" + good +
                                    R"(, {"id": NaN, "game": {"id": 9}},
      {"id": 5, "game": {"id": 5, "title": "\ud800 Bad )"
                                    "\xff"
                                    R"(", "bgg_rating": 1e400}},)" +
                                    good + "]"));
  // Four items were sent. The NaN id costs its entry, while the broken title and the rating of
  // 1e400 belong to an entry that can do without them. The \xff sits in an ordinary literal
  // between the raw ones, because a raw string would keep the backslash as text.
  ASSERT_TRUE(odd.has_value());
  ASSERT_EQ(odd->entries.size(), 3u);
  EXPECT_EQ(odd->left_out, 1u);
  EXPECT_EQ(odd->entries[1]->game->title, "\ufffd Bad \ufffd");
  EXPECT_FALSE(odd->entries[1]->game->bgg_rating);
  // An answer that is no array is no collection at all.
  EXPECT_FALSE(parse_collection(parse("{\"results\": []}")).has_value());
  EXPECT_FALSE(parse_collection(parse("null")).has_value());
}

// Dropping a play, a seat, a roster player or a hit would lose or shift data:
// these lists fail whole, into their own failure states.
TEST(Records, OtherListsFailAsAWhole) {
  // One bad item, here an id sent as text, fails the list even though the first play is sound.
  EXPECT_FALSE(parse_plays(parse(R"([{"id": 1, "date_played": "2024-01-01"},
      {"id": "2", "date_played": "2024-01-02"}])"))
                   .has_value());
  EXPECT_FALSE(parse_roster(parse(R"([{"id": 1, "name": "A"}, {"id": 2}])")).has_value());
  // The year of a search hit must be an integer when present; the text "2019", which a collection
  // entry would accept, fails the whole list.
  EXPECT_FALSE(parse_search_results(parse(R"([{"bgg_id": 1, "title": "A"},
      {"bgg_id": 2, "title": "B", "year_published": "2019"}])"))
                   .has_value());
  // With no plays the monthly figures may be absent, so it is the null in top_games that makes
  // this fail.
  EXPECT_EQ(parse_stats(parse(R"({"total_games": 1, "total_plays": 0, "unique_played": 0,
      "unplayed_owned": 0, "leaderboard": [], "top_games": [null], "shelf_of_shame": []})")),
            nullptr);
}

// A score keeps the form it was sent in: 50 shows as "50", the text "50.0" as it is and the number
// 42.0 as "42.0". An absent or null "won" means not won.
TEST(Records, PlayAndParticipants) {
  auto play = parse_play(parse(R"({"id": 3, "date_played": "2024-05-01", "num_players": 3,
      "notes": "close", "winner": "Ann", "participants": [
        {"player_id": 1, "name": "Ann", "won": true, "score": 50},
        {"player_id": 2, "name": "Bob", "score": "50.0"},
        {"player_id": 3, "name": "Cy", "score": 42.0, "won": null}]})"));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->num_players, 3);
  EXPECT_EQ(play->winner, "Ann");
  ASSERT_EQ(play->participants.size(), 3u);
  EXPECT_TRUE(play->participants[0].won);
  EXPECT_FALSE(play->participants[1].won);
  EXPECT_EQ(play->participants[0].score->display(), "50");
  EXPECT_EQ(play->participants[1].score->display(), "50.0");
  EXPECT_EQ(play->participants[2].score->display(), "42.0");

  // An empty piece leaves the member out and the other sends it as null; both mean a play with no
  // participants listed.
  for (const char* participants : {"", R"(, "participants": null)"}) {
    auto bare = parse_play(
        parse(std::string(R"({"id": 4, "date_played": "2024-05-02")") + participants + "}"));
    ASSERT_NE(bare, nullptr) << participants;
    EXPECT_TRUE(bare->participants.empty());
    EXPECT_EQ(bare->num_players, std::nullopt);
  }
  // Null participants were fine above, but an object in their place is not. A participant needs
  // its player_id, and a score or "won" of the wrong type fails the play instead of being read as
  // missing.
  for (const char* broken : {
           R"({"date_played": "2024-05-02"})",
           R"({"id": 4})",
           R"({"id": 4, "date_played": "x", "participants": {}})",
           R"({"id": 4, "date_played": "x", "participants": [{"name": "Ann"}]})",
           R"({"id": 4, "date_played": "x", "participants": [{"player_id": 1, "name": "A",
               "score": [1]}]})",
           R"({"id": 4, "date_played": "x", "participants": [{"player_id": 1, "name": "A",
               "won": "yes"}]})",
       }) {
    EXPECT_EQ(parse_play(parse(broken)), nullptr) << broken;
  }
}

// The rate keeps its written form, so 50 and 50.0 show differently though they are equal;
// to_double is the way to compare rates without regard to the form.
TEST(Records, RosterPlayerWinRates) {
  auto roster = parse_roster(parse(R"([
      {"id": 1, "name": "A", "plays": 4, "wins": 2, "win_rate": 50, "bgg_username": "a"},
      {"id": 2, "name": "B", "plays": 4, "wins": 2, "win_rate": 50.0},
      {"id": 3, "name": "C", "plays": 10000, "wins": 4999, "win_rate": 49.99},
      {"id": 4, "name": "D", "plays": 0, "win_rate": null},
      {"id": 5, "name": "E"}])"));
  ASSERT_TRUE(roster.has_value());
  ASSERT_EQ(roster->size(), 5u);
  EXPECT_EQ(format_number(*(*roster)[0]->win_rate), "50");
  EXPECT_EQ(format_number(*(*roster)[1]->win_rate), "50.0");
  EXPECT_EQ(format_number(*(*roster)[2]->win_rate), "49.99");
  EXPECT_GE((*roster)[1]->win_rate->to_double(), 50);
  EXPECT_EQ((*roster)[3]->win_rate, std::nullopt);
  EXPECT_EQ((*roster)[4]->plays, std::nullopt);

  // With 3 plays and no win_rate member the player is refused. The null rate of D and the lack of
  // both figures in E were accepted above, so the absent rate matters here because plays is there.
  EXPECT_EQ(parse_roster_player(parse(R"({"id": 1, "name": "A", "plays": 3})")), nullptr);
  EXPECT_EQ(parse_roster_player(parse(R"({"id": 1, "name": "A", "win_rate": "50"})")), nullptr);
  EXPECT_EQ(parse_roster_player(parse(R"({"name": "A"})")), nullptr);
}

// The sample must parse first, so that the failures further down can be put down to the member
// removed.
TEST(Records, PlayerRecord) {
  const char* good = R"({"player": {"id": 1, "name": "Ann"}, "plays": 5, "wins": 2,
      "win_rate": null,
      "head_to_head": [{"opponent": {"name": "Bob"}, "plays": 3, "my_wins": 1, "their_wins": 2}],
      "most_won": [{"title": "Azul", "wins": 2}],
      "recent": [{"date_played": "2024-01-02", "score": null, "game_title": "Azul", "won": true},
                 {"date_played": "2024-01-01", "score": "12", "game_title": "Azul", "won": false}]
  })";
  auto record = parse_player_record(parse(good));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->name, "Ann");
  EXPECT_EQ(record->win_rate, std::nullopt);
  ASSERT_EQ(record->head_to_head.size(), 1u);
  EXPECT_EQ(record->head_to_head[0].opponent_name, "Bob");
  EXPECT_EQ(record->head_to_head[0].their_wins, 2);
  EXPECT_EQ(record->most_won[0].title, "Azul");
  ASSERT_EQ(record->recent.size(), 2u);
  EXPECT_TRUE(record->recent[0].won);
  EXPECT_EQ(record->recent[0].score, std::nullopt);
  EXPECT_EQ(record->recent[1].score->display(), "12");

  const Json base = parse(good);
  // Null and absent differ here: the win rate and the first recent score are null in the sample
  // and read as no value, but taking either member out fails the whole record. A step such as 0 in
  // a path is an index into an array.
  for (const char* pointer :
       {"/player", "/player/name", "/win_rate", "/head_to_head", "/head_to_head/0/opponent",
        "/recent/0/score", "/recent/0/won", "/most_won/0/wins"}) {
    Json broken = base;
    Json::json_pointer p(pointer);
    broken[p.parent_pointer()].erase(p.back());
    EXPECT_EQ(parse_player_record(broken), nullptr) << pointer;
  }
}

// Uses an average sent as the integer 7, which must still show with its decimal as "7.0", and a
// month with an empty label, which is kept and not skipped.
TEST(Records, Stats) {
  const char* good = R"({"total_games": 10, "total_plays": 3, "unique_played": 2,
      "unplayed_owned": 7, "avg_bgg_rating": 7,
      "monthly": [{"label": "Jan", "count": 3}, {"label": "", "count": 0}],
      "leaderboard": [{"id": 1, "name": "Ann", "plays": 3, "wins": 1, "win_rate": null}],
      "top_games": [{"title": "Azul", "last_played": "2024-01-01", "play_count": 3}],
      "shelf_of_shame": [{"game": {"title": "Root"}, "date_added": "2024-03-05T18:22:10Z"}]})";
  auto stats = parse_stats(parse(good));
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(format_one_decimal(*stats->avg_bgg_rating), "7.0");
  EXPECT_EQ(stats->monthly.size(), 2u);
  EXPECT_EQ(stats->monthly[1].label, "");
  EXPECT_EQ(stats->leaderboard[0].win_rate, std::nullopt);
  EXPECT_EQ(stats->shelf_of_shame[0].title, "Root");
  EXPECT_EQ(date_part(stats->shelf_of_shame[0].date_added), "2024-03-05");

  // No plays: the monthly figures may be left out.
  auto quiet = parse_stats(parse(R"({"total_games": 0, "total_plays": 0, "unique_played": 0,
      "unplayed_owned": 0, "leaderboard": [], "top_games": [], "shelf_of_shame": []})"));
  // With total_plays at 0 the average and the months may be absent, and the result is an empty
  // list and no average instead of a failure.
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->avg_bgg_rating, std::nullopt);
  EXPECT_TRUE(quiet->monthly.empty());

  const Json base = parse(good);
  // The sample has 3 plays, so here the absence of the monthly figures is a fault, unlike in the
  // quiet answer above.
  for (const char* pointer : {"/monthly", "/leaderboard/0/win_rate", "/leaderboard/0/plays",
                              "/total_games", "/top_games", "/shelf_of_shame/0/game"}) {
    Json broken = base;
    Json::json_pointer p(pointer);
    broken[p.parent_pointer()].erase(p.back());
    EXPECT_EQ(parse_stats(broken), nullptr) << pointer;
  }
  Json text_average = base;
  // The average must be a JSON number. A game's own rating may come as text, so the two can't
  // share one reading rule.
  text_average["avg_bgg_rating"] = "7.1";
  EXPECT_EQ(parse_stats(text_average), nullptr);
}

// A login needs its token, while the user name may be absent. The answer to a registration can be
// an object without a detail, but a list is refused. A sync result needs both of its counts.
TEST(Records, SmallAnswers) {
  auto login = parse_login_result(parse(R"({"token": "abc", "username": "Ann"})"));
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->token, "abc");
  EXPECT_EQ(login->username, "Ann");
  EXPECT_EQ(parse_login_result(parse(R"({"token": "abc"})"))->username, std::nullopt);
  EXPECT_FALSE(parse_login_result(parse(R"({"token": null})")).has_value());
  EXPECT_FALSE(parse_login_result(parse(R"({"key": "abc"})")).has_value());

  EXPECT_EQ(parse_register_result(parse(R"({"username": "a"})"))->detail, std::nullopt);
  EXPECT_EQ(parse_register_result(parse(R"({"detail": "Check mail.", "username": "a"})"))->detail,
            "Check mail.");
  EXPECT_FALSE(parse_register_result(parse("[]")).has_value());

  auto sync = parse_sync_result(parse(R"({"imported": 4, "skipped": 1})"));
  ASSERT_TRUE(sync.has_value());
  EXPECT_EQ(sync->imported, 4);
  EXPECT_FALSE(parse_sync_result(parse(R"({"imported": 4})")).has_value());
  // Takes the raw body, not parsed JSON, because a failed request may bring an HTML page. An empty
  // text, a number or a body that is not JSON gives nothing, so a caller can tell that the server
  // sent no usable message.
  EXPECT_EQ(sync_failure_text(R"({"error": "No BGG user name set."})"), "No BGG user name set.");
  EXPECT_EQ(sync_failure_text(R"({"error": ""})"), std::nullopt);
  EXPECT_EQ(sync_failure_text(R"({"error": 5})"), std::nullopt);
  EXPECT_EQ(sync_failure_text("<html>"), std::nullopt);

  auto hits = parse_search_results(parse(R"([{"bgg_id": 13, "title": "Catan",
      "year_published": 1995}, {"bgg_id": 14, "title": "X"}])"));
  ASSERT_TRUE(hits.has_value());
  EXPECT_EQ((*hits)[0]->year_published, 1995);
  EXPECT_EQ((*hits)[1]->year_published, std::nullopt);
  // A hit without its bgg_id fails the list, while the absent year above was merely no value.
  EXPECT_FALSE(parse_search_results(parse(R"([{"title": "X"}])")).has_value());
}

// Compares the dumped text, so the order of the members counts too. The score is trimmed and stays
// a text: " 42 " is sent as "42", not as the number 42.
TEST(Records, ParticipantItemsAsSent) {
  EXPECT_EQ(roster_participant(3, true, " 42 ").dump(),
            R"({"player_id":3,"won":true,"score":"42"})");
  // A blank score leaves the member out altogether; it is not sent as an empty text or a null.
  EXPECT_EQ(roster_participant(3, false, "  ").dump(), R"({"player_id":3,"won":false})");
  // A new participant goes by trimmed name and carries no player_id, which is how it differs from
  // one on the roster.
  EXPECT_EQ(new_participant(" Zoe ").dump(), R"({"name":"Zoe","won":false})");
}

}  // namespace
}  // namespace ludaro
