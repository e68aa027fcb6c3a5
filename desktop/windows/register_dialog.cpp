/*
 * Collects the details of a new account, checks them and sends them to one server in a single call
 * at a time. on_submit() reads the rows, lets signup_problem() stop bad input before any request,
 * then hands copies to run_call. The answer comes back either as a Registered, which swaps the
 * form for a closing panel, or as a CallFailure, which unlocks the form and shows the error under
 * it. The create button's sensitivity doubles as the flag for a request under way.
 */
#include "register_dialog.h"

#include <string>
#include <utility>

#include "i18n.h"
#include "records.h"
#include "signup.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

// Looked up with _() where it is used.
constexpr const char* DEFAULT_DESCRIPTION =
    N_("Check your email for a verification link before signing in.");

// Kept behind a pointer because GObject zeroes the instance without running C++ constructors,
// which the string and the shared pointer need.
struct RegisterState {
  std::shared_ptr<ludaro::APIClient> client;
  std::string server;  // where the account is made, fixed when the dialog opens
};

// The text of the "Almost there" panel, read on the worker.
struct Registered {
  std::string description;
};

}  // namespace

struct _LudaroRegisterDialog {
  AdwDialog parent_instance;

  AdwToolbarView* toolbar_view;
  AdwPreferencesGroup* group;
  AdwEntryRow* username_row;
  AdwEntryRow* email_row;
  AdwEntryRow* full_name_row;
  AdwEntryRow* password_row;
  AdwEntryRow* confirm_row;
  GtkLabel* error_label;
  GtkButton* create_button;

  // Owned by the dialog: made in init, filled in by ludaro_register_dialog_new() and deleted in
  // finalize.
  RegisterState* state;
};

G_DEFINE_FINAL_TYPE(LudaroRegisterDialog, ludaro_register_dialog, ADW_TYPE_DIALOG)

namespace {

// This and the next three are bound as template callbacks and move the focus on through the form
// in the order of its fields, username excepted.
void focus_email(LudaroRegisterDialog* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->email_row));
}

void focus_full_name(LudaroRegisterDialog* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->full_name_row));
}

void focus_password(LudaroRegisterDialog* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->password_row));
}

void focus_confirm(LudaroRegisterDialog* self) {
  gtk_widget_grab_focus(GTK_WIDGET(self->confirm_row));
}

// Keeps the label and the lock in step. on_submit() refuses to run while the button is
// insensitive, so a path that returns to the form has to pass false here.
void set_creating(LudaroRegisterDialog* self, bool creating) {
  gtk_widget_set_sensitive(GTK_WIDGET(self->create_button), !creating);
  gtk_button_set_label(self->create_button, creating ? _("Creating\u2026") : _("Create Account"));
}

// The button is left locked on purpose of the flow: the status page replaces the whole content,
// form included, so there is nothing to submit again.
void on_registered(LudaroRegisterDialog* self, const Registered& registered) {
  GtkWidget* done = adw_status_page_new();
  // Translators: the heading once the account is made, above the advice to check one's email.
  adw_status_page_set_title(ADW_STATUS_PAGE(done), _("Almost there"));
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(done), "mail-unread-symbolic");
  // The server's text is shown as sent.
  ludaro::set_status_description(ADW_STATUS_PAGE(done), registered.description);
  adw_toolbar_view_set_content(self->toolbar_view, done);
}

// The rows are left untouched, so the user can correct one entry and send the form again without
// typing the rest.
void on_failed(LudaroRegisterDialog* self, const ludaro::CallFailure& failure) {
  set_creating(self, false);
  ludaro::show_error(self->error_label, failure.message);
}

void on_submit(LudaroRegisterDialog* self) {
  // Enter in "Confirm Password" works in every state; one request at a time.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(self->create_button))) {
    return;
  }
  // Names and email are trimmed before the check, so the values checked are the very ones that are
  // sent.
  std::string username = ludaro::trim(ludaro::editable_text(self->username_row));
  std::string email = ludaro::trim(ludaro::editable_text(self->email_row));
  std::string full_name = ludaro::trim(ludaro::editable_text(self->full_name_row));
  // The passwords are taken exactly as typed, because a space at either end is part of the
  // password and trimming would change it unseen.
  std::string password = ludaro::editable_text(self->password_row);
  const std::string confirm = ludaro::editable_text(self->confirm_row);
  // A problem found here returns before the button is locked, so there is nothing to undo.
  if (auto problem = ludaro::signup_problem(username, email, password, confirm)) {
    ludaro::show_error(self->error_label, *problem);
    return;
  }
  set_creating(self, true);
  // Hides the message of an earlier attempt, which would otherwise stand beside "Creating…" as if
  // it were about this one.
  gtk_widget_set_visible(GTK_WIDGET(self->error_label), false);

  // The closure owns every string it needs, moved or copied in, and reads no widget. The account
  // goes to the server stored in the state, which need not be the one the client uses by default.
  ludaro::run_call(
      self,
      [client = self->state->client, server = self->state->server, username = std::move(username),
       email = std::move(email), password = std::move(password), full_name = std::move(full_name)] {
        const ludaro::Json answer =
            client->register_account_at(server, username, email, password, full_name);
        // "detail" when the answer has that key at all (null reads as nothing),
        // otherwise the usual advice.
        const ludaro::Json* detail = ludaro::member(answer, "detail");
        // A missing key and an empty text differ: an answer of {} gives the default advice, while
        // {"detail": "Wait"} shows "Wait" and a detail without text shows an empty description.
        if (detail == nullptr) {
          return Registered{_(DEFAULT_DESCRIPTION)};
        }
        return Registered{ludaro::text_of(detail).value_or("")};
      },
      ludaro::signup_wording,
      [](LudaroRegisterDialog* dialog, ludaro::CallOutcome<Registered>&& outcome) {
        // Tested ahead of both handlers, since each of them writes to widgets from the template.
        if (dialog->toolbar_view == nullptr) {
          return;  // torn down with its window: nothing left to show it in
        }
        // The outcome holds one of two types, so when it isn't a Registered the std::get below
        // can't throw.
        if (auto* registered = std::get_if<Registered>(&outcome)) {
          on_registered(dialog, *registered);
        } else {
          on_failed(dialog, std::get<ludaro::CallFailure>(outcome));
        }
      });
}

void ludaro_register_dialog_finalize(GObject* object) {
  auto* self = LUDARO_REGISTER_DIALOG(object);
  // The state isn't a GObject and nothing else frees it. It goes before the parent's finalize,
  // after which `self` must not be touched.
  delete self->state;
  G_OBJECT_CLASS(ludaro_register_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_register_dialog_class_init(LudaroRegisterDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_register_dialog_finalize;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/register_dialog.ui");
  // Binding fills the field of the same name when the template is initialized, so a field added to
  // the struct stays null until it is bound here as well.
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, toolbar_view);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, group);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, username_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, email_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, full_name_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, password_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, confirm_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, error_label);
  gtk_widget_class_bind_template_child(widget_class, LudaroRegisterDialog, create_button);
  // The template finds its handlers by these function names, so they have to match the .ui
  // resource.
  gtk_widget_class_bind_template_callback(widget_class, focus_email);
  gtk_widget_class_bind_template_callback(widget_class, focus_full_name);
  gtk_widget_class_bind_template_callback(widget_class, focus_password);
  gtk_widget_class_bind_template_callback(widget_class, focus_confirm);
  gtk_widget_class_bind_template_callback(widget_class, on_submit);
}

static void ludaro_register_dialog_init(LudaroRegisterDialog* self) {
  // Made before the template so that its callbacks can rely on it. The server and client are still
  // empty at this point.
  self->state = new RegisterState();
  gtk_widget_init_template(GTK_WIDGET(self));
  ludaro::set_row_texts(self->username_row, _("Username"));
  ludaro::set_row_texts(self->email_row, _("Email"));
  ludaro::set_row_texts(self->full_name_row, _("Full Name (optional)"));
  ludaro::set_row_texts(self->password_row, _("Password"));
  ludaro::set_row_texts(self->confirm_row, _("Confirm Password"));
}

LudaroRegisterDialog* ludaro_register_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                 std::optional<std::string> server) {
  auto* self = LUDARO_REGISTER_DIALOG(g_object_new(LUDARO_TYPE_REGISTER_DIALOG, nullptr));
  // A server passed in wins over the client's own. This line must stay above the next one, which
  // moves the client away and would leave base_url() called on a null pointer.
  self->state->server = ludaro::without_trailing_slashes(server ? *server : client->base_url());
  self->state->client = std::move(client);
  // Uses the stored address, so the user reads the same server that on_submit() will send the
  // account to.
  const std::string description =
      // Translators: under "Create an account"; {server} is the address of the server the account
      // is made on.
      ludaro::format_message(_("on {server}"), {{"server", self->state->server}});
  ludaro::set_group_texts(self->group, _("Create an account"), description);
  return self;
}
