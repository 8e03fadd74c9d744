// Runtime of owned children: a record attribute that holds a record of another type, made from that
// type's constructor arguments, and travels on the attribute log as an owned-child record (the
// arguments and the identifier of the child's own adapter) rather than as a value.
//
// A generated record R names a child attribute x in its table with
//   RecordChild<&R::x_, "x", id, dirtyBit, &R::xIs, &R::xDel, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
// and its generated members call in here:
//   record     x(), xIs(args...) (childIs), xDel() (childDel), newX(args...) (childNew), and the
//              destructor's childrenRemove(*this)
//   adapter    onX() (writeChild), xNboAttrLogAdapterIs (childAdapterIs), xNboAttrLogAdapterDel
//              (childAdapterDel), and from the level's zelInstantiateSerialize, handleAttrTransaction,
//              doRemountSelf and reader: childInstantiate, childResyncMark, childAdapterRemove,
//              childRecordReceived, childRemovalReceived
//   handle     attributeOp on the child's identifier (childAttributeOp)
//   type       childAttrLogIs by attribute name (childAttrLogFor)
// Any record type can be a child. Its creation arguments are the constructor rows of its table, every
// level, root first.
#pragma once

#include <Zel/Runtime/Record.h>

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Zel::Runtime {

// --- the row ------------------------------------------------------------------------------------

template <auto member, FixedString attrName, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn,
          auto writerFn, auto reactorFn>
struct RecordChild {
  using Owner = typename MemberTraits<decltype(member)>::OwnerType;
  using Type = typename MemberTraits<decltype(member)>::Type;  // Ptr<Child>
  using Child = typename Type::element_type;
  static constexpr RowKind kind = RowKind::child;
  static constexpr char const* name = attrName.text;
  static constexpr AttributeId id = attrId;
  static constexpr bool settable = false;
  static constexpr bool child = true;
  static constexpr bool notifying = true;
  static constexpr unsigned dirtyBit = bit;
  // The record's own xIs and xDel, virtual on a record that stands in for a base: the reader and
  // reflection go through them, never around them.
  static constexpr auto mutator = mutatorFn;
  static constexpr auto deleter = deleterFn;
  static constexpr auto writer = writerFn;
  static constexpr auto reactor = reactorFn;
  // The record's accessor: a read counts on the record.
  static Type read(Owner const& record) {
    record.readCountInc();
    return record.*member;
  }
  static Type& field(Owner& record) { return record.*member; }
};

template <class A>
inline constexpr bool isChildRow = A::kind == RowKind::child;

// A row whose value is a constructor argument (name or ctor role).
template <class A>
inline constexpr bool isCreationRow = A::kind == RowKind::name || A::kind == RowKind::argument;

// --- a child type's creation arguments ----------------------------------------------------------

template <class... A>
struct RowList {
  static constexpr std::size_t size = sizeof...(A);
};
template <class... A, class... B>
constexpr RowList<A..., B...> operator+(RowList<A...>, RowList<B...>) {
  return {};
}

template <class Row>
using CreationRowIf = std::conditional_t<isCreationRow<Row>, RowList<Row>, RowList<>>;

template <class Table>
struct OwnCreationRows;
template <class... A>
struct OwnCreationRows<RecordAttributes<A...>> {
  using type = decltype((RowList<>{} + ... + CreationRowIf<A>{}));
};

template <class Record>
struct CreationRowsOf {
  static auto rows() {
    using Own = typename OwnCreationRows<typename Record::ZelTable::Attributes>::type;
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      return typename CreationRowsOf<typename Record::ZelBase>::type{} + Own{};
    } else {
      return Own{};
    }
  }
  using type = decltype(rows());
};

template <class Child>
using CreationRows = typename CreationRowsOf<Child>::type;

// The arguments in order, read from the wire as a creation record carries them.
template <class Child>
auto creationArgumentsRead(NboAttrLog::In& in) {
  return levelArguments<Child>(in);
}

// The child's current arguments, each read through its accessor (one read each).
template <class Child>
auto creationArgumentsOf(Child const& child) {
  return []<class... A>(Child const& c, RowList<A...>) {
    return std::tuple<typename A::Type...>{A::read(c)...};
  }(child, CreationRows<Child>{});
}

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

template <class Child>
void creationArgumentsWrite(Ptr<NboAttrLog::Out> const& out, Child const& child) {
  [&]<class... A>(RowList<A...>) {
    (WireKind<typename A::Type>::write(out, A::read(child)), ...);
  }(CreationRows<Child>{});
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

// The destructor's first step: every child of this level leaves through its removal, so reactors
// still registered hear of it. Nothing escapes a destructor.
template <class Record>
void childrenRemove(Record& record) {
  AttributesOf<Record>::forEach([&]<class A>(A) {
    if constexpr (isChildRow<A>) {
      try {
        (record.*A::deleter)();
      } catch (...) {
      }
    }
  });
}

// --- the adapter's members ----------------------------------------------------------------------

// Flag word restricted to what a child adapter may take from its parent's.
inline PtrInterface::NotifieeConst::Zel_BitSet childMaskOf(StreamAdapter const& adapter) {
  return adapter.zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask() &
         PtrInterface::NotifieeConst::Zel_BitSet(StreamAdapter::childMask);
}

// The auxiliary word of an owned-child record.
inline constexpr std::uint32_t childRecordAuxWord = 151;

// A child that is new on an output sends its own attributes after its owned-child record: a peer
// that holds a child of equal arguments keeps it, with whatever attributes it had. A flow-out from
// 0 (in place of a standing one) marks them all for the next pass.
template <class ChildAdapter>
void childStateFollows(ChildAdapter& childAdapter, Ptr<NboAttrLog::Out> const& out) {
  NboAttrLog::Demuxer* demuxer = childAdapter.streamDemuxerRaw();
  if (!demuxer) return;
  Ptr<NboAttrLog::FlowOut> const flowOut = childAdapter.flowOutIs(out, ConnectDesc(), false, 0);
  if (flowOut) demuxer->flowOutInstall(&childAdapter, flowOut);
}

// The maker's work. `made` is the adapter an earlier attempt of the same write made, whose record is
// still owed: quiet reuse holds back only the record of an adapter that was there before.
template <class A, class Adapter>
Ptr<typename A::Child::ZelNboAttrLogSa> childAdapterWrite(Adapter& adapter, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                         Ptr<typename A::Child> const& child, unsigned int n,
                                                         PtrInterface* p, Ptr<typename A::Child::ZelNboAttrLogSa>& made) {
  using ChildAdapter = typename A::Child::ZelNboAttrLogSa;
  using Bits = PtrInterface::NotifieeConst::Zel_BitSet;
  Ptr<NboAttrLog::Out> const out = adapter.nboAttrLogOut();
  if (!child) return Ptr<ChildAdapter>();
  Ptr<ChildAdapter> childAdapter;
  Ptr<Entity::ZelNboAttrLogSa> const existing = child->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (auto* typed = dynamic_cast<ChildAdapter*>(existing.ptr())) {
    Bits const m = Bits::notificationBitMask();
    typed->zel_bitSetIs((typed->zel_bitSet() & ~m) | (mask & m));
    if (typed->flagsHave(StreamAdapter::quietReuseBit) && typed != made.ptr()) return Ptr<ChildAdapter>(typed);
    childAdapter = typed;
  } else {
    childAdapter = Ptr<ChildAdapter>(new ChildAdapter(mask, child, n, out, p));
    made = childAdapter;
    childAdapter->hasNotificationActiveIs(true);
    childAdapter->zelOnInit();
  }
  // The identifier first: a refusal leaves no half-written record behind.
  EntityId const childId(child->entityId(Ptr<NboAttrLog::Out const>(out), false, false, true));
  out->nextHeaderIs(NboAttrLog::MsgHeader{adapter.entityId().value(), A::id, 1, 0, childRecordAuxWord, 0});
  out << Connection::Out::beginToken;
  creationArgumentsWrite(out, *child);
  out << childId << Connection::Out::endToken;
  if (childAdapter == made) childStateFollows(*childAdapter, out);
  return childAdapter;
}

// xNboAttrLogAdapterIs: makes or refreshes the child's adapter on this adapter's output and writes the
// owned-child record, unless a reused adapter is quiet. The output argument is not used.
template <class A, class Adapter>
Ptr<typename A::Child::ZelNboAttrLogSa> childAdapterIs(Adapter& adapter, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                      Ptr<typename A::Child> const& child, unsigned int n,
                                                      Ptr<NboAttrLog::Out> const&, PtrInterface* p) {
  Ptr<typename A::Child::ZelNboAttrLogSa> made;
  return childAdapterWrite<A>(adapter, mask, child, n, p, made);
}

// xNboAttrLogAdapterDel: takes the child's adapter off this adapter's output.
template <class A, class Adapter>
Ptr<typename A::Child::ZelNboAttrLogSa> childAdapterDel(Adapter& adapter, Ptr<typename A::Child> const& child) {
  using ChildAdapter = typename A::Child::ZelNboAttrLogSa;
  if (!child) return Ptr<ChildAdapter>();
  Ptr<Entity::ZelNboAttrLogSa> const found =
      child->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(adapter.nboAttrLogOut()));
  auto* typed = dynamic_cast<ChildAdapter*>(found.ptr());
  if (!typed) return Ptr<ChildAdapter>();
  Ptr<ChildAdapter> const held(typed);
  typed->doRemountSelf(Ptr<NboAttrLog::Out>());
  return held;
}

// The write that could not be made now is left dirty for a flow-out step, which stops at it.
template <class A, class Adapter>
void childLeftDirty(Adapter& adapter) {
  auto* flowOut = adapter.flowOut();
  if (!flowOut) {
    adapter.deferredFlowOutOpen();
    flowOut = adapter.flowOut();
    if (flowOut) flowOut->attrIdIs(A::id);
  }
  if (!flowOut) return;
  flowOut->dirtyBits().bitIs(A::dirtyBit, true);
  flowOut->zelDataBitsIs(flowOut->zelDataBits() | NboAttrLog::FlowOut::stopHereBit);
}

// The receiving side: the reader applied a received owned-child record and left the input at the
// child's identifier. The child's adapter takes that identifier on this connection.
template <class A, class Adapter>
void childReceive(Adapter& adapter) {
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (!child) return;
  Ptr<NboAttrLog::Out> const out = adapter.nboAttrLogOut();
  Ptr<NboAttrLog::In> const input = out ? out->reverseLog() : Ptr<NboAttrLog::In>();
  if (!input) return;
  Ptr<Entity::ZelNboAttrLogSa> const childAdapter = child->zelNboAttrLogSaIs(childMaskOf(adapter), 1, out, adapter.pointer());
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(Ptr<NboAttrLog::In const>(input));
  EntityId const childId = input->nextEntityId();
  childAdapter->doEntityIdIs(childId, demuxer, true);
  if (!adapter.entityId().assigned()) {
    // In the order the adapter holds them, over the bytes just read (the buffer wraps).
    std::uint64_t const own = adapter.entityId().value();
    unsigned char bytes[sizeof own];
    std::memcpy(bytes, &own, sizeof own);
    input->consumedBytesIs(bytes, sizeof bytes);
  }
  childAdapter->flagIs(StreamAdapter::childResyncBit, false);
}

// onX(): the child writer. Sends the child's adapter and owned-child record (or the removal record),
// defers it, or, while the reader applies a received child, attaches that child to the connection.
template <class A, class Adapter>
void writeChild(Adapter& adapter, ZelAttr const* descriptor) {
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
  Ptr<NboAttrLog::Out> const out = receiving ? adapter.nboAttrLogOut() : writableOutput(adapter, descriptor);
  if (!out) return;
  bool const room = out->hasSufficientBuffer();
  if (receiving) {
    childReceive<A>(adapter);
    return;
  }
  if (!sendNow<A>(adapter, room)) return;
  // An adapter without a record (none given, or a weakly held one that is gone) has no child.
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (!child) {
    out->nextHeaderIs(NboAttrLog::MsgHeader{adapter.entityId().value(), -A::id, 0, 0, 0, 0});
    out << Connection::Out::beginToken << Connection::Out::endToken;
    return;
  }
  Ptr<typename A::Child::ZelNboAttrLogSa> childAdapter;
  Ptr<typename A::Child::ZelNboAttrLogSa> made;  // by a refused attempt: its record is still owed
  for (unsigned attempt = 1;; ++attempt) {
    try {
      Expect const scope(Exception::attrLogRecordId);
      childAdapter = childAdapterWrite<A>(adapter, childMaskOf(adapter), child, 1, adapter.pointer(), made);
      break;
    } catch (AttrLogRecordException const&) {
      // An output that keeps refusing gets the attribute back as dirty, like a missing identifier.
      if (attempt >= NboAttrLog::Out::recordAttemptLimit) {
        childLeftDirty<A>(adapter);
        return;
      }
    } catch (EntityIdUnavailableException const&) {
      childLeftDirty<A>(adapter);
      return;
    }
  }
  if (!childAdapter) return;
  adapter.doFixChildFlags(Ptr<StreamAdapter>(childAdapter));
  if (unsigned(adapter.syncMode()) == 2 || adapter.flagsHave(StreamAdapter::scheduledFlowOutBit)) {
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
  if (int(type) != 0) return;
  auto const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<typename A::Child> const child = A::read(*record);
  if (!child) return;
  Ptr<Entity::ZelNboAttrLogSa> const found =
      child->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(adapter.nboAttrLogOut()));
  if (auto* typed = dynamic_cast<typename A::Child::ZelNboAttrLogSa*>(found.ptr())) {
    typed->flagIs(StreamAdapter::childResyncBit, true);
  }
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
  if (adapter.msgChannel()) adapter.msgChannel()->modeIs(1);
}

// The reader's handling of an owned-child removal record: nothing to read.
template <class A, class Adapter>
void childRemovalReceived(Adapter& adapter, bool own) {
  if (!own) {
    (adapter.*A::writer)();
    return;
  }
  Ptr<typename A::Owner> const record(adapter.recordRaw());
  if (record) (record.ptr()->*A::deleter)();
}

// --- reflection ---------------------------------------------------------------------------------

template <class A>
typename A::Type listedArgument(GenericIf::List const& list, std::size_t index) {
  using T = typename A::Type;
  Ptr<GenericIf const> const item = list.at(index);
  // A short list stops at its first missing argument, like a null item.
  if (!item) GenericIf::throwTypeException(A::name);
  if constexpr (IsReference<T>::value) {
    // Any handle of an entity of that class.
    auto* entity = static_cast<Entity*>(item->voidPtrIs(Ptr<ZelType const>(Entity::_fwkType())));
    auto* typed = dynamic_cast<typename T::element_type*>(entity);
    if (entity && !typed) GenericIf::throwTypeException(A::name);
    return T(typed);
  } else {
    return *static_cast<T const*>(item->voidPtrIs(Ptr<ZelType const>(WireKind<T>::type())));
  }
}

// get, set (create or replace from a list of the creation arguments) and delete of a child; the
// handle made the const and key checks. No argument error changes the record.
template <class A, class Handle>
Ptr<GenericIf> childAttributeOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value) {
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
      auto const arguments = [&]<class... Row, std::size_t... I>(RowList<Row...>, std::index_sequence<I...>) {
        return std::tuple<typename Row::Type...>{listedArgument<Row>(list, I)...};
      }(CreationRows<Child>{}, std::make_index_sequence<CreationRows<Child>::size>());
      if (list.size() > CreationRows<Child>::size) GenericIf::throwUnknownArgException(A::name);
      Ptr<Child> const child =
          std::apply([&](auto const&... values) { return Ptr<Child>((record->*A::mutator)(values...)); }, arguments);
      return ZelType::genericIf(child.ptr(), handle.isConst());
    }
    case GenericIf::AttributeOp::del: {
      Ptr<Child> const removed = (record->*A::deleter)();
      return ZelType::genericIf(removed.ptr(), handle.isConst());
    }
    default:
      GenericIf::throwOpNotSupportedException(A::name, op.opId, false);
  }
}

// --- the type object ----------------------------------------------------------------------------

// childAttrLogIs for the children of one level: false when no child of Record has that name. A child
// without a parent of Record's class, or a parent without an adapter of its class on `out`, gets
// nothing.
template <class Record>
bool childAttrLogFor(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child, Ptr<NboAttrLog::Out> const& out) {
  if (!attr) return false;
  Name const& name = attr->name();
  bool found = false;
  AttributesOf<Record>::forEach([&]<class A>(A) {
    if constexpr (isChildRow<A>) {
      if (found || !(name == Name(A::name))) return;
      found = true;
      auto* typedChild = dynamic_cast<typename A::Child*>(child.ptr());
      auto* parent = typedChild ? dynamic_cast<Record*>(typedChild->parentRaw()) : nullptr;
      if (!parent) return;
      Ptr<Entity::ZelNboAttrLogSa> const held = parent->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
      auto* adapter = dynamic_cast<typename Record::ZelNboAttrLogSa*>(held.ptr());
      if (!adapter) return;
      auto const mask = adapter->zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask() &
                        ~PtrInterface::NotifieeConst::Zel_BitSet(0x400);
      childAdapterIs<A>(*adapter, mask, Ptr<typename A::Child>(typedChild), 1, adapter->nboAttrLogOut(),
                        adapter->pointer());
    }
  });
  return found;
}

} // namespace Zel::Runtime
