#include "collection_list.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "text_util.h"

namespace ludaro {

namespace {

// Entries without a value sort after all others in both directions.
constexpr double MISSING_LAST = std::numeric_limits<double>::infinity();

// A text key compared by code point (UTF-8 byte order). Its first eight bytes
// are kept inline, so most comparisons never reach the text itself, which
// lies elsewhere in memory for every entry.
struct TextKey {
  std::uint64_t head = 0;  // the first bytes, big-endian, padded with zeros
  std::string_view text;

  explicit TextKey(std::string_view value) : text(value) {
    for (std::size_t i = 0; i < 8; ++i) {
      head <<= 8;
      if (i < value.size()) {
        head |= static_cast<unsigned char>(value[i]);
      }
    }
  }

  // Zero padding orders a shorter head first, as the full comparison does;
  // equal heads fall back to the full comparison.
  bool operator<(const TextKey& other) const noexcept {
    if (head != other.head) {
      return head < other.head;
    }
    return text < other.text;
  }
};

// A game holds no value, so an entry built without one reads as having none.
const Game& game_of(const CollectionEntry& entry) noexcept {
  static const Game none;
  return entry.game ? *entry.game : none;
}

std::optional<double> number_key(const CollectionEntry& entry, SortField field) {
  const Game& game = game_of(entry);
  auto from_integer = [](std::optional<std::int64_t> value) -> std::optional<double> {
    if (!value) {
      return std::nullopt;
    }
    return static_cast<double>(*value);
  };
  switch (field) {
    case SortField::year_published:
      return from_integer(game.year_published);
    case SortField::min_players:
      return from_integer(game.min_players);
    case SortField::bgg_rating:
      return game.bgg_rating;
    case SortField::personal_rating:
      return from_integer(entry.personal_rating);
    case SortField::bgg_weight:
      return game.bgg_weight;
    case SortField::play_count:
      return from_integer(entry.play_count);
    case SortField::title:
    case SortField::date_added:
      break;
  }
  return std::nullopt;
}

// Sorts `kept` by one key per entry, computed once; equal keys keep their
// order in both directions.
template <typename Key>
void sort_by(CollectionEntries& kept, const std::vector<Key>& keys, bool descending) {
  std::vector<std::size_t> order(kept.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (descending) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[b] < keys[a]; });
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  }
  CollectionEntries sorted;
  sorted.reserve(kept.size());
  for (std::size_t index : order) {
    sorted.push_back(std::move(kept[index]));
  }
  kept = std::move(sorted);
}

}  // namespace

std::string_view sort_label(std::string_view key) noexcept {
  for (const auto& [name, label] : SORT_LABELS) {
    if (name == key) {
      return label;
    }
  }
  return {};
}

const SortRule& sort_rule(std::optional<std::string_view> key) noexcept {
  if (key) {
    for (const SortRule& rule : SORTS) {
      if (rule.key == *key) {
        return rule;
      }
    }
  }
  return SORTS.front();
}

bool status_matches(const CollectionEntry& entry, std::optional<std::string_view> status) noexcept {
  if (!status || status->empty()) {
    return true;
  }
  if (*status == "solo") {
    return game_of(entry).min_players == 1;
  }
  return entry.status == *status;
}

bool seats(const CollectionEntry& entry, std::optional<std::int64_t> players) noexcept {
  if (!players || *players == 0) {
    return true;
  }
  const Game& game = game_of(entry);
  return game.min_players && game.max_players && *game.min_players <= *players &&
         *players <= *game.max_players;
}

CollectionEntries visible_entries(const CollectionEntries& entries, std::string_view query,
                                  std::optional<std::string_view> status,
                                  std::optional<std::string_view> sort,
                                  std::optional<std::int64_t> players) {
  const std::string needle = to_lower(trim(query));
  CollectionEntries kept;
  kept.reserve(entries.size());
  for (const CollectionEntryPtr& entry : entries) {
    if (!entry) {
      continue;
    }
    if (!needle.empty() && game_of(*entry).title_lower.find(needle) == std::string::npos) {
      continue;
    }
    if (status_matches(*entry, status) && seats(*entry, players)) {
      kept.push_back(entry);
    }
  }

  const SortRule& rule = sort_rule(sort);
  if (rule.field == SortField::title || rule.field == SortField::date_added) {
    // Byte order of UTF-8 is code point order; the keys point into the records.
    std::vector<TextKey> keys;
    keys.reserve(kept.size());
    for (const CollectionEntryPtr& entry : kept) {
      keys.emplace_back(rule.field == SortField::title
                            ? std::string_view(game_of(*entry).title_folded)
                            : std::string_view(entry->date_added));
    }
    sort_by(kept, keys, rule.descending);
  } else {
    const double missing = rule.descending ? -MISSING_LAST : MISSING_LAST;
    std::vector<double> keys;
    keys.reserve(kept.size());
    for (const CollectionEntryPtr& entry : kept) {
      keys.push_back(number_key(*entry, rule.field).value_or(missing));
    }
    sort_by(kept, keys, rule.descending);
  }
  return kept;
}

}  // namespace ludaro
