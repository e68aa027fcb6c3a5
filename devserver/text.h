// Text and date helpers of the development server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ludaro::devserver {

// Removes ASCII and common Unicode white space from both ends of UTF-8 text.
std::string trim(std::string_view text);

// Lower-cases ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters and
// turns typographic apostrophes into "'", so that searches and name
// comparisons ignore case for the scripts the catalogue uses.
std::string fold(std::string_view text);

// Number of code points in UTF-8 text (bytes that do not continue one).
std::size_t utf8_length(std::string_view text);

// Whether the text is valid UTF-8 without control characters.
bool printable_utf8(std::string_view text);

// A real calendar day written exactly as YYYY-MM-DD.
bool valid_date(std::string_view text);

// An e-mail address of the usual shape: local part, one "@", a dotted domain.
bool email_shaped(std::string_view text);

// The current time as an ISO 8601 date-time in UTC with microseconds.
std::string now_iso();

// Days since 1970-01-01 for a date, and back.
std::int64_t days_from_civil(int year, unsigned month, unsigned day);
std::string civil_from_days(std::int64_t days);

}  // namespace ludaro::devserver
