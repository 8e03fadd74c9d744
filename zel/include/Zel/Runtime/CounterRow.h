// A counter: a settable U16 or U32 that also has an increment xInc(delta).
//
//   RecordCounter<&R::x_, "x", id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX>
#pragma once

#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/SettableRow.h>

#include <cstdint>

namespace Zel::Runtime {

template <auto member, FixedString attrName, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn>
struct RecordCounter : RecordSettable<member, attrName, attrId, bit, mutatorFn, writerFn> {};

// A counter's increment: the sum with wrap-around, stored and announced unless it equals the old
// value. It reads through the accessor's count and leaves the write counter alone.
template <class Record, class T, class Reactor>
T counterIncrement(Record& record, T& field, std::uint32_t delta, AttributeId id, void (Reactor::*reactor)()) {
  record.readCountInc();
  T const old = field;
  T const sum = static_cast<T>(old + delta);
  field = sum;
  if (sum != old) notifyReactors(record, id, reactor);
  return sum;
}

} // namespace Zel::Runtime
