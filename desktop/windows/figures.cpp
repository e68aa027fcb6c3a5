/*
 * Builds small widgets for figures and the translated texts that go with them. Each number goes
 * through format_number and then into a pattern by way of format_message, so a translation can
 * move it within its sentence. Nothing here keeps state, and the widget builders return new
 * widgets without a parent, which the caller has to place.
 */
#include "figures.h"

#include "i18n.h"
#include "widgets.h"

namespace ludaro {

GtkWidget* tile(const std::string& value, const char* caption) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* figure = gtk_label_new(value.c_str());
  gtk_widget_add_css_class(figure, "title-1");
  GtkWidget* under = gtk_label_new(caption);
  gtk_widget_add_css_class(under, "dim-label");
  gtk_widget_add_css_class(under, "caption");
  gtk_box_append(GTK_BOX(box), figure);
  gtk_box_append(GTK_BOX(box), under);
  return box;
}

GtkWidget* tile_strip() {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(strip), true);
  gtk_widget_set_margin_top(strip, 4);
  return strip;
}

GtkWidget* figure_label(const std::string& text, const char* style) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(label, "title-4");
  if (style != nullptr) {
    gtk_widget_add_css_class(label, style);
  }
  return label;
}

std::string percent_text(const Number& rate) {
  // Translators: a win rate in percent, as in "40%"
  return format_message(_("{rate}%"), {{"rate", format_number(rate)}});
}

GtkWidget* win_rate_label(const Number& rate) {
  // The style follows the unformatted rate: 49.9 is dim, however the text shows it.
  return figure_label(percent_text(rate), rate.to_double() >= 50 ? "accent" : "dim-label");
}

std::string record(const RosterPlayer& player) {
  // Covers both a missing count and 0, and lets plays be read below without another check.
  if (player.plays.value_or(0) == 0) {
    return _("No plays recorded yet");
  }
  // A missing number of wins counts as none: "0 wins from 12 plays".
  const std::int64_t wins = player.wins.value_or(0);
  const std::int64_t plays = *player.plays;
  // Each count gets its own plural lookup, as one lookup can follow only one number.
  return format_message(
      // Translators: a player's record, as in "5 wins from 12 plays"; {wins} is a text like
      // "5 wins", {plays} one like "12 plays"
      _("{wins} from {plays}"),
      {{"wins", counted(wins, g_dngettext(GETTEXT_PACKAGE, "{count} win", "{count} wins",
                                          plural_count(wins)))},
       {"plays", counted(plays, g_dngettext(GETTEXT_PACKAGE, "{count} play", "{count} plays",
                                            plural_count(plays)))}});
}

std::string counted(std::int64_t count, const char* pattern) {
  return format_message(pattern, {{"count", format_number(count)}});
}

}  // namespace ludaro
