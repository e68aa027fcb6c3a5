// The main window against the scripted server: the sidebar, the cover grid,
// the detail pane with its play log, and the menu's actions.
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <format>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "api_client.h"
#include "collection_view.h"
#include "config.h"
#include "cover_art.h"
#include "cover_tile.h"
#include "edit_entry_dialog.h"
#include "game_page.h"
#include "game_row.h"
#include "harness.h"
#include "log_play_dialog.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "picture_fetch.h"
#include "pictures.h"
#include "record_types.h"
#include "scripted_server.h"
#include "swap_holder.h"
#include "text_util.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::Gate;
using test::ScriptedServer;

// Request counts compare whole paths, so this must match what the client sends down to the
// trailing slash. Calls on one entry, such as "/api/collection/1/", are different paths and are
// not counted as loads of the collection.
constexpr const char* COLLECTION = "/api/collection/";

// Plays hang on the game's id, not the entry's. The tests count on entry_json numbering games as
// 1000 plus the entry id, so entry 2 has its plays at "/api/games/1002/plays/". Change the one and
// the other has to follow.
std::string plays_path(std::int64_t entry_id) {
  return "/api/games/" + std::to_string(1000 + entry_id) + "/plays/";
}

// Each test scripts the server first, calls open(), then drives the real widgets and reads back
// what they show. Widgets are looked up afresh by type, label, tooltip or CSS class at each call,
// because the window replaces rows, tiles and even the whole list box as it rebuilds.
class MainWindowTest : public UiTest {
 protected:
  // The base fixture is set up first, since the settings object asked for below belongs to the
  // default display. A test that scripts nothing gets an empty collection, so its first load still
  // succeeds.
  void SetUp() override {
    UiTest::SetUp();
    // Toasts and pages change at once.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", false, nullptr);
    // The token turns up again as "Token tok" in the Authorization header, which the first test
    // checks. A test that needs another server or a shorter time limit replaces this client before
    // it makes its window.
    client = std::make_shared<APIClient>(server.base_url(), std::string("tok"));
    config = std::make_shared<ConfigMap>(config_defaults());
    server.set_default("GET", COLLECTION, Answer::json("[]"));
  }

  // Drops the pointer without destroying anything, and does so before the base class cleans up, so
  // that no helper can reach a window through it that is on its way out.
  void TearDown() override {
    window = nullptr;
    UiTest::TearDown();
  }

  // Replaces the standing answer, so a window already open sees the new entries at its next load,
  // for example after a click on the refresh button.
  void serve_collection(const Json& entries) {
    server.set_default("GET", COLLECTION, Answer::json(entries.dump()));
  }
  // Sets the standing answer for one game's plays. Tests that change the log behind an open game
  // call it before the click that makes the page fetch the log again.
  void serve_plays(std::int64_t entry_id, const Json& plays) {
    server.set_default("GET", plays_path(entry_id), Answer::json(plays.dump()));
  }

  // A new window, once its first load has ended.
  void open(int width = -1, int height = -1) {
    // The window starts its first load from its constructor, so the answer must be scripted before
    // this line. The callback counts sign-outs for the test to check.
    window = GTK_WIDGET(ludaro_main_window_new(
        test_application(), client, [this] { ++logouts; }, config));
    // With -1 for both sizes the window takes its natural size. Tests about scrolling, tiles or
    // wrapped text pass fixed sizes, since the outcome there depends on how much fits.
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_present(GTK_WINDOW(window));
    // The refresh button is insensitive while a load runs, so its return marks the end of one,
    // failed loads included. A failed ASSERT leaves only this helper; the calling test goes on and
    // fails at its own checks.
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(refresh_button()); }));
    drain();
  }

  LudaroMainWindow* main() { return LUDARO_MAIN_WINDOW(window); }
  // Throws when the window has no game page, which googletest reports as a failure of the test.
  // The page is there from the start, as note_idle() reads it before a game has been opened.
  GtkWidget* game_page() { return find_all(window, LUDARO_TYPE_GAME_PAGE).at(0); }
  // Reads the density from the state of the "view" action, which the radio items in the menu
  // follow too. The call hands over a reference to the variant, and the string inside belongs to
  // it, so the text is copied before the unref.
  std::string view() {
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(window), "view");
    std::string current = g_variant_get_string(state, nullptr);
    g_variant_unref(state);
    return current;
  }

  GtkWidget* refresh_button() { return find_by_tooltip(window, GTK_TYPE_BUTTON, "Refresh"); }
  // Ask for this again after each change instead of keeping the pointer: a rebuild can put a new
  // list box in place of the old one, and the old one is then released over later frames.
  GtkWidget* list() { return find_with_class(window, GTK_TYPE_LIST_BOX, "boxed-list"); }
  GtkWidget* search() { return find_all(window, GTK_TYPE_SEARCH_ENTRY).front(); }
  // The position follows the order of the drop-downs in the window: 0 filters by status, 1 by
  // number of players and 2 sets the sort order. A drop-down added in front of these shifts the
  // numbers in the tests.
  GtkDropDown* dropdown(int index) {
    return GTK_DROP_DOWN(find_all(window, GTK_TYPE_DROP_DOWN).at(index));
  }
  GtkWidget* header_button(const char* label) {
    return find_widget(window, GTK_TYPE_BUTTON, label);
  }
  // The window holds several stacks, among them the one for the cover, so the right one is known
  // by its page named "grid". Its other pages in these tests are "detail", "placeholder" and
  // "first-load".
  GtkStack* content_stack() {
    for (GtkWidget* stack : find_all(window, GTK_TYPE_STACK)) {
      if (gtk_stack_get_child_by_name(GTK_STACK(stack), "grid") != nullptr) {
        return GTK_STACK(stack);
      }
    }
    return nullptr;
  }
  std::string content_page() { return gtk_stack_get_visible_child_name(content_stack()); }
  // Reads the title of the split view's content page: the open game's title, or "ludaro" while no
  // game is open.
  std::string content_title() {
    auto* split = ADW_NAVIGATION_SPLIT_VIEW(find_all(window, ADW_TYPE_NAVIGATION_SPLIT_VIEW)[0]);
    return adw_navigation_page_get_title(adw_navigation_split_view_get_content(split));
  }

  // Every row on show in the sidebar list, the placeholder row included (a
  // rebuild hides the rows it replaces until it has released them).
  std::vector<GtkWidget*> all_rows() {
    std::vector<GtkWidget*> rows;
    for (GtkWidget* child = gtk_widget_get_first_child(list()); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      // The type check skips children that are not rows. The child-visible flag is what tells rows
      // being replaced from current ones; without it a check during a rebuild would count both
      // sets.
      if (GTK_IS_LIST_BOX_ROW(child) && gtk_widget_get_child_visible(child)) {
        rows.push_back(child);
      }
    }
    return rows;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> shown;
    for (GtkWidget* row : all_rows()) {
      shown.push_back(row_title(row));
    }
    return shown;
  }
  // Gives the first match when titles repeat and nullptr when the row is filtered out or not built
  // yet. Tests with two games of one title go by position or id instead.
  GtkWidget* row_of(const std::string& title) {
    for (GtkWidget* row : all_rows()) {
      if (row_title(row) == title) {
        return row;
      }
    }
    return nullptr;
  }
  // Finds an entry only through a row on show, so nullptr also means "filtered out" or "not built
  // yet"; some tests use it for just that.
  CollectionEntryPtr listed_entry(std::int64_t id) {
    for (GtkWidget* row : all_rows()) {
      // The type is tested before the entry is read because the placeholder row, "Collection is
      // empty." or "No games match.", is a list box row that carries no entry.
      if (LUDARO_IS_GAME_ROW(row) && ludaro_game_row_get_entry(LUDARO_GAME_ROW(row))->id == id) {
        return ludaro_game_row_get_entry(LUDARO_GAME_ROW(row));
      }
    }
    return nullptr;
  }
  // Empty when no row is selected. That does not mean that no game is open: a filter can hide the
  // open game's row, and a picked game opens without a selection.
  std::optional<std::int64_t> selected_id() {
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list()));
    if (row == nullptr || !LUDARO_IS_GAME_ROW(row)) {
      return std::nullopt;
    }
    return ludaro_game_row_get_entry(LUDARO_GAME_ROW(row))->id;
  }
  // Selecting a row is how the sidebar opens a game, so this also starts the fetch of its plays
  // and cover. Selecting the row that is already selected changes nothing in the list, so it
  // cannot be used to open a game a second time.
  void select(const std::string& title) {
    GtkWidget* row = row_of(title);
    ASSERT_NE(row, nullptr) << title;
    gtk_list_box_select_row(GTK_LIST_BOX(list()), GTK_LIST_BOX_ROW(row));
  }

  std::vector<LudaroCoverTile*> tiles() {
    std::vector<LudaroCoverTile*> found;
    for (GtkWidget* tile : find_all(window, LUDARO_TYPE_COVER_TILE)) {
      // Visibility through the ancestors does not take the child-visible flag into account, so
      // both are asked. As a stack hides its pages by that flag, tiles still count while a game
      // lies over the grid, and tests can check that they were left alone.
      if (gtk_widget_get_child_visible(gtk_widget_get_parent(tile)) &&
          gtk_widget_is_visible(tile)) {
        found.push_back(LUDARO_COVER_TILE(tile));
      }
    }
    return found;
  }
  std::vector<std::string> tile_titles() {
    std::vector<std::string> shown;
    for (LudaroCoverTile* tile : tiles()) {
      // The first label of a tile is its title. The caption with status and rating, when there is
      // one, is the second.
      shown.push_back(shown_text(find_all(GTK_WIDGET(tile), GTK_TYPE_LABEL).at(0)));
    }
    return shown;
  }

  GtkWidget* play_log() { return find_widget(window, ADW_TYPE_PREFERENCES_GROUP, "Play Log"); }
  // Gives the titles of the action rows in the log, and an empty vector when no log is on show.
  // Messages such as "No plays logged yet." are rows as well, so they are compared in the same way
  // as dates.
  std::vector<std::string> play_titles() {
    std::vector<std::string> shown;
    if (GtkWidget* group = play_log()) {
      for (GtkWidget* row : find_all(group, ADW_TYPE_ACTION_ROW)) {
        shown.push_back(row_title(row));
      }
    }
    return shown;
  }
  // Compares the whole log in order. When the log reads as expected already, this returns at once,
  // so it does not prove that a reload took place; tests that need that count the requests.
  bool plays_shown(const std::vector<std::string>& expected) {
    return wait_until([&] { return play_titles() == expected; });
  }
  // Known by its page named "loading", which sets it apart from the content stack. The other pages
  // used here are "image", once the picture has come, and "empty", for a game without a cover.
  GtkStack* cover() {
    for (GtkWidget* stack : find_all(window, GTK_TYPE_STACK)) {
      if (gtk_stack_get_child_by_name(GTK_STACK(stack), "loading") != nullptr) {
        return GTK_STACK(stack);
      }
    }
    return nullptr;
  }

  // Counts from the start of the test or from the last clear_requests(). Method and path must both
  // match, so a POST to a game's plays does not pass for a fetch of them.
  std::size_t requests_for(const std::string& method, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : server.requests()) {
      count += request.method == method && request.path == path ? 1 : 0;
    }
    return count;
  }

  // Waits for this exact text to be the toast on show. Toasts queue behind one another, so tests
  // dismiss one they have dealt with before they wait for the next.
  bool toast_shown(const std::string& text) {
    return wait_until([&] { return current_toast(window) == text; });
  }
  // Reads the toasts on show and queued, in order, dismissing each.
  std::vector<std::string> toasts(std::size_t count) {
    std::vector<std::string> shown;
    // The next toast shows only once the current one has gone, which is why each is dismissed
    // after it is read. When fewer come than asked for, the short vector is returned, and the
    // caller's comparison prints which ones did come.
    while (shown.size() < count) {
      if (!wait_until([&] { return !current_toast(window).empty(); })) {
        break;
      }
      shown.push_back(current_toast(window));
      if (!dismiss_toast(window)) {
        break;
      }
    }
    return shown;
  }

  // Until every call the window and its game page started has been answered
  // and handled: each call holds a reference until then.
  guint refs() { return G_OBJECT(window)->ref_count + G_OBJECT(game_page())->ref_count; }
  // Needs note_idle() first. Without it the mark is 0, which two living objects cannot reach, and
  // the wait times out. Tests call this before they check that a request was not sent, where a
  // plain wait for a count could succeed too early.
  void settle() {
    ASSERT_TRUE(wait_until([&] { return refs() <= idle_refs; }));
    drain();
  }
  // Takes the mark for settle(), so it belongs at a point where no call is under way; a call still
  // in flight would raise the mark and let settle() return too soon.
  void note_idle() {
    drain();
    idle_refs = refs();
  }

  // Declared before the client and so destroyed after it, as members go in reverse order. The
  // server is still there for whatever the client does while it is released.
  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  std::shared_ptr<ConfigMap> config;
  // A plain pointer that owns nothing. Tests that close the window set it to nullptr themselves,
  // so that no later helper walks a finalized widget tree.
  GtkWidget* window = nullptr;
  int logouts = 0;
  guint idle_refs = 0;
};

// ---------------------------------------------------------------------------
// Frame

TEST_F(MainWindowTest, OpensOnTheCollectionWithItsMenuAndActions) {
  serve_collection(Json::array({entry_json(1, "Azul"), entry_json(2, "Catan")}));
  open();
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(window)), std::string("ludaro"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Azul", "Catan"}));
  EXPECT_EQ(content_page(), "grid");
  EXPECT_EQ(content_title(), "ludaro");
  EXPECT_EQ(tile_titles(), (std::vector<std::string>{"Azul", "Catan"}));
  // The buttons for an open game exist from the start and are merely hidden over the covers, so
  // the check is on visibility; a lookup that came back empty would not tell.
  for (const char* label : {"Remove", "Edit", "Log Play"}) {
    EXPECT_FALSE(gtk_widget_get_visible(header_button(label))) << label;
  }
  for (const char* tooltip : {"Refresh", "Game night picker", "Add game"}) {
    EXPECT_NE(find_by_tooltip(window, GTK_TYPE_BUTTON, tooltip), nullptr) << tooltip;
  }
  EXPECT_EQ(server.last_request().header("Authorization"), "Token tok");

  // The menu: the densities as radio items, then the four commands.
  GMenuModel* menu =
      gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(find_all(window, GTK_TYPE_MENU_BUTTON).at(0)));
  // Links of a menu model come with a reference of their own, hence the unref after each section.
  // The menu model itself is borrowed from the button and is left alone.
  GMenuModel* view = g_menu_model_get_item_link(menu, 0, G_MENU_LINK_SECTION);
  char* label = nullptr;
  g_menu_model_get_item_attribute(menu, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label);
  EXPECT_STREQ(label, "View");
  g_free(label);
  std::vector<std::string> items;
  for (int i = 0; i < g_menu_model_get_n_items(view); ++i) {
    char* action = nullptr;
    char* target = nullptr;
    g_menu_model_get_item_attribute(view, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(view, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    g_menu_model_get_item_attribute(view, i, G_MENU_ATTRIBUTE_TARGET, "s", &target);
    // Action and target are joined in GIO's detailed form, so one comparison covers label, action
    // and target: "Large" with action "win.view" and target "large" gives "Large win.view::large".
    // The attribute calls return copies, which are freed in each turn.
    items.push_back(std::string(label) + " " + action + "::" + target);
    g_free(label);
    g_free(action);
    g_free(target);
  }
  g_object_unref(view);
  GMenuModel* commands = g_menu_model_get_item_link(menu, 1, G_MENU_LINK_SECTION);
  for (int i = 0; i < g_menu_model_get_n_items(commands); ++i) {
    char* action = nullptr;
    g_menu_model_get_item_attribute(commands, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(commands, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    items.push_back(std::string(label) + " " + action);
    g_free(label);
    g_free(action);
  }
  g_object_unref(commands);
  EXPECT_EQ(items, (std::vector<std::string>{"Large win.view::large", "Standard win.view::standard",
                                             "Compact win.view::compact", "Stats win.stats",
                                             "Players win.players", "Sync BGG Plays win.sync-plays",
                                             "Log Out win.logout"}));

  // The shortcuts are looked up in the application by their key, and what comes back carries the
  // target as well. The array ends in a null pointer, so its first element is checked before it is
  // compared as text.
  for (const auto& [accel, action] : {std::pair{"<Control>1", "win.view::large"},
                                      {"<Control>2", "win.view::standard"},
                                      {"<Control>3", "win.view::compact"}}) {
    char** actions = gtk_application_get_actions_for_accel(test_application(), accel);
    ASSERT_NE(actions[0], nullptr) << accel;
    EXPECT_STREQ(actions[0], action);
    g_strfreev(actions);
  }

  // Signing out hands over first, then the window closes.
  FinalizeWatch watch(window);
  ASSERT_TRUE(activate_action(window, "win.logout"));
  EXPECT_EQ(logouts, 1);
  EXPECT_TRUE(watch.wait());
}

// Stored settings can hold any JSON. Of the cases here only the exact lower-case names "large" and
// "compact" are taken; a capital letter, an array, null or a number all give "standard" and do no
// harm.
TEST_F(MainWindowTest, StartsAtTheStoredDensity) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"large", "large"},    {"compact", "compact"},
      {"Large", "standard"}, {Json::array({"large"}), "standard"},
      {nullptr, "standard"}, {7, "standard"},
  };
  for (const auto& [stored, view] : cases) {
    SCOPED_TRACE(stored.dump());
    (*config)["collection_view"] = stored;
    window = GTK_WIDGET(ludaro_main_window_new(
        test_application(), client, [] {}, config));
    // The qualifier is needed because the loop's own variable of the same name hides the helper.
    // No load has to end first: the density is in place as soon as the window is made.
    EXPECT_EQ(this->view(), view);
    // Each window is let go completely before the next case, so that no two of them share the
    // application and the config at once.
    FinalizeWatch watch(window);
    gtk_window_destroy(GTK_WINDOW(window));
    EXPECT_TRUE(watch.wait());
  }
}

TEST_F(MainWindowTest, AFirstFailedLoadLeavesTheWindowEmptyAndSaysWhy) {
  server.set_default("GET", COLLECTION, Answer::json("{}", 500));
  open();
  // An empty list differs from the row "Collection is empty.": after a failure the window does not
  // know what the collection holds, so the sidebar makes no statement about it.
  EXPECT_TRUE(all_rows().empty()) << "not even the empty-collection row";
  EXPECT_EQ(content_page(), "placeholder");
  auto* status = find_widget(window, ADW_TYPE_STATUS_PAGE, "No Games Yet");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(adw_status_page_get_description(ADW_STATUS_PAGE(status)),
               "Add a game to get started.");
  EXPECT_TRUE(
      toast_shown("Could not load collection: The server had a problem. Try again shortly."));

  // The refresh button tries again.
  serve_collection(Json::array({entry_json(1, "Azul")}));
  ASSERT_TRUE(click(refresh_button()));
  // Checked right after the click, before the main loop runs again. The button goes insensitive
  // within the click itself, so a second click cannot start a second load meanwhile.
  EXPECT_FALSE(gtk_widget_get_sensitive(refresh_button()));
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"Azul"}; }));
  EXPECT_TRUE(gtk_widget_get_sensitive(refresh_button()));
  EXPECT_EQ(content_page(), "grid");
}

// Until a first collection has come, the content pane says that one is on
// its way while a load is under way; "No Games Yet" is for the time after a
// load that failed, and for a collection that came empty.
TEST_F(MainWindowTest, TheContentPaneSaysWhenTheFirstCollectionIsOnItsWay) {
  // One row per load, in order. The second still shows "first-load" because the failure before it
  // brought no collection; the third stays on "placeholder" because an empty collection counts as
  // one that came.
  const struct {
    const char* load;
    Answer answer;
    const char* while_held;
    const char* after;
  } loads[] = {
      {"the first, failed", Answer::json("{}", 500), "first-load", "placeholder"},
      {"again, before any collection came", Answer::json("[]"), "first-load", "placeholder"},
      {"after an empty collection came", Answer::json("[]"), "placeholder", "placeholder"},
  };
  ScriptedServer held;
  std::array<Gate, std::size(loads)> gates;  // after the server: they open first at the end
  // Raised in the server's handler and read by the test. The handler blocks on a gate that the
  // test opens, so the two run on different threads and the counter has to be atomic.
  std::atomic<std::size_t> requested = 0;
  held.set_handler([&](const test::Request& request) -> std::optional<Answer> {
    // The number of the request picks the gate and the answer, so the counter is raised before
    // anything else is looked at. A request past the table, or for another path, gets no answer
    // from here and is left to the server's defaults.
    const std::size_t load = requested++;
    if (request.path != COLLECTION || load >= gates.size()) {
      return std::nullopt;
    }
    gates[load].wait();
    return loads[load].answer;
  });
  client = std::make_shared<APIClient>(held.base_url(), std::string("tok"));
  window = GTK_WIDGET(ludaro_main_window_new(
      test_application(), client, [] {}, config));
  gtk_window_present(GTK_WINDOW(window));
  GtkWidget* loading = find_widget(window, ADW_TYPE_STATUS_PAGE, "Loading Your Collection\u2026");
  ASSERT_NE(loading, nullptr);
  GtkSpinner* spinner = GTK_SPINNER(find_all(loading, GTK_TYPE_SPINNER).at(0));

  for (std::size_t i = 0; i < std::size(loads); ++i) {
    SCOPED_TRACE(loads[i].load);
    if (i > 0) {
      ASSERT_TRUE(click(refresh_button()));
    }
    // Once the count has gone up the request sits at its gate, so the state read next is sure to
    // be that of a load under way and not one of just before or after it.
    ASSERT_TRUE(wait_until([&] { return requested == i + 1; }));
    EXPECT_EQ(content_page(), loads[i].while_held);
    // The spinner turns exactly while its page is on show. A spinner left running on a hidden page
    // would keep asking for frames.
    EXPECT_EQ(gtk_spinner_get_spinning(spinner), content_page() == "first-load");
    EXPECT_TRUE(i > 0 || all_rows().empty());
    gates[i].open();
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_sensitive(refresh_button()); }));
    EXPECT_EQ(content_page(), loads[i].after);
    EXPECT_FALSE(gtk_spinner_get_spinning(spinner));
    EXPECT_TRUE(i > 0 || toast_shown("Could not load collection: The server had a problem. "
                                     "Try again shortly."));
  }
  EXPECT_EQ(titles(), std::vector<std::string>{"Collection is empty."});
}

// The screens the software centre is told the program needs, as
// `display_length` gives them: the side ("shortest", the default, or
// "longest") and the logical pixels it must reach at least.
std::map<std::string, int> screen_the_metainfo_asks_for() {
  const char* path = g_getenv("LUDARO_TEST_METAINFO");
  std::ifstream in(path != nullptr ? path : "");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<std::string, int> sides;
  const std::regex length(R"(<display_length([^>]*)>\s*(\d+)\s*</display_length>)");
  for (std::sregex_iterator it(text.begin(), text.end(), length), end; it != end; ++it) {
    const std::string attributes = (*it)[1];
    // The number is compared as a minimum below, which is what compare="ge" says. With any other
    // comparison in the file that reading would not hold.
    EXPECT_NE(attributes.find(R"(compare="ge")"), std::string::npos) << attributes;
    const bool longest = attributes.find(R"(side="longest")") != std::string::npos;
    sides[longest ? "longest" : "shortest"] = std::stoi((*it)[2]);
  }
  return sides;
}

// The software centre's description asks for no smaller screen than the
// window needs at its narrowest and lowest, with the covers and with a game
// open. It holds for both ways of turning the screen that fit.
TEST_F(MainWindowTest, TheScreenTheSoftwareCentreAsksForHoldsTheWindow) {
  const std::map<std::string, int> asked = screen_the_metainfo_asks_for();
  ASSERT_TRUE(asked.contains("shortest"));
  // A game with every chip, a description, a rating, notes and a play.
  const Json game = Json::parse(R"({"year_published": 2017, "min_players": 2, "max_players": 4,
      "min_playtime": 30, "max_playtime": 45, "bgg_rating": "7.45", "description": "Tiles."})");
  serve_collection(Json::array({
      entry_json(1, "Azul", game, {{"personal_rating", 7}, {"notes", "Good"}}),
      entry_json(2, "Brass"),
  }));
  serve_plays(1,
              Json::array({play_json(5, "2024-03-01", {{"num_players", 2}, {"winner", "Ann"}})}));
  open();
  // Run once for each state of the window, as the covers and an open game ask for different room.
  // Draining first lets pending layout work finish before the measuring.
  const auto check = [&](const char* state) {
    SCOPED_TRACE(state);
    drain();
    int width = 0;
    int height = 0;
    gtk_widget_measure(window, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
    // The least height is asked for at the least width, since wrapped text grows taller as it gets
    // narrower. Measured without a width, the height could come out smaller than the narrow window
    // needs.
    gtk_widget_measure(window, GTK_ORIENTATION_VERTICAL, width, &height, nullptr, nullptr, nullptr);
    const std::string needs = std::format("the window needs {} x {}", width, height);
    // Sides are compared by length and not by direction. A window that needs 360 x 300, say, wants
    // a shortest side of 300 and a longest of 360. When the file gives no longest side, the
    // shortest has to cover both, as the other side is at least as long.
    EXPECT_GE(asked.at("shortest"), std::min(width, height)) << needs;
    EXPECT_GE(asked.contains("longest") ? asked.at("longest") : asked.at("shortest"),
              std::max(width, height))
        << needs;
  };
  ASSERT_EQ(content_page(), "grid");
  check("covers");
  select("Azul");
  ASSERT_TRUE(plays_shown({"2024-03-01"}));
  check("a game open");
}

// A collection as other servers send it: ten odd entries among 3,000. Every
// usable entry is listed and tiled, odd values show as sent, and one toast
// says that some games were left out.
TEST_F(MainWindowTest, OddEntriesAreListedAndUnusableOnesAreLeftOutWithOneToast) {
  Json entries = Json::array();
  for (int id = 1; id <= 3000; ++id) {
    entries.push_back(
        entry_json(id, "Game " + std::to_string(id),
                   {{"year_published", 2000}, {"min_players", 1}, {"max_players", 4}}));
  }
  // Positions are one below the ids, so entries[100] is "Game 101". These edits must come before
  // the insertions below, which shift what follows them.
  entries[100].erase("status");
  entries[400]["status"] = nullptr;
  entries[700]["game"]["title"] = nullptr;
  entries[1000]["game"]["year_published"] = "2019";
  entries[1300]["game"]["year_published"] = 2019.0;
  entries[1600]["personal_rating"] = "7";
  entries[1900]["game"]["min_players"] = 2.0;
  entries[1900]["game"]["max_players"] = "4";
  // The three unusable entries go in from the back to the front, at 2500, 1500 and 500, so that
  // each lands where its number says. The answer then holds 3,003 entries, of which 3,000 can be
  // used.
  entries.insert(entries.begin() + 2500, Json(nullptr));
  entries.insert(entries.begin() + 1500, entry_json(3001, "Id as text", {}, {{"id", "3001"}}));
  Json no_game_id = entry_json(3002, "Game without id");
  no_game_id["game"].erase("id");
  entries.insert(entries.begin() + 500, no_game_id);
  serve_collection(entries);
  serve_plays(1001, Json::array());
  // The window is made by hand because open() drains once the load has ended, and the check for
  // "no toast yet" needs the moment before that. The waits are also far longer, as thousands of
  // rows and tiles are built here.
  window = GTK_WIDGET(ludaro_main_window_new(
      test_application(), client, [this] { ++logouts; }, config));
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(refresh_button()); }, 120s));
  // Rows and tiles past the first screenful come over later frames; the toast
  // waits for them, so that it is not gone before the collection is on show.
  EXPECT_EQ(current_toast(window), "");
  std::string toast;
  EXPECT_TRUE(wait_until(
      [&] {
        if (toast.empty()) {
          toast = current_toast(window);
          // Checked inside the wait, at the first poll that sees the toast. After the wait the
          // remaining rows could have been built in the meantime, and a toast that came too early
          // would go unnoticed.
          EXPECT_TRUE(toast.empty() || (all_rows().size() == 3000u && tiles().size() == 3000u))
              << "a toast before the rows and tiles were built";
        }
        return !toast.empty();
      },
      120s));
  EXPECT_EQ(toast, "Some games could not be read.");
  ASSERT_TRUE(dismiss_toast(window));
  drain();
  EXPECT_EQ(current_toast(window), "") << "one toast for the whole load";
  const auto shown_tiles = tiles();
  EXPECT_EQ(shown_tiles.size(), 3000u);
  for (LudaroCoverTile* tile : shown_tiles) {
    // Id 1601 is the entry whose rating came as the text "7". Its caption must read just as it
    // would for the number.
    if (ludaro_cover_tile_get_entry(tile)->id == 1601) {
      EXPECT_NE(find_widget(GTK_WIDGET(tile), GTK_TYPE_LABEL, "Own \u00b7 \u2605 7"), nullptr);
    }
  }
  EXPECT_EQ(row_title(all_rows().front()), "") << "the game without a title comes first";
  EXPECT_EQ(row_of("Id as text"), nullptr);
  EXPECT_EQ(row_of("Game without id"), nullptr);
  EXPECT_EQ(row_subtitle(row_of("Game 1001")), "2019 \u00b7 Own");
  EXPECT_EQ(row_subtitle(row_of("Game 1301")), "2019.0 \u00b7 Own");
  EXPECT_EQ(row_subtitle(row_of("Game 2")), "2000 \u00b7 Own");

  // An open game keeps the grid from being rebuilt at every filter change.
  select("Game 1001");
  EXPECT_EQ(content_page(), "detail");
  // Without a status an entry passes no status filter; "4" and 2.0 seat two to four.
  gtk_drop_down_set_selected(dropdown(0), 1);  // "Own"
  // Of 3,000 entries two have no usable status: "Game 101", where the member is missing, and "Game
  // 401", where it is null. That leaves 2,998.
  EXPECT_TRUE(wait_until([this] { return all_rows().size() == 2998u; }, 120s));
  EXPECT_EQ(row_of("Game 101"), nullptr);
  gtk_drop_down_set_selected(dropdown(0), 0);
  gtk_drop_down_set_selected(dropdown(1), 5);  // "5 players"
  // No game here seats more than four, whether the limit came as 4 or as "4", so the filter for
  // five leaves nothing.
  EXPECT_EQ(titles(), std::vector<std::string>{"No games match."});
  gtk_drop_down_set_selected(dropdown(1), 1);  // "1 player"
  // The one game missing is "Game 1901", which starts at 2.0 players. The rest seat one, so 2,999
  // remain.
  EXPECT_TRUE(wait_until([this] { return all_rows().size() == 2999u; }, 120s));
  EXPECT_EQ(row_of("Game 1901"), nullptr);
}

// Three loads of one window: nothing usable, some entries left out, and a complete answer. The
// toast belongs to the load and not to the window, so it comes again at the second and stays away
// at the third.
TEST_F(MainWindowTest, OnlyLoadsThatLeaveEntriesOutSaySo) {
  serve_collection(Json::array({nullptr, entry_json(1, "Azul", {}, {{"id", "1"}})}));
  serve_plays(2, Json::array());
  window = GTK_WIDGET(ludaro_main_window_new(
      test_application(), client, [this] { ++logouts; }, config));
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(refresh_button()); }));
  EXPECT_EQ(current_toast(window), "Some games could not be read.");
  EXPECT_EQ(titles(), std::vector<std::string>{"Collection is empty."});
  EXPECT_EQ(content_page(), "placeholder");
  ASSERT_TRUE(dismiss_toast(window));

  serve_collection(Json::array({entry_json(2, "Brass", {}, {{"status", nullptr}}), nullptr}));
  ASSERT_TRUE(click(refresh_button()));
  EXPECT_TRUE(toast_shown("Some games could not be read.")) << "again at the next load";
  EXPECT_EQ(titles(), std::vector<std::string>{"Brass"});
  ASSERT_TRUE(dismiss_toast(window));
  select("Brass");

  serve_collection(Json::array({entry_json(2, "Brass", {}, {{"status", nullptr}})}));
  ASSERT_TRUE(click(refresh_button()));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_sensitive(refresh_button()); }));
  // Drained before the check for no toast, so that one which was merely late would still be
  // caught.
  drain();
  // The open game stays selected across the reload, although its row was made anew from the new
  // answer.
  EXPECT_EQ(selected_id(), 2);
  EXPECT_EQ(current_toast(window), "");
}

TEST_F(MainWindowTest, TheDensityRebuildsTheListAndTheOpenGameAndIsSaved) {
  serve_collection(
      Json::array({entry_json(1, "Azul", {}, {{"personal_rating", 8}}), entry_json(2, "Catan")}));
  serve_plays(2, Json::array());
  open();
  select("Catan");
  ASSERT_TRUE(plays_shown({"No plays logged yet."}));
  // A mark to count from, because opening the game has already fetched its plays. The checks below
  // look for one more fetch and not for a total.
  const auto fetched = requests_for("GET", plays_path(2));

  // <Ctrl>3 activates this.
  ASSERT_TRUE(activate_action(window, "win.view", g_variant_new_string("compact")));
  EXPECT_EQ(view(), "compact");
  EXPECT_TRUE(gtk_widget_has_css_class(row_of("Catan"), "ludaro-compact-row"));
  // Compact rows leave out the cover and carry the rating instead. The standard rows at the end of
  // the test are the other way round.
  EXPECT_EQ(find_all(row_of("Azul"), LUDARO_TYPE_COVER_ART).size(), 0u);
  EXPECT_NE(find_widget(row_of("Azul"), GTK_TYPE_LABEL, "\u2605 8"), nullptr);
  EXPECT_EQ(selected_id(), 2);
  // The open game is shown anew: its plays are fetched again.
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(2)) == fetched + 1; }));
  // The choice has to reach both the file and the config in memory that the window shares with its
  // maker; either could be missed without the other.
  auto saved = parse_json(read_config());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(text_of(*saved, "collection_view"), "compact");
  EXPECT_EQ(text_of(*config, "collection_view"), "compact");

  // The density in force again: nothing saved, nothing rebuilt.
  std::filesystem::remove(config_path());
  // The file is deleted and the first row remembered, so that a needless save would bring the file
  // back and a needless rebuild would give another first row.
  GtkWidget* first = all_rows().at(0);
  ASSERT_TRUE(activate_action(window, "win.view", g_variant_new_string("compact")));
  EXPECT_FALSE(std::filesystem::exists(config_path()));
  EXPECT_EQ(all_rows().at(0), first);
  drain();
  EXPECT_EQ(requests_for("GET", plays_path(2)), fetched + 1);

  // Any other text means "standard", and the radio mark follows.
  ASSERT_TRUE(activate_action(window, "win.view", g_variant_new_string("Large")));
  EXPECT_EQ(view(), "standard");
  EXPECT_EQ(find_all(row_of("Azul"), LUDARO_TYPE_COVER_ART).size(), 1u);
  EXPECT_EQ(find_widget(row_of("Azul"), GTK_TYPE_LABEL, "\u2605 8"), nullptr);
}

TEST_F(MainWindowTest, TheSyncReportsEachOutcomeAndReloadsWhatChanged) {
  // plays_reloaded and collection_reloaded are kept apart because a sync that imported nothing
  // still fetches the open game's plays, while the collection is loaded again only when something
  // was imported.
  struct Case {
    const char* name;
    Answer answer;
    const char* toast;
    bool plays_reloaded;
    bool collection_reloaded;
  };
  const std::vector<Case> cases = {
      {"nothing new", Answer::json(R"({"imported": 0, "skipped": 12})"),
       "Plays synced: 0 imported, 12 already logged.", true, false},
      {"new plays", Answer::json(R"({"imported": 3, "skipped": 1})"),
       "Plays synced: 3 imported, 1 already logged.", true, true},
      {"refused with a reason", Answer::json(R"({"error": "No BGG name & <none> set."})", 400),
       "Play sync failed: No BGG name & <none> set.", false, false},
      {"refused with an empty reason", Answer::json(R"({"error": ""})", 400),
       "Play sync failed: Request failed (400).", false, false},
      {"refused with another body", Answer::json(R"(["error"])", 400),
       "Play sync failed: Request failed (400).", false, false},
      {"server trouble", Answer::text("text/html", "<h1>oops</h1>", 502),
       "Play sync failed: The server had a problem. Try again shortly.", false, false},
  };
  serve_collection(Json::array({entry_json(1, "Azul")}));
  serve_plays(1, Json::array());
  open();
  select("Azul");
  ASSERT_TRUE(plays_shown({"No plays logged yet."}));
  // Taken with the game open and its plays on show, as that is the state each sync returns to.
  note_idle();
  for (const Case& sync : cases) {
    SCOPED_TRACE(sync.name);
    Answer answer = sync.answer;
    // The delay keeps the answer back long enough for the disabled action and the first toast to
    // be seen before the outcome arrives.
    answer.delay_before_head = std::chrono::milliseconds(100);
    server.push("POST", "/api/bgg/sync-plays/", answer);
    const auto plays = requests_for("GET", plays_path(1));
    const auto loads = requests_for("GET", COLLECTION);

    ASSERT_TRUE(activate_action(window, "win.sync-plays"));
    EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(window), "sync-plays"));
    EXPECT_EQ(toasts(2), (std::vector<std::string>{"Syncing plays from BGG\u2026", sync.toast}));
    settle();
    EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window), "sync-plays"));
    // A reloaded collection lists the open game anew, which fetches its plays once more.
    EXPECT_EQ(requests_for("GET", plays_path(1)),
              plays + (sync.plays_reloaded ? 1 : 0) + (sync.collection_reloaded ? 1 : 0));
    EXPECT_EQ(requests_for("GET", COLLECTION), loads + (sync.collection_reloaded ? 1 : 0));
  }
}

TEST_F(MainWindowTest, DialogOutcomesChangeTheCollection) {
  open();
  EXPECT_EQ(content_page(), "placeholder");
  EXPECT_EQ(titles(), std::vector<std::string>{"Collection is empty."});

  // Three imports of one batch: the last one imported stands first.
  std::int64_t id = 1;
  for (const char* title : {"Azul", "Azul", "Brass"}) {
    // Each new entry goes to the front of the collection, which ends up holding the ids 3, 2, 1.
    // Sorted by title with ties left as they are, the list reads 2, 1, 3, so the first "Azul" is
    // the later one.
    ludaro_main_window_add_entry(main(), make_entry(entry_json(id++, title)));
  }
  EXPECT_EQ(content_page(), "grid");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Azul", "Azul", "Brass"}));
  EXPECT_EQ(ludaro_game_row_get_entry(LUDARO_GAME_ROW(all_rows()[0]))->id, 2)
      << "the later one stands first, and equal titles keep the collection's order";
  EXPECT_EQ(toasts(3),
            (std::vector<std::string>{"\"Azul\" added.", "\"Azul\" added.", "\"Brass\" added."}));

  // A picked game opens without touching the selection.
  serve_plays(3, Json::array());
  ludaro_main_window_pick_entry(main(), listed_entry(3));
  EXPECT_EQ(content_page(), "detail");
  EXPECT_EQ(content_title(), "Brass");
  EXPECT_EQ(selected_id(), std::nullopt);

  // An edited entry replaces its record, is listed anew and shown again.
  LudaroEntry updated{make_entry(entry_json(3, "Brass", {}, {{"notes", "Next week"}}))};
  g_signal_emit_by_name(game_page(), "entry-updated", &updated);
  EXPECT_EQ(listed_entry(3)->notes, "Next week");
  EXPECT_EQ(selected_id(), 3);
  EXPECT_NE(find_widget(window, ADW_TYPE_ACTION_ROW, "Notes"), nullptr);
  EXPECT_TRUE(toast_shown("Changes saved."));
}

TEST_F(MainWindowTest, LateAnswersAfterTheWindowClosedTouchNothing) {
  serve_collection(
      Json::array({entry_json(1, "Azul", {{"image_url", server.base_url() + "/c.png"}})}));
  open();
  // Only answers set from here on are slow. open() has had its first load by then, so the window
  // closes with every kind of call in flight and not while it is still starting up.
  auto slow = [](Answer answer) {
    answer.delay_before_head = std::chrono::milliseconds(200);
    return answer;
  };
  server.set_default("GET", plays_path(1), slow(Answer::json("[]")));
  server.set_default("GET", "/c.png", slow(Answer::bytes("image/png", picture_bytes(10, 10))));
  // Rebuilt from, it would fetch the open game's new thumbnail and show it anew.
  const Json late = Json::array(
      {entry_json(1, "Azul", {{"thumbnail_url", server.base_url() + "/late-window.png"}})});
  server.set_default("GET", COLLECTION, slow(Answer::json(late.dump())));
  server.set_default("POST", "/api/bgg/sync-plays/", slow(Answer::json("{}", 500)));
  select("Azul");
  ASSERT_TRUE(activate_action(window, "win.sync-plays"));
  ASSERT_TRUE(click(refresh_button()));
  // Two loads, the row's and the tile's thumbnails, the plays, the cover and the sync.
  const std::size_t sent = 7;
  // All seven must be out before the window goes. If it closed earlier, a request sent later in
  // the ordinary way would look like a follow-up.
  ASSERT_TRUE(server.wait_for_requests(sent));

  FinalizeWatch watch(window);
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
  EXPECT_TRUE(watch.wait());
  // The wait of 500 ms outlasts the 200 ms by which the answers are held back, so they have
  // arrived, or found nobody, before the count is judged.
  EXPECT_FALSE(server.wait_for_requests(sent + 1, std::chrono::milliseconds(500)))
      << "something followed up on a late answer";
}

// The load starts in the constructor, so a window that was never presented has a call in flight as
// well. Its entry has a thumbnail, and rows built from the late answer would ask for it.
TEST_F(MainWindowTest, AWindowDestroyedBeforeItWasShownIgnoresItsLoad) {
  Answer load = Answer::json(
      Json::array({entry_json(1, "Azul", {{"thumbnail_url", server.base_url() + "/unshown.png"}})})
          .dump());
  load.delay_before_head = std::chrono::milliseconds(200);
  serve_collection(Json::array());
  server.set_default("GET", COLLECTION, load);
  GtkWidget* unshown = GTK_WIDGET(ludaro_main_window_new(test_application(), client, {}, config));
  // Waits until the load is on its way. Destroyed before that, the window would show nothing about
  // how a late answer is met.
  ASSERT_TRUE(server.wait_for_requests(1));
  FinalizeWatch watch(unshown);
  gtk_window_destroy(GTK_WINDOW(unshown));
  EXPECT_TRUE(watch.wait());
  drain();
  EXPECT_FALSE(server.wait_for_requests(2, std::chrono::milliseconds(500)))
      << "the late load built rows that fetch thumbnails";
}

TEST_F(MainWindowTest, ASyncAnsweredAfterTheWindowClosedStartsNoReload) {
  serve_collection(Json::array({entry_json(1, "Azul")}));
  serve_plays(1, Json::array());
  // Both ways of ending a window are tried, since a close request passes through handlers that a
  // direct destroy leaves out.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed by the window manager");
    // New plays came in, which would reload the open game's plays and the collection.
    auto gate = std::make_shared<Gate>();
    // The handler takes its share of the gate by value, as it stays set on the server after this
    // turn of the loop has ended and its local variables are gone.
    server.set_handler([gate](const test::Request& request) -> std::optional<Answer> {
      if (request.path != "/api/bgg/sync-plays/") {
        return std::nullopt;
      }
      gate->wait();
      return Answer::json(R"({"imported": 2, "skipped": 0})");
    });
    open();
    select("Azul");
    ASSERT_TRUE(plays_shown({"No plays logged yet."}));
    // The collection, the plays and anything else so far are counted in, plus one for the sync.
    // Any request after that number is a reload that should not have been started.
    const std::size_t sent = server.request_count() + 1;
    ASSERT_TRUE(activate_action(window, "win.sync-plays"));
    ASSERT_TRUE(server.wait_for_requests(sent));

    FinalizeWatch watch(window);
    if (destroy) {
      gtk_window_destroy(GTK_WINDOW(window));
    } else {
      gtk_window_close(GTK_WINDOW(window));
    }
    window = nullptr;
    // The gate must open before the wait below: a call holds a reference to the window until it
    // has been answered, so the window could not be finalized while the sync is still held.
    gate->open();
    EXPECT_TRUE(watch.wait());
    EXPECT_EQ(server.request_count(), sent);
  }
}

// ---------------------------------------------------------------------------
// Sidebar

TEST_F(MainWindowTest, PlaceholderRowsTellAnEmptyCollectionFromNoMatch) {
  open();
  EXPECT_EQ(titles(), std::vector<std::string>{"Collection is empty."});
  EXPECT_FALSE(gtk_widget_get_sensitive(all_rows()[0]));
  // Blanks alone do not count as a search, and neither they nor the sort order may turn the empty
  // collection's text into "No games match.". They stay set below, where "Azul" has to appear in
  // spite of them.
  type_into(search(), "   ");
  gtk_drop_down_set_selected(dropdown(2), 4);
  ASSERT_TRUE(
      wait_until([&] { return titles() == std::vector<std::string>{"Collection is empty."}; }));

  serve_collection(Json::array({entry_json(1, "Azul", {{"min_players", 2}, {"max_players", 4}})}));
  ASSERT_TRUE(click(refresh_button()));
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"Azul"}; }));
  gtk_drop_down_set_selected(dropdown(1), 1);  // "1 player"
  // A drop-down takes effect at once and is checked straight away. The search entry reports its
  // text after a short delay, so each check after typing waits.
  EXPECT_EQ(titles(), std::vector<std::string>{"No games match."});
  gtk_drop_down_set_selected(dropdown(1), 0);
  EXPECT_EQ(titles(), std::vector<std::string>{"Azul"});
  type_into(search(), "zzz");
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"No games match."}; }));
  type_into(search(), "");
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"Azul"}; }));
}

TEST_F(MainWindowTest, FiltersHideTheOpenGameAndBringItBack) {
  serve_collection(
      Json::array({entry_json(1, "Catan"), entry_json(2, "Azul"), entry_json(3, "Catan")}));
  open();
  select("Azul");
  EXPECT_EQ(content_title(), "Azul");
  // Rows of one title are told apart by id.
  gtk_list_box_select_row(GTK_LIST_BOX(list()), GTK_LIST_BOX_ROW(all_rows()[2]));
  EXPECT_EQ(selected_id(), 3);
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(3)) == 1; }));
  // Kept to compare by address: the same tile object after the filter change means that the grid
  // was not rebuilt behind the open game.
  auto* first_tile = tiles().at(0);

  type_into(search(), "azu");
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"Azul"}; }));
  EXPECT_EQ(selected_id(), std::nullopt);
  EXPECT_EQ(content_page(), "detail");
  EXPECT_EQ(content_title(), "Catan");
  drain();
  EXPECT_EQ(requests_for("GET", plays_path(3)), 1u) << "the hidden game is not shown anew";
  EXPECT_EQ(tiles().at(0), first_tile) << "no tiles are rebuilt while a game is open";
  EXPECT_TRUE(gtk_widget_get_visible(header_button("Remove")));

  type_into(search(), "");
  ASSERT_TRUE(wait_until([&] { return titles().size() == 3; }));
  EXPECT_EQ(selected_id(), 3);
  // When the row comes back, selecting it shows the game anew, which gives the second fetch of its
  // plays. Hiding it did not cost one.
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(3)) == 2; }));

  // Back to the covers: rebuilt once, in the sidebar's order; a filter that
  // leaves nothing gives an empty grid, not "No Games Yet".
  gtk_drop_down_set_selected(dropdown(2), 1);  // "Name (Z–A)"
  ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Back to covers")));
  EXPECT_EQ(content_page(), "grid");
  EXPECT_EQ(content_title(), "ludaro");
  EXPECT_EQ(selected_id(), std::nullopt);
  // The grid is rebuilt at the return to the covers and must take up the filter and the order that
  // were set while it was hidden.
  EXPECT_EQ(tile_titles(), titles());
  EXPECT_FALSE(gtk_widget_get_visible(header_button("Remove")));
  type_into(search(), "zzz");
  ASSERT_TRUE(wait_until([&] { return tiles().empty(); }));
  EXPECT_EQ(content_page(), "grid");
}

// Tab passes the list as one stop, from the last drop-down on to the open
// game; the arrows move within the list, and a row they reach opens its game.
TEST_F(MainWindowTest, TabPassesTheListOnceAndTheArrowsMoveWithinIt) {
  constexpr std::int64_t GAMES = 5;
  Json entries = Json::array();
  for (std::int64_t id = 1; id <= GAMES; ++id) {
    entries.push_back(entry_json(id, std::format("Game {}", id)));
    serve_plays(id, Json::array());
  }
  serve_collection(entries);
  open();
  // Taken before a game is open, so that settle() at the end waits for every fetch which moving
  // through the list has started.
  note_idle();
  // Rows take the focus once a frame has laid them out.
  ASSERT_TRUE(wait_until([&] { return laid_out(all_rows().back()); }));
  ASSERT_TRUE(take_keyboard(window));
  GtkWidget* content = GTK_WIDGET(adw_navigation_split_view_get_content(
      ADW_NAVIGATION_SPLIT_VIEW(find_all(window, ADW_TYPE_NAVIGATION_SPLIT_VIEW).at(0))));
  // Returns an assertion result and not a plain bool, so that a failure names the type of widget
  // that has the focus instead.
  const auto focus_on = [&](GtkWidget* widget) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return has_focus_within(widget)
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure()
                     << "the focus is on "
                     << (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "nothing");
  };
  const auto plays_fetched = [&] {
    std::vector<std::size_t> counts;
    for (std::int64_t id = 1; id <= GAMES; ++id) {
      counts.push_back(requests_for("GET", plays_path(id)));
    }
    return counts;
  };

  GtkWidget* sort = GTK_WIDGET(dropdown(2));
  // The starting point is the last control before the list. From here one Tab must lead into the
  // list and the next one out of it.
  ASSERT_TRUE(gtk_widget_grab_focus(sort));
  // Into the list on its first row, which opens its game as the row the
  // keyboard cursor moves to does; then out of the list to the game.
  ASSERT_TRUE(press_tab(window));
  EXPECT_TRUE(focus_on(all_rows().front()));
  EXPECT_EQ(selected_id(), 1);
  ASSERT_TRUE(press_tab(window));
  EXPECT_TRUE(focus_on(content));
  EXPECT_EQ(content_title(), "Game 1");

  // Back into the list on the open game's row, which is not opened again.
  ASSERT_TRUE(press_tab(window, true));
  // Going back lands on the row of the open game, not at the list's end. That it is not opened
  // again shows in the counts at the end, where the first game has one fetch.
  EXPECT_TRUE(focus_on(all_rows().front()));
  ASSERT_TRUE(press_key(window, GDK_KEY_Down));
  ASSERT_TRUE(press_key(window, GDK_KEY_Down));
  EXPECT_TRUE(focus_on(all_rows().at(2)));
  EXPECT_EQ(selected_id(), 3);
  EXPECT_EQ(content_title(), "Game 3");
  ASSERT_TRUE(press_tab(window, true));
  EXPECT_TRUE(focus_on(sort));
  ASSERT_TRUE(press_tab(window));
  EXPECT_TRUE(focus_on(all_rows().at(2)));
  ASSERT_TRUE(press_tab(window));
  EXPECT_TRUE(focus_on(content));

  settle();
  // Games 1, 2 and 3 were each opened once, the second in passing by the Down key. Games 4 and 5
  // were not reached.
  EXPECT_EQ(plays_fetched(), (std::vector<std::size_t>{1, 1, 1, 0, 0}));
}

// ---------------------------------------------------------------------------
// Cover grid

// The covers open by pointer only: the list is the keyboard's way to the
// same games.
TEST_F(MainWindowTest, TheCoversTakeNoFocus) {
  serve_collection(Json::array({entry_json(1, "Azul"), entry_json(2, "Brass")}));
  open();
  ASSERT_EQ(content_page(), "grid");
  ASSERT_EQ(tiles().size(), 2u);
  // The tiles must be on screen first; otherwise the refusal to take the focus below could come
  // from their not being mapped yet.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(tiles().back())); }));
  for (LudaroCoverTile* tile : tiles()) {
    EXPECT_FALSE(gtk_widget_grab_focus(gtk_widget_get_parent(GTK_WIDGET(tile))));
  }
  // Backwards from the window's first control, round past the covers, into the list.
  ASSERT_TRUE(gtk_widget_grab_focus(refresh_button()));
  // Shift+Tab from the first control wraps round to the end of the window. The covers lie on that
  // way, so the focus would stop there if they took it.
  ASSERT_TRUE(press_tab(window, true));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  EXPECT_TRUE(has_focus_within(list()))
      << "the focus is on " << (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "nothing") << " in "
      << (focus != nullptr ? G_OBJECT_TYPE_NAME(gtk_widget_get_parent(focus)) : "");
  for (LudaroCoverTile* tile : tiles()) {
    EXPECT_FALSE(has_focus_within(gtk_widget_get_parent(GTK_WIDGET(tile))));
  }
}

TEST_F(MainWindowTest, AClickOnACoverOpensItsGameThroughTheSidebar) {
  serve_collection(Json::array(
      {entry_json(1, "Azul", {}, {{"status_display", "Played"}, {"personal_rating", 6}}),
       entry_json(2, "Brass", {}, {{"status_display", nullptr}})}));
  open();
  auto found = tiles();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(find_widget(GTK_WIDGET(found[0]), GTK_TYPE_LABEL, "Played \u00b7 \u2605 6"), nullptr);
  EXPECT_EQ(find_all(GTK_WIDGET(found[1]), GTK_TYPE_LABEL).size(), 1u) << "no caption line";

  GtkWidget* art = find_all(GTK_WIDGET(found[1]), LUDARO_TYPE_COVER_ART).at(0);
  // Whether a release lies on the cover is judged by its position, which means little until the
  // widget has been given a size.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(art) > 0; }));
  GtkEventController* click_gesture = controller_of(art, GTK_TYPE_GESTURE_CLICK);
  ASSERT_NE(click_gesture, nullptr);

  // A release that slid off the cover does nothing.
  g_signal_emit_by_name(click_gesture, "released", 1, -20.0, -20.0);
  EXPECT_EQ(content_page(), "grid");
  g_signal_emit_by_name(click_gesture, "released", 1, 20.0, 20.0);
  EXPECT_EQ(content_page(), "detail");
  EXPECT_EQ(content_title(), "Brass");
  EXPECT_EQ(selected_id(), 2);
}

// ---------------------------------------------------------------------------
// Long collections: built a screenful at once, the rest over later frames

constexpr std::int64_t LONG = 150;

// "Game 000" to "Game 149", ids 1 to 150, in that order by name.
Json long_collection() {
  Json entries = Json::array();
  for (std::int64_t id = 1; id <= LONG; ++id) {
    entries.push_back(entry_json(id, std::format("Game {:03}", id - 1)));
  }
  return entries;
}

std::vector<std::string> long_titles(bool reversed = false) {
  std::vector<std::string> shown;
  for (std::int64_t i = 0; i < LONG; ++i) {
    shown.push_back(std::format("Game {:03}", reversed ? LONG - 1 - i : i));
  }
  return shown;
}

// Tests for the time between the first screenful and the last row. They rely on the rest being
// built by later frames: what follows rebuild() without a wait happens in the middle of a fill.
class LongCollectionTest : public MainWindowTest {
 protected:
  // The density is stored before the window is made, as it is read at construction. Compact is the
  // default here, and the sizes are for tests that depend on how many rows or tiles fit.
  void open_long(const char* view = "compact", int width = -1, int height = -1) {
    (*config)["collection_view"] = view;
    serve_collection(long_collection());
    open(width, height);
    ASSERT_TRUE(filled());
  }

  // Every row, and with the grid showing every tile, is built.
  bool filled(const std::vector<std::string>& expected = long_titles()) {
    return wait_until([&] {
      return titles() == expected && (content_page() != "grid" || tile_titles() == expected);
    });
  }

  // A rebuild that leaves rows to build later.
  void rebuild() {
    ludaro_main_window_refresh_list(main());
    // Guards what the test is about. If the window ever showed all 150 rows in its first go,
    // nothing would be left to build and the checks after it would pass without testing a fill.
    ASSERT_LT(all_rows().size(), static_cast<std::size_t>(LONG)) << "nothing left to build";
  }

  // A key in the list: its key controller first, then, unless that took it,
  // the move the list's own key bindings make of it.
  void press(guint keyval, GtkMovementStep step, int count) {
    GtkEventController* keys = controller_of(list(), GTK_TYPE_EVENT_CONTROLLER_KEY);
    ASSERT_NE(keys, nullptr);
    gboolean handled = false;
    g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, GdkModifierType(0), &handled);
    if (!handled) {
      g_signal_emit_by_name(list(), "move-cursor", step, count, false, false);
    }
  }

  // Looks in the window's records and not in its rows, so it also finds a game whose row is still
  // to come. listed_entry() gives nullptr for such a game.
  CollectionEntryPtr entry(std::int64_t id) {
    for (const CollectionEntryPtr& held : ludaro_main_window_get_entries(main())) {
      if (held->id == id) {
        return held;
      }
    }
    return nullptr;
  }
};

TEST_F(LongCollectionTest, TheOpenGamesRowIsSelectedOnceBuiltUnlessTheGameWasClosed) {
  open_long();
  serve_plays(LONG, Json::array());
  ludaro_main_window_show_detail(main(), entry(LONG));
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(LONG)) == 1; }));

  rebuild();
  // The open game is the last of 150, so its row is not among the first ones built, and the
  // selection stays empty until that row exists.
  EXPECT_EQ(selected_id(), std::nullopt);
  ASSERT_TRUE(filled());
  EXPECT_EQ(selected_id(), LONG);
  EXPECT_EQ(content_title(), "Game 149");
  // Shown anew once its row was built.
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(LONG)) == 2; }));

  // Back to the covers before the row is built: no later chunk opens it again.
  rebuild();
  ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Back to covers")));
  ASSERT_TRUE(filled());
  EXPECT_EQ(selected_id(), std::nullopt);
  EXPECT_EQ(content_page(), "grid");

  // Another game chosen meanwhile stays the one selected.
  ludaro_main_window_show_detail(main(), entry(LONG));
  rebuild();
  select("Game 001");
  ASSERT_TRUE(filled());
  EXPECT_EQ(selected_id(), 2);
  EXPECT_EQ(content_title(), "Game 001");
}

// A game shown by an edit or a pick while its row waits to be built is not
// shown a second time when the row comes: one fetch of its plays.
TEST_F(LongCollectionTest, AnEditOrAPickDuringAFillShowsTheGameOnce) {
  open_long();
  serve_plays(LONG, Json::array());
  note_idle();
  for (const char* how : {"pick", "edit"}) {
    SCOPED_TRACE(how);
    // Each turn counts from zero, so the one fetch expected at the end is the one of this turn.
    server.clear_requests();
    if (std::string_view(how) == "pick") {
      rebuild();
      ludaro_main_window_pick_entry(main(), entry(LONG));
    } else {
      LudaroEntry edited{entry(LONG)};
      g_signal_emit_by_name(game_page(), "entry-updated", &edited);
      // An edit rebuilds the list by itself, so there is no call to rebuild() in this branch. The
      // check makes sure that the edited game's row is still to come.
      ASSERT_LT(all_rows().size(), static_cast<std::size_t>(LONG)) << "nothing left to build";
    }
    EXPECT_EQ(content_title(), "Game 149");
    ASSERT_TRUE(filled());
    EXPECT_EQ(selected_id(), LONG);
    settle();
    EXPECT_EQ(requests_for("GET", plays_path(LONG)), 1u);
  }
}

TEST_F(LongCollectionTest, AChangeDuringAFillShowsOnlyTheNewerRows) {
  open_long();
  EXPECT_TRUE(accessible_label_is(list(), "Games"));
  rebuild();
  // The list that takes the place of the one being emptied is named too.
  EXPECT_TRUE(accessible_label_is(list(), "Games"));
  // Reversed in the middle of the fill. The frames still due must build the new order and not
  // append rows of the old one, so the titles are compared in full and once more after a drain.
  gtk_drop_down_set_selected(dropdown(2), 1);  // "Name (Z–A)"
  ASSERT_TRUE(filled(long_titles(true)));
  drain();
  EXPECT_EQ(titles(), long_titles(true));
  EXPECT_EQ(tile_titles(), long_titles(true));

  // The placeholder row alone, then the rows again.
  rebuild();
  type_into(search(), "zzz");
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"No games match."}; }));
  EXPECT_TRUE(tiles().empty());
  type_into(search(), "");
  ASSERT_TRUE(filled(long_titles(true)));
}

// End and the keys that move down reach rows not built yet.
TEST_F(LongCollectionTest, KeysReachTheLastEntryBeforeItsRowWasBuilt) {
  open_long();
  // End goes to the last entry once its row is built, unless another key came
  // first.
  rebuild();
  gtk_widget_grab_focus(all_rows().front());
  press(GDK_KEY_End, GTK_MOVEMENT_BUFFER_ENDS, 1);
  ASSERT_TRUE(filled());
  EXPECT_TRUE(wait_until([&] { return selected_id() == LONG; }));
  EXPECT_EQ(content_title(), "Game 149");

  rebuild();
  select("Game 001");
  gtk_widget_grab_focus(all_rows().at(1));
  press(GDK_KEY_End, GTK_MOVEMENT_BUFFER_ENDS, 1);
  // A later key withdraws the jump that End left waiting. From "Game 001" Up leads to "Game 000",
  // id 1, and the drain below gives a leftover jump the time to show itself.
  press(GDK_KEY_Up, GTK_MOVEMENT_DISPLAY_LINES, -1);
  ASSERT_TRUE(filled());
  drain();
  EXPECT_EQ(selected_id(), 1);

  rebuild();
  const std::size_t built = all_rows().size();
  gtk_widget_grab_focus(all_rows().back());
  press(GDK_KEY_Down, GTK_MOVEMENT_DISPLAY_LINES, 1);
  // Down on the last row built so far makes the list build more at once, and more than a single
  // row, so that the key always has a next row to go to without a wait for a frame.
  EXPECT_GT(all_rows().size(), built + 1);
  ASSERT_TRUE(filled());
}

// The list scrolls to the row the keyboard moves to.
TEST_F(LongCollectionTest, KeysScrollTheListToTheirRow) {
  open_long("compact", 1000, 900);
  // Found once and kept through the rebuilds below, unlike the list itself. The list inside may be
  // swapped, while the scrolled window and its adjustment stay.
  GtkScrolledWindow* scroller =
      GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(list(), GTK_TYPE_SCROLLED_WINDOW));
  GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(scroller);
  // The row's bounds are taken in the coordinates of the scrolled window, so a top of 0 or more
  // and a bottom within its height mean that the row is fully in view. One pixel is allowed for
  // rounding.
  const auto last_row_shown = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(all_rows().back(), GTK_WIDGET(scroller), &bounds) &&
           bounds.origin.y >= 0 &&
           bounds.origin.y + bounds.size.height <= gtk_widget_get_height(GTK_WIDGET(scroller)) + 1;
  };
  for (bool during_fill : {false, true}) {
    SCOPED_TRACE(during_fill ? "during a fill" : "all built");
    if (during_fill) {
      rebuild();
    }
    gtk_widget_grab_focus(all_rows().front());
    press(GDK_KEY_End, GTK_MOVEMENT_BUFFER_ENDS, 1);
    EXPECT_TRUE(wait_until([&] { return selected_id() == LONG; }));
    EXPECT_TRUE(wait_until([&] { return last_row_shown(); }))
        << "scrolled to " << gtk_adjustment_get_value(scrolled) << " of "
        << gtk_adjustment_get_upper(scrolled);
    // Back to the top, so that the next turn cannot find the last row in view because the turn
    // before had scrolled to it.
    gtk_adjustment_set_value(scrolled, 0);
  }
  // Page Down moves by what the list shows, not by a fixed step.
  ASSERT_TRUE(filled());
  gtk_widget_grab_focus(all_rows().front());
  press(GDK_KEY_Page_Down, GTK_MOVEMENT_PAGES, 1);
  const double rows_shown =
      gtk_adjustment_get_page_size(scrolled) / gtk_widget_get_height(all_rows().front());
  // Starting from id 1, a page must get past half of what is shown. With a page of 700 pixels and
  // rows of 35, say, 20 rows fit and the id has to be above 10. No selection counts as 0 and
  // fails.
  EXPECT_GT(selected_id().value_or(0), rows_shown / 2);
}

TEST_F(LongCollectionTest, ACoverClickedBeforeItsRowIsBuiltSelectsThatRow) {
  // The size and density are chosen so that the first tiles reach further into the collection than
  // the first rows do. The check on listed_entry() below stops the test if that is no longer so.
  open_long("large", 1600, 1000);
  rebuild();
  LudaroCoverTile* last = tiles().back();
  const std::int64_t id = ludaro_cover_tile_get_entry(last)->id;
  ASSERT_EQ(listed_entry(id), nullptr) << "its row is built already";
  g_signal_emit_by_name(last, "cover-activated");
  // Selected at once, without waiting for frames: the click has the rows built as far as the game
  // it opens.
  EXPECT_EQ(selected_id(), id);
  EXPECT_EQ(content_page(), "detail");
  ASSERT_TRUE(filled());
  EXPECT_EQ(selected_id(), id);
}

TEST_F(LongCollectionTest, BackToCoversFillsTheGridAtEveryDensity) {
  open_long();
  for (const char* view : {"large", "standard", "compact"}) {
    SCOPED_TRACE(view);
    ludaro_main_window_show_detail(main(), entry(3));
    // Each turn asks for another density than the one in force, from compact to large, standard
    // and compact again, so each one really rebuilds. The game open at that moment keeps the grid
    // from being filled until the click.
    ASSERT_TRUE(activate_action(window, "win.view", g_variant_new_string(view)));
    ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Back to covers")));
    EXPECT_EQ(content_page(), "grid");
    EXPECT_LT(tiles().size(), static_cast<std::size_t>(LONG));
    ASSERT_TRUE(filled());
    EXPECT_EQ(selected_id(), std::nullopt);
    EXPECT_EQ(find_all(all_rows().at(0), LUDARO_TYPE_COVER_ART).size(),
              std::string_view(view) == "compact" ? 0u : 1u);
  }
}

// A fill that kept hold of the window, or went on working for it, would keep it from being
// finalized, and the wait at the end would fail.
TEST_F(LongCollectionTest, AWindowClosedDuringAFillStopsFilling) {
  open_long();
  rebuild();
  FinalizeWatch watch(window);
  gtk_window_close(GTK_WINDOW(window));
  window = nullptr;
  EXPECT_TRUE(watch.wait());
}

// A list of a thousand rows or more is not hidden at a change, which would
// hold one frame for a pass over all its widgets: it is put out of sight and
// reach where it stands, and released over the frames that follow.
TEST_F(MainWindowTest, AChangeInAThousandGamesPutsTheOldRowsOutOfReachAtOnceAndReleasesThem) {
  constexpr std::int64_t count = 1200;
  Json entries = Json::array();
  std::vector<std::string> matching;
  for (std::int64_t id = 1; id <= count; ++id) {
    entries.push_back(entry_json(id, std::format("Game {:04}", id - 1)));
    // Ids above 1000 carry "Game 1000" to "Game 1199", 200 in all. The four digits make the search
    // text "Game 1" match these alone, as the other titles go on with a 0.
    if (id > 1000) {
      matching.push_back(std::format("Game {:04}", id - 1));
    }
  }
  (*config)["collection_view"] = "compact";
  serve_collection(entries);
  open();
  ASSERT_TRUE(wait_until([&] { return all_rows().size() == static_cast<std::size_t>(count); }));
  GtkWidget* old = list();
  GtkWidget* old_row = all_rows().front();
  ASSERT_TRUE(take_keyboard(window));
  // The focus is put on a row that is about to be replaced, so that the change has to take it out
  // of the old list.
  gtk_widget_grab_focus(old_row);
  FinalizeWatch released(old);

  type_into(search(), "Game 1");  // "Game 1000" to "Game 1199"

  // Asked for while the old list is still in place. The holder stays through the change and tells
  // which list is the one on show, even while both exist.
  LudaroSwapHolder* holder = ludaro_swap_holder_of(old);
  ASSERT_TRUE(wait_until([&] { return ludaro_swap_holder_get_shown(holder) != old; }));
  GtkWidget* shown = ludaro_swap_holder_get_shown(holder);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(row_title(gtk_widget_get_first_child(shown)), "Game 1000");
  EXPECT_TRUE(gtk_widget_get_mapped(old_row));  // not hidden
  EXPECT_FALSE(has_focus_within(old));
  EXPECT_TRUE(hidden_from_screen_readers(old_row));
  // A click where its first row stood goes elsewhere.
  const graphene_point_t inside{10, 5};
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(old_row, window, &inside, &at));
  GtkWidget* picked = gtk_widget_pick(window, at.x, at.y, GTK_PICK_DEFAULT);
  EXPECT_TRUE(picked == nullptr || !gtk_widget_is_ancestor(picked, old));
  EXPECT_TRUE(released.wait());
  EXPECT_TRUE(wait_until([&] { return titles() == matching; }));
  EXPECT_EQ(list(), shown);
}

// ---------------------------------------------------------------------------
// Detail pane

TEST_F(MainWindowTest, OnlyTheLastSelectedGamesAnswersReachThePane) {
  serve_collection(
      Json::array({entry_json(1, "Azul", {{"image_url", server.base_url() + "/covers/a.png"}}),
                   entry_json(2, "Brass", {{"image_url", server.base_url() + "/covers/b.png"}})}));
  serve_plays(2, Json::array({play_json(20, "2024-02-02")}));
  server.set_default("GET", "/covers/b.png", Answer::bytes("image/png", picture_bytes(120, 90)));
  // Azul's plays and cover come only after Brass is shown.
  Gate gate;
  // Answers for Azul block until the test opens the gate, while those for Brass come at once. This
  // makes the older game's answers arrive last, which is the order that could overwrite the pane.
  server.set_handler([&](const test::Request& request) -> std::optional<Answer> {
    if (request.path == plays_path(1)) {
      gate.wait();
      return Answer::json(Json::array({play_json(10, "2023-01-01")}).dump());
    }
    if (request.path == "/covers/a.png") {
      gate.wait();
      return Answer::bytes("image/png", picture_bytes(300, 200));
    }
    return std::nullopt;
  });
  open();
  note_idle();

  select("Azul");
  EXPECT_EQ(gtk_stack_get_visible_child_name(cover()), std::string("loading"));
  select("Brass");
  ASSERT_TRUE(plays_shown({"2024-02-02"}));
  ASSERT_TRUE(wait_until(
      [&] { return gtk_stack_get_visible_child_name(cover()) == std::string("image"); }));
  ASSERT_TRUE(server.wait_for_requests(requests_for("GET", "/covers/b.png") + 4));
  // Opened only after Brass has its plays and cover on show. settle() then waits until the late
  // answers have been handled and not just sent.
  gate.open();
  settle();

  EXPECT_EQ(content_title(), "Brass");
  EXPECT_EQ(play_titles(), std::vector<std::string>{"2024-02-02"});
  auto* picture = GTK_PICTURE(gtk_stack_get_child_by_name(cover(), "image"));
  // The width tells the two covers apart as well: 120 is the picture of Brass, while Azul's would
  // be 300 wide.
  EXPECT_EQ(gdk_paintable_get_intrinsic_width(gtk_picture_get_paintable(picture)), 120)
      << "the cover keeps its full size";
}

// Picture limits far beyond the test's own waits, back to their defaults after.
class PictureLimitsRaised {
 public:
  // The present limits are read in the initializer list, before the body overwrites them.
  explicit PictureLimitsRaised(std::chrono::milliseconds limit)
      : wait_(picture_time_limit()), total_(picture_total_limit()) {
    set_picture_time_limit(limit);
    set_picture_total_limit(limit);
  }
  // The limits belong to the process and not to a window. Putting them back in the destructor also
  // covers a test that leaves early at a failed ASSERT.
  ~PictureLimitsRaised() {
    set_picture_time_limit(wait_);
    set_picture_total_limit(total_);
  }

 private:
  std::chrono::milliseconds wait_;
  std::chrono::milliseconds total_;
};

// A host that never answers, as the person goes down the list: only the
// cover of the game on show keeps a connection, and a game without a cover
// leaves none.
TEST_F(MainWindowTest, ShowingAnotherGameStopsTheCoverOfTheOneBefore) {
  // With two minutes allowed, a connection that closes within the test's waits was given up by the
  // window and did not run into a time limit.
  const PictureLimitsRaised limits(std::chrono::minutes(2));
  test::SilentListener silent;
  const std::vector<std::string> titles = {"Azul", "Brass", "Catan", "Dune", "Everdell"};
  Json entries = Json::array();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    entries.push_back(
        entry_json(static_cast<std::int64_t>(i + 1), titles[i],
                   {{"thumbnail_url", server.base_url() + "/no-thumbnail.png"},
                    {"image_url", silent.base_url() + "/covers/" + std::to_string(i) + ".png"}}));
  }
  entries.push_back(entry_json(9, "Root"));
  serve_collection(entries);
  open();

  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    select(titles[i]);
    // Waits until the cover's connection has arrived before moving on. Otherwise a fetch could be
    // dropped before it had connected, and the count of open ones would prove nothing.
    ASSERT_TRUE(
        wait_until([&] { return silent.connections_accepted() == static_cast<int>(i + 1); }));
  }
  EXPECT_TRUE(wait_until([&] { return silent.connections_open() == 1; }))
      << silent.connections_open() << " covers still under way";
  EXPECT_EQ(gtk_stack_get_visible_child_name(cover()), std::string("loading"));

  select("Root");
  EXPECT_TRUE(wait_until([&] { return silent.connections_open() == 0; }));
  EXPECT_EQ(gtk_stack_get_visible_child_name(cover()), std::string("empty"));
}

TEST_F(MainWindowTest, TheDetailShowsTheGameAndItsPlays) {
  // With the blanks around it trimmed, the text has 1,600 characters, which is 100 over the bound.
  // It must come out as 1,500 and an ellipsis.
  const std::string long_text(1600, 'x');
  serve_collection(Json::array({
      entry_json(1, "Azul",
                 {{"year_published", 2017},
                  {"min_players", 2},
                  {"max_players", 4},
                  {"min_playtime", 30},
                  {"max_playtime", 45},
                  {"bgg_rating", "7.45"},
                  {"description", "  " + long_text + "  "},
                  {"thumbnail_url", server.base_url() + "/thumb.png"}},
                 {{"personal_rating", 7}, {"notes", "Good"}}),
      entry_json(2, "Bare", {{"description", "   "}}, {{"personal_rating", 0}}),
  }));
  serve_plays(
      1, Json::array({
             play_json(
                 5, "2024-03-01",
                 {{"num_players", 2},
                  {"winner", "Ann"},
                  {"participants",
                   Json::array({{{"player_id", 1}, {"name", "Ann"}, {"won", true}, {"score", 31}},
                                {{"player_id", 2}, {"name", "Tom"}, {"score", "27"}}})}}),
             play_json(6, "2024-02-01", {{"participants", nullptr}}),
         }));
  server.set_default("GET", plays_path(2), Answer::json("{}", 503));
  open();

  select("Azul");
  EXPECT_EQ(content_title(), "Azul");
  for (const char* chip : {"2017", "2\u20134 players", "30\u201345 min", "BGG 7.5"}) {
    EXPECT_NE(find_widget(window, GTK_TYPE_LABEL, chip), nullptr) << chip;
  }
  EXPECT_EQ(gtk_stack_get_visible_child_name(cover()), std::string("empty"))
      << "the thumbnail does not stand in for the cover";
  EXPECT_NE(find_widget(window, ADW_TYPE_ACTION_ROW, "My Rating"), nullptr);
  GtkWidget* description = find_all(window, GTK_TYPE_TEXT_VIEW).at(0);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(description));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, false);
  EXPECT_EQ(text, std::string(1500, 'x') + "\u2026");
  g_free(text);
  ASSERT_TRUE(plays_shown({"2024-03-01", "2024-02-01"}));
  auto play_rows = find_all(play_log(), ADW_TYPE_ACTION_ROW);
  // The first line holds the number of players and the winner, the second the seats. The trophy
  // follows from "won", and a score shows alike whether it came as the number 31 or the text "27".
  EXPECT_EQ(row_subtitle(play_rows[0]),
            "2 players \u00b7 Winner: Ann\nAnn \U0001F3C6 31 \u00b7 Tom 27");
  EXPECT_EQ(row_subtitle(play_rows[1]), "");

  // A game with nothing to add: no chips, no rating, no description; its
  // plays fail quietly in the log, and the header still works.
  select("Bare");
  EXPECT_EQ(find_widget(window, ADW_TYPE_ACTION_ROW, "My Rating"), nullptr);
  EXPECT_EQ(find_widget(window, ADW_TYPE_PREFERENCES_GROUP, "Description"), nullptr);
  EXPECT_TRUE(plays_shown({"Could not load plays: The server had a problem. Try again shortly."}));
  // A failed fetch of plays is told in the log where they would stand, so there is no toast for
  // it.
  EXPECT_TRUE(current_toast(window).empty());
  ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Back to covers")));
  EXPECT_EQ(content_page(), "grid");
}

// What a screen reader hears of the open game: each row named by its title
// and described by its value, each play's buttons named after their play, the
// cover by the game; the row's and the tile's thumbnails stay unnamed.
TEST_F(MainWindowTest, AScreenReaderHearsTheValuesOfTheGameItsPlaysAndItsCover) {
  serve_collection(Json::array({entry_json(1, "Azul",
                                           {{"image_url", server.base_url() + "/cover.png"},
                                            {"thumbnail_url", server.base_url() + "/thumb.png"}},
                                           {{"personal_rating", 7}, {"notes", "Gift from Tom"}})}));
  server.set_default("GET", "/cover.png", Answer::bytes("image/png", picture_bytes(120, 90)));
  server.set_default("GET", "/thumb.png", Answer::bytes("image/png", picture_bytes(30, 30)));
  serve_plays(
      1,
      Json::array({
          play_json(
              5, "2024-03-01",
              {{"num_players", 2},
               {"winner", "Ann"},
               {"participants",
                Json::array({{{"player_id", 1}, {"name", "Ann"}, {"won", true}, {"score", 31}}})}}),
          play_json(6, "2024-02-01", {{"num_players", 3}}),
      }));
  open();
  select("Azul");
  ASSERT_TRUE(plays_shown({"2024-03-01", "2024-02-01"}));

  struct Row {
    const char* title;
    const char* description;
  };
  // Fixed rows of the page and rows of the play log are put through the same checks, since both
  // kinds must be read out in the same way.
  const Row rows[] = {
      {"Status", "Own"},
      {"My Rating", "7 / 10"},
      {"Notes", "Gift from Tom"},
      {"2024-03-01", "2 players \u00b7 Winner: Ann\nAnn \U0001F3C6 31"},
      {"2024-02-01", "3 players"},
  };
  for (const auto& [title, description] : rows) {
    SCOPED_TRACE(title);
    GtkWidget* row = find_widget(game_page(), ADW_TYPE_ACTION_ROW, title);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_ROLE_LIST_ITEM));
    EXPECT_TRUE(accessible_description_is(row, description));
    // A screen reader reads a description from the widgets a row is described
    // by before the row's own, and the subtitle label gives it none.
    EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(row),
                                                  GTK_ACCESSIBLE_RELATION_DESCRIBED_BY));
  }

  struct Buttons {
    const char* date;
    const char* edit;
    const char* remove;
  };
  // The winner becomes part of the name when there is one. It helps to tell plays of one date
  // apart, which buttons named by their tooltip alone would not allow.
  const Buttons plays[] = {
      {"2024-03-01", "Edit play of 2024-03-01, won by Ann",
       "Delete play of 2024-03-01, won by Ann"},
      {"2024-02-01", "Edit play of 2024-02-01", "Delete play of 2024-02-01"},
  };
  for (const auto& [date, edit, remove] : plays) {
    SCOPED_TRACE(date);
    GtkWidget* row = find_widget(play_log(), ADW_TYPE_ACTION_ROW, date);
    for (const auto& [tooltip, name] : {std::pair{"Edit play", edit}, {"Delete play", remove}}) {
      GtkWidget* button = find_by_tooltip(row, GTK_TYPE_BUTTON, tooltip);
      ASSERT_NE(button, nullptr) << tooltip;
      EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_ROLE_BUTTON));
      EXPECT_TRUE(accessible_label_is(button, name));
    }
  }

  ASSERT_TRUE(wait_until(
      [&] { return gtk_stack_get_visible_child_name(cover()) == std::string("image"); }));
  GtkWidget* picture = gtk_stack_get_child_by_name(cover(), "image");
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(picture), GTK_ACCESSIBLE_ROLE_IMG));
  EXPECT_TRUE(accessible_label_is(picture, "Azul"));

  // Waits for the thumbnails to have arrived in both places, because the check that they have no
  // name needs the picture widgets to be there.
  ASSERT_TRUE(wait_until([&] {
    return find_all(row_of("Azul"), GTK_TYPE_PICTURE).size() == 1 &&
           find_all(GTK_WIDGET(tiles().at(0)), GTK_TYPE_PICTURE).size() == 1;
  }));
  for (GtkWidget* card : {row_of("Azul"), GTK_WIDGET(tiles().at(0))}) {
    GtkWidget* thumbnail = find_all(card, GTK_TYPE_PICTURE).at(0);
    EXPECT_FALSE(
        gtk_test_accessible_has_property(GTK_ACCESSIBLE(thumbnail), GTK_ACCESSIBLE_PROPERTY_LABEL));
  }
}

// Lets the window draw `count` more frames.
void let_frames_pass(GtkWidget* window, int count) {
  int drawn = 0;
  // The callback writes to a local variable, so it must be gone before this function returns. That
  // is why the wait uses EXPECT and not ASSERT, which would leave without removing it.
  const guint tick = gtk_widget_add_tick_callback(
      window,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &drawn, nullptr);
  EXPECT_TRUE(wait_until([&] { return drawn >= count; }));
  gtk_widget_remove_tick_callback(window, tick);
}

// How many times the window lays itself out while nothing happens for `idle`.
int layouts_meanwhile(GtkWidget* window, std::chrono::milliseconds idle) {
  int layouts = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gulong counting = g_signal_connect(
      clock, "layout",
      G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }), &layouts);
  // The condition cannot come true, so this simply runs the main loop for the given time. Its
  // result is of no interest.
  wait_until([] { return false; }, idle);
  g_signal_handler_disconnect(clock, counting);
  return layouts;
}

// The height of the description's lines as the text view has laid them out;
// 0 until it has.
int laid_out_height(GtkTextView* view) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(view), &end);
  int y = 0;
  int height = 0;
  gtk_text_view_get_line_yrange(view, &end, &y, &height);
  return y + height;
}

// A wrapped text view learns its height from the lines it lays out while it
// is allocated. A game with a rating row, whose cover comes at once, used to
// show its description as an empty card: the page kept the text view's height
// from before its lines were laid out at their width.
TEST_F(MainWindowTest, TheDescriptionIsAsTallAsItsLines) {
  const std::string description =
      "Players take turns drafting coloured tiles from the suppliers to their board. Later in "
      "the round, they score points for how they have placed their tiles on it.";
  serve_collection(Json::array({entry_json(
      1, "Azul", {{"description", description}, {"image_url", server.base_url() + "/cover.png"}},
      {{"personal_rating", 8}})}));
  serve_plays(1, Json::array());
  server.set_default("GET", "/cover.png", Answer::bytes("image/png", picture_bytes(300, 200)));
  open(960, 620);
  // Several rounds, because the order in which the cover, the page's layout and the text's lines
  // arrive can differ from one opening to the next.
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    select("Azul");
    ASSERT_TRUE(wait_until(
        [&] { return gtk_stack_get_visible_child_name(cover()) == std::string("image"); }));
    GtkWidget* view = find_all(window, GTK_TYPE_TEXT_VIEW).at(0);
    ASSERT_TRUE(wait_until([&] { return laid_out_height(GTK_TEXT_VIEW(view)) > 0; }));
    // A few frames are allowed for the page to take up the height once the lines have been laid
    // out; the comparison is about the state it comes to rest in.
    let_frames_pass(window, 3);
    const int margins = gtk_text_view_get_top_margin(GTK_TEXT_VIEW(view)) +
                        gtk_text_view_get_bottom_margin(GTK_TEXT_VIEW(view));
    EXPECT_EQ(gtk_widget_get_height(view), laid_out_height(GTK_TEXT_VIEW(view)) + margins);
    // Measured once its height is known: an idle page asks for no more frames.
    EXPECT_LE(layouts_meanwhile(window, std::chrono::milliseconds(500)), 1);
    // Its one unnamed control no more: a screen reader names it by its group.
    EXPECT_TRUE(accessible_label_is(view, "Description"));
    ASSERT_TRUE(click(find_by_tooltip(window, GTK_TYPE_BUTTON, "Back to covers")));
    // The selection is cleared so that selecting the same row in the next round counts as a change
    // and opens the game anew.
    gtk_list_box_unselect_all(GTK_LIST_BOX(list()));
    drain();
  }
}

// The dialog of `type` on show over the window, once it is there.
GtkWidget* presented(GType type) {
  GtkWidget* found = nullptr;
  wait_until([&] {
    auto dialogs = find_anywhere(type);
    found = dialogs.empty() ? nullptr : dialogs.front();
    return found != nullptr && gtk_widget_get_mapped(found);
  });
  return found;
}

TEST_F(MainWindowTest, TheGamePageOpensItsDialogsAndAppliesWhatTheyReport) {
  serve_collection(Json::array({entry_json(1, "Azul"), entry_json(2, "Brass")}));
  serve_plays(2, Json::array({play_json(40, "2024-05-01")}));
  server.set_default("GET", "/api/players/", Answer::json("[]"));
  open();
  select("Brass");
  ASSERT_TRUE(plays_shown({"2024-05-01"}));

  // "Edit": the entry as saved replaces the listed one and is shown again.
  server.push(
      "PATCH", "/api/collection/2/",
      Answer::json(entry_json(2, "Brass", {}, {{"status", "wish"}, {"notes", "Soon"}}).dump()));
  ASSERT_TRUE(click(header_button("Edit")));
  GtkWidget* edit = presented(LUDARO_TYPE_EDIT_ENTRY_DIALOG);
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(find_widget(edit, ADW_TYPE_PREFERENCES_GROUP, "Brass"), nullptr);
  // Set before the click, since saving closes the dialog. Each dialog is also expected to be
  // released and not only hidden.
  FinalizeWatch edit_gone(edit);
  ASSERT_TRUE(click(find_widget(edit, GTK_TYPE_BUTTON, "Save Changes")));
  EXPECT_TRUE(toast_shown("Changes saved."));
  EXPECT_EQ(listed_entry(2)->status, "wish");
  EXPECT_NE(find_widget(window, ADW_TYPE_ACTION_ROW, "Notes"), nullptr);
  EXPECT_TRUE(edit_gone.wait());

  // "Log Play": a new play of the open game, and the log reloads.
  server.push("POST", plays_path(2), Answer::json(play_json(41, "2024-06-01").dump(), 201));
  // The new log is in place before the play is saved, because the page fetches it as soon as the
  // save has succeeded.
  serve_plays(2, Json::array({play_json(41, "2024-06-01"), play_json(40, "2024-05-01")}));
  ASSERT_TRUE(click(header_button("Log Play")));
  GtkWidget* log = presented(LUDARO_TYPE_LOG_PLAY_DIALOG);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(widget_text(log), "Log a Play");
  EXPECT_NE(find_widget(log, ADW_TYPE_PREFERENCES_GROUP, "Brass"), nullptr);
  FinalizeWatch log_gone(log);
  ASSERT_TRUE(click(find_widget(log, GTK_TYPE_BUTTON, "Save Play")));
  EXPECT_TRUE(plays_shown({"2024-06-01", "2024-05-01"}));
  EXPECT_TRUE(log_gone.wait());

  // A play's own edit button opens the dialog on that play.
  server.push("PATCH", "/api/plays/40/", Answer::json(play_json(40, "2024-05-02").dump()));
  serve_plays(2, Json::array({play_json(41, "2024-06-01"), play_json(40, "2024-05-02")}));
  GtkWidget* row = find_widget(play_log(), ADW_TYPE_ACTION_ROW, "2024-05-01");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(click(find_by_tooltip(row, GTK_TYPE_BUTTON, "Edit play")));
  GtkWidget* edit_play = presented(LUDARO_TYPE_LOG_PLAY_DIALOG);
  ASSERT_NE(edit_play, nullptr);
  EXPECT_EQ(widget_text(edit_play), "Edit Play");
  // Filled from play 40, which shows that the button opened the dialog on its own play and not on
  // the newer one above it.
  GtkWidget* date = find_widget(edit_play, ADW_TYPE_ENTRY_ROW, "Date");
  EXPECT_EQ(text_of_editable(date), "2024-05-01");
  type_into(date, "2024-05-02");
  FinalizeWatch edit_play_gone(edit_play);
  ASSERT_TRUE(click(find_widget(edit_play, GTK_TYPE_BUTTON, "Save Changes")));
  EXPECT_TRUE(plays_shown({"2024-06-01", "2024-05-02"}));
  EXPECT_TRUE(edit_play_gone.wait());
  EXPECT_EQ(requests_for("PATCH", "/api/plays/40/"), 1u);
}

TEST_F(MainWindowTest, DeletingAPlayAsksNothingAndReloadsOrSaysWhy) {
  serve_collection(Json::array({entry_json(1, "Azul")}));
  // Good for the first fetch alone. The handler set below takes over from there and decides when
  // the reload gets its answer.
  server.push("GET", plays_path(1), Answer::json(Json::array({play_json(5, "2024-03-01")}).dump()));
  open();
  select("Azul");
  ASSERT_TRUE(plays_shown({"2024-03-01"}));
  // The delete and the reload wait here until the test lets them go.
  auto deleted = std::make_shared<Gate>();
  auto reloaded = std::make_shared<Gate>();
  // Shared with the handler so that one handler serves both attempts: the test changes the answer
  // from 403 to an empty success between the two clicks.
  auto delete_answer = std::make_shared<Answer>(Answer::json("{}", 403));
  server.set_handler(
      [deleted, reloaded, delete_answer](const test::Request& request) -> std::optional<Answer> {
        if (request.method == "DELETE" && request.path == "/api/plays/5/") {
          deleted->wait();
          return *delete_answer;
        }
        if (request.path == plays_path(1)) {
          reloaded->wait();
          return Answer::json("[]");
        }
        return std::nullopt;
      });
  // Looked up anew each time, as a reload replaces the row and its button with it.
  auto delete_button = [this] {
    return find_by_tooltip(play_log(), GTK_TYPE_BUTTON, "Delete play");
  };

  // Refused: no second click while the first is out; the reason in a toast, the row stays
  // and can be deleted again.
  const auto loads = requests_for("GET", plays_path(1));
  ASSERT_TRUE(click(delete_button()));
  EXPECT_FALSE(gtk_widget_get_sensitive(delete_button()));
  deleted->open();
  EXPECT_TRUE(toast_shown("You don't have access to that."));
  EXPECT_EQ(play_titles(), std::vector<std::string>{"2024-03-01"});
  EXPECT_TRUE(gtk_widget_get_sensitive(delete_button()));
  EXPECT_EQ(requests_for("DELETE", "/api/plays/5/"), 1u);
  // No reload after a refusal: the log on show is still right, and fetching it again would only
  // replace a row the person may want to use.
  EXPECT_EQ(requests_for("GET", plays_path(1)), loads);

  // Accepted: the button stays insensitive until the reload replaces its row.
  server.clear_requests();
  *delete_answer = Answer::no_content();
  ASSERT_TRUE(click(delete_button()));
  ASSERT_TRUE(wait_until([&] { return requests_for("GET", plays_path(1)) == 1; }));
  drain();
  // The delete has succeeded by now and the reload is held at its gate. A button that came back
  // here would invite a second delete of a play that is gone.
  EXPECT_FALSE(gtk_widget_get_sensitive(delete_button()));
  reloaded->open();
  ASSERT_TRUE(plays_shown({"No plays logged yet."}));
  EXPECT_EQ(requests_for("DELETE", "/api/plays/5/"), 1u);
  server.set_handler(nullptr);
}

TEST_F(MainWindowTest, RemovingAGameAsksFirstAndFollowsTheServer) {
  serve_collection(Json::array({entry_json(1, "Azul"), entry_json(2, "Brass")}));
  serve_plays(1, Json::array());
  serve_plays(2, Json::array());
  open();
  select("Azul");

  // Looks the dialog up at each call, so that nullptr can be used to wait for its end.
  auto alert = [&]() -> AdwAlertDialog* {
    auto found = find_all(window, ADW_TYPE_ALERT_DIALOG);
    return found.empty() ? nullptr : ADW_ALERT_DIALOG(found[0]);
  };
  // Presses the header button, checks the wording and answers with the given button. The text
  // names "Azul", so the removal of "Brass" further down is done step by step instead.
  auto answer_alert = [&](const char* label) {
    ASSERT_TRUE(click(header_button("Remove")));
    ASSERT_NE(alert(), nullptr);
    EXPECT_STREQ(adw_alert_dialog_get_heading(alert()), "Remove Game?");
    EXPECT_STREQ(adw_alert_dialog_get_body(alert()),
                 "Remove \"Azul\" from your collection? This cannot be undone.");
    ASSERT_TRUE(click(find_widget(GTK_WIDGET(alert()), GTK_TYPE_BUTTON, label)));
    ASSERT_TRUE(wait_until([&] { return alert() == nullptr; }));
  };

  answer_alert("Cancel");
  drain();
  // Drained first, so that a request sent in spite of "Cancel" would have been seen.
  EXPECT_EQ(requests_for("DELETE", "/api/collection/1/"), 0u);
  EXPECT_EQ(content_title(), "Azul");

  // "Remove" waits for the server's answer, whichever it is.
  auto removed = std::make_shared<Gate>();
  server.set_handler([removed](const test::Request& request) -> std::optional<Answer> {
    if (request.method != "DELETE") {
      return std::nullopt;
    }
    removed->wait();
    return Answer::json("{}", 500);
  });
  answer_alert("Remove");
  // The alert has closed, but the answer is still held at the gate. The button stays off for that
  // time, so the same game cannot be removed twice.
  EXPECT_FALSE(gtk_widget_get_sensitive(header_button("Remove")));
  removed->open();
  EXPECT_TRUE(toast_shown("Remove failed: The server had a problem. Try again shortly."));
  EXPECT_TRUE(gtk_widget_get_sensitive(header_button("Remove")));
  EXPECT_EQ(requests_for("DELETE", "/api/collection/1/"), 1u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Azul", "Brass"}));
  EXPECT_EQ(content_title(), "Azul");
  server.set_handler(nullptr);

  // The toast about the failure is taken away so that "Game removed." can come on show without
  // waiting behind it.
  dismiss_toast(window);
  server.push("DELETE", "/api/collection/1/", Answer::no_content());
  answer_alert("Remove");
  EXPECT_TRUE(toast_shown("Game removed."));
  EXPECT_EQ(titles(), std::vector<std::string>{"Brass"});
  EXPECT_EQ(content_page(), "grid");
  EXPECT_EQ(tile_titles(), std::vector<std::string>{"Brass"});

  // The last game gone, the pane says so.
  select("Brass");
  // The button was turned off for Azul's removal. It has to be usable again for the next game,
  // although the page it acted for has gone.
  EXPECT_TRUE(gtk_widget_get_sensitive(header_button("Remove")));
  server.push("DELETE", "/api/collection/2/", Answer::no_content());
  ASSERT_TRUE(click(header_button("Remove")));
  ASSERT_TRUE(click(find_widget(GTK_WIDGET(alert()), GTK_TYPE_BUTTON, "Remove")));
  ASSERT_TRUE(wait_until([&] { return content_page() == "placeholder"; }));
  EXPECT_EQ(titles(), std::vector<std::string>{"Collection is empty."});
}

// A sign-in gateway whose own session ran out answers every call with a
// redirect to its login page, its body perhaps JSON of the very shape asked
// for. No such answer is the server's: the load and each write fail where the
// person acted, and the window stays as it was.
TEST_F(MainWindowTest, RedirectedAnswersFailWhereThePersonActedAndChangeNothing) {
  const auto redirect = [](const Json& body) {
    return Answer::json(body.dump(), 302).with_header("Location", "/accounts/login/");
  };
  // The body is a well-formed collection with one game, so the status 302 alone says that it is
  // not the server's answer. A window that went by the body would list "Sign in".
  server.set_default("GET", COLLECTION, redirect(Json::array({entry_json(9, "Sign in")})));
  open();
  EXPECT_TRUE(all_rows().empty());
  EXPECT_TRUE(toast_shown("Could not load collection: Request failed (302)."));
  ASSERT_TRUE(dismiss_toast(window));

  serve_collection(Json::array({entry_json(1, "Azul"), entry_json(2, "Brass")}));
  serve_plays(1, Json::array({play_json(5, "2024-03-01")}));
  server.set_default("GET", "/api/players/", Answer::json("[]"));
  ASSERT_TRUE(click(refresh_button()));
  ASSERT_TRUE(wait_until([&] { return titles() == std::vector<std::string>{"Azul", "Brass"}; }));
  select("Azul");
  ASSERT_TRUE(plays_shown({"2024-03-01"}));
  // Run after each failed write. It covers the list, the open game, the record behind it and the
  // log, as each could have been changed ahead of the answer or from its body.
  const auto unchanged = [&] {
    EXPECT_EQ(titles(), (std::vector<std::string>{"Azul", "Brass"}));
    EXPECT_EQ(content_title(), "Azul");
    const CollectionEntryPtr azul = listed_entry(1);
    EXPECT_TRUE(azul != nullptr && azul->status == "own");
    EXPECT_EQ(play_titles(), std::vector<std::string>{"2024-03-01"});
  };
  const auto loads = requests_for("GET", plays_path(1));

  server.push("DELETE", "/api/collection/1/", redirect(Json::object()));
  ASSERT_TRUE(click(header_button("Remove")));
  GtkWidget* alert = presented(ADW_TYPE_ALERT_DIALOG);
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(click(find_widget(alert, GTK_TYPE_BUTTON, "Remove")));
  EXPECT_TRUE(toast_shown("Remove failed: Request failed (302)."));
  unchanged();
  ASSERT_TRUE(dismiss_toast(window));

  server.push("DELETE", "/api/plays/5/", redirect(Json::object()));
  ASSERT_TRUE(click(find_by_tooltip(play_log(), GTK_TYPE_BUTTON, "Delete play")));
  EXPECT_TRUE(toast_shown("Request failed (302)."));
  unchanged();
  ASSERT_TRUE(dismiss_toast(window));

  // The dialogs say it in their banners and stay open with what was entered.
  const struct {
    const char* button;
    GType type;
    const char* method;
    std::string path;
    Json body;
    const char* banner;
  } dialogs[] = {
      {"Edit", LUDARO_TYPE_EDIT_ENTRY_DIALOG, "PATCH", "/api/collection/1/",
       entry_json(1, "Azul", {}, {{"status", "wish"}}), "Could not save: wish Own"},
      {"Log Play", LUDARO_TYPE_LOG_PLAY_DIALOG, "POST", plays_path(1), play_json(6, "2024-06-01"),
       "Could not save: 2024-06-01"},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.button);
    server.push(d.method, d.path, redirect(d.body));
    ASSERT_TRUE(click(header_button(d.button)));
    GtkWidget* dialog = presented(d.type);
    ASSERT_NE(dialog, nullptr);
    GtkWidget* save =
        find_widget(dialog, GTK_TYPE_BUTTON,
                    d.type == LUDARO_TYPE_LOG_PLAY_DIALOG ? "Save Play" : "Save Changes");
    ASSERT_TRUE(click(save));
    AdwBanner* banner = ADW_BANNER(find_all(dialog, ADW_TYPE_BANNER).at(0));
    // Worded by the usual rules: the texts of a JSON object's members read
    // as field errors.
    EXPECT_TRUE(wait_until([&] {
      return adw_banner_get_revealed(banner) &&
             std::string(adw_banner_get_title(banner)) == d.banner;
    }));
    EXPECT_TRUE(gtk_widget_get_mapped(dialog));
    FinalizeWatch gone(dialog);
    ASSERT_TRUE(adw_dialog_close(ADW_DIALOG(dialog)));
    EXPECT_TRUE(gone.wait());
    drain();
    unchanged();
    // The banner has told of the failure, so the window adds no toast of its own.
    EXPECT_EQ(current_toast(window), "");
  }
  EXPECT_EQ(requests_for("GET", plays_path(1)), loads) << "no reload after a failed write";
}

// One title with a byte that is not UTF-8, one with a lone surrogate escape,
// numbers past the range of a double, and an entry whose id is NaN, among good
// entries: only the entry without an id is left out.
TEST_F(MainWindowTest, OddBytesAndNumbersSinkOnlyTheirOwnEntry) {
  std::string answer =
      Json::array({entry_json(1, "Azul"),
                   entry_json(2, "ODD_TITLE", {{"year_published", "ODD_YEAR"}},
                              {{"personal_rating", "ODD_RATING"}}),
                   entry_json(3, "ODD_ESCAPE"), entry_json(4, "Lost", {}, {{"id", "ODD_ID"}}),
                   entry_json(5, "Wingspan")})
          .dump();
  // A JSON writer cannot be relied on to produce such values, so the answer is dumped with marker
  // words that are then replaced in the text. Each marker is taken with its quotes, which lets a
  // number such as 1e400 or NaN stand bare.
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"\"ODD_TITLE\"", "\"Caf\xc3\xa9 \xff\""},
                                                        {"\"ODD_YEAR\"", "1e400"},
                                                        {"\"ODD_RATING\"", "NaN"},
                                                        {"\"ODD_ESCAPE\"", R"("\ud800 Brass")"},
                                                        {"\"ODD_ID\"", "-Infinity"}}) {
    answer.replace(answer.find(from), from.size(), to);
  }
  server.set_default("GET", COLLECTION, Answer::json(answer));
  serve_plays(2, Json::array());
  open();
  // "Lost", whose id is sent as -Infinity, is the one missing. The replacement character takes the
  // place of the bad byte and of the lone surrogate, and it sorts after the letters.
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Azul", "Caf\u00e9 \ufffd", "Wingspan", "\ufffd Brass"}));
  EXPECT_TRUE(toast_shown("Some games could not be read."));
  EXPECT_EQ(row_subtitle(row_of("Caf\u00e9 \ufffd")), "Own") << "no year";
  const CollectionEntryPtr odd = listed_entry(2);
  ASSERT_NE(odd, nullptr);
  // The rating sent as NaN counts as absent, and so does the year past the range of a double
  // above; the entry they came with stays.
  EXPECT_FALSE(odd->personal_rating);
}

// A server that trickles the collection a byte now and then never goes
// quiet; past the bound on the whole exchange the load ends and says so.
TEST_F(MainWindowTest, ATrickledCollectionEndsAsATimeout) {
  client = std::make_shared<APIClient>(server.base_url(), std::string("tok"), 0.02);
  Answer trickle = Answer::json("[");
  trickle.repeat = " ";
  trickle.repeat_every = std::chrono::milliseconds(20);
  // At one blank every 20 ms the body goes on for about 6 seconds. "[" followed by blanks is a
  // valid beginning of JSON, so nothing but the time limit can end the load early.
  trickle.repeat_cap = 300;  // ends, broken off, long after the bound
  server.set_default("GET", COLLECTION, trickle);
  open();
  EXPECT_TRUE(all_rows().empty());
  EXPECT_TRUE(
      toast_shown("Could not load collection: The server took too long to answer. Try again."));
}

// Titles, statuses, notes, names and dates all hold characters that Pango markup would act on.
// Each place that shows them is compared with the raw text, as each may treat markup in its own
// way.
TEST_F(MainWindowTest, TextsFromTheServerAreShownLiterally) {
  const std::string title = "Cats & <Dogs>";
  serve_collection(Json::array({entry_json(
      1, title, {{"year_published", 2020}},
      {{"status_display", "Own & <b>"}, {"notes", "a<b>&c"}, {"personal_rating", 6}})}));
  serve_plays(
      1, Json::array({play_json(
             5, "2024 <1> & 2",
             {{"winner", "Bo & <Al>"},
              {"participants",
               Json::array({{{"player_id", 1}, {"name", "<i>Al</i>"}, {"score", "1 & 2"}}})}})}));
  open();
  GtkWidget* row = all_rows().at(0);
  EXPECT_EQ(row_title(row), title);
  EXPECT_EQ(row_subtitle(row), "2020 \u00b7 Own & <b>");
  EXPECT_EQ(tile_titles(), std::vector<std::string>{title});
  EXPECT_NE(find_widget(GTK_WIDGET(tiles()[0]), GTK_TYPE_LABEL, "Own & <b> \u00b7 \u2605 6"),
            nullptr);

  select(title);
  EXPECT_EQ(content_title(), title);
  EXPECT_NE(find_widget(window, GTK_TYPE_LABEL, title), nullptr);
  EXPECT_EQ(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "Status")), "Own & <b>");
  EXPECT_EQ(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "Notes")), "a<b>&c");
  ASSERT_TRUE(plays_shown({"2024 <1> & 2"}));
  EXPECT_EQ(row_subtitle(find_all(play_log(), ADW_TYPE_ACTION_ROW).at(0)),
            "Winner: Bo & <Al>\n<i>Al</i> 1 & 2");

  // The toast is one more place that shows a server's text, so the title of an added game goes
  // through the same test.
  ludaro_main_window_add_entry(main(), make_entry(entry_json(2, "<x> & y")));
  EXPECT_TRUE(toast_shown("\"<x> & y\" added."));
}

TEST_F(MainWindowTest, NumberExpressionsReadLeftToRightInARightToLeftLayout) {
  const RightToLeft layout;
  // A title and a status from data hold numbers too, and stay as they came.
  const std::string title = "7 Wonders 2–3";
  serve_collection(
      Json::array({entry_json(1, title,
                              {{"year_published", 2010},
                               {"min_players", 2},
                               {"max_players", 4},
                               {"min_playtime", 30},
                               {"max_playtime", 60},
                               {"bgg_rating", 7.45}},
                              {{"status_display", "Own 1/2"}, {"personal_rating", 9}})}));
  serve_plays(1, Json::array());
  open();
  ASSERT_EQ(all_rows().size(), 1u);
  EXPECT_EQ(row_title(all_rows()[0]), title);
  EXPECT_EQ(row_subtitle(all_rows()[0]), "2010 \u00b7 Own 1/2");

  select(title);
  ASSERT_TRUE(plays_shown({"No plays logged yet."}));
  EXPECT_EQ(shown_text(find_with_class(game_page(), GTK_TYPE_LABEL, "title-1")), title);
  for (const char* chip :
       {"\u20662\u20134\u2069 players", "\u206630\u201360\u2069 min", "BGG 7.5"}) {
    EXPECT_NE(find_widget(window, GTK_TYPE_LABEL, chip), nullptr) << chip;
  }
  EXPECT_EQ(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "My Rating")),
            "\u20669 / 10\u2069");
  EXPECT_EQ(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "Status")), "Own 1/2");
}

// Whether the window still draws: two more frames come once it is asked to.
bool frames_come(GtkWidget* window) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gint64 first = gdk_frame_clock_get_frame_counter(clock);
  return wait_until([&] {
    gtk_widget_queue_draw(window);
    return gdk_frame_clock_get_frame_counter(clock) >= first + 2;
  });
}

TEST_F(MainWindowTest, TextsOfMegabytesAreShownCutAndTheWindowKeepsAnswering) {
  const std::string title = megabytes_of("Twilight Imperium ", 1'000'000);
  const std::string notes = megabytes_of("Played it twice with the expansion. ", 1'000'000);
  // The size is in bytes, and U+0336 takes two in UTF-8, so 20,000 bytes are the ten thousand
  // marks spoken of below.
  const std::string marks = megabytes_of("\u0336", 20'000);
  serve_collection(Json::array(
      {entry_json(1, title, {{"year_published", 2017}},
                  {{"status_display", title}, {"notes", notes}, {"personal_rating", 7}}),
       entry_json(2, "Z" + marks + "ombie Dice")}));
  serve_plays(1, Json::array({play_json(5, title, {{"winner", title}})}));
  open();

  const std::string year_and_status = "2017 \u00b7 " + title;
  ASSERT_EQ(all_rows().size(), 2u);
  expect_cut(row_title(all_rows()[0]), title, LINE_BOUND);
  expect_cut(row_subtitle(all_rows()[0]), year_and_status, LINE_BOUND);
  expect_cut(tile_titles().at(0), title, LINE_BOUND);
  // Ten thousand marks on one letter would draw over the rows around it.
  const std::string kept_marks =
      marks.substr(0, MARKS_PER_CHARACTER * std::string("\u0336").size());
  EXPECT_EQ(row_title(all_rows()[1]), "Z" + kept_marks + "ombie Dice");
  EXPECT_EQ(tile_titles().at(1), "Z" + kept_marks + "ombie Dice");

  // Chosen by position, since the title on show is a shortened one and the full text would match
  // no row.
  gtk_list_box_select_row(GTK_LIST_BOX(list()), GTK_LIST_BOX_ROW(all_rows()[0]));
  ASSERT_TRUE(plays_shown({shown_line(title)}));
  expect_cut(content_title(), title, LINE_BOUND);
  expect_cut(shown_text(find_with_class(game_page(), GTK_TYPE_LABEL, "title-1")), title,
             LINE_BOUND);
  expect_cut(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "Status")), title, LINE_BOUND);
  expect_cut(row_subtitle(find_widget(window, ADW_TYPE_ACTION_ROW, "Notes")), notes, BLOCK_BOUND);
  expect_cut(row_subtitle(find_all(play_log(), ADW_TYPE_ACTION_ROW).at(0)), "Winner: " + title,
             LINE_BOUND);
  // The record keeps the whole text.
  EXPECT_EQ(ludaro_game_page_get_entry(LUDARO_GAME_PAGE(game_page()))->game->title, title);
  EXPECT_EQ(ludaro_game_page_get_entry(LUDARO_GAME_PAGE(game_page()))->notes, notes);

  EXPECT_TRUE(frames_come(window));
}

TEST_F(MainWindowTest, AFieldErrorOfMegabytesShowsItsStartInTheToast) {
  serve_collection(Json::array({entry_json(1, "Azul")}));
  serve_plays(1, Json::array());
  open();
  select("Azul");
  ASSERT_TRUE(plays_shown({"No plays logged yet."}));

  const std::string error = megabytes_of("That entry cannot be removed now. ", 5'000'000);
  server.push("DELETE", "/api/collection/1/",
              Answer::json(Json{{"detail", Json::array({error})}}.dump(), 400));
  ASSERT_TRUE(click(header_button("Remove")));
  auto alerts = find_all(window, ADW_TYPE_ALERT_DIALOG);
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(click(find_widget(alerts[0], GTK_TYPE_BUTTON, "Remove")));
  // Waits for the beginning only, as the exact place of the cut is left to expect_cut on the next
  // line.
  ASSERT_TRUE(wait_until([&] { return current_toast(window).starts_with("Remove failed: "); }));
  expect_cut(current_toast(window), "Remove failed: " + error, LINE_BOUND);
  EXPECT_TRUE(frames_come(window));
  EXPECT_EQ(titles(), std::vector<std::string>{"Azul"});
}

// ---------------------------------------------------------------------------
// Display rules of the pane, without a window

TEST(GamePageTexts, ChipsSeatsAndDescriptions) {
  // Lays the given members over the least a game needs, an id and a title, so each case lists just
  // what it is about.
  auto game = [](const Json& members) {
    Json json = {{"id", 1}, {"title", "G"}};
    json.update(members);
    return parse_game(json);
  };
  // Equal ends make one number, and so does a missing upper end. Equality goes by value: 30.0 and
  // "30" count as the same, and the first is shown as it came. A rating that is no number gives no
  // chip.
  const std::vector<std::pair<Json, std::vector<std::string>>> chips = {
      {{{"min_players", 1}, {"max_players", 1}}, {"1 players"}},
      {{{"min_players", 2}, {"max_players", 4}}, {"2\u20134 players"}},
      {{{"min_players", 2}, {"max_players", nullptr}}, {"2 players"}},
      {{{"min_playtime", 60}}, {"60 min"}},
      // Odd forms show as they came.
      {{{"min_players", "2"}, {"max_players", 4.0}}, {"2\u20134.0 players"}},
      {{{"min_playtime", 30.0}, {"max_playtime", "30"}}, {"30.0 min"}},
      {{{"bgg_rating", 7.45}}, {"BGG 7.5"}},
      {{{"bgg_rating", "n/a"}}, {}},
      {{{"bgg_rating", ""}}, {}},
      {Json::object(), {}},
  };
  for (const auto& [members, expected] : chips) {
    EXPECT_EQ(chip_texts(*game(members)), expected) << members.dump();
  }

  // Two seats with scores of either kind. The one without "won" gets no trophy, and the score
  // follows the name directly.
  std::vector<Participant> seats(2);
  seats[0].name = "Ann";
  seats[0].won = true;
  seats[0].score = TextOrNumber{Number{std::int64_t{31}}};
  seats[1].name = "Tom";
  seats[1].score = TextOrNumber{std::string("27")};
  EXPECT_EQ(format_participants(seats), "Ann \U0001F3C6 31 \u00b7 Tom 27");
  EXPECT_EQ(format_participants({}), "");

  Play play;
  play.participants = seats;
  // The line break stands only between two parts that are both there, so seats without a first
  // line do not start with an empty one.
  EXPECT_EQ(play_subtitle(play), "Ann \U0001F3C6 31 \u00b7 Tom 27") << "seats alone";
  play.num_players = 2;
  EXPECT_EQ(play_subtitle(play), "2 players\nAnn \U0001F3C6 31 \u00b7 Tom 27");
  play.participants.clear();
  play.winner = "Ann";
  EXPECT_EQ(play_subtitle(play), "2 players \u00b7 Winner: Ann");

  // Exactly at the bound: 1,500 characters stay whole and get no ellipsis.
  const std::string exact(1500, 'e');
  EXPECT_EQ(description_text(exact), exact);
  std::string wide;
  for (int i = 0; i < 1600; ++i) {
    wide += "\u00e9";
  }
  // Each "é" takes two bytes, so 1,600 of them are 3,200 bytes and the 1,500 kept are 3,000.
  // Counting bytes would keep half as many and could split a character.
  EXPECT_EQ(description_text(wide), wide.substr(0, 3000) + "\u2026") << "code points, not bytes";
  EXPECT_EQ(description_text(" \n\t "), "");
}

}  // namespace
}  // namespace ludaro::ui
