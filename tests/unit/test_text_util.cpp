/*
 * Checks helpers that cut text down for display and that keep number ranges readable. Each test
 * walks a table or list of inputs, calls the helper and compares the result with the text
 * expected. The first test passes its own small bounds to the cutting function, while the next two
 * go through the line and block variants with their preset bounds. The last one covers the
 * wrapping of number runs, which cuts nothing.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "text_util.h"

namespace ludaro {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Counts code points, so a base letter with two combining marks counts as three. The byte length
// is passed so that counting goes by the string's size; the text must already be valid UTF-8.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

TEST(Bounded, CutsAfterWholeCharacters) {
  const std::string acute = "\u0301";
  // Sized by the constant, so the cases below sit exactly at the limit whatever its value.
  const std::string twelve_marks = repeated(acute, MARKS_PER_CHARACTER);
  struct Case {
    const char* what;
    std::string text;
    // Characters first, then lines. The ellipsis comes on top of the character count: six
    // characters under {5, 1} show five plus the ellipsis.
    ShownBound bound;
    std::string shown;
  };
  // A base and its marks are kept or dropped together: under {4, 1}, "V" and "i" use two, and the
  // "e" with two marks would reach five, so the cut falls before it. Under {100, 2} the cut falls
  // before the second line break, so that break is not shown. The literal with invalid bytes is
  // split because "b" is a hex digit and would otherwise join the escape before it.
  const Case cases[] = {
      {"short text whole", "Azul", {5, 1}, "Azul"},
      {"exactly the bound", "Azul!", {5, 1}, "Azul!"},
      {"one past the bound", "Azul!!", {5, 1}, "Azul!\u2026"},
      {"empty", "", {5, 1}, ""},
      {"counted in characters, not bytes",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       {5, 1},
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      {"four-byte characters",
       "\U0001F3B2\U0001F3B2\U0001F3B2",
       {2, 1},
       "\U0001F3B2\U0001F3B2\u2026"},
      // "Việt": e with a dot below and a circumflex, decomposed.
      {"marks stay with their base", "Vie\u0323\u0302t", {3, 1}, "Vi\u2026"},
      {"a character and its marks count as three", "Vie\u0323\u0302t", {4, 1}, "Vi\u2026"},
      {"marks that fit", "Vie\u0323\u0302t", {5, 1}, "Vie\u0323\u0302\u2026"},
      {"marks of a whole text", "Vie\u0323\u0302t", {6, 1}, "Vie\u0323\u0302t"},
      {"a joined emoji goes whole", "ab\U0001F469\u200D\U0001F467", {4, 1}, "ab\u2026"},
      {"a skin tone stays", "a\U0001F44B\U0001F3FD!", {2, 1}, "a\u2026"},
      {"a flag is two letters", "a\U0001F1EB\U0001F1F7b", {2, 1}, "a\u2026"},
      {"flags pair up",
       "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
       {3, 1},
       "\U0001F1EB\U0001F1F7\u2026"},
      {"marks past the limit left out",
       "x" + twelve_marks + acute + acute + "y",
       {100, 1},
       "x" + twelve_marks + "y"},
      {"each character has its own marks",
       "a" + twelve_marks + "b" + twelve_marks,
       {100, 1},
       "a" + twelve_marks + "b" + twelve_marks},
      {"a text of marks alone", repeated(acute, 40), {100, 1}, twelve_marks},
      {"lines past the bound", "one\ntwo\nthree", {100, 2}, "one\ntwo\u2026"},
      {"lines within the bound", "one\ntwo\n", {100, 3}, "one\ntwo\n"},
      {"every kind of line break counts",
       "a\rb\u2028c\u2029d\u0085e\vf\fg",
       {100, 3},
       "a\rb\u2028c\u2026"},
      {"a break after a joiner still counts",
       "a\u200D\nb\u200D\nc",
       {100, 2},
       "a\u200D\nb\u200D\u2026"},
      {"a carriage return and line feed are one break", "a\r\nb\r\nc", {100, 2}, "a\r\nb\u2026"},
      {"invalid bytes repaired",
       "a\xff"
       "b\xc3",
       {100, 1},
       "a\uFFFDb\uFFFD"},
      {"a broken sequence, byte by byte", "\xe2\x82z", {100, 1}, "\uFFFD\uFFFDz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = bounded(c.text, c.bound);
    EXPECT_EQ(shown, c.shown);
    // Runs even when the comparison above fails, so a cut inside a multi-byte sequence is reported
    // as such.
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  }
}

TEST(Bounded, HugeTextsShowTheirStart) {
  struct Case {
    const char* what;
    std::string text;
    std::string (*shown)(std::string_view);
    // Must be the bound that the chosen function applies, since it is used only to check the
    // result.
    ShownBound bound;
  };
  const Case cases[] = {
      {"a five-megabyte field error", repeated("Too long. ", 500'000), shown_line, LINE_BOUND},
      {"a megabyte title of accented letters", repeated("\u00e9", 500'000), shown_line, LINE_BOUND},
      {"a megabyte of lines", repeated("x\n", 500'000), shown_block, BLOCK_BOUND},
      {"a megabyte of notes", repeated("Played twice. ", 80'000), shown_block, BLOCK_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = c.shown(c.text);
    // The extra one is the ellipsis.
    EXPECT_LE(characters(shown), c.bound.characters + 1);
    EXPECT_TRUE(shown.ends_with("\u2026"));
    // Removes the ellipsis by its byte length, because substr counts bytes.
    const std::string kept = shown.substr(0, shown.size() - std::string("\u2026").size());
    // Holds because these inputs have no invalid bytes to replace and no surplus marks to drop.
    EXPECT_TRUE(c.text.starts_with(kept));
    // An empty prefix would pass the check above.
    EXPECT_GT(kept.size(), 0u);
  }
  // A character with ten thousand marks keeps only a few of them.
  const std::string stacked = "Z" + repeated("\u0336", 10'000) + " end";
  // Dropped marks leave no ellipsis, and the text after them still shows.
  EXPECT_EQ(shown_line(stacked), "Z" + repeated("\u0336", MARKS_PER_CHARACTER) + " end");
}

TEST(Bounded, RealScriptsStayWhole) {
  // The Tibetan stack puts nine marks on one base, so a mark limit below nine would break this
  // test.
  const char* texts[] = {
      // Vietnamese, decomposed.
      "Tie\u0302\u0301ng Vie\u0323\u0302t",
      // Thai: a consonant with a vowel above and a tone mark.
      "\u0E01\u0E34\u0E49\u0E19\u0E19\u0E49\u0E33",
      // Hebrew with points and cantillation.
      "\u05D1\u05BC\u05B0\u05E8\u05B5\u05D0\u05E9\u05C1\u05B4\u0591\u05D9\u05EA",
      // Tibetan stacks: a head letter with subjoined letters and vowel signs.
      "\u0F67\u0FB9\u0FA8\u0FB3\u0FBA\u0FBC\u0FBB\u0F71\u0F74\u0F7E",
      // Devanagari with a spacing vowel sign and a virama.
      "\u0915\u094D\u0937\u093F",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shown_line(text), text);
  }
}

TEST(IsolateNumberRuns, WrapsNumbersJoinedBySeparators) {
  struct Case {
    const char* text;
    const char* isolated;
  };
  // U+2066 opens a left-to-right isolate and U+2069 closes it, which keeps "7 / 10" in order
  // inside right-to-left text. A run needs a number on both sides of a separator, so "7 /" stays
  // as it is. A letter ends a run, so "2–4p · 1–5p" gets two isolates.
  const Case cases[] = {
      {"7 / 10", "\u20667 / 10\u2069"},
      {"9.5 / 10", "\u20669.5 / 10\u2069"},
      {"28\u201318", "\u206628\u201318\u2069"},
      {"2\u20134 players", "\u20662\u20134\u2069 players"},
      {"30\u201360 min", "\u206630\u201360\u2069 min"},
      {"2\u20134p \u00b7 1\u20135p", "\u20662\u20134\u2069p \u00b7 \u20661\u20135\u2069p"},
      {"Medium (2\u20133.5)", "Medium (\u20662\u20133.5\u2069)"},
      {"1,000 \u2212 2", "\u20661,000 \u2212 2\u2069"},
      {"3\u00a0/\u00a04", "\u20663\u00a0/\u00a04\u2069"},
      // Lone numbers, and numbers with words between them, read in order already.
      {"BGG 7.5", "BGG 7.5"},
      {"5 wins from 12 plays", "5 wins from 12 plays"},
      {"Plays synced: 3 imported, 2 already logged.",
       "Plays synced: 3 imported, 2 already logged."},
      {"40%", "40%"},
      {"3-player", "3-player"},
      {"7 /", "7 /"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isolate_number_runs(c.text), c.isolated);
  }
}

}  // namespace
}  // namespace ludaro
