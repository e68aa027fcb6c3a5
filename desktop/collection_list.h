// Which collection entries are in view and in which order. The sidebar list
// and the cover grid both take their rows from visible_entries, so the two
// always show the same games in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "i18n.h"
#include "records.h"

namespace ludaro {

inline constexpr std::array<std::string_view, 9> SORT_KEYS = {
    "name", "name_desc", "year", "players", "rating", "myrating", "weight", "added", "plays",
};

// In the order of SORT_KEYS, as the "Sort" drop-down lists them. The labels
// are marked in the context SORT_CONTEXT; the drop-down shows
// g_dpgettext2(GETTEXT_PACKAGE, SORT_CONTEXT, label).
inline constexpr const char* SORT_CONTEXT = "sort";
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> SORT_LABELS = {{
    // Translators: an order of the collection list, in its "Sort" drop-down
    {"name", NC_("sort", "Name (A\u2013Z)")},
    // Translators: an order of the collection list, in its "Sort" drop-down
    {"name_desc", NC_("sort", "Name (Z\u2013A)")},
    // Translators: an order of the collection list (newest publication first), in its "Sort"
    // drop-down
    {"year", NC_("sort", "Year")},
    // Translators: an order of the collection list (fewest players needed first), in its "Sort"
    // drop-down
    {"players", NC_("sort", "Players")},
    // Translators: an order of the collection list (BoardGameGeek's rating), in its "Sort"
    // drop-down
    {"rating", NC_("sort", "BGG Rating")},
    // Translators: an order of the collection list (the person's own rating), in its "Sort"
    // drop-down
    {"myrating", NC_("sort", "My Rating")},
    // Translators: an order of the collection list (the game's weight, lightest first), in its
    // "Sort" drop-down
    {"weight", NC_("sort", "Complexity")},
    // Translators: an order of the collection list, in its "Sort" drop-down
    {"added", NC_("sort", "Recently Added")},
    // Translators: an order of the collection list, in its "Sort" drop-down
    {"plays", NC_("sort", "Most Played")},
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

// In the order of STATUS_FILTER_KEYS; "All" stands for no value. Marked for
// translation and looked up with _() where shown, as the status labels below.
inline constexpr std::array<std::string_view, 6> STATUS_FILTER_LABELS = {
    // Translators: the first choice of the collection list's status filter: every game
    N_("All"),
    // Translators: a collection status: the person owns the game
    N_("Own"),
    // Translators: a collection status: the person means to buy the game
    N_("Want to Buy"),
    // Translators: a collection status: the game is on the person's wishlist
    N_("Wishlist"),
    // Translators: a collection status: the person has played the game
    N_("Played"),
    // Translators: a collection status: a game that one person can play alone
    N_("Solo"),
};

// The five collection statuses, as the add-games and edit-entry dialogs
// offer them: the values sent and, in the same order, their labels, marked
// for translation and looked up with _() where shown.
inline constexpr std::array<std::string_view, 5> STATUS_VALUES = {
    "own", "want", "wish", "played", "solo",
};
inline constexpr std::array<std::string_view, 5> STATUS_LABELS = {
    // Translators: a collection status: the person owns the game
    N_("Own"),
    // Translators: a collection status: the person means to buy the game
    N_("Want to Buy"),
    // Translators: a collection status: the game is on the person's wishlist
    N_("Wishlist"),
    // Translators: a collection status: the person has played the game
    N_("Played"),
    // Translators: a collection status: a game that one person can play alone
    N_("Solo"),
};

// The label of a sort key, untranslated; empty for an unknown key.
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
