// The account creation dialog against the scripted server.
#include <memory>
#include <optional>
#include <string>

#include "api_client.h"
#include "harness.h"
#include "register_dialog.h"
#include "scripted_server.h"
#include "signup.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::ScriptedServer;

// Tests the sign-up form from its opening state through local checks, the request it sends,
// refusals and the panel shown on success. Tests that send something queue an answer first, then
// open the dialog, fill the rows and press the button or Enter. They wait until the panel has
// replaced the form or the button is usable again, and compare the visible text and the recorded
// request. The fixture owns one client and one host window, so a test can change the client's
// address or open several dialogs in turn.
constexpr const char* REGISTER = "/api/auth/register/";
// Expected on the panel when a successful answer has no detail to show.
constexpr const char* DEFAULT_DESCRIPTION =
    "Check your email for a verification link before signing in.";

class RegisterDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    client = std::make_shared<APIClient>(server.base_url());
    // A plain application window stands in for the main window, since a dialog has to be presented
    // over some window.
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    gtk_window_set_default_size(GTK_WINDOW(host), 480, 700);
    gtk_window_present(GTK_WINDOW(host));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  void open() {
    dialog = GTK_WIDGET(ludaro_register_dialog_new(client));
    adw_dialog_present(ADW_DIALOG(dialog), host);
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
  }

  GtkWidget* row(const char* title) { return find_widget(dialog, ADW_TYPE_ENTRY_ROW, title); }
  // The button's label changes while a request runs, so both labels are tried. Null means the form
  // is gone, which happens after a success.
  GtkWidget* create_button() {
    for (const char* label : {"Create Account", "Creating\u2026"}) {
      if (GtkWidget* button = find_widget(dialog, GTK_TYPE_BUTTON, label)) {
        return button;
      }
    }
    return nullptr;
  }
  GtkWidget* error_label() { return find_with_class(dialog, GTK_TYPE_LABEL, "error"); }
  // A hidden label counts as no error, and so does a missing one. The null check comes first
  // because the visibility query needs a widget.
  bool error_shown() { return error_label() != nullptr && gtk_widget_get_visible(error_label()); }
  AdwStatusPage* done_page() {
    auto* page = find_widget(dialog, ADW_TYPE_STATUS_PAGE, "Almost there");
    return page != nullptr ? ADW_STATUS_PAGE(page) : nullptr;
  }

  void fill(const std::string& username, const std::string& email, const std::string& full_name,
            const std::string& password, const std::string& confirm) {
    type_into(row("Username"), username);
    type_into(row("Email"), email);
    type_into(row("Full Name (optional)"), full_name);
    type_into(row("Password"), password);
    type_into(row("Confirm Password"), confirm);
  }

  void fill_valid() { fill("neo", "neo@example.org", "", "12345678x", "12345678x"); }

  // The call has come back: the panel replaced the form, or the button is usable again.
  bool wait_for_answer() {
    // The panel is tested first because create_button returns null once the form has been
    // replaced. Call this after a submission has started, as an idle form satisfies it at once.
    return wait_until(
        [this] { return done_page() != nullptr || gtk_widget_get_sensitive(create_button()); });
  }

  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  GtkWidget* host = nullptr;
  GtkWidget* dialog = nullptr;
};

TEST_F(RegisterDialogTest, OpensOnTheClientsServer) {
  open();
  EXPECT_EQ(widget_text(dialog), "Create Account");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 420);
  auto* group = find_widget(dialog, ADW_TYPE_PREFERENCES_GROUP, "Create an account");
  ASSERT_NE(group, nullptr);
  EXPECT_NE(find_widget(group, GTK_TYPE_LABEL, "on " + server.base_url()), nullptr);
  for (const char* title :
       {"Username", "Email", "Full Name (optional)", "Password", "Confirm Password"}) {
    EXPECT_NE(row(title), nullptr) << title;
  }
  EXPECT_TRUE(ADW_IS_PASSWORD_ENTRY_ROW(row("Password")));
  EXPECT_TRUE(ADW_IS_PASSWORD_ENTRY_ROW(row("Confirm Password")));
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "At least 8 characters, and not all numbers."),
            nullptr);
  EXPECT_FALSE(error_shown());
  EXPECT_EQ(widget_text(create_button()), "Create Account");
  EXPECT_TRUE(gtk_widget_get_sensitive(create_button()));
}

TEST_F(RegisterDialogTest, TheServerAddressInTheDescriptionIsShownLiterally) {
  // Set before open, because the description is checked as the dialog first shows it. The address
  // holds markup characters to prove that they are displayed and not interpreted.
  client->set_base_url("http://127.0.0.1:1/a&b<c>");
  open();
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "on http://127.0.0.1:1/a&b<c>"), nullptr);
}

TEST_F(RegisterDialogTest, EnterWalksThroughTheFormAndSubmitsFromTheConfirmation) {
  server.push("POST", REGISTER, Answer::json(R"({"detail": "ok"})", 201));
  open();
  fill_valid();
  const char* order[] = {"Username", "Email", "Full Name (optional)", "Password",
                         "Confirm Password"};
  // Four presses for five rows: i runs from 0 to 3, and each press must move the focus from
  // order[i] to order[i + 1]. The last row is left out because Enter submits there.
  for (int i = 0; i + 1 < 5; ++i) {
    press_enter(row(order[i]));
    EXPECT_TRUE(has_focus_within(row(order[i + 1]))) << order[i];
  }
  // Moving through the form must send nothing, even though it is already filled in validly.
  EXPECT_EQ(server.request_count(), 0u);
  press_enter(row("Confirm Password"));
  ASSERT_TRUE(wait_for_answer());
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(RegisterDialogTest, SendsTrimmedFieldsAndPasswordsAsTyped) {
  server.push("POST", REGISTER, Answer::json(R"({"detail": "Sent."})", 201));
  // Gives the client a session, so that the missing Authorization header below is the dialog's
  // choice and not just the lack of a token.
  client->set_token("a-session");
  open();
  // The blanks around the first three values are to be trimmed, but those around the passwords
  // belong to the password and must survive.
  fill("  neo\t", " neo@example.org ", "  Thomas A. Anderson  ", " 12345678x ", " 12345678x ");
  ASSERT_TRUE(click(create_button()));
  ASSERT_TRUE(wait_for_answer());
  const test::Request request = server.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, REGISTER);
  // Compared as text, so the order of the keys matters as well. The full name travels as
  // "first_name", and the confirmation is not sent.
  EXPECT_EQ(request.body, R"({"username":"neo","email":"neo@example.org","password":" 12345678x ",)"
                          R"("first_name":"Thomas A. Anderson"})");
  EXPECT_FALSE(request.header("Authorization").has_value());
  // Creating an account signs nobody in.
  EXPECT_EQ(client->token(), std::optional<std::string>("a-session"));
}

TEST_F(RegisterDialogTest, AnEmptyFullNameIsSentAsEmptyText) {
  server.push("POST", REGISTER, Answer::json("{}", 201));
  open();
  // A full name of blanks is reduced to empty text, yet its key stays in the body. The four-digit
  // password goes out despite the hint in the form, so judging its strength is left to the server.
  fill("neo", "neo@example.org", "   ", "1234", "1234");
  ASSERT_TRUE(click(create_button()));
  ASSERT_TRUE(wait_for_answer());
  EXPECT_EQ(server.last_request().body,
            R"({"username":"neo","email":"neo@example.org","password":"1234","first_name":""})");
}

TEST_F(RegisterDialogTest, LocalProblemsAreShownAndNothingIsSent) {
  // The row with no user name and two different passwords expects the missing-fields message, so
  // that check comes before the comparison. In the last row the passwords differ by one trailing
  // blank, which must count as a mismatch.
  const struct {
    const char* username;
    const char* email;
    const char* password;
    const char* confirm;
    std::string_view message;
  } cases[] = {
      {"", "neo@example.org", "12345678x", "12345678x", MISSING_FIELDS},
      {"  ", "neo@example.org", "12345678x", "12345678x", MISSING_FIELDS},
      {"neo", " ", "12345678x", "12345678x", MISSING_FIELDS},
      {"neo", "neo@example.org", "", "", MISSING_FIELDS},
      {"", "neo@example.org", "a", "b", MISSING_FIELDS},
      {"neo", "neo@example.org", "12345678x", "12345678x ", PASSWORD_MISMATCH},
  };
  // One dialog serves all the cases, so each message also has to replace the one before it.
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message));
    fill(c.username, c.email, "", c.password, c.confirm);
    ASSERT_TRUE(click(create_button()));
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(shown_text(error_label()), c.message);
    EXPECT_EQ(widget_text(create_button()), "Create Account");
    EXPECT_TRUE(gtk_widget_get_sensitive(create_button()));
  }
  drain();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(RegisterDialogTest, WhileCreatingTheButtonRestsAndASecondStartIsIgnored) {
  Answer slow = Answer::json(R"({"detail": "Sent."})", 201);
  slow.delay_before_head = std::chrono::milliseconds(300);
  server.push("POST", REGISTER, slow);
  open();
  // The missing email provokes a local error without a request, so the next start has a visible
  // message to clear.
  fill("neo", "", "", "x", "x");
  ASSERT_TRUE(click(create_button()));
  ASSERT_TRUE(error_shown());

  fill_valid();
  ASSERT_TRUE(click(create_button()));
  // Checked without waiting: the label, the sensitivity and the cleared error must all change as
  // soon as the click is handled.
  EXPECT_EQ(widget_text(create_button()), "Creating\u2026");
  EXPECT_FALSE(gtk_widget_get_sensitive(create_button()));
  EXPECT_FALSE(error_shown());
  // Enter in the last row submits without using the button, so the button's insensitivity alone
  // would not stop a second request.
  press_enter(row("Confirm Password"));
  EXPECT_FALSE(error_shown());

  ASSERT_TRUE(wait_for_answer());
  // The wait above also ends on a refusal, so the panel is checked separately.
  ASSERT_NE(done_page(), nullptr);
  // A second request would have gone out at once, long before this answer.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(RegisterDialogTest, ARefusalRestoresTheButtonAndKeepsTheForm) {
  test::RefusingPort refusing;
  // Field errors are joined from the first message of each field: "One." and "Two." appear, the
  // empty email list adds nothing and "Three." is dropped. A 429 shows a fixed text in place of
  // the server's detail.
  const struct {
    const char* name;
    std::optional<Answer> answer;
    const char* message;
  } cases[] = {
      {"field errors",
       Answer::json(R"({"username": ["One."], "email": [], "password": ["Two.", "Three."]})", 400),
       "One. Two."},
      {"throttled", Answer::json(R"({"detail": "Slow down."})", 429),
       "Too many sign-ups from this connection. Try again later."},
      {"server trouble", Answer::json("{}", 500), "The server had a problem. Try again shortly."},
      {"unreachable", std::nullopt,
       "Can't reach the server. Check the address and your connection."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) {
      client->set_base_url(server.base_url());
      server.push("POST", REGISTER, *c.answer);
    } else {
      // An address that refuses connections, used in the case that has no scripted answer.
      client->set_base_url(refusing.base_url());
    }
    open();
    fill(" neo ", "neo@example.org", "Neo", "1234", "1234");
    ASSERT_TRUE(click(create_button()));
    ASSERT_TRUE(wait_for_answer());
    EXPECT_EQ(done_page(), nullptr);
    EXPECT_EQ(widget_text(create_button()), "Create Account");
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(shown_text(error_label()), c.message);
    // The form keeps the typed text with its blanks. Trimming applies to what is sent and must not
    // rewrite the entry.
    EXPECT_EQ(text_of_editable(row("Username")), " neo ");
    EXPECT_EQ(text_of_editable(row("Email")), "neo@example.org");
    EXPECT_EQ(text_of_editable(row("Full Name (optional)")), "Neo");
    EXPECT_EQ(text_of_editable(row("Password")), "1234");
    EXPECT_EQ(text_of_editable(row("Confirm Password")), "1234");

    // Each case opens its own dialog, so this one is closed and seen to be finalized before the
    // next begins.
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    EXPECT_TRUE(watch.wait());
  }
}

TEST_F(RegisterDialogTest, SuccessReplacesTheFormWithThePanel) {
  const std::string markup = "Mail sent to <b>neo</b> & \"friends\" \u2013 check it.";
  const struct {
    const char* name;
    std::string body;
    std::string description;
  } cases[] = {
      {"detail with markup characters",
       R"({"detail": "Mail sent to <b>neo</b> & \"friends\" )"
       "\u2013 check it.\"}",
       markup},
      {"no detail", R"({"id": 7})", DEFAULT_DESCRIPTION},
      {"null detail", R"({"detail": null})", ""},
      {"not an object", R"(["detail"])", DEFAULT_DESCRIPTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("POST", REGISTER, Answer::json(c.body, 201));
    open();
    fill_valid();
    ASSERT_TRUE(click(create_button()));
    ASSERT_TRUE(wait_for_answer());
    AdwStatusPage* page = done_page();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(adw_status_page_get_icon_name(page), "mail-unread-symbolic");
    // An empty description leaves no text to search for, so the page's property is compared
    // directly. The other cases look for the label as shown, which proves that markup characters
    // appear literally.
    if (c.description.empty()) {
      EXPECT_STREQ(adw_status_page_get_description(page), "");
    } else {
      EXPECT_NE(find_widget(GTK_WIDGET(page), GTK_TYPE_LABEL, c.description), nullptr);
    }
    // The form is gone; the header bar and the dialog stay.
    EXPECT_EQ(create_button(), nullptr);
    EXPECT_EQ(row("Username"), nullptr);
    EXPECT_FALSE(find_all(dialog, ADW_TYPE_HEADER_BAR).empty());
    // Still one register dialog in the window: the panel takes the form's place and does not open
    // a second dialog over it.
    EXPECT_EQ(find_all(host, LUDARO_TYPE_REGISTER_DIALOG).size(), 1u);

    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    EXPECT_TRUE(watch.wait());
  }
}

TEST_F(RegisterDialogTest, ALateAnswerAfterCloseChangesOnlyTheClosedDialog) {
  // Covers both outcomes, as a success would build the panel and a refusal would write the error
  // label of a dialog that is already closed.
  for (int status : {201, 400}) {
    SCOPED_TRACE(status);
    Answer slow = Answer::json(R"({"username": ["Taken."]})", status);
    slow.delay_before_head = std::chrono::milliseconds(200);
    server.push("POST", REGISTER, slow);
    open();
    fill_valid();
    ASSERT_TRUE(click(create_button()));
    // Created before closing, so the finalization cannot be missed.
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    // The pending answer keeps the closed dialog alive until it has been handled there.
    EXPECT_FALSE(watch.finalized());
    EXPECT_TRUE(watch.wait());
    // Being kept alive by the pending answer must not leave the dialog attached to the window,
    // which is still open here.
    EXPECT_TRUE(find_all(host, LUDARO_TYPE_REGISTER_DIALOG).empty());
  }
}

TEST_F(RegisterDialogTest, ALateAnswerAfterItsWindowClosedTouchesNothing) {
  Answer slow = Answer::json(R"({"username": ["Taken."]})", 400);
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("POST", REGISTER, slow);
  open();
  fill_valid();
  ASSERT_TRUE(click(create_button()));
  // The dialog and its window are watched separately, because the pending request must keep
  // neither of them alive for good.
  FinalizeWatch dialog_watch(dialog);
  FinalizeWatch host_watch(host);
  gtk_window_destroy(GTK_WINDOW(host));
  // The window is destroyed, so the fixture must not keep a pointer to it.
  host = nullptr;
  EXPECT_TRUE(host_watch.wait());
  EXPECT_TRUE(dialog_watch.wait());
  // The one request is the submission itself. Closing the window during the call must not send it
  // again.
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace ludaro::ui
