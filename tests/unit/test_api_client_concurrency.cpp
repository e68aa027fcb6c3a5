/*
 * Drives one shared APIClient from eight worker threads while another thread keeps changing its
 * token and base URL. After a scripted login, the server's handler echoes each request back, so a
 * worker can compare the answer with what it just sent. Once the threads are joined, the server's
 * request log is checked for count, token and cookie.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api_client.h"
#include "scripted_server.h"

namespace ludaro {
namespace {

using test::Answer;
using test::Request;
using test::ScriptedServer;

constexpr int THREADS = 8;
constexpr int CALLS = 30;  // per thread, three operations each

// The server echoes what each request asked for, so every caller can check
// that the answer it got is its own.
std::optional<Answer> echo(const Request& r) {
  Json out = Json::object();
  out["path"] = r.path;
  out["q"] = r.query_param("q").value_or("");
  out["body"] = r.body;
  out["auth"] = r.header("Authorization").value_or("");
  return Answer::json(out.dump());
}

TEST(ApiClientConcurrency, EightThreadsEachGetTheirOwnAnswers) {
  ScriptedServer server;
  server.set_handler(echo);
  server.push(
      "POST", "/api/auth/login/",
      Answer::json(R"({"token": "alpha"})").with_header("Set-Cookie", "sessionid=s1; Path=/"));
  APIClient client(server.base_url(), std::nullopt);
  client.set_token(client.login("ann", "pw")["token"].get<std::string>());

  std::atomic<int> wrong{0};
  std::atomic<bool> running{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < CALLS; ++i) {
        // Ids from different threads never overlap while CALLS stays below 1000: thread 7 uses
        // 7000 to 7029.
        std::int64_t id = t * 1000 + i;
        Json player = client.get_player(id);
        if (player["path"] != "/api/players/" + std::to_string(id) + "/") {
          ++wrong;
        }
        // The spaces and the & must be escaped in the URL; a bare & would end q after "thread 0 ".
        std::string query = "thread " + std::to_string(t) + " & call " + std::to_string(i);
        if (client.search_bgg(query)["q"] != query) {
          ++wrong;
        }
        Json fields{{"notes", query}};
        Json entry = client.update_entry(id, fields);
        if (entry["body"] != fields.dump() ||
            entry["path"] != "/api/collection/" + std::to_string(id) + "/") {
          ++wrong;
        }
      }
    });
  }
  // Meanwhile the main thread signs in again and again.
  std::thread switcher([&] {
    for (int i = 0; running; ++i) {
      client.set_token(i % 2 == 0 ? "beta" : "alpha");
      // The added slash must not show up in the paths that the workers compare.
      client.set_base_url(server.base_url() + "/");
      std::this_thread::yield();
    }
  });
  for (auto& w : workers) {
    w.join();
  }
  // Cleared only after the workers are joined, so switching overlaps their calls, and before the
  // join below, which would otherwise never return.
  running = false;
  switcher.join();

  EXPECT_EQ(wrong, 0);
  auto requests = server.requests();
  // One login plus 8 * 30 * 3 calls makes 721; the login is at index 0, so the loop starts at 1.
  ASSERT_EQ(requests.size(), 1u + THREADS * CALLS * 3);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    auto auth = requests[i].header("Authorization").value_or("");
    EXPECT_TRUE(auth == "Token alpha" || auth == "Token beta") << auth;
    EXPECT_EQ(requests[i].header("Cookie"), "sessionid=s1");
  }
  // One pool: connections are reused rather than made per call.
  EXPECT_LE(server.connections_accepted(), THREADS);
  std::printf("%zu requests over %d connections\n", requests.size(), server.connections_accepted());
}

}  // namespace
}  // namespace ludaro
