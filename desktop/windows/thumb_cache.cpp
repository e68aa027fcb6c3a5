#include "thumb_cache.h"

#include <stdexcept>

#include "picture.h"
#include "picture_fetch.h"
#include "worker.h"

namespace ludaro {

namespace {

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

namespace {

// Null when the bytes give no picture.
GRef<GdkTexture> full_texture(const std::string& bytes) {
  g_autoptr(GdkPixbuf) pixbuf = decode_picture(bytes);
  if (pixbuf == nullptr) {
    return {};
  }
  return GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));
}

}  // namespace

GRef<GdkTexture> load_full_picture(const std::string& url) {
  GRef<GdkTexture> texture = full_texture(fetch_picture(url));
  if (!texture) {
    throw std::runtime_error("not a picture");
  }
  return texture;
}

namespace detail {

void load_thumb(GObject* owner, std::string url, int size,
                std::function<void(GObject*, GdkTexture*)> on_done,
                std::shared_ptr<PicturePool::Want> want) {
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
  picture_pool().submit(
      [hand_over, url = std::move(url), size](PictureTransfer& transfer) {
        // Stored while this one waited for its turn: nothing to download.
        ThumbLookup stored = lookup_thumb(url, size);
        if (stored.state != ThumbState::not_cached) {
          hand_over(std::move(stored.texture));
          return;
        }
        GRef<GdkTexture> texture;
        try {
          texture = make_thumb(transfer.fetch(url), size);
        } catch (...) {
          // Any failure is the failure mark.
        }
        store_thumb(ThumbKey{url, size}, texture);
        hand_over(std::move(texture));
      },
      [hand_over] {
        // No worker: a failed picture for now. Not stored, so a later
        // rebuild may try again when threads are to be had.
        hand_over({});
      },
      std::move(want));
}

void load_cover(GObject* owner, std::string url, std::shared_ptr<TransferStop> stop,
                std::function<void(GObject*, GdkTexture*)> on_done) {
  // Taken here, on the main thread; dropped there after on_done has run.
  g_object_ref(owner);
  auto hand_over = [owner, on_done](GRef<GdkTexture> texture) {
    post_to_main(owner, [on_done, texture = std::move(texture)](GObject* object) {
      on_done(object, texture.get());
    });
  };
  cover_pool().submit(
      [hand_over, url = std::move(url), stop = std::move(stop)](PictureTransfer& transfer) {
        GRef<GdkTexture> texture;
        try {
          texture = full_texture(transfer.fetch(url, stop.get()));
        } catch (...) {
          // Stopped or failed alike: no picture.
        }
        hand_over(std::move(texture));
      },
      [hand_over] { hand_over({}); });
}

}  // namespace detail

}  // namespace ludaro
