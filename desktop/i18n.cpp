#include "i18n.h"

#include <algorithm>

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

namespace {

// "C" and "POSIX" name no language. Only letters, digits, "_" and "-" can
// make a language tag, and nothing else from the environment may reach a
// request's head.
bool is_plain_locale_name(const std::string& name) {
  return !name.empty() && name != "C" && name != "POSIX" &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

// Quality values go down to 0.01, which leaves room for a hundred languages.
constexpr std::size_t MAX_LANGUAGES = 100;

}  // namespace

std::string accept_language(const std::vector<std::string>& language_names) {
  std::vector<std::string> tags;
  for (const std::string& name : language_names) {
    if (!is_plain_locale_name(name)) {
      continue;
    }
    std::string tag = name;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
      tags.push_back(std::move(tag));
    }
  }
  tags.resize(std::min(tags.size(), MAX_LANGUAGES - 1));  // room for "en"
  if (std::find(tags.begin(), tags.end(), "en") == tags.end()) {
    tags.push_back("en");
  }

  const int step = tags.size() > 19 ? 1 : tags.size() > 9 ? 5 : 10;  // hundredths
  std::string value;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) {
      value += ", ";
    }
    value += tags[i];
    if (i > 0) {
      const int quality = 100 - static_cast<int>(i) * step;
      value += quality % 10 == 0 ? ";q=0." + std::to_string(quality / 10)
                                 : (quality < 10 ? ";q=0.0" : ";q=0.") + std::to_string(quality);
    }
  }
  return value;
}

const std::string& person_accept_language() {
  // The locale stays as it was at start for the whole run.
  static const std::string value = [] {
    std::vector<std::string> names;
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
      names.emplace_back(*name);
    }
    return accept_language(names);
  }();
  return value;
}

}  // namespace ludaro
