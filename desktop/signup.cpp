#include "signup.h"

namespace ludaro {

std::optional<std::string> signup_problem(std::string_view username, std::string_view email,
                                          std::string_view password, std::string_view confirm) {
  if (username.empty() || email.empty() || password.empty()) {
    return std::string(MISSING_FIELDS);
  }
  if (password != confirm) {
    return std::string(PASSWORD_MISMATCH);
  }
  return std::nullopt;
}

}  // namespace ludaro
