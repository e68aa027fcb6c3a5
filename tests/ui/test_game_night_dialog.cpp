// The game-night picker: which owned games each filter keeps, what their
// rows say, and the one pick.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api_client.h"
#include "config.h"
#include "game_night_dialog.h"
#include "harness.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "record_types.h"
#include "scripted_server.h"

namespace ludaro::ui {
namespace {

// Both ends of the medium range belong to it: 2.0 and 3.5 are medium, 1.99 is light and 3.51 is
// heavy. A game without a weight gets no bucket at all, not the lightest one.
TEST(WeightBucket, EdgesAndMissingWeights) {
  const struct {
    std::optional<double> weight;
    std::optional<WeightBucket> bucket;
  } cases[] = {
      {0.0, WeightBucket::light},   {1.99, WeightBucket::light}, {2.0, WeightBucket::medium},
      {3.5, WeightBucket::medium},  {3.51, WeightBucket::heavy}, {5.0, WeightBucket::heavy},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The -1 only labels the case without a weight in a failure message; the function is given the
    // empty optional.
    SCOPED_TRACE(c.weight.value_or(-1));
    EXPECT_EQ(weight_bucket(c.weight), c.bucket);
  }
}

TEST(NightSubtitle, PlayersTimeAndWeight) {
  const struct {
    Json game;
    const char* subtitle;
  } cases[] = {
      {{{"min_players", 2}, {"max_players", 2}}, "2p"},
      {{{"min_players", 2}, {"max_players", 4}}, "2\u20134p"},
      {{{"min_players", 2}}, "2p"},
      {{{"min_players", 2}, {"max_players", 0}}, "2p"},
      {{{"max_players", 4}}, ""},
      {{{"min_playtime", 45}, {"max_playtime", 90}}, "45\u201390 min"},
      {{{"min_playtime", 30}, {"max_playtime", nullptr}}, "30 min"},
      {{{"bgg_weight", 2.25}}, "weight 2.2"},
      {{{"bgg_weight", 3}}, "weight 3.0"},
      {{{"bgg_weight", " 2.75 "}}, "weight 2.8"},
      {{{"bgg_weight", "heavy"}}, ""},
      {{{"min_players", 1}, {"max_players", 5}, {"min_playtime", 60}, {"bgg_weight", 3.5}},
       "1\u20135p \u00b7 60 min \u00b7 weight 3.5"},
      {Json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game.dump());
    EXPECT_EQ(night_subtitle(*make_entry(entry_json(1, "G", c.game))->game), c.subtitle);
  }
}

// This dialog needs no server: it gets its entries when it is made, filters them in memory and
// reports the choice through its game-picked signal. open() presents it on the host and collects
// the picks; tests set the filter rows and then read the count label, the list of matches and the
// pick button, which have to agree with one another.
class GameNightDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    gtk_window_set_default_size(GTK_WINDOW(host), 700, 800);
    gtk_window_present(GTK_WINDOW(host));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  // picked is not emptied here, so a test that opens the dialog several times has to clear it
  // itself.
  void open(const CollectionEntries& entries) {
    dialog = GTK_WIDGET(ludaro_game_night_dialog_new(entries));
    // The handler stores the entry pointer out of the boxed value, so a test can check that the
    // very object it passed in came back.
    g_signal_connect(
        dialog, "game-picked",
        G_CALLBACK(+[](GtkWidget*, LudaroEntry* boxed, std::vector<CollectionEntryPtr>* picked) {
          picked->push_back(boxed->entry);
        }),
        &picked);
    adw_dialog_present(ADW_DIALOG(dialog), host);
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
  }

  AdwSpinRow* players() { return ADW_SPIN_ROW(find_widget(dialog, ADW_TYPE_SPIN_ROW, "Players")); }
  AdwComboRow* combo(const char* title) {
    return ADW_COMBO_ROW(find_widget(dialog, ADW_TYPE_COMBO_ROW, title));
  }
  // The matches; the filters' group comes first.
  GtkListBox* list() { return GTK_LIST_BOX(find_all(dialog, GTK_TYPE_LIST_BOX).back()); }
  // This includes the row shown when nothing matches, so an empty result still gives one row.
  // Tests tell it by its title and by its being insensitive.
  std::vector<GtkWidget*> rows() {
    std::vector<GtkWidget*> found;
    for (GtkWidget* row : find_all(GTK_WIDGET(list()), ADW_TYPE_ACTION_ROW)) {
      found.push_back(row);
    }
    return found;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> found;
    for (GtkWidget* row : rows()) {
      found.push_back(row_title(row));
    }
    return found;
  }
  // The label has no fixed text to search by, so it is found by its style class.
  std::string count() { return shown_text(find_with_class(dialog, GTK_TYPE_LABEL, "dim-label")); }
  GtkWidget* pick_button() {
    return find_widget(dialog, GTK_TYPE_BUTTON, "\U0001F3B2 Pick For Me");
  }

  GtkWidget* host = nullptr;
  GtkWidget* dialog = nullptr;
  std::vector<CollectionEntryPtr> picked;
};

// Zoo stays ahead of Azul, so the list is not sorted by name. The status has to match exactly:
// "Own" with a capital does not count as owned, which leaves two of the four entries.
TEST_F(GameNightDialogTest, OffersTheOwnedGamesInCollectionOrder) {
  const CollectionEntries entries = {
      make_entry(entry_json(1, "Zoo & <Co>", {{"min_players", 2}, {"max_players", 4}})),
      make_entry(entry_json(2, "Wished", {}, {{"status", "wish"}})),
      make_entry(entry_json(3, "Azul", {{"bgg_weight", 1.8}})),
      make_entry(entry_json(4, "Owned?", {}, {{"status", "Own"}})),
  };
  open(entries);
  EXPECT_EQ(widget_text(dialog), "Game Night");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 440);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 620);
  ASSERT_NE(players(), nullptr);
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(players())), "0 = any");
  GtkAdjustment* range = adw_spin_row_get_adjustment(players());
  EXPECT_EQ(gtk_adjustment_get_lower(range), 0);
  EXPECT_EQ(gtk_adjustment_get_upper(range), 12);
  EXPECT_EQ(adw_spin_row_get_value(players()), 0);
  // The position of each label is the index that the filter test selects by: 2 is "1 hr" under
  // time and "Medium" under complexity.
  for (const auto& [title, labels] :
       {std::pair{"Time available",
                  std::vector<std::string>{"Any", "30 min", "1 hr", "90 min", "2 hr"}},
        std::pair{"Complexity",
                  std::vector<std::string>{"Any", "Light (< 2)", "Medium (2\u20133.5)",
                                           "Heavy (> 3.5)"}}}) {
    SCOPED_TRACE(title);
    ASSERT_NE(combo(title), nullptr);
    EXPECT_EQ(adw_combo_row_get_selected(combo(title)), 0u);
    GListModel* model = adw_combo_row_get_model(combo(title));
    std::vector<std::string> shown;
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
      shown.push_back(gtk_string_list_get_string(GTK_STRING_LIST(model), i));
    }
    EXPECT_EQ(shown, labels);
  }

  EXPECT_EQ(count(), "2 games match");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Zoo & <Co>", "Azul"}));
  EXPECT_EQ(row_subtitle(rows()[0]), "2\u20134p");
  EXPECT_EQ(row_subtitle(rows()[1]), "weight 1.8");
  for (GtkWidget* row : rows()) {
    EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(row)));
  }
  EXPECT_TRUE(gtk_widget_get_sensitive(pick_button()));
}

TEST_F(GameNightDialogTest, RangesReadLeftToRightInARightToLeftLayout) {
  // Set before open() so that the dialog is built in this layout, and in force until the test
  // ends.
  const RightToLeft layout;
  open({make_entry(entry_json(1, "Catan 5\u20136",
                              {{"min_players", 3},
                               {"max_players", 4},
                               {"min_playtime", 60},
                               {"max_playtime", 120},
                               {"bgg_weight", 2.3}}))});
  EXPECT_EQ(titles(), std::vector<std::string>{"Catan 5\u20136"});
  EXPECT_EQ(row_subtitle(rows().at(0)),
            "\u20663\u20134\u2069p \u00b7 \u206660\u2013120\u2069 min \u00b7 weight 2.3");
  GListModel* model = adw_combo_row_get_model(combo("Complexity"));
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(model), 2),
               "Medium (\u20662\u20133.5\u2069)");
}

// A game with a missing value fails the filter that needs it: NoMax is dropped even for one
// player, and WText for each complexity. Time is judged by the minimum alone: Long, at 45 to 90
// minutes, fits into an hour but not into 30 minutes, and NoTime, which has only a maximum of 20,
// fits no limit.
TEST_F(GameNightDialogTest, EachFilterKeepsOnlyTheGamesThatFit) {
  open({
      make_entry(entry_json(1, "TwoToFour", {{"min_players", 2}, {"max_players", 4}})),
      make_entry(entry_json(2, "NoMax", {{"min_players", 1}})),
      make_entry(entry_json(3, "Long", {{"min_playtime", 45}, {"max_playtime", 90}})),
      make_entry(entry_json(4, "NoTime", {{"max_playtime", 20}})),
      make_entry(entry_json(5, "W1.99", {{"bgg_weight", 1.99}})),
      make_entry(entry_json(6, "W2.0", {{"bgg_weight", "2.0"}})),
      make_entry(entry_json(7, "W3.5", {{"bgg_weight", 3.5}})),
      make_entry(entry_json(8, "W3.51", {{"bgg_weight", 3.51}})),
      make_entry(entry_json(9, "WText", {{"bgg_weight", "n/a"}})),
  });
  const std::vector<std::string> all = {"TwoToFour", "NoMax", "Long",  "NoTime", "W1.99",
                                        "W2.0",      "W3.5",  "W3.51", "WText"};
  const struct {
    int players;
    guint time;
    guint complexity;
    std::vector<std::string> kept;
  } cases[] = {
      {0, 0, 0, all},
      {1, 0, 0, {}},
      {2, 0, 0, {"TwoToFour"}},
      {3, 0, 0, {"TwoToFour"}},
      {4, 0, 0, {"TwoToFour"}},
      {5, 0, 0, {}},
      {0, 1, 0, {}},
      {0, 2, 0, {"Long"}},
      {0, 3, 0, {"Long"}},
      {0, 4, 0, {"Long"}},
      {0, 0, 1, {"W1.99"}},
      {0, 0, 2, {"W2.0", "W3.5"}},
      {0, 0, 3, {"W3.51"}},
      {2, 2, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.players) + " players, time " + std::to_string(c.time) +
                 ", complexity " + std::to_string(c.complexity));
    // All three filters are set for every case, so none carries over from the case before. They
    // apply together: two players and one hour keep nothing, as TwoToFour has no playing time and
    // Long has no player counts.
    adw_spin_row_set_value(players(), c.players);
    adw_combo_row_set_selected(combo("Time available"), c.time);
    adw_combo_row_set_selected(combo("Complexity"), c.complexity);
    if (c.kept.empty()) {
      EXPECT_EQ(count(), "0 games match");
      // The hint stands in the list as a row of its own, so titles() gives it although the count
      // is 0.
      EXPECT_EQ(titles(),
                std::vector<std::string>{"No games match \u2014 try broadening the filters."});
      EXPECT_FALSE(gtk_widget_get_sensitive(rows()[0]));
      EXPECT_FALSE(gtk_widget_get_sensitive(pick_button()));
    } else {
      EXPECT_EQ(titles(), c.kept);
      // One match takes the singular; 0 is counted in the plural.
      EXPECT_EQ(count(), c.kept.size() == 1 ? std::string("1 game match")
                                            : std::to_string(c.kept.size()) + " games match");
      EXPECT_TRUE(gtk_widget_get_sensitive(pick_button()));
    }
  }
}

TEST_F(GameNightDialogTest, WithoutOwnedGamesNothingCanBePicked) {
  open({make_entry(entry_json(1, "Wished", {}, {{"status", "wish"}}))});
  EXPECT_EQ(count(), "0 games match");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_FALSE(gtk_widget_get_sensitive(rows()[0]));
  // click() reports false for a button that is insensitive.
  EXPECT_FALSE(click(pick_button()));
  // Emitting the signal directly gets past the insensitive row, so the dialog's handler itself has
  // to ignore the hint.
  g_signal_emit_by_name(list(), "row-activated", rows()[0]);
  drain();
  EXPECT_TRUE(picked.empty());
}

TEST_F(GameNightDialogTest, APickIsReportedOnceAndClosesTheDialog) {
  const CollectionEntries entries = {
      make_entry(entry_json(1, "Solo", {{"min_players", 1}, {"max_players", 1}})),
      make_entry(entry_json(2, "Pair", {{"min_players", 2}, {"max_players", 2}})),
  };
  for (const char* how : {"pick for me", "row"}) {
    SCOPED_TRACE(how);
    picked.clear();
    open(entries);
    // Only Pair takes two players, so the random choice has a single candidate and both ways of
    // picking must give the same entry.
    adw_spin_row_set_value(players(), 2);
    EXPECT_EQ(count(), "1 game match");
    FinalizeWatch watch(dialog);
    // A second activation before the dialog is gone picks nothing more.
    g_object_ref(dialog);
    if (std::string(how) == "row") {
      // Row and list are fetched before the first activation, because that one closes the dialog
      // they are looked up in.
      GtkWidget* row = rows().at(0);
      GtkListBox* matches = list();
      g_signal_emit_by_name(matches, "row-activated", row);
      g_signal_emit_by_name(matches, "row-activated", row);
    } else {
      GtkWidget* button = pick_button();
      ASSERT_TRUE(click(button));
      // Emitted directly, so that the handler runs a second time whatever state the first click
      // left the button in.
      g_signal_emit_by_name(button, "clicked");
    }
    g_object_unref(dialog);
    EXPECT_TRUE(watch.wait());
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], entries[1]) << "the very entry the dialog was given";
  }
}

TEST_F(GameNightDialogTest, PickForMeCanChooseAnyMatch) {
  const CollectionEntries entries = {
      make_entry(entry_json(1, "A")),
      make_entry(entry_json(2, "B")),
      make_entry(entry_json(3, "C")),
  };
  // A fixed seed for GLib's global generator makes its sequence the same on each run.
  g_random_set_seed(7);
  std::set<std::int64_t> seen;
  // Stops as soon as each entry has come up. With fair picks among three, the chance of missing a
  // given one in 30 tries is (2/3)^30, about five in a million.
  for (int i = 0; i < 30 && seen.size() < entries.size(); ++i) {
    picked.clear();
    open(entries);
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(click(pick_button()));
    ASSERT_TRUE(watch.wait());
    ASSERT_EQ(picked.size(), 1u);
    seen.insert(picked[0]->id);
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{1, 2, 3}));
}

TEST_F(GameNightDialogTest, TheMainWindowOffersItsWholeCollectionAndOpensThePick) {
  test::ScriptedServer server;
  server.set_default(
      "GET", "/api/collection/",
      test::Answer::json(Json::array({entry_json(1, "Azul"), entry_json(2, "Brass"),
                                      entry_json(3, "Catan", {}, {{"status", "wish"}})})
                             .dump()));
  // Entry 2 belongs to game 1002, whose plays are asked for when the pick is opened.
  server.set_default("GET", "/api/games/1002/plays/", test::Answer::json("[]"));
  GtkWidget* window = GTK_WIDGET(ludaro_main_window_new(
      test_application(), std::make_shared<APIClient>(server.base_url(), std::string("tok")), [] {},
      std::make_shared<ConfigMap>(config_defaults())));
  gtk_window_present(GTK_WINDOW(window));
  // The collection arrives after the window is shown, and the picker is given what the window
  // holds when it opens, so all three entries have to be in first.
  ASSERT_TRUE(wait_until(
      [&] { return ludaro_main_window_get_entries(LUDARO_MAIN_WINDOW(window)).size() == 3; }));
  // The sidebar lists one game; the picker still offers every owned one.
  type_into(find_all(window, GTK_TYPE_SEARCH_ENTRY).at(0), "Azul");

  ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Game night picker")));
  const std::vector<GtkWidget*> opened = find_all(window, LUDARO_TYPE_GAME_NIGHT_DIALOG);
  ASSERT_EQ(opened.size(), 1u);
  // The main window made this dialog, not open(). Setting the member lets the fixture's helpers
  // work on it, but picked stays empty, so the result is checked on the window instead.
  dialog = opened[0];
  EXPECT_EQ(titles(), (std::vector<std::string>{"Azul", "Brass"}));

  FinalizeWatch watch(dialog);
  g_signal_emit_by_name(list(), "row-activated", rows().at(1));
  EXPECT_TRUE(watch.wait());
  auto* split = ADW_NAVIGATION_SPLIT_VIEW(find_all(window, ADW_TYPE_NAVIGATION_SPLIT_VIEW).at(0));
  // Brass is opened although the sidebar's search still reads "Azul".
  EXPECT_STREQ(adw_navigation_page_get_title(adw_navigation_split_view_get_content(split)),
               "Brass");
  // In a collapsed split view the sidebar would otherwise stay in front of the game just picked.
  EXPECT_TRUE(adw_navigation_split_view_get_show_content(split));
}

}  // namespace
}  // namespace ludaro::ui
