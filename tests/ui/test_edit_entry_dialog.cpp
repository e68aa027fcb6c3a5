// The edit-entry dialog against the scripted server.
#include <memory>
#include <string>
#include <vector>

#include "api_client.h"
#include "edit_entry_dialog.h"
#include "harness.h"
#include "main_window_fixture.h"
#include "record_types.h"
#include "scripted_server.h"
#include "text_util.h"
#include "widgets.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::ScriptedServer;

constexpr const char* ENTRY_PATH = "/api/collection/5/";

// Drives the real dialog through its widgets. open() builds entry 5, presents the dialog on a host
// window and collects in updated what its entry-updated signal carries. A test queues an answer on
// server, edits the rows, saves, and then checks the request body, the signal and whether the
// dialog went away.
class EditEntryDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    client = std::make_shared<APIClient>(server.base_url());
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    gtk_window_set_default_size(GTK_WINDOW(host), 480, 700);
    gtk_window_present(GTK_WINDOW(host));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  // extra holds members of the entry itself, such as status, personal_rating or notes, not members
  // of its game. A failed ASSERT here returns only from this helper, so the test that called it
  // still runs on.
  void open(const Json& extra = Json::object(), const std::string& title = "Azul") {
    CollectionEntryPtr entry = make_entry(entry_json(5, title, {}, extra));
    ASSERT_NE(entry, nullptr);
    open(entry);
  }

  void open(CollectionEntryPtr entry) {
    // Emptied at each opening, so a test that loops over cases can expect exactly one update per
    // save.
    updated.clear();
    dialog = GTK_WIDGET(ludaro_edit_entry_dialog_new(client, std::move(entry)));
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast. The list is passed as user data and lives in the fixture, so it stays valid when
    // the signal comes after the dialog was closed.
    g_signal_connect(
        dialog, "entry-updated",
        G_CALLBACK(+[](GtkWidget*, LudaroEntry* boxed, std::vector<CollectionEntryPtr>* seen) {
          seen->push_back(boxed->entry);
        }),
        &updated);
    adw_dialog_present(ADW_DIALOG(dialog), host);
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
  }

  // The entry as a record that holds no status at all.
  static CollectionEntryPtr without_status(const Json& extra) {
    // The parsed entry is copied into a record of its own so that its status can be wiped. A
    // status given in extra is lost: "played" would open on index 3, but after the wipe the dialog
    // has to fall back to index 0.
    auto entry = std::make_shared<CollectionEntry>(*make_entry(entry_json(5, "Azul", {}, extra)));
    entry->status.clear();
    return entry;
  }

  // Rows are looked up afresh at each call, so after another open() these helpers reach the new
  // dialog. A row pointer kept from an earlier one would not.
  AdwComboRow* status_row() { return find<AdwComboRow>(dialog, ADW_TYPE_COMBO_ROW, "Status"); }
  AdwSpinRow* rating_row() { return find<AdwSpinRow>(dialog, ADW_TYPE_SPIN_ROW, "My Rating"); }
  GtkTextBuffer* notes() {
    auto views = find_all(dialog, GTK_TYPE_TEXT_VIEW);
    return views.empty() ? nullptr : gtk_text_view_get_buffer(GTK_TEXT_VIEW(views.front()));
  }
  std::string notes_text() {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(notes(), &start, &end);
    // The buffer hands over a newly allocated string; it is freed on return, after the std::string
    // result has copied it.
    g_autofree char* text = gtk_text_buffer_get_text(notes(), &start, &end, false);
    return text;
  }
  GtkWidget* save_button() { return find_widget(dialog, GTK_TYPE_BUTTON, "Save Changes"); }
  AdwBanner* banner() {
    auto banners = find_all(dialog, ADW_TYPE_BANNER);
    return banners.empty() ? nullptr : ADW_BANNER(banners.front());
  }
  std::string banner_shown() {
    // A hidden banner counts as no text even if an old title is still set on it. The title comes
    // back as markup, so a "<" in the message reads "&lt;" here.
    return adw_banner_get_revealed(banner()) ? adw_banner_get_title(banner()) : "";
  }

  // Saves, and waits until the dialog has heard back.
  void save() {
    // Counted before the click, so that the wait below is for this save's request and not for an
    // earlier one.
    const std::size_t before = server.request_count();
    ASSERT_TRUE(click(save_button()));
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    // A success shows as an update, a failure as a button that can be pressed again. updated has
    // to be empty beforehand, or the wait ends at once. It is also tested first, so after a
    // success the button is not searched for in a dialog that may be gone.
    ASSERT_TRUE(
        wait_until([this] { return !updated.empty() || gtk_widget_get_sensitive(save_button()); }));
  }

  static Answer saved(const std::string& status, const Json& rating) {
    return Answer::json(
        entry_json(5, "Azul", {}, {{"status", status}, {"personal_rating", rating}}).dump());
  }

  // Declared before client, so it is destroyed after it: members go in reverse order.
  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  GtkWidget* host = nullptr;
  GtkWidget* dialog = nullptr;
  std::vector<CollectionEntryPtr> updated;
};

// The expected status is an index into the label list checked at the end: "wish" is 2 and "solo"
// is 4. An empty or unknown status opens on 0, and a null rating or null notes open as 0 and as
// empty text.
TEST_F(EditEntryDialogTest, OpensOnTheEntrysOwnValues) {
  const struct {
    const char* name;
    Json extra;
    bool no_status;
    guint status;
    double rating;
    std::string notes;
  } cases[] = {
      {"a known status with rating and notes",
       {{"status", "wish"}, {"personal_rating", 7}, {"notes", "Lend to Tom"}},
       false,
       2,
       7,
       "Lend to Tom"},
      {"solo", {{"status", "solo"}}, false, 4, 0, ""},
      {"no status, null rating and notes",
       {{"status", "played"}, {"personal_rating", nullptr}, {"notes", nullptr}},
       true,
       0,
       0,
       ""},
      {"an unknown status", {{"status", "borrowed"}, {"personal_rating", 0}}, false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.no_status) {
      open(without_status(c.extra));
    } else {
      open(c.extra);
    }
    EXPECT_EQ(adw_combo_row_get_selected(status_row()), c.status);
    EXPECT_EQ(adw_spin_row_get_value(rating_row()), c.rating);
    EXPECT_EQ(notes_text(), c.notes);
    // Closed before the next case, so that dialogs do not pile up on the one host.
    adw_dialog_force_close(ADW_DIALOG(dialog));
  }
  // The title has characters that are special in markup; the label has to show them literally.
  open(Json::object(), "Tom & Jerry <Deluxe>");
  EXPECT_EQ(widget_text(dialog), "Edit Entry");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 420);
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "Tom & Jerry <Deluxe>"), nullptr);
  GListModel* labels = adw_combo_row_get_model(status_row());
  std::vector<std::string> shown;
  for (guint i = 0; i < g_list_model_get_n_items(labels); ++i) {
    shown.emplace_back(gtk_string_list_get_string(GTK_STRING_LIST(labels), i));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Own", "Want to Buy", "Wishlist", "Played", "Solo"}));
  GtkAdjustment* range = adw_spin_row_get_adjustment(rating_row());
  EXPECT_EQ(gtk_adjustment_get_lower(range), 0);
  EXPECT_EQ(gtk_adjustment_get_upper(range), 10);
  // One side is a std::string so that the texts are compared; two char pointers would be compared
  // by address.
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(rating_row())),
            std::string("0 = no rating"));
  EXPECT_FALSE(adw_banner_get_revealed(banner()));
}

// The body is compared as raw text, so the order of the members and the form of each value count:
// a rating of 7 is sent as 7, a rating of 0 as null, and notes lose the white space around them
// but are sent even when empty.
TEST_F(EditEntryDialogTest, SendsTheThreeFieldsInOrderThenReportsAndCloses) {
  const struct {
    const char* name;
    Json extra;
    guint status;  // chosen before saving; unchanged when it is the opening one
    double rating;
    std::string notes;
    std::string body;
  } cases[] = {
      {"an unknown status saved unchanged",
       {{"status", "borrowed"}},
       0,
       0,
       "",
       R"({"status":"own","personal_rating":null,"notes":""})"},
      {"a rating of 7 and trimmed notes",
       {},
       3,
       7,
       "  Great with 4 \n",
       R"({"status":"played","personal_rating":7,"notes":"Great with 4"})"},
      {"blank notes and no rating",
       {{"personal_rating", 9}, {"notes", "old"}},
       1,
       0,
       " \n\t \n",
       R"({"status":"want","personal_rating":null,"notes":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case sets a rating of 8, so finding 8 in the reported entry shows that it came from the
    // server's answer and not from the widgets.
    server.push("PATCH", ENTRY_PATH, saved("own", 8));
    open(c.extra);
    // For "borrowed" the row already stands on 0, so this changes nothing, and the body still has
    // to say "own".
    adw_combo_row_set_selected(status_row(), c.status);
    adw_spin_row_set_value(rating_row(), c.rating);
    gtk_text_buffer_set_text(notes(), c.notes.c_str(), -1);
    // Made before saving, because a successful save closes the dialog.
    FinalizeWatch watch(dialog);
    save();
    const test::Request request = server.last_request();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.path, ENTRY_PATH);
    EXPECT_EQ(request.body, c.body);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0]->id, 5);
    EXPECT_EQ(updated[0]->personal_rating, 8);
    EXPECT_TRUE(watch.wait()) << "the dialog did not close after saving";
  }
}

TEST_F(EditEntryDialogTest, NotesTooLongToEditAreShownCutAndSentBackWhole) {
  // What is sent back is never cut, however long: the server keeps what it gets.
  const struct {
    const char* name;
    std::string notes;
    bool editable;
  } cases[] = {
      {"as long as can be edited", megabytes_of("\u00e9", EDITABLE_BYTES), true},
      {"one byte more", megabytes_of("\u00e9", EDITABLE_BYTES) + "!", false},
      {"a megabyte", megabytes_of("Played it twice with the expansion.\n", 1'000'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("PATCH", ENTRY_PATH, saved("own", 8));
    open(Json{{"notes", c.notes}});
    GtkTextView* view = GTK_TEXT_VIEW(find_all(dialog, GTK_TYPE_TEXT_VIEW).front());
    EXPECT_EQ(gtk_text_view_get_editable(view), c.editable);
    // What the request should hold. Editable notes get a sentence added, which shows that the
    // field's text is sent; for the others the full original is expected although the field holds
    // only a cut version.
    std::string sent_notes = c.notes;
    if (c.editable) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts in full.
      EXPECT_TRUE(notes_text() == c.notes);
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(notes(), &end);
      gtk_text_buffer_insert(notes(), &end, " And once more.", -1);
      sent_notes += " And once more.";
    } else {
      expect_cut(notes_text(), c.notes, BLOCK_BOUND);
    }
    updated.clear();
    save();
    const Json sent = Json::parse(server.last_request().body);
    EXPECT_TRUE(sent.value("notes", std::string()) == trim(sent_notes))
        << "the notes sent are not what the field holds";
    EXPECT_EQ(updated.size(), 1u);
  }
}

// Text put into a GTK spin button becomes its value only when it is confirmed, by Enter or by
// leaving the field. Nothing confirms it here, so the dialog has to take the text in itself when
// saving.
TEST_F(EditEntryDialogTest, ARatingTypedButNotConfirmedIsSent) {
  server.push("PATCH", ENTRY_PATH, saved("own", 6));
  open();
  GtkWidget* spin = find_all(GTK_WIDGET(rating_row()), GTK_TYPE_SPIN_BUTTON).front();
  gtk_editable_set_text(GTK_EDITABLE(spin), "6");
  save();
  EXPECT_EQ(server.last_request().body, R"({"status":"own","personal_rating":6,"notes":""})");
}

TEST_F(EditEntryDialogTest, ARefusedSaveKeepsTheEditsAndSaysWhy) {
  Answer refused = Answer::json(R"({"personal_rating": ["Too <high>."]})", 400);
  // Holds the answer back long enough to see the button disabled while the save runs. The test
  // clicks directly instead of calling save(), which would return only after the answer.
  refused.delay_before_head = std::chrono::milliseconds(100);
  server.push("PATCH", ENTRY_PATH, refused);
  open();
  adw_combo_row_set_selected(status_row(), 2);
  adw_spin_row_set_value(rating_row(), 4);
  gtk_text_buffer_set_text(notes(), "Mine", -1);
  ASSERT_TRUE(click(save_button()));
  EXPECT_FALSE(gtk_widget_get_sensitive(save_button()));
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(save_button()); }));
  // The banner's title is markup, so the server's text has to be escaped in it, while the label
  // inside shows it with plain angle brackets.
  EXPECT_EQ(banner_shown(), "Could not save: Too &lt;high&gt;.");
  EXPECT_NE(find_widget(GTK_WIDGET(banner()), GTK_TYPE_LABEL, "Could not save: Too <high>."),
            nullptr);
  EXPECT_TRUE(updated.empty());
  EXPECT_TRUE(gtk_widget_get_mapped(dialog));
  EXPECT_EQ(adw_combo_row_get_selected(status_row()), 2u);
  EXPECT_EQ(adw_spin_row_get_value(rating_row()), 4);
  EXPECT_EQ(notes_text(), "Mine");

  // The next save hides the banner while it runs, and succeeds.
  Answer slow = saved("wish", 4);
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("PATCH", ENTRY_PATH, slow);
  ASSERT_TRUE(click(save_button()));
  EXPECT_FALSE(adw_banner_get_revealed(banner()));
  ASSERT_TRUE(wait_until([this] { return !updated.empty(); }));
  // One request for each click: the refused save was not repeated by itself.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(EditEntryDialogTest, ClosedWhileSavingItStillReportsASuccess) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "success" : "failure");
    Answer slow = succeeds ? saved("own", 3) : Answer::json("{}", 500);
    slow.delay_before_head = std::chrono::milliseconds(200);
    server.push("PATCH", ENTRY_PATH, slow);
    open();
    ASSERT_TRUE(click(save_button()));
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    // Closing does not free the dialog yet, as the save is still under way. It goes once the
    // answer is in, having reported a success but not a failure.
    EXPECT_FALSE(watch.finalized());
    EXPECT_TRUE(watch.wait());
    EXPECT_EQ(updated.size(), succeeds ? 1u : 0u);
  }
}

TEST_F(EditEntryDialogTest, ALateAnswerAfterItsWindowClosedTouchesNothing) {
  Answer slow = saved("own", 3);
  slow.delay_before_head = std::chrono::milliseconds(200);
  server.push("PATCH", ENTRY_PATH, slow);
  open();
  ASSERT_TRUE(click(save_button()));
  FinalizeWatch dialog_watch(dialog);
  FinalizeWatch host_watch(host);
  gtk_window_destroy(GTK_WINDOW(host));
  // The pointer is dead from here on. The host has to go while the answer is still due; the dialog
  // follows, and the update is still reported once.
  host = nullptr;
  EXPECT_TRUE(host_watch.wait());
  EXPECT_TRUE(dialog_watch.wait());
  EXPECT_EQ(updated.size(), 1u);
}

}  // namespace
}  // namespace ludaro::ui
