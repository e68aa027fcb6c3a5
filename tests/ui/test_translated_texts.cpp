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

#include "config.h"
#include "log_play_dialog.h"
#include "login_window.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "players_dialog.h"
#include "players_fixture.h"

namespace ludaro::ui {
namespace {

// What markup_catalogue.po makes of every text it translates.
std::string translated(const std::string& text) {
  // Gives each text a tag pair and a bare ampersand, so a widget that parsed it as markup could
  // not show it unchanged. "Name" becomes "<b>Name</b> & more", and a label that had parsed it
  // would lose the tags or refuse the string at the ampersand.
  return "<b>" + text + "</b> & more";
}

// Under the test catalogue, from the first widget made to the last one gone.
class TranslatedTextsTest : public PlayersDialogsTest {
 protected:
  void SetUp() override {
    const char* catalogue = std::getenv("LUDARO_TEST_CATALOGUE");
    ASSERT_NE(catalogue, nullptr) << "the test command names the built test catalogue";
    PlayersDialogsTest::SetUp();
    const std::filesystem::path folder = std::filesystem::path(home()) / "locale";
    // gettext looks for <folder>/<language>/LC_MESSAGES/<domain>.mo, so the directory has to match
    // the "xx" put in LANGUAGE below and the file name has to match the text domain.
    std::filesystem::create_directories(folder / "xx" / "LC_MESSAGES");
    std::filesystem::copy_file(catalogue, folder / "xx" / "LC_MESSAGES" / "ludaro.mo");
    // With a null directory this call only asks for the present binding. The answer is copied into
    // a string because binding another directory below may release it.
    const char* bound = bindtextdomain(GETTEXT_PACKAGE, nullptr);
    bound_ = bound != nullptr ? bound : "";
    const char* language = g_getenv("LANGUAGE");
    // Unset and empty are kept apart, so that TearDown removes the variable again when it was not
    // there before.
    language_ = language != nullptr ? std::optional<std::string>(language) : std::nullopt;
    bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
    g_setenv("LANGUAGE", "xx", true);
    // The C library reads LANGUAGE under a real locale only, not under C or
    // C.UTF-8; setting the locale also makes it forget what it looked up.
    messages_ = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "en_US.UTF-8"), nullptr)
        << "en_US.UTF-8 is not installed";
  }

  // The base class goes first, so what it takes down still runs under the test catalogue. The
  // locale is set last, after the directory and LANGUAGE are back, so that texts looked up under
  // "xx" are forgotten and not served to a later test in this process.
  void TearDown() override {
    PlayersDialogsTest::TearDown();
    if (!bound_.empty()) {
      bindtextdomain(GETTEXT_PACKAGE, bound_.c_str());
    }
    if (language_) {
      g_setenv("LANGUAGE", language_->c_str(), true);
    } else {
      g_unsetenv("LANGUAGE");
    }
    if (!messages_.empty()) {
      std::setlocale(LC_MESSAGES, messages_.c_str());
    }
  }

  GtkWidget* open_window(GtkWidget* window) {
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(wait_until([window] { return gtk_widget_get_mapped(window); }));
    return window;
  }

  // Ends one case's widget and waits until it is finalized, so no widget of one case is alive when
  // the next is built. The watch has to exist before the widget is told to close. An AdwDialog is
  // not a GtkWindow and needs its own call, which closes it even where it would refuse an ordinary
  // close.
  void close(GtkWidget* widget) {
    FinalizeWatch watch(widget);
    if (GTK_IS_WINDOW(widget)) {
      gtk_window_destroy(GTK_WINDOW(widget));
    } else {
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

  struct Case {
    const char* name;
    std::function<GtkWidget*()> open;
    // The untranslated source texts. The loop puts them through translated() before it looks for
    // them.
    std::vector<std::string> texts;
  };
  // The widgets are made when the loop calls open, not when this table is filled, so one case is
  // on screen at a time.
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
    // A missing text is recorded without leaving the loop, so the remaining texts are still looked
    // for and the widget is still closed.
    for (const std::string& text : c.texts) {
      EXPECT_NE(find_widget(shown, GTK_TYPE_LABEL, translated(text)), nullptr) << text;
    }
    close(shown);
  }
}

}  // namespace
}  // namespace ludaro::ui
