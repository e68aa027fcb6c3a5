#include "collection_view.h"

namespace ludaro {

std::string_view view_from_stored(std::string_view value) noexcept {
  for (std::string_view key : VIEW_KEYS) {
    if (key == value) {
      return key;
    }
  }
  return DEFAULT_VIEW;
}

std::string_view view_from_stored(const Json& value) noexcept {
  if (const auto* text = value.get_ptr<const Json::string_t*>()) {
    return view_from_stored(std::string_view(*text));
  }
  return DEFAULT_VIEW;
}

const ViewSpec& spec(std::string_view view) noexcept {
  const std::string_view key = view_from_stored(view);
  for (const auto& [name, row] : VIEW_SPECS) {
    if (name == key) {
      return row;
    }
  }
  return VIEW_SPECS[1].second;
}

std::string grid_caption(const CollectionEntry& entry) {
  std::string caption = entry.status_display;
  // Null, not zero, leaves the rating out: a rating of 0 still shows.
  if (entry.personal_rating) {
    if (!caption.empty()) {
      caption += " \u00B7 ";
    }
    caption += "\u2605 " + format_number(*entry.personal_rating);
  }
  return caption;
}

}  // namespace ludaro
