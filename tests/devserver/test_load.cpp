// Eight clients at once against one development server: nothing fails,
// every answer reads as its record, and nothing sent is lost.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

#include "server_process.h"
#include "test_support.h"

namespace ludaro::test {
namespace {

// Shared by the eight client threads and by the test that sums up their work. Each client makes
// CALLS requests one after another, so the server gets at most CLIENTS requests at a time.
constexpr int CLIENTS = 8;
constexpr int CALLS = 200;

// Every client works through this list from the start, so several accounts import the same games
// at about the same time. Within one client an id is sent at most once, which is why each
// successful import counts as one new entry.
const std::int64_t GAMES[] = {13,     822,    9209,   30549,  266192, 167791, 230802, 68448,
                              36218,  31260,  3076,   2651,   224517, 162886, 169786, 178900,
                              148228, 237182, 199792, 126163, 164928, 219513, 193738, 124361,
                              84876,  316554, 342942, 312484, 295947, 366013, 129622, 170042};

// What one client sent, and what went wrong for it.
struct Tally {
  std::string name;
  // Stays null until run_client reaches its end, so a null here means the client broke off early.
  std::unique_ptr<APIClient> api;
  // These three counts rise or fall only after the server has answered, so they are what its
  // stored data should show.
  int entries = 0;
  int plays = 0;
  int players = 0;
  std::vector<std::string> problems;
};

// Runs on a thread of its own and writes only to its own tally, so no lock is needed. The account
// belongs to this client alone, so its counts can be compared exactly even while the other clients
// are busy.
void run_client(const std::string& url, int seed, Tally& tally) {
  Account account = sign_up(url, unique_name("load"));
  tally.name = account.name;
  APIClient& api = *account.api;
  std::mt19937 random(static_cast<unsigned>(seed));
  // Gives 0 to below - 1. below must be positive, so callers that pick from a list first make sure
  // it is not empty.
  auto roll = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  std::vector<std::int64_t> games;
  std::vector<std::int64_t> entries;
  std::vector<std::int64_t> plays;
  std::vector<std::int64_t> players;
  std::size_t next_game = 0;
  auto check = [&](bool well_formed, const char* what) {
    if (!well_formed) {
      tally.problems.push_back(std::string("malformed answer to ") + what);
    }
  };
  // Each known player joins with a chance of one in two, and one time in four a guest is added by
  // name. The result may be an empty array.
  auto seats = [&](int call) {
    Json items = Json::array();
    for (std::int64_t player : players) {
      if (roll(2) == 0) {
        items.push_back(roster_participant(player, roll(3) == 0, std::to_string(roll(100))));
      }
    }
    if (roll(4) == 0) {
      // The call number keeps the name new within this account, so a guest is expected to come
      // back with an id not seen before.
      items.push_back(new_participant("Guest " + std::to_string(call)));
    }
    return items;
  };
  auto added_players = [&](const Json& play) {
    // New names join the roster; keep their ids for later plays.
    for (const Json& seat : play.at("participants")) {
      const auto id = seat.at("player_id").get<std::int64_t>();
      if (std::find(players.begin(), players.end(), id) == players.end()) {
        players.push_back(id);
        ++tally.players;
      }
    }
  };

  for (int call = 0; call < CALLS; ++call) {
    // The bounds below act as weights out of 100: 10 for an import, 25 for logging a play, 5 for
    // deleting one. A branch whose list is empty passes its share on: 45 with no plays yet, but
    // with an entry, ends up in update_entry.
    const int kind = roll(100);
    try {
      // Until one import has succeeded every call lands here, so the later branches can pick from
      // games without checking. Once the list is used up, the call does nothing.
      if (kind < 10 || games.empty()) {
        if (next_game < std::size(GAMES)) {
          // The position moves on before the answer arrives, so a failed import is not tried
          // again.
          const Json entry = api.import_bgg(GAMES[next_game++], roll(2) ? "own" : "wish");
          check(parse_collection_entry(entry) != nullptr, "import_bgg");
          entries.push_back(entry.at("id").get<std::int64_t>());
          games.push_back(entry.at("game").at("id").get<std::int64_t>());
          ++tally.entries;
        }
      } else if (kind < 18) {
        const Json player = api.add_player("Player " + std::to_string(call));
        check(parse_roster_player(player) != nullptr, "add_player");
        players.push_back(player.at("id").get<std::int64_t>());
        ++tally.players;
      } else if (kind < 43) {
        // The date runs from 2024-01-10 to 2024-09-19 and is always a real day: rolls of 3 and 7
        // give 2024-04-17.
        const Json play =
            api.log_play(games[static_cast<std::size_t>(roll(static_cast<int>(games.size())))],
                         "2024-0" + std::to_string(1 + roll(9)) + "-1" + std::to_string(roll(10)),
                         1 + roll(5), "load " + std::to_string(call), seats(call));
        check(parse_play(play) != nullptr, "log_play");
        added_players(play);
        plays.push_back(play.at("id").get<std::int64_t>());
        ++tally.plays;
      } else if (kind < 53 && !plays.empty()) {
        const std::int64_t play =
            plays[static_cast<std::size_t>(roll(static_cast<int>(plays.size())))];
        // Left unset half the time, which is a different request from sending an empty array of
        // participants.
        std::optional<Json> participants;
        if (roll(2) == 0) {
          participants = seats(call);
        }
        const Json saved =
            api.update_play(play, "2024-11-11", std::nullopt, "edited", participants);
        check(parse_play(saved) != nullptr, "update_play");
        added_players(saved);
      } else if (kind < 58 && !plays.empty()) {
        const std::size_t index = static_cast<std::size_t>(roll(static_cast<int>(plays.size())));
        // The id and the count go only once the server has confirmed. If the call throws, the play
        // is still expected to exist.
        api.delete_play(plays[index]);
        plays.erase(plays.begin() + static_cast<std::ptrdiff_t>(index));
        --tally.plays;
      } else if (kind < 65 && !entries.empty()) {
        Json fields = Json::object();
        fields["status"] = "played";
        fields["personal_rating"] = 1 + roll(10);
        fields["notes"] = "note " + std::to_string(call);
        check(parse_collection_entry(api.update_entry(
                  entries[static_cast<std::size_t>(roll(static_cast<int>(entries.size())))],
                  fields)) != nullptr,
              "update_entry");
      } else if (kind < 75) {
        const auto collection = parse_collection(api.get_collection());
        check(collection.has_value() && collection->left_out == 0, "get_collection");
        // The client waits for each answer before its next call, so nothing of its own is pending
        // and the sizes must be equal.
        if (collection && static_cast<int>(collection->entries.size()) != tally.entries) {
          tally.problems.push_back("the collection lost an entry");
        }
      } else if (kind < 83) {
        const auto stats = parse_stats(api.get_stats());
        check(stats != nullptr, "get_stats");
        if (stats && stats->total_plays != tally.plays) {
          tally.problems.push_back("the statistics lost a play");
        }
      } else if (kind < 90) {
        const auto roster = parse_roster(api.get_players());
        check(roster.has_value(), "get_players");
        // Deleting a play lowers only the play count, so players first named in a deleted play are
        // still expected here.
        if (roster && static_cast<int>(roster->size()) != tally.players) {
          tally.problems.push_back("the roster lost a player");
        }
      } else if (kind < 95) {
        check(parse_search_results(api.search_bgg(roll(2) ? "an" : "the")).has_value(),
              "search_bgg");
      } else {
        check(
            parse_plays(api.get_plays(
                            games[static_cast<std::size_t>(roll(static_cast<int>(games.size())))]))
                .has_value(),
            "get_plays");
      }
    } catch (const RequestFailure& failure) {
      // A refused call is noted and the loop goes on. Other exceptions, such as a missing member
      // in an answer, leave run_client and are caught in the thread's function.
      tally.problems.push_back("call " + std::to_string(call) + " failed: " + failure.what() + " " +
                               failure.body());
    }
  }
  // Handed over last, so the test can query the same signed-in account after the threads are done.
  tally.api = std::move(account.api);
}

TEST(DevServerLoad, EightClientsAtOnceLoseNothing) {
  ServerProcess server({"--auto-verify", "--signup-limit", "1000"});
  // Sized before the first thread starts and not resized later, so the references held by the
  // threads stay valid.
  std::vector<Tally> tallies(CLIENTS);
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    // c is copied because the loop changes it while the threads run; everything else outlives the
    // joins below.
    clients.emplace_back([&, c] {
      // An exception that left a thread's function would end the whole process, so it becomes a
      // problem in the tally instead.
      try {
        run_client(server.url(), c + 1, tallies[static_cast<std::size_t>(c)]);
      } catch (const std::exception& failure) {
        tallies[static_cast<std::size_t>(c)].problems.push_back(failure.what());
      }
    });
  }
  for (auto& client : clients) {
    client.join();
  }

  for (const Tally& tally : tallies) {
    SCOPED_TRACE(tally.name);
    EXPECT_TRUE(tally.problems.empty())
        << tally.problems.size()
        << " problems, first: " << (tally.problems.empty() ? "" : tally.problems[0]);
    // The lines below go through this pointer, so the test stops here when the client never
    // finished.
    ASSERT_TRUE(tally.api);
    // Afterwards, with everyone done, the stored counts match what was sent.
    EXPECT_EQ(static_cast<int>(tally.api->get_collection().size()), tally.entries);
    EXPECT_EQ(tally.api->get_stats().at("total_plays"), tally.plays);
    EXPECT_EQ(static_cast<int>(tally.api->get_players().size()), tally.players);
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace ludaro::test
