// The one way windows run a server call: on a new detached thread, with the
// outcome handed back to the main loop.
//
//   run_call(self, [client, name] { return client->login(name, ...); }, default_wording,
//            +[](LudaroLoginWindow* self, CallOutcome<Json>&& outcome) { ... });
//   run_call(self, generation, [client, id] { ... }, default_wording,
//            +[](LudaroGamePage* self, std::uint64_t generation, CallOutcome<Plays>&&) { ... });
//
// The work gets copies of everything it needs when it starts and never touches
// a widget. Whatever it throws, std::exception or not, is turned into a
// sentence on the worker. The outcome arrives through a one-shot idle callback
// that holds a strong reference to `owner`, so a window closed in the meantime
// is still valid memory when its late answer comes. `done` must be a plain
// function (a captureless lambda), so no raw pointer can ride along with it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <glib-object.h>

namespace ludaro {

// What a failed call leaves for its window.
struct CallFailure {
  std::string message;       // one sentence for the user
  bool unreachable = false;  // no answer came from the server at all
};

template <typename T>
using CallOutcome = std::variant<T, CallFailure>;

// Turns a caught failure into a CallFailure; runs on the worker, never throws.
using Wording = CallFailure (*)(const std::exception_ptr&) noexcept;

// humanize with its default fallback, and unreachable.
CallFailure default_wording(const std::exception_ptr& failure) noexcept;
// signup_error.
CallFailure signup_wording(const std::exception_ptr& failure) noexcept;

namespace detail {

// Queues `deliver(owner)` as a one-shot idle callback on the main context.
// Takes over one reference to `owner`, dropped on the main thread after the
// callback ran (or when the source is destroyed unrun).
void post_to_main(GObject* owner, std::function<void(GObject*)> deliver) noexcept;

// Starts `body` on a new detached thread. When no thread can be started,
// `body` is not run and `failed` runs here instead with the reason.
void start_detached(std::function<void()> body,
                    const std::function<void(std::exception_ptr)>& failed) noexcept;

}  // namespace detail

namespace detail {

template <typename Owner, typename Work, typename Deliver>
void start_call(Owner* owner, Work work, Wording wording, Deliver deliver) {
  using T = std::invoke_result_t<Work&>;
  auto hand_over = [deliver](GObject* target, CallOutcome<T> outcome) {
    post_to_main(target, [deliver, outcome = std::move(outcome)](GObject* object) mutable {
      deliver(reinterpret_cast<Owner*>(object), std::move(outcome));
    });
  };

  // Taken here, on the main thread; the worker only passes it on.
  GObject* target = G_OBJECT(g_object_ref(owner));
  start_detached(
      [target, hand_over, wording, work = std::move(work)]() mutable {
        CallOutcome<T> outcome{CallFailure{}};
        try {
          outcome.template emplace<0>(work());
        } catch (...) {
          outcome.template emplace<1>(wording(std::current_exception()));
        }
        hand_over(target, std::move(outcome));
      },
      [target, hand_over, wording](std::exception_ptr reason) {
        // A thread that cannot be started is a failed call, not the end of the program.
        hand_over(target, CallOutcome<T>{wording(reason)});
      });
}

}  // namespace detail

template <typename Owner, typename Work, typename Done>
void run_call(Owner* owner, Work work, Wording wording, Done done) {
  using T = std::invoke_result_t<Work&>;
  using Callback = void (*)(Owner*, CallOutcome<T> &&);
  static_assert(std::is_convertible_v<Done, Callback>,
                "done must be a plain function or a captureless lambda");
  const Callback callback = done;
  detail::start_call(owner, std::move(work), wording,
                     [callback](Owner* target, CallOutcome<T>&& outcome) {
                       callback(target, std::move(outcome));
                     });
}

// The same, handing `tag` back with the outcome: a small value such as the
// generation a fetch was started for. It is never a pointer.
template <typename Owner, typename Tag, typename Work, typename Done>
void run_call(Owner* owner, Tag tag, Work work, Wording wording, Done done) {
  static_assert(std::is_trivially_copyable_v<Tag> && !std::is_pointer_v<Tag>,
                "the tag is a small value, never a pointer");
  using T = std::invoke_result_t<Work&>;
  using Callback = void (*)(Owner*, Tag, CallOutcome<T> &&);
  static_assert(std::is_convertible_v<Done, Callback>,
                "done must be a plain function or a captureless lambda");
  const Callback callback = done;
  detail::start_call(owner, std::move(work), wording,
                     [callback, tag](Owner* target, CallOutcome<T>&& outcome) {
                       callback(target, tag, std::move(outcome));
                     });
}

}  // namespace ludaro
