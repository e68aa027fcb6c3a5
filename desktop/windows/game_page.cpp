#include "game_page.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "edit_entry_dialog.h"
#include "errors.h"
#include "gref.h"
#include "i18n.h"
#include "log_play_dialog.h"
#include "record_types.h"
#include "text_util.h"
#include "thumb_cache.h"
#include "widgets.h"
#include "worker.h"

namespace {

using ludaro::CollectionEntryPtr;
using PlayPtr = std::shared_ptr<const ludaro::Play>;
using Plays = std::vector<PlayPtr>;

constexpr std::string_view DOT = " \u00b7 ";

enum { ENTRY_UPDATED, ENTRY_REMOVED, N_SIGNALS };
guint signals[N_SIGNALS];

enum { PROP_0, PROP_REMOVING, N_PROPS };
GParamSpec* properties[N_PROPS];

// The cover of one showing: "empty", "loading" or "image".
struct Cover {
  GtkStack* stack = nullptr;
  GtkPicture* picture = nullptr;
  GtkSpinner* spinner = nullptr;
};

struct PageState {
  std::shared_ptr<ludaro::APIClient> client;
  CollectionEntryPtr entry;
  std::uint64_t generation = 0;

  // The widgets of the showing with `generation`; they live in detail_box.
  Cover cover;
  // Of the cover of the showing with `generation`, while it may still come.
  std::shared_ptr<ludaro::TransferStop> cover_stop;
  AdwPreferencesGroup* play_log = nullptr;
  std::vector<GtkWidget*> play_rows;
  std::vector<GtkButton*> delete_buttons;  // of the rows in play_rows
  // From "Remove" in the alert until the server's answer.
  bool removing = false;
};

}  // namespace

struct _LudaroGamePage {
  AdwBin parent_instance;

  GtkBox* detail_box;

  // Cleared when the page leaves its window: late answers then start nothing.
  bool open;
  PageState* state;
};

G_DEFINE_FINAL_TYPE(LudaroGamePage, ludaro_game_page, ADW_TYPE_BIN)

namespace ludaro {

namespace {

// Whether a range of two of the game's members shows both: "2–4 players",
// not "2 players".
bool both_ends(const std::optional<std::int64_t>& low, const std::optional<std::int64_t>& high) {
  return high.value_or(0) != 0 && *high != *low;
}

// The range's pattern with "{min}" and "{max}" filled in, each member shown as
// it came.
std::string range_text(const Game& game, std::string_view low_key, std::string_view high_key,
                       const char* pattern) {
  return format_message(pattern, {{"min", game.shown(low_key)}, {"max", game.shown(high_key)}});
}

}  // namespace

std::string format_participants(const std::vector<Participant>& participants) {
  std::string seats;
  for (const Participant& participant : participants) {
    if (!seats.empty()) {
      seats += DOT;
    }
    seats += participant.name;
    if (participant.won) {
      seats += " \U0001F3C6";
    }
    if (participant.score) {
      seats += ' ';
      seats += participant.score->display();
    }
  }
  return seats;
}

std::vector<std::string> chip_texts(const Game& game) {
  std::vector<std::string> chips;
  // The English shows one form for every count; a language with more picks
  // the form of the number the text ends with.
  if (game.min_players) {
    const char* pattern =
        both_ends(game.min_players, game.max_players)
            // Translators: the range of player counts of a game, as in "2–4 players"
            ? g_dngettext(GETTEXT_PACKAGE, "{min}\u2013{max} players", "{min}\u2013{max} players",
                          plural_count(*game.max_players))
            // Translators: the player count of a game, as in "2 players"
            : g_dngettext(GETTEXT_PACKAGE, "{min} players", "{min} players",
                          plural_count(*game.min_players));
    chips.push_back(range_text(game, "min_players", "max_players", pattern));
  }
  if (game.min_playtime) {
    const char* pattern =
        both_ends(game.min_playtime, game.max_playtime)
            // Translators: the range of playing times of a game in minutes, as in "30–60 min"
            ? g_dngettext(GETTEXT_PACKAGE, "{min}\u2013{max} min", "{min}\u2013{max} min",
                          plural_count(*game.max_playtime))
            // Translators: the playing time of a game in minutes, as in "60 min"
            : g_dngettext(GETTEXT_PACKAGE, "{min} min", "{min} min",
                          plural_count(*game.min_playtime));
    chips.push_back(range_text(game, "min_playtime", "max_playtime", pattern));
  }
  if (game.bgg_rating) {
    // Translators: the game's average rating on BoardGameGeek (BGG), as in "BGG 7.5"
    chips.push_back(
        format_message(_("BGG {rating}"), {{"rating", format_one_decimal(*game.bgg_rating)}}));
  }
  return chips;
}

std::string description_text(std::string_view description) {
  // Every character may be a line break: the characters alone bound it.
  return bounded(trim(description), {DESCRIPTION_LIMIT, DESCRIPTION_LIMIT});
}

std::string play_subtitle(const Play& play) {
  std::string first;
  if (play.num_players.value_or(0) != 0) {
    first = format_message(
        // Translators: how many people a play had; the English shows one form for every count
        g_dngettext(GETTEXT_PACKAGE, "{num_players} players", "{num_players} players",
                    plural_count(*play.num_players)),
        {{"num_players", format_number(*play.num_players)}});
  }
  if (!play.winner.empty()) {
    if (!first.empty()) {
      first += DOT;
    }
    // Translators: {name} is the name of the person who won a play
    first += format_message(_("Winner: {name}"), {{"name", play.winner}});
  }
  const std::string seats = format_participants(play.participants);
  if (first.empty()) {
    return seats;
  }
  return seats.empty() ? first : first + "\n" + seats;
}

}  // namespace ludaro

namespace {

// ---------------------------------------------------------------------------
// Building a showing

GtkWidget* info_label(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(ludaro::shown_line(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

GtkWidget* chip(const std::string& text) {
  GtkWidget* label = gtk_label_new(ludaro::ordered_numbers(ludaro::shown_line(text)).c_str());
  gtk_widget_add_css_class(label, "tag");
  return label;
}

GtkWidget* centred(GtkWidget* widget) {
  gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  return widget;
}

// Starts on "empty"; the caller turns it to "loading" when it fetches.
Cover build_cover(const std::string& title) {
  GtkWidget* stack = gtk_stack_new();
  gtk_widget_set_size_request(stack, ludaro::COVER_SIZE, ludaro::COVER_SIZE);
  gtk_widget_set_valign(stack, GTK_ALIGN_START);
  gtk_widget_set_overflow(stack, GTK_OVERFLOW_HIDDEN);
  gtk_widget_add_css_class(stack, "card");

  GtkWidget* empty = centred(gtk_image_new_from_icon_name("ludaro-dice-symbolic"));
  gtk_image_set_pixel_size(GTK_IMAGE(empty), 48);
  gtk_widget_set_opacity(empty, 0.4);
  gtk_stack_add_named(GTK_STACK(stack), empty, "empty");

  GtkWidget* spinner = centred(gtk_spinner_new());
  gtk_stack_add_named(GTK_STACK(stack), spinner, "loading");

  GtkWidget* picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  // The one picture of the page that is more than decoration: a screen
  // reader names it by the game.
  gtk_accessible_update_property(GTK_ACCESSIBLE(picture), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 ludaro::shown_line(title).c_str(), -1);
  gtk_stack_add_named(GTK_STACK(stack), picture, "image");

  gtk_stack_set_visible_child_name(GTK_STACK(stack), "empty");
  return {GTK_STACK(stack), GTK_PICTURE(picture), GTK_SPINNER(spinner)};
}

// The title, the year and the chips.
GtkWidget* build_information(const ludaro::Game& game) {
  GtkWidget* info = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(info, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(info, true);

  GtkWidget* title = info_label(game.title, "title-1");
  gtk_label_set_wrap(GTK_LABEL(title), true);
  gtk_label_set_wrap_mode(GTK_LABEL(title), PANGO_WRAP_WORD_CHAR);
  gtk_box_append(GTK_BOX(info), title);

  if (game.year_published.value_or(0) != 0) {
    gtk_box_append(GTK_BOX(info), info_label(game.shown("year_published"), "dim-label"));
  }

  const std::vector<std::string> chips = ludaro::chip_texts(game);
  if (!chips.empty()) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_top(row, 8);
    for (const std::string& text : chips) {
      gtk_box_append(GTK_BOX(row), chip(text));
    }
    gtk_box_append(GTK_BOX(info), row);
  }
  return info;
}

GtkWidget* build_collection_group(const ludaro::CollectionEntry& entry) {
  // Translators: the group of the person's own data on a game: its status, rating and notes
  GtkWidget* group = ludaro::preferences_group(_("My Collection"));
  // An empty status still gets its row, with an empty subtitle.
  // Translators: a row title; the row shows the game's collection status (Own, Wishlist, …)
  GtkWidget* status = ludaro::message_row(_("Status"), entry.status_display);
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), status);
  if (entry.personal_rating.value_or(0) != 0) {
    adw_preferences_group_add(
        ADW_PREFERENCES_GROUP(group),
        ludaro::message_row(
            _("My Rating"),
            // Translators: the person's own rating of a game on a scale to 10, as in "7 / 10"
            ludaro::ordered_numbers(ludaro::format_message(
                _("{rating} / 10"), {{"rating", entry.shown("personal_rating")}}))));
  }
  if (!entry.notes.empty()) {
    GtkWidget* notes = ludaro::message_row(_("Notes"));
    const std::string shown = ludaro::shown_block(entry.notes);
    adw_action_row_set_subtitle(ADW_ACTION_ROW(notes), ludaro::escape_markup(shown).c_str());
    ludaro::describe_row(notes, shown);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), notes);
  }
  return group;
}

// A wrapped text view measures its height from the lines it laid out at its
// last width, and lays them out at a new width only while it is allocated,
// too late for the allocation under way, which would keep the old height
// (none at all, the first time): once its height has changed, it is measured
// again, in the next frame.
void remeasure_next_frame(GtkAdjustment* adjustment, GParamSpec*, GtkWidget* view) {
  // Every allocation notifies the bound again, changed or not: only a change
  // is measured again, or each measuring would ask for the next, every frame.
  static GQuark measured = g_quark_from_static_string("ludaro-measured-upper");
  const double upper = gtk_adjustment_get_upper(adjustment);
  auto* last = static_cast<double*>(g_object_get_qdata(G_OBJECT(view), measured));
  if (last != nullptr && *last == upper) {
    return;
  }
  g_object_set_qdata_full(G_OBJECT(view), measured, new double(upper),
                          [](gpointer data) { delete static_cast<double*>(data); });
  gtk_widget_add_tick_callback(
      view,
      [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
        gtk_widget_queue_resize(widget);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// Null when the game has no description.
GtkWidget* build_description_group(const ludaro::Game& game) {
  const std::string text = ludaro::description_text(game.description);
  if (text.empty()) {
    return nullptr;
  }
  // Translators: the group that holds the game's description from BoardGameGeek
  const char* title = _("Description");
  GtkWidget* group = ludaro::preferences_group(title);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), false);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), false);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 8);
  gtk_widget_add_css_class(view, "card");
  // Its height: the extent of its lines, the vertical adjustment's upper bound.
  g_signal_connect_object(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)), "notify::upper",
                          G_CALLBACK(remeasure_next_frame), view, G_CONNECT_DEFAULT);
  // Named by its group's title, as a screen reader would otherwise find it unnamed.
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(),
                           static_cast<int>(text.size()));
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), view);
  return group;
}

GtkWidget* flat_icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(button, tooltip);
  return button;
}

PlayPtr play_of(GtkButton* button) {
  auto* play = static_cast<PlayPtr*>(g_object_get_data(G_OBJECT(button), "ludaro-play"));
  return play != nullptr ? *play : nullptr;
}

void carry_play(GtkWidget* button, const PlayPtr& play) {
  g_object_set_data_full(G_OBJECT(button), "ludaro-play", new PlayPtr(play),
                         [](gpointer data) { delete static_cast<PlayPtr*>(data); });
}

void fetch_plays(LudaroGamePage* self, std::uint64_t generation);

// ---------------------------------------------------------------------------
// The play log

void on_play_logged(LudaroLogPlayDialog*, LudaroPlay*, LudaroGamePage* self) {
  if (self->open) {
    ludaro_game_page_reload_plays(self);
  }
}

// A new play of the open game, or `play` edited.
void open_log_play(LudaroGamePage* self, PlayPtr play) {
  AdwDialog* dialog = ADW_DIALOG(
      ludaro_log_play_dialog_new(self->state->client, self->state->entry->game, std::move(play)));
  g_signal_connect_object(dialog, "play-logged", G_CALLBACK(on_play_logged), self,
                          G_CONNECT_DEFAULT);
  adw_dialog_present(dialog, GTK_WIDGET(self));
}

void on_edit_play(GtkButton* button, LudaroGamePage* self) {
  const PlayPtr play = play_of(button);
  if (!play || !self->state->entry) {
    return;
  }
  open_log_play(self, play);
}

void on_play_deleted(LudaroGamePage* self, std::int64_t play_id,
                     ludaro::CallOutcome<bool>&& outcome) {
  if (!self->open) {
    return;
  }
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    // The play is still there and may be deleted again.
    for (GtkButton* button : self->state->delete_buttons) {
      if (play_of(button)->id == play_id) {
        gtk_widget_set_sensitive(GTK_WIDGET(button), true);
      }
    }
    ludaro::show_toast(GTK_WIDGET(self), failure->message);
    return;
  }
  // The button stays insensitive until the reload replaces its row.
  ludaro_game_page_reload_plays(self);
}

// At once, without a question; once only.
void on_delete_play(GtkButton* button, LudaroGamePage* self) {
  const PlayPtr play = play_of(button);
  if (!play) {
    return;
  }
  gtk_widget_set_sensitive(GTK_WIDGET(button), false);
  ludaro::run_call(
      self, play->id,
      [client = self->state->client, play_id = play->id] {
        client->delete_play(play_id);
        return true;
      },
      ludaro::default_wording, on_play_deleted);
}

// The tooltips alone would not say which play a button acts on.
void name_play_buttons(GtkWidget* edit, GtkWidget* remove, const ludaro::Play& play) {
  const bool won = !play.winner.empty();
  const auto name = [&](GtkWidget* button, const char* with_winner, const char* without) {
    const std::string label = ludaro::shown_line(ludaro::format_message(
        won ? with_winner : without, {{"date", play.date_played}, {"winner", play.winner}}));
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
  };
  name(edit,
       // Translators: what a screen reader says for a play's edit button; {date} is the date
       // of the play and {winner} the name of who won it
       _("Edit play of {date}, won by {winner}"),
       // Translators: what a screen reader says for a play's edit button; {date} is the date
       // of the play
       _("Edit play of {date}"));
  name(remove,
       // Translators: what a screen reader says for a play's delete button; {date} is the date
       // of the play and {winner} the name of who won it
       _("Delete play of {date}, won by {winner}"),
       // Translators: what a screen reader says for a play's delete button; {date} is the date
       // of the play
       _("Delete play of {date}"));
}

GtkWidget* build_play_row(LudaroGamePage* self, const PlayPtr& play) {
  GtkWidget* row = ludaro::message_row(play->date_played, ludaro::play_subtitle(*play));
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(row), 2);
  GtkWidget* edit = flat_icon_button("document-edit-symbolic", _("Edit play"));
  GtkWidget* remove = flat_icon_button("user-trash-symbolic", _("Delete play"));
  gtk_widget_add_css_class(remove, "destructive-action");
  name_play_buttons(edit, remove, *play);
  for (GtkWidget* button : {edit, remove}) {
    carry_play(button, play);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), button);
  }
  g_signal_connect_object(edit, "clicked", G_CALLBACK(on_edit_play), self, G_CONNECT_DEFAULT);
  g_signal_connect_object(remove, "clicked", G_CALLBACK(on_delete_play), self, G_CONNECT_DEFAULT);
  self->state->delete_buttons.push_back(GTK_BUTTON(remove));
  return row;
}

void populate_plays(LudaroGamePage* self, const Plays* plays, const std::string* error) {
  PageState& state = *self->state;
  for (GtkWidget* row : state.play_rows) {
    adw_preferences_group_remove(state.play_log, row);
  }
  state.play_rows.clear();
  state.delete_buttons.clear();
  auto place = [&](GtkWidget* row) {
    adw_preferences_group_add(state.play_log, row);
    state.play_rows.push_back(row);
  };
  if (error != nullptr) {
    const std::string message =
        // Translators: {error} is a sentence that says what went wrong
        ludaro::format_message(_("Could not load plays: {error}"), {{"error", *error}});
    place(ludaro::message_row(message));
    return;
  }
  if (plays->empty()) {
    place(
        ludaro::message_row(_("No plays logged yet."),
                            // Translators: "Log Play" is the label of the button in the header bar
                            _("Tap \"Log Play\" to record a session.")));
    return;
  }
  for (const PlayPtr& play : *plays) {
    place(build_play_row(self, play));
  }
}

void on_plays_fetched(LudaroGamePage* self, std::uint64_t generation,
                      ludaro::CallOutcome<Plays>&& outcome) {
  // A newer showing replaced the one that asked.
  if (!self->open || generation != self->state->generation) {
    return;
  }
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    populate_plays(self, nullptr, &failure->message);
  } else {
    populate_plays(self, &std::get<Plays>(outcome), nullptr);
  }
}

void fetch_plays(LudaroGamePage* self, std::uint64_t generation) {
  ludaro::run_call(
      self, generation,
      [client = self->state->client, game_id = self->state->entry->game->id] {
        return ludaro::usable(ludaro::parse_plays(client->get_plays(game_id)), "a list of plays");
      },
      ludaro::default_wording, on_plays_fetched);
}

// ---------------------------------------------------------------------------
// The cover: full size, never cached, fetched anew at every showing

void on_cover_fetched(LudaroGamePage* self, std::uint64_t generation, GdkTexture* texture) {
  const Cover& cover = self->state->cover;
  if (!self->open || generation != self->state->generation) {
    return;
  }
  gtk_spinner_stop(cover.spinner);
  if (texture != nullptr) {
    gtk_picture_set_paintable(cover.picture, GDK_PAINTABLE(texture));
    gtk_stack_set_visible_child_name(cover.stack, "image");
  } else {
    // A cover that cannot be had is not worth a message.
    gtk_stack_set_visible_child_name(cover.stack, "empty");
  }
}

void fetch_cover(LudaroGamePage* self, std::string url, std::uint64_t generation) {
  PageState& state = *self->state;
  state.cover_stop = std::make_shared<ludaro::TransferStop>();
  ludaro::load_cover(self, generation, std::move(url), state.cover_stop, on_cover_fetched);
}

// ---------------------------------------------------------------------------
// Editing the entry

// The window applies the edit; the page passes it on.
void on_entry_edited(LudaroEditEntryDialog*, LudaroEntry* edited, LudaroGamePage* self) {
  if (self->open) {
    g_signal_emit(self, signals[ENTRY_UPDATED], 0, edited);
  }
}

// ---------------------------------------------------------------------------
// Removing the game

void set_removing(LudaroGamePage* self, bool removing) {
  if (self->state->removing != removing) {
    self->state->removing = removing;
    g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_REMOVING]);
  }
}

void after_remove(LudaroGamePage* self, ludaro::CallOutcome<std::int64_t>&& outcome) {
  set_removing(self, false);
  if (!self->open) {
    return;
  }
  if (auto* failure = std::get_if<ludaro::CallFailure>(&outcome)) {
    // Translators: {error} is a sentence that says what went wrong
    ludaro::show_toast(GTK_WIDGET(self), ludaro::format_message(_("Remove failed: {error}"),
                                                                {{"error", failure->message}}));
    return;
  }
  g_signal_emit(self, signals[ENTRY_REMOVED], 0, std::get<std::int64_t>(outcome));
}

void on_remove_response(LudaroGamePage* self, const char* response) {
  if (g_strcmp0(response, "remove") != 0 || !self->state->entry || self->state->removing) {
    return;
  }
  set_removing(self, true);
  // The game open now, not whatever is open when the answer comes.
  ludaro::run_call(
      self,
      [client = self->state->client, entry_id = self->state->entry->id] {
        client->remove_entry(entry_id);
        return entry_id;
      },
      ludaro::default_wording, after_remove);
}

// ---------------------------------------------------------------------------

void ludaro_game_page_unroot(GtkWidget* widget) {
  LUDARO_GAME_PAGE(widget)->open = false;
  GTK_WIDGET_CLASS(ludaro_game_page_parent_class)->unroot(widget);
}

void ludaro_game_page_unrealize(GtkWidget* widget) {
  LUDARO_GAME_PAGE(widget)->open = false;
  GTK_WIDGET_CLASS(ludaro_game_page_parent_class)->unrealize(widget);
}

void ludaro_game_page_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == PROP_REMOVING) {
    g_value_set_boolean(value, LUDARO_GAME_PAGE(object)->state->removing);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void ludaro_game_page_finalize(GObject* object) {
  delete LUDARO_GAME_PAGE(object)->state;
  G_OBJECT_CLASS(ludaro_game_page_parent_class)->finalize(object);
}

}  // namespace

static void ludaro_game_page_class_init(LudaroGamePageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ludaro_game_page_finalize;
  G_OBJECT_CLASS(klass)->get_property = ludaro_game_page_get_property;
  properties[PROP_REMOVING] =
      g_param_spec_boolean("removing", nullptr, nullptr, false,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_EXPLICIT_NOTIFY |
                                                    G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(G_OBJECT_CLASS(klass), N_PROPS, properties);
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->unroot = ludaro_game_page_unroot;
  widget_class->unrealize = ludaro_game_page_unrealize;
  gtk_widget_class_set_template_from_resource(widget_class, "/app/ludaro/Ludaro/ui/game_page.ui");
  gtk_widget_class_bind_template_child(widget_class, LudaroGamePage, detail_box);

  signals[ENTRY_UPDATED] = g_signal_new(
      "entry-updated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
      G_TYPE_NONE, 1, LUDARO_TYPE_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE);
  signals[ENTRY_REMOVED] =
      g_signal_new("entry-removed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT64);
}

static void ludaro_game_page_init(LudaroGamePage* self) {
  self->state = new PageState();
  self->open = true;
  gtk_widget_init_template(GTK_WIDGET(self));
}

void ludaro_game_page_set_client(LudaroGamePage* self, std::shared_ptr<ludaro::APIClient> client) {
  self->state->client = std::move(client);
}

void ludaro_game_page_show(LudaroGamePage* self, CollectionEntryPtr entry) {
  PageState& state = *self->state;
  state.entry = std::move(entry);
  const std::uint64_t generation = ++state.generation;
  const ludaro::Game& game = *state.entry->game;
  // The last showing's cover could only be dropped now, and a host that never
  // answers would hold its transfer for a long while.
  if (state.cover_stop) {
    state.cover_stop->stop();
    state.cover_stop = nullptr;
  }

  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(self->detail_box))) {
    gtk_box_remove(self->detail_box, child);
  }

  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  state.cover = build_cover(game.title);
  gtk_box_append(GTK_BOX(top), GTK_WIDGET(state.cover.stack));
  gtk_box_append(GTK_BOX(top), build_information(game));
  gtk_box_append(self->detail_box, top);
  const std::string cover_url = game.detail_image_url();
  if (!cover_url.empty()) {
    gtk_stack_set_visible_child_name(state.cover.stack, "loading");
    gtk_spinner_start(state.cover.spinner);
    fetch_cover(self, cover_url, generation);
  }

  gtk_box_append(self->detail_box, build_collection_group(*state.entry));
  if (GtkWidget* description = build_description_group(game)) {
    gtk_box_append(self->detail_box, description);
  }

  state.play_log = ADW_PREFERENCES_GROUP(ludaro::preferences_group(_("Play Log")));
  GtkWidget* loading = ludaro::message_row(_("Loading plays\u2026"));
  adw_preferences_group_add(state.play_log, loading);
  state.play_rows = {loading};
  state.delete_buttons.clear();
  gtk_box_append(self->detail_box, GTK_WIDGET(state.play_log));

  fetch_plays(self, generation);
}

void ludaro_game_page_close(LudaroGamePage* self) {
  self->state->entry = nullptr;
}

CollectionEntryPtr ludaro_game_page_get_entry(LudaroGamePage* self) {
  return self->state->entry;
}

void ludaro_game_page_reload_plays(LudaroGamePage* self) {
  if (self->state->entry) {
    fetch_plays(self, self->state->generation);
  }
}

void ludaro_game_page_edit(LudaroGamePage* self) {
  if (!self->state->entry) {
    return;
  }
  AdwDialog* dialog =
      ADW_DIALOG(ludaro_edit_entry_dialog_new(self->state->client, self->state->entry));
  g_signal_connect_object(dialog, "entry-updated", G_CALLBACK(on_entry_edited), self,
                          G_CONNECT_DEFAULT);
  adw_dialog_present(dialog, GTK_WIDGET(self));
}

void ludaro_game_page_log_play(LudaroGamePage* self) {
  if (!self->state->entry) {
    return;
  }
  open_log_play(self, nullptr);
}

void ludaro_game_page_remove(LudaroGamePage* self) {
  if (!self->state->entry) {
    return;
  }
  const std::string body = ludaro::format_message(
      // Translators: {title} is the title of the game that would be removed
      _("Remove \"{title}\" from your collection? This cannot be undone."),
      {{"title", self->state->entry->game->title}});
  AdwDialog* alert = ludaro::removal_alert(_("Remove Game?"), body);
  g_signal_connect_object(alert, "response", G_CALLBACK(on_remove_response), self,
                          G_CONNECT_SWAPPED);
  adw_dialog_present(alert, GTK_WIDGET(self));
}
