// The log-play dialog and its participant rows against the scripted server.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_client.h"
#include "harness.h"
#include "log_play_dialog.h"
#include "main_window_fixture.h"
#include "participant_row.h"
#include "record_types.h"
#include "scripted_server.h"
#include "widgets.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::ScriptedServer;

constexpr const char* PLAYERS = "/api/players/";
// The game of entry 5 has the id 1005; new plays are posted there, while edits go to the play's
// own path below.
constexpr const char* LOG_PATH = "/api/games/1005/plays/";
constexpr const char* EDIT_PATH = "/api/plays/40/";

// Ann and Tom have a record, "Bo & <Li>" has none yet.
const char* const ROSTER = R"([
  {"id": 1, "name": "Ann", "plays": 9, "wins": 4, "win_rate": 44},
  {"id": 2, "name": "Tom", "plays": 1, "wins": 1, "win_rate": null},
  {"id": 3, "name": "Bo & <Li>"}
])";

// `scripted`: the test has queued the roster's answer itself; nothing waits for it.
enum class Roster { loaded, failed, empty, pending, scripted };

// The controls of one participant row.
struct Seat {
  GtkCheckButton* played;
  GtkCheckButton* won;
  GtkEditable* score;
};

// The two check boxes are told apart by their order in the row, played first and won second. The
// counts are checked first, so that a changed layout is named in the failure before at() throws on
// a missing one.
Seat seat_of(GtkWidget* row) {
  auto checks = find_all(row, GTK_TYPE_CHECK_BUTTON);
  auto entries = find_all(row, GTK_TYPE_ENTRY);
  EXPECT_EQ(checks.size(), 2u);
  EXPECT_EQ(entries.size(), 1u);
  return {GTK_CHECK_BUTTON(checks.at(0)), GTK_CHECK_BUTTON(checks.at(1)),
          GTK_EDITABLE(entries.at(0))};
}

std::shared_ptr<const Play> play_from(const Json& json) {
  return parse_play(json);
}

// The rows of the "Who played?" group, top to bottom, by title.
std::vector<std::string> titles(GtkWidget* group) {
  // Participant rows, placeholder rows and the "Add players" entry all derive from
  // AdwPreferencesRow, so one search gives the whole group in order.
  std::vector<std::string> found;
  for (GtkWidget* row : find_all(group, ADW_TYPE_PREFERENCES_ROW)) {
    found.push_back(widget_text(row));
  }
  return found;
}

// The dialog makes two kinds of request: it loads the roster when it opens and sends the play when
// it is saved. open() scripts the first, presents the dialog in log mode, or in edit mode when
// given a play, and waits as the chosen Roster value demands. save() then sends the second and
// gives back its body, and logged collects what the play-logged signal reports.
class LogPlayDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    client = std::make_shared<APIClient>(server.base_url());
    // Only the game is needed; the shared pointer keeps it alive after the entry is gone.
    game = make_entry(entry_json(5, "Azul"))->game;
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    gtk_window_set_default_size(GTK_WINDOW(host), 520, 760);
    gtk_window_present(GTK_WINDOW(host));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  void script_roster(Roster roster) {
    switch (roster) {
      case Roster::loaded:
        server.push("GET", PLAYERS, Answer::json(ROSTER));
        break;
      case Roster::failed:
        server.push("GET", PLAYERS, Answer::json("{}", 500));
        break;
      case Roster::empty:
        server.push("GET", PLAYERS, Answer::json("[]"));
        break;
      case Roster::pending: {
        // Held until the test lets it come, however slow the machine.
        auto gate = roster_gate = std::make_shared<test::Gate>();
        server.set_handler([gate](const test::Request& request) -> std::optional<Answer> {
          // Requests for other paths are not held at the gate, so a play can be saved while the
          // roster is still outstanding.
          if (request.path != PLAYERS) {
            return std::nullopt;
          }
          gate->wait();
          return Answer::json(ROSTER);
        });
        break;
      }
      case Roster::scripted:
        break;
    }
  }

  void TearDown() override {
    // Comes first so that the server's thread is not left waiting at a closed gate while the test
    // is taken down, as it would be when a failed ASSERT ends a test early.
    let_the_roster_come();
    UiTest::TearDown();
  }

  // Opens the dialog and waits for its roster, or, when the roster is to stay
  // pending, until its request has reached the server.
  void open(Roster roster, std::shared_ptr<const Play> play = nullptr) {
    // Scripted before the dialog exists, because the dialog asks for the roster by itself as it
    // opens.
    script_roster(roster);
    const std::size_t before = server.request_count();
    logged.clear();
    dialog = GTK_WIDGET(ludaro_log_play_dialog_new(client, game, std::move(play)));
    g_signal_connect(dialog, "play-logged",
                     G_CALLBACK(+[](GtkWidget*, LudaroPlay* boxed,
                                    std::vector<std::shared_ptr<const Play>>* seen) {
                       seen->push_back(boxed->play);
                     }),
                     &logged);
    adw_dialog_present(ADW_DIALOG(dialog), host);
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
    if (roster == Roster::pending) {
      // Waiting for the roster's request to arrive fixes the order of the requests. save() counts
      // one more request and reads the last one, so a roster request coming in late would be taken
      // for the save.
      ASSERT_TRUE(server.wait_for_requests(before + 1));
    } else if (roster != Roster::scripted) {
      ASSERT_TRUE(wait_until([this] { return !loading(); }));
    }
  }

  // The pending roster's answer goes out.
  void let_the_roster_come() {
    // Does nothing without a pending gate, so a test may call it and TearDown can call it again.
    if (roster_gate) {
      roster_gate->open();
      roster_gate = nullptr;
    }
  }

  GtkWidget* row(const char* title) { return find_widget(dialog, ADW_TYPE_PREFERENCES_ROW, title); }
  GtkWidget* who_played() { return find_widget(dialog, ADW_TYPE_PREFERENCES_GROUP, "Who played?"); }
  // The placeholder row is the sign of a load under way; it is replaced by the players, by the
  // hint for an empty roster or by the failure row.
  bool loading() { return row("Loading players\u2026") != nullptr; }
  GtkWidget* save_button() {
    // The label depends on the mode and changes while a save runs, so each of the three is tried.
    // This way the button is found in every stage of a save.
    for (const char* label : {"Save Play", "Save Changes", "Saving\u2026"}) {
      if (GtkWidget* button = find_widget(dialog, GTK_TYPE_BUTTON, label)) {
        return button;
      }
    }
    return nullptr;
  }
  AdwBanner* banner() { return ADW_BANNER(find_all(dialog, ADW_TYPE_BANNER).front()); }
  std::string banner_shown() {
    if (!adw_banner_get_revealed(banner())) {
      return "";
    }
    // Reads the label inside the banner and not its title, so the text comes as the user sees it,
    // with markup already resolved.
    auto labels = find_all(GTK_WIDGET(banner()), GTK_TYPE_LABEL);
    return labels.empty() ? "" : shown_text(labels.front());
  }
  double players() { return adw_spin_row_get_value(ADW_SPIN_ROW(row("# Players"))); }

  // Saves and waits for the answer; gives the body sent.
  std::string save() {
    // This helper returns a value, and GoogleTest's ASSERT macros work only in functions returning
    // void. Hence the failure added by hand and the EXPECT checks.
    const std::size_t before = server.request_count();
    if (!click(save_button())) {
      ADD_FAILURE() << "the save button cannot be pressed";
      return "";
    }
    EXPECT_TRUE(server.wait_for_requests(before + 1));
    // The end of a save is either a reported play or a button that can be pressed again. logged is
    // tested first, so after a success the button is not looked up in a closed dialog. open() has
    // emptied logged, so an earlier save cannot end this wait.
    EXPECT_TRUE(
        wait_until([this] { return !logged.empty() || gtk_widget_get_sensitive(save_button()); }));
    return server.last_request().body;
  }

  // The answer is play 40 whatever was sent, so a reported id of 40 shows that the play came from
  // the server.
  static Answer saved_play() { return Answer::json(play_json(40, "2024-05-01").dump(), 201); }

  // Declared before client, so that it is destroyed after it.
  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  std::shared_ptr<const Game> game;
  GtkWidget* host = nullptr;
  GtkWidget* dialog = nullptr;
  // Plays reported since the last open().
  std::vector<std::shared_ptr<const Play>> logged;
  std::shared_ptr<test::Gate> roster_gate;  // of a pending roster
};

// Without plays there is no text at all, even if wins and a rate of 0 are given. One play or one
// win takes the singular, and a null rate drops the last part. The rate keeps the form it was sent
// in: 44 gives "44%" but 42.0 gives "42.0%".
TEST(FormatRecord, CountsWinsAndTheRateAsSent) {
  const struct {
    Json player;
    std::string shown;
  } cases[] = {
      {{{"id", 1}, {"name", "A"}}, ""},
      {{{"id", 1}, {"name", "A"}, {"plays", nullptr}}, ""},
      {{{"id", 1}, {"name", "A"}, {"plays", 0}, {"wins", 0}, {"win_rate", 0}}, ""},
      {{{"id", 1}, {"name", "A"}, {"plays", 9}, {"wins", 4}, {"win_rate", 44}},
       "9 plays  \u00b7  4 wins  \u00b7  44%"},
      {{{"id", 1}, {"name", "A"}, {"plays", 1}, {"wins", 1}, {"win_rate", nullptr}},
       "1 play  \u00b7  1 win"},
      {{{"id", 1}, {"name", "A"}, {"plays", 2}, {"wins", 0}, {"win_rate", 42.0}},
       "2 plays  \u00b7  0 wins  \u00b7  42.0%"},
      {{{"id", 1}, {"name", "A"}, {"plays", 3}, {"wins", 1}, {"win_rate", 33.33}},
       "3 plays  \u00b7  1 win  \u00b7  33.33%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.player.dump());
    auto player = parse_roster_player(c.player);
    // A record that cannot be parsed would be null, and it is dereferenced next.
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(format_record(*player), c.shown);
  }
}

TEST_F(LogPlayDialogTest, LogModeOpensOnTodayAndListsTheRosterAboveAddPlayers) {
  // The roster is held back so that the form can be checked before it arrives: the fields are
  // usable at once, and only the group of players is waiting.
  open(Roster::pending);
  EXPECT_EQ(widget_text(dialog), "Log a Play");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 480);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 620);
  EXPECT_NE(find_widget(dialog, ADW_TYPE_PREFERENCES_GROUP, "Azul"), nullptr);
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autofree char* today = g_date_time_format(now, "%Y-%m-%d");
  EXPECT_EQ(text_of_editable(row("Date")), today);
  EXPECT_EQ(players(), 0);
  GtkAdjustment* range = adw_spin_row_get_adjustment(ADW_SPIN_ROW(row("# Players")));
  EXPECT_EQ(gtk_adjustment_get_upper(range), 20);
  EXPECT_EQ(text_of_editable(row("Notes")), "");
  EXPECT_EQ(widget_text(save_button()), "Save Play");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(row("Add players")),
               "Comma-separated. New names join your roster.");
  // "Add players" stays last both now and after the roster has replaced the placeholder.
  EXPECT_EQ(titles(who_played()),
            (std::vector<std::string>{"Loading players\u2026", "Add players"}));

  let_the_roster_come();
  ASSERT_TRUE(wait_until([this] { return !loading(); }));
  EXPECT_EQ(titles(who_played()),
            (std::vector<std::string>{"Ann", "Tom", "Bo & <Li>", "Add players"}));
  EXPECT_EQ(row_subtitle(row("Ann")), "9 plays  \u00b7  4 wins  \u00b7  44%");
  EXPECT_EQ(row_subtitle(row("Tom")), "1 play  \u00b7  1 win");
  // The roster gives Bo neither plays nor wins, so there is no record to show.
  EXPECT_EQ(row_subtitle(row("Bo & <Li>")), "");
  for (const char* name : {"Ann", "Tom", "Bo & <Li>"}) {
    SCOPED_TRACE(name);
    const Seat seat = seat_of(row(name));
    EXPECT_FALSE(gtk_check_button_get_active(seat.played));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(seat.won)));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(seat.score)));
    // The activatable widget is what a click on the row itself triggers, so the whole row ticks
    // the player.
    EXPECT_EQ(adw_action_row_get_activatable_widget(ADW_ACTION_ROW(row(name))),
              GTK_WIDGET(seat.played));
  }
}

TEST_F(LogPlayDialogTest, EditModeOpensOnThePlayWithItsSeatsTicked) {
  // Tom has two seats here. The later one decides both boxes and the score, so his win from the
  // first seat is not shown.
  open(Roster::loaded,
       play_from(
           play_json(40, "2023-12-24",
                     {{"num_players", 3},
                      {"notes", "Close game"},
                      {"participants",
                       {{{"player_id", 2}, {"name", "Tom"}, {"won", true}, {"score", 31}},
                        {{"player_id", 1}, {"name", "Ann"}, {"score", "12.5"}},
                        {{"player_id", 2}, {"name", "Tom"}, {"won", false}, {"score", 30.0}}}}})));
  EXPECT_EQ(widget_text(dialog), "Edit Play");
  EXPECT_EQ(widget_text(save_button()), "Save Changes");
  EXPECT_EQ(text_of_editable(row("Date")), "2023-12-24");
  EXPECT_EQ(players(), 3);
  EXPECT_EQ(text_of_editable(row("Notes")), "Close game");

  const struct {
    const char* name;
    bool played;
    bool won;
    // The score keeps the form in which the play holds it: the text "12.5" as it is, and the
    // number 30.0 with its decimal.
    const char* score;
  } seats[] = {
      {"Ann", true, false, "12.5"},
      {"Tom", true, false, "30.0"},  // the later of two seats counts
      {"Bo & <Li>", false, false, ""},
  };
  for (const auto& expected : seats) {
    SCOPED_TRACE(expected.name);
    const Seat seat = seat_of(row(expected.name));
    EXPECT_EQ(gtk_check_button_get_active(seat.played), expected.played);
    EXPECT_EQ(gtk_widget_get_sensitive(GTK_WIDGET(seat.won)), expected.played);
    EXPECT_EQ(gtk_check_button_get_active(seat.won), expected.won);
    EXPECT_EQ(std::string(gtk_editable_get_text(seat.score)), expected.score);
  }

  // A play without participants, or with null there, ticks nobody.
  adw_dialog_force_close(ADW_DIALOG(dialog));
  // With participants null and no player count, the form opens on 0 players.
  open(Roster::loaded, play_from(play_json(41, "2023-12-25", {{"participants", nullptr}})));
  EXPECT_EQ(players(), 0);
  for (const char* name : {"Ann", "Tom", "Bo & <Li>"}) {
    EXPECT_FALSE(gtk_check_button_get_active(seat_of(row(name)).played)) << name;
  }
}

TEST_F(LogPlayDialogTest, NotesLongerThanAnEntryHoldsAreSentBackWhole) {
  // Counted in bytes, whatever the characters.
  const struct {
    const char* name;
    std::string notes;
    bool fits;
  } cases[] = {
      {"as long as can be edited", megabytes_of("\u00e9", EDITABLE_BYTES), true},
      {"one byte more", megabytes_of("\u00e9", EDITABLE_BYTES) + "!", false},
      {"a megabyte", megabytes_of("Close game, decided on the last turn.", 1'000'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(Roster::loaded, play_from(play_json(40, "2023-12-24", {{"notes", c.notes}})));
    GtkWidget* notes_row = row("Notes");
    if (c.fits) {
      // Compared inside EXPECT_TRUE so that a failure does not print the long texts.
      EXPECT_TRUE(text_of_editable(notes_row) == c.notes);
    } else {
      // Shown cut and out of reach: an edit there would send the cut text back.
      expect_cut(text_of_editable(notes_row), c.notes, LINE_BOUND);
    }
    EXPECT_EQ(gtk_editable_get_editable(GTK_EDITABLE(notes_row)), c.fits);
    server.push("PATCH", EDIT_PATH, saved_play());
    const Json sent = Json::parse(save());
    EXPECT_TRUE(sent.value("notes", std::string()) == c.notes)
        << "the notes sent are not the play's own";
    EXPECT_EQ(logged.size(), 1u);
  }
}

// Unticking "played" clears the win and the score as well as disabling them. Ticking it again
// therefore starts from a blank seat, and no old score can slip into a later save.
TEST_F(LogPlayDialogTest, WonAndScoreFollowThePlayedBox) {
  open(Roster::loaded);
  const Seat seat = seat_of(row("Ann"));
  gtk_check_button_set_active(seat.played, true);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(seat.won)));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(seat.score)));
  gtk_check_button_set_active(seat.won, true);
  // Filled in so that there is something to lose when the box is unticked.
  gtk_editable_set_text(seat.score, "17");

  gtk_check_button_set_active(seat.played, false);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(seat.won)));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(seat.score)));
  EXPECT_FALSE(gtk_check_button_get_active(seat.won));
  EXPECT_EQ(std::string(gtk_editable_get_text(seat.score)), "");

  gtk_check_button_set_active(seat.played, true);
  EXPECT_FALSE(gtk_check_button_get_active(seat.won));
  EXPECT_EQ(std::string(gtk_editable_get_text(seat.score)), "");

  // Activating the row, as a click anywhere on it does, toggles the played box.
  gtk_widget_activate(row("Tom"));
  EXPECT_TRUE(gtk_check_button_get_active(seat_of(row("Tom")).played));
}

// A new play always sends participants and leaves num_players out when it is 0. An edit always
// sends num_players, as null when it is 0, but sends participants only once the roster has loaded,
// even if empty. Without the roster the seats cannot be shown, and sending a list would overwrite
// those the play already has.
TEST_F(LogPlayDialogTest, EachSaveSendsTheParticipantsTheRosterAllows) {
  // Ann is on the roster and Cy, with id 9, is not. Once the roster is loaded only Ann has a row
  // to be sent from; without it neither seat is mentioned and the play keeps both.
  const Json seated = {{"num_players", 4},
                       {"participants",
                        {{{"player_id", 1}, {"name", "Ann"}, {"won", true}, {"score", 31}},
                         {{"player_id", 9}, {"name", "Cy"}, {"won", false}}}}};
  const struct {
    const char* name;
    bool edit;
    Json play;  // the edited play's own members
    Roster roster;
    bool tick_and_score;  // tick Ann as winner with " 12 " and Tom as a plain player
    bool untick_ann;
    // Left empty, the row is not touched. That matters for the play with 25 players: the row ends
    // at 20, and the body still has to say 25.
    std::optional<double> players;  // set on "# Players" when given
    // Split at commas, with blanks trimmed and empty names dropped: " Ann , ,Bob," gives Ann and
    // Bob. A typed Ann goes out by name even when the Ann on the roster is ticked too.
    const char* typed;              // into "Add players"
    std::string body;
  } cases[] = {
      {"log mode, roster loaded",
       false,
       {},
       Roster::loaded,
       true,
       false,
       4,
       " Ann , ,Bob,",
       R"({"date_played":"2024-05-01","notes":"","num_players":4,"participants":[)"
       R"({"player_id":1,"won":true,"score":"12"},{"player_id":2,"won":false},)"
       R"({"name":"Ann","won":false},{"name":"Bob","won":false}]})"},
      {"log mode, roster failed",
       false,
       {},
       Roster::failed,
       false,
       false,
       0,
       "Zed",
       R"({"date_played":"2024-05-01","notes":"","participants":[{"name":"Zed","won":false}]})"},
      {"log mode, empty roster, no names",
       false,
       {},
       Roster::empty,
       false,
       false,
       {},
       "",
       R"({"date_played":"2024-05-01","notes":"","participants":[]})"},
      {"log mode, roster not arrived",
       false,
       {},
       Roster::pending,
       false,
       false,
       {},
       "Zed",
       R"({"date_played":"2024-05-01","notes":"","participants":[{"name":"Zed","won":false}]})"},
      {"edit mode, roster loaded: a seat off the roster goes", true, seated, Roster::loaded, false,
       false, 0, "",
       R"({"date_played":"2024-05-01","notes":"","num_players":null,"participants":[)"
       R"({"player_id":1,"won":true,"score":"31"}]})"},
      {"edit mode, roster loaded: an unticked seat goes",
       true,
       seated,
       Roster::loaded,
       false,
       true,
       {},
       "Bob",
       R"({"date_played":"2024-05-01","notes":"","num_players":4,"participants":[)"
       R"({"name":"Bob","won":false}]})"},
      {"edit mode, roster failed",
       true,
       seated,
       Roster::failed,
       false,
       false,
       {},
       "",
       R"({"date_played":"2024-05-01","notes":"","num_players":4})"},
      {"edit mode, roster not arrived",
       true,
       seated,
       Roster::pending,
       false,
       false,
       {},
       "Zed",
       R"({"date_played":"2024-05-01","notes":"","num_players":4})"},
      {"edit mode, more players than the row offers",
       true,
       {{"num_players", 25}},
       Roster::empty,
       false,
       false,
       {},
       "",
       R"({"date_played":"2024-05-01","notes":"","num_players":25,"participants":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const Play> play;
    if (c.edit) {
      play = play_from(play_json(40, "2024-05-01", c.play));
    }
    open(c.roster, play);
    // The blanks around the date have to be gone from the body. In log mode this also replaces
    // today's date, so that the expected text stays fixed.
    type_into(row("Date"), " 2024-05-01 ");
    if (c.tick_and_score) {
      const Seat ann = seat_of(row("Ann"));
      gtk_check_button_set_active(ann.played, true);
      gtk_check_button_set_active(ann.won, true);
      // Scores go out as trimmed text, so this becomes "12" in quotes. Tom has none, and his seat
      // is sent without a score member.
      gtk_editable_set_text(ann.score, " 12 ");
      gtk_check_button_set_active(seat_of(row("Tom")).played, true);
    }
    if (c.untick_ann) {
      gtk_check_button_set_active(seat_of(row("Ann")).played, false);
    }
    if (c.players) {
      adw_spin_row_set_value(ADW_SPIN_ROW(row("# Players")), *c.players);
    }
    // The row is disabled while editing without a roster, and a user could not type there either.
    // So the "Zed" of the pending edit is never entered, and its body has no participants.
    if (gtk_widget_get_sensitive(row("Add players"))) {
      type_into(row("Add players"), c.typed);
    }
    // A new play is posted to its game, while an edit patches the play itself.
    server.push(c.edit ? "PATCH" : "POST", c.edit ? EDIT_PATH : LOG_PATH, saved_play());
    // Made before the save, which closes the dialog when it succeeds.
    FinalizeWatch watch(dialog);
    EXPECT_EQ(save(), c.body);
    EXPECT_EQ(server.last_request().path, c.edit ? EDIT_PATH : LOG_PATH);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]->id, 40);
    // Closed on success, and gone once the roster's answer, if late, has come.
    let_the_roster_come();
    EXPECT_TRUE(watch.wait());
    server.clear_requests();
  }
}

// While editing, names typed before the roster is on screen would not be
// sent, so "Add players" waits for the roster; a new play takes them at once.
TEST_F(LogPlayDialogTest, WhileEditingAddPlayersWaitsForTheRoster) {
  const struct {
    const char* name;
    bool edit;
    const char* roster;  // the late answer
    bool usable_then;
  } cases[] = {
      {"edit mode, roster shown", true, ROSTER, true},
      {"edit mode, empty roster", true, "[]", true},
      {"edit mode, roster failed", true, nullptr, false},
      {"log mode, roster shown", false, ROSTER, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null roster stands for a server error in place of a list.
    const Answer late = c.roster != nullptr ? Answer::json(c.roster) : Answer::json("{}", 500);
    // Shared with the server's thread, which may still wait on it if the test stops early.
    auto gate = std::make_shared<test::Gate>();
    server.set_handler([gate, late](const test::Request& request) -> std::optional<Answer> {
      if (request.path != PLAYERS) {
        return std::nullopt;
      }
      gate->wait();
      return late;
    });
    // The handler above already answers for the roster, so open() must neither script one nor wait
    // for it. It returns with the load still held at the gate, and the row can be checked before
    // and after.
    open(Roster::scripted, c.edit ? play_from(play_json(40, "2024-05-01")) : nullptr);
    ASSERT_TRUE(loading());
    EXPECT_EQ(gtk_widget_get_sensitive(row("Add players")), !c.edit);
    gate->open();
    ASSERT_TRUE(wait_until([this] { return !loading(); }));
    // An empty roster is still an answer, so it enables the row in edit mode; a failed one leaves
    // it disabled.
    EXPECT_EQ(gtk_widget_get_sensitive(row("Add players")), c.usable_then);
    adw_dialog_force_close(ADW_DIALOG(dialog));
    // Removed so that this case's gate and answer do not reach into the next one.
    server.set_handler(nullptr);
  }
}

TEST_F(LogPlayDialogTest, ARosterThatCannotLoadSaysSoByMode) {
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edit" : "log");
    open(Roster::failed, edit ? play_from(play_json(40, "2024-05-01")) : nullptr);
    GtkWidget* failed = row("Could not load your players");
    ASSERT_NE(failed, nullptr);
    // Only edit mode adds the last sentence, because there the play's existing participants are
    // kept. In log mode names can still be typed below, so the row stays usable.
    EXPECT_EQ(row_subtitle(failed),
              edit
                  ? "The server had a problem. Try again shortly. Who played will be left as it is."
                  : "The server had a problem. Try again shortly.");
    EXPECT_EQ(gtk_widget_get_sensitive(row("Add players")), !edit);
    EXPECT_EQ(titles(who_played()),
              (std::vector<std::string>{"Could not load your players", "Add players"}));
    adw_dialog_force_close(ADW_DIALOG(dialog));
  }
  // An empty roster is not a failure: it gets its own row, which points to "Add players".
  open(Roster::empty);
  EXPECT_EQ(row_subtitle(row("No players yet")),
            "Add some below \u2014 they will be here next time.");
  EXPECT_EQ(titles(who_played()), (std::vector<std::string>{"No players yet", "Add players"}));
}

// The server's reason is a sentence of its own language: it gets a full stop
// only when it has no end of its own.
TEST_F(LogPlayDialogTest, ARosterFailureWhileEditingEndsTheServersSentenceOnce) {
  // "Roster locked" has no closing mark and gets a full stop. The exclamation mark, the
  // ideographic full stop and the Arabic question mark each count as an end, so nothing is added
  // after them.
  const struct {
    const char* reason;
    const char* subtitle;
  } cases[] = {
      {"Roster locked", "Roster locked. Who played will be left as it is."},
      {"Kein Zugriff!", "Kein Zugriff! Who played will be left as it is."},
      {"\u540d\u7c3f\u304c\u3042\u308a\u307e\u305b\u3093\u3002",
       "\u540d\u7c3f\u304c\u3042\u308a\u307e\u305b\u3093\u3002 Who played will be left as it "
       "is."},
      {"\u0644\u0627 \u064a\u0648\u062c\u062f\u061f",
       "\u0644\u0627 \u064a\u0648\u062c\u062f\u061f Who played will be left as it is."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The reason is sent as the detail member of a 400 answer; the dialog shows that text instead
    // of a general message.
    server.push("GET", PLAYERS, Answer::json(Json{{"detail", c.reason}}.dump(), 400));
    open(Roster::scripted, play_from(play_json(40, "2024-05-01")));
    ASSERT_TRUE(wait_until([this] { return !loading(); }));
    EXPECT_EQ(row_subtitle(row("Could not load your players")), c.subtitle);
    adw_dialog_force_close(ADW_DIALOG(dialog));
  }
}

TEST_F(LogPlayDialogTest, ABlankDateIsRefusedHere) {
  open(Roster::loaded);
  // A blank and a tab count as no date, so the text is trimmed before it is checked.
  type_into(row("Date"), " \t ");
  ASSERT_TRUE(click(save_button()));
  EXPECT_EQ(banner_shown(), "A date is required.");
  // The button has to be back in its resting state at once, since no answer will come to reset it.
  EXPECT_EQ(widget_text(save_button()), "Save Play");
  EXPECT_TRUE(gtk_widget_get_sensitive(save_button()));
  // Lets outstanding work run, so that a request sent by mistake would be in the count.
  drain();
  EXPECT_EQ(server.request_count(), 1u);  // the roster only
}

TEST_F(LogPlayDialogTest, AFailedSaveKeepsEverythingAndSaysWhy) {
  open(Roster::loaded);
  // Not a date, yet it is sent: the dialog itself refuses only a blank one and leaves the rest to
  // the server.
  type_into(row("Date"), "tomorrow");
  type_into(row("Notes"), "Rematch");
  adw_spin_row_set_value(ADW_SPIN_ROW(row("# Players")), 2);
  gtk_check_button_set_active(seat_of(row("Tom")).played, true);
  type_into(row("Add players"), "Zed");
  Answer refused = Answer::json(R"({"date_played": ["Enter a valid <date>."]})", 400);
  // The delay leaves time to see the button disabled and relabelled before the refusal arrives.
  // For the same reason the test clicks directly instead of calling save().
  refused.delay_before_head = std::chrono::milliseconds(200);
  server.push("POST", LOG_PATH, refused);
  ASSERT_TRUE(click(save_button()));
  EXPECT_EQ(widget_text(save_button()), "Saving\u2026");
  EXPECT_FALSE(gtk_widget_get_sensitive(save_button()));
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(save_button()); }));
  // The angle brackets show as plain characters, so the server's text was not taken as markup.
  EXPECT_EQ(banner_shown(), "Could not save: Enter a valid <date>.");
  EXPECT_EQ(widget_text(save_button()), "Save Play");
  EXPECT_TRUE(logged.empty());
  // From here on each field is read back, so that a refused save costs the user no input.
  EXPECT_EQ(text_of_editable(row("Date")), "tomorrow");
  EXPECT_EQ(text_of_editable(row("Notes")), "Rematch");
  EXPECT_EQ(players(), 2);
  EXPECT_TRUE(gtk_check_button_get_active(seat_of(row("Tom")).played));
  EXPECT_EQ(text_of_editable(row("Add players")), "Zed");

  // The next save hides the banner while it runs.
  Answer slow = saved_play();
  // Without the delay the dialog could be closed before its banner is looked at.
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("POST", LOG_PATH, slow);
  ASSERT_TRUE(click(save_button()));
  EXPECT_FALSE(adw_banner_get_revealed(banner()));
  ASSERT_TRUE(wait_until([this] { return !logged.empty(); }));
}

TEST_F(LogPlayDialogTest, ClosedWhileSavingItStillReportsASuccess) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "success" : "failure");
    open(Roster::loaded);
    Answer slow = succeeds ? saved_play() : Answer::json("{}", 500);
    slow.delay_before_head = std::chrono::milliseconds(200);
    server.push("POST", LOG_PATH, slow);
    ASSERT_TRUE(click(save_button()));
    // Taken while the save is still running. The dialog has to outlive its closing until the
    // answer is in, report a success and then be freed; after a failure it is freed without a
    // report.
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    EXPECT_FALSE(watch.finalized());
    EXPECT_TRUE(watch.wait());
    EXPECT_EQ(logged.size(), succeeds ? 1u : 0u);
  }
}

TEST_F(LogPlayDialogTest, ClosedOrOrphanedWhileTheRosterLoadsItStillGoesAway) {
  open(Roster::pending);
  FinalizeWatch closed(dialog);
  ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
  // The load is still in flight when the dialog closes, so its answer is let through before
  // waiting for the dialog to be freed.
  let_the_roster_come();
  EXPECT_TRUE(closed.wait());

  // This time the dialog is not closed itself; its window is destroyed under it. open() sets up a
  // fresh gate, as the first one has been used up.
  open(Roster::pending);
  FinalizeWatch orphaned(dialog);
  FinalizeWatch host_watch(host);
  gtk_window_destroy(GTK_WINDOW(host));
  // The window is gone, so the pointer must not be used again.
  host = nullptr;
  // The window has to go while the roster is still held back, so a pending load must not keep it
  // alive.
  EXPECT_TRUE(host_watch.wait());
  let_the_roster_come();
  EXPECT_TRUE(orphaned.wait());
}

}  // namespace
}  // namespace ludaro::ui
