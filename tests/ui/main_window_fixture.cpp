/*
 * Makes the JSON records that window tests feed to the widgets and reads back what the widgets
 * then show. The builders start from a small default object and copy the caller's members over it,
 * so a caller can replace a default as well as add to it. The probes search the live widget tree
 * with the harness helpers and give an empty string, null or false when nothing matches, which
 * lets a test poll them while it waits.
 */
#include "main_window_fixture.h"

#include "harness.h"

namespace ludaro::ui {

// `game` is merged into the nested game object and `extra` into the entry itself, so a "game"
// member in `extra` replaces the merged game whole. Id 7 gives game id 1007 unless `game` names
// another.
Json entry_json(std::int64_t id, const std::string& title, const Json& game, const Json& extra) {
  Json game_json = {{"id", 1000 + id}, {"title", title}};
  for (const auto& [key, value] : game.items()) {
    game_json[key] = value;
  }
  Json entry = {{"id", id}, {"game", game_json}, {"status", "own"}, {"status_display", "Own"}};
  for (const auto& [key, value] : extra.items()) {
    entry[key] = value;
  }
  return entry;
}

CollectionEntryPtr make_entry(const Json& json) {
  return parse_collection_entry(json);
}

Json play_json(std::int64_t id, const std::string& date, const Json& extra) {
  Json play = {{"id", id}, {"date_played", date}};
  for (const auto& [key, value] : extra.items()) {
    play[key] = value;
  }
  return play;
}

// Appends whole pieces, so the text can run past `bytes`: a 3-byte piece and 10 bytes give 12.
// `piece` must not be empty, or a nonzero `bytes` is never reached.
std::string megabytes_of(std::string_view piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) {
    text += piece;
  }
  return text;
}

void expect_cut(const std::string& shown, const std::string& whole, ShownBound bound) {
  const std::string ellipsis = "\u2026";
  // Fatal, because the subtraction below relies on the ellipsis being there.
  ASSERT_TRUE(shown.ends_with(ellipsis)) << shown.substr(0, 80);
  const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
  EXPECT_FALSE(kept.empty());
  EXPECT_TRUE(whole.starts_with(kept)) << kept.substr(0, 80);
  // The bound counts characters, not bytes, and the ellipsis is left out of the count.
  EXPECT_LE(g_utf8_strlen(kept.c_str(), -1), static_cast<glong>(bound.characters));
}

namespace {

std::string label_with_class(GtkWidget* row, const char* css_class) {
  GtkWidget* label = find_with_class(row, GTK_TYPE_LABEL, css_class);
  return label != nullptr && gtk_widget_get_visible(label) ? shown_text(label) : "";
}

GtkWidget* toast_widget(GtkWidget* window) {
  // The lookup by name gives 0 while the type is not registered, which counts as no toast.
  const GType type = g_type_from_name("AdwToastWidget");
  if (type == 0) {
    return nullptr;
  }
  for (GtkWidget* widget : find_all(window, type)) {
    if (gtk_widget_get_visible(widget)) {
      return widget;
    }
  }
  return nullptr;
}

}  // namespace

std::string row_title(GtkWidget* row) {
  return label_with_class(row, "title");
}

std::string row_subtitle(GtkWidget* row) {
  return label_with_class(row, "subtitle");
}

GtkWidget* find_by_tooltip(GtkWidget* root, GType type, const char* tooltip) {
  for (GtkWidget* widget : find_all(root, type)) {
    const char* text = gtk_widget_get_tooltip_text(widget);
    if (text != nullptr && g_strcmp0(text, tooltip) == 0) {
      return widget;
    }
  }
  return nullptr;
}

std::string current_toast(GtkWidget* window) {
  GtkWidget* toast = toast_widget(window);
  if (toast == nullptr) {
    return "";
  }
  auto labels = find_all(toast, GTK_TYPE_LABEL);
  return labels.empty() ? "" : shown_text(labels.front());
}

bool dismiss_toast(GtkWidget* window) {
  GtkWidget* toast = toast_widget(window);
  if (toast == nullptr) {
    return false;
  }
  for (GtkWidget* button : find_all(toast, GTK_TYPE_BUTTON)) {
    if (g_strcmp0(gtk_button_get_icon_name(GTK_BUTTON(button)), "window-close-symbolic") == 0) {
      // Watched before the click, while the toast is still there to watch.
      FinalizeWatch gone(toast);
      g_signal_emit_by_name(button, "clicked");
      return gone.wait();
    }
  }
  return false;
}

}  // namespace ludaro::ui
