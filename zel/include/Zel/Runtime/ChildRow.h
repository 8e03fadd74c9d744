// An owned child: a record attribute that holds a record of another type, made from that type's
// constructor arguments, and travels on the attribute log as an owned-child record (the arguments
// and the identifier of the child's own adapter) rather than as a value.
//
//   RecordChild<&R::x_, id, dirtyBit, &R::xIs, &R::xDel, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
//
// The record's generated members call in here: x() reads the field, xIs(args...) (childIs),
// xDel() (childDel) and newX(args...) (childNew); the adapter's onX() (writeChild),
// xNboAttrLogAdapterIs (childAdapterIs) and xNboAttrLogAdapterDel (childAdapterDel). The row's hooks
// serve the reader (the child's record and its removal), the flow-out pass and instantiation, the
// transaction markers, the remount, reflection (get, set from a list of the creation arguments,
// delete), the type object's childAttrLogIs, the destructor and the registration. Any record type
// can be a child.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/Runtime/ElementAdapter.h>
#include <Zel/Runtime/FlowOutState.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/Value.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/Runtime/WriterGate.h>

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Zel::Runtime {

// --- the row ------------------------------------------------------------------------------------

template <class A, class Adapter>
void writeChild(Adapter& adapter);
template <class A, class Adapter>
void childRecordReceived(Adapter& adapter, NboAttrLog::In& input, bool own, WrappedValue const& wrapped);
template <class A, class Adapter>
void childRemovalReceived(Adapter& adapter, NboAttrLog::In& input, bool own);
template <class A, class Adapter>
void childResyncMark(Adapter& adapter, StreamAdapter::AttrTransactionType type);
template <class A, class Adapter>
void childAdapterRemove(Adapter& adapter);
template <class A, class Adapter>
void childInstantiate(Adapter& adapter);
template <class A, class Handle>
Ptr<GenericIf> childAttributeOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value,
                                char const* name, void const*);
template <class A, class Record>
bool childAdapterAttach(Name const& attr, char const* name, Ptr<PtrInterface> const& child,
                        Ptr<NboAttrLog::Out> const& out);

template <auto member, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn, auto writerFn,
          auto reactorFn>
struct RecordChild : NotifyingRow<member, attrId, bit, writerFn, reactorFn> {
  using Row = NotifyingRow<member, attrId, bit, writerFn, reactorFn>;
  using typename Row::Owner;
  using typename Row::Type;  // Ptr<Child>
  using Child = typename Type::element_type;
  using Row::id;
  using Row::writer;
  // The record's own xIs and xDel, virtual on a record that stands in for a base: the reader and
  // reflection go through them, never around them.
  static constexpr auto mutator = mutatorFn;
  static constexpr auto deleter = deleterFn;

  // The record's accessor: a read counts on the record.
  static Type read(Owner const& record) {
    record.readCountInc();
    return record.*member;
  }
  static Type& field(Owner& record) { return record.*member; }

  // The child's record and its removal (the negated identifier).
  template <class Adapter>
  static constexpr std::array<Decoder, 2> decoders() {
    return {{{id, &decodeRecord<Adapter>}, {-id, &decodeRemoval<Adapter>}}};
  }
  template <class Adapter>
  static void decodeRecord(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int,
                           WrappedValue const& wrapped, void const*) {
    childRecordReceived<RecordChild>(static_cast<Adapter&>(adapter), input, own, wrapped);
  }
  template <class Adapter>
  static void decodeRemoval(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int,
                            WrappedValue const&, void const*) {
    childRemovalReceived<RecordChild>(static_cast<Adapter&>(adapter), input, own);
  }

  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 1> reflections(char const* name) {
    return {{{id, name, &childAttributeOp<RecordChild, Handle>}}};
  }

  // A child travels as a record of its own: transaction markers bracket its resynchronisation, and a
  // wrapped record may carry its record or its removal.
  static constexpr bool takesTransactions = true;
  static constexpr bool wraps(AttributeId wrapped) { return wrapped == id || wrapped == -id; }

  // On instantiation the adapter writes the child, when the flow-out's start covers it.
  template <class Adapter>
  static void instantiated(Adapter& adapter) {
    childInstantiate<RecordChild>(adapter);
  }
  template <class Adapter>
  static void remounted(Adapter& adapter) {
    childAdapterRemove<RecordChild>(adapter);
  }
  template <class Adapter>
  static void transactionMarked(Adapter& adapter, AttributeId marked, StreamAdapter::AttrTransactionType type) {
    if (marked == id) childResyncMark<RecordChild>(adapter, type);
  }
  template <class Adapter>
  static void markerReplayed(Adapter& adapter, StreamAdapter::AttrTransactionType type) {
    adapter.handleAttrTransaction(id, type, 0);
  }

  // The destructor's first step: the child leaves through its removal, so reactors still registered
  // hear of it. Nothing escapes a destructor.
  template <class Record>
  static void removed(Record& record) noexcept {
    try {
      (record.*deleter)();
    } catch (...) {
    }
  }

  template <class Record>
  static bool childAttrLogFor(Name const& attr, char const* name, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) {
    return childAdapterAttach<RecordChild, Record>(attr, name, child, out);
  }

  // The child attribute names the arguments the child is created from.
  static void registered(Registration& registration, char const* name) {
    static constexpr auto names = creationNames<Child>();
    auto const arguments = []<class... A, std::size_t... I>(RowList<A...>, std::index_sequence<I...>) {
      return std::array<Registration::Argument, sizeof...(A)>{{{names[I], WireKind<typename A::Type>::typeName()}...}};
    }(CreationRows<Child>{}, std::make_index_sequence<CreationRows<Child>::size>());
    registration.ownedChild(name, &Child::_fwkType, id, arguments);
  }
};

// A child's creation arguments compared with the given ones.
template <class Child, class... Args>
bool creationArgumentsEqual(Child const& child, Args const&... args) {
  static_assert(sizeof...(Args) == CreationRows<Child>::size, "a child is made from all its arguments");
  auto const current = creationArgumentsOf(child);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Every argument is compared, equal or not: the comparison comes before the test.
    bool equal = true;
    ((equal = static_cast<bool>(std::get<I>(current) == args) && equal), ...);
    return equal;
  }(std::index_sequence_for<Args...>());
}

// --- the record's members -----------------------------------------------------------------------

// newX(args...): a child of this record, not stored in it.
template <class A, class Record, class... Args>
Ptr<typename A::Child> childNew(Record& record, Args const&... args) {
  Ptr<typename A::Child> child(new typename A::Child(args...));
  child->parentAttrIdIs(A::id);
  child->parentIs(Ptr<Entity>(&record));
  return child;
}

// xIs(args...): keeps an equal child, else replaces it with a new one and notifies.
template <class A, class Record, class... Args>
ValidPtr<typename A::Child> childIs(Record& record, Args const&... args) {
  Ptr<typename A::Child> old = A::field(record);
  if (old) {
    bool const equal = creationArgumentsEqual(*old, args...);
    record.writeCountInc();
    if (equal) return ValidPtr<typename A::Child>(old);
    old->parentIs(Ptr<Entity>());
  }
  Ptr<typename A::Child> fresh = childNew<A>(record, args...);
  old = nullptr;
  A::field(record) = fresh;
  record.writeCountInc();
  notifyReactors(record, A::id, A::reactor);
  return ValidPtr<typename A::Child>(fresh);
}

// xDel(): takes the child out, detaches it and notifies; null when there was none.
template <class A, class Record>
Ptr<typename A::Child> childDel(Record& record) {
  if (!A::field(record)) return Ptr<typename A::Child>();
  Ptr<typename A::Child> removed = std::move(A::field(record));
  A::field(record) = nullptr;
  record.writeCountInc();
  removed->parentIs(Ptr<Entity>());
  notifyReactors(record, A::id, A::reactor);
  return removed;
}

// --- the adapter's members ----------------------------------------------------------------------

// xNboAttrLogAdapterIs: makes or refreshes the child's adapter on this adapter's output and writes the
// owned-child record, unless a reused adapter is quiet. The output argument is not used.
template <class A, class Adapter>
Ptr<typename A::Child::ZelNboAttrLogSa> childAdapterIs(Adapter& adapter, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                      Ptr<typename A::Child> const& child, unsigned int n,
                                                      Ptr<NboAttrLog::Out> const&, PtrInterface* p) {
  Ptr<typename A::Child::ZelNboAttrLogSa> made;
  return heldAdapterWritten(adapter, A::id, mask, child, n, p, made);
}

// xNboAttrLogAdapterDel: takes the child's adapter off this adapter's output.
template <class A, class Adapter>
Ptr<typename A::Child::ZelNboAttrLogSa> childAdapterDel(Adapter& adapter, Ptr<typename A::Child> const& child) {
  return heldAdapterDel(adapter, child);
}

// The receiving side: the reader applied a received owned-child record and left the input at the
// child's identifier. The child's adapter takes that identifier on this connection.
template <class A, class Adapter>
void childReceive(Adapter& adapter) {
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (child) heldAdapterBound(adapter, *child);
}

// onX(): the child writer. Sends the child's adapter and owned-child record (or the removal record),
// defers it, or, while the reader applies a received child, attaches that child to the connection.
template <class A, class Adapter>
void writeChild(Adapter& adapter) {
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return;
  // Unlike a value's writer, an echo flag (set at entry or found after the flow-in test) leads to
  // the receiving step rather than to silence.
  bool receiving = adapter.flagsHave(StreamAdapter::echoBit);
  if (!receiving) {
    if (adapter.handlingFlowInFor(A::id)) return;
    receiving = adapter.flagsHave(StreamAdapter::echoBit);
  }
  EchoClear clear(adapter);
  if (!receiving && outputHeldBack(adapter)) return;
  Ptr<NboAttrLog::Out> const out =
      receiving ? adapter.nboAttrLogOut() : Ptr<NboAttrLog::Out>(writableOutput(adapter, A::descriptor));
  if (!out) return;
  bool const room = out->hasSufficientBuffer();
  if (receiving) {
    childReceive<A>(adapter);
    return;
  }
  if (!sendNow(adapter, A::id, A::dirtyBit, [room] { return room; }, &levelDirtyBits<Adapter>)) return;
  // An adapter without a record (none given, or a weakly held one that is gone) has no child.
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (!child) {
    // The removal record: an empty payload, whole in one write.
    out->recordWrite(NboAttrLog::MsgHeader{adapter.entityId().value(), -A::id, 0, 0, 0, 0}, [] {});
    return;
  }
  Ptr<typename A::Child::ZelNboAttrLogSa> childAdapter;
  Ptr<typename A::Child::ZelNboAttrLogSa> made;  // by a refused attempt: its record is still owed
  bool const written = writtenWithRetry(adapter, A::id, A::dirtyBit, [&] {
    childAdapter = heldAdapterWritten(adapter, A::id, heldMaskOf(adapter), child, 1, adapter.pointer(), made);
  });
  if (!written) return;
  if (!childAdapter) return;
  adapter.doFixChildFlags(Ptr<StreamAdapter>(childAdapter));
  if (adapter.syncMode() == StreamAdapter::SyncMode::resyncing ||
      adapter.flagsHave(StreamAdapter::scheduledFlowOutBit)) {
    childAdapter->doThis();
  }
}

// zelInstantiateSerialize, for a child identifier: the child goes out when the flow-out's start
// covers it, as the plain attributes do; an end that sends nothing of its own (a negative start)
// must not send its children either, or their removal, which the peer would apply to its own.
// Outside a flow-out there is no start to honour.
template <class A, class Adapter>
void childInstantiate(Adapter& adapter) {
  auto const* flowOut = adapter.flowOut();
  if (flowOut && !flowOutStartCovers(flowOut->startId(), A::id)) return;
  (adapter.*A::writer)();
}

// handleAttrTransaction, for a child identifier: a beginning transaction holds the child's own
// writers back until its record arrives.
template <class A, class Adapter>
void childResyncMark(Adapter& adapter, StreamAdapter::AttrTransactionType type) {
  if (type != StreamAdapter::AttrTransactionType::begin) return;
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (child) heldResyncMarked(adapter, *child);
}

// doRemountSelf: the child's adapter leaves with its parent's.
template <class A, class Adapter>
void childAdapterRemove(Adapter& adapter) {
  auto const* record = adapter.recordRaw();
  Ptr<typename A::Child> const child = record ? A::read(*record) : Ptr<typename A::Child>();
  childAdapterDel<A>(adapter, child);
}

// The reader's handling of an owned-child record. `wrapped` skips to a wrapped record's value end.
template <class A, class Adapter>
void childRecordReceived(Adapter& adapter, NboAttrLog::In& input, bool own, WrappedValue const& wrapped) {
  auto const arguments = creationArgumentsRead<typename A::Child>(input);
  wrapped.skipToValueEnd(input);
  if (!own) {
    (adapter.*A::writer)();
    return;
  }
  Ptr<typename A::Owner> const record(adapter.recordRaw());
  if (!record) return;
  auto const apply = [&] {
    std::apply([&](auto const&... values) { (record.ptr()->*A::mutator)(values...); }, arguments);
  };
  {
    MsgChannel::DeserializingEidAnchor const anchor(input.peekEntityId(), record.ptr());
    apply();
  }
  if (adapter.flagsHave(StreamAdapter::echoBit)) {
    // The child was kept as it was: the peer may have made a new one, or send the same again.
    EntityId const childId = input.peekEntityId();
    Ptr<typename A::Child> const current = A::read(*record);
    Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer();
    if (demuxer && demuxer->checkEphemeralEntityDeletion(Ptr<Entity>(current), childId, false)) {
      (record.ptr()->*A::deleter)();
      adapter.flagIs(StreamAdapter::echoBit, true);
      apply();
    } else {
      (adapter.*A::writer)();
    }
  }
  if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
}

// The reader's handling of an owned-child removal record: nothing to read.
template <class A, class Adapter>
void childRemovalReceived(Adapter& adapter, NboAttrLog::In&, bool own) {
  if (!own) {
    (adapter.*A::writer)();
    return;
  }
  Ptr<typename A::Owner> const record(adapter.recordRaw());
  if (record) (record.ptr()->*A::deleter)();
}

// --- reflection ---------------------------------------------------------------------------------

// The argument at `index` of a reflection list, as the child's creation argument `name` takes it; a
// short list stops at its first missing argument, like a null item.
template <class T>
T listedArgument(GenericIf::List const& list, std::size_t index, char const* name) {
  Ptr<GenericIf const> const item = list.at(index);
  if (!item) GenericIf::throwTypeException(name);
  return Reflected<T>::value(item.ptr(), name);
}

// get, set (create or replace from a list of the creation arguments) and delete of a child; the
// handle made the const and key checks. No argument error changes the record.
template <class A, class Handle>
Ptr<GenericIf> childAttributeOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value,
                                char const* name, void const*) {
  using Child = typename A::Child;
  auto* record = handle.recordRaw();
  if (!record) GenericIf::throwTypeException(A::Owner::zelBareName);
  switch (op.opId) {
    case GenericIf::AttributeOp::get: {
      Ptr<Child> const child = A::read(*record);
      return ZelType::genericIf(child.ptr(), handle.isConst());
    }
    case GenericIf::AttributeOp::set: {
      auto const* listHandle = dynamic_cast<GenericIf::List_ const*>(value.ptr());
      if (!listHandle) GenericIf::throwTypeException("Zel::GenericIf::List_");
      auto const& list =
          *static_cast<GenericIf::List const*>(listHandle->voidPtrIs(Ptr<ZelType const>(GenericIf::List::_fwkType())));
      // The arguments in list order, each checked, before anything changes.
      static constexpr auto names = creationNames<Child>();
      auto const arguments = [&]<class... Row, std::size_t... I>(RowList<Row...>, std::index_sequence<I...>) {
        return std::tuple<typename Row::Type...>{listedArgument<typename Row::Type>(list, I, names[I])...};
      }(CreationRows<Child>{}, std::make_index_sequence<CreationRows<Child>::size>());
      if (list.size() > CreationRows<Child>::size) GenericIf::throwUnknownArgException(name);
      Ptr<Child> const child =
          std::apply([&](auto const&... values) { return Ptr<Child>((record->*A::mutator)(values...)); }, arguments);
      return ZelType::genericIf(child.ptr(), handle.isConst());
    }
    case GenericIf::AttributeOp::del: {
      Ptr<Child> const removed = (record->*A::deleter)();
      return ZelType::genericIf(removed.ptr(), handle.isConst());
    }
    default:
      GenericIf::throwOpNotSupportedException(name, op.opId, false);
  }
}

// --- the type object ----------------------------------------------------------------------------

// childAttrLogIs for one child row: false when the attribute is not the row's. A child without a
// parent of Record's class, or a parent without an adapter of its class on `out`, gets nothing.
template <class A, class Record>
bool childAdapterAttach(Name const& attr, char const* name, Ptr<PtrInterface> const& child,
                        Ptr<NboAttrLog::Out> const& out) {
  return heldAdapterAttached<typename A::Child, Record>(attr, name, child, out, [](auto& adapter, auto const& held) {
    childAdapterIs<A>(adapter, attachMaskOf(adapter), held, 1, adapter.nboAttrLogOut(), adapter.pointer());
  });
}

} // namespace Zel::Runtime
