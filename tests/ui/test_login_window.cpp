// The sign-in window against the scripted server.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_client.h"
#include "harness.h"
#include "login_window.h"
#include "register_dialog.h"
#include "scripted_server.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::ScriptedServer;

// Queued answers and path checks share this constant, so both sides of a test always mean the same
// endpoint.
constexpr const char* LOGIN = "/api/auth/login/";

// One call of the window's completion callback, frozen as it happened. The defaulted equality lets
// a test compare all four fields in a single expectation, so a wrong flag fails just like a wrong
// token.
struct Handover {
  std::string token;
  std::string username;
  std::string api_url;
  bool window_still_open = false;
  bool operator==(const Handover&) const = default;
};

// Fixture holding one client, at most one current window and the list of handovers the callback
// has recorded. Tests act on the widgets, then poll that list or the button, because the answer
// arrives later through the main loop. Members are destroyed in reverse order, so the fixture's
// share of the client goes before the server it talks to.
class LoginWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    client = std::make_shared<APIClient>(server.base_url());
  }

  // Drops the pointer without destroying the window here, then lets the base class finish,
  // mirroring the order in SetUp.
  void TearDown() override {
    window = nullptr;
    UiTest::TearDown();
  }

  // A fresh sign-in window over `client`; the last one is closed first.
  void open() {
    // A window that has closed itself must be set to null by the test first, otherwise this would
    // destroy an object that may already be gone.
    if (window != nullptr) {
      // The watch has to exist before the destroy call, since afterwards the pointer may no longer
      // be valid to attach to.
      FinalizeWatch watch(window);
      gtk_window_destroy(GTK_WINDOW(window));
      ASSERT_TRUE(watch.wait());
    }
    window = GTK_WIDGET(ludaro_login_window_new(
        test_application(), client,
        [this](const std::string& token, const std::string& username, const std::string& api_url) {
          // The open state is read inside the callback because the window closes after a success;
          // asking later would always find it closed. The lambda captures the fixture, so it must
          // run while the fixture lives.
          handovers.push_back({token, username, api_url, window_open()});
        }));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(window); }));
  }

  // Asks for windows by type instead of using the window member, so it still answers after a test
  // has set that member to null.
  bool window_open() const { return !windows_of_type(LUDARO_TYPE_LOGIN_WINDOW).empty(); }

  // Widgets are looked up again on each call, so nothing stale is kept when open() replaces the
  // window. The window member must not be null when these helpers are used.
  GtkWidget* row(const char* title) { return find_widget(window, ADW_TYPE_ENTRY_ROW, title); }
  GtkWidget* button(const char* label) { return find_widget(window, GTK_TYPE_BUTTON, label); }
  GtkWidget* sign_in() { return button("Sign In"); }
  GtkWidget* error_label() { return find_with_class(window, GTK_TYPE_LABEL, "error"); }
  GtkWidget* server_row() { return find_widget(window, ADW_TYPE_EXPANDER_ROW, "Server"); }
  bool expanded() { return adw_expander_row_get_expanded(ADW_EXPANDER_ROW(server_row())); }
  bool error_shown() { return gtk_widget_get_visible(error_label()); }
  std::string error_text() { return shown_text(error_label()); }

  void fill(const std::string& username, const std::string& password) {
    type_into(row("Username"), username);
    type_into(row("Password"), password);
  }

  // Waits until the call has come back and the button is usable again, or a handover.
  bool wait_for_answer() {
    // Call this after a click that has already disabled the button; an idle button satisfies the
    // condition at once. Both outcomes end the wait, so callers check handovers or the error text
    // to tell them apart.
    return wait_until([this] { return gtk_widget_get_sensitive(sign_in()) || !handovers.empty(); });
  }

  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  GtkWidget* window = nullptr;
  std::vector<Handover> handovers;
};

TEST_F(LoginWindowTest, OpensIdleOnTheClientsServer) {
  open();
  EXPECT_EQ(widget_text(window), "ludaro");
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
  int width = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &width, nullptr);
  EXPECT_EQ(width, 400);

  auto* branding = ADW_STATUS_PAGE(find_widget(window, ADW_TYPE_STATUS_PAGE, "ludaro"));
  ASSERT_NE(branding, nullptr);
  EXPECT_STREQ(adw_status_page_get_description(branding), "Tabletop Ledger");
  EXPECT_STREQ(adw_status_page_get_icon_name(branding), "ludaro-dice-symbolic");

  auto* header = ADW_HEADER_BAR(find_all(window, ADW_TYPE_HEADER_BAR).at(0));
  EXPECT_FALSE(adw_header_bar_get_show_start_title_buttons(header));
  EXPECT_FALSE(adw_header_bar_get_show_end_title_buttons(header));

  ASSERT_NE(row("Username"), nullptr);
  ASSERT_NE(row("Password"), nullptr);
  // A password entry row is a subclass of the entry row, which is why row() finds it by the parent
  // type.
  EXPECT_TRUE(ADW_IS_PASSWORD_ENTRY_ROW(row("Password")));
  ASSERT_NE(button("New here? Create an account"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(sign_in()));
  EXPECT_FALSE(error_shown());
  EXPECT_FALSE(expanded());
  // The address row can be read although the expander around it is still collapsed.
  EXPECT_EQ(text_of_editable(row("API URL")), server.base_url());
  EXPECT_TRUE(has_focus_within(row("Username")));
}

TEST_F(LoginWindowTest, EnterInTheUserNameMovesToThePassword) {
  open();
  press_enter(row("Username"));
  EXPECT_TRUE(has_focus_within(row("Password")));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(LoginWindowTest, SendsTheTrimmedUserNameAndThePasswordAsTyped) {
  server.push("POST", LOGIN, Answer::json(R"({"token": "tok-1", "username": "alice"})"));
  // With an old token in place, the missing Authorization header checked below shows that sign-in
  // leaves it out, not merely that there was none to send.
  client->set_token("an-old-token");
  open();
  FinalizeWatch watch(window);
  // Spaces, the tab and the no-break space around the name are trimmed, giving "alice", while the
  // password keeps its outer and inner spaces.
  fill(" \t alice\u00a0 ", " pa ss ");
  ASSERT_TRUE(click(sign_in()));

  ASSERT_TRUE(wait_until([this] { return !handovers.empty(); }));
  const test::Request request = server.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, LOGIN);
  // The body is compared as text, so key order and spacing count as well as the values.
  EXPECT_EQ(request.body, R"({"username":"alice","password":" pa ss "})");
  EXPECT_FALSE(request.header("Authorization").has_value());

  // The session goes to the application while this window is still open; then it closes.
  ASSERT_EQ(handovers.size(), 1u);
  EXPECT_EQ(handovers[0], (Handover{"tok-1", "alice", server.base_url(), true}));
  EXPECT_EQ(client->token(), std::optional<std::string>("tok-1"));
  window = nullptr;
  EXPECT_TRUE(watch.wait());
}

TEST_F(LoginWindowTest, AnAnswerWithoutAUserNameHandsOverAnEmptyOne) {
  for (const char* body : {R"({"token": "t"})", R"({"token": "t", "username": null})"}) {
    SCOPED_TRACE(body);
    // Without this the second round would find the first round's entry, stop waiting at once and
    // check the wrong answer.
    handovers.clear();
    server.push("POST", LOGIN, Answer::json(body));
    open();
    fill("bob", "secret");
    ASSERT_TRUE(click(sign_in()));
    ASSERT_TRUE(wait_until([this] { return !handovers.empty(); }));
    EXPECT_EQ(handovers[0].username, "");
    // The window closes itself after a success, so the next open() must not try to destroy it
    // again.
    window = nullptr;
  }
}

TEST_F(LoginWindowTest, EmptyFieldsAskForBothAndSendNothing) {
  const struct {
    const char* username;
    // The name " \t " counts as empty because it is trimmed before the check.
    const char* password;
  } cases[] = {{"", "secret"}, {" \t ", "secret"}, {"bob", ""}, {"", ""}};
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.username) + "/" + c.password);
    fill(c.username, c.password);
    // Typing a different address gives the check at the end of the loop something to detect; with
    // the original text an early change would go unnoticed.
    type_into(row("API URL"), "http://elsewhere.example");
    ASSERT_TRUE(click(sign_in()));
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(error_text(), "Enter your username and password.");
    // Enter in the password row leads to the same check as the button.
    press_enter(row("Password"));
    EXPECT_EQ(error_text(), "Enter your username and password.");
    EXPECT_TRUE(gtk_widget_get_sensitive(sign_in()));
    // The changed address was not applied.
    EXPECT_EQ(client->base_url(), server.base_url());
  }
  drain();
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(handovers.empty());
}

TEST_F(LoginWindowTest, TheServerRowIsAppliedAtSignInWithoutTrailingSlashes) {
  server.push("POST", LOGIN, Answer::json(R"({"token": "tok", "username": "bob"})"));
  // The client starts at an address other than the scripted server's, so each later check can tell
  // whether it has moved.
  client->set_base_url("http://127.0.0.1:9");
  open();
  // Blanks and all three slashes are removed, so the result equals the server's base URL exactly.
  type_into(row("API URL"), "  " + server.base_url() + "///  ");
  drain();
  EXPECT_EQ(client->base_url(), "http://127.0.0.1:9") << "applied while typing";
  fill("bob", "secret");
  ASSERT_TRUE(click(sign_in()));
  // The call is still in flight here: the request goes to the typed address, but the client takes
  // that address over only once the sign-in succeeds.
  EXPECT_EQ(client->base_url(), "http://127.0.0.1:9") << "moved before the sign-in succeeded";
  ASSERT_TRUE(wait_until([this] { return !handovers.empty(); }));
  EXPECT_EQ(server.last_request().path, LOGIN);
  EXPECT_EQ(handovers[0].api_url, server.base_url());
  EXPECT_EQ(client->base_url(), server.base_url());
}

TEST_F(LoginWindowTest, AnEmptyServerRowKeepsTheClientsAddress) {
  server.push("POST", LOGIN, Answer::json(R"({"token": "tok", "username": "bob"})"));
  open();
  // Three spaces trim to nothing, so the client's own address is used and handed over, while the
  // row keeps the text as typed.
  type_into(row("API URL"), "   ");
  fill("bob", "secret");
  ASSERT_TRUE(click(sign_in()));
  EXPECT_EQ(text_of_editable(row("API URL")), "   ");
  ASSERT_TRUE(wait_until([this] { return !handovers.empty(); }));
  EXPECT_EQ(client->base_url(), server.base_url());
  EXPECT_EQ(handovers[0].api_url, server.base_url());
}

TEST_F(LoginWindowTest, FailuresExplainThemselvesAndKeepTheForm) {
  test::RefusingPort refusing;
  test::SilentListener silent;
  const std::string ok = server.base_url();
  const struct {
    const char* name;
    std::string address;
    // Nothing is queued when this is empty, as with the refusing and silent addresses, which lead
    // away from the scripted server.
    std::optional<Answer> answer;
    const char* message;
    // True for the refused and the silent server, where the address itself may be wrong. A 401 or
    // 503 proves that something answered there, so the row stays closed.
    bool opens_server;
  } cases[] = {
      {"wrong password", ok, Answer::json(R"({"detail": "Invalid credentials"})", 401),
       "Incorrect username or password.", false},
      {"refused connection", refusing.base_url(), std::nullopt,
       "Can't reach the server. Check the address and your connection.", true},
      {"silent server", silent.base_url(), std::nullopt,
       "The server took too long to answer. Try again.", true},
      {"address without a scheme", "127.0.0.1:" + std::to_string(server.port()), std::nullopt,
       "Something went wrong.", false},
      {"server trouble", ok, Answer::json("{}", 503),
       "The server had a problem. Try again shortly.", false},
      {"no token", ok, Answer::json(R"({"username": "bob"})"), "Something went wrong.", false},
      {"empty token", ok, Answer::json(R"({"token": "", "username": "bob"})"),
       "Something went wrong.", false},
      {"token not a text", ok, Answer::json(R"({"token": 42})"), "Something went wrong.", false},
      {"not an object", ok, Answer::json(R"(["tok"])"), "Something went wrong.", false},
      {"not JSON", ok, Answer::text("text/html", "<html>hello</html>"), "Something went wrong.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The silent server is waited out with every time limit a fiftieth of the real one.
    client =
        std::make_shared<APIClient>(ok, std::nullopt, c.address == silent.base_url() ? 0.02 : 1.0);
    if (c.answer) {
      server.push("POST", LOGIN, *c.answer);
    }
    // A failed sign-in leaves its window open, so this replaces the previous one. The expander
    // therefore starts collapsed and its state reflects this case only.
    open();
    fill("  bob ", " secret ");
    type_into(row("API URL"), c.address);
    ASSERT_TRUE(click(sign_in()));
    // Checked before the main loop gets to run again; it also ensures that the wait below cannot
    // end on a button that was never disabled.
    EXPECT_FALSE(gtk_widget_get_sensitive(sign_in()));
    ASSERT_TRUE(wait_for_answer());

    EXPECT_TRUE(handovers.empty());
    EXPECT_TRUE(gtk_widget_get_sensitive(sign_in()));
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(error_text(), c.message);
    EXPECT_EQ(expanded(), c.opens_server);
    // Trimming affects what is sent, not what is shown: the rows keep the user's text, blanks
    // included, ready for another try.
    EXPECT_EQ(text_of_editable(row("Username")), "  bob ");
    EXPECT_EQ(text_of_editable(row("Password")), " secret ");
    EXPECT_EQ(text_of_editable(row("API URL")), c.address);
    EXPECT_EQ(client->token(), std::nullopt);
  }
}

TEST_F(LoginWindowTest, TheServerRowStaysOpenOnceOpened) {
  test::RefusingPort refusing;
  // The refusing address makes the first attempt fail in the way that opens the server row.
  client->set_base_url(refusing.base_url());
  open();
  fill("bob", "secret");
  ASSERT_TRUE(click(sign_in()));
  ASSERT_TRUE(wait_for_answer());
  ASSERT_TRUE(expanded());

  // A 401 does not open the row by itself, so finding it expanded afterwards means it stayed open
  // from the first attempt.
  server.push("POST", LOGIN, Answer::json("{}", 401));
  type_into(row("API URL"), server.base_url());
  ASSERT_TRUE(click(sign_in()));
  ASSERT_TRUE(wait_for_answer());
  EXPECT_EQ(error_text(), "Incorrect username or password.");
  EXPECT_TRUE(expanded());
}

TEST_F(LoginWindowTest, WhileSigningInTheButtonRestsAndASecondStartIsIgnored) {
  Answer slow = Answer::json("{}", 401);
  // The delay keeps the call in flight while the checks below run.
  slow.delay_before_head = std::chrono::milliseconds(300);
  server.push("POST", LOGIN, slow);
  open();
  // The empty password puts an error on display first, so the next start can be seen to hide it.
  fill("bob", "");
  ASSERT_TRUE(click(sign_in()));
  ASSERT_TRUE(error_shown());

  fill("bob", "secret");
  ASSERT_TRUE(click(sign_in()));
  EXPECT_FALSE(gtk_widget_get_sensitive(sign_in()));
  EXPECT_FALSE(error_shown());
  EXPECT_FALSE(click(sign_in()));
  // Enter does not go through the disabled button, so the window has to ignore a second start on
  // its own.
  press_enter(row("Password"));
  EXPECT_FALSE(error_shown());

  ASSERT_TRUE(wait_for_answer());
  EXPECT_EQ(error_text(), "Incorrect username or password.");
  // A second sign-in would have been sent at once, long before this answer.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(LoginWindowTest, ALateFailureAfterCloseChangesOnlyTheClosedWindow) {
  Answer slow = Answer::json("{}", 401);
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("POST", LOGIN, slow);
  open();
  fill("bob", "secret");
  GtkWidget* button = sign_in();
  ASSERT_TRUE(click(button));
  FinalizeWatch watch(window);
  gtk_window_close(GTK_WINDOW(window));
  window = nullptr;
  EXPECT_FALSE(window_open());
  // The pending answer keeps the closed window alive until it has been handled there.
  EXPECT_FALSE(watch.finalized());
  // The request still reaches the server although the window was closed right after the click.
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_TRUE(watch.wait());
  EXPECT_TRUE(handovers.empty());
}

TEST_F(LoginWindowTest, ALateSuccessAfterCloseStillHandsOverTheSession) {
  Answer slow = Answer::json(R"({"token": "late", "username": "bob"})");
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("POST", LOGIN, slow);
  open();
  fill("bob", "secret");
  ASSERT_TRUE(click(sign_in()));
  FinalizeWatch watch(window);
  gtk_window_close(GTK_WINDOW(window));
  window = nullptr;
  // The pending answer keeps the window alive, so its finalization also means the answer has been
  // handled and the handovers can be checked without another wait.
  EXPECT_TRUE(watch.wait());
  ASSERT_EQ(handovers.size(), 1u);
  // The last field is false because the window had already closed when the callback ran; the
  // session is delivered and the client's token set all the same.
  EXPECT_EQ(handovers[0], (Handover{"late", "bob", server.base_url(), false}));
  EXPECT_EQ(client->token(), std::optional<std::string>("late"));
}

TEST_F(LoginWindowTest, TheAccountButtonOpensTheDialogForTheTypedAddress) {
  open();
  type_into(row("API URL"), " http://accounts.example:8000/ ");
  ASSERT_TRUE(click(button("New here? Create an account")));
  // The typed address goes to the dialog alone; the client stays where it was.
  EXPECT_EQ(client->base_url(), server.base_url());

  std::vector<GtkWidget*> dialogs;
  ASSERT_TRUE(wait_until([&] {
    dialogs = find_anywhere(LUDARO_TYPE_REGISTER_DIALOG);
    return !dialogs.empty();
  }));
  ASSERT_EQ(dialogs.size(), 1u);
  GtkWidget* dialog = dialogs[0];
  // The label shows the address with the blanks and the trailing slash removed.
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "on http://accounts.example:8000"), nullptr);
  EXPECT_EQ(server.request_count(), 0u);

  FinalizeWatch watch(dialog);
  ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
  EXPECT_TRUE(watch.wait());
  // Closing the dialog leaves the sign-in window as it was.
  EXPECT_EQ(text_of_editable(row("API URL")), " http://accounts.example:8000/ ");
  EXPECT_TRUE(gtk_widget_get_sensitive(sign_in()));
}

}  // namespace
}  // namespace ludaro::ui
