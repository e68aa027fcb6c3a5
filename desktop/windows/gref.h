// A strong reference to a GObject, for C++ values that must keep one alive.
#pragma once

#include <utility>

#include <glib-object.h>

namespace ludaro {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes a new reference.
  explicit GRef(T* object) : object_(object) {
    if (object_ != nullptr) {
      g_object_ref(object_);
    }
  }
  GRef(const GRef& other) : GRef(other.object_) {}
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_ != nullptr) {
      g_object_unref(object_);
    }
  }

  // Takes over the reference the caller owns, as from a *_new function.
  static GRef adopt(T* owned) noexcept {
    GRef ref;
    ref.object_ = owned;
    return ref;
  }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace ludaro
