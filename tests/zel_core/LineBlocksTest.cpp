#include <Zel/LineBlocks.h>
#include <Zel/Ptr.h>
#include <Zel/Sanitized.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Zel::LineBlocks;

std::uintptr_t address(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Gives back every slot it still holds as it goes, so that a failed test leaves no block held.
class Slots {
public:
  explicit Slots(std::size_t size) : size_(size) {}
  ~Slots() {
    for (void* slot : taken_) {
      if (slot) LineBlocks::give(slot);
    }
  }
  void* take() { return taken_.emplace_back(LineBlocks::take(size_)); }
  std::vector<void*>& taken() { return taken_; }

private:
  std::size_t size_;
  std::vector<void*> taken_;
};

TEST(LineBlocks, ServesWholeLinesUpToEight) {
  struct Case {
    std::size_t size;
    bool served;
  };
  Case const cases[] = {{0, false},   {1, false},   {63, false},  {64, true},  {120, false},
                        {128, true},  {136, false}, {192, true},  {512, true}, {576, false}};
  // Under AddressSanitizer too: its checks see the slots the product uses (poisoned when not in use).
  for (Case const& c : cases) EXPECT_EQ(LineBlocks::serves(c.size), c.served) << c.size;
  EXPECT_THROW(LineBlocks::take(136), std::bad_alloc);
  EXPECT_THROW(LineBlocks::take(0), std::bad_alloc);
}

// Slots made one after another lie at one stride from a boundary of their own alignment, so that a
// run of objects takes no line more than it needs and a stride prefetcher can follow it.
TEST(LineBlocks, CarvesSlotsInOrderOnTheirAlignment) {
  for (std::size_t size : {std::size_t{64}, std::size_t{128}, std::size_t{192}, std::size_t{512}}) {
    std::size_t const alignment = size & (~size + 1);
    Slots slots(size);
    void* const first = slots.take();
    EXPECT_EQ(address(first) % alignment, 0u) << size;
    for (int i = 1; i < 20; ++i) {
      void* const slot = slots.take();
      EXPECT_EQ(address(slot), address(first) + i * size) << size << " slot " << i;
      std::memset(slot, 0xab, size);  // the whole slot is the caller's
    }
  }
}

TEST(LineBlocks, ReusesGivenSlotsAndReturnsEmptyBlocks) {
  std::size_t const blocksBefore = LineBlocks::blockCount();
  std::size_t const inUseBefore = LineBlocks::slotsInUse();
  {
    Slots slots(256);
    // More than one block's worth.
    for (int i = 0; i < 600; ++i) slots.take();
    EXPECT_GE(LineBlocks::blockCount(), blocksBefore + 2);
    EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore + 600);

    // A slot given back is made again once the block being carved is full, and the slots carved
    // until then follow the last in order.
    void* const given = std::exchange(slots.taken()[10], nullptr);
    ASSERT_TRUE(LineBlocks::give(given));
    std::uintptr_t last = address(slots.taken().back());
    int carved = 0;
    for (void* slot = LineBlocks::take(256); slot != given; slot = LineBlocks::take(256)) {
      EXPECT_EQ(address(slot), last + 256) << "slot " << carved;
      last = address(slot);
      slots.taken().push_back(slot);
      ASSERT_LT(++carved, 1000) << "the given slot was never made again";
    }
    slots.taken()[10] = given;
  }
  // Every slot back: every block went back to the heap but the one being carved, kept for the next.
  EXPECT_LE(LineBlocks::blockCount(), blocksBefore + 1);
  EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore);

  // The next slots are carved in order again, not out of the holes of the last ones.
  Slots again(256);
  void* const first = again.take();
  for (int i = 1; i < 10; ++i) EXPECT_EQ(address(again.take()), address(first) + i * 256);
}

TEST(LineBlocks, RefusesWhatItDidNotMake) {
  // A size nothing else here uses, so that the slot is the last carved of its block.
  Slots slots(448);
  auto* const slot = static_cast<unsigned char*>(slots.take());
  std::vector<unsigned char> elsewhere(448);
  int onTheStack = 0;
  EXPECT_FALSE(LineBlocks::give(nullptr));
  EXPECT_FALSE(LineBlocks::give(elsewhere.data()));
  EXPECT_FALSE(LineBlocks::give(&onTheStack));
  EXPECT_FALSE(LineBlocks::give(slot + 8));    // inside a slot, not its start
  EXPECT_FALSE(LineBlocks::give(slot + 448));  // the next slot, not carved yet
  EXPECT_FALSE(LineBlocks::give(slot - 64));   // before the slot: another slot's end, or the header
}

// Many slots of several sizes made and given back in a random order, against a model of what is
// held: no slot is handed out twice while held, none overlaps another (each keeps its mark from
// first to last word), and once all are back the blocks are back but for one being carved a size.
TEST(LineBlocks, RandomTakesAndGivesKeepEverySlotApart) {
  std::size_t const inUseBefore = LineBlocks::slotsInUse();
  std::size_t const blocksBefore = LineBlocks::blockCount();
  struct Held {
    unsigned char* slot;
    std::size_t size;
    std::uint32_t mark;
  };
  std::vector<Held> held;
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  auto check = [](Held const& h) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, h.slot, sizeof first);
    std::memcpy(&last, h.slot + h.size - sizeof last, sizeof last);
    return first == h.mark && last == h.mark;
  };
  std::size_t const sizes[] = {64, 128, 512};
  for (std::uint32_t op = 0; op < 40000; ++op) {
    bool const grow = held.size() < 200 || (held.size() < 3000 && next() % 3 != 0);
    if (grow) {
      std::size_t const size = sizes[next() % 3];
      auto* const slot = static_cast<unsigned char*>(LineBlocks::take(size));
      ASSERT_EQ(address(slot) % LineBlocks::lineSize, 0u);
      held.push_back({slot, size, op});
      std::memcpy(slot, &op, sizeof op);
      std::memcpy(slot + size - sizeof op, &op, sizeof op);
    } else {
      std::size_t const at = next() % held.size();
      ASSERT_TRUE(check(held[at])) << "slot " << at << " was overwritten";
      ASSERT_TRUE(LineBlocks::give(held[at].slot));
      held[at] = held.back();
      held.pop_back();
    }
  }
  for (Held const& h : held) {
    EXPECT_TRUE(check(h));
    EXPECT_TRUE(LineBlocks::give(h.slot));
  }
  EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore);
  EXPECT_LE(LineBlocks::blockCount(), blocksBefore + std::size(sizes));
}

TEST(LineBlocks, TakesAndGivesFromManyThreads) {
  std::size_t const inUseBefore = LineBlocks::slotsInUse();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> held;
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 40; ++i) {
          void* const slot = LineBlocks::take(64 * static_cast<std::size_t>(1 + (t + i) % 4));
          *static_cast<int*>(slot) = t;
          held.push_back(slot);
        }
        for (void* slot : held) {
          EXPECT_EQ(*static_cast<int*>(slot), t);
          EXPECT_TRUE(LineBlocks::give(slot));
        }
        held.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore);
}

// Counted objects of whole lines come from the blocks and go back to them.
class TwoLines : public Zel::PtrInterface {
public:
  unsigned char payload[128 - sizeof(Zel::PtrInterface)] = {};
};
static_assert(sizeof(TwoLines) == 128);

// Its constructor throws: the slot goes back as the new-expression fails.
class TwoLinesThatThrow : public TwoLines {
public:
  TwoLinesThatThrow() { throw std::runtime_error("refused"); }
};

TEST(LineBlocks, HoldCountedObjectsOfWholeLines) {
  ASSERT_TRUE(LineBlocks::serves(sizeof(TwoLines)));
  std::size_t const inUseBefore = LineBlocks::slotsInUse();
  EXPECT_THROW(new TwoLinesThatThrow, std::runtime_error);
  EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore);
  {
    Zel::Ptr<TwoLines> const a(new TwoLines);
    Zel::Ptr<TwoLines> const b(new TwoLines);
    EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore + 2);
    EXPECT_EQ(address(a.ptr()) % 128, 0u);
    EXPECT_EQ(address(b.ptr()) % 128, 0u);
  }
  EXPECT_EQ(LineBlocks::slotsInUse(), inUseBefore);
}

// Under AddressSanitizer a slot not in use is poisoned: one given back, as a counted object's is when
// its last holder goes, and one not carved yet; a slot taken is the caller's from end to end.
TEST(LineBlocksDeathTest, SlotsNotInUseArePoisonedUnderAddressSanitizer) {
  if (!Zel::addressSanitized) GTEST_SKIP() << "only AddressSanitizer reports a use after free";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A size nothing else here uses, so that the slot after the one taken is not carved yet.
  Slots slots(384);
  auto* const taken = static_cast<unsigned char volatile*>(slots.take());
  taken[0] = 1;
  taken[383] = 1;
  EXPECT_DEATH(static_cast<void>(taken[384]), "use-after-poison");
  TwoLines* const object = new TwoLines;
  { Zel::Ptr<TwoLines> const last(object); }  // its last holder goes
  // Poisoned, or gone with its block.
  EXPECT_DEATH(static_cast<void>(static_cast<unsigned char volatile*>(object->payload)[0]),
               "AddressSanitizer: (use-after-poison|heap-use-after-free)");
}

} // namespace
