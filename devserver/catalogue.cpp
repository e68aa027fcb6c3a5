/*
 * Parses the game catalogue from embedded JSON text into memory and answers lookups by id and by
 * title from it. The constructor checks each item and folds its title once, so that a search has
 * to fold just the query. The results of find and search point into the catalogue's own vector, so
 * they hold only as long as the catalogue does. The plays fixture is parsed on first use as well,
 * but handed out as raw JSON.
 */
#include "catalogue.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "text.h"

namespace ludaro::devserver {

// Generated from data/*.json at build time.
extern const std::string_view CATALOGUE_JSON;
extern const std::string_view BGG_PLAYS_JSON;

std::string_view pictures_key(Pictures pictures) {
  switch (pictures) {
    case Pictures::none:
      return "none";
    case Pictures::blank_thumbnail:
      return "blank_thumbnail";
    case Pictures::both:
      break;
  }
  return "both";
}

// Any unknown key counts as both, so a misspelt one gives a game all its pictures instead of an
// error.
Pictures pictures_from_key(std::string_view key) {
  if (key == "none") {
    return Pictures::none;
  }
  if (key == "blank_thumbnail") {
    return Pictures::blank_thumbnail;
  }
  return Pictures::both;
}

namespace {

// A missing member and an explicit null both become null. A float such as 4.0 is refused, not
// rounded.
Json integer_or_null(const Json& game, const char* key) {
  auto it = game.find(key);
  if (it == game.end() || it->is_null()) {
    return nullptr;
  }
  if (!it->is_number_integer()) {
    throw std::runtime_error(std::string("catalogue: ") + key + " is not an integer");
  }
  return it->get<std::int64_t>();
}

// The value keeps the form it had in the data: 7.5 stays a number and "7.5" stays a text. The text
// itself is not checked for being numeric.
Json number_text_or_null(const Json& game, const char* key) {
  auto it = game.find(key);
  if (it == game.end() || it->is_null()) {
    return nullptr;
  }
  if (!it->is_number() && !it->is_string()) {
    throw std::runtime_error(std::string("catalogue: ") + key + " is neither number nor text");
  }
  return *it;
}

}  // namespace

Catalogue::Catalogue(std::string_view json_text) {
  const Json data = Json::parse(json_text);
  std::set<std::int64_t> seen;
  for (const Json& item : data.at("games")) {
    CatalogueGame game;
    game.bgg_id = item.at("bgg_id").get<std::int64_t>();
    if (!seen.insert(game.bgg_id).second) {
      throw std::runtime_error("catalogue: bgg_id " + std::to_string(game.bgg_id) + " repeats");
    }
    game.title = item.at("title").get<std::string>();
    game.folded_title = fold(game.title);
    game.year_published = integer_or_null(item, "year_published");
    game.min_players = integer_or_null(item, "min_players");
    game.max_players = integer_or_null(item, "max_players");
    game.min_playtime = integer_or_null(item, "min_playtime");
    game.max_playtime = integer_or_null(item, "max_playtime");
    game.bgg_rating = number_text_or_null(item, "bgg_rating");
    game.bgg_weight = number_text_or_null(item, "bgg_weight");
    game.description = item.value("description", "");
    game.pictures = pictures_from_key(item.value("pictures", "both"));
    games_.push_back(std::move(game));
  }
}

// Built on the first call and shared from then on; the language makes concurrent first calls wait
// for the one construction.
const Catalogue& Catalogue::bundled() {
  static const Catalogue catalogue(CATALOGUE_JSON);
  return catalogue;
}

const CatalogueGame* Catalogue::find(std::int64_t bgg_id) const {
  for (const auto& game : games_) {
    if (game.bgg_id == bgg_id) {
      return &game;
    }
  }
  return nullptr;
}

std::vector<const CatalogueGame*> Catalogue::search(std::string_view query,
                                                    std::size_t limit) const {
  const std::string needle = fold(trim(query));
  std::vector<const CatalogueGame*> hits;
  // An empty needle would be found in every title, so a blank query gives no hits.
  if (needle.empty()) {
    return hits;
  }
  for (const auto& game : games_) {
    if (game.folded_title.find(needle) != std::string::npos) {
      hits.push_back(&game);
    }
  }
  // For the query "cat", "catan" comes before "bobcat" although b sorts first. Ids are unique, so
  // the last comparison settles equal titles and the order is always the same.
  std::stable_sort(hits.begin(), hits.end(), [&](const CatalogueGame* a, const CatalogueGame* b) {
    const bool a_prefix = a->folded_title.starts_with(needle);
    const bool b_prefix = b->folded_title.starts_with(needle);
    if (a_prefix != b_prefix) {
      return a_prefix;
    }
    if (a->folded_title != b->folded_title) {
      return a->folded_title < b->folded_title;
    }
    return a->bgg_id < b->bgg_id;
  });
  // Cut only after sorting, so that the best hits are the ones kept.
  if (hits.size() > limit) {
    hits.resize(limit);
  }
  return hits;
}

const Json& bundled_bgg_plays() {
  static const Json plays = Json::parse(BGG_PLAYS_JSON);
  return plays;
}

}  // namespace ludaro::devserver
