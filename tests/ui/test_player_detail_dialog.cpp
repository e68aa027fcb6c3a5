// One player's record against the scripted server.
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "player_detail_dialog.h"
#include "players_fixture.h"

namespace ludaro::ui {
namespace {

using namespace std::chrono_literals;

// Opens the record dialog for player 7 on a scripted GET and reads the resulting widget tree. A
// test sets its answer with answer_get before open(), so it is in place when the dialog asks, then
// waits for the page to change before reading the rows. The helpers share one dialog pointer that
// open() overwrites, so the tests that loop close and finalize a dialog before opening the next.
constexpr const char* ANN = "/api/players/7/";

// Builds a complete record that tests bend through changes. The names, titles and one score hold
// markup characters, so a label that parsed them as markup would not match the expected text. The
// scores are null, a number and a string, one of each kind a row has to word.
Json record_json(const Json& changes = Json::object()) {
  Json record = {
      {"player", {{"id", 7}, {"name", "Ann"}}},
      {"plays", 12},
      {"wins", 5},
      {"win_rate", 41.7},
      {"head_to_head", Json::array({
                           {{"opponent", {{"id", 8}, {"name", "Bo & <Co>"}}},
                            {"plays", 1},
                            {"my_wins", 3},
                            {"their_wins", 1}},
                           {{"opponent", {{"id", 9}, {"name", "Cy"}}},
                            {"plays", 4},
                            {"my_wins", 2},
                            {"their_wins", 2}},
                       })},
      {"most_won",
       Json::array({{{"title", "Azul"}, {"wins", 4}}, {{"title", "Brass"}, {"wins", 1}}})},
      {"recent",
       Json::array({
           {{"date_played", "2024-03-01"},
            {"score", nullptr},
            {"game_title", "Azul"},
            {"won", true}},
           {{"date_played", "2024-02-01"}, {"score", 42}, {"game_title", "Brass"}, {"won", false}},
           {{"date_played", "2024-01-05"},
            {"score", "<7> & up"},
            {"game_title", "Cats & <Dogs>"},
            {"won", false}},
       })},
  };
  // The overlay is shallow: a key in changes replaces the whole value. Passing a player that has
  // only an id therefore leaves a record with no player name, because the default name is not
  // merged back in.
  for (const auto& [key, value] : changes.items()) {
    record[key] = value;
  }
  return record;
}

class PlayerDetailDialogTest : public PlayersDialogsTest {
 protected:
  void open(const std::string& name = {}) {
    dialog = present(ludaro_player_detail_dialog_new(client, 7, name));
  }
  // Only a loaded record puts a preferences page in the dialog. A failed load shows a status page
  // instead, so waiting here after a failure runs out and returns false.
  bool record_shown() {
    return wait_until([&] { return ADW_IS_PREFERENCES_PAGE(content_of(dialog)); });
  }
  std::vector<GtkWidget*> rows_of(const char* group) {
    return group_rows(group_titled(dialog, group));
  }

  GtkWidget* dialog = nullptr;
};

TEST_F(PlayerDetailDialogTest, ShowsTheRecordOnceItArrives) {
  // The half-second delay keeps the answer away while the placeholder title and the loading text
  // are checked. Without it the record could replace them first.
  answer_get(ANN, record_json(), 200, 500ms);
  open();
  EXPECT_EQ(widget_text(dialog), "Player");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 480);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 640);
  EXPECT_EQ(widget_text(content_of(dialog)), "Loading\u2026");

  ASSERT_TRUE(record_shown());
  EXPECT_EQ(widget_text(dialog), "Ann");
  std::vector<std::string> groups;
  for (GtkWidget* group : find_all(dialog, ADW_TYPE_PREFERENCES_GROUP)) {
    groups.push_back(widget_text(group));
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"", "Head to head", "Wins by game", "Recent plays"}));
  EXPECT_EQ(tile_texts(dialog), (std::vector<std::string>{"12/Plays", "5/Wins", "41.7%/Win rate"}));
  EXPECT_EQ(group_description(group_titled(dialog, "Head to head")),
            "Across the plays they sat down for together.");

  // Listed in the order of head_to_head in the record. A 3 to 1 lead takes the accent style and a
  // 2 to 2 tie is dimmed, while a single play is worded "1 play together" and four as "4 plays
  // together".
  const struct {
    const char* title;
    const char* subtitle;
    const char* figure;
    const char* style;
    const char* tooltip;
  } opponents[] = {
      {"Bo & <Co>", "1 play together", "3\u20131", "accent", "Ann 3, Bo & <Co> 1"},
      {"Cy", "4 plays together", "2\u20132", "dim-label", "Ann 2, Cy 2"},
  };
  auto rows = rows_of("Head to head");
  // The size is asserted because the loop indexes the table by row, and an extra row would read
  // past its end.
  ASSERT_EQ(rows.size(), std::size(opponents));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(opponents[i].title);
    EXPECT_EQ(row_title(rows[i]), opponents[i].title);
    EXPECT_EQ(row_subtitle(rows[i]), opponents[i].subtitle);
    EXPECT_FALSE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(rows[i])));
    auto labels = row_labels(rows[i]);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(shown_text(labels[0]), opponents[i].figure);
    EXPECT_TRUE(gtk_widget_has_css_class(labels[0], "title-4"));
    EXPECT_TRUE(gtk_widget_has_css_class(labels[0], opponents[i].style));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(labels[0]), opponents[i].tooltip);
  }

  rows = rows_of("Wins by game");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row_title(rows[0]), "Azul");
  EXPECT_EQ(row_label_texts(rows[0]), std::vector<std::string>{"4"});
  EXPECT_TRUE(gtk_widget_has_css_class(row_labels(rows[1]).at(0), "accent"));

  // A null score drops the "scored" part and leaves the date alone. The trophy is the only label a
  // play can carry here, so an empty list means the play was not won.
  const struct {
    const char* title;
    const char* subtitle;
    std::vector<std::string> labels;
  } plays[] = {
      {"Azul", "2024-03-01", {"\U0001F3C6"}},
      {"Brass", "2024-02-01  \u00b7  scored 42", {}},
      {"Cats & <Dogs>", "2024-01-05  \u00b7  scored <7> & up", {}},
  };
  rows = rows_of("Recent plays");
  ASSERT_EQ(rows.size(), std::size(plays));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(plays[i].title);
    EXPECT_EQ(row_title(rows[i]), plays[i].title);
    EXPECT_EQ(row_subtitle(rows[i]), plays[i].subtitle);
    EXPECT_EQ(row_label_texts(rows[i]), plays[i].labels);
  }
}

// In a right-to-left paragraph the dash between two numbers takes the paragraph's direction, so
// 3–1 would be drawn as 1–3 and name the wrong leader. The expected text wraps the figure in a
// left-to-right isolate, U+2066 to U+2069, which keeps its order.
TEST_F(PlayerDetailDialogTest, AHeadToHeadReadsLeftToRightInARightToLeftLayout) {
  const RightToLeft layout;
  answer_get(ANN, record_json());
  open();
  ASSERT_TRUE(record_shown());
  auto rows = rows_of("Head to head");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row_label_texts(rows[0]), std::vector<std::string>{"\u20663\u20131\u2069"});
  // The tooltip is a sentence of names and numbers, which reads in the layout's order.
  EXPECT_STREQ(gtk_widget_get_tooltip_text(row_labels(rows[0]).at(0)), "Ann 3, Bo & <Co> 1");
  EXPECT_EQ(row_subtitle(rows[0]), "1 play together");
}

TEST_F(PlayerDetailDialogTest, SummariesAndEmptyLists) {
  const struct {
    // The rate keeps the form of its JSON number: the integer 0 reads "0%" and the float 50.0
    // keeps its decimal as "50.0%". Null becomes a dash, which sets an unknown rate apart from a
    // rate of zero.
    Json rate;
    const char* shown;
  } rates[] = {{nullptr, "\u2014"}, {0, "0%"}, {66.7, "66.7%"}, {50.0, "50.0%"}};
  for (const auto& c : rates) {
    SCOPED_TRACE(c.shown);
    answer_get(ANN, record_json({{"plays", 0},
                                 {"wins", 0},
                                 {"win_rate", c.rate},
                                 {"head_to_head", Json::array()},
                                 {"most_won", Json::array()},
                                 {"recent", Json::array()}}));
    open("Ann");
    ASSERT_TRUE(record_shown());
    EXPECT_EQ(tile_texts(dialog),
              (std::vector<std::string>{"0/Plays", "0/Wins", std::string(c.shown) + "/Win rate"}));
    const struct {
      const char* group;
      const char* title;
      const char* subtitle;
    } empties[] = {
        {"Head to head", "Nobody yet", "They have not shared a recorded play with anyone."},
        {"Wins by game", "No wins recorded yet", ""},
        {"Recent plays", "No plays recorded yet", ""},
    };
    for (const auto& e : empties) {
      auto rows = rows_of(e.group);
      ASSERT_EQ(rows.size(), 1u) << e.group;
      EXPECT_EQ(row_title(rows[0]), e.title);
      EXPECT_EQ(row_subtitle(rows[0]), e.subtitle);
    }
    EXPECT_TRUE(close_and_finalize(dialog));
  }
}

TEST_F(PlayerDetailDialogTest, AFailedFetchSaysWhyAndKeepsTheTitle) {
  // A 404 reads "Not found." even though its body carries a detail, while a 400 shows its detail
  // word for word. The last two cases arrive with status 200 but cannot be read as a record, so
  // they get the general message.
  const struct {
    const char* name;
    int status;
    Json body;
    const char* message;
  } cases[] = {
      {"unknown id", 404, {{"detail", "No Player matches the given query."}}, "Not found."},
      {"refused with a message", 400, {{"detail", "<b>Bad</b> & wrong"}}, "<b>Bad</b> & wrong"},
      {"not a record", 200, Json::array(), "Something went wrong."},
      {"no player name", 200, record_json({{"player", {{"id", 7}}}}), "Something went wrong."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_get(ANN, c.body, c.status);
    open("Ann B.");
    // Waits for the loading text to go, since record_shown() would never hold for these cases. The
    // content is fetched again afterwards because the page has been swapped.
    ASSERT_TRUE(wait_until([&] { return widget_text(content_of(dialog)) != "Loading\u2026"; }));
    GtkWidget* page = content_of(dialog);
    ASSERT_TRUE(ADW_IS_STATUS_PAGE(page));
    EXPECT_EQ(widget_text(page), "Could not load that player");
    EXPECT_STREQ(adw_status_page_get_icon_name(ADW_STATUS_PAGE(page)), "dialog-warning-symbolic");
    EXPECT_NE(find_widget(page, GTK_TYPE_LABEL, c.message), nullptr);
    EXPECT_EQ(widget_text(dialog), "Ann B.");
    EXPECT_TRUE(close_and_finalize(dialog));
  }
}

TEST_F(PlayerDetailDialogTest, ClosedWhileFetchingItIsStillFinalized) {
  // The delay makes the answer arrive after the dialog has been closed.
  answer_get(ANN, record_json(), 200, 300ms);
  open();
  close_before_the_answer(dialog);
}

}  // namespace
}  // namespace ludaro::ui
