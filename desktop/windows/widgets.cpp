#include "widgets.h"

#include "i18n.h"
#include "text_util.h"

namespace ludaro {

unsigned long plural_count(std::int64_t count) noexcept {
  // The most negative count has no positive counterpart in its own type.
  return count >= 0 ? static_cast<unsigned long>(count)
                    : static_cast<unsigned long>(-(count + 1)) + 1;
}

std::string shown_markup(std::string_view text) {
  return escape_markup(shown_line(text));
}

std::string ordered_numbers(std::string_view text) {
  if (gtk_widget_get_default_direction() != GTK_TEXT_DIR_RTL) {
    return std::string(text);
  }
  return isolate_number_runs(text);
}

std::string editable_text(gpointer editable) {
  return gtk_editable_get_text(GTK_EDITABLE(editable));
}

void show_error(GtkLabel* label, const std::string& message) {
  gtk_label_set_text(label, shown_line(message).c_str());
  gtk_widget_set_visible(GTK_WIDGET(label), true);
}

GtkWidget* message_row(const std::string& title, const std::string& subtitle) {
  GtkWidget* row = adw_action_row_new();
  // A row that does nothing when activated is only read, and no stop on the
  // way through its window; the controls inside it still take the focus.
  g_object_bind_property(row, "activatable", row, "focusable", G_BINDING_SYNC_CREATE);
  set_row_texts(row, title, subtitle);
  return row;
}

void set_row_texts(gpointer row, const std::string& title, const std::string& subtitle) {
  // Rows read both as markup, but a combo row only once told to: by default it
  // would show the escaped text as it is. A template cannot switch markup off
  // reliably: the row it makes may apply its title before its use-markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), true);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), shown_markup(title).c_str());
  if (!subtitle.empty()) {
    const std::string shown = shown_line(subtitle);
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), escape_markup(shown).c_str());
    describe_row(row, shown);
  }
}

void describe_row(gpointer row, const std::string& shown) {
  // A screen reader names the row by its title alone; what the subtitle
  // shows, its value, is the row's description. The row's own link to its
  // subtitle label reaches a screen reader as an empty description, and
  // would win over this one: it goes.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 shown.c_str(), -1);
}

void make_sensitive_again(GtkWidget* control) {
  gtk_widget_set_sensitive(control, true);
  GtkRoot* root = gtk_widget_get_root(control);
  if (root != nullptr && gtk_root_get_focus(root) == nullptr && gtk_widget_get_mapped(control)) {
    gtk_widget_grab_focus(control);
  }
}

GtkWidget* preferences_group(const std::string& title, const std::string& description) {
  GtkWidget* group = adw_preferences_group_new();
  set_group_texts(ADW_PREFERENCES_GROUP(group), title, description);
  return group;
}

void set_group_texts(AdwPreferencesGroup* group, const std::string& title,
                     const std::string& description) {
  // A group reads both as markup, with no switch to turn that off.
  if (!title.empty()) {
    adw_preferences_group_set_title(group, shown_markup(title).c_str());
  }
  if (!description.empty()) {
    adw_preferences_group_set_description(group, shown_markup(description).c_str());
  }
}

GtkWidget* status_page(const std::string& title, const std::string& description, const char* icon) {
  GtkWidget* page = adw_status_page_new();
  adw_status_page_set_title(ADW_STATUS_PAGE(page), shown_line(title).c_str());
  set_status_description(ADW_STATUS_PAGE(page), description);
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), icon);
  return page;
}

void set_status_description(AdwStatusPage* page, const std::string& description) {
  // The title is plain text; the description is read as markup.
  adw_status_page_set_description(page, shown_markup(description).c_str());
}

void show_toast(GtkWidget* widget, const std::string& message) {
  GtkWidget* overlay = ADW_IS_TOAST_OVERLAY(widget)
                           ? widget
                           : gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY);
  if (overlay == nullptr) {
    return;
  }
  // A toast reads its title as markup.
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay),
                              adw_toast_new(shown_markup(message).c_str()));
}

void show_banner(AdwBanner* banner, const std::string& message) {
  // Markup, whatever the banner's default, so that the escaped text shows as it was.
  adw_banner_set_use_markup(banner, true);
  adw_banner_set_title(banner, shown_markup(message).c_str());
  adw_banner_set_revealed(banner, true);
}

AdwDialog* removal_alert(const std::string& heading, const std::string& body) {
  AdwDialog* alert = adw_alert_dialog_new(shown_line(heading).c_str(), shown_line(body).c_str());
  // Translators: the button of an alert that removes a game or a player for good
  const char* remove = _("Remove");
  adw_alert_dialog_add_responses(ADW_ALERT_DIALOG(alert), "cancel", _("Cancel"), "remove", remove,
                                 nullptr);
  adw_alert_dialog_set_response_appearance(ADW_ALERT_DIALOG(alert), "remove",
                                           ADW_RESPONSE_DESTRUCTIVE);
  adw_alert_dialog_set_default_response(ADW_ALERT_DIALOG(alert), "cancel");
  adw_alert_dialog_set_close_response(ADW_ALERT_DIALOG(alert), "cancel");
  return alert;
}

}  // namespace ludaro
