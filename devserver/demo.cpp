/*
 * Fills a database with a demo account that looks lived in: a collection picked from the
 * catalogue, plays by a fixed group of people, and made-up games to reach a wanted size. Once the
 * account exists, seed_demo() does the rest under one lock and in one transaction. The collection
 * step hands its list of playable games to the play step, so it has to run first. Random choices
 * come from generators with fixed seeds, while dates count back from today. If the account was
 * there before, the first two steps are skipped.
 */
#include "demo.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>

#include "crypto.h"
#include "handlers.h"
#include "text.h"

namespace ludaro::devserver {

namespace {

constexpr std::size_t CATALOGUE_ENTRIES = 120;
constexpr int PLAYS = 300;
// Share of the BoardGameGeek fixture that counts as synced before.
constexpr double SYNCED_SHARE = 0.6;

const char* const ROSTER[] = {"Alex", "Sam", "Priya", "Jonas", "Mei", "Zoë"};
// How often each of them tends to win, relative to the others.
const int SKILL[] = {5, 3, 4, 2, 4, 3};

const char* const ENTRY_NOTES[] = {
    "Missing one blue meeple.",
    "Sleeved everything.",
    "Great with four, fine with two.",
    "Gift from Priya & Jonas.",
    "Lent to Sam, came back with a bent corner.",
    "Teach this one slowly: the rules trip people up.",
    "Bought second-hand at the café game swap.",
    "Wants the expansion.",
};

const char* const PLAY_NOTES[] = {
    "Rematch next week.",
    "Close finish!",
    "Teaching game.",
    "Played outside on the balcony.",
    "Someone forgot the end-game bonus.",
};

const char* const ADJECTIVES[] = {
    "Amber",     "Ancient",  "Brass",   "Copper",    "Crimson",    "Distant", "Emerald",  "Fabled",
    "Forgotten", "Gilded",   "Golden",  "Hidden",    "Iron",       "Ivory",   "Jade",     "Lost",
    "Lunar",     "Midnight", "Misty",   "Northern",  "Obsidian",   "Painted", "Quiet",    "Royal",
    "Rusty",     "Sacred",   "Scarlet", "Secret",    "Silver",     "Solar",   "Southern", "Stormy",
    "Sunken",    "Twilight", "Velvet",  "Wandering", "Whispering", "Wild",    "Winter",   "Wooden"};

const char* const NOUNS[] = {
    "Abbey",      "Alchemists", "Archipelago", "Armada",   "Bazaar",    "Beacons",
    "Caravans",   "Castles",    "Cathedrals",  "Canals",   "Citadel",   "Clockwork",
    "Colonies",   "Comets",     "Crowns",      "Dragons",  "Dynasties", "Empires",
    "Expedition", "Fjords",     "Forests",     "Fortress", "Frontier",  "Gardens",
    "Glaciers",   "Guilds",     "Harbour",     "Harvest",  "Highlands", "Islands",
    "Jungle",     "Kingdoms",   "Labyrinth",   "Lanterns", "Legends",   "Lighthouse",
    "Markets",    "Meadows",    "Merchants",   "Mines",    "Monastery", "Mountains",
    "Nomads",     "Oasis",      "Observatory", "Orchards", "Outpost",   "Pagodas",
    "Palaces",    "Pirates",    "Plains",      "Railways", "Realms",    "Reef",
    "Relics",     "Rivers",     "Ruins",       "Sails",    "Scrolls",   "Settlers",
    "Shrines",    "Skies",      "Spices",      "Steppes",  "Summit",    "Temples",
    "Tides",      "Towers",     "Trade Winds", "Tundra",   "Valleys",   "Vineyards",
    "Voyages",    "Wardens",    "Waterfalls",  "Wilds",    "Windmills", "Workshops",
    "Ziggurats",  "Zeppelins"};

// Draws from one engine with a plain modulo, so a result depends on the seed and on how many draws
// came before. One added or removed roll shifts the values of those after it.
class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}
  // A whole number from low to high, both included.
  int between(int low, int high) {
    // Needs high >= low. For between(4, 10) the draw is taken modulo 7, which gives 0 to 6, and 4
    // is added.
    return low + static_cast<int>(engine_() % static_cast<unsigned>(high - low + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }

 private:
  std::mt19937 engine_;
};

std::int64_t today_days() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  return days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

std::string added_at(std::int64_t days, Dice& dice) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02d.%06dZ", civil_from_days(days).c_str(),
                dice.between(8, 22), dice.between(0, 59), dice.between(0, 59),
                dice.between(0, 999999));
  return buffer;
}

std::string roman(int number) {
  static const char* const NUMERALS[] = {"",   "I",   "II",   "III", "IV", "V",
                                         "VI", "VII", "VIII", "IX",  "X"};
  // The empty entry at 0 lets a number serve as its own index. Above ten the plain digits are
  // used, so 11 gives "11"; a negative number must not be passed.
  return number <= 10 ? NUMERALS[number] : std::to_string(number);
}

// What add_plays() needs of a collected game: the row to record a play for and how many people can
// sit down to it.
struct Owned {
  std::int64_t game_id;
  int min_players;
  int max_players;
};

void add_catalogue_collection(App& app, std::int64_t user_id, Dice& dice,
                              std::vector<Owned>& playable) {
  const auto& games = app.catalogue.games();
  // The fixture's games first, so that a sync finds them; then a shuffled
  // pick of the rest.
  std::set<std::int64_t> fixture;
  for (const Json& play : bundled_bgg_plays().at("accounts").at(DEMO_USERNAME)) {
    // A set, because several plays in the fixture can name the same game.
    fixture.insert(play.at("bgg_id").get<std::int64_t>());
  }
  // Both lists point into the catalogue's own games, which must stay unchanged while these are in
  // use.
  std::vector<const CatalogueGame*> chosen;
  std::vector<const CatalogueGame*> rest;
  for (const auto& game : games) {
    (fixture.contains(game.bgg_id) ? chosen : rest).push_back(&game);
  }
  // The shuffle has its own engine, so it uses up no rolls of the dice passed in.
  std::shuffle(rest.begin(), rest.end(), std::mt19937(7));
  for (const CatalogueGame* game : rest) {
    // Fixture games are in already and are kept even if they alone exceed the limit. A smaller
    // catalogue just ends the loop early.
    if (chosen.size() >= CATALOGUE_ENTRIES) {
      break;
    }
    chosen.push_back(game);
  }

  const std::int64_t today = today_days();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const CatalogueGame& game = *chosen[i];
    const int min_players = game.min_players.is_number() ? game.min_players.get<int>() : 1;
    const int max_players = game.max_players.is_number() ? game.max_players.get<int>() : 4;
    std::string status = "own";
    // Fixture games stay "own". For the others, 1 to 10 is "want", 11 to 22 "wish", 23 to 32
    // "played" and 33 to 40 "solo", the last only if one person can play: a roll of 35 on a game
    // for two or more leaves "own".
    if (!fixture.contains(game.bgg_id)) {
      const int roll = dice.between(1, 100);
      if (roll <= 10) {
        status = "want";
      } else if (roll <= 22) {
        status = "wish";
      } else if (roll <= 32) {
        status = "played";
      } else if (roll <= 40 && min_players == 1) {
        status = "solo";
      }
    }
    std::optional<std::int64_t> rating;
    // Games that are only wanted or wished for get no rating, and the short circuit spends no roll
    // on them. An empty rating is stored as NULL.
    if (status != "want" && status != "wish" && dice.chance(55)) {
      rating = dice.between(4, 10);
    }
    const std::string notes = dice.chance(15) ? ENTRY_NOTES[dice.between(0, 7)] : "";
    const std::int64_t game_id = game_row(app, game);
    app.db.run(
        "INSERT INTO entries (user_id, game_id, status, personal_rating, notes, date_added) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        user_id, game_id, status, rating, notes, added_at(today - dice.between(30, 1100), dice));
    // Wanted and wished-for games are left out, so no play is ever recorded for them.
    if (status == "own" || status == "played" || status == "solo") {
      playable.push_back({game_id, min_players, max_players});
    }
  }
}

void add_plays(App& app, std::int64_t user_id, Dice& dice, const std::vector<Owned>& playable) {
  if (playable.empty()) {
    return;
  }
  // A favourite few get most of the plays; many owned games stay unplayed.
  const std::size_t favourites = std::min<std::size_t>(playable.size(), 45);
  const std::int64_t today = today_days();
  for (int i = 0; i < PLAYS; ++i) {
    // With 45 favourites, the first twelve get 70% of the plays plus 12/45 of the other 30%, about
    // 78% in all. The modulo keeps the index in range when fewer than twelve games are playable:
    // with 5, a roll of 7 picks index 2. Fixture games come first in the list, so they are among
    // the most played.
    const std::size_t pick =
        dice.chance(70)
            ? static_cast<std::size_t>(dice.between(0, 11)) % favourites
            : static_cast<std::size_t>(dice.between(0, static_cast<int>(favourites) - 1));
    const Owned& game = playable[pick];
    const std::string date = civil_from_days(today - dice.between(0, 364));
    std::vector<Seat> seats;
    std::optional<std::int64_t> num_players;
    // About one play in twelve is recorded without seats and with no player count, which stays
    // empty and not zero.
    if (!dice.chance(8)) {
      const int low = std::max(1, game.min_players);
      // Five seats at most, unless the game's minimum is higher. A game for 2 to 8 gets 2 to 5
      // people, and a maximum below the minimum is raised to it.
      const int high = std::max(low, std::min(5, game.max_players));
      const int count = dice.between(low, high);
      std::vector<int> people = {0, 1, 2, 3, 4, 5};
      // Seeded with the play's number, so who takes part does not depend on the dice.
      std::shuffle(people.begin(), people.end(), std::mt19937(static_cast<unsigned>(i)));
      people.resize(static_cast<std::size_t>(count));
      int best = -1;
      std::vector<int> scores;
      for (int person : people) {
        // Skill widens the upper end only: Alex, with 5, can reach 60 + 40 = 100, while Jonas,
        // with 2, stops at 76. No score is below 10, so the starting best of -1 is always
        // replaced.
        const int score = dice.between(10, 60) + SKILL[person] * dice.between(0, 8);
        scores.push_back(score);
        best = std::max(best, score);
      }
      // Some plays hide their scores, but the winner is still worked out from them.
      const bool with_scores = !dice.chance(15);
      for (std::size_t s = 0; s < people.size(); ++s) {
        Seat seat;
        seat.new_name = ROSTER[people[s]];
        // A lone player wins by beating the game; ties share the win.
        seat.won = people.size() == 1 ? dice.chance(60) : scores[s] == best;
        if (with_scores) {
          seat.score = scores[s];
        }
        seats.push_back(std::move(seat));
      }
      num_players = count;
    }
    const std::string notes = dice.chance(10) ? PLAY_NOTES[dice.between(0, 4)] : "";
    insert_play(app, user_id, game.game_id, date, num_players, notes, seats);
  }
}

void add_synthetic_games(App& app, std::int64_t user_id, int target, Dice& dice) {
  const std::int64_t have =
      app.db.scalar("SELECT COUNT(*) FROM entries WHERE user_id = ?", user_id).value_or(0);
  // Counts made-up games across the whole database, not just this user's, and is where the title
  // sequence resumes. With 380 there, the next index is 380, so earlier titles are not produced
  // again.
  const std::int64_t taken =
      app.db.scalar("SELECT COUNT(*) FROM games WHERE bgg_id IS NULL").value_or(0);
  constexpr int ADJECTIVE_COUNT = sizeof ADJECTIVES / sizeof ADJECTIVES[0];
  constexpr int NOUN_COUNT = sizeof NOUNS / sizeof NOUNS[0];
  Stmt game(app.db.handle(),
            "INSERT INTO games (title, year_published, min_players, max_players, min_playtime, "
            "max_playtime, bgg_rating, bgg_weight, pictures, description) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'both', ?)");
  Stmt entry(app.db.handle(),
             "INSERT INTO entries (user_id, game_id, status, personal_rating, notes, date_added) "
             "VALUES (?, ?, ?, ?, '', ?)");
  const std::int64_t today = today_days();
  // Adds as many as are missing: 500 wanted and 120 held gives 380 rounds. If the collection is
  // already large enough, the loop does not run.
  for (std::int64_t i = taken; i < taken + (target - have); ++i) {
    const int index = static_cast<int>(i);
    // Adjective and noun walk the grid diagonally, so neighbours differ in both.
    const int adjective = index % ADJECTIVE_COUNT;
    // Index 40 is back at the first adjective, but its noun is (1 + 40) % 80 = 41, giving "Amber
    // Mountains" after "Amber Abbey" at 0. Each pass over the 40 adjectives thus moves a given
    // adjective on by 41 nouns; as 41 and 80 share no factor, all 3200 pairs appear before one
    // repeats. Check this again when either list changes length.
    const int noun = (index / ADJECTIVE_COUNT + index) % NOUN_COUNT;
    const int edition = index / (ADJECTIVE_COUNT * NOUN_COUNT);
    std::string title = std::string(ADJECTIVES[adjective]) + " " + NOUNS[noun];
    // Index 3200 is the first to start over and becomes "Amber Abbey II".
    if (edition > 0) {
      title += " " + roman(edition + 1);
    }
    const int min_players = dice.between(1, 3);
    const int min_time = dice.between(2, 12) * 10;
    const double rating = dice.between(55, 85) / 10.0;
    const double weight = dice.between(10, 45) / 10.0;
    game.rebind(title, dice.between(1990, 2025), min_players, min_players + dice.between(0, 4),
                min_time, min_time + dice.between(0, 6) * 15, rating, weight,
                "A made-up game that fills the demo collection for trying out large "
                "collections.");
    game.run();
    // Must be read before the entry is inserted, since that insert replaces the connection's last
    // row id.
    const std::int64_t game_id = app.db.last_id();
    // Repeats stand for weights: of ten slots, five are "own" and two are "wish".
    static const char* const STATUS_ROLL[] = {"own",  "own",  "own",  "own",    "own",
                                              "want", "wish", "wish", "played", "solo"};
    std::optional<std::int64_t> personal;
    if (dice.chance(40)) {
      personal = dice.between(3, 10);
    }
    entry.rebind(user_id, game_id, STATUS_ROLL[dice.between(0, 9)], personal,
                 added_at(today - dice.between(0, 1500), dice));
    entry.run();
  }
}

}  // namespace

void seed_demo(App& app, const std::string& password, int games) {
  std::optional<std::int64_t> existing;
  {
    // Held for this block only. The mutex is not recursive, so code that takes it again while it
    // is held here would deadlock.
    auto hold = app.db.hold();
    existing = app.db.scalar("SELECT id FROM users WHERE username_key = ?", fold(DEMO_USERNAME));
  }
  const std::int64_t user_id =
      existing ? *existing : create_account(app, DEMO_USERNAME, "demo@example.com", password, true);
  // Declared before the transaction, so that on any exit the commit or rollback is finished before
  // the lock is let go.
  auto hold = app.db.hold();
  Transaction transaction(app.db);
  if (existing) {
    // A reused database keeps its data; the password follows the setting.
    app.db.run("UPDATE users SET password_hash = ?, is_active = 1 WHERE id = ?",
               hash_password(password), user_id);
  } else {
    Dice dice(20240601);
    for (const char* name : ROSTER) {
      app.db.run("INSERT INTO players (user_id, name, name_key) VALUES (?, ?, ?)", user_id, name,
                 fold(name));
    }
    std::vector<Owned> playable;
    add_catalogue_collection(app, user_id, dice, playable);
    add_plays(app, user_id, dice, playable);
    const auto fixture_size = bundled_bgg_plays().at("accounts").at(DEMO_USERNAME).size();
    // The cast drops the fraction: of 12 fixture plays, 7.2 becomes 7.
    sync_from_fixture(app, user_id, DEMO_USERNAME,
                      static_cast<std::size_t>(static_cast<double>(fixture_size) * SYNCED_SHARE));
  }
  // A separate generator, so the made-up games do not depend on how many rolls the steps above
  // used, or on whether they ran.
  Dice synthetic(977);
  add_synthetic_games(app, user_id, games, synthetic);
  transaction.commit();
}

}  // namespace ludaro::devserver
