#include "picture_fetch.h"

#include <atomic>
#include <memory>
#include <utility>

#include "http_transfer.h"

namespace ludaro {

namespace {

std::atomic<long long> time_limit_ms{10000};
std::atomic<long long> total_limit_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(PICTURE_TOTAL_LIMIT).count()};

struct Download {
  CURL* easy = nullptr;
  SilenceWatch watch;
  std::string body;
  bool too_large = false;
};

size_t take_bytes(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const size_t bytes = size * count;
  // curl before 8.4 leaves a body of unknown length to us.
  if (bytes > PICTURE_BODY_LIMIT - download->body.size()) {
    download->too_large = true;
    return 0;
  }
  try {
    download->body.append(data, bytes);
  } catch (...) {
    return 0;  // out of memory: the transfer fails
  }
  return bytes;
}

int watch_silence(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(user);
  const auto left = download->watch.left(download->easy, SilenceWatch::Clock::now());
  return left <= SilenceWatch::Clock::duration::zero() ? 1 : 0;
}

FetchFailure::Kind kind_of(CURLcode code, const Download& download) {
  if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return FetchFailure::Kind::too_large;
  }
  // The only callback that aborts is the silence watch.
  if (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK) {
    return FetchFailure::Kind::timed_out;
  }
  return FetchFailure::Kind::failed;
}

// Handles of covers fetched before, kept with their connections for the next.
struct Spares {
  // Two windows may each show a cover at once; more is not worth keeping.
  static constexpr std::size_t KEPT = 2;
  std::mutex mutex;
  std::vector<std::unique_ptr<PictureTransfer>> idle;
};

Spares& spares() {
  static auto* kept = new Spares();
  return *kept;
}

}  // namespace

std::chrono::milliseconds picture_time_limit() {
  return std::chrono::milliseconds(time_limit_ms.load());
}

void set_picture_time_limit(std::chrono::milliseconds limit) {
  time_limit_ms.store(limit.count());
}

std::chrono::milliseconds picture_total_limit() {
  return std::chrono::milliseconds(total_limit_ms.load());
}

void set_picture_total_limit(std::chrono::milliseconds limit) {
  total_limit_ms.store(limit.count());
}

// ---------------------------------------------------------------------------

void TransferStop::stop() noexcept {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (waiting_ != nullptr) {
    curl_multi_wakeup(waiting_);
  }
}

bool TransferStop::stopped() const noexcept {
  std::lock_guard lock(mutex_);
  return stopped_;
}

PictureTransfer::~PictureTransfer() {
  if (multi_ != nullptr) {
    curl_multi_cleanup(multi_);
  }
  if (easy_ != nullptr) {
    curl_easy_cleanup(easy_);
  }
}

std::string PictureTransfer::fetch(const std::string& url, TransferStop* stop) {
  init_curl_once();
  if (easy_ == nullptr) {
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
      throw FetchFailure(FetchFailure::Kind::failed, "no transfer could be made");
    }
  }
  // The options go, the connections stay.
  curl_easy_reset(easy_);
  Download download;
  download.easy = easy_;
  const auto limit = picture_time_limit();
  download.watch.set_limit(limit);

  set_common_options(easy_, url.c_str(), static_cast<long>(limit.count()));
  const std::optional<std::string> proxy = desktop_proxy(url, limit);
  if (!proxy) {
    throw FetchFailure(FetchFailure::Kind::failed,
                       "the desktop's proxy settings give no usable proxy");
  }
  set_proxy(easy_, *proxy);
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(picture_total_limit().count()));
  // Fails on a declared Content-Length past the limit before any of the body,
  // and (curl 8.4 on) on a body that grows past it.
  curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(PICTURE_BODY_LIMIT));
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, start_silence_watch);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, &download.watch);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, take_bytes);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, watch_silence);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &download);

  const CURLcode code = perform(stop);
  if (code != CURLE_OK) {
    throw FetchFailure(kind_of(code, download), curl_easy_strerror(code));
  }
  return std::move(download.body);
}

CURLcode PictureTransfer::perform(TransferStop* stop) {
  const auto broke = [](const char* what) {
    return FetchFailure(FetchFailure::Kind::failed, what);
  };
  const auto stopped = [] { return FetchFailure(FetchFailure::Kind::stopped, "stopped"); };
  if (multi_ == nullptr) {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
      throw broke("no transfer could be made");
    }
  }
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    throw broke("no transfer could be made");
  }
  // However it ends, a stop no longer reaches the transfer once it has.
  struct Running {
    CURLM* multi;
    CURL* easy;
    TransferStop* stop;
    ~Running() {
      if (stop != nullptr) {
        std::lock_guard lock(stop->mutex_);
        stop->waiting_ = nullptr;
      }
      curl_multi_remove_handle(multi, easy);
    }
  } running{multi_, easy_, nullptr};
  if (stop != nullptr) {
    std::lock_guard lock(stop->mutex_);
    if (stop->stopped_) {
      throw stopped();
    }
    stop->waiting_ = multi_;
    running.stop = stop;
  }
  for (;;) {
    int transfers = 0;
    if (curl_multi_perform(multi_, &transfers) != CURLM_OK) {
      throw broke("the transfer broke down");
    }
    if (transfers == 0) {
      break;
    }
    // Returns at data, at curl's own next deadline, or at a stop.
    if (curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      throw broke("the transfer broke down");
    }
    if (stop != nullptr && stop->stopped()) {
      throw stopped();
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      return message->data.result;
    }
  }
  throw broke("the transfer ended without a result");
}

std::string fetch_picture(const std::string& url) {
  Spares& kept = spares();
  std::unique_ptr<PictureTransfer> transfer;
  {
    std::lock_guard lock(kept.mutex);
    if (!kept.idle.empty()) {
      transfer = std::move(kept.idle.back());
      kept.idle.pop_back();
    }
  }
  if (!transfer) {
    transfer = std::make_unique<PictureTransfer>();
  }
  // Kept for the next cover whether this one came or not.
  struct GiveBack {
    Spares& kept;
    std::unique_ptr<PictureTransfer>& transfer;
    ~GiveBack() {
      std::lock_guard lock(kept.mutex);
      if (kept.idle.size() < Spares::KEPT) {
        try {
          kept.idle.push_back(std::move(transfer));
        } catch (...) {
          // No room: the handle goes with its connections.
        }
      }
    }
  } give_back{kept, transfer};
  return transfer->fetch(url);
}

// ---------------------------------------------------------------------------

PicturePool::PicturePool(std::size_t workers) : limit_(workers) {
  workers_.reserve(limit_);
}

PicturePool::~PicturePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    worker.join();
  }
}

void PicturePool::submit(Job job, const std::function<void()>& unstarted,
                         std::shared_ptr<Want> want) noexcept {
  try {
    std::unique_lock lock(mutex_);
    queue_.push_back(Waiting{std::move(job), want});
    if (want) {
      want->waiting_ = true;
      on_screen_ += want->on_screen_ ? 1 : 0;
    }
    if (queue_.size() + later_.size() > idle_ && workers_.size() < limit_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (...) {
        // The workers already running take it in their turn.
      }
    }
    if (!workers_.empty()) {
      lock.unlock();
      wake_.notify_one();
      return;
    }
    queue_.pop_back();
    if (want) {
      want->waiting_ = false;
      on_screen_ -= want->on_screen_ ? 1 : 0;
    }
  } catch (...) {
    // No memory to queue it.
  }
  try {
    unstarted();
  } catch (...) {
  }
}

void PicturePool::set_on_screen(Want& want, bool on_screen) {
  std::lock_guard lock(mutex_);
  // A job given up stays out of the count, whatever its owner still says.
  if (want.on_screen_ == on_screen || (on_screen && want.gone_)) {
    return;
  }
  want.on_screen_ = on_screen;
  if (want.waiting_) {
    on_screen_ = on_screen ? on_screen_ + 1 : on_screen_ - 1;
  }
}

void PicturePool::give_up(Want& want) {
  std::lock_guard lock(mutex_);
  want.gone_ = true;
  if (std::exchange(want.on_screen_, false) && want.waiting_) {
    --on_screen_;
  }
}

std::size_t PicturePool::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + later_.size();
}

// Under the lock, with a job waiting.
PicturePool::Waiting PicturePool::take() {
  const auto taken = [this](std::deque<Waiting>& from, std::deque<Waiting>::iterator at) {
    Waiting next = std::move(*at);
    from.erase(at);
    if (next.want) {
      next.want->waiting_ = false;
      on_screen_ -= next.want->on_screen_ ? 1 : 0;
    }
    return next;
  };
  // The cards scrolled to need not wait behind the thousands built before
  // them.
  if (on_screen_ > 0) {
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
      if (at->want && at->want->on_screen_) {
        return taken(queue_, at);
      }
    }
  }
  // Nor a search's new cards behind those of all the cards it removed;
  // theirs are still fetched, later.
  while (!queue_.empty() && queue_.front().want && queue_.front().want->gone_) {
    later_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return queue_.empty() ? taken(later_, later_.begin()) : taken(queue_, queue_.begin());
}

void PicturePool::work() {
  PictureTransfer transfer;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !later_.empty(); });
    --idle_;
    if (queue_.empty() && later_.empty()) {
      return;
    }
    {
      Job job = take().job;
      lock.unlock();
      try {
        job(transfer);
      } catch (...) {
        // A job catches its own failures; this is only the last guard.
      }
    }
    lock.lock();
  }
}

PicturePool& picture_pool() {
  static auto* pool = new PicturePool(PICTURE_TRANSFERS);
  return *pool;
}

PicturePool& cover_pool() {
  static auto* pool = new PicturePool(COVER_TRANSFERS);
  return *pool;
}

}  // namespace ludaro
