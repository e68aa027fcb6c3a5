// The add-games dialog against the scripted server: the search, the counter
// and the batch import.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "add_game_dialog.h"
#include "api_client.h"
#include "config.h"
#include "harness.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "record_types.h"
#include "scripted_server.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::ScriptedServer;

constexpr const char* SEARCH = "/api/bgg/search/";
constexpr const char* IMPORT = "/api/bgg/import/";

// Lets requests held in the server through one at a time.
class Turnstile {
 public:
  // Passes add up and keep: one released before its request arrives lets that request through
  // without a wait.
  void release(int n = 1) {
    std::lock_guard lock(mutex_);
    passes_ += n;
    changed_.notify_all();
  }
  // 1 << 20 passes are far more than a test uses, so later requests go straight through as well.
  void open_all() { release(1 << 20); }
  void pass() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and after each wakeup, so an earlier release is not
    // missed and a wakeup without a pass goes back to waiting.
    changed_.wait(lock, [this] { return passes_ > 0; });
    --passes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
};

// Ids and titles count from `first_id`, but years always from 2000: hits(2, 10) is Game 10 of 2000
// and Game 11 of 2001.
Json hits(int count, int first_id = 1) {
  Json array = Json::array();
  for (int i = 0; i < count; ++i) {
    array.push_back({{"bgg_id", first_id + i},
                     {"title", "Game " + std::to_string(first_id + i)},
                     {"year_published", 2000 + i}});
  }
  return array;
}

// The server's new entry for an imported game: entry id = bgg id.
Answer imported(std::int64_t bgg_id, const std::string& title) {
  // The game inside the entry gets id 1000 + bgg id from entry_json, so it is the entry id that
  // tests compare with the id they imported.
  return Answer::json(entry_json(bgg_id, title).dump(), 201);
}

// Drives one dialog over a host window. A test scripts the server, opens the dialog, searches,
// ticks rows and presses the add button; imports then stop at the turnstile, which lets the test
// look at the dialog between two games before it releases the next. Results are read from three
// sides: the widgets, the requests the server recorded, and the entries that "game-added"
// delivered.
class AddGameDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    client = std::make_shared<APIClient>(server.base_url(), std::string("tok"));
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    gtk_window_set_default_size(GTK_WINDOW(host), 700, 800);
    gtk_window_present(GTK_WINDOW(host));
    // A fatal failure in SetUp skips the test body, so the tests can count on a mapped host to
    // present the dialog over.
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  void TearDown() override {
    // A test that stopped early may have left an import held, and a running batch keeps its dialog
    // alive. Letting the imports through first allows that dialog to be finalized, which the base
    // TearDown demands.
    imports.open_all();
    UiTest::TearDown();
  }

  void open() {
    dialog = GTK_WIDGET(ludaro_add_game_dialog_new(client));
    // The entries are collected in the fixture, not in the dialog, so they can be read after the
    // dialog has gone, and games reported after it was closed are still recorded.
    g_signal_connect(
        dialog, "game-added",
        G_CALLBACK(+[](GtkWidget*, LudaroEntry* boxed, std::vector<CollectionEntryPtr>* added) {
          added->push_back(boxed->entry);
        }),
        &added);
    adw_dialog_present(ADW_DIALOG(dialog), host);
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
  }

  // Imports answer by the bgg id in the body, each after the turnstile lets it through.
  void serve_imports(std::vector<std::int64_t> failing = {}) {
    // `failing` is copied into the handler, which outlives this call. Requests for other paths
    // give nullopt, so searches still get the answers pushed for them.
    server.set_handler([this, failing](const test::Request& request) -> std::optional<Answer> {
      if (request.path != IMPORT) {
        return std::nullopt;
      }
      // A held import already shows in request_count(), which is how the tests know that it has
      // arrived.
      imports.pass();
      const auto body = parse_json(request.body);
      // A body without a readable bgg_id becomes id 0 and is answered like another game; it is the
      // comparison of import_bodies() in the tests that would show it.
      const std::int64_t id = body ? integer_of(*body, "bgg_id").value_or(0) : 0;
      for (std::int64_t refused : failing) {
        if (id == refused) {
          return Answer::json(R"({"detail": ["Game )" + std::to_string(id) +
                                  R"( is already in your collection."]})",
                              400);
        }
      }
      return imported(id, "Game " + std::to_string(id));
    });
  }

  // These accessors search the tree again on each call, so they hold no pointer to a widget that
  // has been replaced. Where one uses at(0), a missing widget throws instead of reading past the
  // end.
  GtkWidget* search_entry() { return find_all(dialog, GTK_TYPE_SEARCH_ENTRY).at(0); }
  GtkWidget* search_button() { return find_widget(dialog, GTK_TYPE_BUTTON, "Search"); }
  GtkDropDown* status_dropdown() {
    return GTK_DROP_DOWN(find_all(dialog, GTK_TYPE_DROP_DOWN).at(0));
  }
  GtkWidget* action_bar() { return find_all(dialog, GTK_TYPE_ACTION_BAR).at(0); }
  // The two buttons are told apart by their place in the bar, first and last, because their labels
  // change with the ticks and with the state of the batch.
  GtkWidget* select_all() { return find_all(action_bar(), GTK_TYPE_BUTTON).front(); }
  GtkWidget* add_button() { return find_all(action_bar(), GTK_TYPE_BUTTON).back(); }
  std::string counter() {
    return shown_text(find_with_class(action_bar(), GTK_TYPE_LABEL, "dim-label"));
  }
  GtkProgressBar* progress() {
    return GTK_PROGRESS_BAR(find_all(dialog, GTK_TYPE_PROGRESS_BAR).at(0));
  }
  std::string progress_text() {
    const char* text = gtk_progress_bar_get_text(progress());
    return text != nullptr ? text : "";
  }
  GtkSpinner* spinner() { return GTK_SPINNER(find_all(dialog, GTK_TYPE_SPINNER).at(0)); }
  // Null when no label carries the class; whether the label shows is a separate question that the
  // caller has to ask.
  GtkWidget* failures_label() { return find_with_class(dialog, GTK_TYPE_LABEL, "error"); }

  // Leaves out message rows such as "No results found.", so an empty result means there is nothing
  // to tick. Fetch the rows again after a search, which replaces them.
  std::vector<LudaroResultRow*> rows() {
    std::vector<LudaroResultRow*> found;
    for (GtkWidget* row : find_all(dialog, LUDARO_TYPE_RESULT_ROW)) {
      found.push_back(LUDARO_RESULT_ROW(row));
    }
    return found;
  }
  // Every row title of the results list, message rows included.
  std::vector<std::string> row_titles() {
    std::vector<std::string> titles;
    // A result row is an action row too, so this one search finds both kinds in the order of the
    // list.
    for (GtkWidget* row : find_all(dialog, ADW_TYPE_ACTION_ROW)) {
      titles.push_back(row_title(row));
    }
    return titles;
  }
  void tick(std::size_t index, bool on = true) {
    ludaro_result_row_set_selected(rows().at(index), on);
  }

  void search_for(const std::string& query) {
    type_into(search_entry(), query);
    press_enter(search_entry());
    // The spinner is already turning when press_enter returns, so this wait cannot end before the
    // search has begun. With a blank query it never starts and the wait ends at once.
    ASSERT_TRUE(wait_until([this] { return !gtk_spinner_get_spinning(spinner()); }));
  }
  void search_answered(const Json& answer, const std::string& query = "game") {
    // Pushed before the search starts, so that the answer is ready when the request comes in.
    server.push("GET", SEARCH, Answer::json(answer.dump()));
    search_for(query);
  }

  std::vector<std::string> import_bodies() {
    std::vector<std::string> bodies;
    for (const test::Request& request : server.requests()) {
      if (request.path == IMPORT) {
        bodies.push_back(request.body);
      }
    }
    return bodies;
  }
  std::vector<std::int64_t> added_ids() {
    std::vector<std::int64_t> ids;
    for (const CollectionEntryPtr& entry : added) {
      ids.push_back(entry->id);
    }
    return ids;
  }

  // Declared before the server and so destroyed after it, since the server's import handler uses
  // it.
  Turnstile imports;
  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  GtkWidget* host = nullptr;
  // Not owned: once a test has seen the dialog finalized, this pointer and the helpers that search
  // under it must not be used until it is set again.
  GtkWidget* dialog = nullptr;
  std::vector<CollectionEntryPtr> added;
};

TEST_F(AddGameDialogTest, OpensReadyToSearchAndIgnoresABlankQuery) {
  open();
  EXPECT_EQ(widget_text(dialog), "Add Games");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 500);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 580);
  g_autofree char* placeholder = nullptr;
  g_object_get(search_entry(), "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "Search BoardGameGeek\u2026");
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL,
                        "Got the box in hand? The ludaro Android app can scan its barcode to add "
                        "it."),
            nullptr);
  EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL, "Add as:"), nullptr);
  GListModel* statuses = gtk_drop_down_get_model(status_dropdown());
  std::vector<std::string> labels;
  for (guint i = 0; i < g_list_model_get_n_items(statuses); ++i) {
    labels.push_back(gtk_string_list_get_string(GTK_STRING_LIST(statuses), i));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Own", "Want to Buy", "Wishlist", "Played", "Solo"}));
  EXPECT_EQ(gtk_drop_down_get_selected(status_dropdown()), 0u);
  EXPECT_EQ(widget_text(select_all()), "Select All");
  EXPECT_FALSE(gtk_widget_get_sensitive(select_all()));
  EXPECT_EQ(widget_text(add_button()), "Add Games");
  EXPECT_FALSE(gtk_widget_get_sensitive(add_button()));
  EXPECT_EQ(counter(), "");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(progress())));

  // The last query has a tab, a space and a no-break space, so trimming ASCII white space alone
  // would still leave something to send.
  for (const char* blank : {"", "   ", "\t \u00a0"}) {
    type_into(search_entry(), blank);
    press_enter(search_entry());
    // The click succeeds only on a sensitive button, so this also shows that a blank query leaves
    // the search button usable.
    EXPECT_TRUE(click(search_button()));
    EXPECT_FALSE(gtk_spinner_get_spinning(spinner()));
  }
  // Gives work queued by the blank tries its turn before the requests are counted.
  drain();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AddGameDialogTest, ASearchListsAtMostFiftyHitsOrSaysWhyNot) {
  // A year that is missing, null or 0 has to give the same empty subtitle. The first title holds
  // characters that mean something in markup, so it reads right only if it is shown literally.
  Json mixed = Json::array({
      {{"bgg_id", 1}, {"title", "Tigris & Euphrates <2nd>"}, {"year_published", 1997}},
      {{"bgg_id", 2}, {"title", "No Year"}},
      {{"bgg_id", 3}, {"title", "Null Year"}, {"year_published", nullptr}},
      {{"bgg_id", 4}, {"title", "Year Zero"}, {"year_published", 0}},
  });
  const struct {
    const char* name;
    Answer answer;
    std::vector<std::string> titles;  // empty: 50 result rows are expected
    std::vector<std::string> subtitles;
    const char* counter;
  } cases[] = {
      {"120 hits", Answer::json(hits(120).dump()), {}, {}, "0 of 50 selected"},
      {"literal titles, years only when given",
       Answer::json(mixed.dump()),
       {"Tigris & Euphrates <2nd>", "No Year", "Null Year", "Year Zero"},
       {"1997", "", "", ""},
       "0 of 4 selected"},
      {"no hits", Answer::json("[]"), {"No results found."}, {""}, ""},
      {"null", Answer::json("null"), {"No results found."}, {""}, ""},
      {"server trouble",
       Answer::json("{}", 500),
       {"Search failed: The server had a problem. Try again shortly."},
       {""},
       ""},
      {"not a list",
       Answer::json(R"({"results": []})"),
       {"Search failed: Something went wrong."},
       {""},
       ""},
  };
  open();
  // All cases run in one dialog, so each search must also clear what the one before left: the 50
  // rows of the first case have to be gone when the 4 of the second are compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push("GET", SEARCH, c.answer);
    search_for("  catan & co \t");
    // The spaces and the tab around the query are trimmed. The inner "&" must be escaped in the
    // URL, otherwise the parameter would end after "catan ".
    EXPECT_EQ(server.last_request().query_param("q"), std::optional<std::string>("catan & co"));
    EXPECT_TRUE(gtk_widget_get_sensitive(search_button()));
    if (c.titles.empty()) {
      ASSERT_EQ(rows().size(), MAX_RESULT_ROWS);
      // The server sent Game 1 to Game 120; a last row of Game 50 shows that the first fifty are
      // kept, in the order they came.
      EXPECT_EQ(row_titles().back(), "Game 50");
    } else {
      EXPECT_EQ(row_titles(), c.titles);
      std::vector<std::string> subtitles;
      for (GtkWidget* row : find_all(dialog, ADW_TYPE_ACTION_ROW)) {
        subtitles.push_back(row_subtitle(row));
      }
      EXPECT_EQ(subtitles, c.subtitles);
    }
    EXPECT_EQ(counter(), c.counter);
    // A message row cannot be ticked, so it must not make "Select All" available.
    EXPECT_EQ(gtk_widget_get_sensitive(select_all()), !rows().empty());
    EXPECT_EQ(widget_text(add_button()), "Add Games");
    EXPECT_FALSE(gtk_widget_get_sensitive(add_button()));
  }
}

TEST_F(AddGameDialogTest, OneSearchAtATime) {
  open();
  search_answered(hits(3));
  Answer slow = Answer::json(hits(2).dump());
  // Keeps the second search unanswered long enough for the checks below and for the attempt at a
  // third.
  slow.delay_before_head = std::chrono::milliseconds(300);
  server.push("GET", SEARCH, slow);
  tick(0);
  type_into(search_entry(), "second");
  press_enter(search_entry());
  // The old rows and their counter go at once.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(counter(), "");
  EXPECT_FALSE(gtk_widget_get_sensitive(add_button()));
  EXPECT_TRUE(gtk_spinner_get_spinning(spinner()));
  EXPECT_FALSE(gtk_widget_get_sensitive(search_button()));
  type_into(search_entry(), "third");
  press_enter(search_entry());
  ASSERT_TRUE(wait_until([this] { return !gtk_spinner_get_spinning(spinner()); }));
  EXPECT_EQ(rows().size(), 2u);
  // The first search and the slow one. The Enter for "third" came while a search was running, so
  // it is dropped rather than queued.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(AddGameDialogTest, TheCounterFollowsEveryTick) {
  auto select = [this] { ASSERT_TRUE(click(select_all())); };
  // The steps build on each other: each starts from the ticks the one before left, so their order
  // matters. The table is made before the dialog opens, which works because the lambdas look up
  // the rows only when they run.
  const struct {
    const char* act;
    std::function<void()> run;
    const char* counter;
    const char* select_all;
    const char* add;
  } steps[] = {
      {"tick 1", [this] { tick(0); }, "1 of 3 selected", "Select All", "Add 1 Game"},
      {"tick 2", [this] { tick(1); }, "2 of 3 selected", "Select All", "Add 2 Games"},
      // Enter on the row, or a click anywhere on it, toggles its box.
      {"activate row 3", [this] { g_signal_emit_by_name(rows()[2], "activate"); },
       "3 of 3 selected", "Deselect All", "Add 3 Games"},
      {"deselect all", select, "0 of 3 selected", "Select All", "Add Games"},
      {"select all", select, "3 of 3 selected", "Deselect All", "Add 3 Games"},
      {"untick 1", [this] { tick(0, false); }, "2 of 3 selected", "Select All", "Add 2 Games"},
      {"select all again", select, "3 of 3 selected", "Deselect All", "Add 3 Games"},
  };
  open();
  search_answered(hits(3));
  EXPECT_EQ(counter(), "0 of 3 selected");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.act);
    step.run();
    EXPECT_EQ(counter(), step.counter);
    EXPECT_EQ(widget_text(select_all()), step.select_all);
    EXPECT_TRUE(gtk_widget_get_sensitive(select_all()));
    EXPECT_EQ(widget_text(add_button()), step.add);
    // "Add Games" without a number is the label for nothing ticked, the one state here in which
    // the button must be insensitive.
    EXPECT_EQ(gtk_widget_get_sensitive(add_button()), std::string(step.add) != "Add Games");
  }
}

TEST_F(AddGameDialogTest, EachBoxIsNamedAfterItsGame) {
  open();
  search_answered(Json::array({{{"bgg_id", 7}, {"title", "Tigris & Euphrates"}}}));
  GtkCheckButton* check = ludaro_result_row_get_check(rows().at(0));
  // This link is what makes activating the row toggle its box.
  EXPECT_EQ(adw_action_row_get_activatable_widget(ADW_ACTION_ROW(rows()[0])), GTK_WIDGET(check));
  // Gives null when the label matches, otherwise a newly allocated string with the value found,
  // which the caller frees.
  char* problem = gtk_test_accessible_check_property(
      GTK_ACCESSIBLE(check), GTK_ACCESSIBLE_PROPERTY_LABEL, "Select Tigris & Euphrates");
  EXPECT_EQ(problem, nullptr) << problem;
  g_free(problem);
  // A screen reader takes a labelling widget before the label.
  EXPECT_FALSE(
      gtk_test_accessible_has_relation(GTK_ACCESSIBLE(check), GTK_ACCESSIBLE_RELATION_LABELLED_BY));
  EXPECT_EQ(ludaro_result_row_get_bgg_id(rows()[0]), 7);
}

TEST_F(AddGameDialogTest, ABatchGoesOneGameAtATimeAndListsItsFailures) {
  serve_imports({3});
  open();
  search_answered(Json::array({
      {{"bgg_id", 1}, {"title", "A & <B>"}},
      {{"bgg_id", 2}, {"title", "Game 2"}},
      {{"bgg_id", 3}, {"title", "Game 3"}},
      {{"bgg_id", 4}, {"title", "Game 4"}},
      {{"bgg_id", 5}, {"title", "Game 5"}},
  }));
  for (std::size_t i : {0, 1, 2, 3}) {
    tick(i);
  }
  gtk_drop_down_set_selected(status_dropdown(), 2);  // "Wishlist"
  ASSERT_TRUE(click(add_button()));
  // Checked straight after the click, with no iteration between, so the controls have to freeze in
  // the click itself.
  for (GtkWidget* frozen :
       {search_button(), select_all(), add_button(), GTK_WIDGET(status_dropdown())}) {
    EXPECT_FALSE(gtk_widget_get_sensitive(frozen));
  }
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(progress())));

  const char* titles[] = {"A & <B>", "Game 2", "Game 3", "Game 4"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The search, then one import at a time.
    ASSERT_TRUE(wait_until([&] { return server.request_count() == 2u + i; }));
    // Import number i is held at the server now, so i of the four games are done: for i = 1 the
    // bar stands at 0.25 and the text counts game 2 of 4.
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progress()), i / 4.0);
    EXPECT_EQ(progress_text(),
              "Adding " + std::to_string(i + 1) + " of 4: " + std::string(titles[i]));
    // Game 3, at i = 2, is refused. When the fourth import is on its way, only games 1 and 2 have
    // been reported, hence 2 and not 3.
    EXPECT_EQ(added.size(), static_cast<std::size_t>(i < 3 ? i : 2));
    if (i == 1) {
      // The batch is fixed when it starts: its status, its games; ticks change the counter only.
      gtk_drop_down_set_selected(status_dropdown(), 0);
      tick(0, false);
      tick(4);
      // Game 1 is unticked and Game 5 ticked, which leaves Games 2 to 5: four ticks. The bodies
      // compared at the end still name games 1 to 4.
      EXPECT_EQ(counter(), "4 of 5 selected");
      EXPECT_EQ(widget_text(add_button()), "Add 4 Games");
      EXPECT_FALSE(gtk_widget_get_sensitive(add_button()));
      EXPECT_FALSE(gtk_widget_get_sensitive(select_all()));
    }
    // Released only after the checks, so the batch cannot move on while they read its state.
    imports.release();
  }
  // The add button turns sensitive again when the batch is over, so the final state can be read
  // from here on.
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(add_button()); }));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progress()), 1.0);
  EXPECT_EQ(progress_text(), "Done: 3 added, 1 failed");
  EXPECT_EQ(widget_text(add_button()), "Close");
  ASSERT_NE(failures_label(), nullptr);
  EXPECT_TRUE(gtk_widget_is_visible(failures_label()));
  EXPECT_EQ(shown_text(failures_label()), "Game 3: Game 3 is already in your collection.");
  EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{1, 2, 4}));
  const std::vector<std::string> bodies = import_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The status is still "wish" in all four bodies, although the drop-down was set back to "Own"
    // during the second import.
    EXPECT_EQ(bodies[i], R"({"bgg_id":)" + std::to_string(i + 1) + R"(,"status":"wish"})");
  }

  FinalizeWatch watch(dialog);
  ASSERT_TRUE(click(add_button()));
  EXPECT_TRUE(watch.wait());
  // One search and four imports: pressing the button as "Close" sends nothing more.
  EXPECT_EQ(server.request_count(), 5u);
}

// The button pressed for a batch turns insensitive while the batch runs, which
// leaves the focus nowhere; one that ends with failures gives it back to the
// button, now "Close", so that the keys reach the dialog again.
TEST_F(AddGameDialogTest, AfterAFailedBatchItsButtonHasTheFocusAndEscapeCloses) {
  serve_imports({1});
  open();
  search_answered(hits(2));
  tick(0);
  // Keys are delivered to a window, and the dialog may float in one of its own, so its root is
  // asked for instead of taking `host`.
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(dialog));
  // A button takes keys once a frame has shown it.
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(add_button()); }));
  ASSERT_TRUE(gtk_widget_grab_focus(add_button()));
  ASSERT_TRUE(press_key(root, GDK_KEY_space));
  ASSERT_TRUE(wait_until([this] { return !gtk_widget_get_sensitive(add_button()); }));
  // The turnstile stays shut until the insensitive button has been seen; otherwise the batch might
  // end before the wait above looked.
  imports.open_all();
  ASSERT_TRUE(wait_until([this] { return widget_text(add_button()) == "Close"; }));
  EXPECT_TRUE(has_focus_within(add_button()));

  FinalizeWatch watch(dialog);
  EXPECT_TRUE(press_key(root, GDK_KEY_Escape));
  EXPECT_TRUE(watch.wait());
}

TEST_F(AddGameDialogTest, AfterFailuresTheDialogSearchesAndAddsAgainUnderTheFirstStatus) {
  serve_imports({1});
  open();
  search_answered(hits(2));
  gtk_drop_down_set_selected(status_dropdown(), 3);  // "Played"
  tick(0);
  ASSERT_TRUE(click(add_button()));
  imports.open_all();
  ASSERT_TRUE(wait_until([this] { return widget_text(add_button()) == "Close"; }));
  EXPECT_EQ(progress_text(), "Done: 0 added, 1 failed");
  // A batch that ends with failures does not thaw these two by itself: a tick brings "Select All"
  // back, and a search the search button.
  EXPECT_FALSE(gtk_widget_get_sensitive(search_button()));
  EXPECT_FALSE(gtk_widget_get_sensitive(select_all()));

  // A tick gives the add button its adding role back.
  tick(1);
  // The refused game kept its tick, so together with the new one that makes two, which is every
  // row.
  EXPECT_EQ(widget_text(add_button()), "Add 2 Games");
  EXPECT_EQ(widget_text(select_all()), "Deselect All");
  EXPECT_TRUE(gtk_widget_get_sensitive(select_all()));

  // Enter still searches; the drop-down stays as the first batch left it.
  search_answered(hits(1, 8));
  EXPECT_TRUE(gtk_widget_get_sensitive(search_button()));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(status_dropdown())));
  // The result line of the first batch stays through a new search.
  EXPECT_EQ(progress_text(), "Done: 0 added, 1 failed");
  tick(0);
  ASSERT_TRUE(click(add_button()));
  FinalizeWatch watch(dialog);
  EXPECT_TRUE(watch.wait()) << "a batch without failures closes the dialog";
  // "played" is the choice made before the first batch, carried over by the drop-down that has
  // been frozen since.
  EXPECT_EQ(import_bodies().back(), R"({"bgg_id":8,"status":"played"})");
  EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{8}));
}

// A game the server has taken cannot be imported a second time from the
// same results: its row is unticked for good and says so.
TEST_F(AddGameDialogTest, AnAddedGameCannotBeTickedAgain) {
  serve_imports({2});
  // Nothing is checked in mid-batch here, so the imports need not be held.
  imports.open_all();
  open();
  search_answered(hits(3));
  for (std::size_t i : {0, 1, 2}) {
    tick(i);
  }
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(wait_until([this] { return widget_text(add_button()) == "Close"; }));
  EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{1, 3}));
  for (std::size_t i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    LudaroResultRow* row = rows().at(i);
    // Index 1 is bgg id 2, the refused game: it stays ticked and sensitive so that it can be tried
    // again.
    const bool added_here = i != 1;
    EXPECT_EQ(ludaro_result_row_get_selected(row), !added_here);
    EXPECT_EQ(gtk_widget_get_sensitive(GTK_WIDGET(row)), !added_here);
    EXPECT_EQ(find_widget(GTK_WIDGET(row), GTK_TYPE_LABEL, "Added") != nullptr, added_here);
  }
  // Added rows still count in the total of 3; the one tick left is that of the refused game.
  EXPECT_EQ(counter(), "1 of 3 selected");

  // "Select All" and "Deselect All" speak of the rows that can still be ticked.
  tick(1, false);
  EXPECT_EQ(widget_text(select_all()), "Select All");
  ASSERT_TRUE(click(select_all()));
  // Two rows are already added, so ticking all that can be ticked gives 1, and that is enough for
  // the label to turn to "Deselect All".
  EXPECT_EQ(counter(), "1 of 3 selected");
  EXPECT_EQ(widget_text(add_button()), "Add 1 Game");
  EXPECT_EQ(widget_text(select_all()), "Deselect All");

  // Leaves import_bodies() with the second batch alone, which must name the refused game and
  // neither of the added ones.
  server.clear_requests();
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(wait_until([this] { return widget_text(add_button()) == "Close"; }));
  EXPECT_EQ(import_bodies(), (std::vector<std::string>{R"({"bgg_id":2,"status":"own"})"}));
  // Unchanged, since game 2 is refused again.
  EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(AddGameDialogTest, ABatchWithoutFailuresReportsEachGameInOrderAndCloses) {
  serve_imports();
  imports.open_all();
  open();
  search_answered(hits(3));
  // Ticked from the bottom up on purpose: the imports must follow the order of the list, 1 then 3,
  // not the order of the ticks.
  tick(2);
  tick(0);
  FinalizeWatch watch(dialog);
  ASSERT_TRUE(click(add_button()));
  EXPECT_TRUE(watch.wait());
  EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(import_bodies(), (std::vector<std::string>{R"({"bgg_id":1,"status":"own"})",
                                                       R"({"bgg_id":3,"status":"own"})"}));
}

TEST_F(AddGameDialogTest, ClosingMidBatchStillImportsAndReportsEveryGame) {
  // The order of the rounds matters: the first closes the dialog alone and needs the host to
  // survive, as the second opens its dialog over the same host before destroying it.
  for (bool host_too : {false, true}) {
    SCOPED_TRACE(host_too ? "its window closed as well" : "the dialog closed");
    server.clear_requests();
    added.clear();
    serve_imports({2});
    open();
    search_answered(hits(3));
    ASSERT_TRUE(click(select_all()));
    ASSERT_TRUE(click(add_button()));
    // The search and the first import, which is held, so the dialog is closed with the batch
    // certainly under way.
    ASSERT_TRUE(wait_until([this] { return server.request_count() == 2; }));
    FinalizeWatch watch(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    if (host_too) {
      gtk_window_destroy(GTK_WINDOW(host));
      host = nullptr;
    }
    // Lets the closing run its course, so that a dialog still alive afterwards is alive because of
    // the batch.
    drain();
    EXPECT_FALSE(watch.finalized()) << "the running batch holds the dialog";
    // One pass for each of the three games, the refused one included. None is left over, so the
    // first import of the next round is held again.
    imports.release(3);
    EXPECT_TRUE(watch.wait());
    EXPECT_EQ(import_bodies().size(), 3u);
    EXPECT_EQ(added_ids(), (std::vector<std::int64_t>{1, 3}));
  }
}

TEST_F(AddGameDialogTest, TheMainWindowPutsEachImportedGameInFront) {
  server.set_default("GET", "/api/collection/",
                     Answer::json(Json::array({entry_json(1, "Azul")}).dump()));
  serve_imports();
  imports.open_all();
  GtkWidget* window = GTK_WIDGET(ludaro_main_window_new(
      test_application(), client, [] {}, std::make_shared<ConfigMap>(config_defaults())));
  gtk_window_present(GTK_WINDOW(window));
  GtkWidget* add_game = find_by_tooltip(window, GTK_TYPE_BUTTON, "Add game");
  // The loaded collection has to be in place first, because the order checked at the end includes
  // its entry.
  ASSERT_TRUE(wait_until(
      [&] { return ludaro_main_window_get_entries(LUDARO_MAIN_WINDOW(window)).size() == 1; }));

  ASSERT_TRUE(click(add_game));
  const std::vector<GtkWidget*> opened = find_all(window, LUDARO_TYPE_ADD_GAME_DIALOG);
  ASSERT_EQ(opened.size(), 1u);
  // The main window made this dialog, not open(), so the pointer is set by hand for the helpers to
  // search under. "game-added" is not connected to `added` here; the window's own entries are read
  // instead.
  dialog = opened[0];
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(dialog); }));
  search_answered(hits(2, 10));
  ASSERT_TRUE(click(select_all()));
  FinalizeWatch watch(dialog);
  ASSERT_TRUE(click(add_button()));
  ASSERT_TRUE(watch.wait());

  std::vector<std::int64_t> ids;
  for (const CollectionEntryPtr& entry :
       ludaro_main_window_get_entries(LUDARO_MAIN_WINDOW(window))) {
    ids.push_back(entry->id);
  }
  // Game 10 is imported first and goes in front of 1, then Game 11 goes in front of both.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{11, 10, 1}));
  // The toast waited for belongs to the first import, although Game 11 came in after it.
  EXPECT_TRUE(wait_until([&] { return current_toast(window) == "\"Game 10\" added."; }));
}

}  // namespace
}  // namespace ludaro::ui
