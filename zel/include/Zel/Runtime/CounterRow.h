// A counter: a settable U16 or U32 that also has an increment xInc(delta).
//
//   RecordCounter<&R::x_, id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
#pragma once

#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/SettableRow.h>

#include <cstdint>

namespace Zel::Runtime {

// A counter reads, writes and reflects as a settable value.
template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn>
using RecordCounter = RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn>;

// The increment's algorithm: the sum with wrap-around, stored and announced unless it equals the
// old value. It reads through the accessor's count and leaves the write counter alone.
template <class Record, class T, class Reactor>
T counterAdded(Record& record, T& field, std::uint32_t delta, AttributeId id, void (Reactor::*reactor)()) {
  record.readCountInc();
  T const old = field;
  T const sum = static_cast<T>(old + delta);
  field = sum;
  if (sum != old) notifyReactors(record, id, reactor);
  return sum;
}

// xInc(delta): the counter row's increment.
template <class Row>
typename Row::Type counterIncrement(typename Row::Owner& record, std::uint32_t delta) {
  return counterAdded(record, record.*Row::member, delta, Row::id, Row::reactor);
}

} // namespace Zel::Runtime
