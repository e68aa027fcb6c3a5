#include <gtest/gtest.h>

#include <vector>

#include "collection_list.h"
#include "collection_view.h"

namespace ludaro {
namespace {

// An entry with the given id, status and game members; `extra` adds entry members.
CollectionEntryPtr entry(int id, const std::string& game_members,
                         const std::string& extra = R"("status": "own")") {
  std::string text = R"({"id": )" + std::to_string(id) + ", " + extra + R"(, "game": {"id": )" +
                     std::to_string(id) + (game_members.empty() ? "" : ", ") + game_members + "}}";
  auto json = parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  auto parsed = json ? parse_collection_entry(*json) : nullptr;
  EXPECT_NE(parsed, nullptr) << text;
  return parsed;
}

CollectionEntryPtr titled(int id, const std::string& title) {
  return entry(id, R"("title": ")" + title + R"(")");
}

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

TEST(VisibleEntries, KeepsTheRecordsThemselves) {
  CollectionEntries all = {titled(1, "Azul"), titled(2, "Root")};
  auto shown = visible_entries(all, "", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].get(), all[0].get());
  EXPECT_EQ(shown[1].get(), all[1].get());
}

TEST(VisibleEntries, Query) {
  CollectionEntries all = {titled(1, "Catan"),      titled(2, "Concatenation"), titled(3, "Azul"),
                           titled(4, "\u00C9COLE"), titled(5, "Stra\u00DFe"),   titled(6, "")};
  struct Case {
    const char* query;
    Ids kept;
  };
  const Case cases[] = {
      {"", {3, 1, 2, 5, 4, 6}}, {"   ", {3, 1, 2, 5, 4, 6}}, {" cat ", {1, 2}},
      {"CAT", {1, 2}},          {"\u00E9col", {4}},          {"ecol", {}},  // no folding of accents
      {"strasse", {}},  // lower-case mapping, not folding
      {"stra\u00DF", {5}},      {"\u3000zu\t", {3}},
  };
  for (const Case& c : cases) {
    auto shown = visible_entries(all, c.query, std::nullopt, "name_desc", std::nullopt);
    Ids expected = c.kept;
    // name_desc is only to make the order fixed; compare as sets via sorted ids.
    auto got = ids(shown);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.query;
  }
}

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

TEST(VisibleEntries, TitleSortFoldsCase) {
  CollectionEntries all = {titled(1, "STRASSE"), titled(2, "Stra\u00DFe"), titled(3, "strasse"),
                           titled(4, "Strasbourg")};
  EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name", std::nullopt)), (Ids{4, 1, 2, 3}));
  EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name_desc", std::nullopt)),
            (Ids{1, 2, 3, 4}));
}

TEST(VisibleEntries, TitlesThatDifferLate) {
  CollectionEntries all = {titled(1, "Terraforming Mars: Ares"), titled(2, "terraforming"),
                           titled(3, "Terraforming Mars"), titled(4, "TERRAFORM"),
                           titled(5, "Terraforming Mars: Ares")};
  EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name", std::nullopt)),
            (Ids{4, 2, 3, 1, 5}));
  EXPECT_EQ(ids(visible_entries(all, "", std::nullopt, "name_desc", std::nullopt)),
            (Ids{1, 5, 3, 2, 4}));
}

TEST(CollectionTables, LabelsInKeyOrder) {
  ASSERT_EQ(SORT_LABELS.size(), SORT_KEYS.size());
  for (std::size_t i = 0; i < SORT_KEYS.size(); ++i) {
    EXPECT_EQ(SORT_LABELS[i].first, SORT_KEYS[i]);
    EXPECT_EQ(SORTS[i].key, SORT_KEYS[i]);
  }
  EXPECT_EQ(sort_label("name"), "Name (A\u2013Z)");
  EXPECT_EQ(sort_label("plays"), "Most Played");
  EXPECT_EQ(STATUS_FILTER_KEYS[0], std::nullopt);
  EXPECT_EQ(STATUS_FILTER_LABELS[2], "Want to Buy");
}

TEST(ViewFromStored, AnythingAHandEditedFileHolds) {
  struct Case {
    const char* json;
    const char* view;
  };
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
  EXPECT_EQ(spec("compact").thumb, std::nullopt);
  EXPECT_FALSE(spec("compact").subtitle);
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
  };
  const Case cases[] = {
      {R"("status": "played", "status_display": "Played", "personal_rating": 6)",
       "Played \u00B7 \u2605 6"},
      {R"("status": "played", "status_display": "Played")", "Played"},
      {R"("status": "played", "status_display": "Played", "personal_rating": null)", "Played"},
      {R"("status": "own", "personal_rating": 7)", "\u2605 7"},
      {R"("status": "own", "status_display": "", "personal_rating": 0)", "\u2605 0"},
      {R"("status": "own", "status_display": null)", ""},
  };
  for (const Case& c : cases) {
    auto e = entry(1, R"("title": "T")", c.members);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(grid_caption(*e), c.caption) << c.members;
  }
}

}  // namespace
}  // namespace ludaro
