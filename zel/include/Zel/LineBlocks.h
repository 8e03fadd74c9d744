// The heap of counted objects whose size is a whole number of cache lines (an attribute-log adapter
// is two): blocks of slots of one size, each slot on a line boundary, carved in order. An object
// then takes no line more than its size, and objects made one after another lie at one stride, which
// a stride prefetcher follows when a pass over many records touches them in turn. Slots given back
// are made again only once the block being carved is full. A block whose slots are all free again
// is carved from its start again when it is the one being carved, and goes back to the global heap
// otherwise, so that after a wholesale release the next objects are carved in order again. Under
// AddressSanitizer every slot not in use (not carved yet, or given back) is poisoned, so that a use
// after free of a slot's object is reported as the sanitizer's own heap would report it.
// Thread-safe; never on a change's path.
#pragma once

#include <cstddef>

namespace Zel {

class LineBlocks {
public:
  static constexpr std::size_t lineSize = 64;
  static constexpr std::size_t largestSlot = 8 * lineSize;

  // Whether counted objects of `size` bytes come from here.
  static constexpr bool serves(std::size_t size) {
    return size != 0 && size % lineSize == 0 && size <= largestSlot;
  }

  // A slot of `size` bytes (a multiple of lineSize up to largestSlot) on a line boundary.
  static void* take(std::size_t size);
  // Gives back a slot that take() made; false (and nothing done) for a pointer that is no slot's
  // start. A slot given back twice is a double free, as with any heap.
  static bool give(void* slot) noexcept;

  // The blocks held now, and the slots in use in them: for tests.
  static std::size_t blockCount() noexcept;
  static std::size_t slotsInUse() noexcept;
};

} // namespace Zel
