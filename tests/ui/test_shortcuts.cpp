// The keyboard shortcuts of the main window, the Keyboard Shortcuts window
// that lists them and the About dialog, against the scripted server.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "add_game_dialog.h"
#include "api_client.h"
#include "config.h"
#include "harness.h"
#include "login_window.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "scripted_server.h"
#include "shortcuts.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::Gate;
using test::ScriptedServer;

// Drives real windows through their keyboard accelerators and judges the result by widgets, action
// states and the requests the scripted server saw. The fixture answers collection loads with an
// empty list, or parks them on a gate once hold is set, so a test can look at the window while a
// load is still running. open() builds the main window and waits out its first load; press() then
// resolves an accelerator to an action and activates it. A test that closes the window has to
// create its FinalizeWatch before the key press and clear the window pointer after it.
constexpr const char* COLLECTION = "/api/collection/";

// "<Control>f" and "<Ctrl>F" alike, as GTK names the key.
std::string normalized(const std::string& accel) {
  guint key = 0;
  GdkModifierType modifiers{};
  // Parsing and printing again gives one spelling per key and modifier set, so that accelerators
  // can be compared as plain strings. Text that does not parse keeps a visible marker, which makes
  // it readable in a failed comparison.
  if (!gtk_accelerator_parse(accel.c_str(), &key, &modifiers)) {
    return "unparsable " + accel;
  }
  g_autofree char* name = gtk_accelerator_name(key, modifiers);
  return name;
}

// Every "action accelerator" pair the application has.
std::set<std::string> application_accels(GtkApplication* application) {
  std::set<std::string> pairs;
  g_auto(GStrv) actions = gtk_application_list_action_descriptions(application);
  for (char** action = actions; *action != nullptr; ++action) {
    // One action can have several accelerators and gives one pair for each: win.refresh yields a
    // pair for Ctrl+R and another for F5.
    g_auto(GStrv) accels = gtk_application_get_accels_for_action(application, *action);
    for (char** accel = accels; *accel != nullptr; ++accel) {
      pairs.insert(std::string(*action) + " " + normalized(*accel));
    }
  }
  return pairs;
}

class ShortcutsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Without this, dialogs and windows would pass through transitions, and checks made right
    // after a key press could meet a half-finished state.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", false, nullptr);
    client = std::make_shared<APIClient>(server.base_url(), std::string("tok"));
    config = std::make_shared<ConfigMap>(config_defaults());
    // Loads are answered at once until a test holds them.
    server.set_handler(
        [hold = hold, gate = gate](const test::Request& request) -> std::optional<Answer> {
          if (request.path != COLLECTION) {
            return std::nullopt;
          }
          // The flag is read at each request, so setting it in mid-test holds only the loads that
          // come later. The wait happens before the answer is returned, which keeps the window in
          // its loading state until the gate opens.
          if (hold->load()) {
            gate->wait();
          }
          return Answer::json("[]");
        });
  }

  void TearDown() override {
    // A test that stopped early may have left a request waiting on the gate. Opening it first lets
    // that handler return before the base class tears down.
    gate->open();
    for (GtkWindow* shortcuts : windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW)) {
      gtk_window_destroy(shortcuts);
    }
    // Only the pointer is dropped; nothing in this method destroys the main window.
    window = nullptr;
    UiTest::TearDown();
  }

  // A size of -1 tells GTK that no default is set, so the window takes its natural size.
  void open(int width = -1, int height = -1) {
    window = GTK_WIDGET(ludaro_main_window_new(
        test_application(), client, [] {}, config));
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_present(GTK_WINDOW(window));
    // The refresh button is insensitive while a load runs, so its turning sensitive marks the end
    // of the first load. Tests that count loads depend on this, or the first load could land among
    // their own.
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_sensitive(refresh_button()); }));
    drain();
  }

  GtkWidget* refresh_button() { return find_by_tooltip(window, GTK_TYPE_BUTTON, "Refresh"); }
  GtkWidget* search_entry() { return find_all(window, GTK_TYPE_SEARCH_ENTRY).at(0); }
  AdwDialog* visible_dialog() {
    return adw_application_window_get_visible_dialog(ADW_APPLICATION_WINDOW(window));
  }

  // A key press as the window's application shortcuts take it: the action
  // that the application's accelerator names is activated when it is
  // enabled; a disabled one leaves the key to the widget that has the focus.
  // False when the key was left alone.
  bool press(const char* accel) {
    g_auto(GStrv) actions = gtk_application_get_actions_for_accel(test_application(), accel);
    // An accelerator that no action has fails the test, while a disabled action only returns
    // false. A test that expects false therefore can't pass because the accelerator was never set.
    if (actions == nullptr || actions[0] == nullptr) {
      ADD_FAILURE() << "no action has " << accel;
      return false;
    }
    const std::string detailed = actions[0];
    g_autofree char* name = nullptr;
    g_autoptr(GVariant) target = nullptr;
    // Splits a detailed name into action and target: "win.view::large" becomes "win.view" with the
    // string "large". An action without a target leaves the target null.
    g_action_parse_detailed_name(detailed.c_str(), &name, &target, nullptr);
    const std::string full = name;
    // The prefix picks the group and is then cut off, since groups know their actions by the bare
    // name: "win.search" is looked up as "search" on the window, "app.quit" as "quit" on the
    // application.
    const auto dot = full.find('.');
    GActionGroup* group =
        full.substr(0, dot) == "win" ? G_ACTION_GROUP(window) : G_ACTION_GROUP(test_application());
    const std::string action = full.substr(dot + 1);
    if (!g_action_group_has_action(group, action.c_str()) ||
        !g_action_group_get_action_enabled(group, action.c_str())) {
      return false;
    }
    g_action_group_activate_action(group, action.c_str(), target);
    drain();
    return true;
  }

  // Counts loads by what reached the server, including those still held at the gate. The refresh
  // test relies on that to see a load that has no answer yet.
  std::size_t collection_loads() {
    std::size_t count = 0;
    for (const auto& request : server.requests()) {
      count += request.method == "GET" && request.path == COLLECTION ? 1 : 0;
    }
    return count;
  }

  // The flag and the gate are shared because the server's handler keeps its own copies of both
  // pointers, so they live as long as the handler does.
  std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  ScriptedServer server;
  std::shared_ptr<APIClient> client;
  std::shared_ptr<ConfigMap> config;
  GtkWidget* window = nullptr;
};

TEST_F(ShortcutsTest, TheKeyboardShortcutsWindowListsEveryAcceleratorAndNoOther) {
  open();
  const std::set<std::string> set_on_application = application_accels(test_application());
  for (const auto& [action, accel] : std::vector<std::pair<std::string, std::string>>{
           {"win.view::large", "<Ctrl>1"},
           {"win.view::standard", "<Ctrl>2"},
           {"win.view::compact", "<Ctrl>3"},
           {"win.search", "<Ctrl>f"},
           {"win.refresh", "<Ctrl>r"},
           {"win.refresh", "F5"},
           {"win.add-games", "<Ctrl>n"},
           {"win.shortcuts", "<Ctrl>question"},
           {"win.close", "<Ctrl>w"},
           {"app.quit", "<Ctrl>q"},
       }) {
    // This list is the least that must be set. The comparison further down covers the other
    // direction, between the application and the window that lists its keys.
    EXPECT_TRUE(set_on_application.contains(action + " " + normalized(accel)))
        << action << " " << accel;
  }

  ASSERT_TRUE(press("<Ctrl>question"));
  const auto shortcuts_windows = windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW);
  ASSERT_EQ(shortcuts_windows.size(), 1u);
  GtkWindow* shortcuts = shortcuts_windows[0];
  EXPECT_EQ(gtk_window_get_transient_for(shortcuts), GTK_WINDOW(window));
  EXPECT_TRUE(gtk_window_get_modal(shortcuts));

  std::set<std::string> listed;
  for (GtkWidget* item : find_all(GTK_WIDGET(shortcuts), GTK_TYPE_SHORTCUTS_SHORTCUT)) {
    g_autofree char* title = nullptr;
    g_autofree char* accelerator = nullptr;
    g_autofree char* action = nullptr;
    g_object_get(item, "title", &title, "accelerator", &accelerator, "action-name", &action,
                 nullptr);
    EXPECT_NE(std::string(title != nullptr ? title : ""), "") << action;
    // One entry can name several accelerators separated by spaces; "<Ctrl>r F5" would give two
    // pairs, in the same form as application_accels() builds them.
    g_auto(GStrv) accels = g_strsplit(accelerator != nullptr ? accelerator : "", " ", -1);
    for (char** accel = accels; *accel != nullptr; ++accel) {
      listed.insert(std::string(action != nullptr ? action : "") + " " + normalized(*accel));
    }
  }
  // Equality of the sets fails both for an accelerator that is not listed and for a listed one
  // that the application does not have. The action must match with its target, such as
  // "win.view::large".
  EXPECT_EQ(listed, set_on_application);

  // The shortcuts' own window closes as any other.
  gtk_window_close(shortcuts);
  EXPECT_TRUE(wait_until([] { return windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW).empty(); }));
}

TEST_F(ShortcutsTest, TheMenuEndsWithKeyboardShortcutsAndAbout) {
  open();
  GtkWidget* menu_button = find_all(window, GTK_TYPE_MENU_BUTTON).at(0);
  GMenuModel* menu = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(menu_button));
  const int sections = g_menu_model_get_n_items(menu);
  ASSERT_GE(sections, 3);
  g_autoptr(GMenuModel) last = g_menu_model_get_item_link(menu, sections - 1, G_MENU_LINK_SECTION);
  std::vector<std::string> items;
  for (int i = 0; i < g_menu_model_get_n_items(last); ++i) {
    g_autofree char* label = nullptr;
    g_autofree char* action = nullptr;
    // The "s" format hands out a copy of the string, which is why each label and action is freed
    // on its own.
    g_menu_model_get_item_attribute(last, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(last, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    items.push_back(std::string(label) + " " + action);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Keyboard Shortcuts win.shortcuts",
                                             "About ludaro win.about"}));
  g_autoptr(GMenuModel) before =
      g_menu_model_get_item_link(menu, sections - 2, G_MENU_LINK_SECTION);
  g_autofree char* log_out = nullptr;
  // Log Out has to be the last item of the section just before the final one.
  g_menu_model_get_item_attribute(before, g_menu_model_get_n_items(before) - 1,
                                  G_MENU_ATTRIBUTE_LABEL, "s", &log_out);
  EXPECT_STREQ(log_out, "Log Out");
}

TEST_F(ShortcutsTest, AboutShowsTheBuildsVersionAndWhoMadeIt) {
  open();
  ASSERT_TRUE(activate_action(window, "win.about"));
  auto* about = ADW_ABOUT_DIALOG(visible_dialog());
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(ADW_IS_ABOUT_DIALOG(about));
  EXPECT_STREQ(adw_about_dialog_get_version(about), LUDARO_BUILD_VERSION);
  EXPECT_STREQ(adw_about_dialog_get_application_name(about), "ludaro");
  EXPECT_STREQ(adw_about_dialog_get_application_icon(about), "app.ludaro.Ludaro");
  EXPECT_EQ(adw_about_dialog_get_license_type(about), GTK_LICENSE_GPL_3_0);
  EXPECT_STREQ(adw_about_dialog_get_developer_name(about), "The ludaro developers");
  // No address the project does not own.
  EXPECT_EQ(adw_about_dialog_get_website(about), std::string());
  EXPECT_EQ(adw_about_dialog_get_issue_url(about), std::string());
  // Forcing the close skips any say the dialog has in whether it may be closed.
  adw_dialog_force_close(ADW_DIALOG(about));
}

TEST_F(ShortcutsTest, CtrlFGoesToTheSearchField) {
  open();
  GtkWidget* add_button = find_by_tooltip(window, GTK_TYPE_BUTTON, "Add game");
  // The focus starts on another widget, and the next check confirms it. Otherwise the test could
  // pass with a key that does nothing.
  ASSERT_TRUE(gtk_widget_grab_focus(add_button));
  ASSERT_FALSE(has_focus_within(search_entry()));

  ASSERT_TRUE(press("<Ctrl>f"));
  EXPECT_TRUE(wait_until([&] { return has_focus_within(search_entry()); }));
}

TEST_F(ShortcutsTest, RefreshKeysLoadAsTheButtonAndNotWhileALoadRuns) {
  open();
  // Set only after open(), whose first load has to be answered at once.
  hold->store(true);
  const std::size_t before = collection_loads();
  ASSERT_TRUE(press("<Ctrl>r"));
  EXPECT_FALSE(gtk_widget_get_sensitive(refresh_button()));
  // Waits until the held load has reached the server, so the presses below really happen while it
  // is running.
  ASSERT_TRUE(wait_until([&] { return collection_loads() == before + 1; }));

  // A second load while one runs: neither key nor button.
  EXPECT_FALSE(press("F5"));
  EXPECT_FALSE(press("<Ctrl>r"));
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(window), "refresh"));

  gate->open();
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_sensitive(refresh_button()); }));
  EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window), "refresh"));
  // The refused presses were not queued either: the count is still one above the start after the
  // load has ended.
  EXPECT_EQ(collection_loads(), before + 1);

  // hold is still true here, but the gate has been opened, so this load passes through it and the
  // button recovers.
  ASSERT_TRUE(press("F5"));
  EXPECT_TRUE(wait_until([&] { return collection_loads() == before + 2; }));
  EXPECT_TRUE(wait_until([&] { return gtk_widget_get_sensitive(refresh_button()); }));
}

TEST_F(ShortcutsTest, UnderADialogOnlyQuitTakesItsKey) {
  open();
  ASSERT_TRUE(press("<Ctrl>n"));
  AdwDialog* adding = visible_dialog();
  ASSERT_TRUE(LUDARO_IS_ADD_GAME_DIALOG(adding));
  // The dialog must have the focus before the keys are pressed, because a later check expects it
  // to be there still.
  ASSERT_TRUE(wait_until([&] { return has_focus_within(GTK_WIDGET(adding)); }));
  const std::size_t loads = collection_loads();

  for (const char* accel : {"<Ctrl>f", "<Ctrl>n", "<Ctrl>question", "<Ctrl>w"}) {
    EXPECT_FALSE(press(accel)) << accel << " is left to the dialog";
  }
  // The refresh button stays sensitive behind the dialog; its keys do nothing there.
  press("<Ctrl>r");
  press("F5");
  drain();
  EXPECT_EQ(visible_dialog(), adding);
  EXPECT_TRUE(has_focus_within(GTK_WIDGET(adding)));
  EXPECT_TRUE(windows_of_type(GTK_TYPE_SHORTCUTS_WINDOW).empty());
  EXPECT_TRUE(gtk_widget_get_visible(window));
  EXPECT_EQ(find_anywhere(LUDARO_TYPE_ADD_GAME_DIALOG).size(), 1u);
  EXPECT_EQ(collection_loads(), loads);

  // With the dialog gone, the keys act again.
  adw_dialog_force_close(adding);
  ASSERT_TRUE(wait_until([&] { return visible_dialog() == nullptr; }));
  // The watch needs a live window, so it is set up before the key that closes it.
  FinalizeWatch watch(window);
  ASSERT_TRUE(press("<Ctrl>w"));
  window = nullptr;
  EXPECT_TRUE(watch.wait());
}

TEST_F(ShortcutsTest, CtrlWClosesTheSignInWindowToo) {
  window = GTK_WIDGET(
      ludaro_login_window_new(test_application(), client,
                              [](const std::string&, const std::string&, const std::string&) {}));
  gtk_window_present(GTK_WINDOW(window));
  drain();
  FinalizeWatch watch(window);
  // press() resolves "win" actions on whatever the window member holds, so it works on the sign-in
  // window as it does on the main window.
  ASSERT_TRUE(press("<Ctrl>w"));
  window = nullptr;
  EXPECT_TRUE(watch.wait());
}

}  // namespace
}  // namespace ludaro::ui
