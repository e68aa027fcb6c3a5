// The development server against the client's own server client: every
// operation, its records and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "errors.h"
#include "server_process.h"
#include "test_support.h"

namespace ludaro::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Catalogue games the tests rely on.
constexpr std::int64_t CATAN = 13;         // rating 7.1
constexpr std::int64_t CARCASSONNE = 822;  // rating 7.4
constexpr std::int64_t AZUL = 230802;      // rating 7.8
constexpr std::int64_t TICHU = 215;        // rating sent as the text "7.6"
constexpr std::int64_t DIE_MACHER = 1;     // no pictures
constexpr std::int64_t ACQUIRE = 5;        // a cover but a blank thumbnail address

// The tests compare these lists with ElementsAreArray, so the order of the names counts as well as
// the names. A field that is added, dropped or moved in an answer makes the comparison fail.
const std::vector<std::string> ENTRY_KEYS = {
    "id",    "game",       "status",    "status_display", "personal_rating",
    "notes", "date_added", "play_count"};
const std::vector<std::string> GAME_KEYS = {
    "id",           "title",        "year_published", "min_players", "max_players",
    "min_playtime", "max_playtime", "bgg_rating",     "bgg_weight",  "thumbnail_url",
    "image_url",    "description",  "bgg_id"};
const std::vector<std::string> PLAY_KEYS = {"id",    "date_played", "num_players",
                                            "notes", "winner",      "participants"};
const std::vector<std::string> PARTICIPANT_KEYS = {"player_id", "name", "won", "score"};
const std::vector<std::string> PLAYER_KEYS = {"id",   "name",     "plays",
                                              "wins", "win_rate", "bgg_username"};

// Keeps the order of the items, which is what lets the tests check sorting. A missing key or a
// value that is not text throws and so fails the test. Other keys work too, such as "title" or
// "date_played".
std::vector<std::string> names_of(const Json& items, const char* key = "name") {
  std::vector<std::string> names;
  for (const Json& item : items) {
    names.push_back(item.at(key).get<std::string>());
  }
  return names;
}

// Whether the text has the shape: "d" a digit, "h" a lower-case hex digit,
// anything else itself.
bool shaped(std::string_view text, std::string_view shape) {
  // Equal lengths are needed before the loop, which reads both texts at the same index.
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // "d" and "h" cannot stand for themselves in a shape. The T, Z, colons and dashes of a
    // date-time are matched literally, so "dddd-dd-dd" accepts "2024-05-01" but not "2024-5-1".
    const bool ok = shape[i] == 'd'   ? digit
                    : shape[i] == 'h' ? digit || (c >= 'a' && c <= 'f')
                                      : c == shape[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png) {
  // A PNG starts with an 8-byte signature, then the header chunk's length and type take 8 more.
  // Width and height follow at bytes 16 and 20, so 24 bytes are the least that can be read.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return {0, 0};
  }
  auto word = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // The bytes are most significant first: 00 00 02 58 gives 2 * 256 + 88 = 600. The cast keeps
      // bytes from 0x80 up from counting as negative.
      value = value * 256 + static_cast<unsigned char>(png[at + i]);
    }
    return value;
  };
  return {word(16), word(20)};
}

// One server runs for the whole suite, so what a test stores stays there for the tests after it.
// They keep apart by signing up accounts of their own instead of expecting an empty server.
class Contract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // New accounts can sign in at once, the sign-up limit is set high enough for the many accounts
    // of the suite, and the /__control addresses are switched on for the scripted answers.
    server_ = new ServerProcess({"--auto-verify", "--signup-limit", "100000", "--test-control"});
  }
  static void TearDownTestSuite() {
    // The exit status has to be taken before the delete, since the destructor stops the server too
    // but drops the result. A status other than 0, or -1 after a signal, fails the suite here.
    EXPECT_EQ(server_->stop(), 0);
    delete server_;
    server_ = nullptr;
  }
  static const std::string& url() { return server_->url(); }

  // A raw client for what the server client cannot send.
  static httplib::Client raw() {
    httplib::Client client(url());
    client.set_read_timeout(10);
    return client;
  }

  static ServerProcess* server_;
};

// Set before the first test and cleared after the last, so url() and raw() may be used inside
// tests but not while static objects are set up.
ServerProcess* Contract::server_ = nullptr;

// ---------------------------------------------------------------------------
// Accounts

TEST_F(Contract, SignUpThenSignInGivesATokenAndTheStoredSpelling) {
  APIClient api(url());
  // The server is shared, so a fixed name could already be taken, for example when the test is
  // repeated against the same process.
  const std::string name = unique_name("Casey");
  const Json signed_up = api.register_account(name, name + "@example.com", PASSWORD, "Casey");
  EXPECT_EQ(signed_up.at("username"), name);
  // Reading with a default turns a missing "detail" into an empty text, so the expectation fails
  // instead of throwing.
  EXPECT_FALSE(signed_up.value("detail", "").empty());
  EXPECT_TRUE(parse_register_result(signed_up));

  // User names compare without case; the answer spells the name as stored.
  const Json login = api.login("  " + name + " ", PASSWORD);
  // The answer holds these two fields and nothing else, in this order.
  EXPECT_THAT(keys(login), ElementsAre("token", "username"));
  EXPECT_EQ(login.at("username"), name);
  // The token must be 64 lower-case hex digits; the shape is built as 64 times "h".
  EXPECT_TRUE(shaped(login.at("token").get<std::string>(), std::string(64, 'h')));

  // Every sign-in is a session of its own.
  EXPECT_NE(api.login(name, PASSWORD).at("token"), login.at("token"));
}

// A table of sign-ups, each with the fields its refusal has to name. Cases with several bad fields
// check that checking does not stop at the first one, and cases with one bad field check that the
// good ones are not blamed.
TEST_F(Contract, SignUpNamesEveryRefusedField) {
  // The name of an account that exists already, needed by the rows about a taken name.
  const std::string taken = sign_up(url()).name;
  struct Case {
    const char* what;
    std::string username, email, password;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"nothing filled in", "", "", "", {"username", "email", "password"}},
      {"blanks only", "   ", " ", "", {"username", "email", "password"}},
      {"an e-mail address without a domain", unique_name("u"), "someone@", PASSWORD, {"email"}},
      {"an e-mail address without an @",
       unique_name("u"),
       "someone.example.com",
       PASSWORD,
       {"email"}},
      {"a password of 7 characters", unique_name("u"), "a@example.com", "abcdefg", {"password"}},
      {"a password of digits only", unique_name("u"), "a@example.com", "1234567890", {"password"}},
      {"a taken user name, in other case",
       "  " + taken + " ",
       "a@example.com",
       PASSWORD,
       {"username"}},
      {"a user name with a blank inside", "two words", "a@example.com", PASSWORD, {"username"}},
      {"everything wrong at once", taken, "nope", "123", {"username", "email", "password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APIClient api(url());
    const auto failure = failure_of([&] { api.register_account(c.username, c.email, c.password); });
    // The order counts here too: the refusal names the user name first, then the e-mail address,
    // then the password.
    EXPECT_THAT(refused_fields(failure), ElementsAreArray(c.fields));
    // The client must also be able to draw a message to show from the refusal, not just the field
    // names.
    EXPECT_TRUE(field_error(failure).has_value());
  }
  // Too short and all digits: both reasons are given.
  APIClient api(url());
  const auto failure =
      failure_of([&] { api.register_account(unique_name("u"), "a@example.com", "1234"); });
  // "1234" breaks two rules at once, so the password entry holds two messages. The table above
  // cannot show this, because it compares field names only.
  EXPECT_EQ(body_of(failure).at("password").size(), 2u);
}

TEST_F(Contract, WrongCredentialsAnswer401) {
  const Account account = sign_up(url());
  APIClient api(url());
  // The first pair is a real user with a wrong password, the second an unknown user with a good
  // one. Both must get the same status and text, so the answer does not tell whether the name
  // exists.
  for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
           {account.name, "wrong password"}, {unique_name("nobody"), PASSWORD}}) {
    const auto failure = failure_of([&] { api.login(name, password); });
    EXPECT_EQ(failure.status(), 401);
    EXPECT_EQ(humanize(failure), "Incorrect username or password.");
  }
  // Empty fields are a matter of missing input, not of wrong credentials, so the answer names both
  // fields.
  const auto empty = failure_of([&] { api.login("", ""); });
  EXPECT_THAT(refused_fields(empty), ElementsAre("username", "password"));
}

TEST_F(Contract, EveryOperationButSignInAndSignUpWantsAValidToken) {
  const Account owner = sign_up(url());
  // 64 times "a" has the form of a real token, so its form alone does not give it away.
  const std::string bogus(64, 'a');
  // The first round sends no token at all, the second one the server did not issue. Both have to
  // end the same way for the operations listed below.
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional(bogus)}) {
    APIClient api(url(), token);
    // The calls are stored as functions so that one loop can run them. The id 1 need not belong to
    // anything: the token has to be checked first, so the expected answer is 401 and not 404.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"get_collection", [&] { api.get_collection(); }},
        {"update_entry",
         [&] {
           api.update_entry(1, Json::object({{"notes", "x"}}));
         }},
        {"remove_entry", [&] { api.remove_entry(1); }},
        {"search_bgg", [&] { api.search_bgg("catan"); }},
        {"import_bgg", [&] { api.import_bgg(CATAN); }},
        {"get_plays", [&] { api.get_plays(1); }},
        {"log_play", [&] { api.log_play(1, "2024-01-01", 2, ""); }},
        {"update_play", [&] { api.update_play(1, "2024-01-01", 2, ""); }},
        {"delete_play", [&] { api.delete_play(1); }},
        {"get_players", [&] { api.get_players(); }},
        {"add_player", [&] { api.add_player("Ann"); }},
        {"delete_player", [&] { api.delete_player(1); }},
        {"get_player", [&] { api.get_player(1); }},
        {"get_stats", [&] { api.get_stats(); }},
        {"sync_bgg_plays", [&] { api.sync_bgg_plays(); }},
    };
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + (token ? " with a bogus token" : " without a token"));
      // failure_of runs the call and hands back its failure, so status and body can be checked
      // without a try block in each test.
      const auto failure = failure_of(call);
      EXPECT_EQ(failure.status(), 401);
      EXPECT_TRUE(body_of(failure).contains("detail"));
    }
  }
  // Nothing was done on anybody's behalf.
  EXPECT_EQ(owner->get_players().size(), 0u);
}

// ---------------------------------------------------------------------------
// Catalogue and collection

TEST_F(Contract, SearchMatchesTitlesWithoutRegardToCase) {
  const Account account = sign_up(url());
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  // The queries differ from the titles in more than case. "tzolk'in" has a plain apostrophe where
  // the title has a typographic one, and "orLÉANS" needs É folded to é. A blank query finds
  // nothing instead of the whole catalogue.
  const Case cases[] = {
      {"CATAN", {"Catan", "Catan: Cities & Knights"}},
      {"  tzolk'in ", {"Tzolk’in: The Mayan Calendar"}},
      {"orLÉANS", {"Orléans"}},
      {"& ",
       {"Axis & Allies", "Catan: Cities & Knights", "Lewis & Clark: The Expedition", "Mü & More",
        "Tigris & Euphrates"}},
      {"no such game at all", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Json hits = account->search_bgg(c.query);
    ASSERT_TRUE(hits.is_array());
    // Titles are compared in order, so the rows also fix the sorting among several hits, as in the
    // row for "&".
    EXPECT_THAT(names_of(hits, "title"), ElementsAreArray(c.titles));
    for (const Json& hit : hits) {
      EXPECT_THAT(keys(hit), ElementsAre("bgg_id", "title", "year_published"));
      EXPECT_TRUE(hit.at("bgg_id").is_number_integer());
      // A hit must also be readable by the client's own parser, not just carry the right keys.
      EXPECT_TRUE(parse_search_result(hit));
    }
  }
  // Titles that begin with the query come first; at most 100 hits, always
  // in the same order.
  const Json broad = account->search_bgg("e");
  EXPECT_EQ(broad.size(), 100u);
  // Compares the complete answers, so case may change neither the hits nor their order, even where
  // the cap of 100 cuts the list.
  EXPECT_EQ(account->search_bgg("E"), broad);
  const Json the = account->search_bgg("the");
  // An assertion that ends the test, because reading the first hit of an empty list would throw.
  ASSERT_FALSE(the.empty());
  EXPECT_THAT(the.at(0).at("title").get<std::string>(), ::testing::StartsWith("The "));
}

TEST_F(Contract, ImportGivesTheEntryWithItsGameAndStatusText) {
  const Account account = sign_up(url());
  const std::pair<const char*, const char*> statuses[] = {{"own", "Own"},
                                                          {"want", "Want to Buy"},
                                                          {"wish", "Wishlist"},
                                                          {"played", "Played"},
                                                          {"solo", "Solo"}};
  // Runs parallel to `statuses`: game i is imported with status i. Both need the five items the
  // loop below counts on.
  const std::int64_t games[] = {CATAN, CARCASSONNE, AZUL, TICHU, ACQUIRE};
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(statuses[i].first);
    const Json entry = account->import_bgg(games[i], statuses[i].first);
    EXPECT_THAT(keys(entry), ElementsAreArray(ENTRY_KEYS));
    EXPECT_THAT(keys(entry.at("game")), ElementsAreArray(GAME_KEYS));
    EXPECT_EQ(entry.at("status"), statuses[i].first);
    EXPECT_EQ(entry.at("status_display"), statuses[i].second);
    EXPECT_TRUE(entry.at("personal_rating").is_null());
    EXPECT_EQ(entry.at("notes"), "");
    EXPECT_EQ(entry.at("play_count"), 0);
    EXPECT_TRUE(shaped(entry.at("date_added").get<std::string>(), "dddd-dd-ddTdd:dd:dd.ddddddZ"));
    // Checks that the entry carries the game asked for. bgg_id is the catalogue number sent with
    // the import, while the game's "id" is the server's own number, used for plays.
    EXPECT_EQ(entry.at("game").at("bgg_id"), games[i]);
    EXPECT_TRUE(parse_collection_entry(entry));
    ids.push_back(entry.at("id").get<std::int64_t>());
  }
  // Catan was imported first and the newest entry is listed first, so it comes last.
  const Json catan = account->get_collection().back().at("game");
  EXPECT_EQ(catan.at("title"), "Catan");
  EXPECT_EQ(catan.at("year_published"), 1995);
  EXPECT_EQ(catan.at("min_players"), 3);
  EXPECT_EQ(catan.at("max_players"), 4);
  EXPECT_TRUE(catan.at("bgg_rating").is_number_float());
  EXPECT_FALSE(catan.at("description").get<std::string>().empty());

  // The collection lists the newest first.
  std::vector<std::int64_t> listed;
  for (const Json& entry : account->get_collection()) {
    listed.push_back(entry.at("id").get<std::int64_t>());
  }
  // The ids were gathered in import order, so reversing them gives the expected newest-first list.
  std::reverse(ids.begin(), ids.end());
  EXPECT_EQ(listed, ids);

  // Tichu was the fourth of five imports, so it stands at index 1 when the newest comes first.
  const Json tichu = account->get_collection().at(1).at("game");
  // The server passes the rating on as the text it holds, and the client's parser turns it into
  // the number 7.6. Both sides are checked because other games send a real number.
  EXPECT_EQ(tichu.at("bgg_rating"), "7.6");
  EXPECT_EQ(parse_game(tichu)->bgg_rating, 7.6);
}

TEST_F(Contract, ImportRefusals) {
  const Account account = sign_up(url());
  account->import_bgg(CATAN);
  // A second import is refused even with another status, so importing does not double as a way to
  // change an entry. The message has to name the game.
  auto failure = failure_of([&] { account->import_bgg(CATAN, "wish"); });
  EXPECT_THAT(refused_fields(failure), ElementsAre("detail"));
  EXPECT_THAT(humanize(failure), HasSubstr("Catan"));

  failure = failure_of([&] { account->import_bgg(999999999); });
  EXPECT_EQ(failure.status(), 404);
  EXPECT_TRUE(body_of(failure).at("detail").is_string());

  // The game exists in the catalogue and is not yet in the collection, so the status is what gets
  // refused. The collection still holds just Catan afterwards.
  failure = failure_of([&] { account->import_bgg(AZUL, "lent"); });
  EXPECT_THAT(refused_fields(failure), ElementsAre("status"));
  EXPECT_EQ(account->get_collection().size(), 1u);

  // The client takes the id as a number and so cannot send the text "13x"; that needs the raw
  // client and a token header written by hand.
  auto answer = raw().Post("/api/bgg/import/",
                           httplib::Headers{{"Authorization", "Token " + *account->token()}},
                           R"({"bgg_id": "13x"})", "application/json");
  // The result is empty when no answer arrived at all, so this has to come before the status is
  // read.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_THAT(keys(Json::parse(answer->body)), ElementsAre("bgg_id"));
}

TEST_F(Contract, PicturesAreServedWithoutATokenAndSomeGamesHaveNone) {
  const Account account = sign_up(url());
  const Json game = account->import_bgg(CATAN).at("game");
  httplib::Client client = raw();
  // Pairs each address with the width and height the picture must have: a 600 by 800 cover and a
  // 200 by 200 thumbnail.
  const std::pair<std::string, std::pair<int, int>> pictures[] = {
      {game.at("image_url").get<std::string>(), {600, 800}},
      {game.at("thumbnail_url").get<std::string>(), {200, 200}},
  };
  for (const auto& [address, size] : pictures) {
    SCOPED_TRACE(address);
    // Addresses in the game are absolute and must point at this server, port included. The raw
    // client wants a path, so the leading server address is cut off below.
    ASSERT_TRUE(address.starts_with(url() + "/media/"));
    auto answer = client.Get(address.substr(url().size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png");
    // png_size gives {0, 0} for anything that is not a PNG, which matches neither expected size,
    // so the content is checked along with the header.
    EXPECT_EQ(png_size(answer->body), size);
  }

  const Json none = account->import_bgg(DIE_MACHER).at("game");
  // A missing picture comes in two forms, null for the thumbnail and an empty text for the cover.
  // The client has to cope with both.
  EXPECT_TRUE(none.at("thumbnail_url").is_null());
  EXPECT_EQ(none.at("image_url"), "");
  // The picture address is built from the server's game id, not the catalogue number. The game
  // exists, so the 404 is about its missing cover.
  const std::string id = std::to_string(none.at("id").get<std::int64_t>());
  EXPECT_EQ(client.Get("/media/games/" + id + "/cover.png")->status, 404);

  const Json blank = account->import_bgg(ACQUIRE).at("game");
  // Here the thumbnail is blank while the cover exists, so one cannot be inferred from the other.
  EXPECT_EQ(blank.at("thumbnail_url"), "");
  EXPECT_TRUE(blank.at("image_url").get<std::string>().starts_with(url()));
}

TEST_F(Contract, EntryUpdatesAndRefusals) {
  const Account account = sign_up(url());
  const std::int64_t id = account->import_bgg(CATAN).at("id").get<std::int64_t>();

  // Sends three fields at once. The notes carry blanks and a line break at the ends, which must be
  // gone in the answer.
  Json fields = Json::object();
  fields["status"] = "played";
  fields["personal_rating"] = 8;
  fields["notes"] = "  Sleeved.\n";
  Json entry = account->update_entry(id, fields);
  EXPECT_THAT(keys(entry), ElementsAreArray(ENTRY_KEYS));
  EXPECT_EQ(entry.at("status_display"), "Played");
  EXPECT_EQ(entry.at("personal_rating"), 8);
  EXPECT_EQ(entry.at("notes"), "Sleeved.");
  EXPECT_EQ(entry.at("game").at("title"), "Catan");

  // Null clears the rating; fields left out stay.
  entry = account->update_entry(id, Json::object({{"personal_rating", nullptr}}));
  EXPECT_TRUE(entry.at("personal_rating").is_null());
  EXPECT_EQ(entry.at("status"), "played");

  // 0 and 11 lie just outside the accepted ratings, 7.5 is not whole and "7" is a text. Null is
  // accepted for the rating, where it clears, but refused for status and notes. The last row must
  // name all three fields.
  const std::pair<Json, std::vector<std::string>> refusals[] = {
      {Json::object({{"personal_rating", 0}}), {"personal_rating"}},
      {Json::object({{"personal_rating", 11}}), {"personal_rating"}},
      {Json::object({{"personal_rating", 7.5}}), {"personal_rating"}},
      {Json::object({{"personal_rating", "7"}}), {"personal_rating"}},
      {Json::object({{"status", "borrowed"}}), {"status"}},
      {Json::object({{"notes", 5}}), {"notes"}},
      {Json::object({{"status", nullptr}, {"personal_rating", -1}, {"notes", nullptr}}),
       {"status", "personal_rating", "notes"}},
  };
  for (const auto& [body, fields_refused] : refusals) {
    SCOPED_TRACE(body.dump());
    EXPECT_THAT(refused_fields(failure_of([&] { account->update_entry(id, body); })),
                ElementsAreArray(fields_refused));
  }
  // The status set at the start is still there, so the refused bodies, one of which named another
  // status, changed nothing.
  EXPECT_EQ(account->get_collection().at(0).at("status"), "played");

  // Adding 100000 gives an id far beyond those the suite creates, so the entry does not exist.
  EXPECT_EQ(failure_of([&] { account->update_entry(id + 100000, fields); }).status(), 404);
  account->remove_entry(id);
  EXPECT_TRUE(account->get_collection().empty());
  // Removing twice is not silently accepted: the second call finds no entry.
  EXPECT_EQ(failure_of([&] { account->remove_entry(id); }).status(), 404);
}

TEST_F(Contract, ABodyThatIsNotAJsonObjectIsRefusedWithADetail) {
  const Account account = sign_up(url());
  httplib::Client client = raw();
  const httplib::Headers headers{{"Authorization", "Token " + *account->token()}};
  // The first body is broken JSON. The other two are valid JSON but an array and a text, where an
  // object is needed. None has a field to blame, so the answer carries just "detail".
  for (const char* body : {"{not json", "[1, 2]", "\"text\""}) {
    SCOPED_TRACE(body);
    auto answer = client.Post("/api/players/", headers, body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_THAT(keys(Json::parse(answer->body)), ElementsAre("detail"));
  }
  // The same rule holds for signing in, which is called here without a token.
  auto answer = client.Post("/api/auth/login/", "{", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_THAT(keys(Json::parse(answer->body)), ElementsAre("detail"));

  // Unknown addresses and methods answer with JSON too.
  answer = client.Get("/api/nothing/here/", headers);
  EXPECT_EQ(answer->status, 404);
  answer = client.Put("/api/players/", headers, "{}", "application/json");
  EXPECT_EQ(answer->status, 405);
  // The 405 answer also has to list the methods this address does accept.
  EXPECT_EQ(answer->get_header_value("Allow"), "GET, POST");
}

// ---------------------------------------------------------------------------
// Plays and players

TEST_F(Contract, ALoggedPlayListsWinnersFirstAndAddsNewNamesToTheRoster) {
  const Account account = sign_up(url());
  // Plays are logged under the server's game id from inside the entry. The entry has an id of its
  // own, and the catalogue number differs as well.
  const std::int64_t game = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t bo = account->add_player("Bo", "bo_bgg").at("id").get<std::int64_t>();

  // Covers three kinds of seat: a roster player with a score to be trimmed, a winner with a blank
  // score, and a name not on the roster yet, with blanks around it.
  Json participants = Json::array({roster_participant(ann, false, " 12 "),
                                   roster_participant(bo, true, ""), new_participant(" Cy ")});
  // new_participant is given just a name, so the win is set on the JSON afterwards.
  participants[2]["won"] = true;
  const Json play = account->log_play(game, "2024-02-29", 3, "  Close one.  ", participants);
  EXPECT_THAT(keys(play), ElementsAreArray(PLAY_KEYS));
  EXPECT_EQ(play.at("date_played"), "2024-02-29");
  EXPECT_EQ(play.at("num_players"), 3);
  EXPECT_EQ(play.at("notes"), "Close one.");
  // Both winners appear in one text. Ann was sent first but did not win, so she moves behind them,
  // while Bo and Cy keep the order in which they were sent.
  EXPECT_EQ(play.at("winner"), "Bo, Cy");
  EXPECT_THAT(names_of(play.at("participants")), ElementsAre("Bo", "Cy", "Ann"));
  for (const Json& seat : play.at("participants")) {
    EXPECT_THAT(keys(seat), ElementsAreArray(PARTICIPANT_KEYS));
  }
  // Ann now sits last, at index 2, and " 12 " has lost its blanks. Bo's blank score comes back as
  // null, not as an empty text.
  EXPECT_EQ(play.at("participants").at(2).at("score"), "12");
  EXPECT_TRUE(play.at("participants").at(0).at("score").is_null());
  EXPECT_TRUE(parse_play(play));

  const Json roster = account->get_players();
  // Cy has joined the roster through the play. Bo and Cy have one win in one play each and are
  // sorted by name; Ann has none and follows.
  EXPECT_THAT(names_of(roster), ElementsAre("Bo", "Cy", "Ann"));
  for (const Json& player : roster) {
    EXPECT_THAT(keys(player), ElementsAreArray(PLAYER_KEYS));
  }
  EXPECT_EQ(roster.at(0).at("bgg_username"), "bo_bgg");

  // A new name that matches a roster player, in other case, is that player.
  const Json again = account->log_play(game, "2024-03-01", std::nullopt, "",
                                       Json::array({new_participant("ann")}));
  // The count was left empty on purpose; it comes back as null and is not filled in from the one
  // participant.
  EXPECT_TRUE(again.at("num_players").is_null());
  EXPECT_EQ(again.at("participants").at(0).at("player_id"), ann);
  // Still three players, so "ann" was matched to Ann and not added as a fourth.
  EXPECT_EQ(account->get_players().size(), 3u);

  // Plays of a game come newest first, and the entry counts them.
  EXPECT_THAT(names_of(account->get_plays(game), "date_played"),
              ElementsAre("2024-03-01", "2024-02-29"));
  EXPECT_EQ(account->get_collection().at(0).at("play_count"), 2);
}

TEST_F(Contract, PlayRefusalsNameTheirField) {
  const Account account = sign_up(url());
  const Account other = sign_up(url());
  const std::int64_t game = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  // This player exists, but on another user's roster, so using the id must be refused like an
  // unknown one.
  const std::int64_t stranger = other->add_player("Stranger").at("id").get<std::int64_t>();

  struct Case {
    const char* what;
    std::string date;
    std::optional<std::int64_t> num_players;
    std::optional<Json> participants;
    std::vector<std::string> fields;
  };
  // Each row breaks one rule and names the field to be blamed, apart from the last, which breaks
  // three. "2024-2-3" is a real day but has eight characters instead of ten. Ann and "ANN" are one
  // player, given once by id and once by name.
  const Case cases[] = {
      {"30 February", "2023-02-30", 2, std::nullopt, {"date_played"}},
      {"29 February of a common year", "2023-02-29", 2, std::nullopt, {"date_played"}},
      {"month 13", "2024-13-01", 2, std::nullopt, {"date_played"}},
      {"no leading zeros", "2024-2-3", 2, std::nullopt, {"date_played"}},
      {"a word", "yesterday", 2, std::nullopt, {"date_played"}},
      {"no date", "", 2, std::nullopt, {"date_played"}},
      {"negative players", "2024-01-01", -1, std::nullopt, {"num_players"}},
      {"another user's player",
       "2024-01-01",
       2,
       Json::array({roster_participant(stranger, true, "")}),
       {"participants"}},
      {"an empty new name",
       "2024-01-01",
       2,
       Json::array({new_participant("   ")}),
       {"participants"}},
      {"one player twice",
       "2024-01-01",
       2,
       Json::array({roster_participant(ann, true, ""), new_participant("ANN")}),
       {"participants"}},
      {"won as a text",
       "2024-01-01",
       2,
       Json::array({Json::object({{"player_id", ann}, {"won", "yes"}})}),
       {"participants"}},
      {"not a list", "2024-01-01", 2, Json::object({{"player_id", ann}}), {"participants"}},
      {"everything at once",
       "2024-00-10",
       0 - 5,
       Json::array({Json::object({{"won", true}})}),
       {"date_played", "num_players", "participants"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(refused_fields(failure_of(
                    [&] { account->log_play(game, c.date, c.num_players, "", c.participants); })),
                ElementsAreArray(c.fields));
  }
  // Nothing was stored, and no refused name joined the roster.
  EXPECT_TRUE(account->get_plays(game).empty());
  // The roster still holds just Ann, who was added before the table ran.
  EXPECT_EQ(account->get_players().size(), 1u);

  // The same form without a mistake is accepted, which shows that the refusals above come from the
  // changed values. Leaving out the participants is fine too.
  const std::int64_t play =
      account->log_play(game, "2024-01-01", 2, "").at("id").get<std::int64_t>();
  // April has 30 days. An update checks a date that is sent just as strictly as logging does, even
  // though there the date may be left out.
  EXPECT_THAT(refused_fields(failure_of([&] { account->update_play(play, "2024-04-31", 2, ""); })),
              ElementsAre("date_played"));
  EXPECT_EQ(failure_of([&] { account->log_play(game + 100000, "2024-01-01", 2, ""); }).status(),
            404);
}

TEST_F(Contract, SentParticipantsReplaceTheTableAndMissingOnesKeepIt) {
  const Account account = sign_up(url());
  const std::int64_t game = account->import_bgg(AZUL).at("game").at("id").get<std::int64_t>();
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t bo = account->add_player("Bo").at("id").get<std::int64_t>();
  // Starts from two seats with different scores and one winner, so the steps below can tell kept
  // seats from replaced ones.
  const std::int64_t play = account
                                ->log_play(game, "2024-05-01", 2, "first",
                                           Json::array({roster_participant(ann, true, "40"),
                                                        roster_participant(bo, false, "31")}))
                                .at("id")
                                .get<std::int64_t>();

  // Without participants: the seats stay; num_players null clears it.
  Json saved = account->update_play(play, "2024-05-02", std::nullopt, "edited");
  EXPECT_EQ(saved.at("date_played"), "2024-05-02");
  // The client sends an empty count as null, which clears the stored 2; the date and the notes are
  // changed in the same call.
  EXPECT_TRUE(saved.at("num_players").is_null());
  EXPECT_EQ(saved.at("notes"), "edited");
  EXPECT_THAT(names_of(saved.at("participants")), ElementsAre("Ann", "Bo"));
  EXPECT_EQ(saved.at("winner"), "Ann");

  // With them: the whole table is replaced.
  saved = account->update_play(play, "2024-05-02", 2, "edited",
                               Json::array({roster_participant(bo, true, "50")}));
  // Ann is gone and Bo's old score of 31 with her, so the seats are replaced and not merged.
  EXPECT_THAT(names_of(saved.at("participants")), ElementsAre("Bo"));
  EXPECT_EQ(saved.at("winner"), "Bo");
  EXPECT_EQ(saved.at("participants").at(0).at("score"), "50");

  // An empty list leaves nobody.
  saved = account->update_play(play, "2024-05-02", 2, "edited", Json::array());
  // An empty list was sent, which counts as a table of nobody; a missing list kept the seats
  // above.
  EXPECT_TRUE(saved.at("participants").empty());
  EXPECT_EQ(saved.at("winner"), "");
  // The answer to an update and the item in the list are compared whole, so both have to describe
  // the play in the same way.
  EXPECT_EQ(account->get_plays(game).at(0), saved);

  account->delete_play(play);
  EXPECT_TRUE(account->get_plays(game).empty());
  EXPECT_EQ(failure_of([&] { account->delete_play(play); }).status(), 404);
  EXPECT_EQ(failure_of([&] { account->update_play(play, "2024-05-02", 2, ""); }).status(), 404);
}

TEST_F(Contract, RemovingAPlayerKeepsTheirPlaysAndDropsTheirSeats) {
  const Account account = sign_up(url());
  const std::int64_t game = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t bo = account->add_player("Bo").at("id").get<std::int64_t>();
  // Ann is the one winner of this play, so removing her must also empty the winner text further
  // down.
  account->log_play(
      game, "2024-05-01", 2, "",
      Json::array({roster_participant(ann, true, ""), roster_participant(bo, false, "")}));
  account->delete_player(ann);

  const Json plays = account->get_plays(game);
  // Ends the test when the play is missing, since the next lines read its first item.
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_THAT(names_of(plays.at(0).at("participants")), ElementsAre("Bo"));
  // The play has lost its winner, and Bo does not inherit the win.
  EXPECT_EQ(plays.at(0).at("winner"), "");
  EXPECT_THAT(names_of(account->get_players()), ElementsAre("Bo"));
  // The removed player can neither be read nor removed again.
  EXPECT_EQ(failure_of([&] { account->get_player(ann); }).status(), 404);
  EXPECT_EQ(failure_of([&] { account->delete_player(ann); }).status(), 404);
  // Removing the game from the collection keeps its plays as well.
  account->remove_entry(account->get_collection().at(0).at("id").get<std::int64_t>());
  EXPECT_EQ(account->get_plays(game).size(), 1u);
}

TEST_F(Contract, PlayerNamesAreRequiredAndUnique) {
  const Account account = sign_up(url());
  // The blanks at the ends are cut off before the name is stored, while the letter outside ASCII
  // comes back unchanged.
  const Json added = account->add_player("  Zoë  ");
  EXPECT_THAT(keys(added), ElementsAreArray(PLAYER_KEYS));
  EXPECT_EQ(added.at("name"), "Zoë");
  EXPECT_EQ(added.at("plays"), 0);
  EXPECT_TRUE(added.at("win_rate").is_null());
  // The first two are empty once trimmed. The other two match the stored "Zoë" when case is
  // ignored, which includes Ë, a letter outside ASCII.
  for (const char* name : {"", "   ", "ZOË", "zoë"}) {
    SCOPED_TRACE(name);
    const auto failure = failure_of([&] { account->add_player(name); });
    EXPECT_THAT(refused_fields(failure), ElementsAre("name"));
  }
  EXPECT_EQ(account->get_players().size(), 1u);
  // Another user may use the same name.
  EXPECT_EQ(sign_up(url())->add_player("Zoë").at("name"), "Zoë");
}

TEST_F(Contract, TheRosterListsTheBestRecordFirst) {
  const Account account = sign_up(url());
  const std::int64_t game = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  std::map<std::string, std::int64_t> id;
  // Added in an order that is neither alphabetical nor by record, so a roster that just kept the
  // order of adding would fail.
  for (const char* name : {"Eve", "Dora", "Cleo", "Bea", "Abe", "Fay"}) {
    id[name] = account->add_player(name).at("id").get<std::int64_t>();
  }
  // Logs one play with a single winner and any number of losers. It uses the ids gathered above,
  // so the names must be added first.
  auto play = [&](const char* winner, std::vector<const char*> losers) {
    Json seats = Json::array({roster_participant(id[winner], true, "")});
    for (const char* loser : losers) {
      seats.push_back(roster_participant(id[loser], false, ""));
    }
    account->log_play(game, "2024-06-01", std::nullopt, "", seats);
  };
  // Six plays lead to these records: Fay wins 2 of 2, Cleo and Abe 2 of 3, Bea loses 3, Dora loses
  // 2, and Eve does not play.
  play("Cleo", {"Abe"});
  play("Cleo", {"Bea"});
  play("Abe", {"Bea", "Dora"});
  play("Abe", {"Cleo"});
  play("Fay", {"Dora"});
  play("Fay", {"Bea"});

  // Most wins, then the better rate, then the name; nobody without plays
  // comes before someone with a rate.
  const Json roster = account->get_players();
  // Fay leads with the same two wins as Abe and Cleo but a better rate. Abe comes before Cleo by
  // name. Bea and Dora have a rate of 0 and still come before Eve, who has none.
  EXPECT_THAT(names_of(roster), ElementsAre("Fay", "Abe", "Cleo", "Bea", "Dora", "Eve"));
  // Holds plays, wins and rate by name. Two wins in three plays are 66.67 percent, sent as 66.7,
  // and a player without plays has null instead of 0.
  const std::map<std::string, std::tuple<int, int, Json>> expected = {
      {"Fay", {2, 2, 100}}, {"Abe", {3, 2, 66.7}}, {"Cleo", {3, 2, 66.7}},
      {"Bea", {3, 0, 0}},   {"Dora", {2, 0, 0}},   {"Eve", {0, 0, nullptr}}};
  for (const Json& player : roster) {
    const auto& [plays, wins, rate] = expected.at(player.at("name").get<std::string>());
    SCOPED_TRACE(player.dump());
    EXPECT_EQ(player.at("plays"), plays);
    EXPECT_EQ(player.at("wins"), wins);
    EXPECT_EQ(player.at("win_rate"), rate);
    // JSON numbers compare by value, so 100 and 100.0 would count as equal above. This line also
    // asks for whole rates to be sent as integers and for 66.7 not to be.
    EXPECT_EQ(player.at("win_rate").is_number_integer(), rate.is_number_integer());
  }
  EXPECT_TRUE(parse_roster(roster));
}

TEST_F(Contract, APlayerRecordCountsHeadToHeadWinsAndRecentPlays) {
  const Account account = sign_up(url());
  const std::int64_t catan = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  const std::int64_t azul = account->import_bgg(AZUL).at("game").at("id").get<std::int64_t>();
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t bo = account->add_player("Bo").at("id").get<std::int64_t>();
  const std::int64_t cy = account->add_player("Cy").at("id").get<std::int64_t>();
  // Ann wins twice at Catan and loses once at Azul. Bo is at all three plays, Cy just at the
  // first, so the totals for the two opponents differ.
  account->log_play(
      catan, "2024-01-01", 3, "",
      Json::array({roster_participant(ann, true, "10"), roster_participant(bo, false, "8"),
                   roster_participant(cy, false, "")}));
  account->log_play(
      catan, "2024-01-05", 2, "",
      Json::array({roster_participant(ann, true, "12"), roster_participant(bo, false, "3")}));
  account->log_play(
      azul, "2024-01-09", 2, "",
      Json::array({roster_participant(ann, false, "40"), roster_participant(bo, true, "55")}));

  const Json record = account->get_player(ann);
  EXPECT_THAT(keys(record), ElementsAre("player", "plays", "wins", "win_rate", "head_to_head",
                                        "most_won", "recent"));
  EXPECT_EQ(record.at("player").at("name"), "Ann");
  EXPECT_EQ(record.at("plays"), 3);
  EXPECT_EQ(record.at("wins"), 2);
  EXPECT_EQ(record.at("win_rate"), 66.7);
  // Against Bo, Ann has 3 shared plays with 2 wins and he has 1; against Cy 1 play and 1 win. The
  // ids are 0 because the real ones are not known beforehand.
  const Json expected_head = Json::parse(R"([
    {"opponent": {"id": 0, "name": "Bo"}, "plays": 3, "my_wins": 2, "their_wins": 1},
    {"opponent": {"id": 0, "name": "Cy"}, "plays": 1, "my_wins": 1, "their_wins": 0}])");
  Json head = record.at("head_to_head");
  // Works on a copy and overwrites the opponents' ids, so the rest can be compared in one step.
  for (Json& item : head) {
    item["opponent"]["id"] = 0;
  }
  EXPECT_EQ(head, expected_head);
  // Azul is missing because Ann lost there; a game without a win does not appear with 0.
  EXPECT_EQ(record.at("most_won"), Json::parse(R"([{"title": "Catan", "wins": 2}])"));
  // The newest play comes first, although the plays were logged from oldest to newest. Scores stay
  // texts, as they were sent.
  EXPECT_EQ(record.at("recent"), Json::parse(R"([
    {"date_played": "2024-01-09", "score": "40", "game_title": "Azul", "won": false},
    {"date_played": "2024-01-05", "score": "12", "game_title": "Catan", "won": true},
    {"date_played": "2024-01-01", "score": "10", "game_title": "Catan", "won": true}])"));
  EXPECT_TRUE(parse_player_record(record));

  // A player without plays still gets a record, with a null rate and an empty list of opponents.
  const Json lone = account->get_player(account->add_player("Dee").at("id").get<std::int64_t>());
  EXPECT_TRUE(lone.at("win_rate").is_null());
  EXPECT_TRUE(lone.at("head_to_head").empty());
}

TEST_F(Contract, AnotherUsersIdsAnswerNotFound) {
  const Account owner = sign_up(url());
  // Signed in properly but owning nothing, so a refusal is due to ownership and not to the token.
  const Account intruder = sign_up(url());
  const Json entry = owner->import_bgg(CATAN);
  const std::int64_t entry_id = entry.at("id").get<std::int64_t>();
  const std::int64_t game = entry.at("game").at("id").get<std::int64_t>();
  const std::int64_t player = owner->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t play = owner
                                ->log_play(game, "2024-01-01", 1, "mine",
                                           Json::array({roster_participant(player, true, "")}))
                                .at("id")
                                .get<std::int64_t>();

  // These calls use ids that exist but belong to the owner. The expected status is 404, the same
  // as for an id that does not exist, so the answer does not reveal that the id is in use.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"update_entry",
       [&] {
         intruder->update_entry(entry_id, Json::object({{"notes", "x"}}));
       }},
      {"remove_entry", [&] { intruder->remove_entry(entry_id); }},
      {"get_plays", [&] { intruder->get_plays(game); }},
      {"log_play", [&] { intruder->log_play(game, "2024-01-02", 1, ""); }},
      {"update_play", [&] { intruder->update_play(play, "2024-01-02", 1, "theirs"); }},
      {"delete_play", [&] { intruder->delete_play(play); }},
      {"get_player", [&] { intruder->get_player(player); }},
      {"delete_player", [&] { intruder->delete_player(player); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const auto failure = failure_of(call);
    EXPECT_EQ(failure.status(), 404);
    EXPECT_TRUE(body_of(failure).at("detail").is_string());
  }
  EXPECT_TRUE(intruder->get_collection().empty());
  EXPECT_TRUE(intruder->get_players().empty());
  // Reads everything back as the owner: the note, the winner and the entry must be as they were
  // before the calls.
  const Json plays = owner->get_plays(game);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays.at(0).at("notes"), "mine");
  EXPECT_EQ(plays.at(0).at("winner"), "Ann");
  EXPECT_EQ(owner->get_collection().size(), 1u);
}

// ---------------------------------------------------------------------------
// Statistics and sync

TEST_F(Contract, StatisticsOfASmallKnownCollection) {
  const Account account = sign_up(url());
  const std::int64_t catan = account->import_bgg(CATAN).at("game").at("id").get<std::int64_t>();
  account->import_bgg(CARCASSONNE, "own");
  account->import_bgg(AZUL, "wish");
  const std::int64_t ann = account->add_player("Ann").at("id").get<std::int64_t>();
  const std::int64_t bo = account->add_player("Bo").at("id").get<std::int64_t>();
  // Ann and Bo both sit at each play and exactly one of them wins, so their wins add up to the
  // number of plays.
  auto seats = [&](bool ann_won) {
    return Json::array(
        {roster_participant(ann, ann_won, ""), roster_participant(bo, !ann_won, "")});
  };
  // The first argument is the number of months back. The plays fall in this month, the month
  // before, the oldest month of the chart and one beyond it, which tests both ends of the chart.
  account->log_play(catan, local_date(0, 1), 2, "", seats(true));
  account->log_play(catan, local_date(1, 28), 2, "", seats(true));
  account->log_play(catan, local_date(11, 1), 2, "", seats(false));
  account->log_play(catan, local_date(13, 1), 2, "", seats(true));  // before the chart

  const Json stats = account->get_stats();
  EXPECT_THAT(keys(stats), ElementsAre("total_games", "total_plays", "unique_played",
                                       "unplayed_owned", "avg_bgg_rating", "monthly", "leaderboard",
                                       "top_games", "shelf_of_shame"));
  EXPECT_EQ(stats.at("total_games"), 3);
  // The play of 13 months ago counts in the total, although the chart below leaves it out and adds
  // up to three.
  EXPECT_EQ(stats.at("total_plays"), 4);
  EXPECT_EQ(stats.at("unique_played"), 1);
  // Just Carcassonne is owned without plays: Catan has been played, and Azul is on the wish list.
  EXPECT_EQ(stats.at("unplayed_owned"), 1);
  EXPECT_DOUBLE_EQ(stats.at("avg_bgg_rating").get<double>(), 7.43);  // (7.1 + 7.4 + 7.8) / 3

  const Json& monthly = stats.at("monthly");
  ASSERT_EQ(monthly.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    // The chart runs from the oldest month to the current one, so index 0 is 11 months back and
    // index 11 is this month.
    const int months_back = 11 - i;
    SCOPED_TRACE(months_back);
    EXPECT_THAT(keys(monthly.at(i)), ElementsAre("label", "count"));
    EXPECT_EQ(monthly.at(i).at("label"), month_name(months_back));
    const int expected = (months_back == 0 || months_back == 1 || months_back == 11) ? 1 : 0;
    EXPECT_EQ(monthly.at(i).at("count"), expected);
  }

  EXPECT_THAT(names_of(stats.at("leaderboard")), ElementsAre("Ann", "Bo"));
  EXPECT_EQ(stats.at("leaderboard"), account->get_players());
  // Ann won 3 of 4 plays, which includes the one before the chart, so the leaderboard covers the
  // whole history.
  EXPECT_EQ(stats.at("leaderboard").at(0).at("win_rate"), 75);

  // Games without plays are left out, and last_played is the newest of the four dates.
  EXPECT_EQ(stats.at("top_games"),
            Json::array({Json::object(
                {{"title", "Catan"}, {"last_played", local_date(0, 1)}, {"play_count", 4}})}));
  const Json& shelf = stats.at("shelf_of_shame");
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_THAT(keys(shelf.at(0)), ElementsAre("game", "date_added"));
  EXPECT_EQ(shelf.at(0).at("game").at("title"), "Carcassonne");
  // With the newest first, Azul is at index 0 and Carcassonne at 1; the shelf must give the same
  // date as the collection.
  EXPECT_EQ(shelf.at(0).at("date_added"), account->get_collection().at(1).at("date_added"));
  EXPECT_TRUE(parse_stats(stats));
}

TEST_F(Contract, StatisticsOfAnEmptyAccount) {
  const Json stats = sign_up(url())->get_stats();
  EXPECT_EQ(stats.at("total_games"), 0);
  EXPECT_EQ(stats.at("total_plays"), 0);
  // Without ratings there is no average, so null is sent instead of 0. The chart still has its
  // twelve months.
  EXPECT_TRUE(stats.at("avg_bgg_rating").is_null());
  EXPECT_EQ(stats.at("monthly").size(), 12u);
  EXPECT_TRUE(stats.at("leaderboard").empty());
  EXPECT_TRUE(stats.at("top_games").empty());
  EXPECT_TRUE(stats.at("shelf_of_shame").empty());
  EXPECT_TRUE(parse_stats(stats));
}

// Works out the expected numbers from the fixture itself, so the test holds when the fixture's
// plays change, as long as they cover at least three games.
TEST_F(Contract, SyncImportsThePlaysOfCollectedGamesOnce) {
  // The bundled fixture holds BoardGameGeek plays for the account "demo".
  std::ifstream file(std::getenv("LUDARO_BGG_PLAYS"));
  ASSERT_TRUE(file) << "LUDARO_BGG_PLAYS does not name the fixture";
  const Json fixture = Json::parse(file).at("accounts").at("demo");
  std::map<std::int64_t, int> per_game;
  for (const Json& play : fixture) {
    ++per_game[play.at("bgg_id").get<std::int64_t>()];
  }
  // The loop below steps three places into the map, which would run past its end with fewer games.
  ASSERT_GE(per_game.size(), 3u);
  // The user name is what links an account to plays in the fixture, so it cannot be a random one
  // here.
  const Account demo = sign_up(url(), "demo");
  int expected = 0;
  for (auto it = per_game.begin(); it != std::next(per_game.begin(), 3); ++it) {
    demo->import_bgg(it->first);
    // Counts just the plays of the three collected games. The fixture's plays of other games must
    // show up neither as imported nor as skipped.
    expected += it->second;
  }

  Json result = demo->sync_bgg_plays();
  EXPECT_THAT(keys(result), ElementsAre("imported", "skipped"));
  EXPECT_EQ(result.at("imported"), expected);
  EXPECT_EQ(result.at("skipped"), 0);
  EXPECT_EQ(demo->get_stats().at("total_plays"), expected);
  EXPECT_FALSE(demo->get_players().empty());  // the people at those plays

  // Nothing changed in between, so the plays imported before are now recognised and counted as
  // skipped, not stored a second time.
  result = demo->sync_bgg_plays();
  EXPECT_EQ(result.at("imported"), 0);
  EXPECT_EQ(result.at("skipped"), expected);
  EXPECT_TRUE(parse_sync_result(result));

  // This account collects a game that has plays in the fixture, but under a name with no link to
  // it. The sync must fail and leave the game without plays.
  const Account nobody = sign_up(url());
  nobody->import_bgg(per_game.begin()->first);
  const auto failure = failure_of([&] { nobody->sync_bgg_plays(); });
  EXPECT_EQ(failure.status(), 400);
  EXPECT_TRUE(sync_failure_text(failure.body()).has_value());
  EXPECT_TRUE(
      nobody->get_plays(nobody->get_collection().at(0).at("game").at("id").get<std::int64_t>())
          .empty());
}

// ---------------------------------------------------------------------------
// Scripted answers for tests

TEST_F(Contract, ScriptedAnswersPlayOnceThenTheServerAnswersAgain) {
  const Account account = sign_up(url());
  httplib::Client control = raw();
  // Queues a scripted answer and checks that the server took it. The assertions leave just this
  // lambda, so after a failure the test goes on.
  auto script = [&](const Json& body) {
    auto answer = control.Post("/__control/script", body.dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
  };

  // A count of 2 makes the next two matching requests fail; the third one below gets the real
  // answer again.
  script({{"method", "GET"},
          {"path", "/api/stats/"},
          {"count", 2},
          {"status", 503},
          {"body", {{"detail", "Down for a moment."}}}});
  for (int i = 0; i < 2; ++i) {
    const auto failure = failure_of([&] { account->get_stats(); });
    EXPECT_EQ(failure.status(), 503);
    EXPECT_EQ(body_of(failure).at("detail"), "Down for a moment.");
  }
  EXPECT_EQ(account->get_stats().at("total_games"), 0);

  script({{"path", "/api/players/"},
          {"status", 200},
          {"body", "<html>oops</html>"},
          {"content_type", "text/html"}});
  // The status is 200 but the body is not JSON. The client must report that as a failure of its
  // own kind and not as a refusal by the server.
  EXPECT_EQ(failure_of([&] { account->get_players(); }).kind(), FailureKind::other);

  // A kept-alive connection that closes before the answer is tried once
  // more on a fresh one, so the drop is scripted twice.
  script({{"path", "/api/players/"}, {"count", 2}, {"drop", "before_head"}});
  EXPECT_EQ(failure_of([&] { account->get_players(); }).kind(), FailureKind::connection);
  // Clears what is left of the script, so the next step does not depend on how often the client
  // tried.
  control.Delete("/__control/script");

  // Here the answer has begun before the connection drops, and the client sorts that failure
  // differently from a connection that gave nothing.
  script({{"path", "/api/players/"}, {"drop", "in_body"}});
  EXPECT_EQ(failure_of([&] { account->get_players(); }).kind(), FailureKind::other);

  // A wait or a stall longer than the client's limit (10 s scaled down to
  // 0.3 s); the same stall within the limit still gives the whole answer.
  APIClient hurried(url(), account->token(), 0.03);
  // The delay of 1.2 seconds is four times the scaled limit of 0.3 seconds.
  script({{"path", "/api/players/"}, {"delay_ms", 1200}});
  EXPECT_EQ(failure_of([&] { hurried.get_players(); }).kind(), FailureKind::timeout);
  script({{"path", "/api/collection/"}, {"stall_ms", 1200}});
  // Leaves open which kind of failure a stall gives; it just must not pass for a refusal with a
  // status.
  EXPECT_NE(failure_of([&] { hurried.get_collection(); }).kind(), FailureKind::status);
  script({{"path", "/api/collection/"}, {"stall_ms", 100}});
  EXPECT_TRUE(account->get_collection().is_array());

  auto connections = [&] {
    auto answer = control.Get("/__control/connections");
    return Json::parse(answer->body).at("accepted").get<std::int64_t>();
  };
  const std::int64_t before = connections();
  APIClient fresh(url(), account->token());
  fresh.get_players();
  EXPECT_GT(connections(), before);
}

// ---------------------------------------------------------------------------
// Servers of their own

TEST(DevServer, NewAccountsWaitForTheirVerificationLinkAndSignUpsAreThrottled) {
  // A server of its own, because this test needs a low sign-up limit and accounts that are not
  // verified by themselves, unlike the shared one.
  ServerProcess server({"--signup-limit", "3"});
  APIClient api(server.url());
  const std::string name = unique_name("Verity");
  const Json created = api.register_account(name, "verity@example.com", PASSWORD);
  EXPECT_FALSE(created.value("detail", "").empty());

  auto failure = failure_of([&] { api.login(name, PASSWORD); });
  // The password is right, so this refusal is about the missing verification, and it comes as a
  // "detail" instead of naming a field.
  EXPECT_THAT(refused_fields(failure), ElementsAre("detail"));

  // The reader thread takes in the output on its own time, so the line is waited for and not just
  // looked up.
  const auto line = server.line_with("verification link for " + name);
  ASSERT_TRUE(line);
  // Cuts the line down to the path behind the server's address, which is what the client's Get
  // expects.
  const std::string link = line->substr(line->find(server.url()) + server.url().size());
  httplib::Client client(server.url());
  EXPECT_EQ(client.Get(link)->status, 200);
  EXPECT_EQ(client.Get(link)->status, 404);  // used once only
  EXPECT_TRUE(api.login(name, PASSWORD).contains("token"));

  // The control endpoints only exist when asked for.
  EXPECT_EQ(client.Get("/__control/connections")->status, 404);

  // Every attempt counts, refused ones too: the fourth within the hour is
  // turned away.
  failure_of([&] { api.register_account(unique_name("u"), "bad", PASSWORD); });
  // The third attempt and the last within the limit: the first was the account above, the second
  // the one with the bad address. It is accepted, so the limit is not reached too early.
  api.register_account(unique_name("u"), "u@example.com", PASSWORD);
  failure = failure_of([&] { api.register_account(unique_name("u"), "u@example.com", PASSWORD); });
  // This sign-up is as good as the one before it, so the 429 can come from the count alone.
  EXPECT_EQ(failure.status(), 429);
  EXPECT_EQ(signup_error(failure), "Too many sign-ups from this connection. Try again later.");

  // No password reaches the server's output.
  for (const std::string& output : server.lines()) {
    EXPECT_EQ(output.find(PASSWORD), std::string::npos) << output;
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevServer, TheDemoAccountHasARealisticCollection) {
  // The password is given on the command line so that the test can sign in with it.
  ServerProcess server({"--seed-demo", "--demo-games", "400", "--demo-password", "open sesame 1"});
  ASSERT_TRUE(server.line_with("demo password: open sesame 1"));
  APIClient api(server.url());
  const Json login = api.login("demo", "open sesame 1");
  // Signing in returns the token but does not set it here, so it is handed to the client for the
  // calls that need it.
  api.set_token(login.at("token").get<std::string>());

  const Json collection = api.get_collection();
  EXPECT_EQ(collection.size(), 400u);
  ASSERT_TRUE(parse_collection(collection));
  // The client's parser must be able to use each of the 400 entries, with none left out.
  EXPECT_EQ(parse_collection(collection)->left_out, 0u);
  std::set<std::string> statuses;
  int rated = 0;
  int with_notes = 0;
  for (const Json& entry : collection) {
    statuses.insert(entry.at("status").get<std::string>());
    // Counts by adding 0 or 1, so the checks below can ask for some ratings and some notes without
    // fixing how many.
    rated += entry.at("personal_rating").is_null() ? 0 : 1;
    with_notes += entry.at("notes").get<std::string>().empty() ? 0 : 1;
  }
  // A std::set is sorted, so the names are listed alphabetically; all five statuses must occur.
  EXPECT_THAT(statuses, ElementsAre("own", "played", "solo", "want", "wish"));
  EXPECT_GT(rated, 0);
  EXPECT_GT(with_notes, 0);
  EXPECT_EQ(api.get_players().size(), 6u);

  const Json stats = api.get_stats();
  ASSERT_TRUE(parse_stats(stats));
  EXPECT_GE(stats.at("total_plays").get<int>(), 300);
  int charted = 0;
  for (const Json& month : stats.at("monthly")) {
    charted += month.at("count").get<int>();
  }
  // Set lower than the 300 for the total, so part of the history may be older than the twelve
  // months of the chart.
  EXPECT_GE(charted, 250);
  EXPECT_FALSE(stats.at("shelf_of_shame").empty());

  // Part of the BoardGameGeek history came in before; the rest comes now.
  const Json sync = api.sync_bgg_plays();
  EXPECT_GT(sync.at("imported").get<int>(), 0);
  // Both numbers must be above zero: the skipped plays were there from the start, and the imported
  // ones are new.
  EXPECT_GT(sync.at("skipped").get<int>(), 0);
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevServer, OddEntriesMixTenIntoEveryCollectionAnswer) {
  ServerProcess server(
      {"--seed-demo", "--demo-games", "300", "--demo-password", "open sesame 1", "--odd-entries"});
  ASSERT_TRUE(server.line_with("demo password: open sesame 1"));
  APIClient api(server.url());
  api.set_token(api.login("demo", "open sesame 1").at("token").get<std::string>());

  const Json collection = api.get_collection();
  // 300 stored entries were asked for, and three more come with them.
  ASSERT_EQ(collection.size(), 303u);
  auto answer = parse_collection(collection);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->entries.size(), 300u) << "every stored entry is usable";
  // The three that are left out match the three extra items, so the odd ones that replace no
  // stored entry are the unusable ones.
  EXPECT_EQ(answer->left_out, 3u);
  std::set<std::int64_t> ids;
  for (const auto& entry : answer->entries) {
    ids.insert(entry->id);
  }
  // A set drops repeated ids, so 300 left means that no id was read wrongly into a second one.
  EXPECT_EQ(ids.size(), 300u);

  // One of each odd kind, as sent.
  std::map<std::string, int> kinds;
  for (const Json& item : collection) {
    if (!item.is_object()) {
      ++kinds["not an object"];
      // An item that is not an object has no "game" to look up, and the checks below would throw.
      continue;
    }
    const Json& game = item.at("game");
    // Adding 0 creates the counter as well, so a kind that does not occur ends up as 0 and fails
    // the check below.
    kinds["no status"] += item.contains("status") ? 0 : 1;
    // contains has to come first, because at throws when the field is missing; the entry without a
    // status passes through here too.
    kinds["null status"] += item.contains("status") && item.at("status").is_null() ? 1 : 0;
    kinds["null title"] += game.at("title").is_null() ? 1 : 0;
    kinds["text year"] += game.at("year_published").is_string() ? 1 : 0;
    kinds["float year"] += game.at("year_published").is_number_float() ? 1 : 0;
    kinds["text rating"] += item.at("personal_rating").is_string() ? 1 : 0;
    kinds["odd players"] +=
        game.at("min_players").is_number_float() && game.at("max_players").is_string() ? 1 : 0;
    kinds["text id"] += item.at("id").is_string() ? 1 : 0;
    kinds["game without id"] += game.contains("id") ? 0 : 1;
  }
  for (const auto& [kind, count] : kinds) {
    EXPECT_EQ(count, 1) << kind;
  }
  // "not an object" gets its counter just when such an item occurs. Asking for ten kinds makes its
  // absence fail as well.
  EXPECT_EQ(kinds.size(), 10u);

  EXPECT_EQ(api.get_collection(), collection) << "the same answer every time";
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace ludaro::test
