/*
 * Drives the API client against scripted servers on loopback and checks both ends of an exchange:
 * the request that the server recorded, and the answer or failure that the caller got. The first
 * group shares a fixture whose server answers every route, over which a test lays answers for
 * single routes; the failure and limit tests build their own servers and clients, mostly with
 * shortened time limits. An expected failure is caught and handed back as a value, so that its
 * kind, status and body can be compared. Endless answers are read in a memory-capped child while
 * the server counts bytes in the parent. The language and desktop proxy tests skip themselves
 * unless their environment is set up.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "api_client.h"
#include "http_transfer.h"
#include "memory_cap.h"
#include "picture_fetch.h"
#include "scripted_server.h"

namespace ludaro {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::Request;
using test::ScriptedServer;

// Limits at a fifth of their size: 10 s becomes 2 s, ample for loopback.
constexpr double RELAXED = 0.2;

// Runs the call and gives its failure; fails the test when it succeeds.
RequestFailure failure_of(const std::function<void()>& call) {
  // Only a RequestFailure is taken as the expected outcome. Another exception passes through to
  // the test framework and is not mistaken for a failure of the call.
  try {
    call();
  } catch (const RequestFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the call succeeded";
  return RequestFailure(FailureKind::other, "none");
}

// Gives the kinds as words, so that a mismatch reads "timeout" against "connection" and not as two
// numbers.
const char* kind_name(FailureKind kind) {
  // There is no default case, which lets a compiler that warns about unhandled enumerators point
  // here when a kind is added. Until it is named here, a new kind would print as "?".
  switch (kind) {
    case FailureKind::connection:
      return "connection";
    case FailureKind::timeout:
      return "timeout";
    case FailureKind::status:
      return "status";
    case FailureKind::other:
      return "other";
  }
  return "?";
}

// `expected` is a bare enumerator name pasted after FailureKind::, so a local variable called
// status does not get in its way. `failure` is expanded twice, the second time only to build the
// message of a mismatch, so a call written inside it runs again in that case.
#define EXPECT_KIND(failure, expected) \
  EXPECT_STREQ(kind_name((failure).kind()), kind_name(FailureKind::expected)) << (failure).what()

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every route answers; removals with the usual empty 204.
    server.set_handler([](const Request& request) -> std::optional<Answer> {
      // A removal hands back no JSON, while the other calls parse what they get, so the two need
      // different default answers.
      if (request.method == "DELETE") {
        return Answer::no_content();
      }
      return Answer::json(R"({"ok": true})");
    });
  }

  // The server is declared before the client because the client's initializer reads its address.
  // Members are destroyed in reverse, so the client goes while its server still stands.
  ScriptedServer server;
  APIClient client{server.base_url(), "tok", RELAXED};
};

// One participant is named by id and one by name, and only the first has a score. The score is a
// string and must stay quoted on the wire, as "31". The order of the keys here is the order
// expected in the request's bytes.
Json participants() {
  Json list = Json::array();
  list.push_back(Json{{"player_id", 1}, {"won", true}, {"score", "31"}});
  list.push_back(Json{{"name", "Bo"}, {"won", false}});
  return list;
}

// One call and the exact request it must cause. The query is the raw text after the question mark,
// empty when there is none.
struct OperationCase {
  const char* name;
  std::function<Json(APIClient&)> call;
  const char* method;
  const char* path;
  const char* query;
  std::optional<std::string> body;  // exact bytes; nothing for a request without one
  bool authorized;
};

TEST_F(ApiClientTest, EachOperationSendsItsMethodPathBodyAndHeaders) {
  // Written out by hand, not dumped from participants(), so that a change in how JSON is
  // serialized shows up as a difference. It must be kept in step with that function.
  const std::string participants_json =
      R"([{"player_id":1,"won":true,"score":"31"},{"name":"Bo","won":false}])";
  // The keys are added in the order in which the expected PATCH body lists them; the comparison is
  // by bytes, so another order would fail.
  Json fields = Json::object();
  fields["status"] = "wish";
  fields["personal_rating"] = 8.5;
  fields["notes"] = "Later";

  // Logging and updating a play treat missing values differently. Logging leaves num_players out
  // for both 0 and no count, while updating sends 0 as 0 and no count as null. In both, an empty
  // participant list is sent as [], but a list that is not given is left out. The 64-bit id is
  // 2^53 + 1, which a double cannot hold: a detour through floating point would put ...992 in the
  // path instead of ...993.
  const OperationCase cases[] = {
      {"login", [](APIClient& c) { return c.login("ann", "s3cret \"x\""); }, "POST",
       "/api/auth/login/", "", R"({"username":"ann","password":"s3cret \"x\""})", false},
      {"register", [](APIClient& c) { return c.register_account("ann", "ann@example.org", "pw"); },
       "POST", "/api/auth/register/", "",
       R"({"username":"ann","email":"ann@example.org","password":"pw","first_name":""})", false},
      {"register with a first name",
       [](APIClient& c) { return c.register_account("ann", "a@b.c", "pw", "Ann"); }, "POST",
       "/api/auth/register/", "",
       R"({"username":"ann","email":"a@b.c","password":"pw","first_name":"Ann"})", false},
      {"get_collection", [](APIClient& c) { return c.get_collection(); }, "GET", "/api/collection/",
       "", std::nullopt, true},
      {"update_entry", [&](APIClient& c) { return c.update_entry(7, fields); }, "PATCH",
       "/api/collection/7/", "", R"({"status":"wish","personal_rating":8.5,"notes":"Later"})",
       true},
      {"remove_entry",
       [](APIClient& c) {
         // Removals return nothing, so the lambda supplies a null value to fit the table's
         // signature; the loop expects null for DELETE.
         c.remove_entry(7);
         return Json();
       },
       "DELETE", "/api/collection/7/", "", std::nullopt, true},
      {"search_bgg", [](APIClient& c) { return c.search_bgg("Catan"); }, "GET", "/api/bgg/search/",
       "q=Catan", std::nullopt, true},
      {"import_bgg", [](APIClient& c) { return c.import_bgg(13); }, "POST", "/api/bgg/import/", "",
       R"({"bgg_id":13,"status":"own"})", true},
      {"import_bgg as wish", [](APIClient& c) { return c.import_bgg(13, "wish"); }, "POST",
       "/api/bgg/import/", "", R"({"bgg_id":13,"status":"wish"})", true},
      {"get_plays", [](APIClient& c) { return c.get_plays(42); }, "GET", "/api/games/42/plays/", "",
       std::nullopt, true},
      {"log_play with everything",
       [](APIClient& c) { return c.log_play(42, "2024-03-05", 4, "Close", participants()); },
       "POST", "/api/games/42/plays/", "",
       R"({"date_played":"2024-03-05","notes":"Close","num_players":4,"participants":)" +
           participants_json + "}",
       true},
      {"log_play with 0 players and no participants",
       [](APIClient& c) { return c.log_play(42, "2024-03-05", 0, ""); }, "POST",
       "/api/games/42/plays/", "", R"({"date_played":"2024-03-05","notes":""})", true},
      {"log_play without a player count",
       [](APIClient& c) { return c.log_play(42, "2024-03-05", std::nullopt, "Café – fun"); },
       "POST", "/api/games/42/plays/", "",
       "{\"date_played\":\"2024-03-05\",\"notes\":\"Caf\xC3\xA9 \xE2\x80\x93 fun\"}", true},
      {"log_play with an empty participant list",
       [](APIClient& c) { return c.log_play(42, "2024-03-05", 2, "", Json::array()); }, "POST",
       "/api/games/42/plays/", "",
       R"({"date_played":"2024-03-05","notes":"","num_players":2,"participants":[]})", true},
      {"update_play without a player count",
       [](APIClient& c) { return c.update_play(9, "2024-03-06", std::nullopt, "x"); }, "PATCH",
       "/api/plays/9/", "", R"({"date_played":"2024-03-06","notes":"x","num_players":null})", true},
      {"update_play with an empty participant list",
       [](APIClient& c) { return c.update_play(9, "2024-03-06", 3, "x", Json::array()); }, "PATCH",
       "/api/plays/9/", "",
       R"({"date_played":"2024-03-06","notes":"x","num_players":3,"participants":[]})", true},
      {"update_play with participants",
       [](APIClient& c) { return c.update_play(9, "2024-03-06", 0, "", participants()); }, "PATCH",
       "/api/plays/9/", "",
       R"({"date_played":"2024-03-06","notes":"","num_players":0,"participants":)" +
           participants_json + "}",
       true},
      {"delete_play",
       [](APIClient& c) {
         c.delete_play(9);
         return Json();
       },
       "DELETE", "/api/plays/9/", "", std::nullopt, true},
      {"get_players", [](APIClient& c) { return c.get_players(); }, "GET", "/api/players/", "",
       std::nullopt, true},
      {"add_player", [](APIClient& c) { return c.add_player("Cleo"); }, "POST", "/api/players/", "",
       R"({"name":"Cleo","bgg_username":""})", true},
      {"add_player with a BGG name", [](APIClient& c) { return c.add_player("Cleo", "cleo9"); },
       "POST", "/api/players/", "", R"({"name":"Cleo","bgg_username":"cleo9"})", true},
      {"delete_player",
       [](APIClient& c) {
         c.delete_player(5);
         return Json();
       },
       "DELETE", "/api/players/5/", "", std::nullopt, true},
      {"get_player", [](APIClient& c) { return c.get_player(5); }, "GET", "/api/players/5/", "",
       std::nullopt, true},
      {"get_player with a 64-bit id", [](APIClient& c) { return c.get_player(9007199254740993); },
       "GET", "/api/players/9007199254740993/", "", std::nullopt, true},
      {"get_stats", [](APIClient& c) { return c.get_stats(); }, "GET", "/api/stats/", "",
       std::nullopt, true},
      {"sync_bgg_plays", [](APIClient& c) { return c.sync_bgg_plays(); }, "POST",
       "/api/bgg/sync-plays/", "", std::nullopt, true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the count of one below would include the requests of earlier cases.
    server.clear_requests();
    Json answer = c.call(client);
    if (std::string(c.method) == "DELETE") {
      EXPECT_TRUE(answer.is_null());
    } else {
      EXPECT_EQ(answer, Json::parse(R"({"ok": true})"));
    }
    // Exactly one request also means that the call was not repeated. The assertion is fatal
    // because the lines after it read that request.
    ASSERT_EQ(server.request_count(), 1u);
    Request r = server.last_request();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.raw_query, c.query);
    EXPECT_EQ(r.body, c.body.value_or(""));
    // A request without a body must not claim one: no content type and no chunked encoding. A
    // Content-Length of 0 and none at all both pass, since either tells the server that nothing
    // follows.
    if (c.body) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.header("Content-Type"), std::nullopt);
      EXPECT_EQ(r.header("Content-Length").value_or("0"), "0");
      EXPECT_EQ(r.header("Transfer-Encoding"), std::nullopt);
    }
    if (c.authorized) {
      EXPECT_EQ(r.header("Authorization"), "Token tok");
    } else {
      EXPECT_EQ(r.header("Authorization"), std::nullopt);
    }
  }
}

// The order of the three calls matters, because the recorded requests are checked by position:
// first the call that may carry the token, then sign-in and sign-up, which must not.
TEST_F(ApiClientTest, AuthorizationGoesOnlyWithANonEmptyTokenAndNeverOnSignInOrSignUp) {
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> expected;
  };
  // An empty token counts as none, so no header with a bare "Token " goes out. The getter still
  // tells the two apart: it returns the empty string as it was set.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"abc123", "Token abc123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.value_or("(none)"));
    client.set_token(c.token);
    EXPECT_EQ(client.token(), c.token);
    server.clear_requests();
    client.get_collection();
    client.login("ann", "pw");
    client.register_account("ann", "a@b.c", "pw");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), c.expected);
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
  }
}

// The constructor and the setter must tidy an address alike, so each case goes through both and
// through a real call. Given "/ludaro//", the stored path is "/ludaro" and the target is
// "/ludaro/api/stats/", with no doubled slash.
TEST_F(ApiClientTest, BaseUrlLosesTrailingSlashesAndKeepsItsPath) {
  struct Case {
    std::string given;   // after the authority
    std::string stored;  // after the authority
  };
  const Case cases[] = {
      {"", ""},          {"/", ""}, {"///", ""}, {"/ludaro", "/ludaro"}, {"/ludaro//", "/ludaro"},
      {"/a/b/", "/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    APIClient fresh(server.base_url() + c.given, "tok", RELAXED);
    client.set_base_url(server.base_url() + c.given);
    EXPECT_EQ(fresh.base_url(), server.base_url() + c.stored);
    EXPECT_EQ(client.base_url(), server.base_url() + c.stored);
    server.clear_requests();
    fresh.get_stats();
    client.get_stats();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, c.stored + "/api/stats/");
    EXPECT_EQ(requests[1].target, c.stored + "/api/stats/");
  }
}

// In form encoding a space becomes "+", so a literal plus has to become %2B or it would be read as
// a space. The raw query pins the bytes sent, and the decoded parameter shows that the text
// survives the round trip.
TEST_F(ApiClientTest, SearchQueryIsFormEncoded) {
  struct Case {
    std::string query;
    std::string raw;
  };
  const Case cases[] = {
      {"Ticket to Ride", "q=Ticket+to+Ride"},
      {"Dungeons & Dragons", "q=Dungeons+%26+Dragons"},
      {"Caf\xC3\xA9 Z\xC3\xBCrich", "q=Caf%C3%A9+Z%C3%BCrich"},
      {"a+b=c?d/e#f%g", "q=a%2Bb%3Dc%3Fd%2Fe%23f%25g"},
      {"", "q="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // An empty search is still sent, with its parameter present and empty, as "q=".
    client.search_bgg(c.query);
    Request r = server.last_request();
    EXPECT_EQ(r.path, "/api/bgg/search/");
    EXPECT_EQ(r.raw_query, c.raw);
    EXPECT_EQ(r.query_param("q"), c.query);
  }
}

TEST_F(ApiClientTest, AnswersAreParsedWithOrderAndIntegersKept) {
  // "z" stands before "a" so that a container that sorts its keys would be noticed. 50 and 50.0
  // are equal in value but must keep their types, integer and float.
  server.push("GET", "/api/stats/", Answer::json(R"({"z": 50, "a": 50.0, "m": [1, "2"]})"));
  Json stats = client.get_stats();
  ASSERT_TRUE(stats.is_object());
  EXPECT_EQ(stats.begin().key(), "z");
  EXPECT_TRUE(stats["z"].is_number_integer());
  EXPECT_TRUE(stats["a"].is_number_float());
}

TEST_F(ApiClientTest, ErrorStatusesCarryTheirBody) {
  // The list mixes codes from both error classes and ends with 599, which has no standard meaning,
  // so the client cannot rely on a table of known codes.
  const int statuses[] = {400, 401, 403, 404, 409, 429, 500, 502, 503, 599};
  for (int status : statuses) {
    SCOPED_TRACE(status);
    // Each status gets a body of its own, such as {"detail": "No. 404"}, so that a body left over
    // from the previous round would not match.
    std::string body = R"({"detail": "No. )" + std::to_string(status) + R"("})";
    server.push("GET", "/api/players/", Answer::json(body, status));
    RequestFailure f = failure_of([&] { client.get_players(); });
    EXPECT_KIND(f, status);
    EXPECT_EQ(f.status(), status);
    EXPECT_EQ(f.body(), body);
  }
}

// An error body need not be JSON. The status decides the kind before any parsing, so the page
// arrives unchanged for the caller to use or ignore.
TEST_F(ApiClientTest, HtmlErrorPageIsAStatusFailureCarryingThePage) {
  const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  server.push("GET", "/api/collection/", Answer::text("text/html", page, 502));
  RequestFailure f = failure_of([&] { client.get_collection(); });
  EXPECT_KIND(f, status);
  EXPECT_EQ(f.status(), 502);
  EXPECT_EQ(f.body(), page);

  // A removal carries its error body too.
  server.push("DELETE", "/api/plays/3/", Answer::json(R"({"detail": "Nope."})", 403));
  RequestFailure removal = failure_of([&] { client.delete_play(3); });
  EXPECT_KIND(removal, status);
  EXPECT_EQ(removal.body(), R"({"detail": "Nope."})");
}

// These answers have a success status but cannot be parsed. They count as other, not as status,
// and status() is 0 because the status was not what went wrong.
TEST_F(ApiClientTest, SuccessWithABodyThatIsNotJsonIsOther) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"HTML page", Answer::text("text/html", "<html><body>Welcome</body></html>")},
      {"empty body", Answer::json("")},
      {"truncated JSON", Answer::json(R"({"id": 1)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    server.push("POST", "/api/players/", c.answer);
    RequestFailure f = failure_of([&] { client.add_player("Cleo"); });
    EXPECT_KIND(f, other);
    EXPECT_EQ(f.status(), 0);
    EXPECT_EQ(server.request_count(), 1u);  // a redirect is not followed
  }
}

// Only a 2xx is the server's answer. A redirect, what a sign-in gateway
// whose own session ran out answers, fails as a status carrying its body, and
// is never followed, whatever it points at and whatever its body holds.
TEST_F(ApiClientTest, EveryStatusOutsideSuccessFailsAndNoRedirectIsFollowed) {
  // The body is a well-formed collection. A client that parsed it without looking at the status
  // would seem to succeed, so this catches more than a body that is not JSON would.
  const std::string body = R"([{"id": 1, "game": {"id": 1, "title": "Sign in"}}])";
  const struct {
    const char* name;
    const char* method;
    const char* path;
    std::function<void()> call;
  } calls[] = {
      {"the collection", "GET", "/api/collection/", [&] { client.get_collection(); }},
      {"an entry saved", "PATCH", "/api/collection/1/",
       [&] {
         client.update_entry(1, Json{{"notes", "x"}});
       }},
      {"a game removed", "DELETE", "/api/collection/1/", [&] { client.remove_entry(1); }},
      {"a play logged", "POST", "/api/games/2/plays/",
       [&] { client.log_play(2, "2024-01-01", std::nullopt, ""); }},
      {"a play deleted", "DELETE", "/api/plays/3/", [&] { client.delete_play(3); }},
      {"a player removed", "DELETE", "/api/players/4/", [&] { client.delete_player(4); }},
  };
  // Six statuses against six calls make 36 exchanges. Removals are among them because they do not
  // read a success body and could otherwise take a redirect for success.
  for (int status : {300, 301, 302, 303, 307, 308}) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(status));
      server.clear_requests();
      // Pointing at a route that would answer, were it followed.
      server.push(c.method, c.path,
                  Answer::json(body, status).with_header("Location", "/api/collection/"));
      RequestFailure f = failure_of(c.call);
      EXPECT_KIND(f, status);
      EXPECT_EQ(f.status(), status);
      EXPECT_EQ(f.body(), body);
      // Following the Location header would have added a second request.
      EXPECT_EQ(server.request_count(), 1u);
    }
  }
}

// The HTML page and the empty 200 would both fail a call that parses its answer. For a removal the
// success status is enough, so none of the three may throw.
TEST_F(ApiClientTest, RemovalsSucceedWithoutReadingTheBody) {
  server.push("DELETE", "/api/collection/1/", Answer::no_content());
  server.push("DELETE", "/api/plays/2/", Answer::text("text/html", "<p>gone</p>"));
  server.push("DELETE", "/api/players/3/", Answer::json("", 200));
  EXPECT_NO_THROW(client.remove_entry(1));
  EXPECT_NO_THROW(client.delete_play(2));
  EXPECT_NO_THROW(client.delete_player(3));
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(ApiClientTest, BaseUrlThatIsNotHttpFailsBeforeAnyTraffic) {
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  // The list covers a missing scheme, schemes other than http, a missing host and a space in the
  // host. "localhost:" with a port is a trap: by URL syntax the part before the colon reads as a
  // scheme.
  const std::string urls[] = {
      "",
      authority,
      "localhost:" + std::to_string(server.port()),
      "ftp://" + authority,
      "file:///etc",
      "http://",
      "http:// 127.0.0.1",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    // Setting the address is done outside failure_of, so it must not throw; a bad address is
    // reported by the call that first uses it.
    client.set_base_url(url);
    RequestFailure f = failure_of([&] { client.get_collection(); });
    EXPECT_KIND(f, other);
    f = failure_of([&] { client.login("ann", "pw"); });
    EXPECT_KIND(f, other);
  }
  // Counted once, over all the addresses and both calls. The working call that follows shows that
  // the server could have been reached all along.
  EXPECT_EQ(server.connections_accepted(), 0);

  client.set_base_url("HTTP://" + authority);  // schemes are case-insensitive
  EXPECT_NO_THROW(client.get_collection());
}

// A carriage return and line feed end a header line, so this token would add a header of its own
// to the request. The call has to fail before it connects.
TEST_F(ApiClientTest, TokenWithALineBreakIsNeverSent) {
  client.set_token("abc\r\nX-Injected: 1");
  RequestFailure f = failure_of([&] { client.get_collection(); });
  EXPECT_KIND(f, other);
  EXPECT_EQ(server.connections_accepted(), 0);
}

// The calls mix GET, PATCH, DELETE and POST, with and without bodies, and one DELETE is answered
// without content. An answer not read to its end, or a connection dropped after one of them, would
// show up as a second connection.
TEST_F(ApiClientTest, ConsecutiveCallsReuseOneConnection) {
  client.get_collection();
  client.update_entry(1, Json{{"notes", "x"}});
  client.remove_entry(1);
  client.search_bgg("a b");
  client.login("ann", "pw");
  client.sync_bgg_plays();
  client.get_stats();
  EXPECT_EQ(server.connections_accepted(), 1);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.connection, 1) << r.method << " " << r.path;
  }
}

// The server closes after each answer, so three calls need three connections. The caller must not
// notice: a closed connection kept for reuse would make the second call fail.
TEST_F(ApiClientTest, ConnectionClosedByTheServerIsReplacedForTheNextCall) {
  Answer closing = Answer::json("[]");
  closing.keep_alive = false;
  server.set_default("GET", "/api/players/", closing);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.get_players(), Json::array());
  }
  EXPECT_EQ(server.connections_accepted(), 3);
}

TEST_F(ApiClientTest, CookiesGoBackOnLaterCallsFromAnyThread) {
  // Two cookies are set in two steps. The first comes with the sign-in and the second with the
  // collection, so the collection's own request can carry only the first.
  server.push("POST", "/api/auth/login/",
              Answer::json(R"({"token": "t"})").with_header("Set-Cookie", "sessionid=abc; Path=/"));
  client.login("ann", "pw");
  server.push("GET", "/api/collection/",
              Answer::json("[]").with_header("Set-Cookie", "csrftoken=xyz; Path=/; HttpOnly"));
  client.get_collection();
  std::thread other([&] { client.register_account("bo", "b@c.d", "pw"); });
  // Sign-in, the collection and the sign-up from the other thread make three requests. The wait
  // reports a call that never arrived before join() waits for its thread.
  EXPECT_TRUE(server.wait_for_requests(3));
  other.join();
  client.login("ann", "pw");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].header("Cookie"), "sessionid=abc");
  // Both cookies are looked for by substring, since their order within the header is left open.
  // Index 2 is the call from the other thread, index 3 the last sign-in.
  for (std::size_t i = 2; i < 4; ++i) {
    std::string cookie = requests[i].header("Cookie").value_or("");
    EXPECT_NE(cookie.find("sessionid=abc"), std::string::npos) << i;
    EXPECT_NE(cookie.find("csrftoken=xyz"), std::string::npos) << i;
  }

  // Each client keeps its own jar.
  APIClient stranger(server.base_url(), "tok", RELAXED);
  stranger.get_stats();
  EXPECT_EQ(server.last_request().header("Cookie"), std::nullopt);
}

// Address and token are changed on a live client that has already made a call. The next call must
// use neither the old server's connection nor the old token, and the first server's count stays at
// one.
TEST_F(ApiClientTest, ChangedAddressAndTokenApplyToTheNextCall) {
  ScriptedServer second;
  second.set_handler([](const Request&) { return Answer::json("{}"); });
  client.get_stats();
  client.set_base_url(second.base_url() + "/");
  client.set_token("new");
  client.get_stats();
  EXPECT_EQ(server.request_count(), 1u);
  ASSERT_EQ(second.request_count(), 1u);
  EXPECT_EQ(second.last_request().header("Authorization"), "Token new");
}

TEST_F(ApiClientTest, SignInAndSignUpElsewhereLeaveTheClientsServerAndTokenAlone) {
  ScriptedServer second;
  second.set_handler([](const Request&) { return Answer::json(R"({"token": "t2"})"); });
  const struct {
    const char* name;
    std::function<Json(APIClient&, const std::string&)> call;
    const char* path;
  } cases[] = {
      {"login_at",
       [](APIClient& c, const std::string& url) { return c.login_at(url, "ann", "pw"); },
       "/api/auth/login/"},
      {"register_account_at",
       [](APIClient& c, const std::string& url) {
         return c.register_account_at(url, "ann", "a@b.c", "pw", "Ann");
       },
       "/api/auth/register/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    second.clear_requests();
    server.clear_requests();
    // The trailing slashes must be dropped here as well, though this address is passed along with
    // the call and never stored: the target is compared with the plain path.
    c.call(client, second.base_url() + "//");
    ASSERT_EQ(second.request_count(), 1u);
    EXPECT_EQ(second.last_request().target, c.path);
    EXPECT_EQ(second.last_request().header("Authorization"), std::nullopt);
    EXPECT_EQ(client.base_url(), server.base_url());
    EXPECT_EQ(client.token(), std::optional<std::string>("tok"));

    // An address the client itself would refuse is refused here too, before any traffic.
    for (const std::string& bad : {"127.0.0.1:" + std::to_string(second.port()),
                                   std::string("http://"), std::string("ftp://127.0.0.1")}) {
      SCOPED_TRACE(bad);
      RequestFailure f = failure_of([&] { c.call(client, bad); });
      EXPECT_KIND(f, other);
    }
    // Still the one request of the good call, so the refused addresses reached neither the second
    // server nor the client's own.
    EXPECT_EQ(second.request_count(), 1u);
    EXPECT_EQ(server.request_count(), 0u);
    // An ordinary call afterwards shows that the client still talks to its own server with its own
    // token, not merely that the getters say so.
    client.get_stats();
    EXPECT_EQ(server.last_request().header("Authorization"), "Token tok");
  }
  EXPECT_EQ(second.connections_accepted(), 1) << "the client's connections serve these calls too";
}

// ---------------------------------------------------------------------------
// Failure kinds. Limits are scaled so that 10 s becomes 200 ms.

constexpr double FAST = 0.02;
constexpr auto FAST_LIMIT = 200ms;  // a 10-second operation at FAST

// Tried with an authorized call and with sign-in, since both must report an unreachable server in
// the same way.
TEST(ApiClientFailures, RefusedPortIsAConnectionFailure) {
  test::RefusingPort refusing;
  APIClient client(refusing.base_url(), "tok", FAST);
  RequestFailure f = failure_of([&] { client.get_collection(); });
  EXPECT_KIND(f, connection);
  f = failure_of([&] { client.login("ann", "pw"); });
  EXPECT_KIND(f, connection);
}

TEST(ApiClientFailures, UnresolvableHostIsAConnectionFailure) {
  // The .invalid top-level domain is reserved and never resolves, so the failure comes from the
  // name lookup on any network.
  APIClient client("http://no-such-host.invalid", "tok", FAST);
  RequestFailure f = failure_of([&] { client.get_players(); });
  EXPECT_KIND(f, connection);
}

TEST(ApiClientFailures, UntrustedCertificateIsAConnectionFailure) {
  test::SelfSignedTlsServer tls;
  APIClient client(tls.base_url(), "tok", RELAXED);
  RequestFailure f = failure_of([&] { client.get_collection(); });
  EXPECT_KIND(f, connection);
  // The client must get as far as connecting, and the handshake must not complete. Together these
  // show that the certificate caused the failure, not an unreachable port. At least one connection
  // is asked for, which leaves room for another attempt.
  EXPECT_GE(tls.connections_accepted(), 1);
  EXPECT_EQ(tls.handshakes_completed(), 0);
}

TEST(ApiClientFailures, SilenceAfterConnectingIsATimeout) {
  test::SilentListener silent;
  APIClient client(silent.base_url(), "tok", FAST);
  auto start = std::chrono::steady_clock::now();
  RequestFailure f = failure_of([&] { client.get_player(1); });
  EXPECT_KIND(f, timeout);
  // The lower bound proves that the call waited its limit out, 10 s x 0.02 = 200 ms, and did not
  // fail early for another reason. There is no upper bound, which a busy machine could break.
  EXPECT_GE(std::chrono::steady_clock::now() - start, FAST_LIMIT);
  EXPECT_EQ(silent.connections_accepted(), 1);
}

TEST(ApiClientFailures, TlsHandshakeThatNeverCompletesIsAConnectionFailure) {
  // The TCP connection stands but the connection is never set up: the
  // connect limit, not the wait for an answer.
  test::SilentListener silent;
  // The same silent listener gives a time-out over plain http. Only the scheme differs here, and
  // with it the stage at which the silence falls.
  APIClient client(silent.base_url("https"), "tok", FAST);
  RequestFailure f = failure_of([&] { client.get_player(1); });
  EXPECT_KIND(f, connection);
  EXPECT_EQ(silent.connections_accepted(), 1);
}

TEST(ApiClientFailures, HeadLaterThanTheLimitIsATimeout) {
  ScriptedServer server;
  Answer late = Answer::json("{}");
  // 4 x 200 ms = 800 ms, twice the 400 ms that this call waits, so slow scheduling does not let
  // the head arrive in time.
  late.delay_before_head = 4 * FAST_LIMIT;
  server.push("GET", "/api/stats/", late);
  APIClient client(server.base_url(), "tok", FAST);
  // get_stats waits 20 s, here 400 ms.
  RequestFailure f = failure_of([&] { client.get_stats(); });
  EXPECT_KIND(f, timeout);
  // The request did arrive, so the limit that ran out was the one on the answer and not on
  // connecting.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(ApiClientFailures, ConnectionBrokenBeforeTheHeadIsAConnectionFailure) {
  // An orderly close and a reset reach the client as different socket errors, but both mean that
  // no answer came.
  for (auto breaks : {Answer::Break::close_before_head, Answer::Break::reset_before_head}) {
    SCOPED_TRACE(static_cast<int>(breaks));
    ScriptedServer server;
    Answer broken;
    broken.breaks = breaks;
    server.push("POST", "/api/players/", broken);
    APIClient client(server.base_url(), "tok", RELAXED);
    RequestFailure f = failure_of([&] { client.add_player("Cleo"); });
    EXPECT_KIND(f, connection);
  }
}

// Once the head is in, the answer has come: a break or a stall inside its
// body is a broken transfer, not a server that never answered.
TEST(ApiClientFailures, BreakOrStallInsideTheBodyIsOther) {
  constexpr double scale = 0.05;  // 10 s becomes 500 ms: room for the head to come
  const std::string body = R"([{"id": 1, "name": "Ann"}, {"id": 2, "name": "Bo"}])";
  Answer closed = Answer::json(body);
  closed.breaks = Answer::Break::close_in_body;
  // The break comes after 10 bytes, inside the first object, so the head and the start of the body
  // have already arrived.
  closed.break_after = 10;
  Answer stalled = Answer::json(body);
  stalled.stall_after = 10;
  // Six times the 500 ms limit, so the client's wait ends first.
  stalled.stall_for = 3s;  // cut short when the server goes
  for (const Answer& answer : {closed, stalled}) {
    ScriptedServer server;
    server.push("GET", "/api/players/", answer);
    APIClient client(server.base_url(), "tok", scale);
    RequestFailure f = failure_of([&] { client.get_players(); });
    EXPECT_KIND(f, other);
    // The head carried a success status, yet it is not reported: status() stays 0 unless the
    // status itself is the failure.
    EXPECT_EQ(f.status(), 0);
  }
}

// The head comes after 300 ms and the body pauses for another 300 ms. Together they take 600 ms,
// over the 500 ms limit, but each silence is shorter than it. A limit on the total would fail this
// call.
TEST(ApiClientFailures, LimitBoundsEachWaitNotTheWholeExchange) {
  ScriptedServer server;
  constexpr double scale = 0.05;  // 10 s becomes 500 ms
  Answer slow = Answer::json(R"({"id": 5, "name": "Cleo", "bgg_username": ""})");
  slow.delay_before_head = 300ms;
  slow.stall_after = 8;
  slow.stall_for = 300ms;
  server.push("GET", "/api/players/5/", slow);
  APIClient client(server.base_url(), "tok", scale);
  EXPECT_EQ(client.get_player(5)["name"], "Cleo");
}

TEST(ApiClientFailures, PlaySyncWaitsLongerThanOtherCalls) {
  ScriptedServer server;
  constexpr double scale = 0.01;  // stats 200 ms, sync 1.8 s
  Answer slow = Answer::json(R"({"imported": 3})");
  // 600 ms lies between the two limits, three times the one for the statistics and a third of the
  // one for the sync. The same slow answer therefore fails one call and suits the other.
  slow.delay_before_head = 600ms;
  server.set_default("POST", "/api/bgg/sync-plays/", slow);
  server.set_default("GET", "/api/stats/", slow);
  APIClient client(server.base_url(), "tok", scale);
  EXPECT_KIND(failure_of([&] { client.get_stats(); }), timeout);
  EXPECT_EQ(client.sync_bgg_plays()["imported"], 3);
}

// A server that sends a little now and then never goes silent: the bound on
// the whole exchange ends the call, as a time-out, whether the trickle comes
// in the body or as interim heads before it.
TEST(ApiClientFailures, TrickleEndsAtTheBoundOfTheWholeExchange) {
  constexpr double scale = 0.02;  // the collection: 300 ms a wait, 2.4 s in all
  // Each trickle outlasts its bound by far, then ends: as a broken body (kind
  // other) or with a whole answer, never as a time-out of its own.
  Answer bytes = Answer::json("[");
  // A space may follow "[" in JSON, so nothing received so far is wrong and only time can end the
  // call.
  bytes.repeat = " ";
  bytes.repeat_every = 20ms;
  // 300 pieces at 20 ms last about 6 s, well past the 2.4 s bound. Each gap of 20 ms is far below
  // the 300 ms allowed for one wait, so the limit on silence never applies.
  bytes.repeat_cap = 300;
  Answer heads = Answer::json("[]");
  // Interim heads are 1xx answers sent before the real one. They keep the connection busy without
  // beginning the body, so a bound that started with the body would miss them.
  heads.interim_heads = 300;
  heads.interim_every = 20ms;
  const struct {
    const char* name;
    const char* method;
    const char* path;
    Answer answer;
    std::function<void(APIClient&)> call;
  } cases[] = {
      {"the collection, a byte at a time", "GET", "/api/collection/", bytes,
       [](APIClient& client) { client.get_collection(); }},
      {"the collection, an interim head at a time", "GET", "/api/collection/", heads,
       [](APIClient& client) { client.get_collection(); }},
      {"a player added, a byte at a time", "POST", "/api/players/", bytes,
       [](APIClient& client) { client.add_player("Cleo"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.push(c.method, c.path, c.answer);
    APIClient client(server.base_url(), "tok", scale);
    EXPECT_KIND(failure_of([&] { c.call(client); }), timeout);
  }
}

// ---------------------------------------------------------------------------
// Answers past every bound. The endless ones run in a child whose address
// space is capped, so that a client that reads without end fails the test
// instead of exhausting the machine.

// 0 when `call` fails with kind `other`; 1 when it fails otherwise; 2 when it
// succeeds. For the capped child, which can only report a number.
int fails_as_other(const std::function<void()>& call) {
  // Another exception is not caught here, so it cannot be reported as one of the three numbers.
  try {
    call();
  } catch (const RequestFailure& failure) {
    return failure.kind() == FailureKind::other ? 0 : 1;
  }
  return 2;
}

// `[` and then `{"id":1},` for ever, in pieces large enough that sending
// them is quick.
Answer endless_collection() {
  // Each entry is 9 bytes, so a piece holds 4096 x 9 = 36,864 bytes. The text stays a valid
  // beginning of a JSON array, so it is the size that stops the reading and not the syntax.
  std::string entries;
  for (int i = 0; i < 4096; ++i) {
    entries += R"({"id":1},)";
  }
  return Answer::endless("application/json", "[", entries);
}

TEST(ApiClientLimits, EndlessAnswerStopsAtTheLimitWhateverItsStatus) {
  // Skipping comes before any server is started, since without the cap a client that never stopped
  // reading could use up the machine's memory.
  if (!test::memory_cap_available()) {
    GTEST_SKIP() << "sanitizer builds reserve more address space than the cap allows";
  }
  const struct {
    const char* name;
    Answer answer;
  } cases[] = {
      {"a collection that never ends", endless_collection()},
      {"an error page that never ends",
       [] {
         // The size limit has to hold for error bodies too, because they are kept for the caller
         // just as answers are.
         Answer answer = Answer::endless("text/html", "<html>", std::string(32768, 'x'));
         answer.status = 400;
         return answer;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.push("GET", "/api/collection/", c.answer);
    // The client is created inside the child, so its memory counts against the cap. The server
    // stays in the parent, where its byte count can be read afterwards.
    const test::CappedOutcome outcome = test::run_with_memory_cap([&] {
      APIClient client(server.base_url(), "tok", RELAXED);
      return fails_as_other([&] { client.get_collection(); });
    });
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.describe();
    // The client may stop only after the limit is reached, so at least that much was sent. The
    // upper bound adds what the loopback sockets can hold, since the server counts bytes it has
    // sent and not bytes the client has read.
    EXPECT_GE(server.body_bytes_sent(), MAX_ANSWER_BYTES);
    EXPECT_LE(server.body_bytes_sent(), MAX_ANSWER_BYTES + test::loopback_in_flight());
  }
}

// The server declares a body larger than the limit and never sends a byte of
// it: only the declared size can end the call before the wait for data runs
// out.
TEST(ApiClientLimits, DeclaredSizeAboveTheLimitFailsBeforeTheBody) {
  // The declared size has to be checked for errors as well. With 400 the failure is still other
  // with status 0, because an answer that is too large is not handed on as a status failure.
  for (int status : {200, 400}) {
    SCOPED_TRACE(status);
    ScriptedServer server;
    server.push("GET", "/api/collection/",
                Answer::json("", status).with_header("Content-Length", "4000000000"));
    // The time scale is left at its default on purpose. With a shortened limit the wait for data
    // could end the call first, and the 5 s bound below could not tell the two apart.
    APIClient client(server.base_url(), "tok");  // the collection's full 15 s
    const auto start = std::chrono::steady_clock::now();
    RequestFailure f = failure_of([&] { client.get_collection(); });
    EXPECT_KIND(f, other);
    EXPECT_EQ(f.status(), 0);
    // Well before the wait for data would end it: the head alone takes
    // milliseconds on loopback, even on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s)
        << "ended by the wait for data, not by the declared size";
  }
}

// The address space in use now, from the kernel's own count.
std::optional<std::size_t> address_space_in_use() {
  // The first number in statm is the total size of the process in pages. With 4096-byte pages, for
  // example, 50,000 pages make 204,800,000 bytes. Without a readable number the result is empty,
  // and the caller reports that as a setup problem.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) {
    return std::nullopt;
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ApiClientLimits, RunningOutOfMemoryWhileReadingFailsTheCall) {
  if (!test::memory_cap_available()) {
    GTEST_SKIP() << "sanitizer builds reserve more address space than the cap allows";
  }
  ScriptedServer server;
  server.push("GET", "/api/collection/", endless_collection());
  const test::CappedOutcome outcome = test::run_with_memory_cap([&] {
    // Room for the network thread and a body of a few megabytes, far below the limit.
    const std::optional<std::size_t> in_use = address_space_in_use();
    if (!in_use) {
      // fails_as_other gives only 0, 1 or 2, so 3 tells a failed setup apart from a wrong outcome
      // of the call.
      return 3;
    }
    // 24 << 20 is 25,165,824 bytes, or 24 MiB, on top of what the child already uses. An absolute
    // figure would not do, because the starting size depends on the libraries that are loaded.
    const std::size_t cap = *in_use + (std::size_t{24} << 20);
    const rlimit tight{cap, cap};
    // Both the soft and the hard limit are lowered, which an unprivileged process cannot undo.
    // That is acceptable only because the child ends after this one call.
    if (setrlimit(RLIMIT_AS, &tight) != 0) {
      return 3;
    }
    // Created after the limit is in force, so that the client's own thread and buffers have to fit
    // into the 24 MiB too.
    APIClient client(server.base_url(), "tok", RELAXED);
    return fails_as_other([&] { client.get_collection(); });
  });
  EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.describe();
  // The answer was being read when memory ran out, long before the size limit.
  EXPECT_GT(server.body_bytes_sent(), std::size_t{1} << 20);
  // Reaching the size limit would also end in kind other, so the outcome alone does not show why
  // the call failed. Staying below the limit rules that cause out.
  EXPECT_LT(server.body_bytes_sent(), MAX_ANSWER_BYTES);
}

TEST(ApiClientLimits, SuccessNestedPastTheDepthBoundIsNotJson) {
  ScriptedServer server;
  // Every bracket is closed, so the text is well-formed JSON of about 2 MB and only its depth can
  // be refused. A parser that recursed once per level without a bound could run out of stack.
  const std::size_t depth = 1'000'000;
  server.push("GET", "/api/stats/",
              Answer::json(R"({"x": )" + std::string(depth, '[') + std::string(depth, ']') + "}"));
  APIClient client(server.base_url(), "tok", RELAXED);
  RequestFailure f = failure_of([&] { client.get_stats(); });
  EXPECT_KIND(f, other);
}

// ---------------------------------------------------------------------------
// The person's languages go with every call. Run by the tests that set the
// locale (api_client-german, api_client-c-locale); skipped elsewhere.

std::optional<std::string> pinned_accept_language() {
  // These variables take precedence over LANG when the message language is chosen. If one is set,
  // LANG alone does not settle the expected header, so nothing is expected and the test skips. An
  // empty value counts as unset.
  for (const char* other : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
    const char* value = std::getenv(other);
    if (value != nullptr && *value != '\0') {
      return std::nullopt;
    }
  }
  const char* lang = std::getenv("LANG");
  const std::string name = lang != nullptr ? lang : "";
  // The regional form comes first, then the plain language, then English as the last resort, with
  // falling weights: 1 when none is written, then 0.9 and 0.8.
  if (name == "de_DE.UTF-8") {
    return "de-DE, de;q=0.9, en;q=0.8";
  }
  // The C locale names no language, so English is asked for alone.
  if (name == "C") {
    return "en";
  }
  return std::nullopt;
}

TEST(AcceptLanguage, EveryCallCarriesThePersonsLanguages) {
  const std::optional<std::string> expected = pinned_accept_language();
  if (!expected) {
    GTEST_SKIP() << "runs with LANG=de_DE.UTF-8 or LANG=C and no other locale variable";
  }
  ScriptedServer server;
  server.set_handler([](const Request& request) -> std::optional<Answer> {
    if (request.method == "DELETE") {
      return Answer::no_content();
    }
    return Answer::json("{}");
  });
  APIClient client(server.base_url(), "tok", RELAXED);
  // The four calls cover sign-in without a token, a read, a removal and a POST without a body, so
  // a header added only on some of these paths would be missed on another.
  client.login("ann", "pw");
  client.get_collection();
  client.remove_entry(3);
  client.sync_bgg_plays();
  ASSERT_EQ(server.request_count(), 4u);
  for (const Request& request : server.requests()) {
    EXPECT_EQ(request.header("Accept-Language"), expected) << request.method << " " << request.path;
  }
}

// Pictures come from image hosts, in no language: they are asked for none.
TEST(AcceptLanguage, PicturesAskForNone) {
  ScriptedServer server;
  server.set_default("GET", "/cover.png", Answer::bytes("image/png", "picture"));
  // There are two ways to fetch a picture, the free function and a PictureTransfer object; both
  // are checked, which makes the two requests counted below.
  EXPECT_EQ(fetch_picture(server.base_url() + "/cover.png"), "picture");
  PictureTransfer transfer;
  EXPECT_EQ(transfer.fetch(server.base_url() + "/cover.png"), "picture");
  ASSERT_EQ(server.request_count(), 2u);
  for (const Request& request : server.requests()) {
    EXPECT_EQ(request.header("Accept-Language"), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// The desktop's proxy, as GIO's resolver names it from GNOME's settings: a
// recording proxy on loopback, for every host, loopback included. The other
// hosts are names only the proxy knows: it answers for them. Run by the test
// that gives the GNOME desktop and settings in memory (api_client-desktop-proxy);
// skipped elsewhere, so that no test ever writes a person's real settings.

class DesktopProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    // The schema is looked up first because g_settings_new aborts the whole process when a schema
    // is not installed. The default source itself may be null when there are no schemas at all.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    g_autoptr(GSettingsSchema) schema =
        schemas != nullptr
            ? g_settings_schema_source_lookup(schemas, "org.gnome.system.proxy", TRUE)
            : nullptr;
    // All conditions must hold before a setting is touched. The memory backend keeps the writes
    // inside this process. Skipping here also skips the test body, but TearDown still runs, with
    // settings still null.
    if (desktop == nullptr || std::string_view(desktop) != "GNOME" || backend == nullptr ||
        std::string_view(backend) != "memory" || schema == nullptr) {
      GTEST_SKIP() << "runs with XDG_CURRENT_DESKTOP=GNOME and GSETTINGS_BACKEND=memory";
    }
    proxy.set_handler([](const Request& request) -> std::optional<Answer> {
      // A client that speaks to an HTTP proxy sends the full address as its target, so the
      // recorded path begins with the scheme and host here and not with a slash.
      if (request.path == "http://games.example/api/collection/") {
        return Answer::json(R"([{"id": 1, "game": {"id": 2, "title": "Azul"}}])");
      }
      if (request.path == "http://pictures.example/cover.png") {
        return Answer::bytes("image/png", "picture");
      }
      return std::nullopt;
    });
    // This object is kept as a member because the script test changes it further and TearDown
    // resets it. The one for the http host and port is needed only in this function.
    settings = g_settings_new("org.gnome.system.proxy");
    g_autoptr(GSettings) http = g_settings_new("org.gnome.system.proxy.http");
    g_settings_set_string(http, "host", "127.0.0.1");
    g_settings_set_int(http, "port", proxy.port());
    // A null list is stored as an empty one. The schema's usual value exempts loopback addresses,
    // which would let the loopback test pass without the client doing anything for it.
    g_settings_set_strv(settings, "ignore-hosts", nullptr);
    // The mode is set last, so that the proxy's host and port are already in place when manual
    // takes effect.
    g_settings_set_string(settings, "mode", "manual");
  }
  void TearDown() override {
    // Null when SetUp skipped before the settings were opened.
    if (settings != nullptr) {
      g_settings_reset(settings, "mode");
      g_settings_reset(settings, "ignore-hosts");
      g_settings_reset(settings, "autoconfig-url");
      g_object_unref(settings);
    }
  }

  ScriptedServer proxy;
  GSettings* settings = nullptr;
};

TEST_F(DesktopProxy, ServerCallsAndPicturesGoThroughIt) {
  APIClient client("http://games.example", "tok", RELAXED);
  EXPECT_EQ(client.get_collection()[0]["game"]["title"], "Azul");
  EXPECT_EQ(fetch_picture("http://pictures.example/cover.png"), "picture");
  PictureTransfer transfer;
  EXPECT_EQ(transfer.fetch("http://pictures.example/cover.png"), "picture");

  const std::vector<Request> seen = proxy.requests();
  // One API call and two picture fetches. The fatal check guards the indexing below.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "http://games.example/api/collection/");
  // The Host header names the server that the request is meant for, not the proxy that it is sent
  // to.
  EXPECT_EQ(seen[0].header("Host"), "games.example");
  EXPECT_EQ(seen[0].header("Authorization"), "Token tok");
  // The token belongs to the API server, so neither picture request may carry it, even though all
  // three go to the same proxy.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(seen[i].target, "http://pictures.example/cover.png");
    EXPECT_EQ(seen[i].header("Authorization"), std::nullopt);
  }
}

// Loopback goes direct whatever the resolver says: a server on this machine
// is never reached through a proxy.
TEST_F(DesktopProxy, LoopbackGoesDirect) {
  ScriptedServer origin;
  origin.set_default("GET", "/api/stats/", Answer::json("{}"));
  origin.set_default("GET", "/cover.png", Answer::bytes("image/png", "picture"));
  APIClient client(origin.base_url(), "tok", RELAXED);
  client.get_stats();
  EXPECT_EQ(fetch_picture(origin.base_url() + "/cover.png"), "picture");
  // The base address of the scripted server stands for the numeric form; this client reaches the
  // same port by name, so both spellings have to bypass the proxy.
  APIClient by_name("http://localhost:" + std::to_string(origin.port()), "tok", RELAXED);
  by_name.get_stats();
  // Two statistics calls and one picture reached the server itself. The proxy's count of 0 on the
  // next line shows that none of them was sent there first.
  EXPECT_EQ(origin.request_count(), 3u);
  EXPECT_EQ(proxy.request_count(), 0u);
}

// In a process of its own (api_client-proxy-script): the desktop's resolver
// reads the settings once, at its first lookup.
class DesktopProxyScript : public DesktopProxy {};

// A proxy script whose host never answers: the lookup ends at its limit
// with no proxy, so that the call never goes out around the proxy, and what
// the lookup took is given back once the resolver has heard of the end.
TEST_F(DesktopProxyScript, AScriptThatNeverComesEndsTheLookupAtItsLimit) {
  test::SilentListener script_host;
  // The script's address is set before the mode changes to auto, so the resolver does not find
  // that mode without an address. The fixture has already chosen manual, which this overrides.
  g_settings_set_string(settings, "autoconfig-url",
                        (script_host.base_url() + "/proxy.pac").c_str());
  g_settings_set_string(settings, "mode", "auto");
  // No value means that no route was found, which differs from an empty string: that stands for a
  // direct connection and would let the call go out around the proxy.
  EXPECT_EQ(desktop_proxy("http://games.example/", std::chrono::milliseconds(300)), std::nullopt);
  // Without this check a lookup that failed at once, without ever asking for the script, would
  // look the same as one that ran into its limit.
  EXPECT_TRUE(script_host.wait_for_connections(1)) << "the script was never asked for";
}

TEST(ProxyAnswers, GiosAnswersAsCurlTakesThem) {
  // An empty string means go direct, and no value means that none of the answers can be used.
  // Schemes are matched without regard to case and a user name and password are kept. Both socks
  // and socks5 become socks5h, with which curl leaves the resolving of host names to the proxy.
  const struct {
    std::vector<const char*> answers;
    std::optional<std::string> proxy;
  } cases[] = {
      {{"direct://"}, ""},
      {{"http://proxy.example:3128"}, "http://proxy.example:3128"},
      {{"HTTP://user:pw@proxy.example:3128"}, "http://user:pw@proxy.example:3128"},
      {{"socks://proxy.example:1080"}, "socks5h://proxy.example:1080"},
      {{"socks5://proxy.example:1080"}, "socks5h://proxy.example:1080"},
      {{"socks4a://proxy.example:1080"}, "socks4a://proxy.example:1080"},
      // The first that curl can use; none, and nothing goes out at all.
      {{"ftp://proxy.example:21", "http://second.example:8080", "direct://"},
       "http://second.example:8080"},
      {{"ftp://proxy.example:21", "no scheme"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<const char*> answers = c.answers;
    // GIO hands over its answers as an array that ends in a null pointer, so the end marker is
    // added to a copy. For the empty case the array holds the marker alone.
    answers.push_back(nullptr);
    EXPECT_EQ(curl_proxy(answers.data()), c.proxy) << (c.answers.empty() ? "" : c.answers[0]);
  }
  // A missing array is treated like one without usable answers.
  EXPECT_EQ(curl_proxy(nullptr), std::nullopt);
}

TEST(ProxyAnswers, LoopbackAddresses) {
  for (const char* url : {"http://localhost/", "http://LocalHost.:8000/x", "http://a.localhost/",
                          "http://127.0.0.1:1/", "http://127.9.8.7/", "http://[::1]:80/",
                          "http://[::ffff:127.0.0.1]/"}) {
    EXPECT_TRUE(is_loopback_url(url)) << url;
  }
  for (const char* url : {"http://128.0.0.1/", "http://10.0.0.1/", "http://localhost.example/",
                          "http://mylocalhost/", "http://[::2]/", "not a url", ""}) {
    EXPECT_FALSE(is_loopback_url(url)) << url;
  }
}

TEST(ApiClientLifetime, ClientsComeAndGoWhileIdle) {
  ScriptedServer server;
  server.set_handler([](const Request&) { return Answer::json("{}"); });
  for (int i = 0; i < 20; ++i) {
    // Never makes a call, so it has to shut down without having done any work. The second client
    // goes away right after its call, while its connection may still be open for reuse.
    APIClient unused(server.base_url());
    APIClient used(server.base_url(), std::nullopt, RELAXED);
    used.get_stats();
  }
  // One request from each of the 20 rounds; the unused clients must add none.
  EXPECT_EQ(server.request_count(), 20u);
}

}  // namespace
}  // namespace ludaro
