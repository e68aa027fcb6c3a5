/*
 * Narrows the owned collection entries by player count, time and complexity, lists the ones that
 * pass, and hands one chosen entry to whoever opened the dialog. Construction copies the owned
 * entries into the candidates; refresh then filters them into the matches and rebuilds the list
 * rows from the same vector. A row's index is therefore also its index in the matches, and the two
 * must change together. Activating a row and picking at random both end in pick, which emits the
 * signal and closes the dialog.
 */
#include "game_night_dialog.h"

#include <cmath>
#include <utility>
#include <vector>

#include "collection_list.h"
#include "i18n.h"
#include "record_types.h"
#include "text_util.h"
#include "widgets.h"

namespace ludaro {

std::optional<WeightBucket> weight_bucket(std::optional<double> weight) noexcept {
  // NaN compares false with every number, so without this test it would fall through both limits
  // and come out heavy.
  if (!weight || std::isnan(*weight)) {
    return std::nullopt;
  }
  if (*weight < 2.0) {
    return WeightBucket::light;
  }
  if (*weight <= 3.5) {
    return WeightBucket::medium;
  }
  return WeightBucket::heavy;
}

namespace {

// A number or a range as shown, and the number that picks its plural form.
struct Range {
  std::string text;
  // Already passed through plural_count, ready for g_dngettext.
  unsigned long count;
};

// "{min}", or "{min}–{max}" when a different, non-zero maximum is known; the
// last number shown counts.
Range range_of(std::int64_t min, const std::optional<std::int64_t>& max) {
  // With a minimum of 2, a maximum of 4 gives "2–4" and the plural form for 4; a maximum of 0 or 2
  // gives plain "2".
  if (max && *max != 0 && *max != min) {
    return {format_number(min) + "\u2013" + format_number(*max), ludaro::plural_count(*max)};
  }
  return {format_number(min), ludaro::plural_count(min)};
}

}  // namespace

std::string night_subtitle(const Game& game) {
  std::vector<std::string> pieces;
  // The minimum decides whether the piece appears: a maximum alone shows nothing.
  if (game.min_players) {
    const Range players = range_of(*game.min_players, game.max_players);
    // Translators: a game's number of players, abbreviated; {range} is a number or a range
    // such as "2–4". The English uses one form for every count.
    const char* pattern = g_dngettext(GETTEXT_PACKAGE, "{range}p", "{range}p", players.count);
    pieces.push_back(format_message(pattern, {{"range", players.text}}));
  }
  if (game.min_playtime) {
    const Range minutes = range_of(*game.min_playtime, game.max_playtime);
    // Translators: a game's playing time; {range} is a number of minutes or a range such as
    // "45–90". The English uses one form for every count.
    const char* pattern = g_dngettext(GETTEXT_PACKAGE, "{range} min", "{range} min", minutes.count);
    pieces.push_back(format_message(pattern, {{"range", minutes.text}}));
  }
  if (game.bgg_weight) {
    const std::string weight = format_one_decimal(*game.bgg_weight);
    // Translators: a game's complexity on BoardGameGeek, from 1 to 5; {weight} is e.g. 2.5.
    pieces.push_back(format_message(_("weight {weight}"), {{"weight", weight}}));
  }
  std::string subtitle;
  for (const std::string& piece : pieces) {
    // The subtitle is empty only before the first piece, so the dot goes between pieces and never
    // leads.
    subtitle += (subtitle.empty() ? "" : " \u00b7 ") + piece;
  }
  return subtitle;
}

}  // namespace ludaro

namespace {

using ludaro::CollectionEntries;
using ludaro::CollectionEntryPtr;

// Kept behind a pointer because GObject allocates the instance struct without running C++
// constructors or destructors, which the vectors need.
struct GameNightState {
  // Filled once after construction and not narrowed, so loosening a filter can bring games back.
  CollectionEntries candidates;
  CollectionEntries matches;  // in the order of the list's rows
  // Set by the first pick and never reset.
  bool picked = false;
};

enum { GAME_PICKED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

struct _LudaroGameNightDialog {
  AdwDialog parent_instance;

  // The template owns these widgets; each field name must match its id in the .ui file.
  AdwSpinRow* players_row;
  AdwComboRow* time_row;
  AdwComboRow* complexity_row;
  GtkLabel* count_label;
  GtkListBox* matches;
  GtkButton* pick_button;

  GameNightState* state;
};

G_DEFINE_FINAL_TYPE(LudaroGameNightDialog, ludaro_game_night_dialog, ADW_TYPE_DIALOG)

namespace {

bool passes(const ludaro::Game& game, std::int64_t players,
            const std::optional<std::int64_t>& time_limit,
            const std::optional<ludaro::WeightBucket>& bucket) {
  // Zero players skips this test. Otherwise both bounds must be known: 4 players fit a 2–4 game, 5
  // do not, and a game lacking either bound is left out.
  if (players > 0 && !(game.min_players && game.max_players && *game.min_players <= players &&
                       players <= *game.max_players)) {
    return false;
  }
  // Only the shortest playing time counts: a 45–90 minute game passes a limit of 60. A game
  // without a minimum fails any limit.
  if (time_limit && !(game.min_playtime && *game.min_playtime <= *time_limit)) {
    return false;
  }
  // A game without a weight has an empty bucket, which never equals a requested one, so it passes
  // only under "Any".
  return !bucket || ludaro::weight_bucket(game.bgg_weight) == bucket;
}

void refresh(LudaroGameNightDialog* self) {
  GameNightState& state = *self->state;
  gtk_list_box_remove_all(self->matches);
  // The row holds a double; rounding keeps a value a hair under 4 from being cut to 3.
  const auto players =
      static_cast<std::int64_t>(std::lround(adw_spin_row_get_value(self->players_row)));
  // The row's model is filled from TIME_LABELS, so that array and TIME_CHOICES must keep the same
  // order: position 2 is "1 hr" and 60.
  const auto time_limit =
      ludaro::chosen(ludaro::TIME_CHOICES, adw_combo_row_get_selected(self->time_row));
  const auto bucket =
      ludaro::chosen(ludaro::COMPLEXITY_CHOICES, adw_combo_row_get_selected(self->complexity_row));

  state.matches.clear();
  for (const CollectionEntryPtr& entry : state.candidates) {
    if (passes(*entry->game, players, time_limit, bucket)) {
      state.matches.push_back(entry);
    }
  }
  const std::size_t n = state.matches.size();
  const char* pattern =
      // Translators: how many owned games pass the filters.
      g_dngettext(GETTEXT_PACKAGE, "{count} game match", "{count} games match", n);
  const std::string count = ludaro::format_message(pattern, {{"count", std::to_string(n)}});
  gtk_label_set_text(self->count_label, count.c_str());
  gtk_widget_set_sensitive(GTK_WIDGET(self->pick_button), n > 0);

  for (const CollectionEntryPtr& entry : state.matches) {
    GtkWidget* row = ludaro::message_row(
        entry->game->title, ludaro::ordered_numbers(ludaro::night_subtitle(*entry->game)));
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), true);
    gtk_list_box_append(self->matches, row);
  }
  // This row has no counterpart in the matches. It is insensitive, and the bounds check in
  // on_row_activated would reject its index 0 as well.
  if (n == 0) {
    GtkWidget* row = ludaro::message_row(_("No games match \u2014 try broadening the filters."));
    gtk_widget_set_sensitive(row, false);
    gtk_list_box_append(self->matches, row);
  }
}

void pick(LudaroGameNightDialog* self, const CollectionEntryPtr& entry) {
  // A second activation can arrive while the dialog is still closing. The flag is set before the
  // signal goes out, so a handler that leads back here is stopped too.
  if (self->state->picked) {
    return;
  }
  self->state->picked = true;
  // Lives on the stack for the emission only, so a handler that wants the entry later must take
  // its own copy.
  LudaroEntry boxed{entry};
  g_signal_emit(self, signals[GAME_PICKED], 0, &boxed);
  adw_dialog_close(ADW_DIALOG(self));
}

void on_row_activated(LudaroGameNightDialog* self, GtkListBoxRow* row) {
  const int index = gtk_list_box_row_get_index(row);
  const CollectionEntries& matches = self->state->matches;
  if (index >= 0 && static_cast<std::size_t>(index) < matches.size()) {
    pick(self, matches[static_cast<std::size_t>(index)]);
  }
}

void on_pick_for_me(LudaroGameNightDialog* self) {
  const CollectionEntries& matches = self->state->matches;
  // g_random_int_range needs a non-empty range.
  if (matches.empty()) {
    return;
  }
  // The upper end is exclusive: three matches give 0, 1 or 2.
  const auto index =
      static_cast<std::size_t>(g_random_int_range(0, static_cast<gint32>(matches.size())));
  pick(self, matches[index]);
}

// The labels in the user's language, looked up in their context.
GListModel* labels_model(const char* context, const auto& labels) {
  // The caller owns the returned reference.
  GtkStringList* model = gtk_string_list_new(nullptr);
  for (std::string_view label : labels) {
    gtk_string_list_append(model, ludaro::ordered_numbers(g_dpgettext2(GETTEXT_PACKAGE, context,
                                                                       std::string(label).c_str()))
                                      .c_str());
  }
  return G_LIST_MODEL(model);
}

void ludaro_game_night_dialog_finalize(GObject* object) {
  // Pairs with the new in init and must come before chaining up, while the instance is still
  // valid.
  delete LUDARO_GAME_NIGHT_DIALOG(object)->state;
  G_OBJECT_CLASS(ludaro_game_night_dialog_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_game_night_dialog_class_init(LudaroGameNightDialogClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_game_night_dialog_finalize;

  // Static scope lets GObject pass the boxed entry on without copying it, which suits pick's stack
  // value.
  signals[GAME_PICKED] =
      g_signal_new("game-picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, LUDARO_TYPE_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE);

  auto* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/app/ludaro/Ludaro/ui/game_night_dialog.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, players_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, time_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, complexity_row);
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, count_label);
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, matches);
  gtk_widget_class_bind_template_child(widget_class, LudaroGameNightDialog, pick_button);
  // The callbacks are registered under their function names, so renaming one means changing the
  // .ui file too.
  gtk_widget_class_bind_template_callback(widget_class, refresh);
  gtk_widget_class_bind_template_callback(widget_class, on_row_activated);
  gtk_widget_class_bind_template_callback(widget_class, on_pick_for_me);
}

static void ludaro_game_night_dialog_init(LudaroGameNightDialog* self) {
  // Must precede the template and the models: refresh is a template callback and dereferences the
  // state.
  self->state = new GameNightState();
  gtk_widget_init_template(GTK_WIDGET(self));
  // Translators: the number of people who will play.
  ludaro::set_row_texts(self->players_row, C_("player count", "Players"),
                        // Translators: under the number of players: 0 means any number.
                        _("0 = any"));
  ludaro::set_row_texts(self->time_row, _("Time available"));
  ludaro::set_row_texts(self->complexity_row, _("Complexity"));
  for (auto [row, model] :
       {std::pair{self->time_row, labels_model(ludaro::TIME_CONTEXT, ludaro::TIME_LABELS)},
        std::pair{self->complexity_row,
                  labels_model(ludaro::COMPLEXITY_CONTEXT, ludaro::COMPLEXITY_LABELS)}}) {
    adw_combo_row_set_model(row, model);
    // The combo row holds its own reference, so the one from labels_model is released here.
    g_object_unref(model);
  }
}

// Entries must be non-null, and owned ones must have a game, since refresh dereferences it. The
// result is a floating widget reference.
LudaroGameNightDialog* ludaro_game_night_dialog_new(const ludaro::CollectionEntries& entries) {
  auto* self = LUDARO_GAME_NIGHT_DIALOG(g_object_new(LUDARO_TYPE_GAME_NIGHT_DIALOG, nullptr));
  for (const CollectionEntryPtr& entry : entries) {
    if (entry->status == "own") {
      self->state->candidates.push_back(entry);
    }
  }
  // The candidates arrive after the template is set up, so the list and count have to be built
  // here.
  refresh(self);
  return self;
}
