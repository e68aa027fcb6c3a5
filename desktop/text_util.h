// Small text helpers shared by the core and the windows.
#pragma once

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

}  // namespace ludaro
