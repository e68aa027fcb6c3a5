// The statistics dialog against the scripted server.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "players_fixture.h"
#include "stats_dialog.h"

namespace ludaro::ui {
namespace {

using namespace std::chrono_literals;

// Checks the statistics dialog at two levels. The part tests call bar() and medal() directly, with
// no window and no server. The fixture tests first script an answer for this path, then open the
// dialog, wait for its loading text to go, and read titles, labels and sizes back from the widget
// tree. Their bodies mostly come from one full sample whose keys can be swapped, so the strings
// and heights expected further down depend on its numbers and change with them.
constexpr const char* STATS = "/api/stats/";

// Labels go by position: the first count is April's and the twelfth March's. A thirteenth would
// wrap round to April again.
Json months(const std::vector<int>& counts) {
  static const char* names[] = {"April",    "May",       "June",     "July",
                                "August",   "September", "October",  "November",
                                "December", "January",   "February", "March"};
  Json monthly = Json::array();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    monthly.push_back({{"label", names[i % 12]}, {"count", counts[i]}});
  }
  return monthly;
}

// The rate is Json rather than a number so that a player without plays can carry null.
Json leader(std::int64_t id, const std::string& name, int plays, int wins, const Json& rate) {
  return {{"id", id}, {"name", name}, {"plays", plays}, {"wins", wins}, {"win_rate", rate}};
}

// Each key in `changes` replaces the whole top-level value, with no merging inside lists or
// objects. A null given here stays in the body as a null and does not remove the key. The sample
// disagrees with itself on purpose: it says one unplayed game but lists two on the shelf, which
// shows where the dialog takes its count from.
Json stats_json(const Json& changes = Json::object()) {
  Json stats = {
      {"total_games", 12},
      {"total_plays", 30},
      {"unique_played", 9},
      {"unplayed_owned", 1},
      {"avg_bgg_rating", 7.25},
      {"monthly", months({0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 7, 1})},
      {"leaderboard", Json::array({
                          leader(5, "Ann", 12, 7, 58.3),
                          leader(6, "Bo & <Co>", 10, 5, 50),
                          leader(7, "Cy", 8, 1, 12.5),
                          leader(8, "Di", 0, 0, nullptr),
                      })},
      {"top_games",
       Json::array({
           {{"title", "Azul & <More>"}, {"last_played", "2024-03-01"}, {"play_count", 5}},
           {{"title", "Brass"}, {"last_played", "2023-12-24"}, {"play_count", 1}},
       })},
      {"shelf_of_shame",
       Json::array({
           {{"game", {{"id", 1}, {"title", "Carcassonne"}}},
            {"date_added", "2024-03-05T18:22:10.123456Z"}},
           {{"game", {{"id", 2}, {"title", "Dune <Imperium>"}}}, {"date_added", "2024-01"}},
       })},
  };
  for (const auto& [key, value] : changes.items()) {
    stats[key] = value;
  }
  return stats;
}

class StatsDialogTest : public PlayersDialogsTest {
 protected:
  // The answer has to be scripted before this call, since the dialog fetches as it opens.
  void open() {
    dialog = present(ludaro_stats_dialog_new(client));
    record_selections(dialog);
  }
  bool page_shown() {
    // True for whatever page replaces the loading text, an error page included, so callers still
    // have to check which one they got.
    return wait_until([&] { return widget_text(content_of(dialog)) != "Loading stats\u2026"; });
  }
  // A group without a title gives an empty string, which is how the tiles' group appears in the
  // expected lists.
  std::vector<std::string> group_titles() {
    std::vector<std::string> titles;
    for (GtkWidget* group : find_all(dialog, ADW_TYPE_PREFERENCES_GROUP)) {
      titles.push_back(widget_text(group));
    }
    return titles;
  }
  std::vector<GtkWidget*> rows_of(const char* group) {
    return group_rows(group_titled(dialog, group));
  }

  // A plain pointer that does not keep the dialog alive. Once the dialog is closed it must not be
  // used until open() sets it again.
  GtkWidget* dialog = nullptr;
};

// A built bar's parts: the drawn box and the caption.
struct Bar {
  GtkWidget* column;
  GtkWidget* drawn;
  GtkWidget* caption;
};

// Relies on the box being the column's first child and the caption coming right after it. The
// pointers are borrowed and last only as long as the column.
Bar parts(GtkWidget* column) {
  GtkWidget* drawn = gtk_widget_get_first_child(column);
  return {column, drawn, gtk_widget_get_next_sibling(drawn)};
}

// Reads the requested height, not the allocated one, so it works on a bar that was never put in a
// window or laid out.
int height_of(GtkWidget* widget) {
  int height = 0;
  gtk_widget_get_size_request(widget, nullptr, &height);
  return height;
}

TEST(StatsDialogParts, BarsAreAsTallAsTheirShareOfTheBusiestMonth) {
  const struct {
    std::int64_t count;
    std::int64_t peak;
    int height;
  } cases[] = {
      {16, 16, 72}, {7, 16, 32}, {1, 16, 4},  // 31.5 and 4.5 go to the even neighbour
      {1, 48, 2},   {1, 144, 2},              // 1.5 rounds to 2; 0.5 to 0, then raised
      {3, 4, 54},   {0, 16, 2},  {0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.peak));
    // A new widget has a floating reference and no parent here to take it. Sinking it makes this
    // test the owner, and the unref at the end of the loop frees the column.
    GtkWidget* column = g_object_ref_sink(bar({"September", c.count}, c.peak));
    // From here on the local `bar` hides the function of that name, so the function has to be
    // called before this line.
    const Bar bar = parts(column);
    EXPECT_EQ(height_of(bar.drawn), c.height);
    EXPECT_TRUE(gtk_widget_has_css_class(bar.drawn, "card"));
    // Height alone cannot tell a quiet month from an empty one: 1 of 144 and 0 of 16 are both 2
    // high. The style class makes the difference, so each class is also checked for absence.
    EXPECT_TRUE(gtk_widget_has_css_class(bar.drawn, c.count != 0 ? "accent" : "dim-label"));
    EXPECT_FALSE(gtk_widget_has_css_class(bar.drawn, c.count != 0 ? "dim-label" : "accent"));
    const std::string summary = "September: " + std::to_string(c.count);
    EXPECT_STREQ(gtk_widget_get_tooltip_text(bar.drawn), summary.c_str());
    EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(bar.drawn), GTK_ACCESSIBLE_ROLE_IMG));
    EXPECT_TRUE(accessible_label_is(bar.drawn, summary));
    EXPECT_EQ(shown_text(bar.caption), "S");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(bar.caption), "September");
    EXPECT_TRUE(gtk_widget_has_css_class(bar.caption, "caption"));
    g_object_unref(column);
  }
}

TEST(StatsDialogParts, CaptionsTakeTheWholeFirstCharacter) {
  // The accented capital takes two bytes in UTF-8 and the calendar four, so cutting after one byte
  // would leave invalid text. An empty label gives an empty caption.
  for (const auto& [label, initial] : std::vector<std::pair<std::string, std::string>>{
           {"\u00c9t\u00e9", "\u00c9"}, {"\U0001F4C5 days", "\U0001F4C5"}, {"", ""}}) {
    GtkWidget* column = g_object_ref_sink(bar({label, 2}, 2));
    EXPECT_EQ(shown_text(parts(column).caption), initial);
    g_object_unref(column);
  }
}

TEST(StatsDialogParts, MedalsForTheFirstThreeThenTheRank) {
  EXPECT_EQ(medal(1), "\U0001F947");
  EXPECT_EQ(medal(2), "\U0001F948");
  EXPECT_EQ(medal(3), "\U0001F949");
  EXPECT_EQ(medal(4), "4");
  EXPECT_EQ(medal(10), "10");
}

TEST_F(StatsDialogTest, LaysOutEveryFigure) {
  // The half second keeps the answer back long enough for the loading text to be seen below.
  answer_get(STATS, stats_json(), 200, 500ms);
  open();
  EXPECT_EQ(widget_text(dialog), "Stats");
  EXPECT_EQ(adw_dialog_get_content_width(ADW_DIALOG(dialog)), 520);
  EXPECT_EQ(adw_dialog_get_content_height(ADW_DIALOG(dialog)), 680);
  EXPECT_EQ(widget_text(content_of(dialog)), "Loading stats\u2026");
  ASSERT_TRUE(page_shown());
  EXPECT_EQ(group_titles(), (std::vector<std::string>{"", "Plays this year", "Leaderboard",
                                                      "Most played", "Shelf of shame"}));

  EXPECT_EQ(tile_texts(dialog),
            (std::vector<std::string>{"12/Games", "30/Plays", "9/Played", "1/Unplayed"}));
  GtkWidget* average = find_widget(dialog, ADW_TYPE_ACTION_ROW, "Average BGG rating");
  ASSERT_NE(average, nullptr);
  GtkWidget* games = find_widget(dialog, GTK_TYPE_LABEL, "Games");
  // Compares the two widgets' origins in the dialog's coordinates. The && chain reads the points
  // only after both conversions succeed, and the wait is needed because positions mean nothing
  // before the first layout.
  auto below_the_tiles = [&] {
    const graphene_point_t origin{0, 0};
    graphene_point_t tiles_at, average_at;
    return gtk_widget_compute_point(games, dialog, &origin, &tiles_at) &&
           gtk_widget_compute_point(average, dialog, &origin, &average_at) &&
           tiles_at.y < average_at.y;
  };
  EXPECT_TRUE(wait_until(below_the_tiles, 5s)) << "the average row stands under the tiles";
  EXPECT_EQ(row_subtitle(average), "Across every game in your collection");
  // 7.25 lies exactly between two tenths and goes to the even one, 7.2 rather than 7.3.
  EXPECT_EQ(row_label_texts(average), std::vector<std::string>{"7.2"});

  GtkWidget* activity = group_titled(dialog, "Plays this year");
  EXPECT_EQ(group_description(activity), "One bar per month, oldest first.");
  std::vector<int> heights;
  std::string initials;
  for (GtkWidget* drawn : find_all(activity, GTK_TYPE_BOX)) {
    // The search returns every box in the group, so the class picks out the drawn bars and leaves
    // the containers.
    if (gtk_widget_has_css_class(drawn, "card")) {
      heights.push_back(height_of(drawn));
      initials += shown_text(gtk_widget_get_next_sibling(drawn));
    }
  }
  // The peak is January's 16, which gets the full 72. February's 7 gives 31.5, shown as 32,
  // March's 1 gives 4.5, shown as 4, and the nine empty months stay at the floor of 2.
  EXPECT_EQ(heights, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 72, 32, 4}));
  EXPECT_EQ(initials, "AMJJASONDJFM");

  GtkWidget* leaders = group_titled(dialog, "Leaderboard");
  EXPECT_EQ(group_description(leaders), "Win rate counts only the plays they were recorded in.");
  const struct {
    const char* name;
    const char* record;
    std::vector<std::string> labels;  // medal, then the rate when there is one
    const char* rate_style;
  } ranks[] = {
      {"Ann", "7 wins from 12 plays", {"\U0001F947", "58.3%"}, "accent"},
      {"Bo & <Co>", "5 wins from 10 plays", {"\U0001F948", "50%"}, "accent"},
      {"Cy", "1 win from 8 plays", {"\U0001F949", "12.5%"}, "dim-label"},
      {"Di", "No plays recorded yet", {"4"}, nullptr},
  };
  auto rows = group_rows(leaders);
  // Must stop the test on a mismatch, as the loop indexes both lists with the same `i`.
  ASSERT_EQ(rows.size(), std::size(ranks));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(ranks[i].name);
    // The ampersand and angle brackets in a name must come out as typed, not be read as markup.
    EXPECT_EQ(row_title(rows[i]), ranks[i].name);
    EXPECT_EQ(row_subtitle(rows[i]), ranks[i].record);
    EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(rows[i])));
    EXPECT_EQ(row_label_texts(rows[i]), ranks[i].labels);
    auto labels = row_labels(rows[i]);
    EXPECT_EQ(gtk_label_get_width_chars(GTK_LABEL(labels[0])), 2);
    // The player without plays has only the rank label, so asking for a second one would throw.
    if (ranks[i].rate_style != nullptr) {
      EXPECT_TRUE(gtk_widget_has_css_class(labels.at(1), ranks[i].rate_style));
    }
    auto icons = find_all(rows[i], GTK_TYPE_IMAGE);
    ASSERT_FALSE(icons.empty());
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(icons.back())), "go-next-symbolic");
  }

  rows = rows_of("Most played");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row_title(rows[0]), "Azul & <More>");
  EXPECT_EQ(row_subtitle(rows[0]), "Last played 2024-03-01");
  EXPECT_EQ(row_label_texts(rows[0]), std::vector<std::string>{"5 plays"});
  EXPECT_EQ(row_label_texts(rows[1]), std::vector<std::string>{"1 play"});

  // The description counts what the server counts, not the items it sent.
  GtkWidget* shelf = group_titled(dialog, "Shelf of shame");
  EXPECT_EQ(group_description(shelf), "1 game you own and have never played");
  rows = group_rows(shelf);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row_title(rows[0]), "Carcassonne");
  // A full timestamp is cut to its date, while the next item's "2024-01" is already shorter and
  // stays whole.
  EXPECT_EQ(row_subtitle(rows[0]), "Added 2024-03-05");
  EXPECT_EQ(row_title(rows[1]), "Dune <Imperium>");
  EXPECT_EQ(row_subtitle(rows[1]), "Added 2024-01");
}

// Only the rows that open something take the focus; the rows that are only
// read are no stops on the way through the dialog.
TEST_F(StatsDialogTest, TheFocusStopsOnlyAtRowsThatOpenSomething) {
  answer_get(STATS, stats_json());
  open();
  ASSERT_TRUE(page_shown());
  const std::vector<GtkWidget*> rows = find_all(dialog, GTK_TYPE_LIST_BOX_ROW);
  // Tab is pressed only once every row has its place in the layout.
  ASSERT_TRUE(wait_until([&] { return std::ranges::all_of(rows, laid_out); }));
  ASSERT_TRUE(take_keyboard(dialog));
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(dialog));
  std::set<std::string> reached;
  const auto note_focus = [&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(root));
    // The lookup counts the widget itself as well as its parents, so it finds the row whether the
    // row or something inside it has the focus. Focus outside the rows gives null and is not
    // recorded.
    GtkWidget* row =
        focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    if (row != nullptr) {
      reached.insert(row_title(row));
    }
  };
  note_focus();  // where the dialog puts it first
  // Twice as many presses as rows leaves room for stops that are not rows and for going round
  // again. Names land in a set, so repeats do no harm.
  for (std::size_t i = 0; i < 2 * rows.size(); ++i) {
    ASSERT_TRUE(press_tab(root));
    note_focus();
  }
  EXPECT_EQ(reached, (std::set<std::string>{"Ann", "Bo & <Co>", "Cy", "Di"}));
}

TEST_F(StatsDialogTest, EachAnswerLeadsToItsPage) {
  // The 500 carries a complete statistics body to show that the status decides, and the last case
  // keeps its plays to show that zero games alone decides. The refusal's tags must appear
  // literally.
  const struct {
    const char* name;
    int status;
    Json body;
    const char* title;
    const char* description;
    const char* icon;
  } cases[] = {
      {"server trouble", 500, stats_json(), "Could not load your stats",
       "The server had a problem. Try again shortly.", "dialog-warning-symbolic"},
      {"refused with a message",
       400,
       {{"detail", "<b>No</b> & no"}},
       "Could not load your stats",
       "<b>No</b> & no",
       "dialog-warning-symbolic"},
      {"not statistics", 200, Json::array(), "Could not load your stats", "Something went wrong.",
       "dialog-warning-symbolic"},
      {"no games, whatever else", 200,
       stats_json({{"total_games", 0}, {"total_plays", 30}, {"unique_played", 9}}),
       "Nothing to count yet", "Add some games to your collection and log a play or two.",
       "view-list-symbolic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_get(STATS, c.body, c.status);
    open();
    ASSERT_TRUE(page_shown());
    GtkWidget* page = content_of(dialog);
    // Checked before the icon is read, because that cast needs a status page.
    ASSERT_TRUE(ADW_IS_STATUS_PAGE(page));
    EXPECT_EQ(widget_text(page), c.title);
    EXPECT_NE(find_widget(page, GTK_TYPE_LABEL, c.description), nullptr);
    EXPECT_STREQ(adw_status_page_get_icon_name(ADW_STATUS_PAGE(page)), c.icon);
    EXPECT_EQ(widget_text(dialog), "Stats");
    // Each case closes its own dialog, since the next open() overwrites the pointer.
    EXPECT_TRUE(close_and_finalize(dialog));
  }
}

TEST_F(StatsDialogTest, QuietCollectionsLeaveOutWhatTheyLack) {
  // No plays: no chart; whole ratings; empty lists; an empty shelf whatever the count says.
  answer_get(STATS, stats_json({{"total_plays", 0},
                                {"avg_bgg_rating", 7},
                                {"unplayed_owned", 4},
                                {"monthly", nullptr},
                                {"leaderboard", Json::array()},
                                {"top_games", Json::array()},
                                {"shelf_of_shame", Json::array()}}));
  open();
  ASSERT_TRUE(page_shown());
  EXPECT_EQ(group_titles(),
            (std::vector<std::string>{"", "Leaderboard", "Most played", "Shelf of shame"}));
  // A whole number from the server still gets one decimal.
  EXPECT_EQ(row_label_texts(find_widget(dialog, ADW_TYPE_ACTION_ROW, "Average BGG rating")),
            std::vector<std::string>{"7.0"});
  const struct {
    const char* group;
    const char* title;
    const char* subtitle;
  } empties[] = {
      {"Leaderboard", "Nobody on the roster yet",
       "Tick names when you log a play and they will appear here."},
      {"Most played", "No plays logged yet", "Log one from any game in your collection."},
  };
  for (const auto& e : empties) {
    auto rows = rows_of(e.group);
    ASSERT_EQ(rows.size(), 1u) << e.group;
    EXPECT_EQ(row_title(rows[0]), e.title);
    EXPECT_EQ(row_subtitle(rows[0]), e.subtitle);
  }
  EXPECT_TRUE(rows_of("Shelf of shame").empty());
  // The body claims four unplayed games, yet the empty list decides the wording.
  EXPECT_EQ(group_description(group_titled(dialog, "Shelf of shame")),
            "Empty \u2014 you have played everything you own. Well done.");
  EXPECT_TRUE(close_and_finalize(dialog));

  // Plays, but none this year: every bar at the floor; no average at all.
  for (const Json& average : {Json(nullptr), Json()}) {
    // The parentheses matter: they make twelve zeros, where braces would make the two numbers 12
    // and 0.
    Json body = stats_json({{"monthly", months(std::vector<int>(12, 0))}});
    if (average.is_null()) {
      body["avg_bgg_rating"] = nullptr;
    } else {
      body.erase("avg_bgg_rating");
    }
    answer_get(STATS, body);
    open();
    ASSERT_TRUE(page_shown());
    EXPECT_EQ(find_widget(dialog, ADW_TYPE_ACTION_ROW, "Average BGG rating"), nullptr);
    std::size_t floor = 0;
    for (GtkWidget* drawn : find_all(group_titled(dialog, "Plays this year"), GTK_TYPE_BOX)) {
      if (gtk_widget_has_css_class(drawn, "card")) {
        // Adds one for each bar that is both at the floor and dimmed, so a missing bar or a wrong
        // one leaves the total short of twelve.
        floor += height_of(drawn) == MIN_BAR_HEIGHT && gtk_widget_has_css_class(drawn, "dim-label");
      }
    }
    EXPECT_EQ(floor, 12u);
    EXPECT_TRUE(close_and_finalize(dialog));
  }
}

TEST_F(StatsDialogTest, ALeaderOpensTheirRecordAndTheDialogCloses) {
  answer_get(STATS, stats_json());
  open();
  ASSERT_TRUE(page_shown());
  // Set up before the row is activated, because that closes the dialog and the pointer may be dead
  // afterwards.
  FinalizeWatch watch(dialog);
  g_signal_emit_by_name(rows_of("Leaderboard").at(1), "activate");
  // The second row is Bo, whose id is 6, so neither the index 1 nor the rank 2 would pass. There
  // is no wait: the selection has to be made while the signal is handled.
  EXPECT_EQ(selections, std::vector<std::int64_t>{6});
  EXPECT_TRUE(watch.wait());
}

TEST_F(StatsDialogTest, ClosedWhileFetchingItIsStillFinalized) {
  // The delay keeps the request under way while the dialog closes, which is why this test never
  // waits for the page.
  answer_get(STATS, stats_json(), 200, 300ms);
  open();
  close_before_the_answer(dialog);
}

}  // namespace
}  // namespace ludaro::ui
