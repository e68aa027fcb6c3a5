// In-process window tests: the real widgets under Xvfb, driven the way a user
// would drive them, with the main context iterated until something holds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>
#include <gtest/gtest.h>

namespace ludaro::ui {

using namespace std::chrono_literals;

// Generous: the test machine may be a loaded two-core box.
inline constexpr std::chrono::milliseconds DEADLINE = 20s;

// Iterates the default main context until `done` holds; false at the deadline.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = DEADLINE);
// Runs what is ready to run now (idle callbacks, layout), without waiting.
void drain();

// The title or label a person reads on the widget: a window's or dialog's
// title, a preferences row's or group's title, a status page's title, a
// button's or label's text. Empty for other widgets.
std::string widget_text(GtkWidget* widget);

// Every widget of `type` under `root` (root included), depth first.
std::vector<GtkWidget*> find_all(GtkWidget* root, GType type);
// The first widget of `type` under `root` whose widget_text is `text`, or null.
GtkWidget* find_widget(GtkWidget* root, GType type, std::string_view text);

template <typename T>
T* find(GtkWidget* root, GType type, std::string_view text) {
  return reinterpret_cast<T*>(find_widget(root, type, text));
}
// The first widget of `type` under `root` that carries the style class.
GtkWidget* find_with_class(GtkWidget* root, GType type, const char* css_class);

// Replaces an editable's (an entry row's) text, as typing it would.
void type_into(GtkWidget* editable, std::string_view text);
std::string text_of_editable(GtkWidget* editable);
// Enter in an entry row: activates the text field inside it.
void press_enter(GtkWidget* row);
// Clicks a button the way a pointer can: only when it is visible and sensitive.
bool click(GtkWidget* button);
// Activates an action ("win.logout") as a menu item would.
bool activate_action(GtkWidget* widget, const char* name, GVariant* parameter = nullptr);

// The last event controller of `type` on `widget`, or null.
GtkEventController* controller_of(GtkWidget* widget, GType type);

// A key pressed in `window`, delivered as the toolkit delivers it: first to the
// key handlers that watch on the way down to the focus (capture phase), then
// to the shortcuts of the focus and each of its ancestors in turn (the
// window's own Tab move, a dialog's Escape), until one takes it. With no
// focus the window alone gets it. Typing into text fields is not delivered.
// True when something took it.
bool press_key(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0));
// Tab, or Shift+Tab when `backward`.
bool press_tab(GtkWidget* window, bool backward = false);

// Shown and given a place by a frame's layout: the keyboard focus moves only
// between widgets that have one.
bool laid_out(GtkWidget* widget);
// Gives `widget`'s window the keyboard and waits until the display says it
// has it: until then a list row takes the focus but never passes it on (it
// does not know it has it). Without a window manager the display may never
// give the keyboard to a window shown after another, when it asks with the
// time of an earlier event.
bool take_keyboard(GtkWidget* widget);
// The widget that has the keyboard focus in `widget`'s window is `widget` or inside it.
bool has_focus_within(GtkWidget* widget);
// The accessible label of a widget, when it is `expected` (a failure says what it is instead).
bool accessible_label_is(GtkWidget* widget, const std::string& expected);
// The same for its accessible description.
bool accessible_description_is(GtkWidget* widget, const std::string& expected);
// Kept from screen readers: it, or a widget it is in, is hidden or marked
// hidden to them.
bool hidden_from_screen_readers(GtkWidget* widget);
// A label's text as shown (markup, if any, already applied).
std::string shown_text(GtkWidget* label);

// Every widget of `type` in any toplevel window: a dialog over a window that
// cannot be resized floats in a window of its own.
std::vector<GtkWidget*> find_anywhere(GType type);

// The toplevel windows of the process that are of `type`.
std::vector<GtkWindow*> windows_of_type(GType type);

// Runs the application as the program does (startup, the first activation,
// the main loop). `steps` run inside the run once it is up; then every window
// of the application is closed and the run ends. Gives the run's status.
int run_application(GApplication* application, const std::function<void()>& steps);

// While it lives, widgets lay out right to left, as under a Hebrew or Arabic
// locale; the direction before it comes back after.
class RightToLeft {
 public:
  RightToLeft() : before_(gtk_widget_get_default_direction()) {
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  }
  ~RightToLeft() { gtk_widget_set_default_direction(before_); }
  RightToLeft(const RightToLeft&) = delete;
  RightToLeft& operator=(const RightToLeft&) = delete;

 private:
  GtkTextDirection before_;
};

// Tells when an object has been finalized.
class FinalizeWatch {
 public:
  explicit FinalizeWatch(gpointer object);
  ~FinalizeWatch();
  FinalizeWatch(const FinalizeWatch&) = delete;
  FinalizeWatch& operator=(const FinalizeWatch&) = delete;

  bool finalized() const { return object_ == nullptr; }
  // Iterates the main context until the object is gone.
  bool wait(std::chrono::milliseconds timeout = DEADLINE);

 private:
  static void gone(gpointer data, GObject* object);
  GObject* object_;
};

// Counts every warning and critical that GLib, GTK or libadwaita log, so a
// test fails on one (a widget touched after it was torn down, markup that did
// not parse) instead of passing with noise. Installed once, from main.
void watch_log();
std::vector<std::string> logged_problems();

// Every test gets a fresh HOME; every window still open at the end is closed
// and must then be finalized; nothing may log a warning or a critical.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A registered, non-unique application for window tests, so parallel test
  // processes on one bus never hand their activations to each other.
  static GtkApplication* test_application();

  const std::string& home() const { return home_; }
  std::string config_path() const;
  std::string read_config() const;  // the file's text, or "" when there is none
  void write_config(const std::string& text) const;

 private:
  std::string home_;
  std::size_t problems_before_ = 0;
};

}  // namespace ludaro::ui
