/*
 * Checks how collection entries are read from JSON, filtered, sorted and captioned, together with
 * the text case rules and view settings behind that. Most tests build entries through the real
 * parser, pass them to visible_entries and compare the ids that come back, in order. One fixture
 * repeats the text tests under several process-wide locales and restores the old one afterwards.
 * Another loads a single answer full of odd values and runs the sorts, filters and captions over
 * it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <glib.h>

#include "collection_list.h"
#include "collection_view.h"
#include "text_util.h"

namespace ludaro {
namespace {

// An entry with the given id, status and game members; `extra` adds entry members.
CollectionEntryPtr entry(int id, const std::string& game_members,
                         const std::string& extra = R"("status": "own")") {
  // entry(1, R"("title": "A")") builds {"id": 1, "status": "own", "game": {"id": 1, "title":
  // "A"}}. Entry and game share the id. Empty game_members drops its comma, but the commas around
  // `extra` are always written, so `extra` must hold at least one member.
  std::string text = R"({"id": )" + std::to_string(id) + ", " + extra + R"(, "game": {"id": )" +
                     std::to_string(id) + (game_members.empty() ? "" : ", ") + game_members + "}}";
  auto json = parse_json(text);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void. On bad JSON the function carries on and returns null.
  EXPECT_TRUE(json.has_value()) << text;
  auto parsed = json ? parse_collection_entry(*json) : nullptr;
  EXPECT_NE(parsed, nullptr) << text;
  return parsed;
}

// The title goes into the JSON text unescaped, so it must not contain a double quote or a
// backslash of its own.
CollectionEntryPtr titled(int id, const std::string& title) {
  return entry(id, R"("title": ")" + title + R"(")");
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// filtering.
std::vector<std::int64_t> ids(const CollectionEntries& entries) {
  std::vector<std::int64_t> result;
  for (const auto& e : entries) {
    result.push_back(e->id);
  }
  return result;
}

using Ids = std::vector<std::int64_t>;

TEST(VisibleEntries, EmptyCollectionForEveryCombination) {
  for (auto sort : SORT_KEYS) {
    for (auto status : STATUS_FILTER_KEYS) {
      EXPECT_TRUE(visible_entries({}, "cat", status, sort, 4).empty());
      EXPECT_TRUE(visible_entries({}, "", status, sort, std::nullopt).empty());
    }
  }
}

// Compares pointers, not contents: the result must refer to the same entry objects as the input.
// The titles are already in name order, so positions match even though the default sort runs.
TEST(VisibleEntries, KeepsTheRecordsThemselves) {
  CollectionEntries all = {titled(1, "Azul"), titled(2, "Root")};
  auto shown = visible_entries(all, "", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].get(), all[0].get());
  EXPECT_EQ(shown[1].get(), all[1].get());
}

// The text rules under languages whose own case rules differ from the
// default ones: Turkish and Azeri dotless and dotted i, Lithuanian i and j
// keeping their dot under accents. The records are built under the locale
// too, as the program builds them.
class UnderLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // With nullptr, setlocale only reports the current locale. The string it returns may be
    // overwritten by the next setlocale call, so it is copied into saved_ first. It is also stored
    // before the first assertion, since gtest runs TearDown even when SetUp fails.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved_ = previous != nullptr ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam() << " is not installed";
    // The locale is in force: GLib's own lower case follows it.
    g_autofree gchar* glib_lower = g_utf8_strdown("I", -1);
    const std::string name = GetParam();
    const bool turkic = name.starts_with("tr_") || name.starts_with("az_");
    ASSERT_EQ(std::string(glib_lower), turkic ? "\u0131" : "i");
  }
  // The locale belongs to the whole process, so leaving it changed would affect tests that run
  // later.
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale,
                         ::testing::Values("C.UTF-8", "tr_TR.UTF-8", "az_AZ.UTF-8", "lt_LT.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // gtest allows only letters, digits and underscores in these names, so
                           // the part from the dot on is cut: "tr_TR.UTF-8" becomes "tr_TR" and
                           // "C.UTF-8" becomes "C".
                           return name.substr(0, name.find('.'));
                         });

TEST_P(UnderLocale, CaseMappingIsTheDefaultOne) {
  // `lower` is the result expected from to_lower, `folded` the one from fold_case; both must be
  // the same under every locale of the suite.
  struct Case {
    const char* text;
    const char* lower;
    const char* folded;
  };
  const Case cases[] = {
      {"ISTANBUL", "istanbul", "istanbul"},
      {"\u0130zmir", "i\u0307zmir", "i\u0307zmir"},
      {"I\u0307", "i\u0307", "i\u0307"},
      {"\u0131", "\u0131", "\u0131"},
      {"\u00CC\u00CD\u0128\u012E", "\u00EC\u00ED\u0129\u012F", "\u00EC\u00ED\u0129\u012F"},
      {"J\u0301I\u0303\u012E\u0301", "j\u0301i\u0303\u012F\u0301", "j\u0301i\u0303\u012F\u0301"},
      // Final sigma: after a cased letter and not before one, marks and
      // apostrophes passed over.
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u03BF\u03B4\u03BF\u03C3"},
      {"\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u0399\u0391\u03A3",
       "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03BF\u03C6\u03B9\u03B1\u03C2",
       "\u03BF\u03B4\u03BF\u03C3 \u03C3\u03BF\u03C6\u03B9\u03B1\u03C3"},
      {"\u03A3", "\u03C3", "\u03C3"},
      {"\u0391\u03A3'", "\u03B1\u03C2'", "\u03B1\u03C3'"},
      {"\u0391\u03A3.\u0392", "\u03B1\u03C3.\u03B2", "\u03B1\u03C3.\u03B2"},
      {"\u0391\u0301\u03A3", "\u03B1\u0301\u03C2", "\u03B1\u0301\u03C3"},
      {"Stra\u00DFe", "stra\u00DFe", "strasse"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(fold_case(c.text), c.folded) << c.text;
  }
}

TEST_P(UnderLocale, Query) {
  // Ids follow the position in this list, and the expected results below refer to them. Title 6 is
  // empty, so only a query that is blank after trimming can keep it.
  CollectionEntries all = {
      titled(1, "Catan"),
      titled(2, "Concatenation"),
      titled(3, "Azul"),
      titled(4, "\u00C9COLE"),
      titled(5, "Stra\u00DFe"),
      titled(6, ""),
      titled(7, "ISTANBUL"),
      titled(8, "Istanbul Big Box"),
      titled(9, "Kilim"),
      titled(10, "\u0130zmir"),
      titled(11, "\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u0399\u0391\u03A3"),
      titled(12, "\u00CCSLA"),
      titled(13, "J\u0301UOKAS"),
  };
  struct Case {
    const char* query;
    Ids kept;
  };
  const Case cases[] = {
      {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"   ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {" cat ", {1, 2}},
      {"CAT", {1, 2}},
      {"\u00E9col", {4}},
      {"ecol", {}},     // no folding of accents
      {"strasse", {}},  // lower-case mapping, not folding
      {"stra\u00DF", {5}},
      {"\u3000zu\t", {3}},
      {"istanbul", {7, 8}},
      {"ISTANBUL", {7, 8}},
      {"KILIM", {9}},
      {"\u0130Z", {10}},
      {"izmir", {}},  // the dot of \u0130 stays
      {"\u03BF\u03B4\u03BF\u03C2", {11}},
      {"\u039F\u0394\u039F\u03A3 \u03C3\u03BF\u03C6", {11}},
      {"\u03BF\u03B4\u03BF\u03C3", {}},
      {"\u00ECsla", {12}},
      {"\u00CCS", {12}},
      {"j\u0301uo", {13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The order is the title sort's; compare the kept ids as sets.
    auto got = ids(visible_entries(all, c.query, std::nullopt, "name", std::nullopt));
    Ids expected = c.kept;
    // Only `got` is sorted, so each `kept` list has to be written in ascending id order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_P(UnderLocale, TitleSortFoldsCase) {
  struct Case {
    std::vector<const char*> titles;  // ids 1, 2, ...
    Ids name;
    Ids name_desc;
  };
  const Case cases[] = {
      {{"STRASSE", "Stra\u00DFe", "strasse", "Strasbourg"}, {4, 1, 2, 3}, {1, 2, 3, 4}},
      {{"Terraforming Mars: Ares", "terraforming", "Terraforming Mars", "TERRAFORM",
        "Terraforming Mars: Ares"},
       {4, 2, 3, 1, 5},
       {1, 5, 3, 2, 4}},
      // Code point order after folding: "i\u0307zmir" after "izmir", Greek after Latin.
      {{"istanbul", "Kilim", "ISTANBUL", "Zoo", "\u0130zmir", "\u039F\u0394\u039F\u03A3",
        "\u03BF\u03B4\u03BF\u03C2", "Izmir", ""},
       {9, 1, 3, 8, 5, 2, 4, 6, 7},
       {6, 7, 4, 2, 5, 8, 1, 3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.front());
    CollectionEntries all;
    for (const char* title : c.titles) {
      // The size is read before the entry is added, so the first title gets id 1.
      all.push_back(titled(static_cast<int>(all.size()) + 1, title));
    }
    EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name", std::nullopt)), c.name);
    EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name_desc", std::nullopt)), c.name_desc);
  }
}

// Entries 4 and 5 lack a usable upper player limit, entry 2 has "solo" as its status text, and
// entry 5 spells its status with a capital. Each of these separates a filter rule from a similar
// one.
TEST(VisibleEntries, StatusAndPlayers) {
  CollectionEntries all = {
      entry(1, R"("title": "A", "min_players": 1, "max_players": 4)", R"("status": "own")"),
      entry(2, R"("title": "B", "min_players": 2, "max_players": 4)", R"("status": "solo")"),
      entry(3, R"("title": "C", "min_players": 2, "max_players": 3)", R"("status": "wish")"),
      entry(4, R"("title": "D", "min_players": 2, "max_players": null)", R"("status": "own")"),
      entry(5, R"("title": "E")", R"("status": "Own")"),
  };
  struct Case {
    std::optional<std::string_view> status;
    std::optional<std::int64_t> players;
    Ids kept;
  };
  // An empty status and a player count of 0 both mean no filter. "solo" asks for a minimum of one
  // player instead of comparing the status, so it keeps entry 1 and not entry 2. Other statuses
  // match exactly, so "own" skips "Own". A player count needs both limits: for 4, entry 3 stops at
  // 3, while entries 4 and 5 have no maximum and drop out. Given together, status and players must
  // both hold.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {1, 2, 3, 4, 5}},
      {"", 0, {1, 2, 3, 4, 5}},
      {"solo", std::nullopt, {1}},
      {"own", std::nullopt, {1, 4}},
      {"wish", std::nullopt, {3}},
      {"played", std::nullopt, {}},
      {std::nullopt, 4, {1, 2}},
      {std::nullopt, 3, {1, 2, 3}},
      {std::nullopt, 1, {1}},
      {"own", 2, {1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visible_entries(all, "", c.status, "name", c.players)), c.kept)
        << c.status.value_or("(none)") << " " << c.players.value_or(-1);
  }
}

TEST(VisibleEntries, Sorts) {
  // Input order matters: ties must keep it in both directions.
  CollectionEntries all = {
      entry(1, R"("title": "azul", "year_published": 2019, "min_players": 2, "bgg_rating": "7.5",
               "bgg_weight": 1.8)",
            R"("status": "own", "play_count": 5, "personal_rating": 7,
               "date_added": "2024-01-02T10:00:00Z")"),
      entry(2, R"("title": "", "bgg_rating": "n/a", "bgg_weight": "")",
            R"("status": "own", "play_count": 9, "date_added": "")"),
      entry(3, R"("title": "Azul", "year_published": 2021, "min_players": 1, "bgg_rating": 7.5,
               "bgg_weight": " 3.1 ")",
            R"("status": "own", "play_count": 5, "personal_rating": 7)"),
      entry(4, R"("title": "\u00C9cole", "year_published": 2019, "min_players": 2,
               "bgg_rating": 8.1, "bgg_weight": 1.8)",
            R"("status": "own", "personal_rating": 10, "date_added": "2024-03-01T00:00:00Z")"),
      entry(5, R"("title": "Zoo", "min_players": 3, "bgg_rating": 6)",
            R"("status": "own", "play_count": 5, "date_added": "2023-12-31T23:59:59Z")"),
  };
  struct Case {
    std::optional<std::string_view> sort;
    Ids order;
  };
  // No sort key and the unknown "newest" both give name order. Year, rating, myrating, added and
  // plays run from high to low, players and weight from low to high, and entries without a usable
  // value go last in either case. For rating, 8.1 leads, the text "7.5" ties with the number 7.5
  // so that 1 stays before 3, then comes 6, and "n/a" ends the list. For weight, " 3.1 " counts as
  // 3.1 despite its spaces.
  const Case cases[] = {
      {"name", {2, 1, 3, 5, 4}},      {std::nullopt, {2, 1, 3, 5, 4}}, {"newest", {2, 1, 3, 5, 4}},
      {"name_desc", {4, 5, 1, 3, 2}}, {"year", {3, 1, 4, 2, 5}},       {"players", {3, 1, 4, 5, 2}},
      {"rating", {4, 1, 3, 5, 2}},    {"myrating", {4, 1, 3, 2, 5}},   {"weight", {1, 4, 3, 2, 5}},
      {"added", {4, 1, 5, 2, 3}},     {"plays", {2, 1, 3, 5, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, c.sort, std::nullopt)), c.order)
        << c.sort.value_or("(none)");
  }
}

// What servers really send: odd entries among normal ones. Unusable items
// are left out; every usable entry is kept, its odd members read as missing
// or by the number rule.
constexpr const char* ODD_COLLECTION = R"([
  {"id": 1, "status": "own", "status_display": "Own", "personal_rating": 8,
   "date_added": "2024-01-01T00:00:00Z", "play_count": 3,
   "game": {"id": 101, "title": "Azul", "year_published": 2017, "min_players": 2,
            "max_players": 4, "bgg_rating": 7.8, "bgg_weight": 1.8}},
  {"id": 2, "personal_rating": 6, "date_added": "2024-02-01T00:00:00Z", "play_count": 1,
   "game": {"id": 102, "title": "Brass", "year_published": 2018, "min_players": 2,
            "max_players": 4, "bgg_rating": 8.6, "bgg_weight": 3.9}},
  {"id": 3, "status": null, "personal_rating": null, "date_added": "2024-03-01T00:00:00Z",
   "play_count": 0,
   "game": {"id": 103, "title": "Cascadia", "year_published": 2021, "min_players": 1,
            "max_players": 4, "bgg_rating": 7.9, "bgg_weight": 1.9}},
  {"id": 4, "status": "own", "status_display": "Own", "personal_rating": 5,
   "date_added": "2024-04-01T00:00:00Z", "play_count": 2,
   "game": {"id": 104, "title": null, "year_published": 2015, "min_players": 2,
            "max_players": 5, "bgg_rating": 7.0, "bgg_weight": 2.0}},
  {"id": 5, "status": "wish", "status_display": "Wishlist", "personal_rating": 7,
   "date_added": "2024-05-01T00:00:00Z", "play_count": 4,
   "game": {"id": 105, "title": "Dune", "year_published": "2019", "min_players": 2,
            "max_players": 6, "bgg_rating": "7.5", "bgg_weight": 2.5}},
  {"id": 6, "status": "played", "status_display": "Played", "personal_rating": 9,
   "date_added": "2024-06-01T00:00:00Z", "play_count": 6,
   "game": {"id": 106, "title": "Everdell", "year_published": 2020.0, "min_players": 1,
            "max_players": 4, "bgg_rating": 8.0, "bgg_weight": 2.8}},
  {"id": 7, "status": "own", "status_display": "Own", "date_added": "2024-07-01T00:00:00Z",
   "play_count": 8,
   "game": {"id": 107, "title": "Fog", "year_published": 2010, "min_players": "1",
            "max_players": 4.0, "bgg_rating": 6.5, "bgg_weight": 2.2}},
  {"id": 8, "status": "own", "status_display": "Own", "personal_rating": "10",
   "date_added": "2024-08-01T00:00:00Z", "play_count": "12",
   "game": {"id": 108, "title": "Gloom", "year_published": 2017, "min_players": 1,
            "max_players": 4, "bgg_rating": 8.7, "bgg_weight": 3.8}},
  {"id": 9, "status": ["own"], "status_display": {}, "personal_rating": 7.5,
   "date_added": 20240901, "play_count": true, "notes": 5,
   "game": {"id": 109, "title": 1830, "year_published": "n/a", "min_players": 1.5,
            "max_players": "four", "thumbnail_url": 3}},
  {"id": 10, "status": "played", "status_display": "Played", "personal_rating": 4,
   "date_added": "2023-12-01T00:00:00Z", "play_count": 20,
   "game": {"id": 110, "title": "Hive", "year_published": 2001, "min_players": 2,
            "max_players": 2, "bgg_rating": 7.3, "bgg_weight": 2.3}},
  {"id": "11", "status": "own", "game": {"id": 111, "title": "Id as text"}},
  {"id": 12.0, "status": "own", "game": {"id": 112, "title": "Id as float"}},
  {"id": 13, "status": "own", "game": {"title": "Game without id"}},
  {"id": 14, "status": "own", "game": null},
  null, 15, "entry", []
])";

// Parses ODD_COLLECTION afresh for each test, so each one starts with its own entries and count of
// items left out.
class OddCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    auto json = parse_json(ODD_COLLECTION);
    ASSERT_TRUE(json.has_value());
    auto answer = parse_collection(*json);
    ASSERT_TRUE(answer.has_value());
    all = std::move(answer->entries);
    left_out = answer->left_out;
  }
  // Looks an entry up by id rather than by position. A missing id is recorded as a failure, but a
  // reference must still be returned, so the first entry stands in; `all` must therefore not be
  // empty.
  const CollectionEntry& at(std::int64_t id) {
    for (const auto& e : all) {
      if (e->id == id) {
        return *e;
      }
    }
    ADD_FAILURE() << "no entry " << id;
    return *all.front();
  }

  CollectionEntries all;
  std::size_t left_out = 0;
};

TEST_F(OddCollection, KeepsEveryUsableEntryAndCountsTheRest) {
  EXPECT_EQ(ids(all), (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The eight are the entry ids "11" and 12.0, the game without an id, the null game, and the four
  // items that are not objects: null, 15, "entry" and []. A whole float or numeric text is
  // accepted for other members, but not for an id.
  EXPECT_EQ(left_out, 8u);
}

TEST_F(OddCollection, EverySort) {
  struct Case {
    const char* sort;
    Ids order;
  };
  // Number-like values sort by their value: the year 2020.0 comes between 2021 and "2019", and the
  // rating "10" ranks above 9, which comparing text would reverse. Entry 9 ends each numeric sort,
  // since 1.5 players, a personal rating of 7.5 and a play count of true are not taken as whole
  // numbers. Its numeric date_added is no date text either. By name, entries 4 and 9 both count as
  // untitled and tie, so they stay in the order 4, 9 in both directions.
  const Case cases[] = {
      {"name", {4, 9, 1, 2, 3, 5, 6, 7, 8, 10}},   {"name_desc", {10, 8, 7, 6, 5, 3, 2, 1, 4, 9}},
      {"year", {3, 6, 5, 2, 1, 8, 4, 7, 10, 9}},   {"players", {3, 6, 7, 8, 1, 2, 4, 5, 10, 9}},
      {"rating", {8, 2, 6, 3, 1, 5, 10, 4, 7, 9}}, {"myrating", {8, 6, 1, 5, 2, 4, 10, 3, 7, 9}},
      {"weight", {1, 3, 4, 7, 10, 5, 6, 8, 2, 9}}, {"added", {8, 7, 6, 5, 4, 3, 2, 1, 10, 9}},
      {"plays", {10, 8, 7, 6, 5, 1, 4, 2, 3, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, c.sort, std::nullopt)), c.order) << c.sort;
  }
}

TEST_F(OddCollection, QueryAndEveryFilter) {
  struct Case {
    const char* query;
    std::optional<std::string_view> status;
    std::optional<std::int64_t> players;
    Ids kept;  // in name order
  };
  // Both ends of the player range are included: for 2 players, "Hive" with limits 2 and 2 passes,
  // and for 5 only entry 4, up to 5, and entry 5, up to 6, remain. Entry 9 fails each player
  // filter because neither of its limits is usable.
  const Case cases[] = {
      {"u", std::nullopt, std::nullopt, {1, 5}},
      {"1830", std::nullopt, std::nullopt, {}},  // a title that is no text is none
      {"", std::nullopt, std::nullopt, {4, 9, 1, 2, 3, 5, 6, 7, 8, 10}},
      {"", "own", std::nullopt, {4, 1, 7, 8}},  // a missing status passes no status
      {"", "want", std::nullopt, {}},
      {"", "wish", std::nullopt, {5}},
      {"", "played", std::nullopt, {6, 10}},
      {"", "solo", std::nullopt, {3, 6, 7, 8}},  // "1" counts, the status is not looked at
      {"", std::nullopt, 2, {4, 1, 2, 3, 5, 6, 7, 8, 10}},
      {"", std::nullopt, 4, {4, 1, 2, 3, 5, 6, 7, 8}},  // 4.0 seats four
      {"", std::nullopt, 5, {4, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visible_entries(all, c.query, c.status, "name", c.players)), c.kept)
        << "query " << c.query << ", status " << c.status.value_or("(none)") << ", players "
        << c.players.value_or(0);
  }
}

TEST_F(OddCollection, RowsAndCaptionsShowOddValuesAsSent) {
  struct Case {
    std::int64_t id;
    const char* subtitle;
    const char* rating;
    const char* caption;
  };
  // Values usable as numbers appear as the server wrote them, so 2020.0 keeps its ".0" and the
  // text "2019" shows without quotes. Unusable ones vanish along with their separator: entry 9 has
  // the year "n/a", an object as status_display and a rating of 7.5, and all three strings come
  // out empty.
  const Case cases[] = {
      {1, "2017 \u00B7 Own", "\u2605 8", "Own \u00B7 \u2605 8"},
      {2, "2018", "\u2605 6", "\u2605 6"},  // no status
      {3, "2021", "", ""},
      {5, "2019 \u00B7 Wishlist", "\u2605 7", "Wishlist \u00B7 \u2605 7"},  // "2019"
      {6, "2020.0 \u00B7 Played", "\u2605 9", "Played \u00B7 \u2605 9"},    // 2020.0
      {7, "2010 \u00B7 Own", "", "Own"},
      {8, "2017 \u00B7 Own", "\u2605 10", "Own \u00B7 \u2605 10"},  // "10"
      {9, "", "", ""},
  };
  for (const Case& c : cases) {
    const CollectionEntry& e = at(c.id);
    EXPECT_EQ(row_subtitle(e), c.subtitle) << c.id;
    EXPECT_EQ(row_rating(e), c.rating) << c.id;
    EXPECT_EQ(grid_caption(e), c.caption) << c.id;
  }
  EXPECT_EQ(at(7).game->shown("min_players"), "1");
  // The same value counts as four in the player filter, yet is shown in the form it was sent.
  EXPECT_EQ(at(7).game->shown("max_players"), "4.0");
  EXPECT_EQ(at(8).shown("play_count"), "12");
  EXPECT_EQ(at(9).game->shown("max_players"), "");
  // Title, notes and image URL are text members, so the numbers sent for them read as empty
  // strings and are not converted.
  EXPECT_EQ(at(9).game->title, "");
  EXPECT_EQ(at(9).notes, "");
  EXPECT_EQ(at(9).game->list_image_url(), "");
}

TEST(CollectionTables, LabelsInKeyOrder) {
  // Fatal on a mismatch, because the loop below indexes SORT_LABELS by the length of SORT_KEYS.
  ASSERT_EQ(SORT_LABELS.size(), SORT_KEYS.size());
  for (std::size_t i = 0; i < SORT_KEYS.size(); ++i) {
    // The tables are matched by position, so a new sort key has to go in at the same index in each
    // of them.
    EXPECT_EQ(SORT_LABELS[i].first, SORT_KEYS[i]);
    EXPECT_EQ(SORTS[i].key, SORT_KEYS[i]);
  }
  EXPECT_EQ(sort_label("name"), "Name (A\u2013Z)");
  EXPECT_EQ(sort_label("plays"), "Most Played");
  // The first filter key is the absent one, which lets all statuses through.
  EXPECT_EQ(STATUS_FILTER_KEYS[0], std::nullopt);
  EXPECT_EQ(STATUS_FILTER_LABELS[2], "Want to Buy");
}

TEST(ViewFromStored, AnythingAHandEditedFileHolds) {
  struct Case {
    const char* json;
    const char* view;
  };
  // Only the exact strings "compact" and "large" select another view. Different case, unknown
  // names and other JSON types fall back to "standard", and an array holding "compact" is not
  // unwrapped.
  const Case cases[] = {
      {R"("compact")", "compact"},    {R"("large")", "large"},
      {R"("standard")", "standard"},  {R"("Compact")", "standard"},
      {R"("Large")", "standard"},     {R"("tiny")", "standard"},
      {R"("")", "standard"},          {"2", "standard"},
      {"true", "standard"},           {"[]", "standard"},
      {R"(["compact"])", "standard"}, {"{}", "standard"},
      {"null", "standard"},
  };
  for (const Case& c : cases) {
    auto json = parse_json(c.json);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(view_from_stored(*json), c.view) << c.json;
  }
  EXPECT_EQ(view_from_stored(Json()), "standard");  // an absent key reads as null
}

TEST(ViewSpec, RowsOfEachDensity) {
  EXPECT_EQ(spec("large").thumb, 72);
  EXPECT_TRUE(spec("large").rating);
  // No thumb value at all, as opposed to a size of 0, so callers have to test the optional before
  // using it.
  EXPECT_EQ(spec("compact").thumb, std::nullopt);
  EXPECT_FALSE(spec("compact").subtitle);
  // Unknown names, a wrongly capitalised one and the empty string get the same values as
  // "standard", so a lookup cannot fail.
  for (std::string_view view : {"standard", "huge", "Large", ""}) {
    const ViewSpec& s = spec(view);
    EXPECT_EQ(s.thumb, 48) << view;
    EXPECT_TRUE(s.subtitle) << view;
    EXPECT_FALSE(s.rating) << view;
  }
}

TEST(GridCaption, StatusAndRating) {
  struct Case {
    const char* members;
    const char* caption;
    const char* rating;  // at the end of a row
  };
  const Case cases[] = {
      {R"("status": "played", "status_display": "Played", "personal_rating": 6)",
       "Played \u00B7 \u2605 6", "\u2605 6"},
      {R"("status": "played", "status_display": "Played")", "Played", ""},
      {R"("status": "played", "status_display": "Played", "personal_rating": null)", "Played", ""},
      {R"("status": "own", "personal_rating": 7)", "\u2605 7", "\u2605 7"},
      {R"("status": "own", "status_display": "", "personal_rating": 0)", "\u2605 0", ""},
      {R"("status": "own", "status_display": null)", "", ""},
      {R"("personal_rating": "0")", "\u2605 0", ""},
      {R"("personal_rating": 7.0)", "\u2605 7.0", "\u2605 7.0"},
      {R"("personal_rating": " 7")", "\u2605  7", "\u2605  7"},
      {R"("personal_rating": "n/a", "status_display": 5)", "", ""},
  };
  for (const Case& c : cases) {
    // These members replace the default status of entry(), so cases that name no status have none.
    auto e = entry(1, R"("title": "T")", c.members);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(grid_caption(*e), c.caption) << c.members;
    EXPECT_EQ(row_rating(*e), c.rating) << c.members;
  }
}

TEST(RowSubtitle, YearWhenGivenAndStatus) {
  struct Case {
    const char* year;
    const char* status_display;
    const char* subtitle;
  };
  // A year of 0 or "0" counts as not given, and so does text that is no number, such as "soon".
  // The separator appears only when both parts are present. The status is returned with & and <
  // unchanged, so a caller that puts the subtitle into markup has to escape it.
  const Case cases[] = {
      {"2019", R"("Played")", "2019 \u00B7 Played"},
      {R"("2019")", "null", "2019"},
      {"2019.0", R"("")", "2019.0"},
      {"0", R"("Own")", "Own"},
      {R"("0")", R"("Own")", "Own"},
      {"null", "null", ""},
      {R"("soon")", R"("Own & <b>")", "Own & <b>"},
  };
  for (const Case& c : cases) {
    // Both values are pasted in as raw JSON, so text must bring its own quotes: 2019 makes a
    // number, R"("2019")" a string and null a JSON null.
    auto e = entry(1, std::string(R"("title": "T", "year_published": )") + c.year,
                   std::string(R"("status_display": )") + c.status_display);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(row_subtitle(*e), c.subtitle) << c.year << " " << c.status_display;
  }
}

}  // namespace
}  // namespace ludaro
