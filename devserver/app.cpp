/*
 * Provides what the request handlers share: replies and errors, access to the request, the sign-up
 * limit, the tables, and the queries that turn rows into JSON. Errors travel as a thrown
 * HttpError, so a helper can end a request from any depth. The JSON builders read columns by
 * position, so a SELECT and its reader must change together. Plays are written through
 * insert_play, both for one play and for the fixture sync, and it resolves names to players on the
 * way. None of the functions here takes a database hold or opens a transaction; a caller that
 * needs several steps to act as one must do so.
 */
#include "app.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "text.h"

namespace ludaro::devserver {

Reply json_reply(Json body, int status) {
  Reply reply;
  reply.status = status;
  reply.json = std::move(body);
  return reply;
}

Reply empty_reply(int status) {
  Reply reply;
  reply.status = status;
  return reply;
}

// Never returns, so code after a guarded call may rely on the condition it ruled out.
void fail(int status, std::string detail) {
  Json body = Json::object();
  body["detail"] = std::move(detail);
  throw HttpError(status, std::move(body));
}

void not_found() {
  fail(404, "Not found.");
}

// Messages for one field pile up in the order they were added, giving for example {"password":
// ["too short", "entirely numeric"]}.
void FieldErrors::add(std::string_view field, std::string message) {
  const std::string key(field);
  if (!errors_.contains(key)) {
    errors_[key] = Json::array();
  }
  errors_[key].push_back(std::move(message));
}

// Does nothing without errors. Otherwise it ends the request with status 400 and the whole
// field-to-messages object as the body, so that a form can show every problem at once.
void FieldErrors::raise_if_any() const {
  if (!errors_.empty()) {
    throw HttpError(400, errors_);
  }
}

Call::Call(const httplib::Request& http, std::vector<std::string> args)
    : http_(http), args_(std::move(args)) {}

const std::string& Call::remote_addr() const {
  return http_.remote_addr;
}

// Parses on the first call and keeps the result, so handlers may call it repeatedly. A blank body
// counts as an empty object, which lets the handler report its missing fields by name instead of a
// JSON error.
const Json& Call::body() {
  if (!body_) {
    if (trim(http_.body).empty()) {
      body_ = Json::object();
    } else {
      // The false turns parse exceptions off; bad input comes back as a discarded value, which is
      // answered with 400 below.
      Json parsed = Json::parse(http_.body, nullptr, false);
      if (parsed.is_discarded()) {
        fail(400, "The request body is not valid JSON.");
      }
      // Valid JSON such as [1] or 5 is refused too, because readers like read_text look fields up
      // by key.
      if (!parsed.is_object()) {
        fail(400, "The request body must be a JSON object.");
      }
      body_ = std::move(parsed);
    }
  }
  return *body_;
}

// A path part that is no id means there is no such resource, hence 404 and not 400. The id may
// still be negative or unknown; the query that uses it finds nothing then.
std::int64_t Call::id_arg(std::size_t index) const {
  const std::string& text = args_.at(index);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12" gives 12, while "12a" stops at the "a". An empty text or
  // a number too large for 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size()) {
    not_found();
  }
  return value;
}

// A missing parameter and an empty one both give an empty string.
std::string Call::query(const std::string& name) const {
  return http_.has_param(name) ? http_.get_param_value(name) : std::string();
}

// A sliding window of one hour for each address, oldest attempt first. With a limit of 3 and
// attempts at minutes 0, 10 and 20, one at minute 30 is refused; at minute 60 the first has
// expired and a new one is let in.
bool SignupThrottle::allow(const std::string& address, int limit) {
  // The steady clock, so that setting the system time neither frees nor locks out an address.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto& times = attempts_[address];
  while (!times.empty() && now - times.front() >= std::chrono::hours(1)) {
    times.pop_front();
  }
  // Compared as signed numbers, so a negative limit refuses everyone instead of turning into a
  // huge one. A refused attempt is not recorded, so retrying does not prolong the wait.
  if (static_cast<std::int64_t>(times.size()) >= limit) {
    return false;
  }
  times.push_back(now);
  return true;
}

// Can run at every start, since existing tables and indexes are left alone. For the same reason a
// column changed here does not reach a database that already has the table.
void create_schema(Db& db) {
  // The columns bgg_rating, bgg_weight and score have no type on purpose of storage: SQLite then
  // keeps an integer, a fraction or a text as it was given. A UNIQUE constraint treats NULLs as
  // distinct, so a user can have many plays without a bgg_play_id and still not store the same one
  // twice.
  db.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL,
  first_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 0,
  date_joined TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS verifications (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY,
  bgg_id INTEGER UNIQUE,
  title TEXT NOT NULL,
  year_published INTEGER,
  min_players INTEGER,
  max_players INTEGER,
  min_playtime INTEGER,
  max_playtime INTEGER,
  bgg_rating,
  bgg_weight,
  pictures TEXT NOT NULL DEFAULT 'both',
  description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS entries (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  game_id INTEGER NOT NULL REFERENCES games(id),
  status TEXT NOT NULL CHECK (status IN ('own', 'want', 'wish', 'played', 'solo')),
  personal_rating INTEGER CHECK (personal_rating BETWEEN 1 AND 10),
  notes TEXT NOT NULL DEFAULT '',
  date_added TEXT NOT NULL,
  UNIQUE (user_id, game_id)
);
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  bgg_username TEXT NOT NULL DEFAULT '',
  UNIQUE (user_id, name_key)
);
CREATE TABLE IF NOT EXISTS plays (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  game_id INTEGER NOT NULL REFERENCES games(id),
  date_played TEXT NOT NULL,
  num_players INTEGER,
  notes TEXT NOT NULL DEFAULT '',
  bgg_play_id INTEGER,
  UNIQUE (user_id, bgg_play_id)
);
CREATE INDEX IF NOT EXISTS plays_by_game ON plays (user_id, game_id);
CREATE INDEX IF NOT EXISTS plays_by_date ON plays (user_id, date_played);
CREATE TABLE IF NOT EXISTS participants (
  id INTEGER PRIMARY KEY,
  play_id INTEGER NOT NULL REFERENCES plays(id) ON DELETE CASCADE,
  player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
  won INTEGER NOT NULL DEFAULT 0,
  score,
  seat INTEGER NOT NULL,
  UNIQUE (play_id, player_id)
);
CREATE INDEX IF NOT EXISTS participants_by_player ON participants (player_id);
)sql");
}

// Returns nothing for a missing, null or non-string field, and records an error in each case
// except a missing field without a `required` message. An empty string is returned as a value;
// whether blank is allowed is the caller's decision.
std::optional<std::string> read_text(const Json& body, std::string_view key, FieldErrors& errors,
                                     const char* required) {
  auto it = body.find(key);
  if (it == body.end()) {
    if (required != nullptr) {
      errors.add(key, required);
    }
    return std::nullopt;
  }
  if (it->is_null()) {
    errors.add(key, "This field may not be null.");
    return std::nullopt;
  }
  if (!it->is_string()) {
    errors.add(key, "Not a valid string.");
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::string_view status_label(std::string_view key) {
  for (const auto& [status, label] : STATUSES) {
    if (status == key) {
      return label;
    }
  }
  // An unknown key gives an empty label, not an error.
  return {};
}

// Reads twelve columns from `first` on, in the order of LUDARO_GAME_COLUMNS: the id, the title,
// seven numbers, the pictures key, the description and bgg_id. Columns that may be NULL are read
// with value, the others with integer or text.
Json game_json(const App& app, const Stmt& row, int first) {
  const std::int64_t id = row.integer(first);
  Json game = Json::object();
  game["id"] = id;
  game["title"] = row.text(first + 1);
  game["year_published"] = row.value(first + 2);
  game["min_players"] = row.value(first + 3);
  game["max_players"] = row.value(first + 4);
  game["min_playtime"] = row.value(first + 5);
  game["max_playtime"] = row.value(first + 6);
  game["bgg_rating"] = row.value(first + 7);
  game["bgg_weight"] = row.value(first + 8);
  const std::string media = app.settings.base_url + "/media/games/" + std::to_string(id);
  // A picture can be absent in two ways, an empty string or null, and clients have to cope with
  // both: one case blanks only the thumbnail, another sends null for it and an empty image_url.
  switch (pictures_from_key(row.text(first + 9))) {
    case Pictures::both:
      game["thumbnail_url"] = media + "/thumbnail.png";
      game["image_url"] = media + "/cover.png";
      break;
    case Pictures::blank_thumbnail:
      game["thumbnail_url"] = "";
      game["image_url"] = media + "/cover.png";
      break;
    case Pictures::none:
      game["thumbnail_url"] = nullptr;
      game["image_url"] = "";
      break;
  }
  game["description"] = row.text(first + 10);
  game["bgg_id"] = row.value(first + 11);
  return game;
}

namespace {

// Columns 0 to 5 belong to the entry and the game's start at 6, the offset entry_json passes on.
// The text ends inside its WHERE clause, so callers append " AND ..." or " ORDER BY ..." and bind
// the user first. Counting plays in a subquery keeps one row per entry, with 0 where there are
// none.
constexpr const char* ENTRY_SELECT =
    "SELECT e.id, e.status, e.personal_rating, e.notes, e.date_added, "
    "(SELECT COUNT(*) FROM plays p WHERE p.user_id = e.user_id AND p.game_id = "
    "e.game_id), " LUDARO_GAME_COLUMNS
    " FROM entries e JOIN games g ON g.id = e.game_id WHERE e.user_id = ?";

Json entry_json(const App& app, const Stmt& row) {
  Json entry = Json::object();
  entry["id"] = row.integer(0);
  entry["game"] = game_json(app, row, 6);
  const std::string status = row.text(1);
  entry["status"] = status;
  entry["status_display"] = std::string(status_label(status));
  entry["personal_rating"] = row.value(2);
  entry["notes"] = row.text(3);
  entry["date_added"] = row.text(4);
  entry["play_count"] = row.integer(5);
  return entry;
}

}  // namespace

// The user is part of the condition, so another user's entry looks just like one that does not
// exist.
std::optional<Json> find_entry(App& app, std::int64_t user_id, std::int64_t entry_id) {
  Stmt row(app.db.handle(), std::string(ENTRY_SELECT) + " AND e.id = ?", user_id, entry_id);
  if (!row.step()) {
    return std::nullopt;
  }
  return entry_json(app, row);
}

Json all_entries(App& app, std::int64_t user_id) {
  Json entries = Json::array();
  // The id settles the order of entries with the same date, so the list does not shuffle between
  // requests.
  Stmt row(app.db.handle(), std::string(ENTRY_SELECT) + " ORDER BY e.date_added DESC, e.id DESC",
           user_id);
  while (row.step()) {
    entries.push_back(entry_json(app, row));
  }
  return entries;
}

// Finds the game by bgg_id or adds it. A row that exists is returned unchanged, even when the
// catalogue's details differ from it.
std::int64_t game_row(App& app, const CatalogueGame& game) {
  if (auto id = app.db.scalar("SELECT id FROM games WHERE bgg_id = ?", game.bgg_id)) {
    return *id;
  }
  app.db.run(
      "INSERT INTO games (bgg_id, title, year_published, min_players, max_players, min_playtime, "
      "max_playtime, bgg_rating, bgg_weight, pictures, description) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      game.bgg_id, game.title, game.year_published, game.min_players, game.max_players,
      game.min_playtime, game.max_playtime, game.bgg_rating, game.bgg_weight,
      pictures_key(game.pictures), game.description);
  return app.db.last_id();
}

// A game is visible to a user who has it in their list or has logged a play of it, so it stays
// visible after its entry is deleted while plays remain. The numbered ?1 and ?2 let two bound
// values fill four places.
bool game_visible(App& app, std::int64_t user_id, std::int64_t game_id) {
  return app.db
      .scalar(
          "SELECT EXISTS (SELECT 1 FROM entries WHERE user_id = ?1 AND game_id = ?2) "
          "OR EXISTS (SELECT 1 FROM plays WHERE user_id = ?1 AND game_id = ?2)",
          user_id, game_id)
      .value_or(0);
}

namespace {

// Plays of the query `where` (over plays aliased "p", with the user as ?1
// and one more value as ?2), newest first, with their seats.
Json load_plays(App& app, const std::string& where, std::int64_t user_id, std::int64_t value) {
  // All seats are fetched in one query and grouped by play id, so the number of queries does not
  // grow with the number of plays. `where` becomes part of both statements: it must be fixed text,
  // with the values going through ?1 and ?2.
  std::map<std::int64_t, Json> seats;
  std::map<std::int64_t, std::string> winners;
  Stmt seat(app.db.handle(),
            "SELECT pa.play_id, pa.player_id, pl.name, pa.won, pa.score FROM participants pa "
            "JOIN players pl ON pl.id = pa.player_id JOIN plays p ON p.id = pa.play_id WHERE " +
                where + " ORDER BY pa.play_id, pa.won DESC, pa.seat, pa.id",
            user_id, value);
  // Rows arrive with the winners of each play first and then in seating order, which is also the
  // order of the participants in the answer.
  while (seat.step()) {
    const std::int64_t play_id = seat.integer(0);
    Json item = Json::object();
    item["player_id"] = seat.integer(1);
    item["name"] = seat.text(2);
    item["won"] = seat.integer(3) != 0;
    item["score"] = seat.value(4);
    if (item["won"].get<bool>()) {
      auto& winner = winners[play_id];
      // Several winners are joined: if Ana and Ben both won, the text becomes "Ana, Ben".
      winner += (winner.empty() ? "" : ", ") + seat.text(2);
    }
    auto [it, inserted] = seats.try_emplace(play_id, Json::array());
    it->second.push_back(std::move(item));
  }
  Json plays = Json::array();
  Stmt row(app.db.handle(),
           "SELECT p.id, p.date_played, p.num_players, p.notes FROM plays p WHERE " + where +
               " ORDER BY p.date_played DESC, p.id DESC",
           user_id, value);
  while (row.step()) {
    const std::int64_t id = row.integer(0);
    Json play = Json::object();
    play["id"] = id;
    play["date_played"] = row.text(1);
    play["num_players"] = row.value(2);
    play["notes"] = row.text(3);
    // A play without a winner gets an empty string and one without seats an empty array, so
    // neither field is ever missing.
    play["winner"] = winners.contains(id) ? winners[id] : std::string();
    play["participants"] = seats.contains(id) ? seats[id] : Json::array();
    plays.push_back(std::move(play));
  }
  return plays;
}

}  // namespace

Json plays_of_game(App& app, std::int64_t user_id, std::int64_t game_id) {
  return load_plays(app, "p.user_id = ?1 AND p.game_id = ?2", user_id, game_id);
}

// The id is a primary key, so the list holds one play at most. A play of another user gives
// nothing, as an unknown one does.
std::optional<Json> find_play(App& app, std::int64_t user_id, std::int64_t play_id) {
  Json plays = load_plays(app, "p.user_id = ?1 AND p.id = ?2", user_id, play_id);
  if (plays.empty()) {
    return std::nullopt;
  }
  return plays.at(0);
}

// A percentage with one decimal, or null without plays. It is rounded in tenths: 1 win in 3 plays
// gives 333 and so 33.3.
Json win_rate(std::int64_t plays, std::int64_t wins) {
  if (plays <= 0) {
    return nullptr;
  }
  const auto tenths = static_cast<std::int64_t>(
      std::llround(static_cast<double>(wins) * 1000.0 / static_cast<double>(plays)));
  // Whole percentages go out as integers: 1 win in 2 plays gives 500 tenths and is sent as 50, not
  // 50.0.
  if (tenths % 10 == 0) {
    return tenths / 10;
  }
  return static_cast<double>(tenths) / 10.0;
}

Json roster(App& app, std::int64_t user_id) {
  struct Row {
    std::int64_t id;
    std::string name;
    std::string folded;
    std::string bgg_username;
    std::int64_t plays;
    std::int64_t wins;
    double rate;
  };
  std::vector<Row> rows;
  // The LEFT JOIN keeps players who never took part. Counting pa.id gives them 0 rather than 1,
  // and COALESCE replaces the NULL sum of their wins.
  Stmt row(app.db.handle(),
           "SELECT p.id, p.name, p.bgg_username, COUNT(pa.id), COALESCE(SUM(pa.won), 0) "
           "FROM players p LEFT JOIN participants pa ON pa.player_id = p.id "
           "WHERE p.user_id = ? GROUP BY p.id",
           user_id);
  while (row.step()) {
    const std::int64_t plays = row.integer(3);
    const std::int64_t wins = row.integer(4);
    // A rate of -1 ranks players without plays below those who played and lost every time, whose
    // rate is 0. The name is folded once here instead of in each comparison.
    rows.push_back({row.integer(0), row.text(1), fold(row.text(1)), row.text(2), plays, wins,
                    plays > 0 ? static_cast<double>(wins) / static_cast<double>(plays) : -1.0});
  }
  // Most wins first, then the better rate, then the name, and last the id, so that no two rows
  // tie. With 3 wins each, 3 of 4 plays comes before 3 of 6. The rate compared is the exact one,
  // not the rounded percentage.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.wins != b.wins) {
      return a.wins > b.wins;
    }
    if (a.rate != b.rate) {
      return a.rate > b.rate;
    }
    if (a.folded != b.folded) {
      return a.folded < b.folded;
    }
    return a.id < b.id;
  });
  Json players = Json::array();
  for (const Row& r : rows) {
    Json player = Json::object();
    player["id"] = r.id;
    player["name"] = r.name;
    player["plays"] = r.plays;
    player["wins"] = r.wins;
    player["win_rate"] = win_rate(r.plays, r.wins);
    player["bgg_username"] = r.bgg_username;
    players.push_back(std::move(player));
  }
  return players;
}

// Gives 0 when the user has no player of that name. SQLite numbers new rows from 1, so 0 does not
// clash with a player stored here.
std::int64_t player_named(App& app, std::int64_t user_id, std::string_view name) {
  return app.db
      .scalar("SELECT id FROM players WHERE user_id = ? AND name_key = ?", user_id,
              fold(trim(name)))
      .value_or(0);
}

namespace {

// Settles each seat's player in three steps: the given id, else an existing player of that name,
// else a new one. A given id is used unchecked, so the caller must pass only the user's own
// players.
void insert_seats(App& app, std::int64_t user_id, std::int64_t play_id,
                  const std::vector<Seat>& seats) {
  int index = 0;
  for (const Seat& seat : seats) {
    std::int64_t player_id = seat.player_id;
    if (player_id == 0) {
      // Looked up seat by seat, after earlier seats have added their players. A new name listed
      // twice therefore finds the same player, and UNIQUE (play_id, player_id) does not admit that
      // second seat.
      player_id = player_named(app, user_id, seat.new_name);
    }
    if (player_id == 0) {
      const std::string name = trim(seat.new_name);
      app.db.run("INSERT INTO players (user_id, name, name_key) VALUES (?, ?, ?)", user_id, name,
                 fold(name));
      player_id = app.db.last_id();
    }
    // The position in the list, from 0, is stored as the seat, which load_plays sorts by.
    app.db.run(
        "INSERT INTO participants (play_id, player_id, won, score, seat) VALUES (?, ?, ?, ?, ?)",
        play_id, player_id, seat.won, seat.score, index++);
  }
}

}  // namespace

// Writes the play first because its seats refer to its id. These are several statements, so the
// caller needs a transaction if a failing seat must not leave the play behind. num_players is
// stored as given and is not derived from the seats.
std::int64_t insert_play(App& app, std::int64_t user_id, std::int64_t game_id,
                         const std::string& date_played, std::optional<std::int64_t> num_players,
                         const std::string& notes, const std::vector<Seat>& seats,
                         std::optional<std::int64_t> bgg_play_id) {
  app.db.run(
      "INSERT INTO plays (user_id, game_id, date_played, num_players, notes, bgg_play_id) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      user_id, game_id, date_played, num_players, notes, bgg_play_id);
  const std::int64_t play_id = app.db.last_id();
  insert_seats(app, user_id, play_id, seats);
  return play_id;
}

void replace_seats(App& app, std::int64_t user_id, std::int64_t play_id,
                   const std::vector<Seat>& seats) {
  // The old rows must go first, or a player who stays in the play would break the UNIQUE
  // constraint. Only seats are deleted: a player left without any play remains in the roster.
  app.db.run("DELETE FROM participants WHERE play_id = ?", play_id);
  insert_seats(app, user_id, play_id, seats);
}

// Returns nothing when the fixture has no such account or no plays for it; otherwise the counts,
// which may both be 0.
std::optional<SyncCounts> sync_from_fixture(App& app, std::int64_t user_id,
                                            const std::string& username, std::size_t limit) {
  const Json& accounts = bundled_bgg_plays().at("accounts");
  const std::string key = fold(username);
  const Json* plays = nullptr;
  for (const auto& [name, items] : accounts.items()) {
    if (fold(name) == key) {
      plays = &items;
    }
  }
  if (plays == nullptr || plays->empty()) {
    return std::nullopt;
  }
  SyncCounts counts;
  std::size_t seen = 0;
  for (const Json& play : *plays) {
    // The limit counts plays looked at, not plays imported. With a limit of 2 and the first two
    // already stored, the third is not reached.
    if (seen++ >= limit) {
      break;
    }
    // Only games in the user's own list are imported. Plays of other games are passed over and
    // appear in neither count.
    const auto game_id = app.db.scalar(
        "SELECT g.id FROM entries e JOIN games g ON g.id = e.game_id "
        "WHERE e.user_id = ? AND g.bgg_id = ?",
        user_id, play.at("bgg_id").get<std::int64_t>());
    if (!game_id) {
      continue;
    }
    const auto bgg_play_id = play.at("bgg_play_id").get<std::int64_t>();
    // Makes a repeated sync harmless: a play stored earlier is counted as skipped and keeps any
    // changes made to it since.
    if (app.db.scalar("SELECT id FROM plays WHERE user_id = ? AND bgg_play_id = ?", user_id,
                      bgg_play_id)) {
      ++counts.skipped;
      continue;
    }
    std::vector<Seat> seats;
    // The fixture knows players by name only, so insert_seats matches them to the user's players
    // or adds them. A missing list gives a play without seats, and a missing score becomes null.
    for (const Json& player : play.value("players", Json::array())) {
      Seat seat;
      seat.new_name = player.at("name").get<std::string>();
      seat.won = player.value("won", false);
      seat.score = player.value("score", Json());
      seats.push_back(std::move(seat));
    }
    // Stays unset when the fixture gives no number, so the play is stored without one instead of
    // with a guess from its seats.
    std::optional<std::int64_t> num_players;
    if (play.contains("num_players")) {
      num_players = play.at("num_players").get<std::int64_t>();
    }
    insert_play(app, user_id, *game_id, play.at("date_played").get<std::string>(), num_players,
                play.value("notes", ""), seats, bgg_play_id);
    ++counts.imported;
  }
  return counts;
}

}  // namespace ludaro::devserver
