// A settable value: the mutator stores a different value and notifies the reactors, the adapter's
// writer sends it (or leaves it dirty), the reader applies a received value through the mutator, and
// reflection gets and sets it.
//
//   RecordSettable<&R::x_, id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
//
// where a rare value names its place in the level's side object instead of &R::x_ (RareFields.h).
//
// The kinds that are settable values with more to them build on this one: strings (StringRow.h) and
// entity references (ReferenceRow.h) read their records in their own way, counters (CounterRow.h)
// add an increment.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/Value.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/Runtime/WriterGate.h>

#include <cstdint>
#include <type_traits>

namespace Zel::Runtime {

// The mutator's algorithm: store when different, then one notification pass. Inline in each
// mutator with the pass, as storeAndNotify.
template <class Record, class Field, class T, class Reactor>
[[gnu::always_inline]] inline void valueStored(Record& record, Field field, T const& value, AttributeId id,
                                               void (Reactor::*reactor)()) {
  // The given value on the left, as its type's operator== is asked; a rare value that stays as it
  // starts makes no side object.
  if (value == fieldRead(record, field)) return;
  fieldWritten(record, field) = value;
  record.writeCountInc();
  notifyReactors(record, id, reactor);
}

// A settable value's constants, which its decoder and its reflection read: one decoder and one
// reflection operation serve every row of one value type and mutator.
template <class OwnerT, class T, class Param, class Adapter, class Field = T OwnerT::*>
struct SettableData {
  using Owner = OwnerT;
  using Type = T;
  AttributeId id;
  Field field;
  void (OwnerT::*mutator)(Param);
  void (Adapter::*writer)();
};

// A received value: applied through the mutator when it came on the adapter's own connection (the
// adapter's writer then stays silent), else answered with the record's own value by the writer.
template <class Owner, class T, class Param, class Adapter, class Field>
void receivedApply(Adapter& adapter, T const& value, bool own, SettableData<Owner, T, Param, Adapter, Field> const& row) {
  if (own) {
    if (Ptr<Owner> const record = adapter.notifier()) (record.ptr()->*row.mutator)(value);
  } else {
    (adapter.*row.writer)();
  }
}

// How a settable row's attribute records are read: the value first (a bounded value refuses an
// out-of-range one there, before either path), then applied. One decoder serves every row of one
// value type and mutator; the string and reference rows read theirs in their own way.
struct ValueDecoding {
  // Flattened: the value's read and the record's hold stay in the decoder's body, which every
  // received value passes, even in a unit large enough to leave them out of line.
  template <class Adapter, class Data>
  [[gnu::flatten]] static void decoded(StreamAdapter& received, NboAttrLog::In& input, bool own, unsigned int,
                                       WrappedValue const&, void const* row) {
    Adapter& adapter = static_cast<Adapter&>(received);
    Data const& data = *static_cast<Data const*>(row);
    receivedApply(adapter, receivedValue<typename Data::Type>(input, adapter), own, data);
  }
  // A record of the value's fixed size from the adapter's own connection, whose caller holds the
  // record (Decoder::straightApply): read as decoded reads it, and applied through the mutator.
  template <class Adapter, class Data>
  [[gnu::flatten]] static void straightApplied(StreamAdapter& received, std::uint8_t const* payload,
                                               NboAttrLog::In& input, void const* row) {
    Adapter& adapter = static_cast<Adapter&>(received);
    Data const& data = *static_cast<Data const*>(row);
    (adapter.recordRaw()->*data.mutator)(receivedStraight<typename Data::Type>(payload, input, adapter));
  }
  // The mutator's first step: a value equal to the field's changes nothing.
  template <class Data>
  static bool unchangedAt(Entity const& record, std::uint8_t const* payload, void const* row) {
    Data const& data = *static_cast<Data const*>(row);
    return receivedEquals(payload, fieldRead(static_cast<typename Data::Owner const&>(record), data.field));
  }
};

// Get and set through reflection; every other operation is refused.
template <class Handle, class Data>
Ptr<GenericIf> settableReflected(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value,
                                 char const* name, void const* row) {
  using T = typename Data::Type;
  Data const& data = *static_cast<Data const*>(row);
  if (op.opId == GenericIf::AttributeOp::get) return fieldReflected<T>(handle, data.field);
  if (op.opId != GenericIf::AttributeOp::set) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  T const given = Reflected<T>::value(value.ptr(), name);
  (handle.obj().ptr()->*data.mutator)(given);
  return Ptr<GenericIf>();
}

template <class Param>
struct ParameterOf;
template <class Owner, class Param>
struct ParameterOf<void (Owner::*)(Param)> {
  using Type = Param;
};

template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn,
          class Decoding = ValueDecoding>
struct RecordSettable : NotifyingRow<field, attrId, bit, writerFn, reactorFn> {
  using Row = NotifyingRow<field, attrId, bit, writerFn, reactorFn>;
  using typename Row::Adapter;
  using typename Row::Owner;
  using typename Row::Type;
  using Data = SettableData<Owner, Type, typename ParameterOf<decltype(mutatorFn)>::Type, Adapter,
                            std::remove_const_t<decltype(field)>>;
  // The record's own xIs, virtual on a record that stands in for a base: the reader and reflection
  // go through it, never around it.
  static constexpr auto mutator = mutatorFn;
  static constexpr Data data{attrId, field, mutatorFn, writerFn};

  template <class>
  static constexpr std::array<Decoder, 1> decoders() {
    constexpr std::size_t size = WireKind<Type>::directSize;
    if constexpr (std::is_same_v<Decoding, ValueDecoding> && size != 0 && size <= 0xff) {
      constexpr auto unchangedAt = [] {
        if constexpr (receivedInPlace<Type>) {
          return &Decoding::template unchangedAt<Data>;
        } else {
          return &unchangedUnknown;
        }
      }();
      return {{{attrId, &Decoding::template decoded<Adapter, Data>, &data, static_cast<std::uint8_t>(size),
                &Decoding::template straightApplied<Adapter, Data>, unchangedAt}}};
    } else {
      return {{{attrId, &Decoding::template decoded<Adapter, Data>, &data}}};
    }
  }

  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 1> reflections(char const* name) {
    return {{{attrId, name, &settableReflected<Handle, Data>, &data}}};
  }

  // A value of a fixed number of bytes writes them as a flow-out step's run entry, as its writer would.
  template <class>
  static constexpr std::array<Writer<Adapter>, 1> writers() {
    constexpr std::size_t size = WireKind<Type>::directSize;
    if constexpr (size != 0) {
      return {{{attrId, bit, writerFn, size, &stored}}};
    } else {
      return Row::template writers<Adapter>();
    }
  }
  static NboAttrLog::Out::Octet* stored(Adapter& adapter, NboAttrLog::Out::Octet* at) {
    Owner const* const record = adapter.recordRaw();
    record->readCountInc();  // the accessor's read
    return WireKind<Type>::stored(at, fieldRead(*record, field));
  }

  static void registered(Registration& registration, char const* name) {
    registration.attr(name, WireKind<Type>::type(), nullptr, AttrKinds::settable, attrId);
  }
};

// The first store of a rare value that changes it: its side object made, then stored as any. Out of
// line, so that a mutator's way for an unchanged value stays as short as a field's.
template <class Row>
[[gnu::noinline]] void firstStored(typename Row::Owner& record, typename Row::Type const& value) {
  fieldMade(record, Row::member);
  valueStored(record, Row::member, value, Row::id, Row::reactor);
}

// xIs(value): the settable row's mutator.
template <class Row>
[[gnu::always_inline]] inline void storeAndNotify(typename Row::Owner& record, typename Row::Type const& value) {
  if constexpr (isRareField<decltype(Row::member)>) {
    if (fieldUnmade(record, Row::member) && !(value == fieldRead(record, Row::member))) {
      return firstStored<Row>(record, value);
    }
  }
  valueStored(record, Row::member, value, Row::id, Row::reactor);
}

// onX(): the writer of a settable value: one attribute record now, the dirty bit for a later
// flow-out step, or nothing. A value of a fixed number of bytes goes straight out where it can.
template <class Row, class Adapter>
void writeAttribute(Adapter& adapter) {
  using Wire = WireKind<typename Row::Type>;
  if constexpr (Wire::directSize != 0) {
    if (echoCleared(adapter) || writtenStraight<Row::id, Wire>(adapter, Row::dirtyBit, Row::member)) return;
  }
  writeValue(adapter, Row::id, Row::dirtyBit, Row::descriptor, Row::member);
}

} // namespace Zel::Runtime
