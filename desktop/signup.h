// The local check of the sign-up form, before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "i18n.h"

namespace ludaro {

// The two problems in English; signup_problem gives them in the user's language.
inline constexpr std::string_view MISSING_FIELDS =
    N_("Fill in a username, an email address and a password.");
inline constexpr std::string_view PASSWORD_MISMATCH =
    N_("The two password fields didn\u2019t match.");

// Nothing when the form may be sent. The caller trims the user name and the
// e-mail address; passwords are compared exactly as typed.
std::optional<std::string> signup_problem(std::string_view username, std::string_view email,
                                          std::string_view password, std::string_view confirm);

}  // namespace ludaro
