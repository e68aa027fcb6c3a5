/*
 * Forks a child, limits its memory, runs the given function there and turns the wait status into a
 * CappedOutcome. The headroom variant only works out a larger limit and hands over to the fixed
 * one. An outcome left at its defaults means that no child ran or its status could not be
 * collected.
 */
#include "memory_cap.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace ludaro::test {

// GCC announces these sanitizers through macros, Clang through __has_feature, so both are asked.
bool memory_cap_available() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

std::string CappedOutcome::describe() const {
  if (exited) {
    return "exited with " + std::to_string(code);
  }
  if (signal != 0) {
    return std::string("killed by signal ") + strsignal(signal);
  }
  return "could not be run";
}

CappedOutcome run_with_memory_cap(const std::function<int()>& body, std::size_t bytes) {
  // Output still buffered at the fork would be copied into the child and written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    return {};
  }
  if (child == 0) {
    rlimit cap{bytes, bytes};
    // Code 126 sets a cap that could not be applied apart from the 125 of an exception.
    if (setrlimit(RLIMIT_AS, &cap) != 0) {
      _exit(126);
    }
    int code = 125;
    try {
      code = body();
    } catch (...) {
      code = 125;
    }
    // _exit runs no exit handlers and flushes no stdio, so the child's own output has to be pushed
    // out here.
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  pid_t waited;
  // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  CappedOutcome outcome;
  if (waited != child) {
    return outcome;
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

CappedOutcome run_with_memory_headroom(const std::function<int()>& body, std::size_t bytes) {
  // The kernel's own count of the address space in use, in pages.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) {
    return {};
  }
  // With 50,000 pages of 4,096 bytes in use, the cap becomes 204,800,000 plus `bytes`.
  return run_with_memory_cap(body, pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + bytes);
}

}  // namespace ludaro::test
