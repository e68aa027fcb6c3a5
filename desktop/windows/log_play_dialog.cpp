#include "log_play_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n.h"
#include "participant_row.h"
#include "record_types.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

using Roster = std::vector<std::shared_ptr<const ludaro::RosterPlayer>>;

struct LogPlayState {
  std::shared_ptr<ludaro::APIClient> client;
  std::shared_ptr<const ludaro::Game> game;
  std::shared_ptr<const ludaro::Play> play;  // null when logging a new play
  // The edited play's seats by player id; a later seat of the same player wins.
  std::map<std::int64_t, ludaro::Participant> seats;
  GtkWidget* roster_message = nullptr;      // "Loading players…", then the outcome's row, if any
  std::vector<LudaroParticipantRow*> rows;  // in roster order; the group owns them
  bool roster_arrived = false;
  bool roster_failed = false;
  // The edited play's notes are too long to edit: shown cut, sent back whole.
  bool notes_kept = false;
  // Cleared when the person closes the dialog; a late success then only reports.
  bool open = true;
};

enum { PLAY_LOGGED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroLogPlayDialog {
  AdwDialog parent_instance;

  AdwBanner* banner;
  AdwPreferencesGroup* game_group;
  AdwEntryRow* date_row;
  AdwSpinRow* players_row;
  GtkAdjustment* players_adjustment;
  AdwEntryRow* notes_row;
  AdwPreferencesGroup* players_group;
  AdwEntryRow* add_players_row;
  GtkButton* save_button;

  LogPlayState* state;
};

G_DEFINE_FINAL_TYPE(LudaroLogPlayDialog, ludaro_log_play_dialog, ADW_TYPE_DIALOG)

namespace {

bool editing(LudaroLogPlayDialog* self) {
  return self->state->play != nullptr;
}

const char* save_label(LudaroLogPlayDialog* self) {
  return editing(self) ? _("Save Changes") : _("Save Play");
}

// The local calendar date, such as 2024-03-09, so that a play logged late in the evening gets the
// day on the person's clock and not the UTC one.
std::string today() {
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autofree char* text = g_date_time_format(now, "%Y-%m-%d");
  return text != nullptr ? text : "";
}

// Roster rows go above "Add players", which stays the group's last row.
void add_roster_row(LudaroLogPlayDialog* self, GtkWidget* row) {
  // The group keeps its rows in an inner list box, reached here as the entry row's parent. With
  // "Add players" at index 3, the new row takes 3 and pushes it to 4, so rows appear in the order
  // they are added.
  GtkWidget* list = gtk_widget_get_parent(GTK_WIDGET(self->add_players_row));
  gtk_list_box_insert(GTK_LIST_BOX(list), row,
                      gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(self->add_players_row)));
}

// While editing, "Server unreachable" becomes "Server unreachable. Who played will be left as it
// is." A new play has no stored participants to keep, so its message stays unchanged.
std::string roster_failure_text(LudaroLogPlayDialog* self, std::string message) {
  if (!editing(self)) {
    return message;
  }
  // Sentences from the failure wording, in any language, end themselves already.
  if (!ludaro::ends_sentence(message)) {
    message += '.';
  }
  // Translators: {error} is a whole sentence saying why the roster could not be loaded.
  return ludaro::format_message(_("{error} Who played will be left as it is."),
                                {{"error", message}});
}

void on_roster(LudaroLogPlayDialog* self, ludaro::CallOutcome<Roster>&& outcome) {
  LogPlayState& state = *self->state;
  gtk_list_box_remove(GTK_LIST_BOX(gtk_widget_get_parent(state.roster_message)),
                      state.roster_message);
  // The list's hold on the loading row is gone after the removal, so the pointer must not outlive
  // it; the failure and empty cases below set it to their own row.
  state.roster_message = nullptr;
  state.roster_arrived = true;

  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    state.roster_failed = true;
    state.roster_message = ludaro::message_row(_("Could not load your players"),
                                               roster_failure_text(self, failure->message));
    // "Add players" stays insensitive while editing: its names would not be
    // sent, since the stored participants are kept.
    add_roster_row(self, state.roster_message);
    return;
  }
  // Lifts the lock that load_roster puts on the field while editing.
  gtk_widget_set_sensitive(GTK_WIDGET(self->add_players_row), true);
  const Roster& roster = std::get<Roster>(outcome);
  if (roster.empty()) {
    state.roster_message =
        ludaro::message_row(_("No players yet"),
                            // Translators: below "No players yet"; names typed into "Add players"
                            // join the roster.
                            _("Add some below \u2014 they will be here next time."));
    add_roster_row(self, state.roster_message);
    return;
  }
  for (const auto& player : roster) {
    auto seat = state.seats.find(player->id);
    // A null seat means that the player did not take part in the edited play, or that a new play
    // is being logged.
    LudaroParticipantRow* row =
        ludaro_participant_row_new(*player, seat != state.seats.end() ? &seat->second : nullptr);
    state.rows.push_back(row);
    add_roster_row(self, GTK_WIDGET(row));
  }
}

void load_roster(LudaroLogPlayDialog* self) {
  // Must be in place before the call starts, because on_roster removes this row without checking
  // for null.
  self->state->roster_message = ludaro::message_row(_("Loading players\u2026"));
  add_roster_row(self, self->state->roster_message);
  // While editing, names typed before the roster is on screen would not be
  // sent: the field waits for it.
  if (editing(self)) {
    gtk_widget_set_sensitive(GTK_WIDGET(self->add_players_row), false);
  }
  ludaro::run_call(
      self,
      [client = self->state->client] {
        const ludaro::Json answer = client->get_players();
        // A null answer counts as a roster with no players, which gets the friendly "No players
        // yet" row instead of a failure.
        if (answer.is_null()) {
          return Roster{};
        }
        return ludaro::usable(ludaro::parse_roster(answer), "a roster");
      },
      ludaro::default_wording, on_roster);
}

// Who sat at the table: the ticked roster players in roster order, then the
// typed names. Nothing, so that an edited play keeps its stored participants,
// while the roster is not on screen.
std::optional<ludaro::Json> participant_list(LudaroLogPlayDialog* self) {
  const LogPlayState& state = *self->state;
  // No value and an empty array differ: the first leaves the stored participants alone, the second
  // says nobody is listed. A new play has nothing to protect, so names typed before the roster
  // arrives, or after it failed, are still sent.
  if (editing(self) && (!state.roster_arrived || state.roster_failed)) {
    return std::nullopt;
  }
  ludaro::Json list = ludaro::Json::array();
  for (LudaroParticipantRow* row : state.rows) {
    if (auto item = ludaro_participant_row_to_participant(row)) {
      list.push_back(std::move(*item));
    }
  }
  const std::string typed = ludaro::editable_text(self->add_players_row);
  std::size_t start = 0;
  // "Ann, ,Bob" has commas at 3 and 5 and size 9: the steps give "Ann", then a blank that is
  // dropped, then "Bob", and start becomes 10, which ends the loop. With "<=", text ending in a
  // comma takes one more harmless step over an empty piece.
  while (start <= typed.size()) {
    std::size_t comma = typed.find(',', start);
    if (comma == std::string::npos) {
      comma = typed.size();
    }
    const std::string name = ludaro::trim(std::string_view(typed).substr(start, comma - start));
    if (!name.empty()) {
      list.push_back(ludaro::new_participant(name));
    }
    start = comma + 1;
  }
  return list;
}

// The button's insensitivity is also the only mark that a save is running: on_save tests it, so
// every failure path has to come back here with false.
void set_saving(LudaroLogPlayDialog* self, bool saving) {
  gtk_widget_set_sensitive(GTK_WIDGET(self->save_button), !saving);
  gtk_button_set_label(self->save_button, saving ? _("Saving\u2026") : save_label(self));
}

void on_saved(LudaroLogPlayDialog* self,
              ludaro::CallOutcome<std::shared_ptr<const ludaro::Play>>&& outcome) {
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    set_saving(self, false);
    ludaro::show_banner(
        self->banner,
        // Translators: {error} is a whole sentence saying what went wrong.
        ludaro::format_message(_("Could not save: {error}"), {{"error", failure->message}}));
    return;
  }
  // The box lives on the stack and the signal passes it with static scope, uncopied; a handler
  // that wants the play afterwards must copy it during the emission.
  LudaroPlay boxed{std::get<std::shared_ptr<const ludaro::Play>>(outcome)};
  g_signal_emit(self, signals[PLAY_LOGGED], 0, &boxed);
  // Tested after the signal, since a handler may already have closed the dialog. The play is
  // announced even when the person closed it first, because the server has stored it by then.
  if (self->state->open && gtk_widget_get_root(GTK_WIDGET(self)) != nullptr) {
    self->state->open = false;
    adw_dialog_close(ADW_DIALOG(self));
  }
}

// A snapshot of the form, taken before the call so that the work never reads widgets. An unset
// num_players means no number was given.
struct PlayValues {
  std::string date;
  std::optional<std::int64_t> num_players;
  std::string notes;
  std::optional<ludaro::Json> participants;
};

void on_save(LudaroLogPlayDialog* self) {
  // Enter reaches here through the default widget too; one save at a time.
  if (!gtk_widget_get_sensitive(GTK_WIDGET(self->save_button))) {
    return;
  }
  PlayValues values;
  values.date = ludaro::trim(ludaro::editable_text(self->date_row));
  if (values.date.empty()) {
    ludaro::show_banner(self->banner, _("A date is required."));
    return;
  }
  // A number typed but not yet confirmed counts as well.
  adw_spin_row_update(self->players_row);
  const auto players =
      static_cast<std::int64_t>(std::llround(adw_spin_row_get_value(self->players_row)));
  if (players > 0) {
    values.num_players = players;
  }
  values.notes = ludaro::trim(self->state->notes_kept ? self->state->play->notes
                                                      : ludaro::editable_text(self->notes_row));
  values.participants = participant_list(self);

  adw_banner_set_revealed(self->banner, false);
  set_saving(self, true);
  const LogPlayState& state = *self->state;
  ludaro::run_call(
      self,
      [client = state.client,
       play_id = state.play ? std::optional<std::int64_t>(state.play->id) : std::nullopt,
       game_id = state.game->id, values = std::move(values)] {
        const ludaro::Json answer =
            play_id ? client->update_play(*play_id, values.date, values.num_players, values.notes,
                                          values.participants)
                    : client->log_play(game_id, values.date, values.num_players, values.notes,
                                       values.participants);
        return ludaro::usable(ludaro::parse_play(answer), "a play");
      },
      ludaro::default_wording, on_saved);
}

void on_closed(LudaroLogPlayDialog* self) {
  self->state->open = false;
}

void ludaro_log_play_dialog_finalize(GObject* object) {
  delete LUDARO_LOG_PLAY_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_log_play_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_log_play_dialog_class_init(LudaroLogPlayDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_log_play_dialog_finalize;

  signals[PLAY_LOGGED] =
      g_signal_new("play-logged", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, LUDARO_TYPE_PLAY | G_SIGNAL_TYPE_STATIC_SCOPE);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  // The names bound below must match the ids in the template, and "on_save" the handler named
  // there; a mismatch shows up only at run time.
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/log_play_dialog.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, banner);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, game_group);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, date_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, players_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, players_adjustment);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, notes_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, players_group);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, add_players_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroLogPlayDialog, save_button);
  gtk_widget_class_bind_template_callback(widget_class, on_save);
}

static void ludaro_log_play_dialog_init(LudaroLogPlayDialog* self) {
  // Allocated before the template is built, so that handlers running from then on find a state.
  self->state = new LogPlayState();
  gtk_widget_init_template(GTK_WIDGET(self));
  ludaro::set_row_texts(self->date_row, _("Date"));
  // Translators: the number of players in the play.
  ludaro::set_row_texts(self->players_row, _("# Players"),
                        _("Leave at 0 to count the players you tick below"));
  ludaro::set_row_texts(self->notes_row, _("Notes"));
  ludaro::set_row_texts(self->add_players_row, _("Add players"));
  ludaro::set_group_texts(self->players_group, _("Who played?"),
                          _("The winner is whoever you tick \u2014 no need to type a name."));
  g_signal_connect(self, "closed", G_CALLBACK(on_closed), nullptr);
}

LudaroLogPlayDialog* ludaro_log_play_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                std::shared_ptr<const ludaro::Game> game,
                                                std::shared_ptr<const ludaro::Play> play) {
  auto* self = LUDARO_LOG_PLAY_DIALOG(g_object_new(LUDARO_TYPE_LOG_PLAY_DIALOG, nullptr));
  LogPlayState& state = *self->state;
  state.client = std::move(client);
  state.game = std::move(game);
  state.play = std::move(play);

  ludaro::set_group_texts(self->game_group, state.game->title);
  if (state.play) {
    const ludaro::Play& edited = *state.play;
    adw_dialog_set_title(ADW_DIALOG(self), _("Edit Play"));
    gtk_button_set_label(self->save_button, save_label(self));
    for (const ludaro::Participant& seat : edited.participants) {
      state.seats.insert_or_assign(seat.player_id, seat);
    }
    gtk_editable_set_text(GTK_EDITABLE(self->date_row), edited.date_played.c_str());
    // A play stored with more players than the row offers keeps its number.
    const std::int64_t players = std::max<std::int64_t>(edited.num_players.value_or(0), 0);
    if (players > gtk_adjustment_get_upper(self->players_adjustment)) {
      gtk_adjustment_set_upper(self->players_adjustment, static_cast<double>(players));
    }
    adw_spin_row_set_value(self->players_row, static_cast<double>(players));
    if (edited.notes.size() <= ludaro::EDITABLE_BYTES) {
      gtk_editable_set_text(GTK_EDITABLE(self->notes_row), edited.notes.c_str());
    } else {
      state.notes_kept = true;
      gtk_editable_set_text(GTK_EDITABLE(self->notes_row),
                            ludaro::shown_line(edited.notes).c_str());
      gtk_editable_set_editable(GTK_EDITABLE(self->notes_row), false);
    }
  } else {
    gtk_editable_set_text(GTK_EDITABLE(self->date_row), today().c_str());
  }
  load_roster(self);
  return self;
}
