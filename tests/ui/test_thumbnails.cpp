// The thumbnail cache with the rows and tiles that use it, against pictures
// served by the scripted server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <format>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "api_client.h"
#include "collection_view.h"
#include "config.h"
#include "cover_art.h"
#include "cover_tile.h"
#include "game_row.h"
#include "harness.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "pictures.h"
#include "scripted_server.h"
#include "thumb_cache.h"

namespace ludaro::ui {
namespace {

using test::Answer;
using test::Gate;
using test::ScriptedServer;

class ThumbnailTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    static int runs = 0;
    run_ = ++runs;
    window = gtk_window_new();
    // As wide as the sidebar, so no row is ever squeezed below its own width.
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 600);
    list = gtk_list_box_new();
    gtk_window_set_child(GTK_WINDOW(window), list);
    gtk_window_present(GTK_WINDOW(window));
  }

  // The cache lives as long as the process: every test, and every repetition
  // of it, uses addresses of its own.
  std::string path(const std::string& file) const {
    return "/" + std::to_string(run_) + "/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + file;
  }
  std::string url(const std::string& file) const { return server.base_url() + path(file); }

  void serve(const std::string& file, Answer answer) {
    server.set_default("GET", path(file), std::move(answer));
  }

  std::size_t fetches(const std::string& file) const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) {
      count += request.path == path(file) ? 1 : 0;
    }
    return count;
  }

  GtkWidget* row(const std::string& thumb, std::string_view view = "standard",
                 const std::string& image = "") {
    static std::int64_t next_id = 1;
    Json game = {{"thumbnail_url", thumb}};
    if (!image.empty()) {
      game["image_url"] = image;
    }
    GtkWidget* built =
        GTK_WIDGET(ludaro_game_row_new(make_entry(entry_json(next_id++, "Game", game)), view));
    gtk_list_box_append(GTK_LIST_BOX(list), built);
    return built;
  }

  // The picture card of a row or a tile, and its picture once one came.
  static GtkWidget* art(GtkWidget* widget) {
    auto cards = find_all(widget, LUDARO_TYPE_COVER_ART);
    return cards.empty() ? nullptr : cards.front();
  }
  static GtkPicture* picture(GtkWidget* widget) {
    auto pictures = find_all(widget, GTK_TYPE_PICTURE);
    return pictures.empty() ? nullptr : GTK_PICTURE(pictures.front());
  }
  // What the card shows: "image" (the picture) or "placeholder" (the dice).
  static std::string page_of(GtkWidget* row) {
    GtkWidget* shown = gtk_widget_get_first_child(art(row));
    return GTK_IS_PICTURE(shown) ? "image" : GTK_IS_IMAGE(shown) ? "placeholder" : "";
  }
  static bool shows_image(GtkWidget* row) { return page_of(row) == "image"; }
  static bool all_show_images(const std::vector<GtkWidget*>& rows) {
    return std::all_of(rows.begin(), rows.end(), shows_image);
  }

  static std::pair<int, int> picture_size(GtkPicture* picture) {
    GdkPaintable* paintable = gtk_picture_get_paintable(picture);
    if (paintable == nullptr) {
      return {0, 0};
    }
    return {gdk_paintable_get_intrinsic_width(paintable),
            gdk_paintable_get_intrinsic_height(paintable)};
  }

  // A main window over `entries`, at the usual density, its grid showing.
  GtkWidget* open_main_window(const Json& entries) {
    server.set_default("GET", "/api/collection/", Answer::json(entries.dump()));
    auto client = std::make_shared<APIClient>(server.base_url(), std::string("tok"));
    auto config = std::make_shared<ConfigMap>(config_defaults());
    GtkWidget* main = GTK_WIDGET(ludaro_main_window_new(
        test_application(), client, [] {}, config));
    gtk_window_set_default_size(GTK_WINDOW(main), 960, 620);
    gtk_window_present(GTK_WINDOW(main));
    return main;
  }

  bool cached(const std::string& address, int size, ThumbState state) {
    return wait_until([&] { return lookup_thumb(address, size).state == state; });
  }

  ScriptedServer server;
  GtkWidget* window = nullptr;
  GtkWidget* list = nullptr;
  int run_ = 0;
};

TEST_F(ThumbnailTest, TwoRowsBuiltAtOnceDownloadTwiceAndBothShowThePicture) {
  Answer slow = Answer::bytes("image/png", picture_bytes(300, 200));
  slow.delay_before_head = std::chrono::milliseconds(200);
  serve("a.png", slow);

  GtkWidget* first = row(url("a.png"));
  GtkWidget* second = row(url("a.png"));
  EXPECT_EQ(page_of(first), "placeholder");
  ASSERT_TRUE(wait_until([&] { return shows_image(first) && shows_image(second); }));
  EXPECT_EQ(fetches("a.png"), 2u) << "downloads of one key are not merged";

  // Once stored, a new row shows the picture while it is built, without a fetch.
  GtkWidget* third = row(url("a.png"));
  EXPECT_TRUE(shows_image(third));
  EXPECT_EQ(fetches("a.png"), 2u);
}

TEST_F(ThumbnailTest, EveryKnownFormatDecodesAndEveryFailureIsRememberedForGood) {
  struct Case {
    const char* file;
    Answer answer;
    bool picture;
  };
  std::vector<Case> cases = {
      {"p.png", Answer::bytes("image/png", picture_bytes(30, 20, "png")), true},
      {"j.jpg", Answer::bytes("image/jpeg", picture_bytes(30, 20, "jpeg")), true},
      // The body is taken whatever the status, and decides.
      {"error-page.png", Answer::bytes("image/png", picture_bytes(30, 20, "png")), true},
      {"page.html", Answer::text("text/html", "<html>not a picture</html>"), false},
      {"empty.png", Answer::bytes("image/png", ""), false},
      {"missing.png", Answer::text("text/plain", "Not found", 404), false},
  };
  cases[2].answer.status = 500;
  for (auto& [file, answer, picture] : cases) {
    SCOPED_TRACE(file);
    serve(file, answer);
    GtkWidget* built = row(url(file));
    ASSERT_TRUE(cached(url(file), 48, picture ? ThumbState::texture : ThumbState::failed));
    drain();
    EXPECT_EQ(shows_image(built), picture);

    // A rebuilt list, and later rows of that size, take the result from the cache.
    gtk_list_box_remove_all(GTK_LIST_BOX(list));
    EXPECT_EQ(shows_image(row(url(file))), picture);
    EXPECT_EQ(shows_image(row(url(file))), picture);
    drain();
    EXPECT_EQ(fetches(file), 1u);
  }
}

TEST_F(ThumbnailTest, ARowRemovedBeforeItsPictureArrivesNeverShowsIt) {
  Answer slow = Answer::bytes("image/png", picture_bytes(64, 64));
  slow.delay_before_head = std::chrono::milliseconds(150);
  serve("late.png", slow);

  GtkWidget* gone = row(url("late.png"));
  g_object_ref(gone);
  gtk_list_box_remove(GTK_LIST_BOX(list), gone);
  ASSERT_TRUE(cached(url("late.png"), 48, ThumbState::texture));
  drain();
  EXPECT_EQ(page_of(gone), "placeholder");
  EXPECT_EQ(picture(gone), nullptr);
  g_object_unref(gone);

  // The same game's row built afterwards shows it at once, from the cache.
  EXPECT_TRUE(shows_image(row(url("late.png"))));
  EXPECT_EQ(fetches("late.png"), 1u);
}

TEST_F(ThumbnailTest, APictureIsSqueezedToEachSizeAndFetchedOncePerSize) {
  serve("wide.jpg", Answer::bytes("image/jpeg", picture_bytes(300, 200, "jpeg")));
  GtkWidget* standard = row(url("wide.jpg"), "standard");
  GtkWidget* large = row(url("wide.jpg"), "large");
  LudaroCoverTile* tile =
      ludaro_cover_tile_new(make_entry(entry_json(99, "Tile", {{"image_url", url("wide.jpg")}})));
  gtk_list_box_append(GTK_LIST_BOX(list), GTK_WIDGET(tile));

  ASSERT_TRUE(wait_until([&] {
    return shows_image(standard) && shows_image(large) && page_of(GTK_WIDGET(tile)) == "image";
  }));
  EXPECT_EQ(picture_size(picture(standard)), std::make_pair(48, 48));
  EXPECT_EQ(picture_size(picture(large)), std::make_pair(72, 72));
  EXPECT_EQ(picture_size(picture(GTK_WIDGET(tile))),
            std::make_pair(GRID_COVER_SIZE, GRID_COVER_SIZE));
  EXPECT_EQ(fetches("wide.jpg"), 3u);
}

TEST_F(ThumbnailTest, TheDownloadCarriesNoCredentials) {
  serve("plain.png", Answer::bytes("image/png", picture_bytes(8, 8)));
  GtkWidget* built = row(url("plain.png"));
  ASSERT_TRUE(wait_until([&] { return shows_image(built); }));
  const test::Request request = server.last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  EXPECT_EQ(request.header("Cookie"), std::nullopt);
}

TEST_F(ThumbnailTest, AddressRulesDecideWhatIsFetched) {
  serve("image.png", Answer::bytes("image/png", picture_bytes(8, 8)));
  // Blanks only in the thumbnail: no picture, the full image is not tried.
  GtkWidget* blank = row("   ", "standard", url("image.png"));
  // No thumbnail at all: the full image stands in.
  GtkWidget* fallback = row("", "standard", url("image.png"));
  // A compact row has no thumbnail slot and fetches nothing.
  GtkWidget* compact = row(url("image.png"), "compact");
  ASSERT_TRUE(wait_until([&] { return shows_image(fallback); }));
  EXPECT_EQ(page_of(blank), "placeholder");
  EXPECT_EQ(art(compact), nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(compact, "ludaro-compact-row"));
  EXPECT_EQ(fetches("image.png"), 1u);

  // A protocol-relative address goes over https, whose certificate is checked.
  test::SelfSignedTlsServer tls;
  const std::string relative = "//127.0.0.1:" + std::to_string(tls.port()) + path("x.png");
  GtkWidget* secure = row(relative);
  ASSERT_TRUE(cached("https:" + relative, 48, ThumbState::failed));
  EXPECT_GE(tls.connections_accepted(), 1);
  EXPECT_EQ(tls.handshakes_completed(), 0);
  EXPECT_EQ(page_of(secure), "placeholder");
}

TEST_F(ThumbnailTest, AHostThatNeverAnswersFailsAtTheTimeLimit) {
  set_picture_time_limit(std::chrono::milliseconds(300));
  test::SilentListener silent;
  const std::string address = silent.base_url() + path("slow.png");
  GtkWidget* waiting = row(address);
  EXPECT_TRUE(cached(address, 48, ThumbState::failed));
  set_picture_time_limit(std::chrono::seconds(10));
  EXPECT_EQ(page_of(waiting), "placeholder");
}

// ---------------------------------------------------------------------------
// Pictures take turns

// Holds the server's answers to the addresses that contain one of the
// markers until that marker's gate opens, counting how many it holds at once.
class Held {
 public:
  Held(ScriptedServer& server, const std::vector<std::string>& markers) : server_(server) {
    for (const std::string& marker : markers) {
      gates_[marker];
    }
    server.set_handler([this](const test::Request& request) -> std::optional<Answer> {
      for (auto& [marker, gate] : gates_) {
        if (request.path.find(marker) != std::string::npos) {
          const int now = ++held_;
          for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
          }
          gate.wait();
          --held_;
          return Answer::bytes("image/png", picture_bytes(8, 8));
        }
      }
      return std::nullopt;
    });
  }
  // A test that ends early lets everything go before the gates are gone.
  ~Held() {
    server_.set_handler(nullptr);
    for (auto& [marker, gate] : gates_) {
      gate.open();
    }
    while (held_ > 0) {
      std::this_thread::yield();
    }
  }
  void open(const std::string& marker) { gates_.at(marker).open(); }
  int most() const { return most_; }

 private:
  ScriptedServer& server_;
  std::map<std::string, Gate> gates_;
  std::atomic<int> held_{0};
  std::atomic<int> most_{0};
};

TEST_F(ThumbnailTest, AFewPicturesAtOnceTheRestWaitTheirTurnAndTheCoverGoesFirst) {
  const int transfers = static_cast<int>(PICTURE_TRANSFERS);
  Held held(server, {"held-"});
  serve("cover.png", Answer::bytes("image/png", picture_bytes(120, 90)));
  std::vector<GtkWidget*> rows;
  for (int i = 0; i < transfers + 2; ++i) {
    rows.push_back(row(url("held-" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(wait_until([&] {
    return server.request_count() == static_cast<std::size_t>(transfers) &&
           picture_pool().waiting() == 2;
  })) << server.request_count()
      << " asked for, " << picture_pool().waiting() << " waiting";

  // The detail pane's cover does not queue behind them.
  auto cover = std::async(std::launch::async, [&] { return load_full_picture(url("cover.png")); });
  ASSERT_TRUE(wait_until(
      [&] { return cover.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  GRef<GdkTexture> texture = cover.get();
  ASSERT_TRUE(texture);
  EXPECT_EQ(gdk_texture_get_width(texture.get()), 120);
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(transfers + 1))
      << "the cover came only once thumbnails had given up their turns";

  held.open("held-");
  ASSERT_TRUE(wait_until([&] { return all_show_images(rows); }));
  EXPECT_EQ(held.most(), transfers);
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(transfers + 3));
}

TEST_F(ThumbnailTest, AWaitingRequestWhoseKeyWasStoredMeanwhileDownloadsNothing) {
  Held held(server, {"busy-", "key"});
  std::vector<GtkWidget*> busy;
  for (std::size_t i = 0; i + 1 < PICTURE_TRANSFERS; ++i) {
    busy.push_back(row(url("busy-" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(server.wait_for_requests(PICTURE_TRANSFERS - 1));
  // The first takes the last free worker; the second waits behind it.
  GtkWidget* first = row(url("key.png"));
  ASSERT_TRUE(server.wait_for_requests(PICTURE_TRANSFERS));
  GtkWidget* second = row(url("key.png"));
  ASSERT_TRUE(wait_until([&] { return picture_pool().waiting() == 1; }));

  held.open("key");
  ASSERT_TRUE(wait_until([&] { return all_show_images({first, second}); }));
  EXPECT_EQ(fetches("key.png"), 1u);
  held.open("busy-");
  ASSERT_TRUE(wait_until([&] { return all_show_images(busy); }));
}

TEST_F(ThumbnailTest, PicturesOfCardsStillShownGoBeforeThoseOfCardsGone) {
  Held held(server, {"free", "busy-", "gone-", "new"});
  std::vector<GtkWidget*> busy{row(url("free.png"))};
  for (std::size_t i = 1; i < PICTURE_TRANSFERS; ++i) {
    busy.push_back(row(url("busy-" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(server.wait_for_requests(PICTURE_TRANSFERS));
  // Rows that wait for a turn, then leave the list, as a search narrows it.
  std::vector<GtkWidget*> gone;
  for (int i = 0; i < 3; ++i) {
    gone.push_back(row(url("gone-" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(wait_until([&] { return picture_pool().waiting() == 3; }));
  for (GtkWidget* widget : gone) {
    gtk_list_box_remove(GTK_LIST_BOX(list), widget);
  }
  GtkWidget* fresh = row(url("new.png"));
  ASSERT_TRUE(wait_until([&] { return picture_pool().waiting() == 4; }));

  // One worker comes free: it takes the row still shown.
  held.open("free");
  ASSERT_TRUE(server.wait_for_requests(PICTURE_TRANSFERS + 1));
  EXPECT_EQ(server.requests().at(PICTURE_TRANSFERS).path, path("new.png"));

  // The pictures of the rows gone are still fetched and kept.
  held.open("new");
  held.open("busy-");
  held.open("gone-");
  ASSERT_TRUE(wait_until([&] { return shows_image(fresh); }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cached(url("gone-" + std::to_string(i) + ".png"), 48, ThumbState::texture));
  }
  ASSERT_TRUE(wait_until([&] { return all_show_images(busy); }));
}

// Frames of `widget`'s clock, counted from now.
class FrameCount {
 public:
  explicit FrameCount(GtkWidget* widget)
      : widget_(widget),
        tick_(gtk_widget_add_tick_callback(
            widget,
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
              ++*static_cast<int*>(data);
              return G_SOURCE_CONTINUE;
            },
            &frames_, nullptr)) {}
  ~FrameCount() { gtk_widget_remove_tick_callback(widget_, tick_); }
  int frames() const { return frames_; }

 private:
  GtkWidget* widget_;
  int frames_ = 0;
  guint tick_;
};

TEST_F(ThumbnailTest, PicturesOfTheCardsScrolledToGoBeforeThoseAboveThem) {
  constexpr int GAMES = 120;
  Held held(server, {"card-"});
  Json entries = Json::array();
  for (int i = 0; i < GAMES; ++i) {
    entries.push_back(entry_json(i + 1, std::format("Game {:03}", i),
                                 {{"thumbnail_url", url(std::format("card-{:03}.png", i))}}));
  }
  GtkWidget* main = open_main_window(entries);

  // Every row and tile built, each asking for its picture: a few fetching,
  // the rest waiting in the order they were built, top to bottom.
  const std::size_t cards = 2 * GAMES;
  ASSERT_TRUE(wait_until([&] {
    return server.request_count() == PICTURE_TRANSFERS + 1 &&
           picture_pool().waiting() == cards - PICTURE_TRANSFERS;
  })) << server.request_count()
      << " asked for, " << picture_pool().waiting() << " waiting";

  // The person scrolls the list and the grid to their ends.
  GtkWidget* list = find_with_class(main, GTK_TYPE_LIST_BOX, "boxed-list");
  GtkWidget* grid = find_all(main, GTK_TYPE_FLOW_BOX).at(0);
  for (GtkWidget* content : {list, grid}) {
    GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(
        GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(content, GTK_TYPE_SCROLLED_WINDOW)));
    gtk_adjustment_set_value(scrolled, gtk_adjustment_get_upper(scrolled));
  }
  {
    FrameCount count(main);
    ASSERT_TRUE(wait_until([&] { return count.frames() >= 4; }));
  }

  // The workers come free: the cards now on screen are the next they take,
  // the rows and tiles of the last games, not those built after the first.
  held.open("card-");
  const std::size_t next = 12;
  ASSERT_TRUE(server.wait_for_requests(1 + PICTURE_TRANSFERS + next));
  const std::vector<test::Request> asked = server.requests();
  for (std::size_t i = 1 + PICTURE_TRANSFERS; i < 1 + PICTURE_TRANSFERS + next; ++i) {
    SCOPED_TRACE(asked[i].path);
    const std::size_t at = asked[i].path.find("card-");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stoi(asked[i].path.substr(at + 5, 3)), GAMES - 40);
  }
  ASSERT_TRUE(wait_until(
      [&] { return server.request_count() == 1 + cards && picture_pool().waiting() == 0; }));
  gtk_window_destroy(GTK_WINDOW(main));
}

// Answers the addresses that contain `marker` one at a time, each when the
// test lets one more go.
class OneByOne {
 public:
  OneByOne(ScriptedServer& server, std::string marker) : server_(server) {
    server.set_handler([this, marker](const test::Request& request) -> std::optional<Answer> {
      if (request.path.find(marker) == std::string::npos) {
        return std::nullopt;
      }
      turns_.try_acquire_for(std::chrono::seconds(30));
      return Answer::bytes("image/png", picture_bytes(8, 8));
    });
  }
  ~OneByOne() {
    server_.set_handler(nullptr);
    turns_.release(1000);
  }
  void let_one_go() { turns_.release(); }

 private:
  ScriptedServer& server_;
  std::counting_semaphore<2048> turns_{0};
};

TEST_F(ThumbnailTest, PicturesOfCardsOutOfSightShowTogetherAndAtOnceWhenScrolledTo) {
  // The first rows and tiles are in sight; those of the later games are not.
  constexpr int GAMES = 40;
  constexpr int IN_SIGHT = 20;
  // Only the pictures lay out the window: no page slides or fades meanwhile.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean animations = true;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  g_object_set(settings, "gtk-enable-animations", false, nullptr);
  OneByOne later(server, "later-");
  Json entries = Json::array();
  for (int i = 0; i < GAMES; ++i) {
    const std::string file = std::format("{}-{:03}.png", i < IN_SIGHT ? "first" : "later", i);
    if (i < IN_SIGHT) {
      serve(file, Answer::bytes("image/png", picture_bytes(8, 8)));
    }
    entries.push_back(
        entry_json(i + 1, std::format("Game {:03}", i), {{"thumbnail_url", url(file)}}));
  }
  GtkWidget* main = open_main_window(entries);
  GtkWidget* list = find_with_class(main, GTK_TYPE_LIST_BOX, "boxed-list");
  GtkWidget* grid = find_all(main, GTK_TYPE_FLOW_BOX).at(0);
  const auto cards = [&] {
    std::vector<GtkWidget*> found;
    for (GtkWidget* content : {list, grid}) {
      for (GtkWidget* child = gtk_widget_get_first_child(content); child != nullptr;
           child = gtk_widget_get_next_sibling(child)) {
        if (art(child) != nullptr) {
          found.push_back(child);
        }
      }
    }
    return found;
  };
  ASSERT_TRUE(wait_until([&] {
    const auto built = cards();
    return built.size() == 2 * GAMES &&
           std::count_if(built.begin(), built.end(), shows_image) >= 2 * IN_SIGHT;
  }));

  // The pictures of the cards out of sight come one by one, far enough apart
  // for a frame between any two: shown one by one, each would lay out the
  // list and the grid again.
  int layouts = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(main);
  const gulong counting = g_signal_connect(
      clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }),
      &layouts);
  const auto stored = [] {
    std::lock_guard lock(thumb_lock());
    return thumb_cache().size();
  };
  const int held_back = 2 * (GAMES - IN_SIGHT) - 8;
  for (int i = 0; i < held_back; ++i) {
    const std::size_t before = stored();
    later.let_one_go();
    ASSERT_TRUE(wait_until([&] { return stored() > before; }));
    wait_until([] { return false; }, std::chrono::milliseconds(30));
  }
  g_signal_handler_disconnect(clock, counting);
  EXPECT_LE(layouts, held_back / 4) << held_back << " pictures came one by one";
  // Without a scroll, a moment later.
  const auto shown = [&] {
    const auto built = cards();
    return std::count_if(built.begin(), built.end(), shows_image);
  };
  EXPECT_TRUE(wait_until([&] { return shown() == 2 * IN_SIGHT + held_back; })) << shown();

  // The last few come; a scroll to the ends shows them before its frame.
  const std::size_t all = stored() + 8;
  for (int i = 0; i < 8; ++i) {
    later.let_one_go();
  }
  ASSERT_TRUE(wait_until([&] { return stored() >= all; }));
  // A worker hands a picture to its card just after storing it.
  wait_until([] { return false; }, std::chrono::milliseconds(100));
  drain();
  for (GtkWidget* content : {list, grid}) {
    GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(
        GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(content, GTK_TYPE_SCROLLED_WINDOW)));
    gtk_adjustment_set_value(scrolled, gtk_adjustment_get_upper(scrolled));
  }
  EXPECT_TRUE(all_show_images(cards()));
  gtk_window_destroy(GTK_WINDOW(main));
  g_object_set(settings, "gtk-enable-animations", animations, nullptr);
}

TEST_F(ThumbnailTest, PicturesFromOneHostReuseTheirConnections) {
  std::vector<GtkWidget*> rows;
  for (std::size_t i = 0; i < 4 * PICTURE_TRANSFERS; ++i) {
    const std::string file = "many-" + std::to_string(i) + ".png";
    serve(file, Answer::bytes("image/png", picture_bytes(8, 8)));
    rows.push_back(row(url(file)));
  }
  ASSERT_TRUE(wait_until([&] { return all_show_images(rows); }));
  EXPECT_LE(server.connections_accepted(), static_cast<int>(PICTURE_TRANSFERS));
}

TEST_F(ThumbnailTest, ATitleOnSeveralLinesLeavesTheThumbnailItsSize) {
  serve("tall.png", Answer::bytes("image/png", picture_bytes(200, 300)));
  const Json game = {{"thumbnail_url", url("tall.png")}};
  // Several lines in the sidebar, so the text stands taller than any thumbnail.
  const std::string title =
      "A Game Whose Title Runs Far Too Long For One Line Of The Sidebar, Or Two, Or Three: "
      "The Complete Edition With Every Expansion, Promotional Card And Scenario Ever Printed";
  for (const auto& [view, size] : {std::pair{"standard", 48}, std::pair{"large", 72}}) {
    SCOPED_TRACE(view);
    GtkWidget* built =
        GTK_WIDGET(ludaro_game_row_new(make_entry(entry_json(700 + size, title, game)), view));
    gtk_list_box_append(GTK_LIST_BOX(list), built);
    ASSERT_TRUE(wait_until([&] { return shows_image(built); }));
    {
      FrameCount count(window);
      ASSERT_TRUE(wait_until([&] { return count.frames() >= 2; }));
    }

    GtkWidget* card = art(built);
    EXPECT_EQ(gtk_widget_get_width(card), size);
    EXPECT_EQ(gtk_widget_get_height(card), size);
    // The row itself did grow: the title took several lines.
    EXPECT_GT(gtk_widget_get_height(built), size + 24);
  }
}

// Run under GDK_SCALE=2 (a test of its own in the build): the pictures of a
// window's rows and tiles come at twice their size and show at their size.
TEST_F(ThumbnailTest, AtScaleTwoRowsAndTilesGetPicturesOfTwiceTheirSize) {
  if (g_strcmp0(g_getenv("GDK_SCALE"), "2") != 0) {
    GTEST_SKIP() << "runs under GDK_SCALE=2";
  }
  serve("sharp.png", Answer::bytes("image/png", picture_bytes(400, 400)));
  const Json entries = Json::array({entry_json(1, "Sharp", {{"thumbnail_url", url("sharp.png")}})});
  GtkWidget* main = open_main_window(entries);
  ASSERT_EQ(gtk_widget_get_scale_factor(main), 2);

  GtkWidget* game_row = nullptr;
  GtkWidget* tile = nullptr;
  ASSERT_TRUE(wait_until([&] {
    const auto rows = find_all(main, LUDARO_TYPE_GAME_ROW);
    const auto tiles = find_all(main, LUDARO_TYPE_COVER_TILE);
    game_row = rows.empty() ? nullptr : rows.front();
    tile = tiles.empty() ? nullptr : tiles.front();
    return game_row != nullptr && tile != nullptr && shows_image(game_row) && shows_image(tile);
  }));
  {
    FrameCount count(main);
    ASSERT_TRUE(wait_until([&] { return count.frames() >= 2; }));
  }
  const int thumb = *spec(DEFAULT_VIEW).thumb;
  for (const auto& [card, size] : {std::pair{game_row, thumb}, std::pair{tile, GRID_COVER_SIZE}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(picture_size(picture(card)), std::make_pair(2 * size, 2 * size));
    EXPECT_EQ(gtk_widget_get_width(art(card)), size);
    EXPECT_EQ(gtk_widget_get_height(art(card)), size);
    EXPECT_EQ(lookup_thumb(url("sharp.png"), 2 * size).state, ThumbState::texture);
  }
  gtk_window_destroy(GTK_WINDOW(main));
}

// ---------------------------------------------------------------------------
// Covers take turns of their own

// What load_cover handed back to an owner, once it did.
struct CoverOutcome {
  bool done = false;
  bool texture = false;
};

void note_cover(GObject* owner, int, GdkTexture* texture) {
  auto* outcome = static_cast<CoverOutcome*>(g_object_get_data(owner, "cover-outcome"));
  outcome->done = true;
  outcome->texture = texture != nullptr;
}

TEST_F(ThumbnailTest, AFewCoversAtOnceBesideTheThumbnailsAndAStoppedOneNeverConnects) {
  // Every thumbnail worker held by a host that keeps its answers.
  Held held(server, {"held-"});
  std::vector<GtkWidget*> rows;
  for (std::size_t i = 0; i < PICTURE_TRANSFERS; ++i) {
    rows.push_back(row(url("held-" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(server.wait_for_requests(PICTURE_TRANSFERS));

  test::SilentListener silent;
  const int turns = static_cast<int>(COVER_TRANSFERS);
  const int covers = turns + 2;
  std::vector<GRef<GObject>> owners;
  std::vector<CoverOutcome> outcomes(covers);
  std::vector<std::shared_ptr<TransferStop>> stops;
  for (int i = 0; i < covers; ++i) {
    owners.push_back(GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))));
    g_object_set_data(owners.back().get(), "cover-outcome", &outcomes[i]);
    stops.push_back(std::make_shared<TransferStop>());
    load_cover(owners.back().get(), i, silent.base_url() + path(std::format("cover-{}.png", i)),
               stops.back(), note_cover);
  }
  // The covers do not wait behind the thumbnails, but only a few go at once.
  ASSERT_TRUE(wait_until([&] {
    return silent.connections_accepted() == turns && cover_pool().waiting() == 2;
  })) << silent.connections_accepted()
      << " connected, " << cover_pool().waiting() << " waiting";

  // The last one waiting is no longer wanted; the first one under way ends at
  // once and gives its turn to the next.
  stops.back()->stop();
  stops.front()->stop();
  ASSERT_TRUE(wait_until([&] { return outcomes.front().done; }));
  ASSERT_TRUE(wait_until([&] { return silent.connections_accepted() == turns + 1; }));
  EXPECT_FALSE(outcomes.back().done);

  for (const auto& stop : stops) {
    stop->stop();
  }
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(outcomes.begin(), outcomes.end(),
                       [](const CoverOutcome& outcome) { return outcome.done; });
  }));
  EXPECT_EQ(silent.connections_accepted(), turns + 1)
      << "a cover stopped while it waited connected";
  EXPECT_EQ(silent.connections_open(), 0);
  for (const CoverOutcome& outcome : outcomes) {
    EXPECT_FALSE(outcome.texture);
  }
  held.open("held-");
  ASSERT_TRUE(wait_until([&] { return all_show_images(rows); }));
}

}  // namespace
}  // namespace ludaro::ui
