// Replaces the global operator new and delete of the benchmark binary with counting ones. The other
// forms (arrays, nothrow, sized) forward to these two in the standard library.
#include "HeapUse.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {
thread_local qurvelbench::HeapUse counted;
} // namespace

qurvelbench::HeapUse qurvelbench::heapUse() { return counted; }

void* operator new(std::size_t size) {
  void* const p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++counted.allocations;
  counted.liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  counted.liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
