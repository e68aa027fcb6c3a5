#include "thumb_cache.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "http_transfer.h"
#include "picture.h"
#include "worker.h"

namespace ludaro {

namespace {

std::atomic<long long> time_limit_ms{10000};

struct Download {
  CURL* easy = nullptr;
  SilenceWatch watch;
  std::string body;
};

size_t take_bytes(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  try {
    download->body.append(data, size * count);
  } catch (...) {
    return 0;  // out of memory: the transfer fails
  }
  return size * count;
}

int watch_silence(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(user);
  const auto left = download->watch.left(download->easy, SilenceWatch::Clock::now());
  return left <= SilenceWatch::Clock::duration::zero() ? 1 : 0;
}

void unref_texture_on_main(GdkTexture* texture) {
  // The renderer may have tied data to a texture; its last reference goes on
  // the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      texture, nullptr);
}

void store_thumb(const ThumbKey& key, const GRef<GdkTexture>& texture) {
  GdkTexture* replaced = nullptr;
  {
    std::lock_guard lock(thumb_lock());
    auto& cache = thumb_cache();
    auto found = cache.find(key);
    if (found == cache.end()) {
      cache.emplace(key, ThumbValue{texture});
      return;
    }
    // A second download of the key ended: its result wins.
    if (found->second.texture) {
      replaced = GDK_TEXTURE(g_object_ref(found->second.texture.get()));
    }
    found->second.texture = texture;
  }
  if (replaced != nullptr) {
    unref_texture_on_main(replaced);
  }
}

}  // namespace

std::map<ThumbKey, ThumbValue>& thumb_cache() {
  static auto* cache = new std::map<ThumbKey, ThumbValue>();
  return *cache;
}

std::mutex& thumb_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

ThumbLookup lookup_thumb(const std::string& url, int size) {
  std::lock_guard lock(thumb_lock());
  const auto& cache = thumb_cache();
  auto found = cache.find(ThumbKey{url, size});
  if (found == cache.end()) {
    return {};
  }
  if (!found->second.texture) {
    return {ThumbState::failed, {}};
  }
  return {ThumbState::texture, found->second.texture};
}

std::chrono::milliseconds picture_time_limit() {
  return std::chrono::milliseconds(time_limit_ms.load());
}

void set_picture_time_limit(std::chrono::milliseconds limit) {
  time_limit_ms.store(limit.count());
}

std::string fetch_picture(const std::string& url) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) {
    throw std::runtime_error("no transfer could be made");
  }
  Download download;
  download.easy = easy.get();
  const auto limit = picture_time_limit();
  download.watch.set_limit(limit);

  CURL* handle = easy.get();
  set_common_options(handle, url.c_str(), static_cast<long>(limit.count()));
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, start_silence_watch);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &download.watch);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_bytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_silence);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &download);

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    throw std::runtime_error(curl_easy_strerror(code));
  }
  return std::move(download.body);
}

GdkPixbuf* decode_picture(const std::string& bytes) {
  return decode_bounded(bytes).pixbuf.release();
}

GRef<GdkTexture> make_thumb(const std::string& bytes, int size) {
  const DecodedPicture thumb = decode_thumbnail(bytes, size);
  if (!thumb.pixbuf) {
    return {};
  }
  return GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(thumb.pixbuf.get()));
}

GRef<GdkTexture> load_full_picture(const std::string& url) {
  g_autoptr(GdkPixbuf) pixbuf = decode_picture(fetch_picture(url));
  if (pixbuf == nullptr) {
    throw std::runtime_error("not a picture");
  }
  return GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));
}

namespace detail {

void load_thumb(GObject* owner, std::string url, int size,
                std::function<void(GObject*, GdkTexture*)> on_done) {
  // Taken here, on the main thread; dropped there after on_done has run.
  g_object_ref(owner);
  auto hand_over = [owner, on_done](GRef<GdkTexture> texture) {
    post_to_main(owner, [on_done, texture = std::move(texture)](GObject* object) {
      on_done(object, texture.get());
    });
  };

  ThumbLookup cached = lookup_thumb(url, size);
  if (cached.state != ThumbState::not_cached) {
    hand_over(std::move(cached.texture));
    return;
  }
  init_curl_once();
  start_detached(
      [hand_over, url = std::move(url), size] {
        GRef<GdkTexture> texture;
        try {
          texture = make_thumb(fetch_picture(url), size);
        } catch (...) {
          // Any failure is the failure mark.
        }
        store_thumb(ThumbKey{url, size}, texture);
        hand_over(std::move(texture));
      },
      [hand_over](std::exception_ptr) {
        // No thread: a failed picture for now. Not stored, so a later
        // rebuild may try again when threads are to be had.
        hand_over({});
      });
}

}  // namespace detail

}  // namespace ludaro
