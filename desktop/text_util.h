// Small text helpers shared by the core and the windows.
#pragma once

#include <string>
#include <string_view>

namespace ludaro {

// Removes white space, in the Unicode sense, from both ends of UTF-8 text.
std::string trim(std::string_view text);

}  // namespace ludaro
