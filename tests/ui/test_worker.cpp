// The one way windows run a server call, against a main loop that is kept busy.
#include <chrono>

#include "harness.h"
#include "worker.h"

namespace ludaro::ui {
namespace {

// Every frame outlasts the frame interval, as on a loaded machine under
// software rendering, so the frame clock always has the next frame due.
gboolean slow_frame(GtkWidget*, GdkFrameClock*, gpointer) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
  while (std::chrono::steady_clock::now() < until) {
  }
  return G_SOURCE_CONTINUE;
}

class WorkerTest : public UiTest {};

TEST_F(WorkerTest, AnAnswerIsNotHeldBackByFramesThatKeepComing) {
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(window); }));
  const guint tick = gtk_widget_add_tick_callback(window, slow_frame, nullptr, nullptr);
  // Frames get going.
  wait_until([] { return false; }, std::chrono::milliseconds(200));

  run_call(
      window, [] { return 7; }, default_wording,
      +[](GtkWidget* owner, CallOutcome<int>&& outcome) {
        g_object_set_data(G_OBJECT(owner), "answer", GINT_TO_POINTER(std::get<int>(outcome)));
      });
  EXPECT_TRUE(wait_until([&] { return g_object_get_data(G_OBJECT(window), "answer") != nullptr; },
                         std::chrono::seconds(5)))
      << "the answer waited for the frames to stop";

  gtk_widget_remove_tick_callback(window, tick);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace ludaro::ui
