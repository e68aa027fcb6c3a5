/*
 * Shows the roster as rows the user can open, remove from or add to, and gets each change from the
 * server through run_call. A call takes a closure that touches no widget and a handler here that
 * first asks gone() whether the dialog can still show anything. Adding and removing don't edit the
 * rows themselves: once they succeed, load_roster() fetches the list again and on_roster()
 * rebuilds it. Failures of those two changes are worded inside the closure, carried out as a
 * Worded exception and shown in the banner, while a failed load takes the place of the rows.
 */
#include "players_dialog.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "figures.h"
#include "i18n.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

using PlayerPtr = std::shared_ptr<const ludaro::RosterPlayer>;
using Roster = std::vector<PlayerPtr>;

// PLAYER_SELECTED indexes `signals`, and N_SIGNALS stays last because it gives the array its size.
enum { PLAYER_SELECTED, N_SIGNALS };
guint signals[N_SIGNALS];

// GObject allocates the dialog as zeroed memory and runs no C++ constructors on it, so members
// that need one live here, behind a plain pointer.
struct PlayersState {
  std::shared_ptr<ludaro::APIClient> client;
  // on_roster() needs this list to take out its own rows, as the group offers no call here to
  // empty it at once.
  std::vector<GtkWidget*> player_rows;  // owned by the roster group
  GtkWidget* status_row = nullptr;      // likewise; at most one
  bool open = true;                     // cleared by "closed"
};

}  // namespace

struct _LudaroPlayersDialog {
  AdwDialog parent_instance;

  AdwBanner* banner;
  AdwPreferencesGroup* add_group;
  AdwEntryRow* name_row;
  AdwEntryRow* username_row;
  GtkButton* add_button;
  AdwPreferencesGroup* roster_group;

  // Made in init before the template and deleted in finalize, so it is there whenever a handler
  // runs.
  PlayersState* state;
};

G_DEFINE_FINAL_TYPE(LudaroPlayersDialog, ludaro_players_dialog, ADW_TYPE_DIALOG)

namespace {

// Closed, or left without a window when its window closed under it, which
// sends no "closed".
bool gone(LudaroPlayersDialog* self) {
  // The state outlives the closing, so a late answer can still read `open` here.
  return !self->state->open || gtk_widget_get_root(GTK_WIDGET(self)) == nullptr;
}

// What the server said about the refused field, whatever the status was
// (even a 404 with a message); the status sentence only when it said nothing.
std::string reason(const std::exception_ptr& failure, std::string_view fallback) {
  // An exception_ptr can't be inspected directly, so it is thrown again to reach the
  // std::exception that field_error() needs. A null pointer, another kind of exception or one
  // without a field message falls through to humanize().
  try {
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const std::exception& caught) {
    if (auto fields = ludaro::field_error(caught)) {
      return std::move(*fields);
    }
  } catch (...) {
  }
  return ludaro::humanize(failure, fallback);
}

// A failure already put into words on the worker, where the words can still
// name what was being changed.
class Worded : public std::exception {
 public:
  explicit Worded(std::string message) : message_(std::move(message)) {}
  // The pointer is good for as long as the exception lives, so worded() copies the text while
  // still inside its catch.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The counterpart of roster_change(): it unpacks the text of a Worded and leaves other failures to
// default_wording().
ludaro::CallFailure worded(const std::exception_ptr& failure) noexcept {
  try {
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const Worded& words) {
    // Copying the text can itself throw, which would end the program in a noexcept function. Here
    // it falls back to default_wording() instead.
    try {
      return ludaro::CallFailure{words.what(), false};
    } catch (...) {
    }
  } catch (...) {
  }
  return ludaro::default_wording(failure);
}

// A change of the roster whose failure reads by `reason`.
template <typename Change>
auto roster_change(Change change, std::string fallback) {
  // Both values are moved into the closure, which therefore depends on no local of the caller and
  // can run after it has returned.
  return [change = std::move(change), fallback = std::move(fallback)]() {
    try {
      change();
    } catch (...) {
      // current_exception() is null outside a catch block, so the wording has to be made here,
      // before the handler is left.
      throw Worded(reason(std::current_exception(), fallback));
    }
    // The changes yield nothing the dialog needs, but the outcome must hold a value, so true
    // stands for success.
    return true;
  };
}

// Returns a shared copy, not a reference into the widget, so a handler can go on using the record
// even if the widget is destroyed meanwhile. Null when nothing was remembered.
PlayerPtr player_of(gpointer widget) {
  auto* player = static_cast<PlayerPtr*>(g_object_get_data(G_OBJECT(widget), "ludaro-player"));
  return player != nullptr ? *player : nullptr;
}

// The widget owns a heap copy of the shared pointer. The destroy function drops it when the widget
// goes or when another player is stored under the same key.
void remember_player(gpointer widget, const PlayerPtr& player) {
  g_object_set_data_full(G_OBJECT(widget), "ludaro-player", new PlayerPtr(player),
                         [](gpointer data) { delete static_cast<PlayerPtr*>(data); });
}

// Keeps the group to one status row by taking out the old one before the new one goes in. A null
// `row` just clears it.
void set_status_row(LudaroPlayersDialog* self, GtkWidget* row) {
  PlayersState& state = *self->state;
  if (state.status_row != nullptr) {
    adw_preferences_group_remove(self->roster_group, state.status_row);
  }
  state.status_row = row;
  if (row != nullptr) {
    adw_preferences_group_add(self->roster_group, row);
  }
}

// Declared early because on_removed() starts a reload after a successful removal.
void load_roster(LudaroPlayersDialog* self);

void on_row_activated(AdwActionRow* row, LudaroPlayersDialog* self) {
  const PlayerPtr player = player_of(row);
  if (!player) {
    return;
  }
  // The value passes through variable arguments, where nothing converts it, so it must have
  // exactly the type the signal was registered with. Emitting comes before closing, so handlers
  // run while the dialog is still up.
  g_signal_emit(self, signals[PLAYER_SELECTED], 0, static_cast<gint64>(player->id));
  adw_dialog_close(ADW_DIALOG(self));
}

void on_removed(LudaroPlayersDialog* self, ludaro::CallOutcome<bool>&& outcome) {
  if (gone(self)) {
    return;
  }
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    ludaro::show_banner(self->banner, failure->message);
    return;
  }
  // The row stays until the fresh roster arrives, so what is shown follows the server and not a
  // guess made here.
  load_roster(self);
}

// The player is read from the alert and not from the button, because a reload may replace the rows
// while the alert is open. Any response but "remove" leaves the roster as it is.
void on_remove_response(AdwAlertDialog* alert, const char* response, LudaroPlayersDialog* self) {
  const PlayerPtr player = player_of(alert);
  if (g_strcmp0(response, "remove") != 0 || !player) {
    return;
  }
  // The closure carries the client and the id by value, so the deletion reads nothing from the
  // dialog while it runs.
  ludaro::run_call(self,
                   roster_change([client = self->state->client,
                                  player_id = player->id] { client->delete_player(player_id); },
                                 _("Could not remove that player")),
                   worded, on_removed);
}

void on_remove_clicked(GtkButton* button, LudaroPlayersDialog* self) {
  const PlayerPtr player = player_of(button);
  if (!player) {
    return;
  }
  const ludaro::MessageValue name{"name", player->name};
  // Translators: the heading of the alert that asks before a player is removed; {name} is the
  // player's name.
  const std::string heading = ludaro::format_message(_("Remove {name}?"), {name});
  AdwDialog* alert = ludaro::removal_alert(
      heading, _("The plays they were in are kept \u2014 they just stop naming them."));
  remember_player(alert, player);
  // Connecting through the object ends the connection when the dialog is finalized, so an alert
  // that outlives it never calls back with a dead `self`.
  g_signal_connect_object(alert, "response", G_CALLBACK(on_remove_response), self,
                          G_CONNECT_DEFAULT);
  adw_dialog_present(alert, GTK_WIDGET(self));
}

// Builds a row but doesn't add it: on_roster() puts it in the group and keeps track of it.
GtkWidget* player_row(LudaroPlayersDialog* self, const PlayerPtr& player) {
  GtkWidget* row = ludaro::message_row(player->name, ludaro::record(*player));
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), true);
  // A player without a win rate gets no label, which keeps "none yet" apart from a rate of zero.
  if (player->win_rate) {
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), ludaro::win_rate_label(*player->win_rate));
  }
  GtkWidget* remove = gtk_button_new_from_icon_name("user-trash-symbolic");
  gtk_widget_add_css_class(remove, "flat");
  gtk_widget_add_css_class(remove, "destructive-action");
  // Without this the button would stretch to the full height of the row.
  gtk_widget_set_valign(remove, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(remove, _("Remove player"));
  // The tooltip alone would not say whom the button removes.
  // Translators: what a screen reader says for a roster row's remove button; {name} is the
  // player's name.
  const std::string label = ludaro::format_message(_("Remove {name}"), {{"name", player->name}});
  // The -1 ends the variable list of property and value pairs and can't be left out.
  gtk_accessible_update_property(GTK_ACCESSIBLE(remove), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), remove);

  // Both widgets carry the record because each handler looks it up on the widget that sent its
  // signal.
  remember_player(row, player);
  remember_player(remove, player);
  g_signal_connect_object(row, "activated", G_CALLBACK(on_row_activated), self, G_CONNECT_DEFAULT);
  g_signal_connect_object(remove, "clicked", G_CALLBACK(on_remove_clicked), self,
                          G_CONNECT_DEFAULT);
  return row;
}

// Every answer replaces what is shown, so the one that arrives last decides.
void on_roster(LudaroPlayersDialog* self, ludaro::CallOutcome<Roster>&& outcome) {
  if (gone(self)) {
    return;
  }
  PlayersState& state = *self->state;
  // The old rows go before the outcome is looked at, so a failed reload also clears the list and
  // leaves its message alone in the group.
  for (GtkWidget* row : state.player_rows) {
    adw_preferences_group_remove(self->roster_group, row);
  }
  // Emptied right after the removal, since the group may have held the last reference and the
  // pointers must not be used again.
  state.player_rows.clear();
  set_status_row(self, nullptr);

  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    set_status_row(self, ludaro::message_row(_("Could not load your players"), failure->message));
    return;
  }
  const Roster& roster = std::get<Roster>(outcome);
  if (roster.empty()) {
    set_status_row(self,
                   ludaro::message_row(_("No players yet"),
                                       _("Add someone above, or tick names when you log a play.")));
    return;
  }
  for (const PlayerPtr& player : roster) {
    GtkWidget* row = player_row(self, player);
    adw_preferences_group_add(self->roster_group, row);
    // Recorded so that the next answer can take this row out again.
    state.player_rows.push_back(row);
  }
}

// Fetching and parsing happen in one call, so on_roster() receives finished records or a failure.
// Calls may overlap, as nothing here cancels an earlier one.
void load_roster(LudaroPlayersDialog* self) {
  ludaro::run_call(
      self,
      [client = self->state->client] {
        return ludaro::usable(ludaro::parse_roster(client->get_players()), "a roster");
      },
      ludaro::default_wording, on_roster);
}

void on_added(LudaroPlayersDialog* self, ludaro::CallOutcome<bool>&& outcome) {
  if (gone(self)) {
    return;
  }
  // Ends the lock set in on_add(). It comes before the failure check so that a refused name can be
  // corrected and sent again.
  gtk_widget_set_sensitive(GTK_WIDGET(self->add_button), true);
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    ludaro::show_banner(self->banner, failure->message);
    return;
  }
  // Cleared on success alone: after a failure both fields keep what was typed.
  gtk_editable_set_text(GTK_EDITABLE(self->name_row), "");
  gtk_editable_set_text(GTK_EDITABLE(self->username_row), "");
  load_roster(self);
}

void on_add(LudaroPlayersDialog* self) {
  // Enter in "Name" obeys the button: one add at a time, so one Enter never
  // adds the same name twice.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(self->add_button))) {
    return;
  }
  // Trimming comes before the check, so a name that trims to nothing sends no request. The
  // username may be empty and is passed on as it is.
  std::string name = ludaro::trim(ludaro::editable_text(self->name_row));
  if (name.empty()) {
    return;
  }
  std::string username = ludaro::trim(ludaro::editable_text(self->username_row));
  adw_banner_set_revealed(self->banner, false);
  // The insensitive button also serves as the "add under way" flag tested above, until on_added()
  // turns it back.
  gtk_widget_set_sensitive(GTK_WIDGET(self->add_button), false);
  // Translators: shown when adding a player failed and the server said nothing more; {name} is
  // the name typed.
  std::string fallback = ludaro::format_message(_("Could not add \"{name}\""), {{"name", name}});
  // `name` is moved into the closure below, so the fallback text that quotes it had to be made
  // before this call.
  ludaro::run_call(
      self,
      roster_change([client = self->state->client, name = std::move(name),
                     username = std::move(username)] { client->add_player(name, username); },
                    std::move(fallback)),
      worded, on_added);
}

// Marks the dialog closed but frees nothing, as answers may still arrive and read the state
// through gone().
void on_closed(LudaroPlayersDialog* self) {
  self->state->open = false;
}

void ludaro_players_dialog_finalize(GObject* object) {
  // Deleted before the parent's finalize, which ends with the memory of the instance itself being
  // released.
  delete LUDARO_PLAYERS_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_players_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_players_dialog_class_init(LudaroPlayersDialogClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = ludaro_players_dialog_finalize;

  // Registered once for the class, with no return value and one 64-bit id as its argument.
  signals[PLAYER_SELECTED] =
      g_signal_new("player-selected", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT64);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/players_dialog.ui");
  // Each name bound here must be both a field of the instance struct and an id in the template.
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, banner);
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, add_group);
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, name_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, username_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, add_button);
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayersDialog, roster_group);
  // The template refers to these handlers by function name, so renaming one means changing the .ui
  // resource too.
  gtk_widget_class_bind_template_callback(widget_class, on_add);
  gtk_widget_class_bind_template_callback(widget_class, on_closed);
}

static void ludaro_players_dialog_init(LudaroPlayersDialog* self) {
  // Comes before the template, so a callback the template connects never finds a null state.
  self->state = new PlayersState();
  gtk_widget_init_template(GTK_WIDGET(self));
  ludaro::set_group_texts(self->add_group, _("Add a player"));
  ludaro::set_row_texts(self->name_row, _("Name"));
  ludaro::set_row_texts(self->username_row, _("BGG username (optional)"));
  ludaro::set_group_texts(self->roster_group, _("Your players"),
                          _("Win rate counts only the plays they were recorded in."));
  // A placeholder for the first load, which on_roster() removes whatever the answer is.
  set_status_row(self, ludaro::message_row(_("Loading\u2026")));
}

LudaroPlayersDialog* ludaro_players_dialog_new(std::shared_ptr<ludaro::APIClient> client) {
  auto* self = LUDARO_PLAYERS_DIALOG(g_object_new(LUDARO_TYPE_PLAYERS_DIALOG, nullptr));
  // Init takes no arguments, so the client is set here, and before load_roster(), which copies it
  // into its closure.
  self->state->client = std::move(client);
  load_roster(self);
  return self;
}
