/*
 * Turns the records of one game into the strings and widgets of the detail pane. The text
 * functions join optional fields and leave out those that are absent, and the build functions put
 * the results into GTK and Adwaita widgets. Nothing is stored between calls: the caller places the
 * returned widgets, drives the cover through the CoverSlot that build_top_row fills, and connects
 * the buttons of a play row, which come without handlers.
 */
#include "detail_pane.h"

#include "text_util.h"
#include "widgets.h"

namespace ludaro {

namespace {

constexpr std::string_view DOT = " \u00b7 ";

// An upper bound that is absent, zero or equal to the lower one is dropped: 2 and 4 give "2–4
// players", while 2 and 2, or 2 and 0, give "2 players".
std::string range_text(std::int64_t low, const std::optional<std::int64_t>& high,
                       std::string_view unit) {
  std::string text = format_number(low);
  // value_or comes first: a nonzero result proves that `high` holds a value, so the dereference
  // after it is valid.
  if (high.value_or(0) != 0 && *high != low) {
    text += "\u2013" + format_number(*high);
  }
  text += ' ';
  text += unit;
  return text;
}

GtkWidget* info_label(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

GtkWidget* flat_icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(button, tooltip);
  return button;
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
    // Tests whether a score is present, not what it is, so a score of zero is still shown.
    if (participant.score) {
      seats += ' ';
      seats += participant.score->display();
    }
  }
  return seats;
}

std::vector<std::string> chip_texts(const Game& game) {
  std::vector<std::string> chips;
  // Each range hangs on its lower bound: a maximum without a minimum gives no chip.
  if (game.min_players) {
    chips.push_back(range_text(*game.min_players, game.max_players, "players"));
  }
  if (game.min_playtime) {
    chips.push_back(range_text(*game.min_playtime, game.max_playtime, "min"));
  }
  if (game.bgg_rating) {
    chips.push_back("BGG " + format_one_decimal(*game.bgg_rating));
  }
  return chips;
}

GtkWidget* chip(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, "tag");
  return label;
}

std::string description_text(std::string_view description) {
  // Trimmed before counting, so outer white space does not use up the limit and a description of
  // nothing but white space becomes empty.
  std::string text = trim(description);
  const char* start = text.c_str();
  if (g_utf8_strlen(start, static_cast<gssize>(text.size())) <=
      static_cast<glong>(DESCRIPTION_LIMIT)) {
    return text;
  }
  // The limit counts code points but substr takes bytes, so the cut is found by walking the UTF-8
  // text; 1500 two-byte letters end at byte 3000. A cut at a plain byte count could split a
  // character. A text of exactly 1500 code points returns whole above, and one of 1501 loses its
  // last and gains the ellipsis.
  const char* cut = g_utf8_offset_to_pointer(start, static_cast<glong>(DESCRIPTION_LIMIT));
  return text.substr(0, static_cast<std::size_t>(cut - start)) + "\u2026";
}

// Four players and the winner Ann give "4 players · Winner: Ann" as the first line. Either part
// may be missing, and a count of zero is treated as missing.
std::string play_subtitle(const Play& play) {
  std::string first;
  if (play.num_players.value_or(0) != 0) {
    first = format_number(*play.num_players) + " players";
  }
  if (!play.winner.empty()) {
    if (!first.empty()) {
      first += DOT;
    }
    first += "Winner: " + play.winner;
  }
  const std::string seats = format_participants(play.participants);
  if (first.empty()) {
    return seats;
  }
  // The line break goes in only between two filled lines, so a play without participants gets no
  // blank second line.
  return seats.empty() ? first : first + "\n" + seats;
}

GtkWidget* build_top_row(const Game& game, CoverSlot& cover) {
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);

  GtkWidget* stack = gtk_stack_new();
  gtk_widget_set_size_request(stack, COVER_SIZE, COVER_SIZE);
  gtk_widget_set_valign(stack, GTK_ALIGN_START);
  gtk_widget_set_overflow(stack, GTK_OVERFLOW_HIDDEN);
  gtk_widget_add_css_class(stack, "card");

  GtkWidget* empty = gtk_image_new_from_icon_name("ludaro-dice-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(empty), 48);
  gtk_widget_set_halign(empty, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(empty, GTK_ALIGN_CENTER);
  gtk_widget_set_opacity(empty, 0.4);
  gtk_stack_add_named(GTK_STACK(stack), empty, "empty");

  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
  gtk_stack_add_named(GTK_STACK(stack), spinner, "loading");

  GtkWidget* picture = gtk_picture_new();
  // The whole cover stays visible, with bars if it is not square. Shrinking has to be allowed, or
  // a large image would push the stack out to its natural size.
  gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
  gtk_picture_set_can_shrink(GTK_PICTURE(picture), true);
  gtk_stack_add_named(GTK_STACK(stack), picture, "image");

  gtk_stack_set_visible_child_name(GTK_STACK(stack), "empty");
  gtk_box_append(GTK_BOX(top), stack);
  // Plain pointers into the widget tree, with no reference taken: they are valid only as long as
  // the returned row keeps its children. The spinner is not turning yet, so showing "loading" also
  // means starting it.
  cover = {GTK_STACK(stack), GTK_PICTURE(picture), GTK_SPINNER(spinner)};

  GtkWidget* info = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(info, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(info, true);

  // Labels made by info_label take plain text, so the title needs no escaping here.
  GtkWidget* title = info_label(game.title, "title-1");
  gtk_label_set_wrap(GTK_LABEL(title), true);
  gtk_label_set_wrap_mode(GTK_LABEL(title), PANGO_WRAP_WORD_CHAR);
  gtk_box_append(GTK_BOX(info), title);

  // A year of zero counts as unknown, like an absent one.
  if (game.year_published.value_or(0) != 0) {
    gtk_box_append(GTK_BOX(info), info_label(format_number(*game.year_published), "dim-label"));
  }

  const std::vector<std::string> chips = chip_texts(game);
  // Without chips the row is left out, and its top margin with it.
  if (!chips.empty()) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_top(row, 8);
    for (const std::string& text : chips) {
      gtk_box_append(GTK_BOX(row), chip(text));
    }
    gtk_box_append(GTK_BOX(info), row);
  }
  gtk_box_append(GTK_BOX(top), info);
  return top;
}

GtkWidget* build_collection_group(const CollectionEntry& entry) {
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), "My Collection");
  GtkWidget* status = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(status), "Status");
  // An action row reads its subtitle as markup by default, hence the escaping.
  adw_action_row_set_subtitle(ADW_ACTION_ROW(status), escape_markup(entry.status_display).c_str());
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), status);
  // Zero means no rating here, as in the edit dialog; an 8 shows as "8 / 10".
  if (entry.personal_rating.value_or(0) != 0) {
    adw_preferences_group_add(
        ADW_PREFERENCES_GROUP(group),
        message_row("My Rating", format_number(*entry.personal_rating) + " / 10"));
  }
  if (!entry.notes.empty()) {
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), message_row("Notes", entry.notes));
  }
  return group;
}

GtkWidget* build_description_group(const Game& game) {
  const std::string text = description_text(game.description);
  if (text.empty()) {
    return nullptr;
  }
  GtkWidget* group = adw_preferences_group_new();
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), "Description");
  GtkWidget* view = gtk_text_view_new();
  // Read-only and without a cursor, but the text can still be selected and copied.
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), false);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), false);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 8);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 8);
  gtk_widget_add_css_class(view, "card");
  // The length is in bytes, as size() gives it. The buffer makes its own copy, so the local string
  // may go afterwards.
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(),
                           static_cast<int>(text.size()));
  adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), view);
  return group;
}

PlayRow build_play_row(const Play& play) {
  PlayRow built;
  built.row = message_row(play.date_played, play_subtitle(play));
  // Matches play_subtitle, which puts at most one line break between its two parts; text beyond
  // two lines is ellipsized.
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(built.row), 2);
  built.edit_button = flat_icon_button("document-edit-symbolic", "Edit play");
  built.delete_button = flat_icon_button("user-trash-symbolic", "Delete play");
  gtk_widget_add_css_class(built.delete_button, "destructive-action");
  adw_action_row_add_suffix(ADW_ACTION_ROW(built.row), built.edit_button);
  adw_action_row_add_suffix(ADW_ACTION_ROW(built.row), built.delete_button);
  return built;
}

}  // namespace ludaro
