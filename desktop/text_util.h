// Small text helpers shared by the core and the windows.
#pragma once

#include <string>
#include <string_view>

namespace ludaro {

// Removes white space, in the Unicode sense, from both ends of UTF-8 text.
std::string trim(std::string_view text);

// Full Unicode case folding, for comparing texts without regard to case
// ("Straße" and "STRASSE" fold alike). Invalid UTF-8 is repaired first.
std::string fold_case(std::string_view text);

// Full Unicode lower-case mapping. Invalid UTF-8 is repaired first.
std::string to_lower(std::string_view text);

// The text with "&", "<", ">", quotes and apostrophes escaped, for widgets
// that read markup, so that it shows literally.
std::string escape_markup(std::string_view text);

}  // namespace ludaro
