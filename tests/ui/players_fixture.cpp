/*
 * Puts up a host window and a client bound to the scripted server, presents dialogs over that
 * window, and reads back their groups, rows and tiles. SetUp has to finish before present, which
 * needs the host. A test queues answers before the dialog asks for them and counts the recorded
 * requests afterwards. Closing goes through FinalizeWatch, so a dialog that something still holds
 * shows up as a failed wait.
 */
#include "players_fixture.h"

namespace ludaro::ui {

void PlayersDialogsTest::SetUp() {
  UiTest::SetUp();
  client = std::make_shared<APIClient>(server.base_url(), "a-token");
  host = GTK_WIDGET(adw_application_window_new(test_application()));
  gtk_window_set_default_size(GTK_WINDOW(host), 640, 800);
  gtk_window_present(GTK_WINDOW(host));
  ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
}

GtkWidget* PlayersDialogsTest::present(gpointer dialog) {
  adw_dialog_present(ADW_DIALOG(dialog), host);
  EXPECT_TRUE(wait_until([dialog] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
  return GTK_WIDGET(dialog);
}

bool PlayersDialogsTest::close_and_finalize(GtkWidget* dialog) {
  FinalizeWatch watch(dialog);
  adw_dialog_close(ADW_DIALOG(dialog));
  return watch.wait();
}

void PlayersDialogsTest::close_before_the_answer(GtkWidget* dialog) {
  FinalizeWatch watch(dialog);
  adw_dialog_close(ADW_DIALOG(dialog));
  // True only if the answer was queued with a delay long enough for it to be still on its way
  // here.
  EXPECT_FALSE(watch.finalized());
  EXPECT_TRUE(watch.wait());
}

void PlayersDialogsTest::record_selections(GtkWidget* dialog) {
  // The unary plus turns the lambda into the plain function pointer that G_CALLBACK casts. The
  // fixture travels as the data pointer, so it has to outlive the dialog.
  g_signal_connect(dialog, "player-selected", G_CALLBACK(+[](GtkWidget*, gint64 id, gpointer data) {
                     static_cast<PlayersDialogsTest*>(data)->selections.push_back(id);
                   }),
                   this);
}

void PlayersDialogsTest::answer_get(const std::string& path, const Json& body, int status,
                                    std::chrono::milliseconds delay) {
  test::Answer answer = test::Answer::json(body.dump(), status);
  answer.delay_before_head = delay;
  server.push("GET", path, answer);
}

std::size_t PlayersDialogsTest::requests_for(const std::string& method,
                                             const std::string& path) const {
  std::size_t count = 0;
  for (const test::Request& request : server.requests()) {
    // The comparison adds 1 for a match and 0 otherwise.
    count += request.method == method && request.path == path;
  }
  return count;
}

std::vector<GtkWidget*> group_rows(GtkWidget* group) {
  return find_all(group, ADW_TYPE_ACTION_ROW);
}

GtkWidget* group_titled(GtkWidget* dialog, const char* title) {
  return find_widget(dialog, ADW_TYPE_PREFERENCES_GROUP, title);
}

std::string group_description(GtkWidget* group) {
  const char* text = adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(group));
  return text != nullptr ? text : "";
}

GtkWidget* content_of(GtkWidget* dialog) {
  auto views = find_all(dialog, ADW_TYPE_TOOLBAR_VIEW);
  // The walk is depth first, so the first view is the outermost one if they are nested.
  return views.empty() ? nullptr : adw_toolbar_view_get_content(ADW_TOOLBAR_VIEW(views[0]));
}

std::vector<GtkWidget*> row_labels(GtkWidget* row) {
  std::vector<GtkWidget*> found;
  for (GtkWidget* label : find_all(row, GTK_TYPE_LABEL)) {
    // The row's own title and subtitle labels are told apart from added ones by their style
    // classes alone.
    if (!gtk_widget_has_css_class(label, "title") && !gtk_widget_has_css_class(label, "subtitle")) {
      found.push_back(label);
    }
  }
  return found;
}

std::vector<std::string> row_label_texts(GtkWidget* row) {
  std::vector<std::string> texts;
  for (GtkWidget* label : row_labels(row)) {
    texts.push_back(shown_text(label));
  }
  return texts;
}

std::vector<std::string> tile_texts(GtkWidget* root) {
  std::vector<std::string> texts;
  for (GtkWidget* value : find_all(root, GTK_TYPE_LABEL)) {
    // A tile is recognised by two neighbouring labels: a "title-1" value directly followed by a
    // dim caption. A value "12" before a caption "Plays" gives "12/Plays", and a large label
    // without such a neighbour is skipped.
    GtkWidget* caption = gtk_widget_get_next_sibling(value);
    if (gtk_widget_has_css_class(value, "title-1") && caption != nullptr &&
        gtk_widget_has_css_class(caption, "dim-label") &&
        gtk_widget_has_css_class(caption, "caption")) {
      texts.push_back(shown_text(value) + "/" + shown_text(caption));
    }
  }
  return texts;
}

Json player_json(std::int64_t id, const std::string& name, const Json& extra) {
  Json player = {{"id", id}, {"name", name}};
  // Copied last, so an extra member replaces the default id or name.
  for (const auto& [key, value] : extra.items()) {
    player[key] = value;
  }
  return player;
}

}  // namespace ludaro::ui
