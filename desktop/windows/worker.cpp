#include "worker.h"

#include <thread>

#include "errors.h"
#include "gref.h"

namespace ludaro {

CallFailure default_wording(const std::exception_ptr& failure) noexcept {
  try {
    return CallFailure{humanize(failure), unreachable(failure)};
  } catch (...) {
    return CallFailure{_(DEFAULT_FALLBACK), false};
  }
}

CallFailure signup_wording(const std::exception_ptr& failure) noexcept {
  try {
    return CallFailure{signup_error(failure), false};
  } catch (...) {
    return CallFailure{_(DEFAULT_FALLBACK), false};
  }
}

namespace detail {

namespace {

struct Delivery {
  GRef<GObject> owner;
  std::function<void(GObject*)> deliver;
};

gboolean run_delivery(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  try {
    delivery->deliver(delivery->owner.get());
  } catch (...) {
    // A window's callback has nothing to throw; should one, the main loop goes on.
  }
  return G_SOURCE_REMOVE;
}

// The owner's reference goes here, on the main thread.
void drop_delivery(gpointer data) {
  delete static_cast<Delivery*>(data);
}

}  // namespace

void post_to_main(GObject* owner, std::function<void(GObject*)> deliver) noexcept {
  Delivery* delivery = nullptr;
  try {
    delivery = new Delivery{GRef<GObject>::adopt(owner), std::move(deliver)};
  } catch (...) {
    // Out of memory: the window keeps its reference and never hears back.
    return;
  }
  // At the priority of input, as GIO hands back its own results: an idle
  // priority sits below the frame clock's, so while frames kept coming (a
  // spinner or a long fill on a loaded machine) an answer could wait for
  // them to stop.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_delivery, delivery, drop_delivery);
}

void start_detached(std::function<void()> body,
                    const std::function<void(std::exception_ptr)>& failed) noexcept {
  try {
    std::thread([body = std::move(body)]() mutable noexcept {
      try {
        body();
      } catch (...) {
        // The body catches the call's failures itself; this is only the last guard.
      }
    }).detach();
  } catch (...) {
    try {
      failed(std::current_exception());
    } catch (...) {
    }
  }
}

}  // namespace detail

}  // namespace ludaro
