/*
 * Maps a stored density name to a known key, finds its row contents, and builds the texts of tiles
 * and rows. Both spec and the Json overload go through the text overload of view_from_stored, so
 * unknown names fall back in one place.
 */
#include "collection_view.h"

namespace ludaro {

std::string_view view_from_stored(std::string_view value) noexcept {
  for (std::string_view key : VIEW_KEYS) {
    if (key == value) {
      // The constant is returned, not the argument, so the result outlives the caller's text.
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

namespace {

// Numbers show as they came: "7", or "7.0" when sent as a float.
std::string rating_text(const CollectionEntry& entry) {
  return "\u2605 " + entry.shown("personal_rating");
}

void join(std::string& line, std::string_view part) {
  if (!line.empty()) {
    line += " \u00B7 ";
  }
  line += part;
}

}  // namespace

std::string grid_caption(const CollectionEntry& entry) {
  std::string caption = entry.status_display;
  // Null, not zero, leaves the rating out: a rating of 0 still shows.
  if (entry.personal_rating) {
    join(caption, rating_text(entry));
  }
  return caption;
}

std::string row_subtitle(const CollectionEntry& entry) {
  std::string subtitle;
  // A year of 0 counts as missing; the line then starts with the status, without a separator.
  if (entry.game && entry.game->year_published.value_or(0) != 0) {
    subtitle = entry.game->shown("year_published");
  }
  if (!entry.status_display.empty()) {
    join(subtitle, entry.status_display);
  }
  return subtitle;
}

std::string row_rating(const CollectionEntry& entry) {
  // Unlike in grid_caption, a rating of 0 gives no text here.
  return entry.personal_rating.value_or(0) != 0 ? rating_text(entry) : std::string();
}

}  // namespace ludaro
