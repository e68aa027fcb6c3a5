// The one client of the ludaro server's HTTP API.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "records.h"

namespace ludaro {

// The most of an answer's body that a call reads; past it the call fails as a
// transfer that broke off. Far above any real answer: the development server's
// 3,000-game collection is 1.7 MB, and a few kilobytes of description per game
// would keep one under about 10 MB.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{64} << 20;  // 64 MiB

// A whole exchange, from the request to the last byte of the answer, ends
// after this many of the operation's waits for data. A real answer needs one
// wait for the server's work and a few for its body, the largest collection's
// over a slow link included; a server that trickles a byte or an interim head
// now and then never goes silent, and only this bound ends its call.
inline constexpr int WHOLE_EXCHANGE_WAITS = 8;
// The play sync's own bound: the server pulls the plays from BoardGameGeek,
// which may keep it silent for the sync's whole wait of 180 s more than once.
inline constexpr std::chrono::seconds SYNC_WHOLE_EXCHANGE{15 * 60};

// What a failed server call ends with.
enum class FailureKind {
  connection,  // no answer: no connection (a proxy that cannot be used included), or it
               // broke before the head arrived
  timeout,     // connected, then silence past the time limit before the head arrived, or
               // the whole exchange past its bound
  status,      // the server answered with a status outside 200..299; carries the answer
  other,       // anything else: bad base URL, a body that broke off or stalled past the
               // limit, a success answer that is not JSON
};

class RequestFailure : public std::exception {
 public:
  RequestFailure(FailureKind kind, std::string detail = {});
  RequestFailure(int status, std::string body);

  FailureKind kind() const noexcept { return kind_; }
  // Only for kind status; 0 and empty otherwise.
  int status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  FailureKind kind_;
  int status_ = 0;
  std::string body_;
  std::string detail_;
};

// What a record reader made of an answer (an optional value or a shared
// record); an answer it could make nothing of fails the call like one without
// an HTTP answer, so the caller's fallback sentence words it.
// An address as the client uses it: every trailing "/" removed.
std::string without_trailing_slashes(std::string url);

template <typename Read>
auto usable(Read read, const char* what) {
  if (!read) {
    throw RequestFailure(FailureKind::other, std::string("the answer is not ") + what);
  }
  if constexpr (requires { read.value(); }) {
    return std::move(*read);
  } else {
    return read;
  }
}

// Thread-safe: any number of calls may run at once. All of them go through one
// network thread per client, which owns the connection pool and the in-memory
// cookie jar. Destroy a client only when no call is running or about to start.
class APIClient {
 public:
  // time_scale shrinks every time limit (tests only); 1.0 in the program.
  explicit APIClient(std::string base_url, std::optional<std::string> token = std::nullopt,
                     double time_scale = 1.0);
  ~APIClient();
  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  // Written on the main thread; every call copies both under one lock at its start.
  void set_base_url(std::string base_url);  // trailing slashes removed
  std::string base_url() const;
  void set_token(std::optional<std::string> token);
  std::optional<std::string> token() const;
  // Both at once, so that no call ever pairs a token with another server.
  void set_session(std::string base_url, std::optional<std::string> token);

  // Each operation blocks until the answer is complete and throws RequestFailure.
  Json login(const std::string& username, const std::string& password);
  // "register" is a C++ keyword.
  Json register_account(const std::string& username, const std::string& email,
                        const std::string& password, const std::string& first_name = "");
  // The same two on the server at `base_url` (trailing slashes removed), whatever
  // the client's own address: a sign-in window tries a server without moving
  // the session of the windows that use this client.
  Json login_at(const std::string& base_url, const std::string& username,
                const std::string& password);
  Json register_account_at(const std::string& base_url, const std::string& username,
                           const std::string& email, const std::string& password,
                           const std::string& first_name = "");
  Json get_collection();
  Json update_entry(std::int64_t entry_id, const Json& fields);  // fields: an object, sent in order
  void remove_entry(std::int64_t entry_id);
  Json search_bgg(const std::string& query);
  Json import_bgg(std::int64_t bgg_id, const std::string& entry_status = "own");
  Json get_plays(std::int64_t game_id);
  Json log_play(std::int64_t game_id, const std::string& date_played,
                std::optional<std::int64_t> num_players, const std::string& notes,
                const std::optional<Json>& participants = std::nullopt);
  Json update_play(std::int64_t play_id, const std::string& date_played,
                   std::optional<std::int64_t> num_players, const std::string& notes,
                   const std::optional<Json>& participants = std::nullopt);
  void delete_play(std::int64_t play_id);
  Json get_players();
  Json add_player(const std::string& name, const std::string& bgg_username = "");
  void delete_player(std::int64_t player_id);
  Json get_player(std::int64_t player_id);
  Json get_stats();
  Json sync_bgg_plays();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ludaro
