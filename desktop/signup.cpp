#include "signup.h"

namespace ludaro {

namespace {

// The problem in the user's language; each one is a whole string literal, so data() ends in a NUL.
std::string translated(std::string_view problem) {
  return _(problem.data());
}

}  // namespace

std::optional<std::string> signup_problem(std::string_view username, std::string_view email,
                                          std::string_view password, std::string_view confirm) {
  if (username.empty() || email.empty() || password.empty()) {
    return translated(MISSING_FIELDS);
  }
  if (password != confirm) {
    return translated(PASSWORD_MISMATCH);
  }
  return std::nullopt;
}

}  // namespace ludaro
