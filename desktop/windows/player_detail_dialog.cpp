/*
 * Shows one player's statistics in a dialog that fills itself in after a background call.
 * Construction stores the client and the player id, then starts the call; its outcome comes back
 * to on_record, which puts either an error page or a page of four groups into the toolbar view.
 * Each group is built by its own function from the parsed record alone, without touching the
 * dialog. The state shared between these steps hangs off the instance, and its open flag stops a
 * late outcome from changing a dialog that has closed.
 */
#include "player_detail_dialog.h"

#include <utility>

#include "figures.h"
#include "i18n.h"
#include "records.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

using RecordPtr = std::shared_ptr<const ludaro::PlayerRecord>;

// Kept behind a pointer because GObject allocates the instance as zeroed memory and runs no C++
// constructors or destructors on it; new and delete give the shared_ptr and the initial values
// above their proper lifetime.
struct DetailState {
  std::shared_ptr<ludaro::APIClient> client;
  std::int64_t player_id = 0;
  bool open = true;  // cleared by "closed"
};

}  // namespace

struct _LudaroPlayerDetailDialog {
  AdwDialog parent_instance;

  AdwToolbarView* toolbar_view;

  // Owned: made in init, deleted in finalize, so it is valid for every handler in between.
  DetailState* state;
};

G_DEFINE_FINAL_TYPE(LudaroPlayerDetailDialog, ludaro_player_detail_dialog, ADW_TYPE_DIALOG)

namespace {

// Closed, or left without a window when its window closed under it, which
// sends no "closed".
bool gone(LudaroPlayerDetailDialog* self) {
  // A dialog that has not been presented yet has no root either and counts as gone, so it has to
  // be on screen by the time the outcome arrives.
  return !self->state->open || gtk_widget_get_root(GTK_WIDGET(self)) == nullptr;
}

void add(GtkWidget* group, GtkWidget* child) {
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), child);
}

GtkWidget* summary(const ludaro::PlayerRecord& record) {
  GtkWidget* strip = ludaro::tile_strip();
  // The test is for a rate being there, not for its value: a rate of zero is still shown as a
  // percentage, and a missing one becomes a dash.
  const std::string rate = record.win_rate ? ludaro::percent_text(*record.win_rate) : "\u2014";
  // Translators: caption under the number of plays logged
  gtk_box_append(GTK_BOX(strip), ludaro::tile(ludaro::format_number(record.plays), _("Plays")));
  // Translators: caption under the number of plays the player won
  gtk_box_append(GTK_BOX(strip), ludaro::tile(ludaro::format_number(record.wins), _("Wins")));
  gtk_box_append(GTK_BOX(strip), ludaro::tile(rate, _("Win rate")));
  // The strip needs a group around it because a preferences page takes only preferences groups as
  // children.
  GtkWidget* made = ludaro::preferences_group();
  add(made, strip);
  return made;
}

GtkWidget* head_to_head(const ludaro::PlayerRecord& record) {
  // Translators: the group that sets the player's wins against each other player's
  GtkWidget* made = ludaro::preferences_group(_("Head to head"),
                                              _("Across the plays they sat down for together."));
  // An empty list gets a placeholder row, and the loop below then adds nothing; the two list
  // groups further down work the same way.
  if (record.head_to_head.empty()) {
    add(made, ludaro::message_row(_("Nobody yet"),
                                  _("They have not shared a recorded play with anyone.")));
  }
  for (const ludaro::HeadToHead& item : record.head_to_head) {
    GtkWidget* row = ludaro::message_row(
        item.opponent_name,
        ludaro::counted(item.plays,
                        // Translators: how many plays the player and another person sat down for
                        g_dngettext(GETTEXT_PACKAGE, "{count} play together",
                                    "{count} plays together", ludaro::plural_count(item.plays))));
    // Formatted once, so that the label and its tooltip show the same figures.
    const std::string mine = ludaro::format_number(item.my_wins);
    const std::string theirs = ludaro::format_number(item.their_wins);
    // Accented only when the player is strictly ahead: 3 wins to 1 is accented, while 2 to 2 and 1
    // to 3 are both dimmed.
    GtkWidget* score =
        ludaro::figure_label(ludaro::ordered_numbers(mine + "\u2013" + theirs),
                             item.my_wins > item.their_wins ? "accent" : "dim-label");
    const std::string tooltip = ludaro::format_message(
        // Translators: the wins of two players against each other, as in "Ann 2, Cy 2": {name}
        // and {opponent} are their names, {wins} and {opponent_wins} their wins
        _("{name} {wins}, {opponent} {opponent_wins}"), {{"name", record.name},
                                                         {"wins", mine},
                                                         {"opponent", item.opponent_name},
                                                         {"opponent_wins", theirs}});
    gtk_widget_set_tooltip_text(score, ludaro::shown_line(tooltip).c_str());
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), score);
    add(made, row);
  }
  return made;
}

GtkWidget* wins_by_game(const ludaro::PlayerRecord& record) {
  // Translators: the group of the games the player has won, with how often
  GtkWidget* made = ludaro::preferences_group(_("Wins by game"));
  if (record.most_won.empty()) {
    add(made, ludaro::message_row(_("No wins recorded yet")));
  }
  for (const ludaro::MostWon& item : record.most_won) {
    GtkWidget* row = ludaro::message_row(item.title);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row),
                              ludaro::figure_label(ludaro::format_number(item.wins), "accent"));
    add(made, row);
  }
  return made;
}

GtkWidget* recent_plays(const ludaro::PlayerRecord& record) {
  GtkWidget* made = ludaro::preferences_group(_("Recent plays"));
  if (record.recent.empty()) {
    add(made, ludaro::message_row(_("No plays recorded yet")));
  }
  for (const ludaro::RecentPlay& item : record.recent) {
    // Without a score the subtitle is the bare date, so no empty "scored" part appears.
    const std::string subtitle =
        item.score ? ludaro::format_message(
                         // Translators: a play of the player: {date} is the date it was played
                         // as the server gives it, {score} the player's score in it
                         _("{date}  \u00b7  scored {score}"),
                         {{"date", item.date_played}, {"score", item.score->display()}})
                   : item.date_played;
    GtkWidget* row = ludaro::message_row(item.game_title, subtitle);
    if (item.won) {
      GtkWidget* trophy = gtk_label_new("\U0001F3C6");
      gtk_widget_set_valign(trophy, GTK_ALIGN_CENTER);
      adw_action_row_add_suffix(ADW_ACTION_ROW(row), trophy);
    }
    add(made, row);
  }
  return made;
}

void show_record(LudaroPlayerDetailDialog* self, const ludaro::PlayerRecord& record) {
  adw_dialog_set_title(ADW_DIALOG(self), ludaro::shown_line(record.name).c_str());
  GtkWidget* page = adw_preferences_page_new();
  // A braced list is evaluated from left to right, so the groups are built and added in the order
  // they are written here, which is their order on the page.
  for (GtkWidget* made :
       {summary(record), head_to_head(record), wins_by_game(record), recent_plays(record)}) {
    adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(made));
  }
  // Setting the content replaces what the toolbar view showed until now, and the view takes
  // ownership of the new page.
  adw_toolbar_view_set_content(self->toolbar_view, page);
}

void on_record(LudaroPlayerDetailDialog* self, ludaro::CallOutcome<RecordPtr>&& outcome) {
  // Checked before anything else, so that no widgets are built for a dialog nobody can see.
  if (gone(self)) {
    return;
  }
  // get_if gives null when the outcome holds a record. On a failure the title stays as it was set
  // at creation, since only show_record changes it.
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    adw_toolbar_view_set_content(
        self->toolbar_view, ludaro::status_page(_("Could not load that player"), failure->message,
                                                "dialog-warning-symbolic"));
    return;
  }
  show_record(self, *std::get<RecordPtr>(outcome));
}

void fetch(LudaroPlayerDetailDialog* self) {
  ludaro::run_call(
      self,
      [client = self->state->client, player_id = self->state->player_id] {
        return ludaro::usable(ludaro::parse_player_record(client->get_player(player_id)),
                              "a player record");
      },
      ludaro::default_wording, on_record);
}

void on_closed(LudaroPlayerDetailDialog* self) {
  // Only the flag changes here; the state stays allocated until finalize, so an outcome arriving
  // after the close can still read it.
  self->state->open = false;
}

void ludaro_player_detail_dialog_finalize(GObject* object) {
  // Our own state goes first and the parent's finalize runs last, as GObject requires. Deleting it
  // also gives up the dialog's share of the client.
  delete LUDARO_PLAYER_DETAIL_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_player_detail_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_player_detail_dialog_class_init(LudaroPlayerDetailDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_player_detail_dialog_finalize;

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/player_detail_dialog.ui");
  // The field name here and the callback name below are also the names the template refers to, so
  // renaming either means changing the UI file with it.
  gtk_widget_class_bind_template_child(widget_class, LudaroPlayerDetailDialog, toolbar_view);
  gtk_widget_class_bind_template_callback(widget_class, on_closed);
}

static void ludaro_player_detail_dialog_init(LudaroPlayerDetailDialog* self) {
  // Made before the template is set up, because on_closed, which the template connects,
  // dereferences it.
  self->state = new DetailState();
  gtk_widget_init_template(GTK_WIDGET(self));
}

LudaroPlayerDetailDialog* ludaro_player_detail_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                          std::int64_t player_id,
                                                          const std::string& name) {
  auto* self = LUDARO_PLAYER_DETAIL_DIALOG(g_object_new(LUDARO_TYPE_PLAYER_DETAIL_DIALOG, nullptr));
  self->state->client = std::move(client);
  self->state->player_id = player_id;
  // The shortened-lived string from shown_line lasts until the end of this statement, which is
  // enough because the dialog copies its title.
  adw_dialog_set_title(ADW_DIALOG(self),
                       name.empty() ? _("Player") : ludaro::shown_line(name).c_str());
  // Must come after the two assignments above: fetch copies the client and the id as they are now,
  // and earlier it would take a null client and id 0.
  fetch(self);
  return self;
}
