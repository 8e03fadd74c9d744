// A settable entity reference: a settable value held as Zel::Ptr<T>, counted but not owned. It travels
// as the referenced entity's identifier and reflects as the entity's own handle (WireKind.h, by its
// type); a received reference also puts the adapter's message channel in its record-received mode, as
// a received string does. Its writer takes the identifier before it opens the record: an output that
// cannot give one yet gets nothing, and the attribute stays dirty for the next flow-out pass.
//
//   RecordReference<&R::x_, id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
//
// A reference among the constructor arguments is a RecordArg of type Zel::Ptr<T>.
#pragma once

#include <Zel/Runtime/SettableRow.h>

namespace Zel::Runtime {

// The entity is resolved (and type-tested) first, then the mode is set, then the value applied.
struct ReferenceDecoding {
  template <class Adapter, class Data>
  static void decoded(StreamAdapter& received, NboAttrLog::In& input, bool own, unsigned int, WrappedValue const&,
                      void const* row) {
    Adapter& adapter = static_cast<Adapter&>(received);
    Data const& data = *static_cast<Data const*>(row);
    typename Data::Type const value = receivedValue<typename Data::Type>(input, adapter);
    if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
    receivedApply(adapter, value, own, data);
  }
};

template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn>
struct RecordReference : RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn, ReferenceDecoding> {
  using Row = RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn, ReferenceDecoding>;

  static void registered(Registration& registration, char const* name) {
    registration.attr(name, WireKind<typename Row::Type>::type(), nullptr, AttrKinds::countedReference, attrId);
  }

  // The destructor releases the reference before anything else of the record goes.
  template <class Record>
  static void removed(Record& record) noexcept {
    record.*field = nullptr;
  }
};

// onX(): the writer of an entity reference. The gate is a value's; the record is written inside an
// Expect scope, again when the output refuses it (at most the output's attempt limit, then the
// attribute is left dirty), and not at all when the referee has no identifier on the output yet.
template <class Row, class Adapter>
void writeReference(Adapter& adapter) {
  using Wire = WireKind<typename Row::Type>;
  if (!writerEntered(adapter, Row::id)) return;
  EchoClear const clear(adapter);
  Ptr<NboAttrLog::Out> const out(valueOutput(adapter, Row::id, Row::dirtyBit, Row::descriptor, &levelDirtyBits<Adapter>));
  if (!out) return;
  writtenWithRetry(adapter, Row::id, Row::dirtyBit, [&] {
    // An adapter without a record (none given, or a weakly held one that is gone) has no value.
    auto const* record = adapter.recordRaw();
    if (!record) return;
    record->readCountInc();  // the accessor's read
    typename Row::Type const referee = record->*Row::member;
    // The demultiplexer stays while the referee's identifier is looked up; no referee, no lookup.
    Ptr<NboAttrLog::Demuxer> const demuxer = referee ? adapter.streamDemuxer() : Ptr<NboAttrLog::Demuxer>();
    unsigned long long const referenceId = Wire::idOn(out, referee, false);
    out->recordWrite(NboAttrLog::MsgHeader{adapter.entityId().value(), Row::id, Wire::variableSize, Wire::fixedSize, 0, 0},
                     [&] { out << referenceId; });
  });
}

} // namespace Zel::Runtime
