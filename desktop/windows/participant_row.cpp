#include "participant_row.h"

#include <cstdint>

#include "figures.h"
#include "i18n.h"
#include "text_util.h"
#include "widgets.h"

struct _LudaroParticipantRow {
  AdwActionRow parent_instance;

  GtkCheckButton* played;
  GtkCheckButton* won;
  GtkEntry* score;
  std::int64_t player_id;
};

G_DEFINE_FINAL_TYPE(LudaroParticipantRow, ludaro_participant_row, ADW_TYPE_ACTION_ROW)

namespace {

void set_accessible_label(gpointer widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

// "Won" and "Score" count only for someone who played; unticking forgets them.
void on_played_toggled(LudaroParticipantRow* self) {
  const bool played = gtk_check_button_get_active(self->played);
  gtk_widget_set_sensitive(GTK_WIDGET(self->won), played);
  gtk_widget_set_sensitive(GTK_WIDGET(self->score), played);
  if (!played) {
    gtk_check_button_set_active(self->won, false);
    gtk_editable_set_text(GTK_EDITABLE(self->score), "");
  }
}

}  // namespace

static void ludaro_participant_row_class_init(LudaroParticipantRowClass*) {}

static void ludaro_participant_row_init(LudaroParticipantRow* self) {
  // Names are shown as typed, markup characters and all.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(self), false);

  self->played = GTK_CHECK_BUTTON(gtk_check_button_new());
  gtk_widget_set_valign(GTK_WIDGET(self->played), GTK_ALIGN_CENTER);
  adw_action_row_add_prefix(ADW_ACTION_ROW(self), GTK_WIDGET(self->played));
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(self), GTK_WIDGET(self->played));

  self->won = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(
      // Translators: a tick box beside a player who took part: this player won.
      _("Won")));
  self->score = GTK_ENTRY(gtk_entry_new());
  // Translators: the placeholder of the field for a player's score in this play.
  gtk_entry_set_placeholder_text(self->score, _("Score"));
  gtk_editable_set_width_chars(GTK_EDITABLE(self->score), 6);
  gtk_editable_set_max_width_chars(GTK_EDITABLE(self->score), 6);
  gtk_entry_set_activates_default(self->score, true);
  for (GtkWidget* suffix : {GTK_WIDGET(self->won), GTK_WIDGET(self->score)}) {
    gtk_widget_set_valign(suffix, GTK_ALIGN_CENTER);
    gtk_widget_set_sensitive(suffix, false);
    adw_action_row_add_suffix(ADW_ACTION_ROW(self), suffix);
  }
  g_signal_connect_swapped(self->played, "toggled", G_CALLBACK(on_played_toggled), self);
}

LudaroParticipantRow* ludaro_participant_row_new(const ludaro::RosterPlayer& player,
                                                 const ludaro::Participant* seat) {
  auto* self = LUDARO_PARTICIPANT_ROW(g_object_new(LUDARO_TYPE_PARTICIPANT_ROW, nullptr));
  self->player_id = player.id;
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(self), ludaro::shown_line(player.name).c_str());
  const std::string record = ludaro::format_record(player);
  if (!record.empty()) {
    adw_action_row_set_subtitle(ADW_ACTION_ROW(self), record.c_str());
  }
  // What a screen reader says for controls whose own text does not name the player.
  const ludaro::MessageValue name{"name", player.name};
  // Translators: what a screen reader says for the tick box "this player took part"; {name} is
  // the player's name.
  set_accessible_label(self->played, ludaro::format_message(_("{name} played"), {name}));
  // The row names its activatable widget after its title; "Ann played" says more.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(self->played), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  // Translators: what a screen reader says for the tick box "Won"; {name} is the player's name.
  set_accessible_label(self->won, ludaro::format_message(_("{name} won"), {name}));
  // Translators: what a screen reader says for the score field; {name} is the player's name.
  set_accessible_label(self->score, ludaro::format_message(_("Score for {name}"), {name}));

  if (seat != nullptr) {
    gtk_check_button_set_active(self->played, true);
    gtk_check_button_set_active(self->won, seat->won);
    if (seat->score) {
      gtk_editable_set_text(GTK_EDITABLE(self->score), seat->score->display().c_str());
    }
  }
  return self;
}

std::optional<ludaro::Json> ludaro_participant_row_to_participant(LudaroParticipantRow* self) {
  if (!gtk_check_button_get_active(self->played)) {
    return std::nullopt;
  }
  return ludaro::roster_participant(self->player_id, gtk_check_button_get_active(self->won),
                                    gtk_editable_get_text(GTK_EDITABLE(self->score)));
}

namespace ludaro {

std::string format_record(const RosterPlayer& player) {
  if (player.plays.value_or(0) == 0) {
    return "";
  }
  const std::int64_t plays = *player.plays;
  const std::int64_t wins = player.wins.value_or(0);
  const char* plays_pattern =
      // Translators: a player's plays so far, as in "9 plays".
      g_dngettext(GETTEXT_PACKAGE, "{count} play", "{count} plays", ludaro::plural_count(plays));
  const char* wins_pattern =
      // Translators: a player's wins so far, as in "4 wins".
      g_dngettext(GETTEXT_PACKAGE, "{count} win", "{count} wins", ludaro::plural_count(wins));
  std::string text = counted(plays, plays_pattern) + "  \u00b7  " + counted(wins, wins_pattern);
  if (player.win_rate) {
    text += "  \u00b7  " + percent_text(*player.win_rate);
  }
  return text;
}

}  // namespace ludaro
