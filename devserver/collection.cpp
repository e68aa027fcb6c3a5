/*
 * Handles the requests on a user's collection: listing, changing, removing and importing entries,
 * searching the catalogue and serving game pictures. Handlers that write check the request body
 * first and take the database hold afterwards. Refused fields gather in a FieldErrors, and
 * raise_if_any ends the request before anything is stored. Changes to entries are read back
 * through find_entry, so the answer shows what was stored.
 */
#include <httplib.h>

#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

constexpr std::size_t MAX_NOTES_LENGTH = 10000;
constexpr std::size_t MAX_SEARCH_HITS = 100;

// Gives nothing both for an absent status and for a refused one; only `errors` tells them apart.
// Callers must therefore call raise_if_any before acting on the result.
std::optional<std::string> read_status(const Json& body, FieldErrors& errors) {
  auto status = read_text(body, "status", errors);
  if (status && status_label(*status).empty()) {
    errors.add("status", "\"" + *status + "\" is not a valid choice.");
    return std::nullopt;
  }
  return status;
}

// Makes ten entries of the answer odd in the ways other servers send them:
// seven stored entries each get one odd member that a client can still read,
// and three items that no client can use as an entry are mixed in among them.
void mix_odd_entries(Json& entries) {
  const std::size_t count = entries.size();
  // The code below takes the first and the last entry, so it needs at least one.
  if (count == 0) {
    return;
  }
  // The unusable copies are taken first, from entries that are not made odd.
  Json id_as_text = entries[0];
  id_as_text["id"] = std::to_string(id_as_text["id"].get<std::int64_t>());
  Json game_without_id = entries[count - 1];
  game_without_id["game"].erase("id");

  // Spreads the changes evenly: 14 entries are changed at 0, 2, 4, 6, 8, 10 and 12. With fewer
  // than seven entries positions coincide, and one entry carries several oddities.
  auto nth = [&](std::size_t k, std::size_t parts) -> Json& { return entries[k * count / parts]; };
  // Falls back to 2019 when the year is missing, null or no longer an integer. The last happens in
  // a collection of one entry, where the year has just been turned into text when the float is
  // made.
  auto year_of = [](const Json& game) -> std::int64_t {
    const auto year = game.find("year_published");
    return year != game.end() && year->is_number_integer() ? year->get<std::int64_t>() : 2019;
  };
  nth(0, 7).erase("status");
  nth(1, 7)["status"] = nullptr;
  nth(2, 7)["game"]["title"] = nullptr;
  Json& as_text = nth(3, 7)["game"];
  as_text["year_published"] = std::to_string(year_of(as_text));
  Json& as_float = nth(4, 7)["game"];
  as_float["year_published"] = static_cast<double>(year_of(as_float));
  Json& rating = nth(5, 7)["personal_rating"];
  rating = rating.is_number_integer() ? std::to_string(rating.get<std::int64_t>()) : "7";
  Json& seats = nth(6, 7)["game"];
  seats["min_players"] = 2.0;
  seats["max_players"] = "4";

  // Inserted from the back, so that each position is still the one meant.
  const std::pair<std::size_t, Json> unusable[] = {
      {count * 3 / 4, std::move(game_without_id)},
      {count / 2, nullptr},
      {count / 4, std::move(id_as_text)},
  };
  // With 14 entries the items go in at 10, 7 and 3. Starting at 3 instead would push the later two
  // positions one and two places off.
  for (const auto& [at, item] : unusable) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), item);
  }
}

}  // namespace

Reply get_collection(App& app, Call& call) {
  auto hold = app.db.hold();
  Json entries = all_entries(app, call.user_id);
  if (app.settings.odd_entries) {
    mix_odd_entries(entries);
  }
  return json_reply(std::move(entries));
}

Reply update_entry(App& app, Call& call) {
  const std::int64_t entry_id = call.id_arg(0);
  const Json& body = call.body();
  auto hold = app.db.hold();
  // This is the ownership check: the UPDATE statements below name the entry by id alone and rely
  // on it.
  if (!find_entry(app, call.user_id, entry_id)) {
    not_found();
  }
  FieldErrors errors;
  const auto status = read_status(body, errors);

  // Tells a rating sent as null, which clears the stored one, from a rating not sent at all, which
  // leaves it alone. `rating` is empty in both cases.
  bool set_rating = false;
  std::optional<std::int64_t> rating;
  if (auto it = body.find("personal_rating"); it != body.end()) {
    if (it->is_null()) {
      set_rating = true;
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 1 &&
               it->get<std::int64_t>() <= 10) {
      set_rating = true;
      rating = it->get<std::int64_t>();
    } else {
      errors.add("personal_rating", "Enter a whole number from 1 to 10, or null for no rating.");
    }
  }

  const auto notes = read_text(body, "notes", errors);
  // Measured before trimming, so blanks at either end count towards the limit although they are
  // not stored.
  if (notes && utf8_length(*notes) > MAX_NOTES_LENGTH) {
    errors.add("notes", "Use at most 10000 characters.");
  }
  // All three fields are read by now, so one answer names every refused one. It has to come before
  // the first UPDATE.
  errors.raise_if_any();

  Transaction transaction(app.db);
  if (status) {
    app.db.run("UPDATE entries SET status = ? WHERE id = ?", *status, entry_id);
  }
  if (set_rating) {
    app.db.run("UPDATE entries SET personal_rating = ? WHERE id = ?", rating, entry_id);
  }
  if (notes) {
    app.db.run("UPDATE entries SET notes = ? WHERE id = ?", trim(*notes), entry_id);
  }
  transaction.commit();
  return json_reply(*find_entry(app, call.user_id, entry_id));
}

Reply remove_entry(App& app, Call& call) {
  const std::int64_t entry_id = call.id_arg(0);
  auto hold = app.db.hold();
  // Plays of the game stay: they are the user's history, not the entry's.
  app.db.run("DELETE FROM entries WHERE id = ? AND user_id = ?", entry_id, call.user_id);
  // Another user's entry also matches no row, so it gets the same answer as an entry that does not
  // exist. The count belongs to the latest statement, so no other may run in between.
  if (app.db.changes() == 0) {
    not_found();
  }
  return empty_reply();
}

Reply search_catalogue(App& app, Call& call) {
  Json hits = Json::array();
  for (const CatalogueGame* game : app.catalogue.search(call.query("q"), MAX_SEARCH_HITS)) {
    Json hit = Json::object();
    hit["bgg_id"] = game->bgg_id;
    hit["title"] = game->title;
    hit["year_published"] = game->year_published;
    hits.push_back(std::move(hit));
  }
  return json_reply(std::move(hits));
}

Reply import_game(App& app, Call& call) {
  const Json& body = call.body();
  FieldErrors errors;
  std::int64_t bgg_id = 0;
  if (auto it = body.find("bgg_id"); it == body.end()) {
    errors.add("bgg_id", "This field is required.");
  } else if (!it->is_number_integer()) {
    errors.add("bgg_id", "A valid integer is required.");
  } else {
    bgg_id = it->get<std::int64_t>();
  }
  // An absent status means "own". A refused one passes through here as "own" too, but the next
  // line ends the request before it is used.
  const std::string status = read_status(body, errors).value_or("own");
  errors.raise_if_any();

  // Looked up before the hold is taken, since the catalogue is in memory and needs no database.
  const CatalogueGame* game = app.catalogue.find(bgg_id);
  if (game == nullptr) {
    fail(404, "BoardGameGeek has no game with the id " + std::to_string(bgg_id) + ".");
  }
  auto hold = app.db.hold();
  Transaction transaction(app.db);
  const std::int64_t game_id = game_row(app, *game);
  // Allows one entry per user and game. The check runs under the same hold as the INSERT, after
  // game_row has supplied the id that both need.
  if (app.db.scalar("SELECT id FROM entries WHERE user_id = ? AND game_id = ?", call.user_id,
                    game_id)) {
    fail(400, game->title + " is already in your collection.");
  }
  app.db.run(
      "INSERT INTO entries (user_id, game_id, status, notes, date_added) VALUES (?, ?, ?, '', ?)",
      call.user_id, game_id, status, now_iso());
  // Must directly follow the INSERT, as another insert would replace the id.
  const std::int64_t entry_id = app.db.last_id();
  transaction.commit();
  return json_reply(*find_entry(app, call.user_id, entry_id), 201);
}

Reply game_picture(App& app, Call& call) {
  const std::int64_t game_id = call.id_arg(0);
  // Any second path part other than "cover" is treated as the thumbnail.
  const bool cover = call.arg(1) == "cover";
  std::string title;
  // Stays empty when the games row has no year, and the cover is then drawn without one.
  std::optional<long long> year;
  {
    auto hold = app.db.hold();
    Stmt row(app.db.handle(), "SELECT title, year_published, pictures FROM games WHERE id = ?",
             game_id);
    if (!row.step()) {
      not_found();
    }
    const Pictures pictures = pictures_from_key(row.text(2));
    // A game marked blank_thumbnail still has its cover; only its thumbnail is not found.
    if (pictures == Pictures::none || (!cover && pictures == Pictures::blank_thumbnail)) {
      not_found();
    }
    title = row.text(0);
    if (!row.is_null(1)) {
      year = row.integer(1);
    }
  }
  // The size is part of the key, as in "12/cover" and "12/thumbnail", so the two pictures of a
  // game never replace each other. Title and year were copied out above, so drawing needs neither
  // the row nor the hold.
  const std::string key = std::to_string(game_id) + (cover ? "/cover" : "/thumbnail");
  Reply reply;
  reply.bytes = app.pictures.get(
      key, [&] { return cover ? draw_cover(title, year) : draw_thumbnail(title); });
  reply.content_type = "image/png";
  // Lets clients and shared caches keep the picture for a day, which is 86400 seconds.
  reply.headers.emplace_back("Cache-Control", "public, max-age=86400");
  return reply;
}

}  // namespace ludaro::devserver
