// Pictures fetched straight from their hosts: a plain GET with limits on the
// body's size and on time, and a few long-lived workers that take the
// thumbnails in turn, each keeping its connections for the next picture, and
// as few again for the covers, which never wait behind thumbnails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace ludaro {

// No cover comes near it (the largest are a few megabytes); with every
// worker full, memory stays bounded.
inline constexpr std::size_t PICTURE_BODY_LIMIT = std::size_t{32} << 20;
// A host that trickles a byte every few seconds never goes silent; this
// ends it and frees the turn for the pictures waiting behind it.
inline constexpr std::chrono::seconds PICTURE_TOTAL_LIMIT{30};
// What browsers open to one host, so what image hosts expect of one client;
// covers mostly come from one host, and a handful of threads and sockets
// keeps a collection of thousands within the desktop's limit of open files.
inline constexpr std::size_t PICTURE_TRANSFERS = 6;
// A window shows one cover at a time and stops the one it replaces, so a
// person browsing runs one; the rest is room for a few windows at once.
// Bounded all the same, as a host that never answers holds each for its
// whole time limit.
inline constexpr std::size_t COVER_TRANSFERS = 4;

// The limit of setting up a connection and, apart, of every wait for data;
// 10 seconds. Tests shrink it.
std::chrono::milliseconds picture_time_limit();
void set_picture_time_limit(std::chrono::milliseconds limit);
// The limit of a whole transfer, counted from when it gets its turn;
// PICTURE_TOTAL_LIMIT. Tests shrink it.
std::chrono::milliseconds picture_total_limit();
void set_picture_total_limit(std::chrono::milliseconds limit);

// Why a picture could not be had.
class FetchFailure : public std::runtime_error {
 public:
  enum class Kind {
    too_large,  // declared or sent past PICTURE_BODY_LIMIT
    timed_out,  // no connection, silence, or past the total limit
    stopped,    // its TransferStop said so
    failed,     // anything else: refused, broken off, not http(s)
  };
  FetchFailure(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Ends a picture's transfer from any thread, once its owner no longer wants
// the picture: one under way ends at once, one not yet begun never begins.
class TransferStop {
 public:
  void stop() noexcept;
  bool stopped() const noexcept;

 private:
  friend class PictureTransfer;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  // The transfer under way, woken by stop().
  CURLM* waiting_ = nullptr;
};

// One transfer after another on the same curl handle, so pictures from one
// host reuse its connections. A plain GET of its own: no authorization, no
// cookies, http and https only, certificates verified. The body is taken
// whatever the status. Used by one thread at a time.
class PictureTransfer {
 public:
  PictureTransfer() = default;
  ~PictureTransfer();
  PictureTransfer(const PictureTransfer&) = delete;
  PictureTransfer& operator=(const PictureTransfer&) = delete;

  // The body at `url`; throws FetchFailure. `stop` (optional) may end it.
  std::string fetch(const std::string& url, TransferStop* stop = nullptr);

 private:
  CURLcode perform(TransferStop* stop);

  CURL* easy_ = nullptr;
  // Runs easy_, so that a stop can wake it; holds the connections.
  CURLM* multi_ = nullptr;
};

// One picture on the calling thread, outside the workers. Takes a spare
// handle when one is idle. Throws FetchFailure.
std::string fetch_picture(const std::string& url);

// A few workers fed by one queue, in turn, with two exceptions: a job whose
// owner says it is on screen goes first, one whose owner is gone goes after
// all the others. Each worker is started when a job finds no idle one, up to
// the number given, and then lives on with its PictureTransfer.
class PicturePool {
 public:
  using Job = std::function<void(PictureTransfer&)>;

  // What the owner of a job tells the pool about it, through set_on_screen
  // and give_up, at any time and from any thread; one for each job.
  class Want {
    friend class PicturePool;
    // Under the pool's lock.
    bool gone_ = false;
    bool on_screen_ = false;
    bool waiting_ = false;
  };

  explicit PicturePool(std::size_t workers);
  // Runs every job given to it first.
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // Queues `job`. When no worker runs and none can be started, `job` is
  // dropped and `unstarted` runs here instead.
  void submit(Job job, const std::function<void()>& unstarted,
              std::shared_ptr<Want> want = {}) noexcept;
  // Whether the job of `want` is on screen now: while it waits, it goes
  // before every job that is not.
  void set_on_screen(Want& want, bool on_screen);
  // For good: the job of `want` is no longer on screen nor wanted. It still
  // runs, after every other.
  void give_up(Want& want);
  // Jobs not yet taken by a worker.
  std::size_t waiting() const;

 private:
  struct Waiting {
    Job job;
    std::shared_ptr<Want> want;  // none: always wanted, never on screen
  };

  void work();
  Waiting take();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> queue_;
  // The jobs of owners gone, met at the front of the queue.
  std::deque<Waiting> later_;
  // Waiting jobs on screen: the queue is searched for them only while there
  // are any, so a long queue costs a worker nothing at its other turns.
  std::size_t on_screen_ = 0;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The thumbnails' pool, PICTURE_TRANSFERS workers, for the whole process:
// created on first use and never destroyed.
PicturePool& picture_pool();
// The covers' pool, COVER_TRANSFERS workers, likewise.
PicturePool& cover_pool();

}  // namespace ludaro
