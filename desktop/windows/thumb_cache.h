// Pictures of games: fetched straight from their addresses, decoded and scaled
// off the main thread, and kept for the whole process.
//
// Every result at a size, failures included, stays in one cache, so the list
// and the grid, which are rebuilt whole at every change, show known pictures
// at once and never fetch a picture twice at one size.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <gtk/gtk.h>

#include "gref.h"
#include "picture_fetch.h"

namespace ludaro {

// The address as fetched and the edge in device pixels.
using ThumbKey = std::pair<std::string, int>;

// A texture of exactly size x size pixels, or the failure mark (no texture).
struct ThumbValue {
  GRef<GdkTexture> texture;
};

// One map for the process, created on first use and never destroyed: it
// outlives every window, and picture workers may store into it at any time.
std::map<ThumbKey, ThumbValue>& thumb_cache();
// Guards every read and write of thumb_cache; held for the lookup or the
// store alone, never across a download, a decode or a callback.
std::mutex& thumb_lock();

enum class ThumbState { not_cached, texture, failed };

struct ThumbLookup {
  ThumbState state = ThumbState::not_cached;
  GRef<GdkTexture> texture;  // set for ThumbState::texture
};

ThumbLookup lookup_thumb(const std::string& url, int size);

// The picture in `bytes` at its full size, or null when it is not a picture
// of a format covers come in, is larger than any cover, or cannot be decoded.
// Owned by the caller.
GdkPixbuf* decode_picture(const std::string& bytes);
// The picture stretched to exactly size x size (bilinear), as a texture, with
// the same limits; null when it cannot be had.
GRef<GdkTexture> make_thumb(const std::string& bytes, int size);
// The picture at its full size, as a texture, with the same limits; throws
// when it cannot be had.
GRef<GdkTexture> load_full_picture(const std::string& url);

namespace detail {

void load_thumb(GObject* owner, std::string url, int size,
                std::function<void(GObject*, GdkTexture*)> on_done,
                std::shared_ptr<PicturePool::Want> want);
void load_cover(GObject* owner, std::string url, std::shared_ptr<TransferStop> stop,
                std::function<void(GObject*, GdkTexture*)> on_done);

}  // namespace detail

// Obtains the picture at `url` at its full size, never cached, and calls
// `on_done` with `tag` and the texture, or with null for a picture that
// cannot be had, always later on the main loop. It waits for one of the cover
// workers, never for the thumbnails'. Once `stop` is stopped, a picture still
// waiting is never fetched and one on its way ends at once; `on_done` then
// gets null. `owner` is kept alive until `on_done` has run.
template <typename Owner, typename Tag>
void load_cover(Owner* owner, Tag tag, std::string url, std::shared_ptr<TransferStop> stop,
                void (*on_done)(Owner*, Tag, GdkTexture*)) {
  static_assert(std::is_trivially_copyable_v<Tag> && !std::is_pointer_v<Tag>,
                "the tag is a small value, never a pointer");
  detail::load_cover(G_OBJECT(owner), std::move(url), std::move(stop),
                     [on_done, tag](GObject* object, GdkTexture* texture) {
                       on_done(reinterpret_cast<Owner*>(object), tag, texture);
                     });
}

// Obtains the picture at `url` scaled to `size` and calls `on_done` with the
// texture, or with null for a picture that cannot be had, always later on the
// main loop. A cached result is handed over without a download; otherwise
// the request waits for one of the picture workers, which fetches, decodes
// and stores it, unless the key was stored while it waited. Two requests for
// one key that both get their turn before either has stored download twice.
// `owner` is kept alive until `on_done` has run; `on_done` decides whether it
// still wants the picture. Through `want` (optional) the owner tells the
// picture workers while the request waits that it is on screen (it goes
// before every other) or gone (after every other).
template <typename Owner>
void load_thumb(Owner* owner, std::string url, int size, void (*on_done)(Owner*, GdkTexture*),
                std::shared_ptr<PicturePool::Want> want = {}) {
  detail::load_thumb(
      G_OBJECT(owner), std::move(url), size,
      [on_done](GObject* object, GdkTexture* texture) {
        on_done(reinterpret_cast<Owner*>(object), texture);
      },
      std::move(want));
}

}  // namespace ludaro
