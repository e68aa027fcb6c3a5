// The bundled catalogue of real board games that stands in for
// BoardGameGeek: facts as published, descriptions our own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace ludaro::devserver {

// Which pictures a game has: both, none at all, or a cover with a blank
// thumbnail address (so clients exercise both of their fallbacks).
enum class Pictures { both, none, blank_thumbnail };

std::string_view pictures_key(Pictures pictures);
Pictures pictures_from_key(std::string_view key);

struct CatalogueGame {
  std::int64_t bgg_id = 0;
  std::string title;
  std::string folded_title;
  // Integers or null.
  Json year_published;
  Json min_players;
  Json max_players;
  Json min_playtime;
  Json max_playtime;
  // A number, a numeric text or null, served as given.
  Json bgg_rating;
  Json bgg_weight;
  std::string description;
  Pictures pictures = Pictures::both;
};

class Catalogue {
 public:
  // Reads the catalogue from its JSON text; throws std::runtime_error on a
  // malformed file or a repeated id.
  explicit Catalogue(std::string_view json_text);

  // The bundled catalogue.
  static const Catalogue& bundled();

  const std::vector<CatalogueGame>& games() const { return games_; }
  const CatalogueGame* find(std::int64_t bgg_id) const;

  // Case-insensitive substring match on titles: titles that begin with the
  // query first, then the others, each group by title; at most `limit`.
  std::vector<const CatalogueGame*> search(std::string_view query, std::size_t limit) const;

 private:
  std::vector<CatalogueGame> games_;
};

// The bundled fixture of plays recorded on BoardGameGeek, by account name.
const Json& bundled_bgg_plays();

}  // namespace ludaro::devserver
