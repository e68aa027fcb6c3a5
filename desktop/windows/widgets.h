// Small widget helpers that the windows and dialogs share.
#pragma once

#include <cstdint>
#include <string>

#include <adwaita.h>

namespace ludaro {

// The count by which g_dngettext picks a text's plural form: the count's size,
// whatever its sign, so that a count that makes no sense still picks a form.
unsigned long plural_count(std::int64_t count) noexcept;

// The text of an editable (an entry row, a search entry) as typed.
std::string editable_text(gpointer editable);

// The entry of `table` at a drop-down's or combo row's selected position; the
// first when nothing is selected.
template <typename Table>
auto chosen(const Table& table, guint position) {
  return table[position < table.size() ? position : 0];
}

// Puts the message into an error label and shows the label.
void show_error(GtkLabel* label, const std::string& message);

// Texts go through these to the widgets that read markup, and show as they
// were written: a translator, like the server, writes plain text.

// A row with a title and an optional subtitle, both shown literally; a
// screen reader hears the title as the row's name and the subtitle as its
// description.
GtkWidget* message_row(const std::string& title, const std::string& subtitle = {});
// The same texts for a row that a template made (any preferences row; the
// subtitle for action rows only).
void set_row_texts(gpointer row, const std::string& title, const std::string& subtitle = {});

// A preferences group with a title and a description, shown literally; none
// where empty.
GtkWidget* preferences_group(const std::string& title = {}, const std::string& description = {});
// The same texts for a group that a template made.
void set_group_texts(AdwPreferencesGroup* group, const std::string& title,
                     const std::string& description = {});

// A status page whose description is shown literally.
GtkWidget* status_page(const std::string& title, const std::string& description, const char* icon);
void set_status_description(AdwStatusPage* page, const std::string& description);

// A toast with the message, shown literally, in the toast overlay that holds
// `widget`; nothing when none does (the widget has left its window).
void show_toast(GtkWidget* widget, const std::string& message);

// Reveals the banner with the message, shown literally.
void show_banner(AdwBanner* banner, const std::string& message);

// An alert that asks before something is removed: "Cancel" (also the default
// and what Escape or closing gives, "cancel") and a destructive "Remove"
// ("remove"). Heading and body are shown literally; the caller translates them.
AdwDialog* removal_alert(const std::string& heading, const std::string& body);

}  // namespace ludaro
