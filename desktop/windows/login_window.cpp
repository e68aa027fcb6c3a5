#include "login_window.h"

#include <stdexcept>
#include <utility>

#include "i18n.h"
#include "records.h"
#include "register_dialog.h"
#include "shortcuts.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

struct LoginState {
  std::shared_ptr<ludaro::APIClient> client;
  ludaro::LoginCallback on_login_ok;
};

// What a sign-in gives back, checked on the worker, with the server that issued it.
struct Session {
  std::string token;
  std::string username;
  std::string api_url;
};

}  // namespace

struct _LudaroLoginWindow {
  AdwApplicationWindow parent_instance;

  AdwStatusPage* branding;
  AdwEntryRow* username_row;
  AdwEntryRow* password_row;
  GtkLabel* error_label;
  GtkButton* sign_in_button;
  GtkButton* register_button;
  AdwExpanderRow* server_row;
  AdwEntryRow* api_url_row;

  LoginState* state;
};

G_DEFINE_FINAL_TYPE(LudaroLoginWindow, ludaro_login_window, ADW_TYPE_APPLICATION_WINDOW)

namespace {

// The server a sign-in or a new account goes to: the "API URL" row's address,
// or the client's when the row is empty. Read only at those two moments, and
// never given to the client, whose session other windows may be using.
std::string server_url(LudaroLoginWindow* self) {
  const std::string address = ludaro::trim(ludaro::editable_text(self->api_url_row));
  return ludaro::without_trailing_slashes(address.empty() ? self->state->client->base_url()
                                                          : address);
}

void focus_password(LudaroLoginWindow* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->password_row));
}

void on_login_ok(LudaroLoginWindow* self, const Session& session) {
  LoginState& state = *self->state;
  // The token goes only to the server it came from, whatever the row says by now.
  state.client->set_session(session.api_url, session.token);
  // A copy: the callback may open windows and must outlive anything it triggers here.
  const ludaro::LoginCallback callback = state.on_login_ok;
  if (callback) {
    callback(session.token, session.username, session.api_url);
  }
  // Closed only now, so the next window is already open when this one goes.
  gtk_window_close(GTK_WINDOW(self));
}

void on_login_fail(LudaroLoginWindow* self, const ludaro::CallFailure& failure) {
  if (self->sign_in_button == nullptr) {
    return;  // torn down with its window: nothing left to show it in
  }
  gtk_widget_set_sensitive(GTK_WIDGET(self->sign_in_button), true);
  ludaro::show_error(self->error_label, failure.message);
  if (failure.unreachable) {
    adw_expander_row_set_expanded(self->server_row, true);
  }
}

void on_login_clicked(LudaroLoginWindow* self) {
  // The button is insensitive while a sign-in runs; Enter in the password
  // row must not start a second one beside it.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(self->sign_in_button))) {
    return;
  }
  std::string username = ludaro::trim(ludaro::editable_text(self->username_row));
  std::string password = ludaro::editable_text(self->password_row);
  if (username.empty() || password.empty()) {
    ludaro::show_error(self->error_label, _("Enter your username and password."));
    return;
  }
  gtk_widget_set_sensitive(GTK_WIDGET(self->sign_in_button), false);
  gtk_widget_set_visible(GTK_WIDGET(self->error_label), false);

  ludaro::run_call(
      self,
      [client = self->state->client, api_url = server_url(self), username = std::move(username),
       password = std::move(password)] {
        const ludaro::Json answer = client->login_at(api_url, username, password);
        const auto result = ludaro::parse_login_result(answer);
        if (!result || result->token.empty()) {
          throw std::runtime_error("sign-in answer without a token");
        }
        return Session{result->token, result->username.value_or(""), api_url};
      },
      ludaro::default_wording,
      [](LudaroLoginWindow* window, ludaro::CallOutcome<Session>&& outcome) {
        if (auto* session = std::get_if<Session>(&outcome)) {
          on_login_ok(window, *session);
        } else {
          on_login_fail(window, std::get<ludaro::CallFailure>(outcome));
        }
      });
}

void on_register_clicked(LudaroLoginWindow* self) {
  LudaroRegisterDialog* dialog = ludaro_register_dialog_new(self->state->client, server_url(self));
  adw_dialog_present(ADW_DIALOG(dialog), GTK_WIDGET(self));
}

void ludaro_login_window_finalize(GObject* object) {
  auto* self = LUDARO_LOGIN_WINDOW(object);
  delete self->state;
  G_OBJECT_CLASS(ludaro_login_window_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_login_window_class_init(LudaroLoginWindowClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_login_window_finalize;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/login_window.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, branding);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, username_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, password_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, error_label);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, sign_in_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, register_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, server_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLoginWindow, api_url_row);
  gtk_widget_class_bind_template_callback(widget_class, focus_password);
  gtk_widget_class_bind_template_callback(widget_class, on_login_clicked);
  gtk_widget_class_bind_template_callback(widget_class, on_register_clicked);
}

static void ludaro_login_window_init(LudaroLoginWindow* self) {
  self->state = new LoginState();
  gtk_widget_init_template(GTK_WIDGET(self));
  // Translators: what the program is, below its name on the sign-in window.
  ludaro::set_status_description(self->branding, _("Tabletop Ledger"));
  ludaro::set_row_texts(self->username_row, _("Username"));
  ludaro::set_row_texts(self->password_row, _("Password"));
  ludaro::set_row_texts(self->server_row, _("Server"));
  // Translators: the address of the ludaro server.
  ludaro::set_row_texts(self->api_url_row, _("API URL"));
  ludaro::add_close_action(ADW_APPLICATION_WINDOW(self));
}

LudaroLoginWindow* ludaro_login_window_new(GtkApplication* application,
                                           std::shared_ptr<ludaro::APIClient> client,
                                           ludaro::LoginCallback on_login_ok) {
  auto* self = LUDARO_LOGIN_WINDOW(
      g_object_new(LUDARO_TYPE_LOGIN_WINDOW, "application", application, nullptr));
  self->state->client = std::move(client);
  self->state->on_login_ok = std::move(on_login_ok);
  gtk_editable_set_text(GTK_EDITABLE(self->api_url_row), self->state->client->base_url().c_str());
  // Start in the user name, so typing can begin at once.
  gtk_window_set_focus(GTK_WINDOW(self), GTK_WIDGET(self->username_row));
  return self;
}
