// The players roster dialog against the scripted server.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "players_dialog.h"
#include "players_fixture.h"

namespace ludaro::ui {
namespace {

using namespace std::chrono_literals;
using test::Answer;

// Takes the roster dialog through loading, adding, removing and selecting, with the server's
// answers scripted ahead of the step that needs them. answer_get sets what a load or reload of the
// roster returns, and server.push supplies the answer to an add or a removal, so a test can change
// the roster between a step and the reload that follows. The helpers look widgets up again on
// every call because a reload replaces the rows. Request counts then show what reached the server,
// and selections which players were picked.
constexpr const char* PLAYERS = "/api/players/";

class PlayersDialogTest : public PlayersDialogsTest {
 protected:
  // The selection recorder is attached as soon as the dialog is up, before a test can activate a
  // row.
  void open() {
    dialog = present(ludaro_players_dialog_new(client));
    record_selections(dialog);
  }

  GtkWidget* roster() { return group_titled(dialog, "Your players"); }
  // Status rows such as "Loading…" or "No players yet" sit in the same group as players, so their
  // titles appear here too. Tests use that to wait for a state as well as for a roster.
  std::vector<std::string> shown_rows() {
    std::vector<std::string> titles;
    for (GtkWidget* row : group_rows(roster())) {
      titles.push_back(row_title(row));
    }
    return titles;
  }
  // Compares the whole list, so a row out of order, repeated or left over keeps the wait going
  // until it fails.
  bool rows_become(const std::vector<std::string>& titles) {
    return wait_until([&] { return shown_rows() == titles; });
  }
  // Returns the first row with this title, or null when none has it. The pointer is good only
  // until the next reload, so tests look the row up again afterwards.
  GtkWidget* row(const std::string& title) {
    for (GtkWidget* found : group_rows(roster())) {
      if (row_title(found) == title) {
        return found;
      }
    }
    return nullptr;
  }
  GtkWidget* entry(const char* title) { return find_widget(dialog, ADW_TYPE_ENTRY_ROW, title); }
  GtkWidget* add_button() { return find_widget(dialog, GTK_TYPE_BUTTON, "Add Player"); }
  AdwBanner* banner() { return ADW_BANNER(find_all(dialog, ADW_TYPE_BANNER).at(0)); }
  // The banner's text as shown, or "" while it is hidden.
  std::string banner_text() {
    // A hidden banner can still hold its last title, so the label is read only while the banner is
    // revealed.
    if (!adw_banner_get_revealed(banner())) {
      return "";
    }
    return shown_text(find_all(GTK_WIDGET(banner()), GTK_TYPE_LABEL).at(0));
  }
  AdwAlertDialog* alert() {
    // Presented over the dialog, it lives beside it in the window.
    auto found = find_anywhere(ADW_TYPE_ALERT_DIALOG);
    return found.empty() ? nullptr : ADW_ALERT_DIALOG(found[0]);
  }
  // Only presses the button in the row, which brings up the alert. The DELETE is not sent until
  // answer_alert("Remove") confirms it.
  bool remove(const std::string& name) {
    return click(find_by_tooltip(row(name), GTK_TYPE_BUTTON, "Remove player"));
  }
  // Waits for the alert to be gone, so that a following remove() finds its own alert and not this
  // one on its way out. A failed assertion here returns from the helper only; the calling test
  // carries on with the failure recorded.
  void answer_alert(const char* label) {
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(click(find_widget(GTK_WIDGET(alert()), GTK_TYPE_BUTTON, label)));
    ASSERT_TRUE(wait_until([&] { return alert() == nullptr; }));
  }
  // The button is insensitive while an add runs. Call this after an add has started, as it is true
  // at once when none is running.
  bool add_finished() {
    return wait_until([&] { return gtk_widget_get_sensitive(add_button()); });
  }

  GtkWidget* dialog = nullptr;
};

TEST_F(PlayersDialogTest, ListsTheRosterInTheServersOrderWithRecordsAndRates) {
  // The rate is the server's figure and is not worked out from the counts: 5 wins from 12 plays
  // would be 41.7%, yet the row shows the 50% it was given. The accent begins at exactly 50, so
  // 49.9 is dimmed. A null rate and missing counts both give no rate label and read as no plays.
  const struct {
    Json extra;
    const char* record;
    std::optional<std::string> rate;  // nothing: no rate shown
    const char* style;
  } cases[] = {
      {{{"plays", 12}, {"wins", 5}, {"win_rate", 50}}, "5 wins from 12 plays", "50%", "accent"},
      {{{"plays", 1}, {"wins", 1}, {"win_rate", 50.0}}, "1 win from 1 play", "50.0%", "accent"},
      {{{"plays", 3}, {"wins", 0}, {"win_rate", 49.9}},
       "0 wins from 3 plays",
       "49.9%",
       "dim-label"},
      {{{"plays", 2}, {"wins", 0}, {"win_rate", 0}}, "0 wins from 2 plays", "0%", "dim-label"},
      {{{"plays", 0}, {"wins", 0}, {"win_rate", nullptr}},
       "No plays recorded yet",
       std::nullopt,
       nullptr},
      {Json::object(), "No plays recorded yet", std::nullopt, nullptr},
  };
  Json players = Json::array();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    names.push_back("Player " + std::to_string(i));
    // The ids run down from 40 to 35 while the names run up from 0 to 5, so a dialog that sorted
    // by id would turn the list round.
    players.push_back(player_json(static_cast<std::int64_t>(40 - i), names.back(), cases[i].extra));
  }
  // Held back for half a second so that the loading row and the fixed parts of the dialog can be
  // checked before the roster arrives.
  answer_get(PLAYERS, players, 200, 500ms);
  open();

  EXPECT_EQ(widget_text(dialog), "Players");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 480);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 620);
  EXPECT_NE(group_titled(dialog, "Add a player"), nullptr);
  EXPECT_EQ(group_description(roster()), "Win rate counts only the plays they were recorded in.");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(entry("BGG username (optional)")),
               "Lets the BGG play sync recognise them automatically.");
  EXPECT_TRUE(gtk_widget_has_css_class(add_button(), "suggested-action"));
  EXPECT_FALSE(adw_banner_get_revealed(banner()));
  EXPECT_EQ(shown_rows(), std::vector<std::string>{"Loading\u2026"});

  ASSERT_TRUE(rows_become(names));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(names[i]);
    GtkWidget* shown = row(names[i]);
    EXPECT_EQ(row_subtitle(shown), cases[i].record);
    EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(shown)));
    const auto labels = row_labels(shown);
    ASSERT_EQ(labels.size(), cases[i].rate ? 1u : 0u);
    // Rows without a rate have no label to index, and their expected style is null.
    if (cases[i].rate) {
      EXPECT_EQ(shown_text(labels[0]), *cases[i].rate);
      EXPECT_TRUE(gtk_widget_has_css_class(labels[0], "title-4"));
      EXPECT_TRUE(gtk_widget_has_css_class(labels[0], cases[i].style));
      EXPECT_EQ(gtk_widget_get_valign(labels[0]), GTK_ALIGN_CENTER);
    }
    GtkWidget* remove = find_by_tooltip(shown, GTK_TYPE_BUTTON, "Remove player");
    ASSERT_NE(remove, nullptr);
    EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(remove)), "user-trash-symbolic");
    EXPECT_TRUE(gtk_widget_has_css_class(remove, "flat"));
    EXPECT_TRUE(gtk_widget_has_css_class(remove, "destructive-action"));
    // The button shows only an icon, so its accessible label has to name the player; the tooltip
    // is the same on every row.
    EXPECT_TRUE(accessible_label_is(remove, "Remove " + names[i]));
  }
}

TEST_F(PlayersDialogTest, StatusRowsSayWhyNobodyIsListed) {
  // A 500 gets a general sentence, while a 400 shows its own detail with the markup characters
  // left as they are. An object where the roster array belongs counts as a failed load even with
  // status 200, and does not pass for an empty roster.
  const struct {
    const char* name;
    int status;
    Json body;
    const char* title;
    const char* subtitle;
  } cases[] = {
      {"server trouble", 500, Json::object(), "Could not load your players",
       "The server had a problem. Try again shortly."},
      {"not a roster", 200, Json::object({{"players", Json::array()}}),
       "Could not load your players", "Something went wrong."},
      {"refused with a message",
       400,
       {{"detail", "<b>No</b> & no"}},
       "Could not load your players",
       "<b>No</b> & no"},
      {"empty", 200, Json::array(), "No players yet",
       "Add someone above, or tick names when you log a play."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_get(PLAYERS, c.body, c.status);
    open();
    ASSERT_TRUE(rows_become({c.title}));
    EXPECT_EQ(row_subtitle(row(c.title)), c.subtitle);
    // A roster that failed to load does not block adding a player.
    EXPECT_TRUE(gtk_widget_get_sensitive(add_button()));
    EXPECT_TRUE(close_and_finalize(dialog));
  }
}

TEST_F(PlayersDialogTest, AddingSendsTrimmedTextsAndReloadsWithoutALoadingRow) {
  answer_get(PLAYERS, Json::array({player_json(1, "Bo")}));
  open();
  ASSERT_TRUE(rows_become({"Bo"}));

  // Only blanks: nothing at all.
  type_into(entry("Name"), " \t ");
  ASSERT_TRUE(click(add_button()));
  press_enter(entry("Name"));
  // Lets pending work run first, since a request sent by mistake might not have been counted yet.
  drain();
  EXPECT_EQ(requests_for("POST", PLAYERS), 0u);

  Answer slow = Answer::json(R"({"id": 2, "name": "Ann"})", 201);
  // Keeps the add in flight long enough to try Enter and the button a second time. The reload
  // below is delayed as well, which leaves a moment after the add when the old rows can still be
  // seen.
  slow.delay_before_head = 300ms;
  server.push("POST", PLAYERS, slow);
  answer_get(PLAYERS, Json::array({player_json(2, "Ann"), player_json(1, "Bo")}), 200, 300ms);
  // The name ends in a no-break space, which has to be trimmed like an ordinary one. The blank
  // user name is still sent, as an empty string.
  type_into(entry("Name"), "  Ann\u00a0");
  type_into(entry("BGG username (optional)"), "   ");
  press_enter(entry("Name"));
  EXPECT_FALSE(gtk_widget_get_sensitive(add_button()));
  // While it runs, neither Enter nor the button adds the name again.
  press_enter(entry("Name"));
  EXPECT_FALSE(click(add_button()));
  ASSERT_TRUE(add_finished());
  EXPECT_EQ(requests_for("POST", PLAYERS), 1u);
  // Request 0 was the first load, so the add is request 1. After it come the reload as 2 and the
  // second add as 3, which is why the later check waits for four requests. The body is compared as
  // text, so the order of its keys matters too.
  EXPECT_EQ(server.requests().at(1).body, R"({"name":"Ann","bgg_username":""})");
  EXPECT_EQ(text_of_editable(entry("Name")), "");
  EXPECT_EQ(text_of_editable(entry("BGG username (optional)")), "");
  // The old rows stay until the new roster replaces them.
  EXPECT_EQ(shown_rows(), std::vector<std::string>{"Bo"});
  ASSERT_TRUE(rows_become({"Ann", "Bo"}));

  // Enter in the user-name row adds nobody.
  server.push("POST", PLAYERS, Answer::json("{}", 201));
  type_into(entry("Name"), "Cy");
  type_into(entry("BGG username (optional)"), " cy_bgg ");
  press_enter(entry("BGG username (optional)"));
  drain();
  EXPECT_EQ(requests_for("POST", PLAYERS), 1u);
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(server.wait_for_requests(4));
  EXPECT_EQ(server.requests().at(3).body, R"({"name":"Cy","bgg_username":"cy_bgg"})");
}

TEST_F(PlayersDialogTest, ARefusedAddSaysWhyInTheBannerUntilTheNextAdd) {
  test::RefusingPort refusing;
  // A message in the body wins over the status, even on a 404; without one the 404 reads "Not
  // found." A 201 whose body is not JSON counts as a failed add, and its message quotes the name
  // without the blanks typed around it.
  const struct {
    const char* name;
    std::optional<Answer> answer;  // nothing: the server cannot be reached
    const char* message;
  } cases[] = {
      {"a field message", Answer::json(R"({"name": ["You already have a player <Ann>."]})", 400),
       "You already have a player <Ann>."},
      {"a message even on a 404", Answer::json(R"({"detail": "No such roster."})", 404),
       "No such roster."},
      {"a 404 without one", Answer::json("[]", 404), "Not found."},
      {"a success that is not JSON", Answer::text("text/html", "<html>", 201),
       "Could not add \"Ann & Co\""},
      {"unreachable", std::nullopt,
       "Can't reach the server. Check the address and your connection."},
  };
  answer_get(PLAYERS, Json::array());
  open();
  ASSERT_TRUE(rows_become({"No players yet"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) {
      // The client keeps its address between cases, so each case sets the one it needs.
      client->set_base_url(server.base_url());
      server.push("POST", PLAYERS, *c.answer);
    } else {
      client->set_base_url(refusing.base_url());
    }
    type_into(entry("Name"), " Ann & Co ");
    type_into(entry("BGG username (optional)"), "ann");
    ASSERT_TRUE(click(add_button()));
    ASSERT_TRUE(add_finished());
    EXPECT_EQ(banner_text(), c.message);
    // A refused add leaves both entries exactly as typed, outer blanks included, so the user can
    // correct them or try again.
    EXPECT_EQ(text_of_editable(entry("Name")), " Ann & Co ");
    EXPECT_EQ(text_of_editable(entry("BGG username (optional)")), "ann");
  }
  client->set_base_url(server.base_url());
  // The single GET is the first load: none of the refused adds asked for the roster again.
  EXPECT_EQ(requests_for("GET", PLAYERS), 1u);

  // The next add hides the banner as it starts; its success reloads.
  Answer slow = Answer::json("{}", 201);
  slow.delay_before_head = 300ms;
  server.push("POST", PLAYERS, slow);
  answer_get(PLAYERS, Json::array({player_json(9, "Ann & Co")}));
  // Nothing is typed here because the last refused add left its texts in the entries. The delayed
  // answer cannot have arrived by the next line, so the banner found hidden there was hidden by
  // the start of the add.
  ASSERT_TRUE(click(add_button()));
  EXPECT_EQ(banner_text(), "");
  ASSERT_TRUE(rows_become({"Ann & Co"}));
  EXPECT_EQ(banner_text(), "");
}

TEST_F(PlayersDialogTest, RemovingAsksFirstAndFollowsTheServer) {
  answer_get(PLAYERS, Json::array({player_json(3, "Ann"), player_json(4, "Bo")}));
  open();
  ASSERT_TRUE(rows_become({"Ann", "Bo"}));

  // Cancel, and closing the alert, remove nobody.
  ASSERT_TRUE(remove("Ann"));
  ASSERT_NE(alert(), nullptr);
  EXPECT_STREQ(adw_alert_dialog_get_heading(alert()), "Remove Ann?");
  EXPECT_STREQ(adw_alert_dialog_get_body(alert()),
               "The plays they were in are kept \u2014 they just stop naming them.");
  // Cancel is both the default and the close response, so neither Enter nor dismissing the alert
  // can remove a player by accident.
  EXPECT_STREQ(adw_alert_dialog_get_default_response(alert()), "cancel");
  EXPECT_STREQ(adw_alert_dialog_get_close_response(alert()), "cancel");
  EXPECT_EQ(adw_alert_dialog_get_response_appearance(alert(), "remove"), ADW_RESPONSE_DESTRUCTIVE);
  answer_alert("Cancel");
  ASSERT_TRUE(remove("Ann"));
  ASSERT_NE(alert(), nullptr);
  ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(alert())));
  ASSERT_TRUE(wait_until([&] { return alert() == nullptr; }));
  drain();
  EXPECT_EQ(requests_for("DELETE", "/api/players/3/"), 0u);
  // The button sits inside a row that selects its player when activated, so pressing it must not
  // count as a pick.
  EXPECT_TRUE(selections.empty());

  // A failed add's message stays through a refused and then a successful removal.
  server.push("POST", PLAYERS, Answer::json(R"({"name": ["Taken."]})", 400));
  type_into(entry("Name"), "Bo");
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(add_finished());
  ASSERT_EQ(banner_text(), "Taken.");

  const struct {
    const char* name;
    Answer answer;
    const char* banner;
  } refusals[] = {
      {"a message on a 404", Answer::json(R"({"detail": "That player is gone."})", 404),
       "That player is gone."},
      {"server trouble", Answer::json("{}", 503), "The server had a problem. Try again shortly."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    server.push("DELETE", "/api/players/3/", c.answer);
    ASSERT_TRUE(remove("Ann"));
    answer_alert("Remove");
    // The rows do not change on a refusal, so the banner is the only sign that the answer has been
    // handled. Each refusal has its own text, which keeps the previous message from ending the
    // wait early.
    ASSERT_TRUE(wait_until([&] { return banner_text() == c.banner; }));
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"Ann", "Bo"}));
  }

  server.push("POST", PLAYERS, Answer::json(R"({"name": ["Taken."]})", 400));
  // The refusals above replaced the first "Taken." message, so it is brought back with the name
  // still in the entry. The successful removal that follows must then leave it standing.
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(wait_until([&] { return banner_text() == "Taken."; }));
  server.push("DELETE", "/api/players/3/", Answer::no_content());
  answer_get(PLAYERS, Json::array({player_json(4, "Bo")}));
  ASSERT_TRUE(remove("Ann"));
  answer_alert("Remove");
  ASSERT_TRUE(rows_become({"Bo"}));
  EXPECT_EQ(banner_text(), "Taken.");

  // The last one gone, the roster says so.
  server.push("DELETE", "/api/players/4/", Answer::no_content());
  answer_get(PLAYERS, Json::array());
  ASSERT_TRUE(remove("Bo"));
  answer_alert("Remove");
  ASSERT_TRUE(rows_become({"No players yet"}));
  EXPECT_EQ(row_subtitle(row("No players yet")),
            "Add someone above, or tick names when you log a play.");
  // One request each for the 404, the 503 and the success. The two dismissed alerts sent none.
  EXPECT_EQ(requests_for("DELETE", "/api/players/3/"), 3u);
  EXPECT_TRUE(selections.empty());
}

// A sign-in gateway's redirect, its body the roster it would leave: nobody
// is removed, and the roster is not asked for again.
TEST_F(PlayersDialogTest, ARedirectedRemovalRemovesNobody) {
  answer_get(PLAYERS, Json::array({player_json(3, "Ann"), player_json(4, "Bo")}));
  open();
  ASSERT_TRUE(rows_become({"Ann", "Bo"}));
  // The redirect carries a body that looks like a good answer, so only the status tells it apart
  // from a success. It has to be reported as a failure and not followed.
  server.push("DELETE", "/api/players/3/",
              Answer::json(Json::array({player_json(4, "Bo")}).dump(), 302)
                  .with_header("Location", "/accounts/login/"));
  ASSERT_TRUE(remove("Ann"));
  answer_alert("Remove");
  EXPECT_TRUE(wait_until([&] { return banner_text() == "Request failed (302)."; }));
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(requests_for("GET", PLAYERS), 1u);
  EXPECT_TRUE(selections.empty());
}

TEST_F(PlayersDialogTest, ActivatingAPlayerSelectsThemAndCloses) {
  // The chosen player is second in the list but has id 12, so a row position reported in place of
  // the id would be noticed.
  answer_get(PLAYERS, Json::array({player_json(3, "Ann"), player_json(12, "<b>Bo</b> & Cy")}));
  open();
  ASSERT_TRUE(rows_become({"Ann", "<b>Bo</b> & Cy"}));
  // Set up before the row is activated, because activation closes the dialog and the pointer may
  // not outlive it.
  FinalizeWatch watch(dialog);
  g_signal_emit_by_name(row("<b>Bo</b> & Cy"), "activate");
  EXPECT_EQ(selections, std::vector<std::int64_t>{12});
  EXPECT_TRUE(watch.wait());
}

TEST_F(PlayersDialogTest, TabReachesEveryControl) {
  answer_get(PLAYERS, Json::array({player_json(3, "Ann"), player_json(4, "Bo")}));
  open();
  ASSERT_TRUE(rows_become({"Ann", "Bo"}));
  GtkWidget* wanted[] = {
      entry("Name"),
      entry("BGG username (optional)"),
      add_button(),
      row("Ann"),
      find_by_tooltip(row("Ann"), GTK_TYPE_BUTTON, "Remove player"),
  };
  // Rows can take the focus once a frame has laid them out.
  ASSERT_TRUE(wait_until([&] {
    // Checks sensitivity as well as layout, since Tab skips a control that is insensitive.
    return std::ranges::all_of(wanted, [](GtkWidget* control) {
      return laid_out(control) && gtk_widget_is_sensitive(control);
    });
  }));
  ASSERT_TRUE(take_keyboard(dialog));
  std::vector<GtkWidget*> reached;
  GtkWidget* top = GTK_WIDGET(gtk_widget_get_root(dialog));
  // Thirty steps are ample for the five wanted controls and whatever else in the window takes
  // focus between them. Only being reached counts; the order and repeated visits do not.
  for (int i = 0; i < 30; ++i) {
    gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD);
    for (GtkWidget* control : wanted) {
      if (has_focus_within(control)) {
        reached.push_back(control);
      }
    }
  }
  for (GtkWidget* control : wanted) {
    EXPECT_NE(std::find(reached.begin(), reached.end(), control), reached.end())
        << G_OBJECT_TYPE_NAME(control) << " " << widget_text(control);
  }
}

TEST_F(PlayersDialogTest, LateAnswersAfterCloseGoNowhere) {
  // The first load, and an add whose success would reload the roster.
  answer_get(PLAYERS, Json::array(), 200, 300ms);
  open();
  close_before_the_answer(dialog);

  answer_get(PLAYERS, Json::array());
  open();
  ASSERT_TRUE(rows_become({"No players yet"}));
  Answer slow = Answer::json("{}", 201);
  slow.delay_before_head = 300ms;
  server.push("POST", PLAYERS, slow);
  type_into(entry("Name"), "Ann");
  ASSERT_TRUE(click(add_button()));
  close_before_the_answer(dialog);
  drain();
  // One GET for each of the two dialogs opened so far. A third would mean that the add's late
  // success had reloaded a roster already closed.
  EXPECT_EQ(requests_for("GET", PLAYERS), 2u);

  // Its window closed under it.
  answer_get(PLAYERS, Json::array());
  open();
  ASSERT_TRUE(rows_become({"No players yet"}));
  server.push("POST", PLAYERS, slow);
  type_into(entry("Name"), "Bo");
  ASSERT_TRUE(click(add_button()));
  // Both watches are in place before the window is destroyed, as neither pointer may be used
  // afterwards.
  FinalizeWatch dialog_watch(dialog);
  FinalizeWatch host_watch(host);
  gtk_window_destroy(GTK_WINDOW(host));
  // Cleared so that nothing later reaches for the destroyed window through the fixture.
  host = nullptr;
  EXPECT_TRUE(host_watch.wait());
  EXPECT_TRUE(dialog_watch.wait());
  drain();
  EXPECT_EQ(requests_for("GET", PLAYERS), 3u);
}

}  // namespace
}  // namespace ludaro::ui
