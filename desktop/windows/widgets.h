// Small widget helpers that the windows and dialogs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <adwaita.h>

namespace ludaro {

// The count by which g_dngettext picks a text's plural form: the count's size,
// whatever its sign, so that a count that makes no sense still picks a form.
unsigned long plural_count(std::int64_t count) noexcept;

// A one-line text from data as a widget that reads markup shows it: bounded
// (shown_line) and escaped.
std::string shown_markup(std::string_view text);

// A text made of numbers and words as shown: in a right-to-left layout its
// number expressions ("9 / 10", "2–4") isolated left to right, so that they
// read as written; unchanged in a left-to-right one, where they read in
// order already. Never for texts from data.
std::string ordered_numbers(std::string_view text);

// The most bytes of a text from data that a field offers for editing; a
// longer one is shown cut, read only, and sent back whole. A one-line entry
// holds no more (GTK's buffer, its ending NUL counted, stops at G_MAXUSHORT),
// and a text view lays out its paragraph again at every key: at this size in
// tens of milliseconds, at a megabyte in half a second, at four in eleven.
// Real notes are a few hundred characters.
inline constexpr std::size_t EDITABLE_BYTES = G_MAXUSHORT - 1;

// The text of an editable (an entry row, a search entry) as typed.
std::string editable_text(gpointer editable);

// The entry of `table` at a drop-down's or combo row's selected position; the
// first when nothing is selected.
template <typename Table>
auto chosen(const Table& table, guint position) {
  return table[position < table.size() ? position : 0];
}

// Puts the message, bounded, into an error label and shows the label.
void show_error(GtkLabel* label, const std::string& message);

// Texts go through these to the widgets that read markup, and show as they
// were written: a translator, like the server, writes plain text. Each text
// is bounded as a one-line text (shown_line), whatever it holds.

// A row with a title and an optional subtitle, both shown literally; a
// screen reader hears the title as the row's name and the subtitle as its
// description. It takes the focus only while it is activatable.
GtkWidget* message_row(const std::string& title, const std::string& subtitle = {});
// The same texts for a row that a template made (any preferences row; the
// subtitle for action rows only).
void set_row_texts(gpointer row, const std::string& title, const std::string& subtitle = {});
// Gives an action row `shown`, the subtitle as it shows, as the description
// a screen reader hears (set_row_texts does this for its subtitle).
void describe_row(gpointer row, const std::string& shown);

// A control made insensitive while its call was in flight turns sensitive
// again. It takes the focus when the focus is nowhere, as it is once the
// control pressed with it has turned insensitive: the keys would go nowhere
// too, not even Escape to the dialog. A focus elsewhere stays where it is.
void make_sensitive_again(GtkWidget* control);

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
