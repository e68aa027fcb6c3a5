#include "figures.h"

#include "text_util.h"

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

GtkWidget* win_rate_label(const Number& rate) {
  return figure_label(format_number(rate) + "%", rate.to_double() >= 50 ? "accent" : "dim-label");
}

std::string record(const RosterPlayer& player) {
  if (player.plays.value_or(0) == 0) {
    return "No plays recorded yet";
  }
  return counted(player.wins.value_or(0), " win", " wins") + " from " +
         counted(*player.plays, " play", " plays");
}

std::string counted(std::int64_t count, const char* one, const char* many) {
  return format_number(count) + (count == 1 ? one : many);
}

GtkWidget* preferences_group(const char* title, const char* description) {
  GtkWidget* group = adw_preferences_group_new();
  if (title != nullptr) {
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), title);
  }
  if (description != nullptr) {
    adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group), description);
  }
  return group;
}

GtkWidget* status_page(const char* title, const std::string& description, const char* icon) {
  GtkWidget* page = adw_status_page_new();
  adw_status_page_set_title(ADW_STATUS_PAGE(page), title);
  // The description is read as markup.
  adw_status_page_set_description(ADW_STATUS_PAGE(page), escape_markup(description).c_str());
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), icon);
  return page;
}

}  // namespace ludaro
