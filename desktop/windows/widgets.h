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

// A row with a title and an optional subtitle, both shown literally.
GtkWidget* message_row(const std::string& title, const std::string& subtitle = {});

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
