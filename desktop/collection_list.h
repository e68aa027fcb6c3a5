// Which collection entries are in view and in which order. The sidebar list
// and the cover grid both take their rows from visible_entries, so the two
// always show the same games in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "records.h"

namespace ludaro {

inline constexpr std::array<std::string_view, 9> SORT_KEYS = {
    "name", "name_desc", "year", "players", "rating", "myrating", "weight", "added", "plays",
};

// In the order of SORT_KEYS, as the "Sort" drop-down lists them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> SORT_LABELS = {{
    {"name", "Name (A\u2013Z)"},
    {"name_desc", "Name (Z\u2013A)"},
    {"year", "Year"},
    {"players", "Players"},
    {"rating", "BGG Rating"},
    {"myrating", "My Rating"},
    {"weight", "Complexity"},
    {"added", "Recently Added"},
    {"plays", "Most Played"},
}};

// What a sort orders by.
enum class SortField {
  title,            // the game's title, case-folded
  year_published,   // the game's
  min_players,      // the game's
  bgg_rating,       // the game's
  personal_rating,  // the entry's
  bgg_weight,       // the game's
  date_added,       // the entry's, as text
  play_count,       // the entry's
};

struct SortRule {
  std::string_view key;
  SortField field;
  bool descending;
};

// In the order of SORT_KEYS.
inline constexpr std::array<SortRule, 9> SORTS = {{
    {"name", SortField::title, false},
    {"name_desc", SortField::title, true},
    {"year", SortField::year_published, true},
    {"players", SortField::min_players, false},
    {"rating", SortField::bgg_rating, true},
    {"myrating", SortField::personal_rating, true},
    {"weight", SortField::bgg_weight, false},
    {"added", SortField::date_added, true},
    {"plays", SortField::play_count, true},
}};

// The first key, no value, is "All": no status filter.
inline constexpr std::array<std::optional<std::string_view>, 6> STATUS_FILTER_KEYS = {
    std::nullopt, "own", "want", "wish", "played", "solo",
};

// In the order of STATUS_FILTER_KEYS; "All" stands for no value.
inline constexpr std::array<std::string_view, 6> STATUS_FILTER_LABELS = {
    "All", "Own", "Want to Buy", "Wishlist", "Played", "Solo",
};

// The five collection statuses, as the add-games and edit-entry dialogs
// offer them: the values sent and, in the same order, their labels.
inline constexpr std::array<std::string_view, 5> STATUS_VALUES = {
    "own", "want", "wish", "played", "solo",
};
inline constexpr std::array<std::string_view, 5> STATUS_LABELS = {
    "Own", "Want to Buy", "Wishlist", "Played", "Solo",
};

// The label of a sort key; empty for an unknown key.
std::string_view sort_label(std::string_view key) noexcept;

// The rule of a sort key; an unknown key, or none, sorts by name.
const SortRule& sort_rule(std::optional<std::string_view> key) noexcept;

// No value or "" keeps every entry; "solo" keeps games for exactly one
// player at the least, whatever the entry's status; any other key keeps
// entries whose status equals it exactly.
bool status_matches(const CollectionEntry& entry, std::optional<std::string_view> status) noexcept;

// No value or 0 keeps every entry; otherwise the game must seat exactly that
// many people (min_players <= n <= max_players, both known).
bool seats(const CollectionEntry& entry, std::optional<std::int64_t> players) noexcept;

// The kept records themselves, in display order. The query is trimmed and
// lower-cased and must occur in the lower-cased title. The sort is stable in
// both directions; entries without a value come last in both.
CollectionEntries visible_entries(const CollectionEntries& entries, std::string_view query,
                                  std::optional<std::string_view> status,
                                  std::optional<std::string_view> sort,
                                  std::optional<std::int64_t> players);

}  // namespace ludaro
