// Row densities of the sidebar list and the caption under a cover tile.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "i18n.h"
#include "records.h"

namespace ludaro {

// In menu order; the position (1 to 3) is the digit of the accelerator.
inline constexpr std::array<std::string_view, 3> VIEW_KEYS = {"large", "standard", "compact"};

// The labels are marked for translation and looked up with _() where shown.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> VIEW_LABELS = {{
    // Translators: a row size of the collection list, in the main menu's "View" section
    {"large", N_("Large")},
    // Translators: a row size of the collection list, in the main menu's "View" section
    {"standard", N_("Standard")},
    // Translators: a row size of the collection list, in the main menu's "View" section
    {"compact", N_("Compact")},
}};

inline constexpr std::string_view DEFAULT_VIEW = "standard";

// What a sidebar row of one density holds.
struct ViewSpec {
  std::optional<int> thumb;  // edge of the square thumbnail; none: a compact row
  bool subtitle;             // a second line with the year and the status
  bool rating;               // the user's own rating at the end
};

inline constexpr std::array<std::pair<std::string_view, ViewSpec>, 3> VIEW_SPECS = {{
    {"large", {72, true, true}},
    {"standard", {48, true, false}},
    {"compact", {std::nullopt, false, true}},
}};

// Edge of a cover tile's square art, and the size its picture is fetched at.
inline constexpr int GRID_COVER_SIZE = 140;

// The density that a stored "collection_view" value names: the value itself
// when it is exactly one of VIEW_KEYS, DEFAULT_VIEW for anything else
// (absent, null, a number, any other text). Never fails.
std::string_view view_from_stored(const Json& value) noexcept;
std::string_view view_from_stored(std::string_view value) noexcept;

// The row contents of a density; an unknown density is drawn as "standard".
const ViewSpec& spec(std::string_view view) noexcept;

// The caption under a cover tile: the status as the server words it and
// "★ " with the personal rating, joined by " · ", leaving out empty parts.
std::string grid_caption(const CollectionEntry& entry);

// The second line of a sidebar row: the year when given and the status as the
// server words it, joined by " · "; "" when neither is there.
std::string row_subtitle(const CollectionEntry& entry);

// The end of a sidebar row: "★ " with the personal rating when it is given
// (0 is not); "" otherwise.
std::string row_rating(const CollectionEntry& entry);

}  // namespace ludaro
