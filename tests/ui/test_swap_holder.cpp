// The holder of a list rebuilt whole: a list it put away is out of sight and
// out of reach at once, whether hidden or retired in place.
#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "harness.h"
#include "swap_holder.h"

namespace ludaro::ui {
namespace {

class SwapHolderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    before = gtk_button_new_with_label("Before");
    holder = LUDARO_SWAP_HOLDER(g_object_new(LUDARO_TYPE_SWAP_HOLDER, nullptr));
    gtk_box_append(GTK_BOX(box), before);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(holder));
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 900);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(window); }));
  }

  // A list of buttons, shown in the holder and laid out.
  GtkWidget* shown_list(const char* name, int count) {
    GtkWidget* list = gtk_list_box_new();
    for (int i = 0; i < count; ++i) {
      gtk_list_box_append(GTK_LIST_BOX(list),
                          gtk_button_new_with_label(std::format("{} {}", name, i).c_str()));
    }
    ludaro_swap_holder_show(holder, list);
    EXPECT_TRUE(wait_until([list] { return laid_out(list); }));
    return list;
  }

  static int natural_height(GtkWidget* widget) {
    int natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, 300, nullptr, &natural, nullptr, nullptr);
    return natural;
  }

  GtkWidget* window = nullptr;
  GtkWidget* before = nullptr;
  LudaroSwapHolder* holder = nullptr;
};

TEST_F(SwapHolderTest, ARetiredListStaysMappedButNoneReachesItAndTheNewOneTakesItsPlace) {
  GtkWidget* old = shown_list("Old", 40);
  GtkWidget* old_row = gtk_widget_get_first_child(old);
  gtk_widget_grab_focus(gtk_widget_get_first_child(old_row));
  const graphene_point_t inside{10, 5};
  graphene_point_t at;
  ASSERT_TRUE(gtk_widget_compute_point(old_row, window, &inside, &at));

  ludaro_swap_holder_put_away(holder, old, true);
  GtkWidget* shown = shown_list("New", 2);

  EXPECT_EQ(ludaro_swap_holder_get_shown(holder), shown);
  // Kept as it was: nothing in it was unmapped.
  EXPECT_TRUE(gtk_widget_get_mapped(old_row));
  EXPECT_FALSE(has_focus_within(old));
  EXPECT_EQ(natural_height(GTK_WIDGET(holder)), natural_height(shown));
  EXPECT_TRUE(hidden_from_screen_readers(old_row));
  EXPECT_FALSE(hidden_from_screen_readers(gtk_widget_get_first_child(shown)));
  // A click where its first row stood reaches the new list.
  GtkWidget* picked = gtk_widget_pick(window, at.x, at.y, GTK_PICK_DEFAULT);
  ASSERT_NE(picked, nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(picked, shown)) << G_OBJECT_TYPE_NAME(picked);
  // Tab goes round the window's buttons without entering it.
  ASSERT_TRUE(take_keyboard(window));
  gtk_widget_grab_focus(before);
  std::vector<std::string> reached;
  for (int i = 0; i < 6; ++i) {
    press_tab(window);
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(gtk_widget_is_ancestor(focus, old)) << widget_text(focus);
    reached.push_back(widget_text(focus));
  }
  EXPECT_NE(std::ranges::find(reached, "New 1"), reached.end());

  FinalizeWatch gone(old);
  ludaro_swap_holder_remove(holder, old);
  EXPECT_TRUE(gone.wait());
  EXPECT_EQ(ludaro_swap_holder_get_shown(holder), shown);
}

TEST_F(SwapHolderTest, PutAwayOneAfterAnotherEachListGivesWayAndTheLastOneShows) {
  GtkWidget* first = shown_list("First", 5);
  ludaro_swap_holder_put_away(holder, first, true);
  GtkWidget* second = shown_list("Second", 5);
  ludaro_swap_holder_put_away(holder, second, true);
  // Both slots still hold one: the older is hidden to make room.
  GtkWidget* third = shown_list("Third", 5);
  EXPECT_FALSE(gtk_widget_get_mapped(first));
  EXPECT_TRUE(gtk_widget_get_mapped(second));
  ludaro_swap_holder_put_away(holder, third, false);
  EXPECT_FALSE(gtk_widget_get_visible(third));
  EXPECT_EQ(ludaro_swap_holder_get_shown(holder), nullptr);
  GtkWidget* fourth = shown_list("Fourth", 5);

  EXPECT_EQ(ludaro_swap_holder_get_shown(holder), fourth);
  EXPECT_EQ(natural_height(GTK_WIDGET(holder)), natural_height(fourth));
  for (GtkWidget* put_away : {first, second, third}) {
    EXPECT_TRUE(hidden_from_screen_readers(gtk_widget_get_first_child(put_away)));
    ludaro_swap_holder_remove(holder, put_away);
  }
  EXPECT_EQ(ludaro_swap_holder_get_shown(holder), fourth);
  EXPECT_TRUE(wait_until([fourth] { return laid_out(fourth); }));
}

}  // namespace
}  // namespace ludaro::ui
