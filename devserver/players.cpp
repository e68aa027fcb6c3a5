/*
 * Answers requests about a user's players and builds the statistics page from the database. Each
 * handler takes the database hold before its first statement and keeps it until it returns.
 * Ownership is checked through call.user_id, so another user's player is reported as not found.
 * Input mistakes are collected in FieldErrors and raised together before anything is written. The
 * list from roster() serves both the player list and the leaderboard.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

// The error texts in add_player() repeat this number, so change them with it.
constexpr std::size_t MAX_NAME_LENGTH = 100;
constexpr int TOP_GAMES = 10;
constexpr int SHELF_ITEMS = 20;
constexpr int RECORD_ITEMS = 10;

// Counted from 0, which matches tm_mon and the `index % 12` in get_stats().
constexpr const char* MONTH_NAMES[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Ratings may be JSON numbers or text, so " 7.5 " counts as 7.5. Text with anything left over,
// such as "7.5x", gives nothing, and so does any other type. from_chars also reads "nan" and
// "inf", which would spoil an average, hence the isfinite() test.
std::optional<double> rating_value(const Json& value) {
  if (value.is_number()) {
    return value.get<double>();
  }
  if (value.is_string()) {
    const std::string text = trim(value.get<std::string>());
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(number)) {
      return number;
    }
  }
  return std::nullopt;
}

}  // namespace

Reply get_players(App& app, Call& call) {
  auto hold = app.db.hold();
  return json_reply(roster(app, call.user_id));
}

Reply add_player(App& app, Call& call) {
  const Json& body = call.body();
  FieldErrors errors;
  const std::string name =
      trim(read_text(body, "name", errors, "A player needs a name.").value_or(""));
  const std::string bgg_username = trim(read_text(body, "bgg_username", errors).value_or(""));
  if (!errors.has("name")) {
    if (name.empty()) {
      errors.add("name", "A player needs a name.");
    } else if (utf8_length(name) > MAX_NAME_LENGTH || !printable_utf8(name)) {
      errors.add("name", "Use at most 100 characters, without line breaks.");
    }
  }
  if (!errors.has("bgg_username") &&
      (utf8_length(bgg_username) > MAX_NAME_LENGTH || !printable_utf8(bgg_username))) {
    errors.add("bgg_username", "Use at most 100 characters, without line breaks.");
  }
  auto hold = app.db.hold();
  // The lookup compares fold(name), the same key the INSERT below stores, so names that fold alike
  // count as one player. The message shows the spelling already stored.
  if (!errors.has("name")) {
    Stmt same(app.db.handle(), "SELECT name FROM players WHERE user_id = ? AND name_key = ?",
              call.user_id, fold(name));
    if (same.step()) {
      errors.add("name", "You already have a player named " + same.text(0) + ".");
    }
  }
  // Raised only now so that one answer can report both fields, the duplicate included. Nothing has
  // been written at this point.
  errors.raise_if_any();
  app.db.run("INSERT INTO players (user_id, name, name_key, bgg_username) VALUES (?, ?, ?, ?)",
             call.user_id, name, fold(name), bgg_username);
  Json player = Json::object();
  // Must come before any other insert, which would change the last id.
  player["id"] = app.db.last_id();
  player["name"] = name;
  player["plays"] = 0;
  player["wins"] = 0;
  player["win_rate"] = nullptr;
  player["bgg_username"] = bgg_username;
  return json_reply(std::move(player), 201);
}

Reply delete_player(App& app, Call& call) {
  const std::int64_t player_id = call.id_arg(0);
  auto hold = app.db.hold();
  // Their seats go with them; the plays stay.
  app.db.run("DELETE FROM players WHERE id = ? AND user_id = ?", player_id, call.user_id);
  if (app.db.changes() == 0) {
    not_found();
  }
  return empty_reply();
}

Reply get_player(App& app, Call& call) {
  const std::int64_t player_id = call.id_arg(0);
  auto hold = app.db.hold();
  Json player = Json::object();
  {
    // This is the only query here that checks the owner. The later ones filter by player id alone
    // and rely on not_found() having ended the request.
    Stmt row(app.db.handle(),
             "SELECT id, name, bgg_username FROM players WHERE id = ? AND user_id = ?", player_id,
             call.user_id);
    if (!row.step()) {
      not_found();
    }
    player["id"] = row.integer(0);
    player["name"] = row.text(1);
    player["bgg_username"] = row.text(2);
  }
  // SUM over no rows is NULL, hence the COALESCE for a player without plays. A COUNT without GROUP
  // BY gives exactly one row, so step() needs no check.
  Stmt totals(app.db.handle(),
              "SELECT COUNT(*), COALESCE(SUM(won), 0) FROM participants WHERE player_id = ?",
              player_id);
  totals.step();
  const std::int64_t plays = totals.integer(0);
  const std::int64_t wins = totals.integer(1);

  Json head_to_head = Json::array();
  // The join pairs the player's seat with each other seat of the same play, so a play with four
  // players counts once for each of three opponents. The two win counts need not add up to the
  // plays: a play both won counts for both, and one that neither won counts for neither.
  Stmt opponents(app.db.handle(),
                 "SELECT o.player_id, pl.name, COUNT(*), SUM(me.won), SUM(o.won) "
                 "FROM participants me JOIN participants o ON o.play_id = me.play_id "
                 "AND o.player_id != me.player_id JOIN players pl ON pl.id = o.player_id "
                 "WHERE me.player_id = ? GROUP BY o.player_id "
                 "ORDER BY COUNT(*) DESC, pl.name_key, o.player_id",
                 player_id);
  while (opponents.step()) {
    Json opponent = Json::object();
    opponent["id"] = opponents.integer(0);
    opponent["name"] = opponents.text(1);
    Json item = Json::object();
    item["opponent"] = std::move(opponent);
    item["plays"] = opponents.integer(2);
    item["my_wins"] = opponents.integer(3);
    item["their_wins"] = opponents.integer(4);
    head_to_head.push_back(std::move(item));
  }

  Json most_won = Json::array();
  // Grouping by id rather than title keeps two games with the same title apart.
  Stmt won(app.db.handle(),
           "SELECT g.title, COUNT(*) FROM participants me JOIN plays p ON p.id = me.play_id "
           "JOIN games g ON g.id = p.game_id WHERE me.player_id = ? AND me.won = 1 "
           "GROUP BY g.id ORDER BY COUNT(*) DESC, g.title, g.id LIMIT ?",
           player_id, RECORD_ITEMS);
  while (won.step()) {
    Json item = Json::object();
    item["title"] = won.text(0);
    item["wins"] = won.integer(1);
    most_won.push_back(std::move(item));
  }

  Json recent = Json::array();
  // The play id settles the order of plays on the same date, with the higher id first.
  Stmt latest(app.db.handle(),
              "SELECT p.date_played, me.score, g.title, me.won FROM participants me "
              "JOIN plays p ON p.id = me.play_id JOIN games g ON g.id = p.game_id "
              "WHERE me.player_id = ? ORDER BY p.date_played DESC, p.id DESC LIMIT ?",
              player_id, RECORD_ITEMS);
  while (latest.step()) {
    Json item = Json::object();
    item["date_played"] = latest.text(0);
    item["score"] = latest.value(1);
    item["game_title"] = latest.text(2);
    item["won"] = latest.integer(3) != 0;
    recent.push_back(std::move(item));
  }

  Json record = Json::object();
  record["player"] = std::move(player);
  record["plays"] = plays;
  record["wins"] = wins;
  record["win_rate"] = win_rate(plays, wins);
  record["head_to_head"] = std::move(head_to_head);
  record["most_won"] = std::move(most_won);
  record["recent"] = std::move(recent);
  return json_reply(std::move(record));
}

Reply get_stats(App& app, Call& call) {
  const std::int64_t user = call.user_id;
  auto hold = app.db.hold();
  Json stats = Json::object();
  stats["total_games"] =
      app.db.scalar("SELECT COUNT(*) FROM entries WHERE user_id = ?", user).value_or(0);
  stats["total_plays"] =
      app.db.scalar("SELECT COUNT(*) FROM plays WHERE user_id = ?", user).value_or(0);
  stats["unique_played"] =
      app.db.scalar("SELECT COUNT(DISTINCT game_id) FROM plays WHERE user_id = ?", user)
          .value_or(0);
  // The numbered ?1 lets one bound user id serve both the entries and the plays.
  stats["unplayed_owned"] =
      app.db
          .scalar(
              "SELECT COUNT(*) FROM entries e WHERE e.user_id = ?1 AND e.status = 'own' AND "
              "NOT EXISTS (SELECT 1 FROM plays p WHERE p.user_id = ?1 AND p.game_id = e.game_id)",
              user)
          .value_or(0);

  // Averaged here rather than in SQL because rating_value() has to read each rating first. Entries
  // without a usable rating don't count in the divisor: 7, 7.5, 8.2 and a null give 22.7 / 3,
  // rounded to 7.57. With no usable rating the answer is null.
  double sum = 0;
  int rated = 0;
  Stmt ratings(app.db.handle(),
               "SELECT g.bgg_rating FROM entries e JOIN games g ON g.id = e.game_id "
               "WHERE e.user_id = ?",
               user);
  while (ratings.step()) {
    if (auto rating = rating_value(ratings.value(0))) {
      sum += *rating;
      ++rated;
    }
  }
  stats["avg_bgg_rating"] = rated > 0 ? Json(std::round(sum / rated * 100) / 100) : Json();

  // Twelve months up to the current one, in the server's local time.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Months become one running number, so stepping over a year's end needs no special case. March
  // 2024 is 2024 * 12 + 2 = 24290; eleven months back is 24279, which month_text() turns into
  // "2023-04".
  const int current = (today.tm_year + 1900) * 12 + today.tm_mon;
  auto month_text = [](int index) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", index / 12, index % 12 + 1);
    return std::string(buffer);
  };
  std::map<std::string, std::int64_t> per_month;
  // The upper bound is the first day of next month and is left out, so plays dated later are not
  // counted. The dates compare as text, which works because month_text() pads with zeros.
  Stmt months(app.db.handle(),
              "SELECT substr(date_played, 1, 7), COUNT(*) FROM plays WHERE user_id = ? "
              "AND date_played >= ? AND date_played < ? GROUP BY substr(date_played, 1, 7)",
              user, month_text(current - 11) + "-01", month_text(current + 1) + "-01");
  while (months.step()) {
    per_month[months.text(0)] = months.integer(1);
  }
  Json monthly = Json::array();
  // Months without plays have no row in the result, so the loop runs over the months themselves
  // and fills in 0, oldest first.
  for (int index = current - 11; index <= current; ++index) {
    Json item = Json::object();
    item["label"] = MONTH_NAMES[index % 12];
    auto it = per_month.find(month_text(index));
    item["count"] = it != per_month.end() ? it->second : 0;
    monthly.push_back(std::move(item));
  }
  stats["monthly"] = std::move(monthly);
  stats["leaderboard"] = roster(app, user);

  Json top_games = Json::array();
  Stmt top(app.db.handle(),
           "SELECT g.title, MAX(p.date_played), COUNT(*) FROM plays p "
           "JOIN games g ON g.id = p.game_id WHERE p.user_id = ? GROUP BY p.game_id "
           "ORDER BY COUNT(*) DESC, MAX(p.date_played) DESC, g.title LIMIT ?",
           user, TOP_GAMES);
  while (top.step()) {
    Json item = Json::object();
    item["title"] = top.text(0);
    item["last_played"] = top.text(1);
    item["play_count"] = top.integer(2);
    top_games.push_back(std::move(item));
  }
  stats["top_games"] = std::move(top_games);

  Json shelf = Json::array();
  // Uses the same condition as unplayed_owned but stops at SHELF_ITEMS, so that count can be
  // higher than the length of this list. The entries waiting longest come first.
  Stmt unplayed(app.db.handle(),
                "SELECT e.date_added, " LUDARO_GAME_COLUMNS
                " FROM entries e JOIN games g ON g.id = e.game_id WHERE e.user_id = ?1 "
                "AND e.status = 'own' AND NOT EXISTS (SELECT 1 FROM plays p "
                "WHERE p.user_id = ?1 AND p.game_id = e.game_id) "
                "ORDER BY e.date_added, e.id LIMIT ?2",
                user, SHELF_ITEMS);
  while (unplayed.step()) {
    Json item = Json::object();
    // The game columns start at 1 because date_added takes column 0; a column added before them
    // must move this offset too.
    item["game"] = game_json(app, unplayed, 1);
    item["date_added"] = unplayed.text(0);
    shelf.push_back(std::move(item));
  }
  stats["shelf_of_shame"] = std::move(shelf);
  return json_reply(std::move(stats));
}

}  // namespace ludaro::devserver
