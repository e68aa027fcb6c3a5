/*
 * Drives a GTK and libadwaita interface from tests and checks what it shows. Helpers find widgets
 * by walking the widget tree, act on them by emitting signals, activating actions or running key
 * controllers directly, and wait_until turns the default main context until a condition holds. The
 * fixture gives each test a fresh home directory, then destroys leftover windows, waits for them
 * to go and fails on problems logged meanwhile. That last check depends on watch_log, whose writer
 * fills a process-wide list under a lock. run_application plays its steps inside a full
 * application run instead.
 */
#include "harness.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "shortcuts.h"

namespace ludaro::ui {

// Tests the condition once before turning the loop, so one that already holds returns true even
// with a zero timeout. The deadline is looked at between iterations, so a slow handler can stretch
// the wait beyond it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the loop now and then, so a condition that another thread makes true is seen.
  // Below the frame clock's priority, so that waiting never holds back frames.
  const guint tick = g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
      nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    // This call blocks until a source is ready. The 5 ms tick bounds that sleep; without it an
    // idle loop would never get back to the deadline check.
    g_main_context_iteration(nullptr, true);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void drain() {
  // The cap ends the loop even when a source is ready again after every turn, such as an idle
  // callback that keeps itself installed.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, false);
  }
}

// A null title or label and an unhandled widget type both come back as "", so a search for ""
// matches the first widget of the type that has no text, for example a button with just an icon.
std::string widget_text(GtkWidget* widget) {
  const char* text = nullptr;
  if (GTK_IS_WINDOW(widget)) {
    text = gtk_window_get_title(GTK_WINDOW(widget));
  } else if (ADW_IS_DIALOG(widget)) {
    text = adw_dialog_get_title(ADW_DIALOG(widget));
  } else if (ADW_IS_PREFERENCES_ROW(widget)) {
    text = adw_preferences_row_get_title(ADW_PREFERENCES_ROW(widget));
  } else if (ADW_IS_PREFERENCES_GROUP(widget)) {
    text = adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(widget));
  } else if (ADW_IS_STATUS_PAGE(widget)) {
    text = adw_status_page_get_title(ADW_STATUS_PAGE(widget));
  } else if (GTK_IS_BUTTON(widget)) {
    text = gtk_button_get_label(GTK_BUTTON(widget));
  } else if (GTK_IS_LABEL(widget)) {
    text = gtk_label_get_text(GTK_LABEL(widget));
  }
  return text != nullptr ? text : "";
}

namespace {

// Depth first, parent before children and siblings in order, which fixes what "first" means to the
// finders. The starting widget counts too, and subclasses of the type match. The pointers are
// borrowed from the tree.
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
    found.push_back(widget);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    collect(child, type, found);
  }
}

}  // namespace

std::vector<GtkWidget*> find_all(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  if (root != nullptr) {
    collect(root, type, found);
  }
  return found;
}

GtkWidget* find_widget(GtkWidget* root, GType type, std::string_view text) {
  for (GtkWidget* widget : find_all(root, type)) {
    if (widget_text(widget) == text) {
      return widget;
    }
  }
  return nullptr;
}

GtkWidget* find_with_class(GtkWidget* root, GType type, const char* css_class) {
  for (GtkWidget* widget : find_all(root, type)) {
    if (gtk_widget_has_css_class(widget, css_class)) {
      return widget;
    }
  }
  return nullptr;
}

void type_into(GtkWidget* editable, std::string_view text) {
  // A string_view need not end in a NUL, which the C call requires.
  const std::string copy(text);
  gtk_editable_set_text(GTK_EDITABLE(editable), copy.c_str());
}

std::string text_of_editable(GtkWidget* editable) {
  return gtk_editable_get_text(GTK_EDITABLE(editable));
}

void press_enter(GtkWidget* row) {
  // What the Enter key binding of the text field inside the row emits.
  GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(row));
  // Emitting on the delegate reaches handlers that the row has connected to its inner text field.
  // A row without a delegate gets the signal itself.
  g_signal_emit_by_name(delegate != nullptr ? G_OBJECT(delegate) : G_OBJECT(row), "activate");
}

namespace {

bool accessible_text_is(GtkWidget* widget, GtkAccessibleProperty property,
                        const std::string& expected) {
  // Null means the property matches. Otherwise GTK returns an allocated description of the
  // mismatch, which becomes the test failure's message and must be freed here.
  char* problem =
      gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), property, expected.c_str());
  if (problem != nullptr) {
    ADD_FAILURE() << problem;
    g_free(problem);
    return false;
  }
  return true;
}

}  // namespace

bool accessible_label_is(GtkWidget* widget, const std::string& expected) {
  return accessible_text_is(widget, GTK_ACCESSIBLE_PROPERTY_LABEL, expected);
}

bool accessible_description_is(GtkWidget* widget, const std::string& expected) {
  return accessible_text_is(widget, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, expected);
}

// Climbs from the widget to its root, because a hidden ancestor hides everything below it. Either
// an unset visible flag or an accessible hidden state of true is enough at any level.
bool hidden_from_screen_readers(GtkWidget* widget) {
  for (; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
    GtkAccessible* accessible = GTK_ACCESSIBLE(widget);
    // check_state returns null when the state has the expected value, so null here means "is
    // hidden". has_state comes first so that a widget that never set the state is passed over.
    if (!gtk_widget_get_visible(widget) ||
        (gtk_test_accessible_has_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN) &&
         gtk_test_accessible_check_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, TRUE) ==
             nullptr)) {
      return true;
    }
  }
  return false;
}

bool click(GtkWidget* button) {
  // Emitting "clicked" by hand would run the handlers even on a button the user could not press.
  // Both checks take the ancestors into account, so a button in an insensitive box is refused as
  // well.
  if (!gtk_widget_is_visible(button) || !gtk_widget_is_sensitive(button)) {
    return false;
  }
  g_signal_emit_by_name(button, "clicked");
  return true;
}

bool activate_action(GtkWidget* widget, const char* name, GVariant* parameter) {
  return gtk_widget_activate_action_variant(widget, name, parameter);
}

// When several controllers match, the last one in the model is returned, since the loop does not
// stop at the first. The result is borrowed: the reference from the list is dropped and the
// widget's own keeps it alive.
GtkEventController* controller_of(GtkWidget* widget, GType type) {
  GtkEventController* found = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type)) {
      found = controller;
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  return found;
}

namespace {

// Copies the list out, so press_key walks a plain vector instead of a live model while handlers
// run.
std::vector<GtkEventController*> controllers_of(GtkWidget* widget) {
  std::vector<GtkEventController*> found;
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
    found.push_back(controller);
    g_object_unref(controller);  // the widget keeps it
  }
  g_object_unref(controllers);
  return found;
}

// A shortcut's trigger is the key as pressed. Shift+Tab comes as
// ISO_Left_Tab, which triggers that name Tab with Shift match.
bool triggered(GtkShortcutTrigger* trigger, guint keyval, GdkModifierType state) {
  // An alternative holds two triggers, either of which may be an alternative again, hence the
  // recursion.
  if (GTK_IS_ALTERNATIVE_TRIGGER(trigger)) {
    auto* either = GTK_ALTERNATIVE_TRIGGER(trigger);
    return triggered(gtk_alternative_trigger_get_first(either), keyval, state) ||
           triggered(gtk_alternative_trigger_get_second(either), keyval, state);
  }
  if (!GTK_IS_KEYVAL_TRIGGER(trigger)) {
    return false;
  }
  auto* key = GTK_KEYVAL_TRIGGER(trigger);
  // Shift+Tab arrives as ISO_Left_Tab with the Shift mask; turned into Tab, it equals a trigger
  // for Tab with Shift.
  const guint plain = keyval == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : keyval;
  // Letter case is ignored, so S and s are the same key, but the modifiers must be equal exactly:
  // Ctrl+Shift+S does not fire a Ctrl+S trigger.
  return gdk_keyval_to_lower(gtk_keyval_trigger_get_keyval(key)) == gdk_keyval_to_lower(plain) &&
         gtk_keyval_trigger_get_modifiers(key) == state;
}

bool run_shortcuts(GtkShortcutController* controller, GtkWidget* widget, guint keyval,
                   GdkModifierType state) {
  if (gtk_shortcut_controller_get_scope(controller) != GTK_SHORTCUT_SCOPE_LOCAL) {
    return false;  // the application's accelerators are not the window's keys
  }
  for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(controller)); ++i) {
    // The list hands out a reference, held until the action has returned, so the shortcut outlives
    // an action that removes it from the controller. An action that reports false lets the next
    // matching shortcut try.
    auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(controller), i));
    const bool ran = triggered(gtk_shortcut_get_trigger(shortcut), keyval, state) &&
                     gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut),
                                                  GTK_SHORTCUT_ACTION_EXCLUSIVE, widget,
                                                  gtk_shortcut_get_arguments(shortcut));
    g_object_unref(shortcut);
    if (ran) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Imitates GTK's key propagation without a real event. With focus on an entry in a box,
// capture-phase key controllers run window, box, entry; then bubble-phase shortcut controllers run
// entry, box, window. The first to handle the key ends the walk. Text input is not imitated, so a
// letter pressed this way is not typed.
bool press_key(GtkWidget* window, guint keyval, GdkModifierType state) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  std::vector<GtkWidget*> path;  // from the focus up to the window
  for (GtkWidget* widget = focus != nullptr ? focus : window; widget != nullptr;
       widget = gtk_widget_get_parent(widget)) {
    path.push_back(widget);
  }
  for (auto widget = path.rbegin(); widget != path.rend(); ++widget) {
    for (GtkEventController* controller : controllers_of(*widget)) {
      if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
          gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
        gboolean handled = false;
        // The 0u is the hardware keycode, so handlers must go by keyval. With no handler
        // connected, handled stays false.
        g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, state, &handled);
        if (handled) {
          return true;
        }
      }
    }
  }
  for (GtkWidget* widget : path) {
    for (GtkEventController* controller : controllers_of(widget)) {
      if (GTK_IS_SHORTCUT_CONTROLLER(controller) &&
          gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_BUBBLE &&
          run_shortcuts(GTK_SHORTCUT_CONTROLLER(controller), widget, keyval, state)) {
        return true;
      }
    }
  }
  return false;
}

bool press_tab(GtkWidget* window, bool backward) {
  return backward ? press_key(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK)
                  : press_key(window, GDK_KEY_Tab);
}

bool laid_out(GtkWidget* widget) {
  // A widget can be mapped before its first size allocation, when its width and height are still
  // 0.
  return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 &&
         gtk_widget_get_height(widget) > 0;
}

// Needs a widget inside a window and gives false at once otherwise. The request to the window
// system may go unheeded, so it is repeated, at least 100 ms apart, until the window is active or
// the wait runs out.
bool take_keyboard(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!GTK_IS_WINDOW(root)) {
    return false;
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
  // The clock's epoch lies far enough back that the first check normally asks straight away.
  auto asked = std::chrono::steady_clock::time_point{};
  return wait_until([&] {
    const auto now = std::chrono::steady_clock::now();
    if (!gtk_window_is_active(GTK_WINDOW(root)) && GDK_IS_TOPLEVEL(surface) &&
        now - asked > std::chrono::milliseconds(100)) {
      gdk_toplevel_focus(GDK_TOPLEVEL(surface), GDK_CURRENT_TIME);
      asked = now;
    }
    return gtk_window_is_active(GTK_WINDOW(root));
  });
}

bool has_focus_within(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  // gtk_widget_is_ancestor does not count a widget as its own ancestor, so equality is tested
  // apart. In an entry the focus usually sits on the inner text widget, which the ancestor test
  // finds.
  return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

std::string shown_text(GtkWidget* label) {
  return gtk_label_get_text(GTK_LABEL(label));
}

// The returned pointers are borrowed, and the vector is separate from GTK's live list, so callers
// can destroy windows while looping over it.
std::vector<GtkWindow*> windows_of_type(GType type) {
  std::vector<GtkWindow*> found;
  GListModel* toplevels = gtk_window_get_toplevels();
  const guint count = g_list_model_get_n_items(toplevels);
  for (guint i = 0; i < count; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type)) {
      found.push_back(window);
    }
    g_object_unref(window);
  }
  return found;
}

std::vector<GtkWidget*> find_anywhere(GType type) {
  std::vector<GtkWidget*> found;
  for (GtkWindow* window : windows_of_type(GTK_TYPE_WINDOW)) {
    collect(GTK_WIDGET(window), type, found);
  }
  return found;
}

// A weak reference does not keep the object alive. It records the address of this watch, so the
// watch must stay where it is; TearDown therefore holds its watches through unique_ptr.
FinalizeWatch::FinalizeWatch(gpointer object) : object_(G_OBJECT(object)) {
  g_object_weak_ref(object_, &FinalizeWatch::gone, this);
}

FinalizeWatch::~FinalizeWatch() {
  // Unhooks a watch that ends before its object, or the later callback would write into freed
  // memory. After gone has run, the object must not be touched.
  if (object_ != nullptr) {
    g_object_weak_unref(object_, &FinalizeWatch::gone, this);
  }
}

void FinalizeWatch::gone(gpointer data, GObject*) {
  static_cast<FinalizeWatch*>(data)->object_ = nullptr;
}

bool FinalizeWatch::wait(std::chrono::milliseconds timeout) {
  return wait_until([this] { return finalized(); }, timeout);
}

namespace {

// Messages may be logged from any thread, hence the lock. The list only grows; each test remembers
// its length at the start.
std::mutex log_lock;
std::vector<std::string> problems;

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                           gpointer data) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    std::string text;
    for (gsize i = 0; i < n_fields; ++i) {
      // A negative length marks a NUL-terminated string, the one form read here. Any other message
      // still counts as a problem, with empty text.
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
        text = static_cast<const char*>(fields[i].value);
      }
    }
    std::lock_guard<std::mutex> hold(log_lock);
    problems.push_back(text);
  }
  // Passes every message on, so the usual log output still appears.
  return g_log_writer_default(level, fields, n_fields, data);
}

}  // namespace

void watch_log() {
  // GLib takes one writer function per process, so this may be called just once, early on.
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

std::vector<std::string> logged_problems() {
  std::lock_guard<std::mutex> hold(log_lock);
  return problems;
}

void UiTest::SetUp() {
  // If earlier tests left 3 entries, TearDown starts reporting at index 3 and does not blame this
  // test for them.
  problems_before_ = logged_problems().size();
  char* home = g_dir_make_tmp("ludaro-ui-XXXXXX", nullptr);
  ASSERT_NE(home, nullptr);
  home_ = home;
  g_free(home);
  g_setenv("HOME", home_.c_str(), true);
}

void UiTest::TearDown() {
  // Whatever a test left open is closed now, and nothing may outlive it.
  std::vector<std::unique_ptr<FinalizeWatch>> watches;
  for (GtkWindow* window : windows_of_type(GTK_TYPE_WINDOW)) {
    // The watch has to be in place before the destroy call, which may drop the last reference.
    watches.push_back(std::make_unique<FinalizeWatch>(window));
    gtk_window_destroy(window);
  }
  for (auto& watch : watches) {
    EXPECT_TRUE(watch->wait()) << "a window was not finalized after it closed";
  }
  // Lets pending callbacks run before the log is read, so that what they log still counts against
  // this test.
  drain();
  const std::vector<std::string> logged = logged_problems();
  for (std::size_t i = problems_before_; i < logged.size(); ++i) {
    ADD_FAILURE() << "logged during the test: " << logged[i];
  }
  // The error_code overload keeps a failed clean-up from throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

GtkApplication* UiTest::test_application() {
  // One for the whole process, registered once and never run, so it never has
  // to leave the bus.
  static GtkApplication* application = [] {
    auto* made = GTK_APPLICATION(
        adw_application_new("app.ludaro.Ludaro.WindowTests", G_APPLICATION_NON_UNIQUE));
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(made), nullptr, &error)) {
      ADD_FAILURE() << "the test application could not register: " << error->message;
      g_clear_error(&error);
    }
    // As the program's application does at start-up.
    ludaro::set_shortcut_accels(made);
    return made;
  }();
  return application;
}

namespace {

// Both pointers are borrowed from run_application, whose frame stays up while g_application_run is
// running.
struct Run {
  GApplication* application;
  const std::function<void()>* steps;
};

gboolean run_steps(gpointer data) {
  auto* run = static_cast<Run*>(data);
  (*run->steps)();
  // The user closes whatever is still open, and the run ends as it does for real.
  for (GtkWindow* window : windows_of_type(GTK_TYPE_WINDOW)) {
    // Windows of another application, such as the shared test application, are left alone.
    if (gtk_window_get_application(window) == GTK_APPLICATION(run->application)) {
      gtk_window_destroy(window);
    }
  }
  // Balances the hold in run_application. With the windows gone as well, nothing keeps the
  // application running.
  g_application_release(run->application);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_application(GApplication* application, const std::function<void()>& steps) {
  Run run{application, &steps};
  // Held, so that the run outlasts any moment without a window while the steps go on.
  g_application_hold(application);
  // Queued before the run starts; the callback fires once the main loop turns. It removes itself
  // after one pass, so the steps run once.
  g_idle_add(run_steps, &run);
  char program[] = "ludaro";
  char* argv[] = {program, nullptr};
  return g_application_run(application, 1, argv);
}

std::string UiTest::config_path() const {
  return home_ + "/.config/ludaro-desktop/config.json";
}

// A missing file and an empty one both read as "".
std::string UiTest::read_config() const {
  std::ifstream in(config_path(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void UiTest::write_config(const std::string& text) const {
  // Opening a stream does not create directories, so they must exist first.
  std::filesystem::create_directories(home_ + "/.config/ludaro-desktop");
  // Replaces any earlier content. The temporary stream closes at the end of the statement, so the
  // text is written out before the method returns.
  std::ofstream(config_path(), std::ios::binary) << text;
}

}  // namespace ludaro::ui
