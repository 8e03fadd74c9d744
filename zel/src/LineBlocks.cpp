#include <Zel/LineBlocks.h>
#include <Zel/Sanitized.h>

#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

namespace Zel {

namespace {

// About 64 KiB of slots a block: some 500 adapters.
constexpr std::size_t blockBytes = std::size_t{64} << 10;

// Under AddressSanitizer the heap keeps its references to its blocks disguised (off by a bit no user
// address has), so that LeakSanitizer, which sees a block as one allocation, finds it leaked when no
// pointer from outside reaches into it while slots in it are in use: a leaked object of a slot shows
// up as its block's leak. Elsewhere the disguise is nothing.
constexpr std::uintptr_t disguise = addressSanitized ? std::uintptr_t{1} << 63 : 0;
std::uintptr_t disguised(void const* p) { return reinterpret_cast<std::uintptr_t>(p) + disguise; }

struct Block;
class BlockRef {
public:
  BlockRef() = default;
  BlockRef(Block* block) : bits_(block ? disguised(block) : 0) {}  // NOLINT: as a Block*
  Block* get() const { return bits_ ? reinterpret_cast<Block*>(bits_ - disguise) : nullptr; }
  Block* operator->() const { return get(); }
  explicit operator bool() const { return bits_ != 0; }
  bool operator==(BlockRef const& other) const = default;

private:
  std::uintptr_t bits_ = 0;
};

struct Block {
  void* allocation;          // what the global heap gave, header and slots
  unsigned char* slots;      // the first slot, on a line boundary
  std::size_t slotSize;
  std::size_t slotCount;
  std::size_t carved = 0;    // slots handed out in order so far
  std::size_t used = 0;
  void* freed = nullptr;     // slots given back, linked through their first word
  BlockRef previousWithFreed = BlockRef();
  BlockRef nextWithFreed = BlockRef();
};

// Per slot size: the block being carved, and the blocks with slots given back (linked through
// themselves, so that giving a slot back never allocates).
struct SizeClass {
  BlockRef carving;
  BlockRef withFreed;

  void withFreedLink(Block* block) {
    block->previousWithFreed = nullptr;
    block->nextWithFreed = withFreed;
    if (withFreed) withFreed->previousWithFreed = block;
    withFreed = block;
  }
  void withFreedUnlink(Block* block) {
    if (block->previousWithFreed) {
      block->previousWithFreed->nextWithFreed = block->nextWithFreed;
    } else {
      withFreed = block->nextWithFreed;
    }
    if (block->nextWithFreed) block->nextWithFreed->previousWithFreed = block->previousWithFreed;
    block->previousWithFreed = block->nextWithFreed = BlockRef();
  }
};

struct Heap {
  std::mutex mutex;
  std::array<SizeClass, LineBlocks::largestSlot / LineBlocks::lineSize> classes;
  std::map<std::uintptr_t, BlockRef> bySlots;  // every block by the (disguised) address of its first slot
  std::size_t slotsInUse = 0;

  SizeClass& classOf(std::size_t size) { return classes[size / LineBlocks::lineSize - 1]; }

  Block* blockMade(std::size_t size) {
    // The header first, then the slots from the next boundary of the slot's own alignment (the
    // largest power of two that divides its size, so that a 128-byte slot keeps to one aligned pair
    // of lines). From the global heap, so that whoever counts that heap counts these blocks.
    std::size_t const alignment = size & (~size + 1);
    void* const allocation = ::operator new(blockBytes + alignment);
    auto const start = reinterpret_cast<std::uintptr_t>(allocation) + sizeof(Block);
    std::uintptr_t const first = (start + alignment - 1) & ~std::uintptr_t{alignment - 1};
    auto* const block = ::new (allocation) Block{allocation, nullptr, size, 0};
    block->slots = reinterpret_cast<unsigned char*>(first);
    block->slotCount = (reinterpret_cast<std::uintptr_t>(allocation) + blockBytes + alignment - first) / size;
    ASAN_POISON_MEMORY_REGION(block->slots, block->slotCount * size);
    try {
      bySlots.emplace(disguised(block->slots), block);
    } catch (...) {
      ::operator delete(allocation);
      throw;
    }
    return block;
  }

  void blockFreed(SizeClass& sizeClass, Block* block) {
    if (sizeClass.carving == block) sizeClass.carving = BlockRef();
    if (block->freed) sizeClass.withFreedUnlink(block);
    bySlots.erase(disguised(block->slots));
    ASAN_UNPOISON_MEMORY_REGION(block->slots, block->slotCount * block->slotSize);
    void* const allocation = block->allocation;
    block->~Block();
    ::operator delete(allocation);
  }

  Block* blockOf(void const* p) {
    std::uintptr_t const at = disguised(p);
    auto found = bySlots.upper_bound(at);
    if (found == bySlots.begin()) return nullptr;
    Block* const block = (--found)->second.get();
    // A slot's start, among those carved so far.
    std::uintptr_t const offset = at - found->first;
    if (offset % block->slotSize != 0 || offset / block->slotSize >= block->carved) return nullptr;
    return block;
  }
};

// Never destroyed: counted objects may go after every static destructor has run.
Heap& heap() {
  static Heap* const made = new Heap;
  return *made;
}

} // namespace

void* LineBlocks::take(std::size_t size) {
  if (size == 0 || size % lineSize != 0 || size > largestSlot) throw std::bad_alloc();
  Heap& h = heap();
  std::lock_guard<std::mutex> const lock(h.mutex);
  SizeClass& sizeClass = h.classOf(size);
  Block* block = sizeClass.carving.get();
  void* slot = nullptr;
  if (block && block->carved < block->slotCount) {
    slot = block->slots + block->carved++ * size;
  } else if (sizeClass.withFreed) {
    block = sizeClass.withFreed.get();
    slot = block->freed;
    ASAN_UNPOISON_MEMORY_REGION(slot, size);
    block->freed = *static_cast<void**>(slot);
    if (!block->freed) sizeClass.withFreedUnlink(block);
  } else {
    block = h.blockMade(size);
    sizeClass.carving = block;
    slot = block->slots + block->carved++ * size;
  }
  ASAN_UNPOISON_MEMORY_REGION(slot, size);
  ++block->used;
  ++h.slotsInUse;
  return slot;
}

bool LineBlocks::give(void* slot) noexcept {
  if (!slot) return false;
  Heap& h = heap();
  std::lock_guard<std::mutex> const lock(h.mutex);
  Block* const block = h.blockOf(slot);
  if (!block) return false;
  --h.slotsInUse;
  SizeClass& sizeClass = h.classOf(block->slotSize);
  if (--block->used == 0) {
    // Under AddressSanitizer none is kept: the heap's disguised reference alone would be a leak.
    if (block != sizeClass.carving || addressSanitized) {
      h.blockFreed(sizeClass, block);
      return true;
    }
    // Kept and carved again from its start: a lone object made and let go in turn, as a connection's
    // output is, takes no block from the heap each time.
    if (block->freed) sizeClass.withFreedUnlink(block);
    block->freed = nullptr;
    block->carved = 0;
    ASAN_POISON_MEMORY_REGION(slot, block->slotSize);
    return true;
  }
  if (!block->freed) sizeClass.withFreedLink(block);
  *static_cast<void**>(slot) = block->freed;
  block->freed = slot;
  // Poisoned once its link is written: only take() reads it, after unpoisoning.
  ASAN_POISON_MEMORY_REGION(slot, block->slotSize);
  return true;
}

std::size_t LineBlocks::blockCount() noexcept {
  Heap& h = heap();
  std::lock_guard<std::mutex> const lock(h.mutex);
  return h.bySlots.size();
}

std::size_t LineBlocks::slotsInUse() noexcept {
  Heap& h = heap();
  std::lock_guard<std::mutex> const lock(h.mutex);
  return h.slotsInUse;
}

} // namespace Zel
