// The main window's rebuilds, measured in-process on a real display (Xvfb).
//
//   bench_main_window [benchmark flags]   the list, the grid and the detail pane
//   bench_main_window --launch            launch to listed against the dev server
//   bench_main_window --memory            peak memory with the dev server's 3,000 games
//
// Each rebuild is timed twice: the call alone, and the call with the frame
// that lays out and paints its result. Pictures come from a scripted server;
// "warm" finds every picture in the thumbnail cache, "cold" none of them.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_client.h"
#include "collection_view.h"
#include "config.h"
#include "harness.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "main_window_private.h"
#include "pictures.h"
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
// real server has, since every picture download is a connection of its own.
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

// `count` entries whose pictures carry `round` in their address, so that a new
// round finds none of them cached.
Json collection(int count, int round) {
  Json entries = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string url = picture_server().base_url() + "/pics/" + std::to_string(round) + "/" +
                            std::to_string(i) + ".png";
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

// Every picture download under way has ended.
void wait_for_pictures(const Json& entries, int size) {
  wait_until([&] {
    for (const Json& entry : entries) {
      const Json* game = member(entry, "game");
      if (lookup_thumb(text_of(member(game, "thumbnail_url")).value_or(""), size).state ==
          ThumbState::not_cached) {
        return false;
      }
    }
    return true;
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

constexpr int REPETITIONS = 5;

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

std::size_t listed_rows(LudaroMainWindow* window) {
  std::size_t rows = 0;
  for (GtkWidget* list : ui::find_all(GTK_WIDGET(window), GTK_TYPE_LIST_BOX)) {
    for (GtkWidget* child = gtk_widget_get_first_child(list); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      rows += GTK_IS_LIST_BOX_ROW(child) ? 1 : 0;
    }
  }
  return rows;
}

// From the window's construction to the collection listed and painted, in
// this process; the thumbnail cache is as earlier launches left it.
double launch_once(const std::string& url, const std::string& token, std::size_t expected) {
  auto client = std::make_shared<APIClient>(url, token);
  auto config = std::make_shared<ConfigMap>(config_defaults());
  const auto start = Clock::now();
  LudaroMainWindow* window = ludaro_main_window_new(
      application(), client, [] {}, config);
  gtk_window_present(GTK_WINDOW(window));
  wait_until([&] { return listed_rows(window) == expected; });
  wait_for_frame(GTK_WIDGET(window));
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  gtk_window_destroy(GTK_WINDOW(window));
  return took;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each launch of a program is a new process (an empty thumbnail cache); the
// first also finds the server without a picture drawn.
int launch(const char* self, int runs) {
  DevServer server = start_dev_server(3000);
  const std::string token = signed_in_token(server.url);
  const std::size_t expected =
      parse_collection(APIClient(server.url, token).get_collection())->entries.size();
  std::printf("launch to listed, %zu games, density standard (ms):\n", expected);
  std::vector<double> fresh;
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
    const double took = std::atof(out);
    g_free(out);
    std::printf("  new process%s: %.0f\n", run == 0 ? ", server pictures not drawn yet" : "", took);
    if (run > 0) {
      fresh.push_back(took);
    }
    // The last launch's downloads have ended with its process.
  }
  std::printf("  median of new processes: %.0f\n", median(fresh));
  std::vector<double> again;
  for (int run = 0; run < runs; ++run) {
    again.push_back(launch_once(server.url, token, expected));
    ui::wait_until([] { return false; }, std::chrono::seconds(2));
  }
  std::printf("  median of new windows in one process (thumbnails cached): %.0f\n", median(again));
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
  pictures(72);
  wait_for_frame(GTK_WIDGET(window));
  const long list_kib = status_kib("VmRSS:");
  ludaro_main_window_show_grid(window);
  pictures(GRID_COVER_SIZE);
  wait_for_frame(GTK_WIDGET(window));
  std::printf(
      "memory with %zu games (KiB): at start %ld, list at large %ld, grid shown %ld, "
      "peak %ld\n",
      entries.size(), start_kib, list_kib, status_kib("VmRSS:"), status_kib("VmHWM:"));
  stop_dev_server(server);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("GTK_A11Y", "test", false);
  g_setenv("GSETTINGS_BACKEND", "memory", false);
  g_setenv("GDK_DEBUG", "no-portals", false);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: the window benchmarks need one (Xvfb)\n");
    return 77;
  }
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", false, nullptr);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--launch") == 0) {
      return launch(argv[0], 5);
    }
    if (std::strcmp(argv[i], "--launch-once") == 0 && i + 3 < argc) {
      std::printf("%f\n", launch_once(argv[i + 1], argv[i + 2], std::stoul(argv[i + 3])));
      std::fflush(stdout);
      _exit(0);
    }
    if (std::strcmp(argv[i], "--memory") == 0) {
      return memory();
    }
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  _exit(0);
}
