// Cover pictures drawn with cairo, kept in memory once drawn.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ludaro::devserver {

inline constexpr int COVER_WIDTH = 600;
inline constexpr int COVER_HEIGHT = 800;
inline constexpr int THUMBNAIL_SIZE = 200;

// A PNG: a card coloured after the title, with the title wrapped on it and
// the year under it.
std::string draw_cover(std::string_view title, std::optional<long long> year);
// A PNG: the square small version.
std::string draw_thumbnail(std::string_view title);

// Lets the drawing libraries free their caches at exit, once no drawing can
// happen any more, so leak checkers see only real leaks.
void release_drawing_caches();

class PictureCache {
 public:
  using Png = std::shared_ptr<const std::string>;

  // Keeps drawn pictures up to this many bytes; later ones are drawn again
  // on every request rather than filling the memory of a big demo.
  explicit PictureCache(std::size_t max_bytes = 64u << 20) : max_bytes_(max_bytes) {}

  template <typename Draw>
  Png get(const std::string& key, Draw draw) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = pictures_.find(key); it != pictures_.end()) {
        return it->second;
      }
    }
    Png png = std::make_shared<const std::string>(draw());
    std::lock_guard lock(mutex_);
    if (bytes_ + png->size() <= max_bytes_) {
      auto [it, inserted] = pictures_.emplace(key, png);
      if (inserted) {
        bytes_ += png->size();
      }
      return it->second;
    }
    return png;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Png> pictures_;
  std::size_t bytes_ = 0;
  std::size_t max_bytes_;
};

}  // namespace ludaro::devserver
