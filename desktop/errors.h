// Failure wording: every failed server call ends as one sentence for the user.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "i18n.h"

namespace ludaro {

// The sentence for a failure that nothing better words; looked up with _() where it is used.
inline constexpr const char* DEFAULT_FALLBACK = N_("Something went wrong.");

// Yes exactly when no answer came from the server at all (connection or timeout).
bool unreachable(const std::exception& failure) noexcept;
bool unreachable(const std::exception_ptr& failure) noexcept;

// `fallback` words a failure that says nothing itself; the caller gives it in the user's language.
std::string humanize(const std::exception& failure,
                     std::string_view fallback = _(DEFAULT_FALLBACK));
// For whatever a worker caught, std::exception or not.
std::string humanize(const std::exception_ptr& failure,
                     std::string_view fallback = _(DEFAULT_FALLBACK));

// humanize, but a 429 speaks of sign-ups.
std::string signup_error(const std::exception& failure);
std::string signup_error(const std::exception_ptr& failure);

// The first message of every refused field of an error body, joined by blanks.
std::optional<std::string> field_error(const std::exception& failure);

}  // namespace ludaro
