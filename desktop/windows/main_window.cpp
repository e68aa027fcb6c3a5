#include "main_window.h"

#include <utility>

#include "resources.h"

namespace {

struct MainState {
  std::shared_ptr<ludaro::APIClient> client;
  std::function<void()> on_logout;
  std::shared_ptr<ludaro::ConfigMap> config;
};

}  // namespace

struct _LudaroMainWindow {
  AdwApplicationWindow parent_instance;

  GtkMenuButton* menu_button;

  MainState* state;
};

G_DEFINE_FINAL_TYPE(LudaroMainWindow, ludaro_main_window, ADW_TYPE_APPLICATION_WINDOW)

namespace {

// The sign-out callback opens the sign-in window first, so the application
// does not end with this, its last window.
void do_logout(GtkWidget* widget, const char*, GVariant*) {
  auto* self = LUDARO_MAIN_WINDOW(widget);
  const std::function<void()> callback = self->state->on_logout;
  if (callback) {
    callback();
  }
  gtk_window_close(GTK_WINDOW(self));
}

void ludaro_main_window_finalize(GObject* object) {
  auto* self = LUDARO_MAIN_WINDOW(object);
  delete self->state;
  G_OBJECT_CLASS(ludaro_main_window_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_main_window_class_init(LudaroMainWindowClass* klass) {
  ludaro::ensure_resources();
  G_OBJECT_CLASS(klass)->finalize = ludaro_main_window_finalize;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class, "/app/ludaro/Ludaro/ui/main_window.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroMainWindow, menu_button);
  gtk_widget_class_install_action(widget_class, "win.logout", nullptr, do_logout);
}

static void ludaro_main_window_init(LudaroMainWindow* self) {
  self->state = new MainState();
  gtk_widget_init_template(GTK_WIDGET(self));
}

LudaroMainWindow* ludaro_main_window_new(GtkApplication* application,
                                         std::shared_ptr<ludaro::APIClient> client,
                                         std::function<void()> on_logout,
                                         std::shared_ptr<ludaro::ConfigMap> config) {
  auto* self = LUDARO_MAIN_WINDOW(
      g_object_new(LUDARO_TYPE_MAIN_WINDOW, "application", application, nullptr));
  self->state->client = std::move(client);
  self->state->on_logout = std::move(on_logout);
  self->state->config =
      config ? std::move(config) : std::make_shared<ludaro::ConfigMap>(ludaro::load());
  return self;
}
