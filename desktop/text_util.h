// Small text helpers shared by the core and the windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ludaro {

// Removes white space, in the Unicode sense, from both ends of UTF-8 text.
std::string trim(std::string_view text);

// Full Unicode case folding, for comparing texts without regard to case
// ("Straße" and "STRASSE" fold alike), the same under every locale. Invalid
// UTF-8 is repaired first.
std::string fold_case(std::string_view text);

// Unicode's default full lower-case mapping, final sigma included, the same
// under every locale: "I" gives "i" under a Turkish one too. Invalid UTF-8 is
// repaired first.
std::string to_lower(std::string_view text);

// Whether the text ends in a character that ends a sentence in some script
// (Unicode's Sentence_Terminal: ". ! ?", "。", "।", "؟" and the rest, and "…"),
// so that no full stop is added after a translated sentence.
bool ends_sentence(std::string_view text);

// The text with "&", "<", ">", quotes and apostrophes escaped, for widgets
// that read markup, so that it shows literally.
std::string escape_markup(std::string_view text);

// ---------------------------------------------------------------------------
// Texts from data as a widget shows them. Laying out a megabyte on one line
// holds the main loop for minutes, and a label that wide ends the window, so
// what is shown is cut far above any real value; the record keeps the whole.

// How much of a text is shown: so many characters (code points) and lines.
struct ShownBound {
  std::size_t characters;
  std::size_t lines;
};

// Titles, names, statuses and messages: BoardGameGeek's longest titles are
// under 200 characters and a server's longest sentences under that, so 500
// leaves room for a long title inside a translated sentence. A few lines,
// for the message that holds a line break or two.
inline constexpr ShownBound LINE_BOUND{500, 8};

// Notes: a few pages, still laid out in a few milliseconds, and no taller
// than a long page of text.
inline constexpr ShownBound BLOCK_BOUND{5000, 100};

// Marks kept on one character. Real scripts need fewer than a dozen: two for
// Vietnamese, three for Thai, six for Hebrew with points and cantillation,
// nine for Tibetan's tallest Sanskrit stack. Unicode's own stream-safe limit
// of 30 would still let one character's marks stack over the rows around it.
inline constexpr std::size_t MARKS_PER_CHARACTER = 12;

// The text as `bound` lets it be shown: invalid UTF-8 repaired (each
// invalid byte becomes U+FFFD), a character's marks past
// MARKS_PER_CHARACTER left out, and, when it is longer, cut after whole
// characters, never between one and its marks or the characters joined to
// it, with "…" after what is left.
std::string bounded(std::string_view text, ShownBound bound);

// bounded with LINE_BOUND and BLOCK_BOUND.
std::string shown_line(std::string_view text);
std::string shown_block(std::string_view text);

// Each run of two or more numbers joined by separators ("9 / 10", "2–4",
// "28–18") wrapped in a left-to-right isolate (U+2066 ... U+2069), so that it
// reads as written in a right-to-left paragraph too; the rest unchanged.
std::string isolate_number_runs(std::string_view text);

}  // namespace ludaro
