// The toolkit's own cost of a long list that grows, without this program: a
// GtkListBox of libadwaita action rows (a title, a subtitle, a picture) in a
// scrolled window, 150 rows appended in every frame up to 12,000. Prints, by
// thousands of rows, what each frame spent after the appending: styling
// (which GTK 4.18 does at the end of the frame clock's update phase), layout
// and paint. The yardstick for the main window's list: what grows here with
// the rows grows there too, whatever the program does.
//
// Each visible row appended makes the toolkit mark the list's first child for
// a fresh look, and with it every later sibling and all that is inside them;
// `--hidden-first` puts a hidden row first, which does not stop it: styling
// the first shown row looks at the hidden one again, so the next appended row
// marks everything once more.
//
//   bench_toolkit_list [--boxed] [--hidden-first]   (needs a display, as the
//                                                    window tests do)
#include <adwaita.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int TARGET = 12'000;
constexpr int PER_FRAME = 150;

struct Phases {
  double styling = 0, layout = 0, paint = 0;
  int frames = 0;
};

struct Run {
  GtkWidget* list = nullptr;
  int built = 0;
  gint64 appended = 0, updated = 0, laid_out = 0;
  std::array<Phases, TARGET / 1000 + 1> by_thousand{};
  bool done = false;
};

GtkWidget* action_row(int index) {
  GtkWidget* row = adw_action_row_new();
  const std::string title = "Game " + std::to_string(index);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), "2020 · Own");
  GtkWidget* picture = gtk_image_new_from_icon_name("image-missing");
  gtk_image_set_pixel_size(GTK_IMAGE(picture), 64);
  adw_action_row_add_prefix(ADW_ACTION_ROW(row), picture);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), true);
  return row;
}

gboolean append(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  for (int i = 0; i < PER_FRAME && run->built < TARGET; ++i) {
    gtk_list_box_append(GTK_LIST_BOX(run->list), action_row(run->built++));
  }
  run->appended = g_get_monotonic_time();
  return run->built < TARGET ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

double ms(gint64 from, gint64 to) {
  return static_cast<double>(to - from) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  bool boxed = false, hidden_first = false;
  for (int i = 1; i < argc; ++i) {
    boxed |= std::strcmp(argv[i], "--boxed") == 0;
    hidden_first |= std::strcmp(argv[i], "--hidden-first") == 0;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run it under Xvfb\n");
    return 77;
  }
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", false, nullptr);
  Run run;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 800);
  GtkWidget* scroller = gtk_scrolled_window_new();
  run.list = gtk_list_box_new();
  if (boxed) {
    gtk_widget_add_css_class(run.list, "boxed-list");
  }
  if (hidden_first) {
    GtkWidget* first = gtk_list_box_row_new();
    gtk_widget_set_visible(first, false);
    gtk_list_box_append(GTK_LIST_BOX(run.list), first);
  }
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), run.list);
  gtk_window_set_child(GTK_WINDOW(window), scroller);
  gtk_window_present(GTK_WINDOW(window));
  while (!gtk_widget_get_mapped(window)) {
    g_main_context_iteration(nullptr, true);
  }
  // Connected last, so after the toolkit's own handlers of each phase.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect_after(
      clock, "update",
      G_CALLBACK(+[](GdkFrameClock*, Run* r) { r->updated = g_get_monotonic_time(); }), &run);
  g_signal_connect_after(
      clock, "layout",
      G_CALLBACK(+[](GdkFrameClock*, Run* r) { r->laid_out = g_get_monotonic_time(); }), &run);
  g_signal_connect_after(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, Run* r) {
                           const gint64 now = g_get_monotonic_time();
                           if (r->appended == 0) {
                             return;
                           }
                           Phases& phases =
                               r->by_thousand[static_cast<std::size_t>(r->built / 1000)];
                           phases.styling += ms(r->appended, r->updated);
                           phases.layout += ms(r->updated, r->laid_out);
                           phases.paint += ms(r->laid_out, now);
                           ++phases.frames;
                           r->appended = 0;
                           r->done = r->built >= TARGET;
                         }),
                         &run);
  // On the scroller: a tick callback on the window would run beside the
  // toolkit's own one there.
  gtk_widget_add_tick_callback(scroller, append, &run, nullptr);
  while (!run.done) {
    g_main_context_iteration(nullptr, true);
  }
  std::printf("%s, %d rows appended a frame; per frame, after the appending:\n",
              boxed ? "a boxed list of action rows" : "a list of action rows", PER_FRAME);
  for (std::size_t i = 0; i < run.by_thousand.size(); ++i) {
    const Phases& phases = run.by_thousand[i];
    if (phases.frames == 0) {
      continue;
    }
    const double n = phases.frames;
    std::printf("  %6zu rows  styling %5.1f ms, layout %5.1f ms, paint %5.1f ms  (%d frames)\n",
                i * 1000, phases.styling / n, phases.layout / n, phases.paint / n, phases.frames);
  }
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
