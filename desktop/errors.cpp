#include "errors.h"

#include "api_client.h"
#include "i18n.h"
#include "records.h"

namespace ludaro {

namespace {

// The failure as a RequestFailure, or nothing for any other failure.
const RequestFailure* as_request_failure(const std::exception& failure) noexcept {
  return dynamic_cast<const RequestFailure*>(&failure);
}

// Calls `with_exception` on the std::exception that `failure` holds, or gives
// `otherwise` for an empty pointer or anything that is not a std::exception.
template <typename T, typename F>
T visit(const std::exception_ptr& failure, T otherwise, F with_exception) {
  if (!failure) {
    return otherwise;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return with_exception(e);
  } catch (...) {
    return otherwise;
  }
}

// How a first array element that is not a text is worded: numbers by the
// number display rule, every other value as its JSON text, and the odd value
// that stands for a number JSON cannot hold (NaN, 1e400) not at all.
std::string element_text(const Json& element) {
  if (auto text = text_of(&element)) {
    return *text;
  }
  if (auto number = number_of(&element)) {
    return format_number(*number);
  }
  if (element.is_binary()) {
    return {};
  }
  return element.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool unreachable(const std::exception& failure) noexcept {
  const RequestFailure* request = as_request_failure(failure);
  return request != nullptr &&
         (request->kind() == FailureKind::connection || request->kind() == FailureKind::timeout);
}

bool unreachable(const std::exception_ptr& failure) noexcept {
  try {
    return visit(failure, false, [](const std::exception& e) { return unreachable(e); });
  } catch (...) {
    return false;
  }
}

std::optional<std::string> field_error(const std::exception& failure) {
  const RequestFailure* request = as_request_failure(failure);
  if (request == nullptr || request->kind() != FailureKind::status) {
    return std::nullopt;
  }
  auto body = parse_answer(request->body());
  if (!body || !body->is_object()) {
    return std::nullopt;
  }
  std::string joined;
  for (const auto& [field, value] : body->items()) {
    std::string message;
    if (const auto& messages = array_of(&value); !messages.empty()) {
      message = element_text(messages.front());
    } else if (auto text = text_of(&value)) {
      message = *text;
    }
    // An empty message would leave the user an empty sentence or a double blank.
    if (message.empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += message;
  }
  if (joined.empty()) {
    return std::nullopt;
  }
  return joined;
}

std::string humanize(const std::exception& failure, std::string_view fallback) {
  const RequestFailure* request = as_request_failure(failure);
  if (request == nullptr) {
    return std::string(fallback);
  }
  switch (request->kind()) {
    case FailureKind::connection:
      return _("Can't reach the server. Check the address and your connection.");
    case FailureKind::timeout:
      return _("The server took too long to answer. Try again.");
    case FailureKind::other:
      return std::string(fallback);
    case FailureKind::status:
      break;
  }
  const int status = request->status();
  switch (status) {
    case 401:
      return _("Incorrect username or password.");
    case 403:
      return _("You don't have access to that.");
    case 404:
      return _("Not found.");
    case 429:
      return _("Too many attempts. Wait a minute and try again.");
    default:
      break;
  }
  if (status >= 500) {
    return _("The server had a problem. Try again shortly.");
  }
  if (auto fields = field_error(failure)) {
    return *fields;
  }
  // Translators: {status} is the number of the server's HTTP answer, e.g. 400.
  return format_message(_("Request failed ({status})."), {{"status", std::to_string(status)}});
}

std::string humanize(const std::exception_ptr& failure, std::string_view fallback) {
  return visit(failure, std::string(fallback),
               [fallback](const std::exception& e) { return humanize(e, fallback); });
}

std::string signup_error(const std::exception& failure) {
  const RequestFailure* request = as_request_failure(failure);
  if (request != nullptr && request->kind() == FailureKind::status && request->status() == 429) {
    return _("Too many sign-ups from this connection. Try again later.");
  }
  return humanize(failure);
}

std::string signup_error(const std::exception_ptr& failure) {
  return visit(failure, std::string(_(DEFAULT_FALLBACK)),
               [](const std::exception& e) { return signup_error(e); });
}

}  // namespace ludaro
