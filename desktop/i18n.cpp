#include "i18n.h"

namespace ludaro {

std::string format_message(std::string_view pattern, std::initializer_list<MessageValue> values) {
  std::string text;
  text.reserve(pattern.size());
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const MessageValue* found = nullptr;
    for (const MessageValue& value : values) {
      if (value.first == name) {
        found = &value;
        break;
      }
    }
    if (found == nullptr) {
      // Keep the brace and look for the next placeholder after it.
      text.append(pattern.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    text.append(pattern.substr(at, open - at));
    text.append(found->second);
    at = close + 1;
  }
  text.append(pattern.substr(at));
  return text;
}

}  // namespace ludaro
