// The flow-out state of a record adapter: per level of the record, the dirty bits of the level's
// notifying attributes on the adapter's FlowOut. A generated level names a setter per attribute on
// its dirty set (R::ZelNboAttrLogSa::ZelDirtyBitSetN) and derives its FlowOut from the level
// below's.
#pragma once

#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/KeyedRows.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WriterGate.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Zel::Runtime {

// The own dirty bits of one level of an adapter's FlowOut.
template <unsigned bitCount = 32>
class DirtyBitSet {
public:
  static constexpr unsigned words = bitCount == 0 ? 1 : (bitCount + 31) / 32;

  // The first 32 bits.
  std::uint32_t value() const { return bits_[0]; }
  bool any() const {
    for (std::uint32_t word : bits_) {
      if (word != 0) return true;
    }
    return false;
  }
  // has() only reads through the view.
  bool has(unsigned bit) const { return DirtyWords{const_cast<std::uint32_t*>(bits_.data()), words}.has(bit); }
  void bitIs(unsigned bit, bool dirty) { view().bitIs(bit, dirty); }
  DirtyWords view() { return DirtyWords{bits_.data(), words}; }
  // Word by word: sets the bits of `mask`; whether any of them is set.
  void bitsSet(std::array<std::uint32_t, words> const& mask) {
    for (unsigned i = 0; i < words; ++i) bits_[i] |= mask[i];
  }
  bool anyOf(std::array<std::uint32_t, words> const& mask) const {
    std::uint32_t any = 0;
    for (unsigned i = 0; i < words; ++i) any |= bits_[i] & mask[i];
    return any != 0;
  }
  bool allOf(std::array<std::uint32_t, words> const& mask) const {
    std::uint32_t missing = 0;
    for (unsigned i = 0; i < words; ++i) missing |= mask[i] & ~bits_[i];
    return missing == 0;
  }

private:
  std::array<std::uint32_t, words> bits_{};
};

// Whether a flow-out's start identifier covers an attribute: taken unsigned, a start at or below the
// attribute's identifier does. 0 covers all, a negative start none.
constexpr bool flowOutStartCovers(AttributeId start, AttributeId id) {
  return static_cast<std::uint32_t>(start) <= static_cast<std::uint32_t>(id);
}

// The dirty bits of every notifying attribute of a level, in the words of its dirty set; a keyed
// row's bit is its synced flag, and not among them.
template <class Record, class DirtySet>
inline constexpr auto levelDirtyMask = [] {
  std::array<std::uint32_t, DirtySet::words> mask{};
  for (auto const& writer : levelWriters<Record>) {
    if (writer.keyed()) continue;
    if (writer.dirtyBit < 32 * DirtySet::words) mask[writer.dirtyBit / 32] |= std::uint32_t{1} << (writer.dirtyBit % 32);
  }
  return mask;
}();

// The FlowOut of one level: the level below's (the framework's at the root), plus the own dirty bits,
// and of each keyed row its synced flag (in the dirty bits) and its dirty keys.
template <class Record, class DirtySet, class BaseFlowOut = NboAttrLog::FlowOut>
class RecordFlowOut : public BaseFlowOut {
public:
  // The start marks every attribute it covers; a keyed row it does not cover starts synced, so that
  // only its dirty keys go out.
  RecordFlowOut(Ptr<NboAttrLog::Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc,
                bool flag, AttributeId start);

  // Only the bits of the level's own attributes count, and a keyed row not synced or with dirty keys.
  bool hasDirtyAttributes() const override;

  // This level's bits; each level's writers reach their own through their level's flowOut().
  DirtySet& dirtyBits() { return dirty_; }
  DirtySet const& dirtyBits() const { return dirty_; }

  // The dirty keys of the level's keyed row A.
  template <class A>
  DirtyKeys& keysOf() {
    return keys_[keyedIndexOf<Record>(A::id)];
  }

private:
  DirtySet dirty_;
  // One set a keyed row; none for a level without (made with the FlowOut: the class is complete
  // before the level's table is).
  std::unique_ptr<DirtyKeys[]> keys_;
};

// Out of the class, so that only the record's source compiles them (its header declares their
// instantiation extern).

template <class Record, class DirtySet, class BaseFlowOut>
RecordFlowOut<Record, DirtySet, BaseFlowOut>::RecordFlowOut(Ptr<NboAttrLog::Out> const& out,
                                                            Ptr<Entity::ZelNboAttrLogSa> const& adapter,
                                                            ConnectDesc const& desc, bool flag, AttributeId start)
    : BaseFlowOut(out, adapter, desc, flag, start) {
  static constexpr auto const& writers = levelWriters<Record>;
  if constexpr (levelKeyedCount<Record> != 0) {
    keys_ = std::make_unique<DirtyKeys[]>(levelKeyedCount<Record>);
    for (auto const& writer : writers) {
      if (writer.keyed()) dirty_.bitIs(writer.dirtyBit, !flowOutStartCovers(start, writer.id));
    }
  }
  if constexpr (!writers.empty() && writers.front().id >= 0) {
    // Identifiers ascend from 0 on: a start that covers the first covers them all.
    if (flowOutStartCovers(start, writers.front().id)) {
      dirty_.bitsSet(levelDirtyMask<Record, DirtySet>);
      return;
    }
  }
  for (auto const& writer : writers) {
    if (!writer.keyed() && flowOutStartCovers(start, writer.id)) dirty_.bitIs(writer.dirtyBit, true);
  }
}

template <class Record, class DirtySet, class BaseFlowOut>
bool RecordFlowOut<Record, DirtySet, BaseFlowOut>::hasDirtyAttributes() const {
  if (BaseFlowOut::hasDirtyAttributes() || dirty_.anyOf(levelDirtyMask<Record, DirtySet>)) return true;
  if constexpr (levelKeyedCount<Record> != 0) {
    std::size_t keyed = 0;
    for (auto const& writer : levelWriters<Record>) {
      if (!writer.keyed()) continue;
      if (!dirty_.has(writer.dirtyBit) || keys_[keyed].any()) return true;
      ++keyed;
    }
  }
  return false;
}

} // namespace Zel::Runtime
