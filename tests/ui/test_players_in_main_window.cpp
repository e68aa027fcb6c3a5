// The main window's "Players" and "Stats" and the way from either into one
// player's record.
#include <string>

#include "main_window.h"
#include "main_window_fixture.h"
#include "player_detail_dialog.h"
#include "players_dialog.h"
#include "players_fixture.h"
#include "stats_dialog.h"

namespace ludaro::ui {
namespace {

using test::Answer;

// Follows the route from the main window through the Players or Stats dialog into a player's
// record. Standing server answers cover the requests of every step, and record_of builds a minimal
// record with no plays so that just the name tells records apart. A test activates a window
// action, picks a name in the dialog that opens, expects that dialog to be finalized, and then
// expects the record dialog to show the same name. The final request count shows which id was
// fetched, and that it was fetched once.
Json record_of(const std::string& name) {
  return {{"player", {{"id", 1}, {"name", name}}},
          {"plays", 0},
          {"wins", 0},
          {"win_rate", nullptr},
          {"head_to_head", Json::array()},
          {"most_won", Json::array()},
          {"recent", Json::array()}};
}

class PlayersInMainWindowTest : public PlayersDialogsTest {
 protected:
  // The roster lists just Ann with id 3 and the leaderboard just Bo with id 8, so each route ends
  // at its own record path and a mix-up would show in the name or the request count.
  void SetUp() override {
    PlayersDialogsTest::SetUp();
    server.set_default("GET", "/api/collection/", Answer::json("[]"));
    server.set_default("GET", "/api/players/",
                       Answer::json(Json::array({player_json(3, "Ann")}).dump()));
    server.set_default("GET", "/api/players/3/", Answer::json(record_of("Ann").dump()));
    server.set_default("GET", "/api/players/8/", Answer::json(record_of("Bo").dump()));
    server.set_default("GET", "/api/stats/",
                       Answer::json(Json({{"total_games", 1},
                                          {"total_plays", 0},
                                          {"unique_played", 0},
                                          {"unplayed_owned", 1},
                                          {"leaderboard", Json::array({{{"id", 8},
                                                                        {"name", "Bo"},
                                                                        {"plays", 0},
                                                                        {"wins", 0},
                                                                        {"win_rate", nullptr}}})},
                                          {"top_games", Json::array()},
                                          {"shelf_of_shame", Json::array()}})
                                        .dump()));
    window = GTK_WIDGET(ludaro_main_window_new(test_application(), client, [] {}));
    gtk_window_present(GTK_WINDOW(window));
    // The window has to be mapped before a test activates one of its actions, as the dialogs
    // appear over it.
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(window); }));
  }

  // The one dialog of `type` over the window, once it shows.
  GtkWidget* dialog_of(GType type) {
    GtkWidget* found = nullptr;
    wait_until([&] {
      auto all = find_all(window, type);
      found = all.size() == 1 && gtk_widget_get_mapped(all[0]) ? all[0] : nullptr;
      return found != nullptr;
    });
    return found;
  }

  // Activates the row once it is listed; the dialog that listed it must go.
  void choose(GtkWidget* dialog, const char* name) {
    GtkWidget* row = nullptr;
    // The list comes from the server, so the named row may not exist when the dialog first shows.
    // The row pointer is refreshed on each try and is non-null once the assertion passes.
    ASSERT_TRUE(wait_until([&] {
      row = find_widget(dialog, ADW_TYPE_ACTION_ROW, name);
      return row != nullptr;
    }));
    // Set up before the activation, which closes the dialog.
    FinalizeWatch watch(dialog);
    g_signal_emit_by_name(row, "activate");
    EXPECT_TRUE(watch.wait());
  }

  // The record dialog shows the player's name once the record has come.
  void expect_record_of(const char* name) {
    GtkWidget* record = dialog_of(LUDARO_TYPE_PLAYER_DETAIL_DIALOG);
    ASSERT_NE(record, nullptr);
    // The dialog can be on screen before its record has arrived, so its title is waited for and
    // not read once.
    EXPECT_TRUE(wait_until([&] { return widget_text(record) == name; }));
    EXPECT_TRUE(close_and_finalize(record));
  }

  GtkWidget* window = nullptr;
};

TEST_F(PlayersInMainWindowTest, PlayersLeadsToARecord) {
  ASSERT_TRUE(activate_action(window, "win.players"));
  GtkWidget* players = dialog_of(LUDARO_TYPE_PLAYERS_DIALOG);
  ASSERT_NE(players, nullptr);
  choose(players, "Ann");
  expect_record_of("Ann");
  // Exactly one fetch: opening the record from the roster must not request it twice.
  EXPECT_EQ(requests_for("GET", "/api/players/3/"), 1u);
}

TEST_F(PlayersInMainWindowTest, StatsLeadsToARecord) {
  ASSERT_TRUE(activate_action(window, "win.stats"));
  GtkWidget* stats = dialog_of(LUDARO_TYPE_STATS_DIALOG);
  ASSERT_NE(stats, nullptr);
  // Bo appears in the leaderboard and not in the roster, so this row can come from the stats
  // answer alone.
  choose(stats, "Bo");
  expect_record_of("Bo");
  EXPECT_EQ(requests_for("GET", "/api/players/8/"), 1u);
}

}  // namespace
}  // namespace ludaro::ui
