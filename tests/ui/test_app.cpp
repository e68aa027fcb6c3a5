// Start-up and the switches between signed out and signed in, with the real
// configuration file and the session's gnome-keyring (or no Secret Service).
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <libsecret/secret.h>

#include "api_client.h"
#include "app.h"
#include "config.h"
#include "harness.h"
#include "login_window.h"
#include "main_window.h"
#include "records.h"
#include "register_dialog.h"
#include "scripted_server.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::Gate;
using test::ScriptedServer;

// A default keyring collection that exists and is open: storing a token then
// never waits on an unlock prompt that nobody would answer.
bool keyring_ready() {
  // No error pointer is passed, so a missing bus or service shows up only as null, which counts as
  // not ready.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (service == nullptr) {
    return false;
  }
  // The lookup gives null when no collection carries the default alias, so a running service alone
  // is not enough.
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  // The null test comes first because the lock state can only be asked of a real collection.
  const bool ready = collection != nullptr && !secret_collection_get_locked(collection);
  // The collection may be null here, which g_clear_object accepts; the service is known to be set
  // and takes a plain unref.
  g_clear_object(&collection);
  g_object_unref(service);
  return ready;
}

// Fixture for whole runs of the program against a scripted server. A test calls run() once for
// each start it needs; files, keyring entries and the server carry over between those runs, while
// the application object is new each time. The steps use `app`, which is set only inside run().
class AppTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The variable is tested first, so the run without a Secret Service never asks for one.
    // Skipping here in SetUp keeps the test body from starting.
    if (g_getenv("LUDARO_TEST_NO_SECRET_SERVICE") == nullptr && !keyring_ready()) {
      GTEST_SKIP() << "needs an unlocked gnome-keyring with a login keyring in a private session "
                      "(printf '\\n' | gnome-keyring-daemon --unlock --components=secrets)";
    }
  }

  // One run of the program, as main runs it; `steps` act while it is up, then
  // the user closes every window and the run ends.
  void run(const std::function<void()>& steps) {
    // Non-unique, so parallel test processes never hand activations to each other.
    app = LUDARO_APP(g_object_new(LUDARO_TYPE_APP, "application-id", APP_ID, "flags",
                                  G_APPLICATION_NON_UNIQUE, nullptr));
    // The watch has to be attached while the application is surely alive, because the unref below
    // may free it.
    FinalizeWatch watch(app);
    EXPECT_EQ(run_application(G_APPLICATION(app), steps), 0);
    // This drops the reference that g_object_new gave. If anything else still holds the
    // application after the run, the watch below fails the test.
    g_object_unref(app);
    app = nullptr;
    EXPECT_TRUE(watch.wait());
    // The window list is not tied to one application, so a window left here would be counted by
    // the next run() in the same test.
    EXPECT_TRUE(wait_until([] { return windows_of_type(GTK_TYPE_WINDOW).empty(); }));
  }

  std::vector<GtkWindow*> login_windows() { return windows_of_type(LUDARO_TYPE_LOGIN_WINDOW); }
  std::vector<GtkWindow*> main_windows() { return windows_of_type(LUDARO_TYPE_MAIN_WINDOW); }

  // Asserts that exactly one sign-in window and no main window is open. It returns a value and so
  // cannot use the ASSERT macros: a failure is recorded and the caller may get null, which it has
  // to check.
  GtkWidget* only_login_window() {
    auto windows = login_windows();
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_TRUE(main_windows().empty());
    return windows.empty() ? nullptr : GTK_WIDGET(windows[0]);
  }

  std::string api_url_row(GtkWidget* login) {
    return text_of_editable(find_widget(login, ADW_TYPE_ENTRY_ROW, "API URL"));
  }

  // Answers the next sign-in on `to` with this session.
  static void answer_sign_in(ScriptedServer& to, const std::string& token,
                             const std::string& username) {
    // The answer must be queued before "Sign In" is pressed, or the request finds nothing scripted
    // for it.
    to.push("POST", "/api/auth/login/",
            Answer::json(Json{{"token", token}, {"username", username}}.dump()));
  }

  // Fills a sign-in window for `username` on `api_url` and presses "Sign In".
  static void start_sign_in(GtkWidget* login, const std::string& api_url,
                            const std::string& username) {
    type_into(find_widget(login, ADW_TYPE_ENTRY_ROW, "API URL"), api_url);
    type_into(find_widget(login, ADW_TYPE_ENTRY_ROW, "Username"), username);
    type_into(find_widget(login, ADW_TYPE_ENTRY_ROW, "Password"), "secret");
    // An ASSERT in a helper returns only from the helper. The calling test goes on, and its own
    // waits then show that no sign-in took place.
    ASSERT_TRUE(click(find_widget(login, GTK_TYPE_BUTTON, "Sign In")));
  }

  // Weak-reference notes: whether a window of the other state was open when a window went.
  static void note_main_open(gpointer flag, GObject*) {
    *static_cast<bool*>(flag) = !windows_of_type(LUDARO_TYPE_MAIN_WINDOW).empty();
  }
  static void note_login_open(gpointer flag, GObject*) {
    *static_cast<bool*>(flag) = !windows_of_type(LUDARO_TYPE_LOGIN_WINDOW).empty();
  }

  // Signs in through the sign-in window on screen, against `server`.
  void sign_in(const std::string& token, const std::string& username) {
    // The answer is queued before the window is touched, so the request started below always meets
    // it.
    answer_sign_in(server, token, username);
    GtkWidget* login = only_login_window();
    ASSERT_NE(login, nullptr);

    // The main window must already be open when the sign-in window goes.
    bool main_open_when_login_went = false;
    // The note runs when the window is disposed and writes into the local flag. The flag stays
    // false until then, so it is read only after the watch has seen the window go.
    g_object_weak_ref(G_OBJECT(login), note_main_open, &main_open_when_login_went);
    FinalizeWatch watch(login);
    start_sign_in(login, server.base_url(), username);
    ASSERT_TRUE(watch.wait());
    EXPECT_TRUE(main_open_when_login_went);
    EXPECT_EQ(main_windows().size(), 1u);
    EXPECT_TRUE(login_windows().empty());
  }

  // Signs out through the window's own action and expects exactly one main window beforehand. No
  // answer is queued on the server, so the switch must not depend on one.
  void sign_out() {
    auto windows = main_windows();
    ASSERT_EQ(windows.size(), 1u);
    bool login_open_when_main_went = false;
    // The mirror of sign_in(): the sign-in window must be up before the last main window goes,
    // since an application with no window left would end its run.
    g_object_weak_ref(G_OBJECT(windows[0]), note_login_open, &login_open_when_main_went);
    FinalizeWatch watch(windows[0]);
    ASSERT_TRUE(activate_action(GTK_WIDGET(windows[0]), "win.logout"));
    ASSERT_TRUE(watch.wait());
    EXPECT_TRUE(login_open_when_main_went);
    EXPECT_EQ(login_windows().size(), 1u);
  }

  // Types `api_url` into a sign-in window's server row and opens account
  // creation there; the dialog is left open.
  static GtkWidget* open_account_dialog(GtkWidget* login, const std::string& api_url) {
    type_into(find_widget(login, ADW_TYPE_ENTRY_ROW, "API URL"), api_url);
    EXPECT_TRUE(click(find_widget(login, GTK_TYPE_BUTTON, "New here? Create an account")));
    std::vector<GtkWidget*> dialogs;
    // The dialog need not be there as soon as the click returns, so this polls; the captured
    // vector keeps the result of the last look.
    EXPECT_TRUE(wait_until([&] {
      dialogs = find_anywhere(LUDARO_TYPE_REGISTER_DIALOG);
      return !dialogs.empty();
    }));
    GtkWidget* dialog = dialogs.empty() ? nullptr : dialogs[0];
    // The label shows that the dialog took over the address typed just above and not the one the
    // row held before.
    EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "on " + api_url), nullptr);
    return dialog;
  }

  // Closes the dialog and waits until it is finalized, so that the steps after it do not run while
  // the dialog still exists.
  static void close_dialog(GtkWidget* dialog) {
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    ASSERT_TRUE(watch.wait());
  }

  // The "Authorization" header of every collection load that reached `to`, in
  // order ("" for none).
  static std::vector<std::string> collection_loads(const ScriptedServer& to) {
    // A load without the header still adds an entry, so the size counts loads and the contents
    // tell which session each one used.
    std::vector<std::string> headers;
    for (const auto& request : to.requests()) {
      if (request.path == "/api/collection/") {
        headers.push_back(request.header("Authorization").value_or(""));
      }
    }
    return headers;
  }

  // Looks at requests to every path, not just collection loads, so a token sent to the wrong
  // server is noticed wherever it went.
  static bool any_authorized(const ScriptedServer& to) {
    for (const auto& request : to.requests()) {
      if (request.header("Authorization")) {
        return true;
      }
    }
    return false;
  }

  // Reads the file afresh on each call. Text that does not parse gives a default Json, so an empty
  // result is never dereferenced.
  Json config_file() {
    auto parsed = parse_json(read_config());
    return parsed ? *parsed : Json();
  }

  // Tokens are kept per server address and user name. This looks only under `server`, so a test
  // with a second server has to ask the store itself.
  std::optional<std::string> stored_token(const std::string& username) {
    return default_token_store().lookup_token(server.base_url(), username);
  }

  // One server for the whole test, so its address and its request log stay the same across several
  // runs.
  ScriptedServer server;
  // Null outside run(), which sets it before the steps act and clears it once its reference is
  // dropped.
  LudaroApp* app = nullptr;
};

TEST_F(AppTest, AFirstStartAsksForASignInOnThePublicServer) {
  run([&] {
    GtkWidget* login = only_login_window();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(api_url_row(login), DEFAULT_API_URL);
    EXPECT_STREQ(gtk_window_get_default_icon_name(), APP_ID);
  });
  // Checked after the run has ended, so a file written while closing down would be caught too.
  EXPECT_FALSE(std::filesystem::exists(config_path())) << "nothing is written before a sign-in";
}

TEST_F(AppTest, EveryActivationFindsTheIconsBesideTheProgram) {
  run([&] {
    // run() has already activated the application once, so this second activation brings the count
    // to two windows.
    g_application_activate(G_APPLICATION(app));
    EXPECT_EQ(login_windows().size(), 2u) << "every activation opens a new window";
    const std::string folder = program_icons_dir();
    ASSERT_FALSE(folder.empty()) << "the icons were not copied beside the test program";
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, "ludaro-dice-symbolic"));
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, APP_ID));
    // The theme hands out its own copy of the path list, ended by null, which is freed below after
    // counting.
    char** paths = gtk_icon_theme_get_search_path(theme);
    int times = 0;
    for (char** path = paths; *path != nullptr; ++path) {
      // Counts exact matches of the folder. After two activations the result must still be 1;
      // adding the folder on each activation would give 2.
      times += folder == *path ? 1 : 0;
    }
    g_strfreev(paths);
    EXPECT_EQ(times, 1);
  });
}

TEST_F(AppTest, ASessionSurvivesARestartAndSigningOutForgetsIt) {
  // The file has no "api_url" and no session, so the first run asks for a sign-in. The other two
  // keys check that saving keeps settings the sign-in does not touch, nested values included.
  write_config(R"({"collection_view": "compact", "window": [1, {"a": null}]})");
  const std::string user = "zo\u00eb";
  run([&] {
    sign_in("tok-1", user);
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::optional<std::string>("tok-1"));
    EXPECT_EQ(ludaro_app_get_client(app)->base_url(), server.base_url());
  });

  // The file names the server and the user, never the token; the keyring holds it.
  Json file = config_file();
  EXPECT_EQ(text_of(file, "api_url"), server.base_url());
  // The key must be present and hold null. Testing the pointer first tells that apart from a key
  // that is missing.
  EXPECT_TRUE(member(file, "token") != nullptr && member(file, "token")->is_null());
  EXPECT_EQ(text_of(file, "username"), user);
  EXPECT_EQ(text_of(file, "collection_view"), "compact");
  // This looks at the raw text: the last letter of the name is written as a six-character ASCII
  // escape, not as its UTF-8 bytes.
  EXPECT_NE(read_config().find("\"username\": \"zo\\u00eb\""), std::string::npos);
  EXPECT_EQ(stored_token(user), std::optional<std::string>("tok-1"));

  // A restart goes straight to the main window with the stored token, untried.
  run([&] {
    EXPECT_EQ(main_windows().size(), 1u);
    EXPECT_TRUE(login_windows().empty());
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::optional<std::string>("tok-1"));
    // Besides the sign-in, only the main windows' collection loads went out.
    std::size_t others = 0;
    // The log still holds the first run's requests, so the one sign-in gives 1 here. A token check
    // at the restart would raise it to 2.
    for (const auto& request : server.requests()) {
      others += request.path == "/api/collection/" ? 0 : 1;
    }
    EXPECT_EQ(others, 1u);

    sign_out();
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::nullopt);
    EXPECT_EQ(api_url_row(only_login_window()), server.base_url());
  });
  // The variable still holds what was read before the second run, so the file is read again.
  // Signing out clears the user but keeps the server and the view settings.
  file = config_file();
  EXPECT_EQ(text_of(file, "api_url"), server.base_url());
  EXPECT_TRUE(member(file, "token") != nullptr && member(file, "token")->is_null());
  EXPECT_TRUE(member(file, "username") != nullptr && member(file, "username")->is_null());
  EXPECT_EQ(text_of(file, "collection_view"), "compact");
  EXPECT_NE(member(file, "window"), nullptr);
  // Signing out must remove the keyring entry as well, or the token would outlive the session.
  EXPECT_EQ(stored_token(user), std::nullopt);

  // The next start asks again, on the server last used.
  run([&] {
    GtkWidget* login = only_login_window();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(api_url_row(login), server.base_url());
  });
}

TEST_F(AppTest, AFailedSaveDoesNotStopEitherSwitch) {
  // A file where the configuration folder belongs: nothing can be written there.
  std::filesystem::create_directories(home() + "/.config");
  // The temporary stream is closed at the end of this statement, so the blocking file is complete
  // before the program starts.
  std::ofstream(home() + "/.config/ludaro-desktop") << "not a folder";
  run([&] {
    sign_in("tok-2", "bob");
    EXPECT_EQ(stored_token("bob"), std::optional<std::string>("tok-2"));
    // The configuration in memory carries the token during a session, although the test above
    // finds null for it in the saved file.
    EXPECT_EQ(text_of(*ludaro_app_get_config(app), "token"), "tok-2");
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::optional<std::string>("tok-2"));

    sign_out();
    EXPECT_EQ(stored_token("bob"), std::nullopt);
    // Sign-out clears the session in memory, in the keyring and in the client even though saving
    // the file fails again.
    EXPECT_TRUE(missing(*ludaro_app_get_config(app), "token"));
    EXPECT_TRUE(missing(*ludaro_app_get_config(app), "username"));
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::nullopt);
  });
}

TEST_F(AppTest, AnotherActivationOpensAnotherWindowOfTheSameState) {
  // An older file that still holds the token opens the main window.
  write_config(R"({"api_url": ")" + server.base_url() +
               R"(", "token": "legacy", "username": "amy"})");
  run([&] {
    g_application_activate(G_APPLICATION(app));
    EXPECT_EQ(main_windows().size(), 2u);
    EXPECT_TRUE(login_windows().empty());
    // Starting with a token in the file also puts it into the keyring, under the server and user
    // named in that file.
    EXPECT_EQ(stored_token("amy"), std::optional<std::string>("legacy"));
  });
  // The keyring entry is not part of the configuration folder and would outlast the test if it
  // were not removed here.
  default_token_store().clear_token(server.base_url(), "amy");
}

TEST_F(AppTest, CtrlQClosesEveryWindowAndEndsTheRun) {
  write_config(R"({"api_url": ")" + server.base_url() + R"(", "token": "tok", "username": "amy"})");
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  run([&] {
    ASSERT_EQ(main_windows().size(), 1u);
    GtkWidget* window = GTK_WIDGET(main_windows()[0]);
    // The application's own table, set at start-up: the login window has it too.
    g_auto(GStrv) quit = gtk_application_get_actions_for_accel(GTK_APPLICATION(app), "<Ctrl>q");
    // GTK returns an empty list, not null, for a shortcut without actions, so the first element is
    // what has to be checked.
    ASSERT_NE(quit[0], nullptr);
    EXPECT_STREQ(quit[0], "app.quit");
    g_auto(GStrv) search = gtk_application_get_actions_for_accel(GTK_APPLICATION(app), "<Ctrl>f");
    ASSERT_NE(search[0], nullptr);
    EXPECT_STREQ(search[0], "win.search");

    // A second window, the shortcuts window and a dialog stand open.
    g_application_activate(G_APPLICATION(app));
    ASSERT_TRUE(activate_action(window, "win.shortcuts"));
    ASSERT_TRUE(activate_action(window, "win.about"));
    ASSERT_EQ(main_windows().size(), 2u);
    ASSERT_EQ(windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW).size(), 1u);

    // The action is called directly instead of through a key press; the lookup above has already
    // tied the shortcut to it.
    g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
    // The wait must happen inside the steps: run() closes the remaining windows afterwards, which
    // would hide a quit that left one open.
    EXPECT_TRUE(wait_until([] { return windows_of_type(GTK_TYPE_WINDOW).empty(); }));
    // The list is empty when quitting worked; otherwise each window left is reported by its type
    // name.
    for (GtkWindow* left : windows_of_type(GTK_TYPE_WINDOW)) {
      ADD_FAILURE() << "still open: " << G_OBJECT_TYPE_NAME(left);
    }
  });
  default_token_store().clear_token(server.base_url(), "amy");
}

// Opens the gate for good when the test ends, also after a failed assertion, so
// that a request held in the server lets the server stop.
struct OpenAtEnd {
  // Shared with the server's handler, so the gate still exists while a request is waiting on it.
  std::shared_ptr<Gate> gate;
  // A test may already have opened the gate itself, so opening must also be fine a second time.
  ~OpenAtEnd() { gate->open(); }
};

TEST_F(AppTest, ASignInKeepsItsServerWhateverTheServerRowSaysMeanwhile) {
  ScriptedServer other;
  other.set_default("POST", "/api/auth/register/", Answer::json(R"({"detail": "Sent."})", 201));
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  auto gate = std::make_shared<Gate>();
  // A local of the test body is destroyed before the fixture's members, so the gate opens before
  // `server` has to stop.
  const OpenAtEnd opener{gate};
  // Only the sign-in is held back. For other paths the empty result leaves the request to the
  // scripted answers, such as the empty collection set above.
  server.set_handler([gate](const test::Request& request) -> std::optional<Answer> {
    if (request.path != "/api/auth/login/") {
      return std::nullopt;
    }
    gate->wait();
    return Answer::json(R"({"token": "tok-a", "username": "amy"})");
  });
  run([&] {
    GtkWidget* login = only_login_window();
    ASSERT_NE(login, nullptr);
    // The address is typed with a trailing slash, while the checks below expect the client, the
    // file and the keyring to use it without one.
    start_sign_in(login, server.base_url() + "/", "amy");
    // The sign-in must have reached the first server before the row changes; otherwise the test
    // would not show which address a running sign-in keeps.
    ASSERT_TRUE(server.wait_for_requests(1));

    // Meanwhile the row names another server, and an account is made there.
    GtkWidget* dialog = open_account_dialog(login, other.base_url());
    ASSERT_NE(dialog, nullptr);
    type_into(find_widget(dialog, ADW_TYPE_ENTRY_ROW, "Username"), "bea");
    type_into(find_widget(dialog, ADW_TYPE_ENTRY_ROW, "Email"), "bea@example.org");
    type_into(find_widget(dialog, ADW_TYPE_ENTRY_ROW, "Password"), "12345678x");
    type_into(find_widget(dialog, ADW_TYPE_ENTRY_ROW, "Confirm Password"), "12345678x");
    ASSERT_TRUE(click(find_widget(dialog, GTK_TYPE_BUTTON, "Create Account")));
    ASSERT_TRUE(wait_until(
        [&] { return find_widget(dialog, ADW_TYPE_STATUS_PAGE, "Almost there") != nullptr; }));
    close_dialog(dialog);
    EXPECT_EQ(other.last_request().path, "/api/auth/register/");

    // The watch is attached while the answer is still held, because the window may go as soon as
    // the gate opens.
    FinalizeWatch login_gone(login);
    gate->open();
    ASSERT_TRUE(login_gone.wait());
    ASSERT_TRUE(wait_until([&] { return !collection_loads(server).empty(); }));
    EXPECT_EQ(collection_loads(server), std::vector<std::string>{"Token tok-a"});
    EXPECT_EQ(ludaro_app_get_client(app)->base_url(), server.base_url());
    EXPECT_EQ(text_of(*ludaro_app_get_config(app), "api_url"), server.base_url());
    EXPECT_EQ(stored_token("amy"), std::optional<std::string>("tok-a"));
  });
  EXPECT_FALSE(any_authorized(other));
  // One request, the registration, is all the second server may see: no sign-in, no collection
  // load and no token.
  EXPECT_EQ(other.request_count(), 1u) << "only the new account went there";
  default_token_store().clear_token(server.base_url(), "amy");
}

TEST_F(AppTest, ASecondSignInWindowNeverMovesTheSessionOfTheMainWindows) {
  ScriptedServer other;
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  // One answer is enough, since only the first of the two windows signs in.
  answer_sign_in(server, "tok-a", "amy");
  run([&] {
    g_application_activate(G_APPLICATION(app));
    const auto logins = login_windows();
    ASSERT_EQ(logins.size(), 2u);
    start_sign_in(GTK_WIDGET(logins[0]), server.base_url(), "amy");
    // The second sign-in window must stay open: a sign-in closes the window it came from and no
    // other.
    ASSERT_TRUE(
        wait_until([&] { return main_windows().size() == 1 && login_windows().size() == 1; }));
    auto* main = G_ACTION_GROUP(main_windows()[0]);
    // The first load has ended once a refresh may start.
    ASSERT_TRUE(wait_until([&] { return g_action_group_get_action_enabled(main, "refresh"); }));

    // The dialog is closed without creating an account, but the row now names the other server,
    // which must not affect the open session.
    close_dialog(open_account_dialog(GTK_WIDGET(logins[1]), other.base_url()));
    g_action_group_activate_action(main, "refresh", nullptr);
    // The first load and the refresh make 2. Adding up both servers ends the wait even if the
    // refresh went to the wrong one, and the next check then shows where it went.
    ASSERT_TRUE(wait_until(
        [&] { return collection_loads(server).size() + collection_loads(other).size() == 2; }));
    EXPECT_EQ(collection_loads(server), (std::vector<std::string>{"Token tok-a", "Token tok-a"}));
  });
  EXPECT_FALSE(any_authorized(other));
  EXPECT_EQ(other.request_count(), 0u);
  default_token_store().clear_token(server.base_url(), "amy");
}

// The handover alone moves the session, whatever address the client had before:
// its server, its token and the file's "api_url" change together.
TEST_F(AppTest, ASignInMovesTheClientsServerAndTokenWithTheFile) {
  ScriptedServer before;
  // An address without a token is not a session, so the run starts with the sign-in window but
  // with the client already set to this server.
  write_config(R"({"api_url": ")" + before.base_url() + R"("})");
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  run([&] {
    ASSERT_NE(only_login_window(), nullptr);
    // Holding on to this client checks that the handover changes the existing object, so that code
    // which already has it sees the new server and token.
    const std::shared_ptr<APIClient> client = ludaro_app_get_client(app);
    ASSERT_EQ(client->base_url(), before.base_url());

    // Called directly, with no sign-in window or request involved, so what follows is the work of
    // the handover alone.
    ludaro_app_on_login_ok(app, "tok-z", "zed", server.base_url());
    EXPECT_EQ(client->base_url(), server.base_url());
    EXPECT_EQ(client->token(), std::optional<std::string>("tok-z"));
    EXPECT_EQ(text_of(*ludaro_app_get_config(app), "api_url"), server.base_url());
    EXPECT_EQ(text_of(config_file(), "api_url"), server.base_url());
    EXPECT_EQ(stored_token("zed"), std::optional<std::string>("tok-z"));
    ASSERT_TRUE(wait_until(
        [&] { return collection_loads(server).size() + collection_loads(before).size() == 1; }));
    EXPECT_EQ(collection_loads(server), std::vector<std::string>{"Token tok-z"});
  });
  EXPECT_EQ(before.request_count(), 0u);
  default_token_store().clear_token(server.base_url(), "zed");
}

TEST_F(AppTest, SigningOutOfOneMainWindowClosesThemAll) {
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  run([&] {
    sign_in("tok-4", "dee");
    g_application_activate(G_APPLICATION(app));
    const auto windows = main_windows();
    ASSERT_EQ(windows.size(), 2u);
    // The window that is not signed out from has the shortcuts and a dialog open.
    GtkWidget* behind = GTK_WIDGET(windows[1]);
    ASSERT_TRUE(activate_action(behind, "win.shortcuts"));
    ASSERT_TRUE(activate_action(behind, "win.about"));
    const auto shortcuts = windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW);
    ASSERT_EQ(shortcuts.size(), 1u);
    AdwDialog* about = adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(behind));
    ASSERT_NE(about, nullptr);

    // Each watch is held by pointer and so stays at its address while the vector grows.
    std::vector<std::unique_ptr<FinalizeWatch>> watches;
    // One flag per window in a fixed array, so the addresses given to the weak notes stay valid
    // through the loop.
    bool login_open_when_went[2] = {false, false};
    for (std::size_t i = 0; i < windows.size(); ++i) {
      g_object_weak_ref(G_OBJECT(windows[i]), note_login_open, &login_open_when_went[i]);
      watches.push_back(std::make_unique<FinalizeWatch>(windows[i]));
    }
    // The shortcuts window and the dialog are watched too, since either could keep the window
    // behind it alive.
    watches.push_back(std::make_unique<FinalizeWatch>(shortcuts[0]));
    watches.push_back(std::make_unique<FinalizeWatch>(about));

    // Only the first window is told to sign out; the second has to go because the session they
    // share has ended.
    ASSERT_TRUE(activate_action(GTK_WIDGET(windows[0]), "win.logout"));
    for (auto& watch : watches) {
      EXPECT_TRUE(watch->wait());
    }
    EXPECT_TRUE(login_open_when_went[0]);
    EXPECT_TRUE(login_open_when_went[1]);
    EXPECT_TRUE(main_windows().empty());
    EXPECT_EQ(login_windows().size(), 1u);
    EXPECT_EQ(ludaro_app_get_client(app)->token(), std::nullopt);
  });
  EXPECT_EQ(stored_token("dee"), std::nullopt);
}

TEST_F(AppTest, ASignInOfAnotherAccountOrServerEndsTheSessionBefore) {
  ScriptedServer other;
  server.set_default("GET", "/api/collection/", Answer::json("[]"));
  other.set_default("GET", "/api/collection/", Answer::json("[]"));
  // A session is a server together with a user. Changing either one ends the first session;
  // signing in again with both the same only renews its token.
  const struct {
    const char* name;
    ScriptedServer* second_server;
    const char* second_user;
    bool ends_first;
  } cases[] = {
      {"another account on the same server", &server, "yan", true},
      {"the same account on another server", &other, "xia", true},
      {"the same account on the same server", &server, "xia", false},
  };
  TokenStore& store = default_token_store();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a file without a session, which replaces whatever the case before it
    // saved.
    write_config(R"({"api_url": ")" + server.base_url() + R"("})");
    const std::string second_url = c.second_server->base_url();
    answer_sign_in(server, "tok-x", "xia");
    // When both sign-ins go to the same server, the answers are used in the order queued: "tok-x"
    // for the first window, then "tok-y" for the second.
    answer_sign_in(*c.second_server, "tok-y", c.second_user);
    run([&] {
      g_application_activate(G_APPLICATION(app));
      const auto logins = login_windows();
      ASSERT_EQ(logins.size(), 2u);
      start_sign_in(GTK_WIDGET(logins[0]), server.base_url(), "xia");
      // The first sign-in must be finished before the second starts, or the two queued answers
      // could reach the wrong windows.
      ASSERT_TRUE(wait_until([&] { return main_windows().size() == 1; }));
      GtkWindow* first = main_windows()[0];
      FinalizeWatch first_gone(first);
      // Something stands open over the first session's window.
      ASSERT_TRUE(activate_action(GTK_WIDGET(first), "win.about"));

      FinalizeWatch second_login_gone(logins[1]);
      start_sign_in(GTK_WIDGET(logins[1]), second_url, c.second_user);
      ASSERT_TRUE(second_login_gone.wait());
      if (c.ends_first) {
        EXPECT_TRUE(first_gone.wait());
      } else {
        // Pending work is run first, so a close that was merely delayed would show before the
        // window is declared still alive.
        drain();
        EXPECT_FALSE(first_gone.finalized());
      }
      EXPECT_EQ(main_windows().size(), c.ends_first ? 1u : 2u);
      // In the third case both sign-ins share one keyring entry, so "tok-y" replaces "tok-x". In
      // the other two the first session's entry must be gone.
      EXPECT_EQ(store.lookup_token(server.base_url(), "xia"),
                c.ends_first ? std::nullopt : std::optional<std::string>("tok-y"));
      EXPECT_EQ(store.lookup_token(second_url, c.second_user), std::optional<std::string>("tok-y"));
      EXPECT_EQ(ludaro_app_get_client(app)->base_url(), second_url);
      EXPECT_EQ(ludaro_app_get_client(app)->token(), std::optional<std::string>("tok-y"));
    });
    // Both entries are cleared so that no token reaches the next case. In the third case the two
    // calls name the same entry.
    store.clear_token(server.base_url(), "xia");
    store.clear_token(second_url, c.second_user);
  }
}

// Run by its own test entry with a session bus address that leads nowhere.
TEST_F(AppTest, WithoutASecretServiceASignInLastsOneRun) {
  if (g_getenv("LUDARO_TEST_NO_SECRET_SERVICE") == nullptr) {
    GTEST_SKIP() << "runs in the test without a Secret Service";
  }
  // The sign-in itself has to succeed, although there is no keyring to take the token.
  run([&] { sign_in("tok-3", "cat"); });
  Json file = config_file();
  EXPECT_EQ(text_of(file, "username"), "cat");
  // A token that cannot be stored is not written to the file instead; the key still holds null.
  EXPECT_TRUE(member(file, "token") != nullptr && member(file, "token")->is_null());
  // The second start finds a user name but no token anywhere, so it asks for a sign-in and offers
  // the server used last.
  run([&] {
    GtkWidget* login = only_login_window();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(api_url_row(login), server.base_url());
  });
}

}  // namespace
}  // namespace ludaro::ui
