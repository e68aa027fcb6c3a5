// The state every request handler shares, the errors handlers raise, and
// the records they answer with.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "db.h"
#include "json.h"
#include "pictures.h"

namespace httplib {
struct Request;
}

namespace ludaro::devserver {

struct Settings {
  // Where clients reach this server, without a trailing slash; picture
  // addresses are made absolute with it.
  std::string base_url;
  bool auto_verify = false;
  // Sign-up attempts allowed per client address and hour.
  int signup_limit = 10;
  // Collection answers carry odd entries, as servers in the wild send them.
  bool odd_entries = false;
};

// What a handler answers: a JSON body, raw bytes, or nothing.
struct Reply {
  int status = 200;
  std::optional<Json> json;
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(Json body, int status = 200);
Reply empty_reply(int status = 204);

// Thrown by handlers to answer with an error status and body.
class HttpError : public std::exception {
 public:
  HttpError(int status, Json body) : status_(status), body_(std::move(body)) {}
  int status() const { return status_; }
  const Json& body() const { return body_; }
  const char* what() const noexcept override { return "request refused"; }

 private:
  int status_;
  Json body_;
};

// Answers {"detail": ...} with the status.
[[noreturn]] void fail(int status, std::string detail);
[[noreturn]] void not_found();

// Messages per refused field, in the order they were found.
class FieldErrors {
 public:
  void add(std::string_view field, std::string message);
  bool has(std::string_view field) const { return errors_.contains(field); }
  bool empty() const { return errors_.empty(); }
  // Answers 400 with every refused field when there is one.
  void raise_if_any() const;

 private:
  Json errors_ = Json::object();
};

// One API request as a handler sees it.
class Call {
 public:
  Call(const httplib::Request& http, std::vector<std::string> args);

  const httplib::Request& http() const { return http_; }
  const std::string& remote_addr() const;
  // The parsed body: an empty object for an empty body; 400 when it is not
  // JSON or not an object.
  const Json& body();
  // A numeric path part; ids beyond 64 bits name nothing.
  std::int64_t id_arg(std::size_t index) const;
  const std::string& arg(std::size_t index) const { return args_.at(index); }
  std::string query(const std::string& name) const;

  std::int64_t user_id = 0;
  std::string username;

 private:
  const httplib::Request& http_;
  std::vector<std::string> args_;
  std::optional<Json> body_;
};

// Counts sign-up attempts per client address over the last hour.
class SignupThrottle {
 public:
  bool allow(const std::string& address, int limit);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> attempts_;
};

struct App {
  App(Db& database, const Catalogue& games, Settings options)
      : db(database), catalogue(games), settings(std::move(options)) {}

  Db& db;
  const Catalogue& catalogue;
  Settings settings;
  PictureCache pictures;
  SignupThrottle throttle;
};

void create_schema(Db& db);

// ---------------------------------------------------------------------------
// Field readers for request bodies. Each records its refusal in `errors`
// and gives nothing then.

// A text member. Absent gives nothing without an error unless `required`
// names the message for a missing value.
std::optional<std::string> read_text(const Json& body, std::string_view key, FieldErrors& errors,
                                     const char* required = nullptr);

// ---------------------------------------------------------------------------
// Records

// The five collection statuses: key and label.
inline constexpr std::pair<std::string_view, std::string_view> STATUSES[] = {
    {"own", "Own"},
    {"want", "Want to Buy"},
    {"wish", "Wishlist"},
    {"played", "Played"},
    {"solo", "Solo"}};

// The label of a status key; empty for an unknown key.
std::string_view status_label(std::string_view key);

// The columns game_json reads, for a games table aliased "g".
#define LUDARO_GAME_COLUMNS                                                         \
  "g.id, g.title, g.year_published, g.min_players, g.max_players, g.min_playtime, " \
  "g.max_playtime, g.bgg_rating, g.bgg_weight, g.pictures, g.description, g.bgg_id"

// A Game from LUDARO_GAME_COLUMNS starting at column `first`.
Json game_json(const App& app, const Stmt& row, int first);

// The user's collection entry, or nothing.
std::optional<Json> find_entry(App& app, std::int64_t user_id, std::int64_t entry_id);
// Every entry of the user, newest first.
Json all_entries(App& app, std::int64_t user_id);

// The games row of a catalogue game, made on first use.
std::int64_t game_row(App& app, const CatalogueGame& game);

// A game the user may see: in their collection or with plays of theirs.
bool game_visible(App& app, std::int64_t user_id, std::int64_t game_id);

// Plays of one game, newest first, or the one play with that id.
Json plays_of_game(App& app, std::int64_t user_id, std::int64_t game_id);
std::optional<Json> find_play(App& app, std::int64_t user_id, std::int64_t play_id);

// A percentage with one decimal at most, an integer when whole; null
// without plays.
Json win_rate(std::int64_t plays, std::int64_t wins);

// The roster, best record first: most wins, then best win rate, then name.
Json roster(App& app, std::int64_t user_id);

// One seat of a play to store.
struct Seat {
  std::int64_t player_id = 0;  // 0: a new player, named below
  std::string new_name;
  bool won = false;
  Json score;  // null, an integer, a number or a text
};

// The roster player with this name (compared without case), or 0.
std::int64_t player_named(App& app, std::int64_t user_id, std::string_view name);
// Stores a play and its seats, adding new names to the roster; call inside
// a transaction. Gives the play's id.
std::int64_t insert_play(App& app, std::int64_t user_id, std::int64_t game_id,
                         const std::string& date_played, std::optional<std::int64_t> num_players,
                         const std::string& notes, const std::vector<Seat>& seats,
                         std::optional<std::int64_t> bgg_play_id = std::nullopt);
void replace_seats(App& app, std::int64_t user_id, std::int64_t play_id,
                   const std::vector<Seat>& seats);

struct SyncCounts {
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
};
// Brings in the account's plays from the bundled BoardGameGeek fixture, for
// games in the collection that are not logged yet; `limit` stops after that
// many fixture plays. Nothing when the account has no plays there. Call
// inside a transaction.
std::optional<SyncCounts> sync_from_fixture(App& app, std::int64_t user_id,
                                            const std::string& username,
                                            std::size_t limit = SIZE_MAX);

}  // namespace ludaro::devserver
