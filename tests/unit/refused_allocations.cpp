#include "refused_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// Nothing is refused while it is zero.
thread_local std::size_t refuse_from = 0;

}  // namespace

// Each form allocates with malloc and frees with free, so any pair of them
// matches, whichever a caller or a sanitizer's own forms use.
void* operator new(std::size_t bytes) {
  if (refuse_from != 0 && bytes >= refuse_from) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) {
    return memory;
  }
  throw std::bad_alloc();
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace ludaro::test {

RefusedAllocations::RefusedAllocations(std::size_t bytes) {
  refuse_from = bytes;
}

RefusedAllocations::~RefusedAllocations() {
  refuse_from = 0;
}

}  // namespace ludaro::test
