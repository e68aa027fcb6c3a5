// Memory that runs out at a chosen point, whatever the allocator still holds
// in reserve: an executable that links refused_allocations.cpp gets an
// operator new that can refuse.
#pragma once

#include <cstddef>

namespace ludaro::test {

// While one is alive, allocations of at least `bytes` on its thread throw
// std::bad_alloc.
class RefusedAllocations {
 public:
  explicit RefusedAllocations(std::size_t bytes);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

}  // namespace ludaro::test
