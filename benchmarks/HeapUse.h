// The benchmark binary counts its heap: every operator new and delete of the process (the library's,
// the peers', the benchmark's own) passes through counters of the calling thread.
#pragma once

#include <cstdint>

namespace qurvelbench {

struct HeapUse {
  std::uint64_t allocations = 0;
  std::int64_t liveBytes = 0; // as the allocator rounds them up
};

// This thread's allocations and live bytes so far.
HeapUse heapUse();

} // namespace qurvelbench
