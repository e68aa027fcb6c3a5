// Translated texts show exactly as the translator wrote them, whatever widget
// shows them: a translator writes plain text, never markup.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib/gi18n-lib.h>

#include "add_game_dialog.h"
#include "config.h"
#include "edit_entry_dialog.h"
#include "game_night_dialog.h"
#include "log_play_dialog.h"
#include "login_window.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "player_detail_dialog.h"
#include "players_dialog.h"
#include "players_fixture.h"
#include "register_dialog.h"
#include "shortcuts.h"
#include "stats_dialog.h"

namespace ludaro::ui {
namespace {

// What markup_catalogue.po makes of every text it translates.
std::string translated(const std::string& text) {
  // A text such as Username comes back in bold tags followed by a bare ampersand and the word
  // more. Read as markup, the tags would vanish and the ampersand would not parse, so a label that
  // still shows all of it took the text as plain.
  return "<b>" + text + "</b> & more";
}

// Under the test catalogue, from the first widget made to the last one gone.
class TranslatedTextsTest : public PlayersDialogsTest {
 protected:
  // The environment variable that names the built catalogue to run under.
  virtual const char* catalogue_variable() const { return "LUDARO_TEST_CATALOGUE"; }

  // The catalogue is put where gettext looks for it, under the test's own home, and the
  // process-wide settings it replaces are kept so that TearDown can put them back. The variable is
  // read through catalogue_variable(), so a subclass runs the same steps with another catalogue.
  void SetUp() override {
    const char* catalogue = std::getenv(catalogue_variable());
    ASSERT_NE(catalogue, nullptr) << "the test command names the built test catalogue";
    PlayersDialogsTest::SetUp();
    // gettext builds the path from the bound folder, the language, LC_MESSAGES and the domain
    // name, so the xx folder has to match the LANGUAGE value set below and the file name has to
    // match the domain.
    const std::filesystem::path folder = std::filesystem::path(home()) / "locale";
    std::filesystem::create_directories(folder / "xx" / "LC_MESSAGES");
    std::filesystem::copy_file(catalogue, folder / "xx" / "LC_MESSAGES" / "ludaro.mo");
    // A null folder only asks for the current binding. The answer is copied into a string because
    // the pointer belongs to the C library and need not outlast the next binding.
    const char* bound = bindtextdomain(GETTEXT_PACKAGE, nullptr);
    bound_ = bound != nullptr ? bound : "";
    const char* language = g_getenv("LANGUAGE");
    // An unset LANGUAGE is kept as nullopt, apart from an empty one, so that TearDown can tell
    // whether to set the variable again or remove it.
    language_ = language != nullptr ? std::optional<std::string>(language) : std::nullopt;
    bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
    g_setenv("LANGUAGE", "xx", true);
    // The C library reads LANGUAGE under a real locale only, not under C or
    // C.UTF-8; setting the locale also makes it forget what it looked up.
    messages_ = std::setlocale(LC_MESSAGES, nullptr);
    // setlocale returns null when the locale is not installed. Stopping here gives that reason
    // instead of a list of labels that came out in English.
    ASSERT_NE(std::setlocale(LC_MESSAGES, "en_US.UTF-8"), nullptr)
        << "en_US.UTF-8 is not installed";
  }

  void TearDown() override {
    // The base class finishes first, while the test catalogue is still bound. Only then are the
    // binding, the variable and the locale put back, with the locale last so that the C library
    // drops what it looked up under the test language.
    PlayersDialogsTest::TearDown();
    if (!bound_.empty()) {
      bindtextdomain(GETTEXT_PACKAGE, bound_.c_str());
    }
    if (language_) {
      g_setenv("LANGUAGE", language_->c_str(), true);
    } else {
      g_unsetenv("LANGUAGE");
    }
    // Still empty if SetUp stopped before it read the locale, in which case there is nothing to
    // restore.
    if (!messages_.empty()) {
      std::setlocale(LC_MESSAGES, messages_.c_str());
    }
  }

  // Waits until the window is mapped and hands it back, so that a case can open and return it in
  // one expression.
  GtkWidget* open_window(GtkWidget* window) {
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(wait_until([window] { return gtk_widget_get_mapped(window); }));
    return window;
  }

  void close(GtkWidget* widget) {
    // The watch is made while the widget is still alive, since afterwards there would be nothing
    // left to attach it to. Waiting on it makes a widget that something still holds fail here and
    // keeps one case from running into the next.
    FinalizeWatch watch(widget);
    if (GTK_IS_WINDOW(widget)) {
      gtk_window_destroy(GTK_WINDOW(widget));
    } else {
      // A forced close goes through even where the dialog would otherwise refuse or ask first, as
      // it may with unsaved input.
      adw_dialog_force_close(ADW_DIALOG(widget));
    }
    EXPECT_TRUE(watch.wait());
  }

 private:
  std::string bound_;
  std::optional<std::string> language_;
  std::string messages_;
};

TEST_F(TranslatedTextsTest, ShowAsWrittenInEveryWidgetThatReadsMarkup) {
  const CollectionEntryPtr entry =
      make_entry(entry_json(1, "Azul", {{"description", "Tiles on a board."}}));
  server.set_default("GET", "/api/collection/",
                     test::Answer::json(Json::array({entry_json(1, "Azul")}).dump()));
  server.set_default("GET", "/api/games/1001/plays/", test::Answer::json("[]"));
  server.set_default("GET", "/api/players/", test::Answer::json("[]"));
  const auto config = std::make_shared<ConfigMap>(config_defaults());

  // Opening is a function so that each window is made only when its turn comes, after the one
  // before it has been closed. The functions capture the test's locals by reference and so must
  // not outlive it.
  struct Case {
    const char* name;
    std::function<GtkWidget*()> open;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"sign-in window: status page, entry rows, expander row",
       [&] {
         return open_window(GTK_WIDGET(ludaro_login_window_new(test_application(), client, {})));
       },
       {"Tabletop Ledger", "Username", "Server", "API URL"}},
      {"main window: status page, groups made in code",
       [&] {
         GtkWidget* window = open_window(GTK_WIDGET(ludaro_main_window_new(
             test_application(), client, [] {}, config)));
         ludaro_main_window_pick_entry(LUDARO_MAIN_WINDOW(window), entry);
         return window;
       },
       {"Add a game to get started.", "My Collection", "Play Log", "Description"}},
      {"log-play dialog: group, entry row, spin row",
       [&] { return present(ludaro_log_play_dialog_new(client, entry->game, nullptr)); },
       {"Who played?", "The winner is whoever you tick \u2014 no need to type a name.", "Date",
        "Leave at 0 to count the players you tick below"}},
      {"players dialog: groups and an entry row of a template",
       [&] { return present(ludaro_players_dialog_new(client)); },
       {"Add a player", "Your players", "Win rate counts only the plays they were recorded in.",
        "Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* shown = c.open();
    for (const std::string& text : c.texts) {
      // An expectation rather than an assertion: a missing text is reported, the other texts are
      // still looked for, and the window is still closed below.
      EXPECT_NE(find_widget(shown, GTK_TYPE_LABEL, translated(text)), nullptr) << text;
    }
    close(shown);
  }
}

// Under a catalogue of every message of the template, each one translated as
// "<b>{its English}</b> & more": a widget that read any of them as markup would
// fail to parse it, which the harness counts as a failure.
class EveryTranslatedTextTest : public TranslatedTextsTest {
 protected:
  const char* catalogue_variable() const override { return "LUDARO_TEST_EVERY_TEXT_CATALOGUE"; }

  // The variable is checked before the base SetUp, which would fail the test over a missing
  // catalogue, whereas here it is only a reason to skip.
  void SetUp() override {
    if (std::getenv(catalogue_variable()) == nullptr) {
      // GoogleTest calls TearDown even after a skip in SetUp, so this flag stops it from undoing a
      // base SetUp that never ran.
      skipped_ = true;
      GTEST_SKIP() << "built only where xgettext makes the template";
    }
    TranslatedTextsTest::SetUp();
  }

  void TearDown() override {
    if (!skipped_) {
      TranslatedTextsTest::TearDown();
    }
  }

  // Compares both ends of the text, so it suits a string that is one whole message, such as a menu
  // label. Labels in widgets get a looser check, as they may hold other text around the message.
  static bool is_translated(const std::string& text) {
    return text.starts_with("<b>") && text.ends_with("</b> & more");
  }

  // Every label under `root` that shows a text of the catalogue shows it as
  // written: neither read as markup nor escaped twice. Gives how many did.
  static int expect_shown_as_written(GtkWidget* root) {
    int seen = 0;
    for (GtkWidget* label : find_all(root, GTK_TYPE_LABEL)) {
      const std::string written = gtk_label_get_label(GTK_LABEL(label));
      // Labels with only data from the server, such as a game title, are passed over. The search
      // is for the bare word because the ampersand before it may have been escaped in the label's
      // own string, and such a label must be checked too.
      if (written.find("more") == std::string::npos) {
        continue;
      }
      ++seen;
      const std::string shown = shown_text(label);
      // Markup that was interpreted loses its tags in the shown text, and text escaped once too
      // often shows entities in their place, so either mistake fails this search. On failure the
      // message names the type of the enclosing preferences row, or of the parent where there is
      // none, to help find the label.
      EXPECT_TRUE(shown.find("<b>") != std::string::npos &&
                  shown.find("</b> & more") != std::string::npos)
          << "shown: \"" << shown << "\", set: \"" << written << "\" in a "
          << G_OBJECT_TYPE_NAME(gtk_widget_get_ancestor(label, ADW_TYPE_PREFERENCES_ROW) != nullptr
                                    ? gtk_widget_get_ancestor(label, ADW_TYPE_PREFERENCES_ROW)
                                    : gtk_widget_get_parent(label));
    }
    return seen;
  }

  // The labels of a menu and of its sections and submenus, which no widget
  // holds until the menu opens.
  static void expect_menu_translated(GMenuModel* menu, int& seen) {
    // Items without a label, as sections often are, add nothing to the count, but their links are
    // still followed. The count is passed by reference, so nested menus add to the same total.
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
      g_autofree char* label = nullptr;
      if (g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
        ++seen;
        EXPECT_TRUE(is_translated(label)) << "a menu item reads \"" << label << "\"";
      }
      g_autoptr(GMenuLinkIter) links = g_menu_model_iterate_item_links(menu, i);
      GMenuModel* linked = nullptr;
      // Each step hands over a new reference to the linked menu, which is released once its items
      // have been checked.
      while (g_menu_link_iter_get_next(links, nullptr, &linked)) {
        expect_menu_translated(linked, seen);
        g_object_unref(linked);
      }
    }
  }

 private:
  bool skipped_ = false;
};

TEST_F(EveryTranslatedTextTest, ShowsAsWrittenInEveryWindowAndDialog) {
  // The optional fields are filled in so that the messages worded around them are shown and
  // checked too.
  const Json game = {{"description", "Tiles on a board."},
                     {"year_published", 2017},
                     {"min_players", 2},
                     {"max_players", 4},
                     {"min_playtime", 30},
                     {"max_playtime", 45},
                     {"bgg_rating", 7.8}};
  const CollectionEntryPtr entry =
      make_entry(entry_json(1, "Azul", game, {{"personal_rating", 8}, {"notes", "Gift"}}));
  // Used twice: served as the game's play history, and parsed into the play that the edit-play
  // case opens.
  const Json play = play_json(
      40, "2024-05-01",
      {{"num_players", 2},
       {"winner", "Ann"},
       {"participants", Json::array({{{"player_id", 5}, {"name", "Ann"}, {"won", true}},
                                     {{"player_id", 6}, {"name", "Bo"}, {"won", false}}})}});
  server.set_default("GET", "/api/collection/",
                     test::Answer::json(Json::array({entry_json(1, "Azul", game)}).dump()));
  server.set_default("GET", "/api/games/1001/plays/",
                     test::Answer::json(Json::array({play}).dump()));
  server.set_default(
      "GET", "/api/players/",
      test::Answer::json(
          Json::array({player_json(5, "Ann", {{"plays", 9}, {"wins", 4}, {"win_rate", 44}}),
                       player_json(6, "Bo")})
              .dump()));
  // The path carries the id that the player's record case opens with, and every list has an entry
  // so that its section has something to show.
  server.set_default("GET", "/api/players/5/",
                     test::Answer::json(Json{
                         {"player", {{"id", 5}, {"name", "Ann"}}},
                         {"plays", 9},
                         {"wins", 4},
                         {"win_rate", 44},
                         {"head_to_head", Json::array({{{"opponent", {{"id", 6}, {"name", "Bo"}}},
                                                        {"plays", 3},
                                                        {"my_wins", 2},
                                                        {"their_wins", 1}}})},
                         {"most_won", Json::array({{{"title", "Azul"}, {"wins", 4}}})},
                         {"recent", Json::array({{{"date_played", "2024-05-01"},
                                                  {"score", 31},
                                                  {"game_title", "Azul"},
                                                  {"won", true}}})}}
                                            .dump()));
  server.set_default(
      "GET", "/api/stats/",
      test::Answer::json(Json{
          {"total_games", 1},
          {"total_plays", 1},
          {"unique_played", 1},
          {"unplayed_owned", 0},
          {"avg_bgg_rating", 7.8},
          {"monthly", Json::array({{{"label", "May"}, {"count", 1}}})},
          {"leaderboard",
           Json::array(
               {{{"id", 5}, {"name", "Ann"}, {"plays", 9}, {"wins", 4}, {"win_rate", 44}}})},
          {"top_games",
           Json::array({{{"title", "Azul"}, {"last_played", "2024-05-01"}, {"play_count", 1}}})},
          {"shelf_of_shame",
           Json::array()}}.dump()));
  server.set_default("GET", "/api/bgg/search/",
                     test::Answer::json(Json::array({{{"bgg_id", 1}, {"title", "Brass"}}}).dump()));
  const auto config = std::make_shared<ConfigMap>(config_defaults());

  // The content is looked up again at each poll, because the page only takes its place once the
  // answer has arrived.
  auto shows_page = [](GtkWidget* dialog) {
    return [dialog] { return ADW_IS_PREFERENCES_PAGE(content_of(dialog)); };
  };
  // The title is captured by value: callers pass literals, so the parameter refers to a temporary
  // string that is gone by the time the returned function is polled.
  auto row_with_title = [](GtkWidget* root, const std::string& title) {
    return [root, title] { return find_widget(root, ADW_TYPE_PREFERENCES_ROW, title) != nullptr; };
  };

  struct Case {
    const char* name;
    std::function<GtkWidget*()> open;
    // What the window shows once its answers are in, with what they bring.
    std::function<std::function<bool()>(GtkWidget*)> filled;
  };
  const std::vector<Case> cases = {
      {"the sign-in window",
       [&] {
         return open_window(GTK_WIDGET(ludaro_login_window_new(test_application(), client, {})));
       },
       {}},
      {"the account creation dialog",
       [&] { return present(ludaro_register_dialog_new(client)); },
       {}},
      {"the main window with a game open, its plays and a toast",
       [&] {
         GtkWidget* window = open_window(GTK_WIDGET(ludaro_main_window_new(
             test_application(), client, [] {}, config)));
         ludaro_main_window_pick_entry(LUDARO_MAIN_WINDOW(window), entry);
         // The first load has to finish before the refused answer is queued below, or that load
         // could take it in place of the refresh.
         EXPECT_TRUE(wait_until([window] {
           return !ludaro_main_window_get_entries(LUDARO_MAIN_WINDOW(window)).empty();
         }));
         EXPECT_TRUE(wait_until(row_with_title(window, "2024-05-01")));
         // A refresh the server refuses says so in a toast.
         server.push("GET", "/api/collection/", test::Answer::json("{}", 500));
         EXPECT_TRUE(activate_action(window, "win.refresh"));
         return window;
       },
       [](GtkWidget* window) { return [window] { return !current_toast(window).empty(); }; }},
      {"the add-games dialog with a search done",
       [&] {
         GtkWidget* dialog = present(ludaro_add_game_dialog_new(client));
         GtkWidget* search = find_all(dialog, GTK_TYPE_SEARCH_ENTRY).at(0);
         type_into(search, "brass");
         press_enter(search);
         return dialog;
       },
       [&](GtkWidget* dialog) { return row_with_title(dialog, "Brass"); }},
      {"the edit-entry dialog",
       [&] { return present(ludaro_edit_entry_dialog_new(client, entry)); },
       {}},
      {"the log-play dialog with the roster",
       [&] { return present(ludaro_log_play_dialog_new(client, entry->game)); },
       [&](GtkWidget* dialog) { return row_with_title(dialog, "Ann"); }},
      {"the edit-play dialog whose roster failed, a date missing",
       [&] {
         // Queued before the dialog is made, so that its request for the roster meets the failure
         // rather than the default answer.
         server.push("GET", "/api/players/", test::Answer::json("{}", 500));
         GtkWidget* dialog =
             present(ludaro_log_play_dialog_new(client, entry->game, parse_play(play)));
         // Emptying the first entry row and then saving makes the dialog complain and stay open,
         // which brings its banner into view.
         type_into(find_all(dialog, ADW_TYPE_ENTRY_ROW).at(0), "");
         EXPECT_TRUE(click(find_widget(dialog, GTK_TYPE_BUTTON, "<b>Save Changes</b> & more")));
         return dialog;
       },
       [](GtkWidget* dialog) {
         return [dialog] {
           // Both messages must be there before the labels are checked: the failed roster in some
           // row, and the revealed banner.
           bool failed = false;
           for (GtkWidget* row : find_all(dialog, ADW_TYPE_PREFERENCES_ROW)) {
             failed |= widget_text(row).find("Could not load your players") != std::string::npos;
           }
           return failed &&
                  adw_banner_get_revealed(ADW_BANNER(find_all(dialog, ADW_TYPE_BANNER).at(0)));
         };
       }},
      {"the game-night dialog", [&] { return present(ludaro_game_night_dialog_new({entry})); },
       [&](GtkWidget* dialog) { return row_with_title(dialog, "Azul"); }},
      {"the players dialog", [&] { return present(ludaro_players_dialog_new(client)); },
       [&](GtkWidget* dialog) { return row_with_title(dialog, "Bo"); }},
      {"a player's record",
       [&] { return present(ludaro_player_detail_dialog_new(client, 5, "Ann")); },
       [&](GtkWidget* dialog) { return shows_page(dialog); }},
      {"the statistics", [&] { return present(ludaro_stats_dialog_new(client)); },
       [&](GtkWidget* dialog) { return shows_page(dialog); }},
      {"the keyboard shortcuts",
       [&] { return open_window(GTK_WIDGET(shortcuts_window_new(GTK_WINDOW(host)))); },
       {}},
      // About is left out: libadwaita words its hidden "Other Apps by" group
      // title from the developer's name as markup, which no escaping here can
      // mend without showing "&amp;" in the name itself.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* shown = c.open();
    // Cases with an empty function wait for no answer and are checked as soon as they are open.
    if (c.filled) {
      EXPECT_TRUE(wait_until(c.filled(shown)));
    }
    // At least one translated label must turn up, or a catalogue that was never picked up would
    // let the case pass without checking anything.
    EXPECT_GT(expect_shown_as_written(shown), 0);
    if (LUDARO_IS_MAIN_WINDOW(shown)) {
      int items = 0;
      for (GtkWidget* button : find_all(shown, GTK_TYPE_MENU_BUTTON)) {
        // A menu button may have no menu model, for instance when it opens a popover of its own,
        // and is then passed over.
        if (GMenuModel* menu = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button))) {
          expect_menu_translated(menu, items);
        }
      }
      EXPECT_GT(items, 0) << "no main menu found";
    }
    close(shown);
  }
}

}  // namespace
}  // namespace ludaro::ui
