// Runs a piece of a test in a child process whose address space is capped, so
// that a read without bounds fails the test instead of exhausting the machine.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ludaro::test {

// Enough for the program's own bounded reads and decodes, far below what an
// unbounded one would take.
inline constexpr std::size_t DEFAULT_MEMORY_CAP = std::size_t{1} << 30;  // 1 GiB

// False in builds whose sanitizers reserve far more address space than any cap
// would allow; such builds leave these cases to the main build.
bool memory_cap_available();

struct CappedOutcome {
  bool exited = false;  // ended by returning from `body`
  int code = -1;        // what `body` returned, when exited
  int signal = 0;       // the signal that ended it, otherwise
  std::string describe() const;
};

// Forks, caps the child's address space at `bytes` (RLIMIT_AS) and runs `body`
// there; its return value becomes the child's exit code. An exception out of
// `body` (std::bad_alloc included) ends the child with code 125. Start servers
// in the parent, clients in `body`: only the calling thread lives on in the
// child.
CappedOutcome run_with_memory_cap(const std::function<int()>& body,
                                  std::size_t bytes = DEFAULT_MEMORY_CAP);

// The same, with the cap at the address space the process already holds plus
// `bytes`: a process with a display and many threads may hold more than
// DEFAULT_MEMORY_CAP before it allocates anything, and under a fixed cap every
// large allocation would fail, bounded or not.
CappedOutcome run_with_memory_headroom(const std::function<int()>& body,
                                       std::size_t bytes = DEFAULT_MEMORY_CAP);

}  // namespace ludaro::test
