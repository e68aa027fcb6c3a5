#include "stats_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "figures.h"
#include "i18n.h"
#include "text_util.h"
#include "widgets.h"
#include "worker.h"

namespace {

using StatsPtr = std::shared_ptr<const ludaro::Stats>;

enum { PLAYER_SELECTED, N_SIGNALS };
guint signals[N_SIGNALS];

struct StatsState {
  std::shared_ptr<ludaro::APIClient> client;
  bool open = true;  // cleared by "closed"
};

}  // namespace

struct _LudaroStatsDialog {
  AdwDialog parent_instance;

  AdwToolbarView* toolbar_view;

  StatsState* state;
};

G_DEFINE_FINAL_TYPE(LudaroStatsDialog, ludaro_stats_dialog, ADW_TYPE_DIALOG)

namespace ludaro {

std::string medal(std::int64_t rank) {
  switch (rank) {
    case 1:
      return "\U0001F947";
    case 2:
      return "\U0001F948";
    case 3:
      return "\U0001F949";
    default:
      return std::to_string(rank);
  }
}

namespace {

int bar_height(std::int64_t count, std::int64_t peak) {
  if (peak <= 0) {
    return MIN_BAR_HEIGHT;
  }
  // The product is exact in a double for any count a year can hold; the
  // default rounding mode sends an exact half to the even neighbour.
  const double share =
      static_cast<double>(MAX_BAR_HEIGHT) * static_cast<double>(count) / static_cast<double>(peak);
  const double rounded = std::nearbyint(std::clamp(share, 0.0, double{MAX_BAR_HEIGHT}));
  return std::max(MIN_BAR_HEIGHT, static_cast<int>(rounded));
}

// The first character of a text, however many bytes it takes.
std::string first_character(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const char* start = text.c_str();
  const char* next = g_utf8_find_next_char(start, start + text.size());
  return std::string(start, next != nullptr ? static_cast<std::size_t>(next - start) : text.size());
}

}  // namespace

GtkWidget* bar(const MonthCount& month, std::int64_t peak) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(column, GTK_ALIGN_END);

  const std::string summary = format_message(
      // Translators: a bar of the monthly chart: {month} is the month's name as the server
      // gives it, {count} the number of plays logged in it, as in "September: 5"
      _("{month}: {count}"), {{"month", month.label}, {"count", format_number(month.count)}});
  // A plain box cannot carry a name; as a picture it can, so a screen reader
  // has more than a height to go by.
  GtkWidget* drawn = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                             "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  gtk_widget_set_valign(drawn, GTK_ALIGN_END);
  gtk_widget_set_size_request(drawn, -1, bar_height(month.count, peak));
  gtk_widget_add_css_class(drawn, month.count != 0 ? "accent" : "dim-label");
  gtk_widget_add_css_class(drawn, "card");
  const std::string shown = shown_line(summary);
  gtk_widget_set_tooltip_text(drawn, shown.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(drawn), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 shown.c_str(), -1);

  GtkWidget* caption = gtk_label_new(shown_line(first_character(month.label)).c_str());
  gtk_widget_add_css_class(caption, "dim-label");
  gtk_widget_add_css_class(caption, "caption");
  gtk_widget_set_tooltip_text(caption, shown_line(month.label).c_str());

  gtk_box_append(GTK_BOX(column), drawn);
  gtk_box_append(GTK_BOX(column), caption);
  return column;
}

}  // namespace ludaro

namespace {

// Closed, or left without a window when its window closed under it, which
// sends no "closed".
bool gone(LudaroStatsDialog* self) {
  return !self->state->open || gtk_widget_get_root(GTK_WIDGET(self)) == nullptr;
}

void add(GtkWidget* group, GtkWidget* child) {
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), child);
}

GtkWidget* summary(const ludaro::Stats& stats) {
  GtkWidget* strip = ludaro::tile_strip();
  const std::pair<std::int64_t, const char*> figures[] = {
      // Translators: caption under the number of games in the collection
      {stats.total_games, _("Games")},
      // Translators: caption under the number of plays logged
      {stats.total_plays, _("Plays")},
      // Translators: caption under the number of different games played at least once
      {stats.unique_played, C_("statistics", "Played")},
      // Translators: caption under the number of owned games never played
      {stats.unplayed_owned, C_("statistics", "Unplayed")},
  };
  for (const auto& [value, caption] : figures) {
    gtk_box_append(GTK_BOX(strip), ludaro::tile(ludaro::format_number(value), caption));
  }
  GtkWidget* made = ludaro::preferences_group();
  add(made, strip);
  if (stats.avg_bgg_rating) {
    GtkWidget* row = ludaro::message_row(
        // Translators: the average of BoardGameGeek's (BGG's) ratings of the games
        _("Average BGG rating"), _("Across every game in your collection"));
    adw_action_row_add_suffix(
        ADW_ACTION_ROW(row),
        ludaro::figure_label(ludaro::format_one_decimal(*stats.avg_bgg_rating)));
    // A group puts its own rows above everything else; the row belongs under the tiles.
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_widget_add_css_class(list, "boxed-list");
    gtk_widget_set_margin_top(list, 12);
    gtk_list_box_append(GTK_LIST_BOX(list), row);
    add(made, list);
  }
  return made;
}

GtkWidget* activity(const ludaro::Stats& stats) {
  GtkWidget* made =
      ludaro::preferences_group(_("Plays this year"), _("One bar per month, oldest first."));
  std::int64_t peak = 0;
  for (const ludaro::MonthCount& month : stats.monthly) {
    peak = std::max(peak, month.count);
  }
  GtkWidget* chart = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_set_homogeneous(GTK_BOX(chart), true);
  gtk_widget_set_margin_top(chart, 8);
  gtk_widget_set_size_request(chart, -1, 96);
  for (const ludaro::MonthCount& month : stats.monthly) {
    gtk_box_append(GTK_BOX(chart), ludaro::bar(month, peak));
  }
  add(made, chart);
  return made;
}

void on_leader_activated(AdwActionRow* row, LudaroStatsDialog* self) {
  auto* player_id =
      static_cast<std::int64_t*>(g_object_get_data(G_OBJECT(row), "ludaro-player-id"));
  if (player_id == nullptr) {
    return;
  }
  g_signal_emit(self, signals[PLAYER_SELECTED], 0, static_cast<gint64>(*player_id));
  adw_dialog_close(ADW_DIALOG(self));
}

GtkWidget* leaderboard(LudaroStatsDialog* self, const ludaro::Stats& stats) {
  GtkWidget* made = ludaro::preferences_group(
      _("Leaderboard"), _("Win rate counts only the plays they were recorded in."));
  if (stats.leaderboard.empty()) {
    add(made, ludaro::message_row(_("Nobody on the roster yet"),
                                  _("Tick names when you log a play and they will appear here.")));
  }
  std::int64_t rank = 0;
  for (const ludaro::RosterPlayer& player : stats.leaderboard) {
    GtkWidget* row = ludaro::message_row(player.name, ludaro::record(player));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), true);
    GtkWidget* place = ludaro::figure_label(ludaro::medal(++rank));
    gtk_label_set_width_chars(GTK_LABEL(place), 2);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), place);
    if (player.win_rate) {
      adw_action_row_add_suffix(ADW_ACTION_ROW(row), ludaro::win_rate_label(*player.win_rate));
    }
    GtkWidget* arrow = gtk_image_new_from_icon_name("go-next-symbolic");
    gtk_widget_add_css_class(arrow, "dim-label");
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), arrow);
    g_object_set_data_full(G_OBJECT(row), "ludaro-player-id", new std::int64_t(player.id),
                           [](gpointer data) { delete static_cast<std::int64_t*>(data); });
    g_signal_connect_object(row, "activated", G_CALLBACK(on_leader_activated), self,
                            G_CONNECT_DEFAULT);
    add(made, row);
  }
  return made;
}

GtkWidget* most_played(const ludaro::Stats& stats) {
  // Translators: the group of the games played most often
  GtkWidget* made = ludaro::preferences_group(_("Most played"));
  if (stats.top_games.empty()) {
    add(made, ludaro::message_row(_("No plays logged yet"),
                                  _("Log one from any game in your collection.")));
  }
  for (const ludaro::TopGame& game : stats.top_games) {
    GtkWidget* row = ludaro::message_row(
        // Translators: {date} is the date of a game's last play, as the server gives it
        game.title, ludaro::format_message(_("Last played {date}"), {{"date", game.last_played}}));
    const std::string plays = ludaro::counted(
        game.play_count, g_dngettext(GETTEXT_PACKAGE, "{count} play", "{count} plays",
                                     ludaro::plural_count(game.play_count)));
    GtkWidget* count = gtk_label_new(plays.c_str());
    gtk_widget_set_valign(count, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(count, "dim-label");
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), count);
    add(made, row);
  }
  return made;
}

GtkWidget* shelf_of_shame(const ludaro::Stats& stats) {
  // The description counts what the server counts, not the items it sent.
  const std::string description =
      stats.shelf_of_shame.empty()
          ? _("Empty \u2014 you have played everything you own. Well done.")
          : ludaro::counted(
                stats.unplayed_owned,
                // Translators: how many games the person owns and has never played
                g_dngettext(GETTEXT_PACKAGE, "{count} game you own and have never played",
                            "{count} games you own and have never played",
                            ludaro::plural_count(stats.unplayed_owned)));
  // Translators: the group of the games the person owns and has never played
  GtkWidget* made = ludaro::preferences_group(_("Shelf of shame"), description);
  for (const ludaro::ShelfGame& game : stats.shelf_of_shame) {
    add(made,
        ludaro::message_row(
            // Translators: {date} is the date a game was added to the collection
            game.title, ludaro::format_message(_("Added {date}"),
                                               {{"date", ludaro::date_part(game.date_added)}})));
  }
  return made;
}

void show_stats(LudaroStatsDialog* self, const ludaro::Stats& stats) {
  if (stats.total_games == 0) {
    adw_toolbar_view_set_content(
        self->toolbar_view,
        ludaro::status_page(_("Nothing to count yet"),
                            _("Add some games to your collection and log a play or two."),
                            "view-list-symbolic"));
    return;
  }
  GtkWidget* page = adw_preferences_page_new();
  auto append = [page](GtkWidget* made) {
    adw_preferences_page_add(ADW_PREFERENCES_PAGE(page), ADW_PREFERENCES_GROUP(made));
  };
  append(summary(stats));
  if (stats.total_plays != 0) {
    append(activity(stats));
  }
  append(leaderboard(self, stats));
  append(most_played(stats));
  append(shelf_of_shame(stats));
  adw_toolbar_view_set_content(self->toolbar_view, page);
}

void on_stats(LudaroStatsDialog* self, ludaro::CallOutcome<StatsPtr>&& outcome) {
  if (gone(self)) {
    return;
  }
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    adw_toolbar_view_set_content(
        self->toolbar_view, ludaro::status_page(_("Could not load your stats"), failure->message,
                                                "dialog-warning-symbolic"));
    return;
  }
  show_stats(self, *std::get<StatsPtr>(outcome));
}

void fetch(LudaroStatsDialog* self) {
  ludaro::run_call(
      self,
      [client = self->state->client] {
        return ludaro::usable(ludaro::parse_stats(client->get_stats()), "statistics");
      },
      ludaro::default_wording, on_stats);
}

void on_closed(LudaroStatsDialog* self) {
  self->state->open = false;
}

void ludaro_stats_dialog_finalize(GObject* object) {
  delete LUDARO_STATS_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_stats_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_stats_dialog_class_init(LudaroStatsDialogClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = ludaro_stats_dialog_finalize;

  signals[PLAYER_SELECTED] =
      g_signal_new("player-selected", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT64);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/stats_dialog.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroStatsDialog, toolbar_view);
  gtk_widget_class_bind_template_callback(widget_class, on_closed);
}

static void ludaro_stats_dialog_init(LudaroStatsDialog* self) {
  self->state = new StatsState();
  gtk_widget_init_template(GTK_WIDGET(self));
}

LudaroStatsDialog* ludaro_stats_dialog_new(std::shared_ptr<ludaro::APIClient> client) {
  auto* self = LUDARO_STATS_DIALOG(g_object_new(LUDARO_TYPE_STATS_DIALOG, nullptr));
  self->state->client = std::move(client);
  fetch(self);
  return self;
}
