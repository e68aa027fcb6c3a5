#include "app.h"

#include <clocale>
#include <utility>
#include <vector>

#include "gref.h"
#include "i18n.h"
#include "login_window.h"
#include "main_window.h"
#include "records.h"
#include "shortcuts.h"

namespace {

struct AppState {
  std::shared_ptr<ludaro::ConfigMap> config;
  std::shared_ptr<ludaro::APIClient> client;
  ludaro::TokenStore* store = nullptr;
};

bool is_folder(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// A folder counts when it holds our application icon in the hicolor layout.
bool holds_our_icons(const std::string& folder) {
  return is_folder(folder + "/hicolor/48x48/apps") &&
         g_file_test((folder + "/hicolor/48x48/apps/app.ludaro.Ludaro.png").c_str(),
                     G_FILE_TEST_EXISTS);
}

// The program's own folder, from the running binary; empty if unreadable.
std::string program_folder() {
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) {
    return {};
  }
  g_autofree char* folder = g_path_get_dirname(exe);
  return folder;
}

std::string canonical(const std::string& path) {
  g_autofree char* result = g_canonicalize_filename(path.c_str(), nullptr);
  return result;
}

std::string config_text(const ludaro::ConfigMap& map, const char* key) {
  return ludaro::text_of(map, key).value_or("");
}

// The application's main windows as they are now, with the windows over them
// (the keyboard shortcuts), held while they are closed.
std::vector<ludaro::GRef<GtkWindow>> session_windows(GtkApplication* application) {
  std::vector<ludaro::GRef<GtkWindow>> found;
  for (GList* item = gtk_application_get_windows(application); item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    GtkWindow* parent = gtk_window_get_transient_for(window);
    if (LUDARO_IS_MAIN_WINDOW(window) || (parent != nullptr && LUDARO_IS_MAIN_WINDOW(parent))) {
      found.emplace_back(window);
    }
  }
  return found;
}

// Dialogs over a window go with it; calls in flight land in closed windows.
void close_all(const std::vector<ludaro::GRef<GtkWindow>>& windows) {
  for (const auto& window : windows) {
    gtk_window_destroy(window.get());
  }
}

}  // namespace

namespace ludaro {

std::string program_icons_dir() {
  if (const std::string here = program_folder(); !here.empty()) {
    for (const std::string& candidate : {here + "/icons", here + "/../share/icons"}) {
      if (holds_our_icons(candidate)) {
        return canonical(candidate);
      }
    }
  }
#ifdef LUDARO_INSTALLED_ICONS_DIR
  if (holds_our_icons(LUDARO_INSTALLED_ICONS_DIR)) {
    return LUDARO_INSTALLED_ICONS_DIR;
  }
#endif
  return {};
}

std::string program_locale_dir() {
  if (const std::string here = program_folder(); !here.empty()) {
    // Installed: <prefix>/bin/ludaro and <prefix>/share/locale. In the build
    // tree: <build>/desktop/ludaro and the catalogues compiled in <build>/po.
    for (const std::string& candidate : {here + "/../share/locale", here + "/../po"}) {
      if (is_folder(candidate)) {
        return canonical(candidate);
      }
    }
  }
#ifdef LUDARO_INSTALLED_LOCALE_DIR
  return LUDARO_INSTALLED_LOCALE_DIR;
#else
  return {};
#endif
}

void bind_translations() {
  setlocale(LC_ALL, "");
  const std::string folder = program_locale_dir();
  if (!folder.empty()) {
    bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
  }
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  // No textdomain(): every text of ours names its domain, and the toolkit's
  // own templates must keep looking theirs up in the toolkit's catalogues.
}

}  // namespace ludaro

struct _LudaroApp {
  AdwApplication parent_instance;

  AppState* state;
};

G_DEFINE_FINAL_TYPE(LudaroApp, ludaro_app, ADW_TYPE_APPLICATION)

namespace {

void add_icons_to_theme() {
  GdkDisplay* display = gdk_display_get_default();
  const std::string folder = ludaro::program_icons_dir();
  if (display == nullptr || folder.empty()) {
    return;
  }
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  // Every activation makes sure of it; adding the same folder twice only slows lookups.
  g_auto(GStrv) paths = gtk_icon_theme_get_search_path(theme);
  bool present = false;
  for (char** path = paths; path != nullptr && *path != nullptr; ++path) {
    present = present || folder == *path;
  }
  if (!present) {
    gtk_icon_theme_add_search_path(theme, folder.c_str());
  }
}

// Every window goes, also one that would only hide on closing (the shortcuts
// window); calls in flight are not waited for.
void quit(GSimpleAction*, GVariant*, gpointer data) {
  auto* application = GTK_APPLICATION(data);
  std::vector<ludaro::GRef<GtkWindow>> windows;
  for (GList* window = gtk_application_get_windows(application); window != nullptr;
       window = window->next) {
    windows.emplace_back(GTK_WINDOW(window->data));
  }
  for (const auto& window : windows) {
    gtk_window_destroy(window.get());
  }
  g_application_quit(G_APPLICATION(application));
}

void ludaro_app_startup(GApplication* application) {
  G_APPLICATION_CLASS(ludaro_app_parent_class)->startup(application);
  const GActionEntry entries[] = {
      {"quit", quit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                  application);
  ludaro::set_shortcut_accels(GTK_APPLICATION(application));
}

void ludaro_app_activate(GApplication* application) {
  auto* self = LUDARO_APP(application);
  add_icons_to_theme();
  gtk_window_set_default_icon_name(ludaro::APP_ID);
  // Every activation opens a new window; the token is not tried here.
  if (!config_text(*self->state->config, "token").empty()) {
    ludaro_app_open_main(self);
  } else {
    ludaro_app_open_login(self);
  }
}

void ludaro_app_constructed(GObject* object) {
  G_OBJECT_CLASS(ludaro_app_parent_class)->constructed(object);
  auto* self = LUDARO_APP(object);
  AppState& state = *self->state;
  state.store = &ludaro::default_token_store();
  state.config = std::make_shared<ludaro::ConfigMap>(ludaro::load(*state.store));
  std::optional<std::string> token;
  if (auto text = ludaro::text_of(*state.config, "token"); text && !text->empty()) {
    token = std::move(text);
  }
  state.client =
      std::make_shared<ludaro::APIClient>(config_text(*state.config, "api_url"), std::move(token));
}

void ludaro_app_finalize(GObject* object) {
  delete LUDARO_APP(object)->state;
  G_OBJECT_CLASS(ludaro_app_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_app_class_init(LudaroAppClass* klass) {
  G_OBJECT_CLASS(klass)->constructed = ludaro_app_constructed;
  G_OBJECT_CLASS(klass)->finalize = ludaro_app_finalize;
  G_APPLICATION_CLASS(klass)->startup = ludaro_app_startup;
  G_APPLICATION_CLASS(klass)->activate = ludaro_app_activate;
}

static void ludaro_app_init(LudaroApp* self) {
  self->state = new AppState();
}

LudaroApp* ludaro_app_new() {
  return LUDARO_APP(g_object_new(LUDARO_TYPE_APP, "application-id", ludaro::APP_ID, "flags",
                                 G_APPLICATION_DEFAULT_FLAGS, nullptr));
}

std::shared_ptr<ludaro::ConfigMap> ludaro_app_get_config(LudaroApp* self) {
  return self->state->config;
}

std::shared_ptr<ludaro::APIClient> ludaro_app_get_client(LudaroApp* self) {
  return self->state->client;
}

void ludaro_app_open_login(LudaroApp* self) {
  // The window keeps the application alive while its callback may still come.
  LudaroLoginWindow* window = ludaro_login_window_new(
      GTK_APPLICATION(self), self->state->client,
      [app = ludaro::GRef<LudaroApp>(self)](const std::string& token, const std::string& username,
                                            const std::string& api_url) {
        ludaro_app_on_login_ok(app.get(), token, username, api_url);
      });
  gtk_window_present(GTK_WINDOW(window));
}

void ludaro_app_open_main(LudaroApp* self) {
  LudaroMainWindow* window = ludaro_main_window_new(
      GTK_APPLICATION(self), self->state->client,
      [app = ludaro::GRef<LudaroApp>(self)] { ludaro_app_on_logout(app.get()); },
      self->state->config);
  gtk_window_present(GTK_WINDOW(window));
}

void ludaro_app_on_login_ok(LudaroApp* self, const std::string& token, const std::string& username,
                            const std::string& api_url) {
  AppState& state = *self->state;
  ludaro::ConfigMap& config = *state.config;
  const std::string old_api_url = config_text(config, "api_url");
  const std::string old_username = config_text(config, "username");
  // Another account or server ends the session before: its windows would show
  // one account while acting as another, and its token would stay behind.
  const bool replaces_session =
      !config_text(config, "token").empty() &&
      (ludaro::without_trailing_slashes(old_api_url) != ludaro::without_trailing_slashes(api_url) ||
       old_username != username);
  std::vector<ludaro::GRef<GtkWindow>> old_windows;
  if (replaces_session) {
    old_windows = session_windows(GTK_APPLICATION(self));
    state.store->clear_token(old_api_url, old_username);
  }
  // The keys exist from load and keep their places.
  config["token"] = token;
  config["username"] = username;
  config["api_url"] = api_url;
  state.store->store_token(api_url, username, token);
  // A file that cannot be written does not keep anyone out: the session goes
  // on in memory and in the token store.
  ludaro::save(config);
  state.client->set_session(api_url, token);
  ludaro_app_open_main(self);
  close_all(old_windows);
}

void ludaro_app_on_logout(LudaroApp* self) {
  AppState& state = *self->state;
  ludaro::ConfigMap& config = *state.config;
  state.store->clear_token(config_text(config, "api_url"), config_text(config, "username"));
  config["token"] = nullptr;
  config["username"] = nullptr;
  // As at sign-in, a failed write does not stop the switch.
  ludaro::save(config);
  state.client->set_token(std::nullopt);
  // Every main window shared the session that has just ended.
  const std::vector<ludaro::GRef<GtkWindow>> old_windows = session_windows(GTK_APPLICATION(self));
  ludaro_app_open_login(self);
  close_all(old_windows);
}
