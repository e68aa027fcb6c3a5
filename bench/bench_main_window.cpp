// The main window's rebuilds, measured in-process on a real display (Xvfb).
//
//   bench_main_window [benchmark flags]   the list, the grid and the detail pane
//   bench_main_window --launch            launch to listed against the dev server
//   bench_main_window --memory            peak memory with the dev server's 3,000 games
//   bench_main_window --pictures MS [N]   a start at 3,000 games (or N) whose image
//                                         host answers each picture after MS ms
//   bench_main_window --growth [SIZES]    the first fill and a search change at
//                                         1,000, 3,000 and 10,000 games (or SIZES,
//                                         comma-separated), one line per size
//   bench_main_window --covers            threads and open files while Down is
//                                         held in the sidebar and the image host
//                                         never answers
//
// Each rebuild is timed twice: the call alone, and the call with the frame
// that lays out and paints its result. Pictures come from a scripted server;
// "warm" finds every picture in the thumbnail cache, "cold" none of them.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <glib/gstdio.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <format>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_client.h"
#include "collection_view.h"
#include "config.h"
#include "cover_tile.h"
#include "game_row.h"
#include "harness.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "pictures.h"
#include "scripted_server.h"
#include "swap_holder.h"
#include "thumb_cache.h"

#ifndef LUDARO_DEVSERVER
#define LUDARO_DEVSERVER "ludaro-devserver"  // looked up in PATH
#endif

namespace {

using namespace ludaro;
using Clock = std::chrono::steady_clock;

GtkApplication* application() {
  static GtkApplication* made = [] {
    auto* app = GTK_APPLICATION(
        adw_application_new("app.ludaro.Ludaro.Benchmarks", G_APPLICATION_NON_UNIQUE));
    g_application_register(G_APPLICATION(app), nullptr, nullptr);
    return app;
  }();
  return made;
}

// The server of the rebuild benchmarks: one PNG for every address under
// /pics/, and the collection and plays it is given. A pool of threads, as a
// real server has, since pictures come over several connections at once.
class BenchServer {
 public:
  BenchServer() : png_(ui::picture_bytes(200, 200)) {
    server_.Get(R"(/pics/.*)", [this](const httplib::Request&, httplib::Response& answer) {
      answer.set_content(png_, "image/png");
    });
    server_.Get("/api/collection/", [this](const httplib::Request&, httplib::Response& answer) {
      std::lock_guard lock(mutex_);
      answer.set_content(collection_, "application/json");
    });
    server_.Get(R"(/api/games/\d+/plays/)",
                [this](const httplib::Request&, httplib::Response& answer) {
                  std::lock_guard lock(mutex_);
                  answer.set_content(plays_, "application/json");
                });
    // Head and body go out as separate writes: without this, every answer on
    // a reused connection waits out the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_collection(std::string json) {
    std::lock_guard lock(mutex_);
    collection_ = std::move(json);
  }
  void set_plays(std::string json) {
    std::lock_guard lock(mutex_);
    plays_ = std::move(json);
  }

 private:
  const std::string png_;
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  std::string collection_ = "[]";
  std::string plays_ = "[]";
  std::thread thread_;
};

// Lives as long as the process; detached downloads may still reach it at exit.
BenchServer& picture_server() {
  static auto* server = new BenchServer();
  return *server;
}

// `count` entries whose pictures, under `base`, carry `round` in their
// address, so that a new round finds none of them cached.
Json collection_at(const std::string& base, int count, int round) {
  Json entries = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string url =
        base + "/pics/" + std::to_string(round) + "/" + std::to_string(i) + ".png";
    Json game = {{"year_published", 1990 + i % 30},
                 {"min_players", 1 + i % 3},
                 {"max_players", 4},
                 {"bgg_rating", 6.0 + (i % 30) / 10.0},
                 {"thumbnail_url", url}};
    entries.push_back(ui::entry_json(i + 1, "Game " + std::to_string(i * 7919 % 10007), game,
                                     {{"personal_rating", 1 + i % 10}}));
  }
  return entries;
}

Json collection(int count, int round) {
  return collection_at(picture_server().base_url(), count, round);
}

bool wait_until(const std::function<bool()>& done) {
  return ui::wait_until(done, std::chrono::minutes(5));
}

// Until the window has laid out and painted what changed.
void wait_for_frame(GtkWidget* window) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  bool painted = false;
  const gulong handler = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(window);
  wait_until([&] { return painted; });
  g_signal_handler_disconnect(clock, handler);
}

// The addresses of `entries`' pictures that have no place in the thumbnail
// cache at `size` yet.
std::vector<std::string> pictures_to_come(const Json& entries, int size) {
  std::vector<std::string> urls;
  for (const Json& entry : entries) {
    const Json* game = member(entry, "game");
    std::string url = text_of(member(game, "thumbnail_url")).value_or("");
    if (lookup_thumb(url, size).state == ThumbState::not_cached) {
      urls.push_back(std::move(url));
    }
  }
  return urls;
}

// Every picture download under way has ended. Each look at the cache checks
// the pictures still to come from the last one, so that waiting costs the
// main thread little while they arrive.
void wait_for_pictures(const Json& entries, int size) {
  std::vector<std::string> urls = pictures_to_come(entries, size);
  std::reverse(urls.begin(), urls.end());
  wait_until([&] {
    while (!urls.empty() && lookup_thumb(urls.back(), size).state != ThumbState::not_cached) {
      urls.pop_back();
    }
    return urls.empty();
  });
  ui::drain();
}

struct Window {
  LudaroMainWindow* window = nullptr;
  GtkWidget* widget() const { return GTK_WIDGET(window); }
};

// A presented window that has loaded `entries`.
Window open_window(const Json& entries, const char* view) {
  picture_server().set_collection(entries.dump());
  auto config = std::make_shared<ConfigMap>(config_defaults());
  (*config)["collection_view"] = view;
  auto client = std::make_shared<APIClient>(picture_server().base_url(), std::string("tok"));
  Window opened{ludaro_main_window_new(
      application(), client, [] {}, config)};
  gtk_window_present(GTK_WINDOW(opened.window));
  wait_until(
      [&] { return ludaro_main_window_get_entries(opened.window).size() == entries.size(); });
  wait_for_frame(opened.widget());
  return opened;
}

void close_window(Window& opened) {
  gtk_window_destroy(GTK_WINDOW(opened.window));
  ui::drain();
}

int thumb_size(const char* view) {
  return spec(view).thumb.value_or(0);
}

const char* const VIEWS[] = {"large", "standard", "compact"};

// Swaps in a collection whose pictures nobody has fetched yet; its own
// rebuild happens at "compact" with a game open, so nothing is fetched.
Json load_fresh(Window& opened, int count, int& round) {
  Json entries = collection(count, ++round);
  picture_server().set_collection(entries.dump());
  ludaro_main_window_load_collection(opened.window);
  const std::string first =
      text_of(member(member(entries[0], "game"), "thumbnail_url")).value_or("");
  wait_until([&] {
    return ludaro_main_window_get_entries(opened.window)[0]->game->thumbnail_url == first;
  });
  ui::drain();
  return entries;
}

void set_view(Window& opened, const char* view) {
  gtk_widget_activate_action(opened.widget(), "win.view", "s", view);
}

// Rows of the sidebar list and tiles of the grid on show: a rebuild may still
// hold earlier ones, hidden, until it has released them.
std::size_t shown_children(GtkWidget* container) {
  std::size_t count = 0;
  for (GtkWidget* child = gtk_widget_get_first_child(container); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    count += gtk_widget_get_child_visible(child) ? 1 : 0;
  }
  return count;
}

// The sidebar's list comes first of its kind.
GtkWidget* sidebar_list(LudaroMainWindow* window) {
  return ui::find_with_class(GTK_WIDGET(window), GTK_TYPE_LIST_BOX, "boxed-list");
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The CPU time, user and system, of the process or (RUSAGE_THREAD) of the
// calling thread.
double cpu_seconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a person sees of a change: its first frame, the longest frame and the
// longest stall of the main loop until everything is built and drawn. The
// stall is what a D-Bus call to the window would wait for: the longest gap
// between runs of a high-priority timeout that fires every 2 ms.
class FrameWatch {
 public:
  explicit FrameWatch(GtkWidget* window)
      : window_(window), clock_(GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(window)))) {
    for (const char* phase : {"flush-events", "before-paint", "update", "layout"}) {
      handlers_.push_back(g_signal_connect_swapped(clock_, phase,
                                                   G_CALLBACK(+[](FrameWatch* watch) {
                                                     if (!watch->in_frame_) {
                                                       watch->in_frame_ = true;
                                                       watch->frame_start_ = Clock::now();
                                                     }
                                                   }),
                                                   this));
    }
    handlers_.push_back(g_signal_connect_swapped(
        clock_, "after-paint", G_CALLBACK(+[](FrameWatch* watch) { watch->frame_ended(); }), this));
    probe_ = g_timeout_add_full(
        G_PRIORITY_HIGH, 2,
        [](gpointer data) -> gboolean {
          auto* watch = static_cast<FrameWatch*>(data);
          const auto now = Clock::now();
          if (watch->counting_) {
            watch->longest_stall_ =
                std::max(watch->longest_stall_, ms_between(watch->probed_, now));
          }
          watch->probed_ = now;
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
  }
  ~FrameWatch() {
    for (gulong handler : handlers_) {
      // A window's end disconnects them first.
      if (g_signal_handler_is_connected(clock_, handler)) {
        g_signal_handler_disconnect(clock_, handler);
      }
    }
    g_object_unref(clock_);
    g_source_remove(probe_);
  }

  // From here on frames and stalls count.
  void start() {
    started_ = Clock::now();
    probed_ = started_;
    counting_ = true;
    frames_ = 0;
    longest_frame_ = 0;
    longest_stall_ = 0;
    long_frames_.clear();
  }
  // The first frame painted after start(), in ms from start().
  double first_frame() const { return first_frame_; }
  double longest_frame() const { return longest_frame_; }
  double longest_stall() const { return longest_stall_; }
  int frames() const { return frames_; }
  // The frames past `LONG_FRAME_MS`, by their number since start().
  const std::vector<int>& long_frames() const { return long_frames_; }
  static constexpr double LONG_FRAME_MS = 100;
  // Until the next frame has been painted, asking for one; the ms from
  // start() to its end.
  double wait_for_next_frame() {
    const int seen = frames_;
    gtk_widget_queue_draw(window_);
    wait_until([&] { return frames_ > seen; });
    return ms_between(started_, last_frame_end_);
  }

 private:
  void frame_ended() {
    const auto now = Clock::now();
    if (counting_) {
      if (frames_ == 0) {
        first_frame_ = ms_between(started_, now);
      }
      ++frames_;
      if (in_frame_) {
        const double length = ms_between(frame_start_, now);
        longest_frame_ = std::max(longest_frame_, length);
        if (length > LONG_FRAME_MS) {
          long_frames_.push_back(frames_);
        }
      }
    }
    last_frame_end_ = now;
    in_frame_ = false;
  }

  GtkWidget* window_;
  GdkFrameClock* clock_;
  std::vector<gulong> handlers_;
  guint probe_ = 0;
  bool counting_ = false;
  bool in_frame_ = false;
  Clock::time_point started_, probed_, frame_start_, last_frame_end_;
  double first_frame_ = 0, longest_frame_ = 0, longest_stall_ = 0;
  int frames_ = 0;
  std::vector<int> long_frames_;
};

// Runs the window's rebuild as the search field's signal would: from the main
// loop, so that the stall probe sees it.
void change_search(LudaroMainWindow* window) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        ludaro_main_window_refresh_list(LUDARO_MAIN_WINDOW(data));
        return G_SOURCE_REMOVE;
      },
      window, nullptr);
}

// Looked for once: walking the window's widgets at every turn of the main
// loop would cost more than what is measured. A rebuild puts a new list (and
// grid) on show in its holder; asked by index, its rows are counted in a few
// steps, not one by one.
struct Built {
  Built(LudaroMainWindow* window, int count, bool grid)
      : lists(ludaro_swap_holder_of(sidebar_list(window))),
        grids(grid
                  ? ludaro_swap_holder_of(ui::find_all(GTK_WIDGET(window), GTK_TYPE_FLOW_BOX).at(0))
                  : nullptr),
        count(static_cast<int>(count)) {}
  bool operator()() const {
    const auto holds = [this](GtkWidget* container) {
      const auto at = [container](int index) {
        return GTK_IS_LIST_BOX(container)
                   ? GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(container), index))
                   : GTK_WIDGET(gtk_flow_box_get_child_at_index(GTK_FLOW_BOX(container), index));
      };
      return (count == 0 || at(count - 1) != nullptr) && at(count) == nullptr;
    };
    return holds(ludaro_swap_holder_get_shown(lists)) &&
           (grids == nullptr || holds(ludaro_swap_holder_get_shown(grids)));
  }
  LudaroSwapHolder* lists;
  LudaroSwapHolder* grids;
  int count;
};

// A window at "large" whose pictures are all cached, on the grid or, for the
// list alone, with a game open; every row and tile built and drawn.
Window open_filled(int count, bool grid) {
  // One set of pictures per size of collection: later runs find them cached.
  Json entries = collection(count, 200000 + count);
  Window opened = open_window(entries, "large");
  wait_for_pictures(entries, thumb_size("large"));
  wait_for_pictures(entries, GRID_COVER_SIZE);
  if (!grid) {
    ludaro_main_window_show_detail(opened.window, ludaro_main_window_get_entries(opened.window)[0]);
  }
  wait_until(Built(opened.window, count, false));
  wait_for_frame(opened.widget());
  return opened;
}

// A search change that keeps every game in view: args are (entries, grid
// showing). Timed until every row (and tile) is built and drawn; reported
// besides: the first frame after the change, the longest frame and the
// longest main-loop stall meanwhile.
void BM_SearchChange(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool grid = state.range(1) != 0;
  Window opened = open_filled(count, grid);
  const Built all_built(opened.window, count, grid);
  FrameWatch watch(opened.widget());
  for (auto _ : state) {
    watch.start();
    change_search(opened.window);
    watch.wait_for_next_frame();
    wait_until(all_built);
    watch.wait_for_next_frame();
  }
  state.counters["first_frame_ms"] = watch.first_frame();
  state.counters["longest_frame_ms"] = watch.longest_frame();
  state.counters["longest_stall_ms"] = watch.longest_stall();
  state.counters["frames"] = watch.frames();
  close_window(opened);
}

// A second change one frame into the rebuild of a first: args are (entries,
// grid showing). Timed from the second change to its first frame; reported
// besides: the time until everything is built and drawn.
void BM_SecondChange(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool grid = state.range(1) != 0;
  Window opened = open_filled(count, grid);
  const Built all_built(opened.window, count, grid);
  FrameWatch watch(opened.widget());
  double done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    watch.start();
    change_search(opened.window);
    watch.wait_for_next_frame();
    watch.start();
    state.ResumeTiming();
    change_search(opened.window);
    watch.wait_for_next_frame();
    state.PauseTiming();
    wait_until(all_built);
    done = watch.wait_for_next_frame();
    state.ResumeTiming();
  }
  state.counters["all_built_ms"] = done;
  state.counters["longest_stall_ms"] = watch.longest_stall();
  close_window(opened);
}

// End pressed in the list one frame into a fill: args are (entries). Timed
// from the key to the frame that shows the last entry's row selected;
// reported besides: the longest frame and the longest main-loop stall meanwhile.
void BM_EndDuringFill(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Window opened = open_filled(count, false);
  const Built all_built(opened.window, count, false);
  FrameWatch watch(opened.widget());
  for (auto _ : state) {
    state.PauseTiming();
    watch.start();
    change_search(opened.window);
    watch.wait_for_next_frame();
    GtkWidget* list = sidebar_list(opened.window);
    gtk_widget_grab_focus(gtk_widget_get_first_child(list));
    watch.start();
    state.ResumeTiming();
    // As a key press comes: from the main loop, to the list's key controller
    // and then, unless that took it, to the list's own key binding.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* list = static_cast<GtkWidget*>(data);
          GtkEventController* keys = ui::controller_of(list, GTK_TYPE_EVENT_CONTROLLER_KEY);
          gboolean handled = false;
          g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_End, 0u, GdkModifierType(0), &handled);
          if (!handled) {
            g_signal_emit_by_name(list, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, false, false);
          }
          return G_SOURCE_REMOVE;
        },
        list, nullptr);
    wait_until([&] {
      GtkWidget* row = GTK_WIDGET(gtk_list_box_get_selected_row(GTK_LIST_BOX(list)));
      return row != nullptr && row == gtk_widget_get_last_child(list) && all_built();
    });
    watch.wait_for_next_frame();
    state.PauseTiming();
    wait_until(all_built);
    ludaro_main_window_show_detail(opened.window, ludaro_main_window_get_entries(opened.window)[0]);
    ui::drain();
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = watch.longest_frame();
  state.counters["longest_stall_ms"] = watch.longest_stall();
  close_window(opened);
}

// refresh_list at a density: args are (entries, density index, warm, with frame).
// Cold: the rebuild of a density change (a save of the configuration and
// refresh_list) over pictures never fetched, so every row starts a download.
void BM_RefreshList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const char* view = VIEWS[state.range(1)];
  const bool warm = state.range(2) != 0;
  const bool frame = state.range(3) != 0;
  static int round = 0;
  Json entries = collection(count, ++round);
  Window opened = open_window(entries, warm ? view : "compact");
  // The window opens on the grid, which would be rebuilt with the list.
  ludaro_main_window_show_detail(opened.window, ludaro_main_window_get_entries(opened.window)[0]);
  ui::drain();
  if (warm && thumb_size(view) != 0) {
    wait_for_pictures(entries, thumb_size(view));
  }
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      set_view(opened, "compact");
      entries = load_fresh(opened, count, round);
      wait_for_frame(opened.widget());
      state.ResumeTiming();
      set_view(opened, view);
    } else {
      ludaro_main_window_refresh_list(opened.window);
    }
    if (frame) {
      wait_for_frame(opened.widget());
    }
    if (!warm) {
      state.PauseTiming();
      wait_for_pictures(entries, thumb_size(view));
      state.ResumeTiming();
    }
  }
  close_window(opened);
}

// refresh_grid: args are (entries, warm, with frame). Warm: a rebuild with the
// grid showing. Cold: "Back to covers" over pictures never fetched (show_grid,
// which rebuilds the stale grid and shows it).
void BM_RefreshGrid(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  const bool frame = state.range(2) != 0;
  static int round = 100000;
  Json entries = collection(count, ++round);
  Window opened = open_window(entries, "compact");
  if (warm) {
    wait_for_pictures(entries, GRID_COVER_SIZE);
  }
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      ludaro_main_window_show_detail(opened.window,
                                     ludaro_main_window_get_entries(opened.window)[0]);
      entries = load_fresh(opened, count, round);
      wait_for_frame(opened.widget());
      state.ResumeTiming();
      ludaro_main_window_show_grid(opened.window);
    } else {
      ludaro_main_window_refresh_grid(opened.window);
    }
    if (frame) {
      wait_for_frame(opened.widget());
    }
    if (!warm) {
      state.PauseTiming();
      wait_for_pictures(entries, GRID_COVER_SIZE);
      state.ResumeTiming();
    }
  }
  close_window(opened);
}

// show_detail of one game; its cover and plays come in the background.
void BM_ShowDetail(benchmark::State& state) {
  const bool frame = state.range(0) != 0;
  Json entries = collection(100, 900000);
  Json game_extra = {{"min_players", 2},
                     {"max_players", 4},
                     {"min_playtime", 30},
                     {"max_playtime", 60},
                     {"bgg_rating", 7.5},
                     {"description", std::string(1400, 'd')},
                     {"image_url", picture_server().base_url() + "/pics/cover.png"}};
  entries[0]["game"].update(game_extra);
  entries[0]["notes"] = "Notes";
  Json plays = Json::array();
  for (int i = 0; i < 20; ++i) {
    plays.push_back(ui::play_json(
        i, "2024-01-01",
        {{"num_players", 3},
         {"winner", "Ann"},
         {"participants",
          Json::array({{{"player_id", 1}, {"name", "Ann"}, {"won", true}, {"score", 30}}})}}));
  }
  picture_server().set_plays(plays.dump());
  Window opened = open_window(entries, "standard");
  const CollectionEntryPtr shown = ludaro_main_window_get_entries(opened.window)[0];
  for (auto _ : state) {
    ludaro_main_window_show_detail(opened.window, shown);
    if (frame) {
      wait_for_frame(opened.widget());
    }
    state.PauseTiming();
    // The cover and the plays land outside the timing.
    ui::wait_until([] { return false; }, std::chrono::milliseconds(50));
    state.ResumeTiming();
  }
  close_window(opened);
}

// A frame with nothing changed: what every "with frame" figure includes anyway
// (waiting for the frame clock, drawing the window in software under Xvfb).
void BM_IdleFrame(benchmark::State& state) {
  Window opened = open_window(collection(100, 800000), "standard");
  for (auto _ : state) {
    wait_for_frame(opened.widget());
  }
  close_window(opened);
}

// BENCH_REPETITIONS=N runs each case N times instead (a quick look).
const int REPETITIONS = g_getenv("BENCH_REPETITIONS") != nullptr
                            ? std::max(1, std::atoi(g_getenv("BENCH_REPETITIONS")))
                            : 5;

void register_benchmarks() {
  benchmark::RegisterBenchmark("idle_frame", BM_IdleFrame)
      ->Iterations(10)
      ->Repetitions(REPETITIONS)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (int count : {100, 1000, 3000}) {
    for (int view = 0; view < 3; ++view) {
      for (int warm : {1, 0}) {
        if (!warm && view == 2) {
          continue;  // compact rows have no pictures
        }
        for (int frame : {0, 1}) {
          benchmark::RegisterBenchmark("refresh_list", BM_RefreshList)
              ->Args({count, view, warm, frame})
              ->ArgNames({"entries", "density", "warm", "frame"})
              ->Iterations(1)
              ->Repetitions(REPETITIONS)
              ->ReportAggregatesOnly(true)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
  for (int count : {1000, 3000}) {
    for (int warm : {1, 0}) {
      for (int frame : {0, 1}) {
        benchmark::RegisterBenchmark("refresh_grid", BM_RefreshGrid)
            ->Args({count, warm, frame})
            ->ArgNames({"entries", "warm", "frame"})
            ->Iterations(1)
            ->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  for (int count : {300, 1000, 3000, 10000}) {
    for (int grid : {0, 1}) {
      using Run = void (*)(benchmark::State&);
      for (auto [name, run] : {std::pair<const char*, Run>{"search_change", BM_SearchChange},
                               std::pair<const char*, Run>{"second_change", BM_SecondChange}}) {
        if (count > 3000 && run != BM_SearchChange) {
          continue;  // the change's growth is what a long collection shows
        }
        benchmark::RegisterBenchmark(name, run)
            ->Args({count, grid})
            ->ArgNames({"entries", "grid"})
            ->Iterations(1)
            ->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  for (int count : {1000, 3000}) {
    benchmark::RegisterBenchmark("end_during_fill", BM_EndDuringFill)
        ->Args({count})
        ->ArgNames({"entries"})
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int frame : {0, 1}) {
    benchmark::RegisterBenchmark("show_detail", BM_ShowDetail)
        ->Args({frame})
        ->ArgNames({"frame"})
        ->Iterations(5)
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

// ---------------------------------------------------------------------------
// Growth: one run at several sizes of collection

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string load_average() {
  double loads[3] = {0, 0, 0};
  if (getloadavg(loads, 3) != 3) {
    return "unknown";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", loads[0], loads[1], loads[2]);
  return text;
}

// Time, CPU and frames of one step, from its start to its last frame.
struct Step {
  double ms = 0;
  double cpu_s = 0;       // the process
  double main_cpu_s = 0;  // the main thread alone
  double first_frame_ms = 0;
  double longest_frame_ms = 0;
  double longest_stall_ms = 0;
  int frames = 0;
  std::vector<int> long_frames;
  bool finished = true;
};

// The median of one figure of some steps.
double median_of(const std::vector<Step>& steps, double Step::*field) {
  std::vector<double> values;
  for (const Step& step : steps) {
    values.push_back(step.*field);
  }
  return median(values);
}

class StepWatch {
 public:
  explicit StepWatch(FrameWatch& frames) : frames_(frames) {
    frames_.start();
    cpu_ = cpu_seconds();
    main_cpu_ = cpu_seconds(RUSAGE_THREAD);
    start_ = Clock::now();
  }
  // Once `done` holds, the next frame ends the step.
  Step until(const std::function<bool()>& done) {
    Step step;
    step.finished = wait_until(done);
    frames_.wait_for_next_frame();
    step.ms = ms_between(start_, Clock::now());
    step.cpu_s = cpu_seconds() - cpu_;
    step.main_cpu_s = cpu_seconds(RUSAGE_THREAD) - main_cpu_;
    step.first_frame_ms = frames_.first_frame();
    step.longest_frame_ms = frames_.longest_frame();
    step.longest_stall_ms = frames_.longest_stall();
    step.frames = frames_.frames();
    step.long_frames = frames_.long_frames();
    return step;
  }

 private:
  FrameWatch& frames_;
  Clock::time_point start_;
  double cpu_ = 0, main_cpu_ = 0;
};

// The pictures that came after the first fill had built every row and tile.
struct Arrivals {
  std::size_t pictures = 0;
  double ms = 0;
  double main_cpu_s = 0;
};

struct GrowthRow {
  int games = 0;
  Step fill;
  Arrivals arrivals;
  std::vector<Step> changes;
};

// A new window at "large" over `games` entries whose pictures nobody has
// fetched: its first fill until every row and tile is built and drawn (the
// pictures come meanwhile from the fast local host); then, once every
// picture is cached, `runs` search changes that keep every game, each timed
// until every row and tile is rebuilt and drawn.
GrowthRow grow(int games, int runs) {
  static int round = 300000;
  GrowthRow row{games, {}, {}, {}};
  Json entries = collection(games, ++round);
  picture_server().set_collection(entries.dump());
  auto config = std::make_shared<ConfigMap>(config_defaults());
  (*config)["collection_view"] = "large";
  auto client = std::make_shared<APIClient>(picture_server().base_url(), std::string("tok"));
  Window opened{ludaro_main_window_new(
      application(), client, [] {}, config)};
  gtk_window_present(GTK_WINDOW(opened.window));
  {
    const Built built(opened.window, games, true);
    FrameWatch frames(opened.widget());
    StepWatch step(frames);
    row.fill = step.until([&] {
      return ludaro_main_window_get_entries(opened.window).size() ==
                 static_cast<std::size_t>(games) &&
             built();
    });
  }
  {
    const int sizes[] = {thumb_size("large"), GRID_COVER_SIZE};
    for (int size : sizes) {
      row.arrivals.pictures += pictures_to_come(entries, size).size();
    }
    const double main_cpu = cpu_seconds(RUSAGE_THREAD);
    const Clock::time_point start = Clock::now();
    for (int size : sizes) {
      wait_for_pictures(entries, size);
    }
    wait_for_frame(opened.widget());
    row.arrivals.ms = ms_between(start, Clock::now());
    row.arrivals.main_cpu_s = cpu_seconds(RUSAGE_THREAD) - main_cpu;
  }
  const Built all_built(opened.window, games, true);
  FrameWatch frames(opened.widget());
  for (int run = 0; run < runs; ++run) {
    StepWatch step(frames);
    change_search(opened.window);
    frames.wait_for_next_frame();
    row.changes.push_back(step.until(all_built));
    // The old rows and tiles are released over the frames after.
    ui::wait_until([] { return false; }, std::chrono::milliseconds(500));
  }
  close_window(opened);
  return row;
}

// Reads a comma-separated list of sizes, or gives the usual ones.
std::vector<int> growth_sizes(const char* text) {
  std::vector<int> sizes;
  if (text != nullptr) {
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
      if (const int size = std::atoi(item.c_str()); size > 0) {
        sizes.push_back(size);
      }
    }
  }
  return sizes.empty() ? std::vector<int>{1000, 3000, 10000} : sizes;
}

int growth(const std::vector<int>& sizes, int runs) {
  std::printf(
      "first fill and search change by size of collection: large rows, the grid showing, "
      "pictures from a local host; the change keeps every game, so it rebuilds every row and "
      "tile; medians of %d changes; load average at the start %s\n",
      runs, load_average().c_str());
  std::fflush(stdout);
  std::vector<GrowthRow> rows;
  for (int games : sizes) {
    rows.push_back(grow(games, runs));
    const GrowthRow& row = rows.back();
    const auto med = [&](double Step::*field) { return median_of(row.changes, field); };
    const bool finished = std::ranges::all_of(row.changes, &Step::finished);
    std::printf(
        "  %6d games  first fill: %7.1f s, CPU %6.1f s (main thread %6.1f s), longest frame "
        "%4.0f ms\n",
        games, row.fill.ms / 1000, row.fill.cpu_s, row.fill.main_cpu_s, row.fill.longest_frame_ms);
    if (const Arrivals& came = row.arrivals; came.pictures == 0) {
      std::printf("  %6d games  every picture had come before the first fill ended\n", games);
    } else {
      std::printf(
          "  %6d games  %zu pictures came after the first fill, in %.1f s: main thread %.1f s, "
          "%.2f ms a picture\n",
          games, came.pictures, came.ms / 1000, came.main_cpu_s,
          came.main_cpu_s * 1000 / static_cast<double>(came.pictures));
    }
    std::printf(
        "  %6d games  search change: every row and tile rebuilt in %7.2f s%s (%.2f ms a game), "
        "CPU %6.2f s (main thread %6.2f s), first frame %4.0f ms, longest frame %4.0f ms, "
        "longest stall %4.0f ms\n",
        games, med(&Step::ms) / 1000, finished ? "" : " (gave up waiting)", med(&Step::ms) / games,
        med(&Step::cpu_s), med(&Step::main_cpu_s), med(&Step::first_frame_ms),
        med(&Step::longest_frame_ms), med(&Step::longest_stall_ms));
    // Where the long frames fall: at the end of a lane, they are the
    // toolkit's pass over every row of a long list.
    for (const Step& change : row.changes) {
      const auto& long_frames = change.long_frames;
      std::printf("  %6d games  search change: %d frames, %zu past %.0f ms", games, change.frames,
                  long_frames.size(), FrameWatch::LONG_FRAME_MS);
      if (!long_frames.empty()) {
        std::printf(", from frame %d to %d", long_frames.front(), long_frames.back());
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  if (rows.size() > 1) {
    const auto change_ms = [](const GrowthRow& row) { return median_of(row.changes, &Step::ms); };
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::printf("  from %d to %d games (x%.1f): first fill x%.1f, search change x%.1f\n",
                  rows[0].games, rows[i].games, static_cast<double>(rows[i].games) / rows[0].games,
                  rows[i].fill.ms / rows[0].fill.ms, change_ms(rows[i]) / change_ms(rows[0]));
    }
  }
  std::printf("  load average at the end %s\n", load_average().c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Against the development server

struct DevServer {
  GPid pid = 0;
  std::string url;
};

DevServer start_dev_server(int games) {
  DevServer server;
  const std::string count = std::to_string(games);
  const char* argv[] = {LUDARO_DEVSERVER, "--seed-demo", "--demo-games", count.c_str(),
                        "--port",         "0",           nullptr};
  int out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<char**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
          nullptr, &server.pid, nullptr, &out, nullptr, &error)) {
    std::fprintf(stderr, "cannot start the dev server: %s\n", error->message);
    std::exit(1);
  }
  FILE* lines = fdopen(out, "r");
  char line[512];
  const std::string marker = "listening on ";
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    std::string text(line);
    if (auto at = text.find(marker); at != std::string::npos) {
      server.url = text.substr(at + marker.size());
      while (!server.url.empty() && (server.url.back() == '\n' || server.url.back() == '\r')) {
        server.url.pop_back();
      }
      break;
    }
  }
  return server;
}

void stop_dev_server(DevServer& server) {
  kill(server.pid, SIGTERM);
  g_spawn_close_pid(server.pid);
}

std::string signed_in_token(const std::string& url) {
  APIClient client(url);
  return *text_of(client.login("demo", "ludaro-demo"), "token");
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) {
      return std::stol(line.substr(std::strlen(field) + 1));
    }
  }
  return -1;
}

struct Launch {
  double first_rows = 0;  // the first rows painted
  double listed = 0;      // every row built and painted
};

// From the window's construction to its first rows and to the whole collection
// listed and painted, in this process; the thumbnail cache is as earlier
// launches left it.
Launch launch_once(const std::string& url, const std::string& token, std::size_t expected) {
  auto client = std::make_shared<APIClient>(url, token);
  auto config = std::make_shared<ConfigMap>(config_defaults());
  const auto start = Clock::now();
  LudaroMainWindow* window = ludaro_main_window_new(
      application(), client, [] {}, config);
  gtk_window_present(GTK_WINDOW(window));
  Launch took;
  // A rebuild puts its list on show in the holder.
  LudaroSwapHolder* lists = ludaro_swap_holder_of(sidebar_list(window));
  const auto shown = [&] { return shown_children(ludaro_swap_holder_get_shown(lists)); };
  wait_until([&] { return shown() > 0; });
  wait_for_frame(GTK_WIDGET(window));
  took.first_rows = ms_between(start, Clock::now());
  wait_until([&] { return shown() == expected; });
  wait_for_frame(GTK_WIDGET(window));
  took.listed = ms_between(start, Clock::now());
  gtk_window_destroy(GTK_WINDOW(window));
  return took;
}

// Each launch of a program is a new process (an empty thumbnail cache); the
// first also finds the server without a picture drawn.
int launch(const char* self, int runs) {
  DevServer server = start_dev_server(3000);
  const std::string token = signed_in_token(server.url);
  const std::size_t expected =
      parse_collection(APIClient(server.url, token).get_collection())->entries.size();
  std::printf("launch to first rows drawn / to all listed, %zu games, density standard (ms):\n",
              expected);
  std::vector<double> fresh_first, fresh;
  for (int run = 0; run <= runs; ++run) {
    const std::string count = std::to_string(expected);
    const char* argv[] = {self,          "--launch-once", server.url.c_str(),
                          token.c_str(), count.c_str(),   nullptr};
    char* out = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                      &out, nullptr, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot run a launch\n");
      return 1;
    }
    Launch took;
    std::istringstream(out) >> took.first_rows >> took.listed;
    g_free(out);
    std::printf("  new process%s: %.0f / %.0f\n", run == 0 ? ", server pictures not drawn yet" : "",
                took.first_rows, took.listed);
    if (run > 0) {
      fresh_first.push_back(took.first_rows);
      fresh.push_back(took.listed);
    }
    // The last launch's downloads have ended with its process.
  }
  std::printf("  median of new processes: %.0f / %.0f\n", median(fresh_first), median(fresh));
  std::vector<double> again_first, again;
  for (int run = 0; run < runs; ++run) {
    const Launch took = launch_once(server.url, token, expected);
    again_first.push_back(took.first_rows);
    again.push_back(took.listed);
    ui::wait_until([] { return false; }, std::chrono::seconds(2));
  }
  std::printf("  median of new windows in one process (thumbnails cached): %.0f / %.0f\n",
              median(again_first), median(again));
  stop_dev_server(server);
  return 0;
}

// Peak memory once the list at "large" and the grid have shown every picture.
int memory() {
  DevServer server = start_dev_server(3000);
  auto client = std::make_shared<APIClient>(server.url, signed_in_token(server.url));
  const long start_kib = status_kib("VmRSS:");
  auto config = std::make_shared<ConfigMap>(config_defaults());
  (*config)["collection_view"] = "large";
  LudaroMainWindow* window = ludaro_main_window_new(
      application(), client, [] {}, config);
  gtk_window_present(GTK_WINDOW(window));
  wait_until([&] { return ludaro_main_window_get_entries(window).size() > 0; });
  Json entries = Json::array();
  for (const CollectionEntryPtr& entry : ludaro_main_window_get_entries(window)) {
    entries.push_back({{"game", {{"thumbnail_url", entry->game->list_image_url()}}}});
  }
  const auto pictures = [&](int size) {
    ui::wait_until(
        [&] {
          for (const Json& entry : entries) {
            const std::string url =
                text_of(member(member(entry, "game"), "thumbnail_url")).value_or("");
            if (!url.empty() && lookup_thumb(url, size).state == ThumbState::not_cached) {
              return false;
            }
          }
          return true;
        },
        std::chrono::minutes(5));
  };
  // Pictures are cached at their size in device pixels.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  const int thumb = *spec("large").thumb * scale;
  const int cover = GRID_COVER_SIZE * scale;
  // What the textures of one size hold, as the toolkit keeps their pixels.
  const auto texture_kib = [&](int size) {
    std::size_t bytes = 0;
    for (const Json& entry : entries) {
      const std::string url = text_of(member(member(entry, "game"), "thumbnail_url")).value_or("");
      const ThumbLookup found = lookup_thumb(url, size);
      if (found.texture) {
        GdkTexture* texture = found.texture.get();
        const bool opaque = gdk_texture_get_format(texture) == GDK_MEMORY_R8G8B8;
        bytes += static_cast<std::size_t>(gdk_texture_get_width(texture)) *
                 static_cast<std::size_t>(gdk_texture_get_height(texture)) * (opaque ? 3 : 4);
      }
    }
    return static_cast<long>(bytes / 1024);
  };
  pictures(thumb);
  wait_for_frame(GTK_WIDGET(window));
  const long list_kib = status_kib("VmRSS:");
  ludaro_main_window_show_grid(window);
  pictures(cover);
  wait_for_frame(GTK_WIDGET(window));
  const long grid_kib = status_kib("VmRSS:");
  const long games = static_cast<long>(entries.size());
  std::printf(
      "memory with %ld games at scale %d (KiB): at start %ld, list at large %ld, grid shown %ld, "
      "peak %ld\n",
      games, scale, start_kib, list_kib, grid_kib, status_kib("VmHWM:"));
  const long thumbs = texture_kib(thumb);
  const long covers = texture_kib(cover);
  // The grid shows from the start, so rows and tiles are built side by side.
  std::printf(
      "  textures (KiB): %ld for the rows' %d px pictures, %ld for the tiles' %d px pictures\n"
      "  beyond their pictures' pixels: %.1f KiB a game (its row and its tile)\n",
      thumbs, thumb, covers, cover,
      static_cast<double>(grid_kib - start_kib - thumbs - covers) / static_cast<double>(games));
  stop_dev_server(server);
  return 0;
}

// ---------------------------------------------------------------------------
// A start against an image host of a given speed

// The games of a --pictures start: 3,000 unless the command line says.
int host_games = 3000;

// The image host (and the server's collection and plays) of --pictures: a
// process of its own, forked before anything else starts, so that its
// threads and sockets are not counted as the program's. It serves until the
// benchmark's end closes `hold`.
struct PictureHost {
  pid_t pid = -1;
  std::string url;
  int hold = -1;
};

// Forks the host: `serve(ready)` runs in the child, sets up its servers and
// calls ready(the server's address), which returns when the benchmark ends.
template <typename Serve>
PictureHost fork_host(Serve serve) {
  int ready[2];
  int hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    // One thread and one socket per connection: as many as the program opens.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    serve([&](const std::string& address) {
      const std::string url = address + "\n";
      [[maybe_unused]] auto written = write(ready[1], url.data(), url.size());
      close(ready[1]);
      char byte;
      while (read(hold[0], &byte, 1) > 0) {
      }
    });
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  PictureHost host{pid, {}, hold[1]};
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') {
    host.url += c;
  }
  close(ready[0]);
  return host;
}

PictureHost start_picture_host(std::chrono::milliseconds delay) {
  return fork_host([delay](const auto& ready) {
    test::ScriptedServer server;
    const std::string png = ui::picture_bytes(200, 200);
    server.set_default("GET", "/api/collection/",
                       test::Answer::json(collection_at(server.base_url(), host_games, 1).dump()));
    server.set_handler([&png, delay](const test::Request& request) -> std::optional<test::Answer> {
      if (request.path.starts_with("/pics/")) {
        test::Answer answer = test::Answer::bytes("image/png", png);
        answer.delay_before_head = delay;
        return answer;
      }
      if (request.path.starts_with("/api/games/")) {
        return test::Answer::json("[]");
      }
      return std::nullopt;
    });
    ready(server.base_url());
  });
}

void stop_picture_host(PictureHost& host) {
  close(host.hold);
  kill(host.pid, SIGTERM);
  waitpid(host.pid, nullptr, 0);
}

// The open files of this process, the folder it reads to count them among them.
long open_files() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return -1;
  }
  long count = 0;
  while (const dirent* item = readdir(dir)) {
    count += item->d_name[0] != '.' ? 1 : 0;
  }
  closedir(dir);
  return count;
}

// Threads and open files of this process, at their highest, looked at every
// few milliseconds from a thread of its own (which counts itself, and the
// folder it reads, as one thread and one file; its CPU time is its own()).
class PeakWatch {
 public:
  PeakWatch()
      : thread_([this] {
          while (!stop_) {
            threads_ = std::max(threads_.load(), status_kib("Threads:"));
            files_ = std::max(files_.load(), open_files());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          own_ = cpu_seconds(RUSAGE_THREAD);
        }) {}
  // Stops watching; gives the watch's own CPU time.
  double stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return own_;
  }
  ~PeakWatch() { stop(); }
  long threads() const { return threads_; }
  long files() const { return files_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> threads_{0};
  std::atomic<long> files_{0};
  double own_ = 0;
  std::thread thread_;
};

// A game's plays asked for once a second, as opening games would, while the
// pictures come in.
class CallWatch {
 public:
  explicit CallWatch(std::shared_ptr<APIClient> client)
      : thread_([this, client = std::move(client)] {
          for (int i = 0; !stop_; ++i) {
            const auto asked = Clock::now();
            try {
              client->get_plays(1001 + i % host_games);
              ++answered_;
            } catch (...) {
              ++failed_;
            }
            slowest_ = std::max(slowest_.load(), ms_between(asked, Clock::now()));
            for (int tick = 0; tick < 100 && !stop_; ++tick) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          }
          own_ = cpu_seconds(RUSAGE_THREAD);
        }) {}
  // Stops asking; gives the calls' own CPU time.
  double stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return own_;
  }
  ~CallWatch() { stop(); }
  int answered() const { return answered_; }
  int failed() const { return failed_; }
  double slowest() const { return slowest_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> failed_{0};
  std::atomic<double> slowest_{0};
  double own_ = 0;
  std::thread thread_;
};

using PictureKey = std::pair<std::string, int>;

// The rows and tiles on show in their scrolled windows: the first screenful.
std::vector<PictureKey> on_screen(LudaroMainWindow* window, int row_size) {
  std::vector<PictureKey> keys;
  const auto visible = [](GtkWidget* child, GtkWidget* viewport) {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(child, viewport, &bounds) &&
           bounds.origin.y < static_cast<float>(gtk_widget_get_height(viewport)) &&
           bounds.origin.y + bounds.size.height > 0;
  };
  GtkWidget* list = sidebar_list(window);
  GtkWidget* rows_view = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
  for (GtkWidget* row = gtk_widget_get_first_child(list); row != nullptr;
       row = gtk_widget_get_next_sibling(row)) {
    if (LUDARO_IS_GAME_ROW(row) && visible(row, rows_view)) {
      keys.emplace_back(ludaro_game_row_get_entry(LUDARO_GAME_ROW(row))->game->list_image_url(),
                        row_size);
    }
  }
  for (GtkWidget* tile : ui::find_all(GTK_WIDGET(window), LUDARO_TYPE_COVER_TILE)) {
    GtkWidget* tiles_view = gtk_widget_get_ancestor(tile, GTK_TYPE_SCROLLED_WINDOW);
    if (gtk_widget_get_child_visible(gtk_widget_get_parent(tile)) && visible(tile, tiles_view)) {
      keys.emplace_back(
          ludaro_cover_tile_get_entry(LUDARO_COVER_TILE(tile))->game->list_image_url(),
          GRID_COVER_SIZE);
    }
  }
  return keys;
}

// Waits until every key has its result; gives how many of them failed.
int arrived(const std::vector<PictureKey>& keys, std::chrono::minutes limit) {
  std::size_t next = 0;
  ui::wait_until(
      [&] {
        while (next < keys.size() &&
               lookup_thumb(keys[next].first, keys[next].second).state != ThumbState::not_cached) {
          ++next;
        }
        return next == keys.size();
      },
      limit);
  int failed = 0;
  for (const auto& [url, size] : keys) {
    failed += lookup_thumb(url, size).state != ThumbState::texture ? 1 : 0;
  }
  return failed;
}

// A start of the program at 3,000 games, on the grid at the standard
// density, under the usual desktop limit of 1,024 open files: the window's
// construction until the first screenful's pictures and until every
// picture has come, the peak threads and open files, the plays asked for
// meanwhile and the CPU time.
int picture_start(PictureHost& host, std::chrono::milliseconds delay) {
  rlimit files{1024, 1024};
  setrlimit(RLIMIT_NOFILE, &files);
  auto client = std::make_shared<APIClient>(host.url, std::string("tok"));
  auto config = std::make_shared<ConfigMap>(config_defaults());
  const int row_size = thumb_size("standard");
  PeakWatch peaks;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  LudaroMainWindow* window = ludaro_main_window_new(
      application(), client, [] {}, config);
  gtk_window_present(GTK_WINDOW(window));
  wait_until([&] { return ludaro_main_window_get_entries(window).size() == static_cast<std::size_t>(host_games); });
  const double loaded_s = ms_between(start, Clock::now()) / 1000;
  CallWatch calls(client);
  wait_for_frame(GTK_WIDGET(window));
  const std::vector<PictureKey> first = on_screen(window, row_size);
  const int first_failed = arrived(first, std::chrono::minutes(60));
  const double first_s = ms_between(start, Clock::now()) / 1000;

  // The person scrolls the list and the grid to their ends, once they stand.
  const Built all_built(window, host_games, true);
  wait_until(all_built);
  std::vector<PictureKey> every;
  for (const CollectionEntryPtr& entry : ludaro_main_window_get_entries(window)) {
    every.emplace_back(entry->game->list_image_url(), row_size);
    every.emplace_back(entry->game->list_image_url(), GRID_COVER_SIZE);
  }
  // What the pictures that come once every row and tile stands cost the main
  // thread, each.
  const auto to_come = std::count_if(every.begin(), every.end(), [](const PictureKey& key) {
    return lookup_thumb(key.first, key.second).state == ThumbState::not_cached;
  });
  const double stood_main_cpu = cpu_seconds(RUSAGE_THREAD);
  const auto stood = Clock::now();
  for (GtkWidget* content : {GTK_WIDGET(all_built.lists), GTK_WIDGET(all_built.grids)}) {
    GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(
        GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(content, GTK_TYPE_SCROLLED_WINDOW)));
    gtk_adjustment_set_value(scrolled, gtk_adjustment_get_upper(scrolled));
  }
  const auto scrolled = Clock::now();
  wait_for_frame(GTK_WIDGET(window));
  const std::vector<PictureKey> last = on_screen(window, row_size);
  const int last_failed = arrived(last, std::chrono::minutes(60));
  const double last_s = ms_between(scrolled, Clock::now()) / 1000;

  const int every_failed = arrived(every, std::chrono::minutes(60));
  const double every_s = ms_between(start, Clock::now()) / 1000;
  wait_for_frame(GTK_WIDGET(window));
  const double came_s = ms_between(stood, Clock::now()) / 1000;
  const double came_main_cpu = cpu_seconds(RUSAGE_THREAD) - stood_main_cpu;
  // The benchmark's own watching is not the program's work.
  const double watching = calls.stop() + peaks.stop();
  const double cpu = cpu_seconds() - cpu_start - watching;
  std::size_t missing = 0;
  for (const auto& [url, size] : every) {
    missing += lookup_thumb(url, size).state == ThumbState::not_cached ? 1 : 0;
  }

  std::printf(
      "a start at %d games, every picture answered after %lld ms, open files limited to "
      "%ld:\n",
      host_games, static_cast<long long>(delay.count()), static_cast<long>(files.rlim_cur));
  const auto tiles_first = std::count_if(first.begin(), first.end(), [](const PictureKey& key) {
    return key.second == GRID_COVER_SIZE;
  });
  std::printf("  the collection loaded in %.1f s\n", loaded_s);
  std::printf("  first screenful (%zu rows, %zu tiles): all in %.1f s, %d failed\n",
              first.size() - static_cast<std::size_t>(tiles_first),
              static_cast<std::size_t>(tiles_first), first_s, first_failed);
  const auto tiles_last = std::count_if(last.begin(), last.end(), [](const PictureKey& key) {
    return key.second == GRID_COVER_SIZE;
  });
  std::printf(
      "  scrolled to the ends once every row and tile stood, the screenful there (%zu rows, "
      "%zu tiles): all in %.1f s after the scroll, %d failed\n",
      last.size() - static_cast<std::size_t>(tiles_last), static_cast<std::size_t>(tiles_last),
      last_s, last_failed);
  std::printf("  every picture (%zu, rows and tiles): all in %.1f s, %d failed, %zu never came\n",
              every.size(), every_s, every_failed - static_cast<int>(missing), missing);
  if (to_come > 0) {
    std::printf(
        "  once every row and tile stood, %ld pictures came, in %.1f s: main thread %.1f s, "
        "%.2f ms a picture\n",
        static_cast<long>(to_come), came_s, came_main_cpu,
        came_main_cpu * 1000 / static_cast<double>(to_come));
  }
  std::printf("  peak threads %ld, peak open files %ld\n", peaks.threads(), peaks.files());
  std::printf("  plays asked for meanwhile: %d answered, %d failed, slowest %.0f ms\n",
              calls.answered(), calls.failed(), calls.slowest());
  std::printf(
      "  CPU time (user and system) until every picture came: %.1f s, besides %.1f s "
      "of the benchmark's watching\n",
      cpu, watching);
  return 0;
}

// ---------------------------------------------------------------------------
// The sidebar swept against an image host that never answers

// The games of a --covers sweep: rows enough for both of its sweeps.
constexpr int SWEEP_GAMES = 1500;
// The desktop's key repeat: a held key presses again every 30 ms.
constexpr std::chrono::milliseconds KEY_REPEAT{30};

// The collection's server, which answers plays at once, and an image host
// that takes every connection and never answers, thumbnails and covers alike.
PictureHost start_silent_host() {
  return fork_host([](const auto& ready) {
    test::SilentListener images;
    test::ScriptedServer server;
    Json entries = Json::array();
    for (int i = 0; i < SWEEP_GAMES; ++i) {
      const std::string pictures = images.base_url() + "/pics/" + std::to_string(i);
      entries.push_back(ui::entry_json(
          i + 1, std::format("Game {:04}", i),
          {{"thumbnail_url", pictures + "-thumb.png"}, {"image_url", pictures + ".png"}}));
    }
    server.set_default("GET", "/api/collection/", test::Answer::json(entries.dump()));
    server.set_handler([](const test::Request& request) -> std::optional<test::Answer> {
      if (request.path.starts_with("/api/games/")) {
        return test::Answer::json("[]");
      }
      return std::nullopt;
    });
    ready(server.base_url());
  });
}

// Down held in the sidebar for 10 s, a new game shown at every key repeat,
// then Down pressed 1,000 times as fast as the window takes it, under the
// usual desktop limit of 1,024 open files: the peak threads and open files of
// each, and what is left a moment after.
int cover_sweep(PictureHost& host) {
  rlimit files{1024, 1024};
  setrlimit(RLIMIT_NOFILE, &files);
  auto client = std::make_shared<APIClient>(host.url, std::string("tok"));
  auto config = std::make_shared<ConfigMap>(config_defaults());
  LudaroMainWindow* window = ludaro_main_window_new(
      application(), client, [] {}, config);
  gtk_window_present(GTK_WINDOW(window));
  wait_until([&] { return ludaro_main_window_get_entries(window).size() == SWEEP_GAMES; });
  wait_until(Built(window, SWEEP_GAMES, false));
  wait_for_frame(GTK_WIDGET(window));
  std::vector<GtkListBoxRow*> rows;
  for (GtkWidget* row = gtk_widget_get_first_child(sidebar_list(window)); row != nullptr;
       row = gtk_widget_get_next_sibling(row)) {
    if (LUDARO_IS_GAME_ROW(row) && gtk_widget_get_child_visible(row)) {
      rows.push_back(GTK_LIST_BOX_ROW(row));
    }
  }
  std::size_t next = 0;
  // Down moves the selection to the next row, which opens its game.
  const auto press_down = [&] {
    gtk_list_box_select_row(GTK_LIST_BOX(sidebar_list(window)), rows.at(next++));
  };
  const auto pause = [](std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    ui::wait_until([&] { return Clock::now() >= until; }, span * 2);
  };
  const auto left = [] {
    return std::format("{} threads and {} open files", status_kib("Threads:"), open_files());
  };

  std::printf(
      "the sidebar swept against an image host that never answers, %d games, open files "
      "limited to %ld:\n",
      SWEEP_GAMES, static_cast<long>(files.rlim_cur));
  std::printf("  at rest before: %s\n", left().c_str());
  {
    PeakWatch peaks;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
      press_down();
      pause(KEY_REPEAT);
    }
    peaks.stop();
    std::printf("  Down held for 10 s (%zu games shown): peak threads %ld, peak open files %ld\n",
                next, peaks.threads(), peaks.files());
  }
  pause(std::chrono::seconds(1));
  std::printf("  a second later: %s\n", left().c_str());
  {
    PeakWatch peaks;
    for (int press = 0; press < 1000; ++press) {
      press_down();
      ui::drain();
    }
    pause(std::chrono::seconds(1));
    peaks.stop();
    std::printf("  Down pressed 1,000 times quickly: peak threads %ld, peak open files %ld\n",
                peaks.threads(), peaks.files());
  }
  std::printf("  a second later: %s\n", left().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("GTK_A11Y", "test", false);
  g_setenv("GSETTINGS_BACKEND", "memory", false);
  g_setenv("GDK_DEBUG", "no-portals", false);
  // The image host is forked before the toolkit starts any thread.
  std::optional<PictureHost> host;
  std::chrono::milliseconds host_delay{0};
  bool sweep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) {
      host_delay = std::chrono::milliseconds(std::atoi(argv[i + 1]));
      if (i + 2 < argc && std::atoi(argv[i + 2]) > 0) {
        host_games = std::atoi(argv[i + 2]);
      }
      host = start_picture_host(host_delay);
    }
    if (std::strcmp(argv[i], "--covers") == 0) {
      sweep = true;
      host = start_silent_host();
    }
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: the window benchmarks need one (Xvfb)\n");
    return 77;
  }
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", false, nullptr);
  if (host) {
    const int status = sweep ? cover_sweep(*host) : picture_start(*host, host_delay);
    std::fflush(stdout);
    stop_picture_host(*host);
    // Picture workers may still be inside a transfer.
    _exit(status);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--launch") == 0) {
      return launch(argv[0], 5);
    }
    if (std::strcmp(argv[i], "--launch-once") == 0 && i + 3 < argc) {
      const Launch took = launch_once(argv[i + 1], argv[i + 2], std::stoul(argv[i + 3]));
      std::printf("%f %f\n", took.first_rows, took.listed);
      std::fflush(stdout);
      _exit(0);
    }
    if (std::strcmp(argv[i], "--memory") == 0) {
      return memory();
    }
    if (std::strcmp(argv[i], "--growth") == 0) {
      const char* runs = g_getenv("BENCH_REPETITIONS");
      const int status = growth(growth_sizes(i + 1 < argc ? argv[i + 1] : nullptr),
                                runs != nullptr ? std::max(1, std::atoi(runs)) : 3);
      std::fflush(stdout);
      _exit(status);
    }
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  _exit(0);
}
