// Runtime of the entity-record member kinds: what every generated record does with its attributes.
//
// A generated record R (an entity with constructor arguments and settable, notifying attributes)
// describes itself to this runtime through one table, R::ZelTable::Attributes, a
// RecordAttributes<Row...> in declaration order, where each row is
//   RecordArg<&R::x_, "x", id>                               a constructor argument, read-only
//   RecordSettable<&R::x_, "x", id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX>
//                                                           a settable attribute that notifies
// and through its nested classes, each a thin derivation of a class template below:
//   R::NotifieeConst     RecordReactor<R, R::NotifieeConst>      the reactor list link
//   R::ZelNboAttrLogSa   RecordAdapter<R, R::ZelNboAttrLogSa>    attribute-log adapter
//     ::ZelNboAttrLogSaAdapter_  ServingReactor<R, R::Notifiee, R::ZelNboAttrLogSa>
//     ::FlowOut          RecordFlowOut<R, DirtySet>               one dirty bit per settable attribute
//   R::GenericIf_        RecordHandle<R, R::GenericIf_>           reflection handle
//     ::GenericIf_Adapter_       ServingReactor<R, R::Notifiee, R::GenericIf_>
//   R::_Type             RecordType<R, R::GenericIf_>             type object
// The writer gate, the flow-out step, the reader, the creation record, the adapter lookups and the
// reflection requests are written here once; the generated code names the attribute and calls in.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/Common.h>
#include <Zel/Runtime/Enum.h>
#include <Zel/Runtime/Value.h>
#include <Zel/StreamAdapter.h>
#include <Zel/String.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <cstdint>
#include <tuple>
#include <type_traits>

namespace Zel::Runtime {

// --- how one attribute's value travels ----------------------------------------------------------

// Builtins travel as themselves, enumerations as numbers (below); any other type is a value type
// with its own encoding, reading constructor T(In*, StreamBogon) and type object T::_fwkType().
template <class T>
struct WireKind {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T const& v) { out << v; }
  static T read(NboAttrLog::In& in) { return T(&in, StreamBogon()); }
  static ZelType* type() { return T::_fwkType(); }
};

// A framework value: its encoding is the value-field kind's; its header says its width.
template <class T, std::uint8_t variable, std::uint32_t width>
struct BuiltinWireKind : FieldKind<T> {
  static constexpr std::uint8_t variableSize = variable;
  static constexpr std::uint32_t fixedSize = width;
  static ZelType* type() { return Builtin<T>::_fwkType(); }
};

template <> struct WireKind<bool> : BuiltinWireKind<bool, 0, 1> {};
template <> struct WireKind<unsigned char> : BuiltinWireKind<unsigned char, 0, 1> {};
template <> struct WireKind<unsigned short> : BuiltinWireKind<unsigned short, 0, 2> {};
template <> struct WireKind<unsigned int> : BuiltinWireKind<unsigned int, 0, 4> {};
template <> struct WireKind<double> : BuiltinWireKind<double, 1, 0> {
  static double read(NboAttrLog::In& in) { return in.nextSeconds(); }
};

// An enumeration travels as its number: written as int, read as U32. Here every number must name
// an enumerator; an attribute record's reader is more lenient (receivedValue).
template <class T>
  requires std::is_enum_v<T>
struct WireKind<T> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T v) { out << static_cast<int>(v); }
  static T read(NboAttrLog::In& in) { return enumInstance<T>(in.nextU32()); }
  static ZelType* type() { return enumInfo<T>().typeAccessor(); }
};

// The value of one received attribute record. A bounded value type refuses an out-of-range value
// in its reading constructor, after its bytes were read. An enumeration number that names no
// enumerator is kept as received and counted on the adapter's demultiplexer: a newer peer may know
// more enumerators than this process.
template <class T>
T receivedValue(NboAttrLog::In& in, StreamAdapter& adapter) {
  if constexpr (std::is_enum_v<T>) {
    std::uint32_t const number = in.nextU32();
    try {
      Expect const scope(Exception::rangeId);
      return enumInstance<T>(number);
    } catch (RangeException const&) {
      if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) demuxer->unknownEnumsInc(1);
      return static_cast<T>(number);
    }
  } else {
    return WireKind<T>::read(in);
  }
}

// --- the attribute table ------------------------------------------------------------------------

template <auto member, FixedString attrName, AttributeId attrId>
struct RecordArg {
  using Owner = typename MemberTraits<decltype(member)>::OwnerType;
  using Type = typename MemberTraits<decltype(member)>::Type;
  static constexpr char const* name = attrName.text;
  static constexpr AttributeId id = attrId;
  static constexpr bool settable = false;
  // A read by generated code counts on the record.
  static Type const& read(Owner const& record) {
    record.readCountInc();
    return record.*member;
  }
};

template <auto member, FixedString attrName, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn>
struct RecordSettable : RecordArg<member, attrName, attrId> {
  static constexpr bool settable = true;
  static constexpr unsigned dirtyBit = bit;
  static constexpr auto mutator = mutatorFn;
  static constexpr auto writer = writerFn;
};

template <class... Row>
struct RecordAttributes;

// The record's table, named only inside function bodies: the table names the adapter's writers,
// so it is complete only after every nested class.
template <class Record>
using AttributesOf = typename Record::ZelTable::Attributes;

template <class... Row>
struct RecordAttributes {
  template <class Fn>
  static void forEach(Fn&& fn) {
    (fn(Row{}), ...);
  }
  // Calls fn with the row of that identifier; false when no row has it.
  template <class Fn>
  static bool dispatch(AttributeId id, Fn&& fn) {
    bool found = false;
    ((!found && id == Row::id ? (fn(Row{}), found = true) : false), ...);
    return found;
  }
  template <class Fn>
  static void forEachSettable(Fn&& fn) {
    forEach([&]<class A>(A) {
      if constexpr (A::settable) fn(A{});
    });
  }
  static constexpr AttributeId firstSettable() {
    AttributeId first = 0;
    ((first == 0 && Row::settable ? first = Row::id : 0), ...);
    return first;
  }
  static constexpr AttributeId lastSettable() {
    AttributeId last = 0;
    ((Row::settable ? last = Row::id : 0), ...);
    return last;
  }
};

// --- the reactor list ---------------------------------------------------------------------------

// Attribute-log adapters' reactors go to the head so that writers see each change first.
template <class Reactor>
void reactorLink(ListRaw<Reactor>& list, Reactor* reactor) {
  // The served object raw: this runs inside the served adapter's constructor, where a counted
  // pointer to it would free it again.
  PtrInterface::NotifieeConst* served = reactor->zelRawReactor();
  if (served && dynamic_cast<Entity::ZelNboAttrLogSa*>(served)) {
    list.linkAtHead(reactor);
  } else {
    list.append(reactor);
  }
}

// Base of a record's NotifieeConst: links the reactor into its record's list by the head/tail rule.
template <class Record, class Self>
class RecordReactor : public Entity::NotifieeConst {
public:
  Self* zelListLink = nullptr;

  ~RecordReactor() override {
    Record* record = recordRaw();
    // Marked for deletion or not: a reactor still on the list must leave it before it is freed.
    if (!record || !isRegisteredNotifiee()) return;
    // This object is no Self any more: find its entry by the base it still is.
    auto& list = record->zelNotifiees();
    for (Self* at = list.head(); at; at = at->zelListLink) {
      if (static_cast<RecordReactor*>(at) == this) {
        list.unlink(at);
        return;
      }
    }
  }

  void isRegisteredNotifieeIs(bool registered) const override {
    if (isRegisteredNotifiee() == registered) return;
    registeredFlagIs(registered);
    Record* record = recordRaw();
    if (!record) return;
    if (registered) {
      reactorLink(record->zelNotifiees(), self());
    } else {
      record->zelNotifiees().unlink(self());
    }
  }

  // Any other object than a record of this type counts as none.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override {
    Record const* fresh = dynamic_cast<Record const*>(notifier.ptr());
    Record* old = recordRaw();
    if (fresh == old) return;
    bool const weak = isWeakReference();
    // The entity base always counts; a weak reactor gives back what it did not hold.
    if (weak && old) old->referencesInc();
    Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const>(fresh));
    if (weak && fresh) fresh->referencesDec();
    if (!isRegisteredNotifiee()) return;
    if (old) old->zelNotifiees().unlink(self());
    if (fresh) reactorLink(const_cast<Record*>(fresh)->zelNotifiees(), self());
  }

  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }

private:
  Self* self() const { return const_cast<Self*>(static_cast<Self const*>(this)); }
};

// Algorithm of every settable attribute's mutator: store when different, then one pass.
template <class Record, class T, class Reactor>
void storeAndNotify(Record& record, T& field, T const& value, AttributeId id, void (Reactor::*reactor)()) {
  if (field == value) return;
  field = value;
  record.writeCountInc();
  notificationPass(record.zelNotifiees(), id, [reactor](Reactor& r) { (r.*reactor)(); });
}

// The record's zero-reference hook: every reactor hears onZeroReferences.
template <class Record>
void zeroReferencesPass(Record& record) {
  notificationPass(record.zelNotifiees(), 5, [](auto& r) { r.onZeroReferences(); });
}

// A generated reactor that feeds the object it serves (an attribute-log adapter or a reflection
// handle). It holds its record weakly and the served object by a plain pointer.
template <class Record, class Base, class Served>
class ServingReactor : public Base {
public:
  ServingReactor(Ptr<Record> const& record, Served* served) : served_(served) {
    this->notificationActiveBitIs(true);
    this->isRegisteredNotifieeIs(true);  // only the flag: there is no notifier yet
    this->notifierIs(Ptr<PtrInterface const>(record));
    this->isWeakReferenceIs(true);
  }
  ~ServingReactor() override {
    // The base destructor releases a count a weak reactor never held.
    if (this->notifierRaw()) this->isWeakReferenceIs(false);
  }

  Ptr<PtrInterface::NotifieeConst> zelReactor() const override { return Ptr<PtrInterface::NotifieeConst>(served_); }
  PtrInterface::NotifieeConst* zelRawReactor() const override { return served_; }
  Ptr<Served> zelReactorAdapter() const { return Ptr<Served>(served_); }
  void zelReactorAdapterIs(Ptr<Served> const& served) { zelReactorAdapterIs(served.ptr()); }
  void zelReactorAdapterIs(Served* served) {
    if (served != served_) served_ = served;
  }
  Served* served() const { return served_; }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (served_ && !this->zelMarkedForDeletion()) served_->hasNotificationActiveIs(active);
  }

  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == this->zelMarkedForDeletion()) return;
    if (this->notifierRaw()) hasNotificationActiveIs(!zombie);
    this->zelMarkedForDeletionIs(zombie);
  }

  void onNotificationException(AttributeId id) override {
    if (served_) served_->PtrInterface::NotifieeConst::onNotificationException(id);
  }

  void onZeroReferences() override {
    if (served_) served_->PtrInterface::NotifieeConst::onZeroReferences();
    hasNotificationActiveIs(false);
  }

private:
  Served* served_;
};

// --- the flow-out state -------------------------------------------------------------------------

// The own dirty bits of one adapter's FlowOut; generated subclasses name a setter per attribute.
class DirtyBitSet {
public:
  std::uint32_t value() const { return bits_; }
  bool has(unsigned bit) const { return (bits_ >> bit) & 1u; }
  void bitIs(unsigned bit, bool dirty) {
    if (dirty) {
      bits_ |= std::uint32_t{1} << bit;
    } else {
      bits_ &= ~(std::uint32_t{1} << bit);
    }
  }

private:
  std::uint32_t bits_ = 0;
};

template <class Record, class DirtySet>
class RecordFlowOut : public NboAttrLog::FlowOut {
public:

  // A start identifier, taken unsigned, at or below an attribute's marks it: 0 marks all, a
  // negative start none.
  RecordFlowOut(Ptr<NboAttrLog::Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc,
                bool flag, AttributeId start)
      : NboAttrLog::FlowOut(out, adapter, desc, flag, start) {
    AttributesOf<Record>::forEachSettable([&]<class A>(A) {
      if (static_cast<std::uint32_t>(start) <= static_cast<std::uint32_t>(A::id)) dirty_.bitIs(A::dirtyBit, true);
    });
  }

  // Only the bits of the record's own attributes count.
  bool hasDirtyAttributes() const override {
    if (NboAttrLog::FlowOut::hasDirtyAttributes()) return true;
    std::uint32_t mask = 0;
    AttributesOf<Record>::forEachSettable([&]<class A>(A) { mask |= std::uint32_t{1} << A::dirtyBit; });
    return (dirty_.value() & mask) != 0;
  }

  DirtySet& dirtyBits() { return dirty_; }
  DirtySet const& dirtyBits() const { return dirty_; }

private:
  DirtySet dirty_;
};

// --- the writer gate ----------------------------------------------------------------------------

// Clears the echo bit on every way out of a writer past its first two tests.
class EchoClear {
public:
  explicit EchoClear(StreamAdapter& adapter) : adapter_(adapter) {}
  ~EchoClear() { adapter_.flagIs(StreamAdapter::echoBit, false); }
  EchoClear(EchoClear const&) = delete;
  EchoClear& operator=(EchoClear const&) = delete;

private:
  StreamAdapter& adapter_;
};

// Writes one attribute record now, defers it on the adapter's FlowOut, or writes nothing.
template <class Attr, class Adapter>
void writeAttribute(Adapter& adapter, ZelAttr const* descriptor) {
  using Wire = WireKind<typename Attr::Type>;
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return;
  if (!adapter.flagsHave(StreamAdapter::echoBit) && adapter.handlingFlowInFor(Attr::id)) return;
  EchoClear clear(adapter);
  if (adapter.flagsHave(StreamAdapter::childResyncBit | StreamAdapter::suppressionBit | StreamAdapter::echoBit) ||
      !adapter.flagsHave(StreamAdapter::outputEnabledBit)) {
    return;
  }
  Ptr<NboAttrLog::Out> const out = adapter.nboAttrLogOut();
  if (!out) return;
  if (adapter.flagsHave(StreamAdapter::readOnlyBit) && !adapter.convertedToWritable(false)) {
    adapter.doThrowReadOnly(Ptr<ZelAttr const>(descriptor));
  }
  bool const room = out->hasSufficientBuffer();
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    // The standing discipline: the framework keeps a FlowOut; the policy says now or later.
    auto* flowOut = adapter.flowOut();
    if (adapter.prepareImmediateTransmission(Attr::id, !room)) {
      if (flowOut) flowOut->dirtyBits().bitIs(Attr::dirtyBit, false);
    } else {
      // Without a standing FlowOut the change would be lost: open one to carry the dirty bit.
      if (!flowOut) {
        adapter.deferredFlowOutOpen();
        if (auto* opened = adapter.flowOut()) opened->attrIdIs(Attr::id);
      }
      if (auto* opened = adapter.flowOut()) opened->dirtyBits().bitIs(Attr::dirtyBit, true);
      return;
    }
  } else if (!(adapter.flagsHave(StreamAdapter::scheduledFlowOutBit) ||
               (room && !adapter.flagsHave(StreamAdapter::queueWritesBit)))) {
    adapter.deferredFlowOutOpen();
    if (auto* flowOut = adapter.flowOut()) {
      flowOut->attrIdIs(Attr::id);
      flowOut->dirtyBits().bitIs(Attr::dirtyBit, true);
    }
    return;
  }
  auto const& record = *adapter.recordRaw();
  out->nextHeaderIs(NboAttrLog::MsgHeader{adapter.entityId().value(), Attr::id, Wire::variableSize, Wire::fixedSize, 0, 0});
  out << Connection::Out::beginToken;
  Wire::write(out, Attr::read(record));
  out << Connection::Out::endToken;
}

// --- the adapter --------------------------------------------------------------------------------

template <class Record, class Self>
class RecordAdapter : public Entity::ZelNboAttrLogSa {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self>;

  RecordAdapter(Zel_BitSet mask, Ptr<Record> const& record, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                PtrInterface* p)
      : Entity::ZelNboAttrLogSa(mask, n, out, p) {}

  // The rest of construction, called by the generated constructor once this object is a Self. The
  // reactor gets a plain pointer: nothing may count this object while it is being made.
  void zelAttach(Ptr<Record> const& record) {
    reactor_ = Ptr<Reactor>(new typename Self::ZelNboAttrLogSaAdapter_(record, self()));
    if (flagsHave(weakRecordBit)) isWeakReferenceIs(true);
    registeredFlagIs(false);
    adapterNotifierIs(Ptr<PtrInterface const>(record));
  }

  ~RecordAdapter() override {
    isWeakReferenceIs(false);
    if (reactor_) {
      reactor_->isRegisteredNotifieeIs(false);
      reactor_->notifierIs(Ptr<PtrInterface const>());
      reactor_->zelReactorAdapterIs(static_cast<Self*>(nullptr));
      reactor_ = nullptr;
    }
  }

  Reactor* reactor() const { return reactor_.ptr(); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }
  Ptr<Record> notifier() const { return Ptr<Record>(recordRaw()); }
  // Every FlowOut of this adapter comes from its flowOutIs.
  auto* flowOut() const { return static_cast<typename Self::FlowOut*>(StreamAdapter::flowOut()); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { adapterNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override {
    if (active == hasNotificationActive()) return;
    StreamAdapter::hasNotificationActiveIs(active);
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }

  void zelDoZombieReactors(bool zombie) override {
    if (zombie == zelMarkedForDeletion()) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    zelMarkedForDeletionIs(zombie);
  }

  Entity const* zelNotifierEntity() const override { return recordRaw(); }
  Entity* zelNotifierEntity() override { return recordRaw(); }

  Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                     AttributeId start) override {
    return Ptr<NboAttrLog::FlowOut>(
        new typename Self::FlowOut(out, Ptr<Entity::ZelNboAttrLogSa>(this), desc, flag, start));
  }

  void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) override {
    if (flowOut && flowOut->attrId() != 0) Entity::ZelNboAttrLogSa::freeResyncState(flowOut);
  }

  void doNotification(AttributeId id, void*) override {
    AttributesOf<Record>::dispatch(id, [&]<class A>(A) {
      if constexpr (A::settable) (self()->*A::writer)();
    });
  }

  // One step of a flow-out pass: every dirty own attribute from `id` on, in identifier order.
  AttributeId handleAttrFlowOut(AttributeId id) override {
    constexpr AttributeId first = AttributesOf<Record>::firstSettable();
    constexpr AttributeId last = AttributesOf<Record>::lastSettable();
    HandlingScheduledFlowOutAnchor anchor(this);
    auto* flowOut = this->flowOut();
    if (flowOut) {
      flowOut->zelDataBitsIs(flowOut->zelDataBits() & 0xef);
      for (AttributeId abort : flowOut->pendingAborts()) {
        sendTransactionMarker(abort, 1, 0);
        flowOut->pendingAbortDel(abort);
      }
    }
    if (id < first) {
      AttributeId const framework = StreamAdapter::handleAttrFlowOut(id);
      if (framework != 0) return framework;
      if (!continueFlowOut()) return first;
      id = first;
    } else if (id > last) {
      return 0;
    }
    if (!flowOut) return 0;  // an own step needs a FlowOut; the framework never calls it without
    AttributeId resume = 0;
    AttributesOf<Record>::forEachSettable([&]<class A>(A) {
      if (resume != 0 || A::id < id) return;
      if (A::id != id && !continueFlowOut()) {
        resume = A::id;
        return;
      }
      flowOut->attrIdIs(A::id);
      if (flowOut->dirtyBits().has(A::dirtyBit)) (self()->*A::writer)();
      if (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit) resume = A::id;
    });
    return resume;
  }

  // The creation record: the type path, the constructor arguments and the entity identifier.
  void doSerializeOrphan() override {
    Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
    Record* record = recordRaw();
    if (!out || !record) return;
    out->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::connectionEntityId,
                                            NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
    out << Connection::Out::beginToken;
    out->currentPayloadSectionIs(1);
    out << TypeId(String8(Record::zelFullName));
    out->currentPayloadSectionIs(3);
    AttributesOf<Record>::forEach([&]<class A>(A) {
      if constexpr (!A::settable) WireKind<typename A::Type>::write(out, A::read(*record));
    });
    out->currentPayloadSectionIs(4);
    out << entityId() << Connection::Out::endToken;
    doThis();
  }

  // The reader. Without a stream it reads its own connection's return direction and applies the
  // value through the mutator (its own writer then stays silent); with one it consumes the value
  // and writes the record's current value instead.
  void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                 Ptr<NboAttrLog::In> const& in) override {
    bool const own = !in;
    Ptr<NboAttrLog::In> returnHold;
    NboAttrLog::In* input = in.ptr();
    if (own) {
      input = returnDirection(returnHold);
      if (!input) return;
      if (flagsHave(echoBit)) throwInternalException("entity reactor is already active");
    }
    struct Applying {
      StreamAdapter& adapter;
      bool own;
      ~Applying() {
        if (own) adapter.flagIs(echoBit, false);
      }
    } applying{*this, own};
    if (own) {
      flagIs(echoBit, true);
      if (flagsHave(readOnlyProxyBit)) {
        if (!returnHold) returnHold = input;  // the policy may do anything: hold the input from here
        if (!readOnlyRemoteOk(id) && !convertedToWritable(false)) {
          Record* record = recordRaw();
          throwInternalException("write-update from readonly proxy: " +
                                 (record ? record->fullName().stdString() : std::string()) +
                                 " peerName: " + nboAttrLogOut()->peerName().stdString());
        }
      }
    }
    // This adapter stays alive while a reactor might drop it (as the demultiplexer's entry would).
    Ptr<StreamAdapter> const held(references() != 0 ? this : nullptr);
    if (id == NboAttrLog::Demuxer::syncModeRecordId) {
      syncModeRecordApply(StreamAdapter::SyncModeInstance(input->nextU32()));
      return;
    }
    // Only settable attributes travel in attribute records; the rest is the framework's.
    bool decoded = false;
    AttributesOf<Record>::dispatch(id, [&]<class A>(A) {
      if constexpr (A::settable) {
        decoded = true;
        auto const value = receivedValue<typename A::Type>(*input, *this);
        if (own) {
          Ptr<Record> const record = notifier();
          if (record) (record.ptr()->*A::mutator)(value);
        } else {
          (self()->*A::writer)();
        }
      }
    });
    if (!decoded) doBaseZelNboAttrLogSaMsg(id, options, n, in);
  }

  // Opens the FlowOut of a deferred write.
  void deferredFlowOutOpen() {
    if (Ptr<NboAttrLog::Demuxer> const demuxer = streamDemuxer()) {
      demuxer->createFlowOut(Ptr<StreamAdapter>(this), ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())),
                             false, 0x7fffffff);
    }
  }

private:
  Self* self() { return static_cast<Self*>(this); }

  // The input of this adapter's return direction, as nboAttrLogOut()->reverseLog() answers it. While
  // the connection's input side is still the demultiplexer's input (an input names the connection
  // that has it), that is the answer, found without the cast and counted copies: the demultiplexer
  // and the connection hold it. Any other answer is held in `hold`.
  NboAttrLog::In* returnDirection(Ptr<NboAttrLog::In>& hold) const {
    NboAttrLog::Out* out = nboAttrLogOut().ptr();
    if (!out) return nullptr;
    Connection* connection = out->connection();
    NboAttrLog::Demuxer* demuxer = streamDemuxerRaw();
    NboAttrLog::In* mine = demuxer && connection ? demuxer->in().ptr() : nullptr;
    if (mine && mine->connection() == connection) return mine;
    hold = out->reverseLog();
    return hold.ptr();
  }

  void adapterNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    registeredFlagIs(false);
  }

  // A sync mode reaches every adapter of this record under this identifier in every demultiplexer.
  void syncModeRecordApply(SyncMode mode) {
    Record* record = recordRaw();
    for (auto it = globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; ++it) {
      auto* demuxer = dynamic_cast<NboAttrLog::Demuxer*>(it.ptr());
      if (!demuxer) continue;
      Ptr<StreamAdapter> const peer = demuxer->adapter(entityId());
      // A record that is gone is no adapter's notifier: a null notifier matches nothing.
      if (!record || !peer || peer->zelNotifierEntity() != record || !entityId().assigned()) continue;
      struct Quiet {
        StreamAdapter& adapter;
        ~Quiet() { adapter.flagIs(syncModeBit, false); }
      } quiet{*peer};
      peer->flagIs(syncModeBit, true);
      peer->syncModeIs(mode);
    }
    if (msgChannel()) msgChannel()->modeIs(3);
    if (unsigned(mode) != 1 || !record) return;
    if (auto* dir = dynamic_cast<Dir*>(record->parentRaw())) {
      flagIs(echoBit, false);
      Ptr<Dir::Entry> const entry = dir->entry(record->name());
      if (entry && entry->entity().ptr() == record) entry->syncStateIs(3);
    }
  }

  Ptr<Reactor> reactor_;
};

// --- the record's adapter lookups ---------------------------------------------------------------

template <class Record, class Fn>
void forEachStreamAdapter(Record const& record, Fn&& fn) {
  for (auto* reactor = record.zelNotifiees().head(); reactor; reactor = reactor->zelListLink) {
    PtrInterface::NotifieeConst* served = reactor->zelRawReactor();
    if (!served || !served->isStreamAdapter()) continue;
    auto* adapter = dynamic_cast<Entity::ZelNboAttrLogSa*>(served);
    if (adapter && fn(*adapter)) return;
  }
}

inline bool inputFlagged(StreamAdapter const& adapter) {
  Ptr<NboAttrLog::Out> const& out = adapter.nboAttrLogOut();
  Ptr<NboAttrLog::In> const in = out ? out->reverseLog() : Ptr<NboAttrLog::In>();
  return in && in->streamFlag();
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> findAdapter(Record const& record, Ptr<NboAttrLog::Out const> const& out) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  Ptr<NboAttrLog::Demuxer> demuxer;
  if (out) demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  forEachStreamAdapter(record, [&](Entity::ZelNboAttrLogSa& adapter) {
    if (!out && adapter.hasUnifiedEntityId() && inputFlagged(adapter)) {
      answer = &adapter;
      return true;
    }
    if (adapter.nboAttrLogOut().ptr() == out.ptr()) {
      answer = &adapter;
      return true;
    }
    if (!out) return false;
    if (!demuxer) return true;  // no demultiplexer for that output: the search ends
    if (!adapter.entityId().assigned()) return false;
    Ptr<StreamAdapter> const bound = demuxer->adapter(adapter.entityId());
    if (bound && bound->notifierRaw() == &record) {
      answer = dynamic_cast<Entity::ZelNboAttrLogSa*>(bound.ptr());
      return answer != nullptr;
    }
    return false;
  });
  return answer;
}

template <class Adapter, class Record>
ValidPtr<Entity::ZelNboAttrLogSa> attachAdapter(Record& record, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> existing = record.zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (existing && dynamic_cast<Adapter*>(existing.ptr())) {
    if ((existing->zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask()) != mask) {
      existing->notificationFlagsIs(mask);
    }
    return ValidPtr<Entity::ZelNboAttrLogSa>(existing);
  }
  if (existing) record.zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(out));
  Ptr<Adapter> fresh(new Adapter(mask, Ptr<Record>(&record), n, out, p));
  fresh->hasNotificationActiveIs(true);
  return ValidPtr<Entity::ZelNboAttrLogSa>(Ptr<Entity::ZelNboAttrLogSa>(fresh));
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> removeAdapter(Record& record, Ptr<NboAttrLog::Out const> const& out) {
  if (!out) return Ptr<Entity::ZelNboAttrLogSa>();
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  if (!demuxer) return Ptr<Entity::ZelNboAttrLogSa>();
  Ptr<Entity::ZelNboAttrLogSa> adapter = record.zelNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> adapterForMsgChannel(Record const& record, Ptr<Entity::ZelNboAttrLogSa> const& given) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  if (!given) return answer;
  forEachStreamAdapter(record, [&](Entity::ZelNboAttrLogSa& adapter) {
    if (!adapter.entityId().assigned() || !inputFlagged(adapter) || &adapter == given.ptr()) return false;
    if (adapter.msgChannel() == given->msgChannel() || (!given->msgChannel() && adapter.hasUnifiedEntityId())) {
      answer = &adapter;
      return true;
    }
    return false;
  });
  return answer;
}

// --- construction from a creation record -------------------------------------------------------

// A constructor argument read from section 3; other rows read nothing.
template <class A>
auto argumentOf(NboAttrLog::In& in) {
  if constexpr (A::settable) {
    return std::tuple<>();
  } else {
    return std::tuple<typename A::Type>(WireKind<typename A::Type>::read(in));
  }
}

template <class Record>
Ptr<Record> recordFromCreation(NboAttrLog::In& in) {
  return [&]<class... A>(RecordAttributes<A...>*) {
    // A braced list reads the arguments left to right, in declaration order.
    std::tuple<decltype(argumentOf<A>(in))...> const parts{argumentOf<A>(in)...};
    auto const arguments = std::apply([](auto const&... part) { return std::tuple_cat(part...); }, parts);
    return std::apply([](auto const&... values) { return Ptr<Record>(new Record(values...)); }, arguments);
  }(static_cast<AttributesOf<Record>*>(nullptr));
}

// --- reflection ---------------------------------------------------------------------------------

template <class Record, class Self>
class RecordHandle : public GenericIfEntity {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self>;

  explicit RecordHandle(bool isConst) : GenericIfEntity(Ptr<Entity>(), isConst) {}

  // The rest of construction, called by the generated constructor once this object is a Self.
  void zelAttach(Ptr<Record> const& record) {
    reactor_ = Ptr<Reactor>(new typename Self::GenericIf_Adapter_(record, self()));
    registeredFlagIs(false);
    handleNotifierIs(Ptr<PtrInterface const>(record));
  }
  ~RecordHandle() override {
    isWeakReferenceIs(false);
    if (reactor_) {
      reactor_->notifierIs(Ptr<PtrInterface const>());
      reactor_->zelReactorAdapterIs(static_cast<Self*>(nullptr));
      reactor_ = nullptr;
    }
  }

  static Ptr<Self> make(Ptr<Record> const& record, bool isConst) {
    Ptr<Self> handle(new Self(record, isConst));
    handle->hasNotificationActiveIs(true);
    return handle;
  }

  Ptr<Record> obj() const { return Ptr<Record>(recordRaw()); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }
  Reactor* reactor() const { return reactor_.ptr(); }

  ZelType const* type() const override { return Record::_fwkType(); }

  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    ZelType const* t = type.ptr();
    if (t != Record::_fwkType() && t != Entity::_fwkType() && t != PtrInterface::_fwkType()) {
      throwTypeException(Record::zelBareName);
    }
    return recordRaw();
  }

  AttributeId attributeId(String8 name) const override {
    // Only the names the registration declared; any other name is the entity base's.
    if (ZelAttr const* table = type()->type_Attr()) {
      if (Ptr<ZelAttr const> attr = table->attr(Name(name))) return attr->id();
    }
    return GenericIfEntity::attributeId(name);
  }

  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override {
    if (op.opId > 127 && isConst()) throwConstException(constInstanceMessage);
    Ptr<GenericIf> result;
    bool const served = AttributesOf<Record>::dispatch(op.attributeId, [&]<class A>(A) { result = attributeOpOn<A>(op, key, value); });
    if (served) return result;
    return GenericIfEntity::attributeOp(op, key, value);
  }

  Ptr<GenericIf> clone() override { return make(obj(), isConst()); }
  Ptr<GenericIf const> clone() const { return const_cast<RecordHandle*>(this)->clone(); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { handleNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override {
    if (active == hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }

  void zelDoZombieReactors(bool zombie) override {
    if (zombie == zelMarkedForDeletion()) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    zelMarkedForDeletionIs(zombie);
  }

  // The handle's reactor of one attribute: the framework's generic reactor, unless the gate holds
  // the notification back for later delivery.
  void attributeChanged(AttributeId id) {
    if (zelOnAttribute(id, nullptr)) return;
    actsm();
    onAttribute(id);
  }

  void handleNotification(ActivityConfig* config) override {
    AttributeId const pending = pendingAttributeId();
    pendingAttributeIdIs(0);
    actsm();
    bool mine = false;
    AttributesOf<Record>::forEachSettable([&]<class A>(A) {
      if (A::id == pending) mine = true;
    });
    if (mine) {
      attributeChanged(pending);
      return;
    }
    pendingAttributeIdIs(pending);
    PtrInterface::NotifieeConst::handleNotification(config);
    if (pending == -1 || pending == -2) {
      redispatch(actsm());
      AttributesOf<Record>::forEachSettable([&]<class A>(A) { attributeChanged(A::id); });
    }
  }

private:
  Self* self() { return static_cast<Self*>(this); }

  void handleNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    registeredFlagIs(false);
  }

  template <class A>
  Ptr<GenericIf> attributeOpOn(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& value) {
    using T = typename A::Type;
    Record* record = recordRaw();
    // A handle made on no record never reads through, whatever it is asked.
    if (!record) throwTypeException(Record::zelBareName);
    if (key) throwBadIndexAttrException(A::name);
    bool const get = op.opId == AttributeOp::get;
    if (!get && !(A::settable && op.opId == AttributeOp::set)) throwOpNotSupportedException(A::name, op.opId, false);
    if (get) {
      T const copy = A::read(*record);
      return WireKind<T>::type()->genericIf(&copy, isConst());
    }
    if constexpr (A::settable) {
      if (!value) throwTypeException(A::name);
      T const given = *static_cast<T const*>(value->voidPtrIs(Ptr<ZelType const>(WireKind<T>::type())));
      (obj().ptr()->*A::mutator)(given);
    }
    return Ptr<GenericIf>();
  }

  Ptr<Reactor> reactor_;
};

// --- the type object ----------------------------------------------------------------------------

template <class Record, class Handle>
class RecordType : public ZelType {
public:
  explicit RecordType(char const* bareName) : ZelType(Name(bareName), nullptr, Entity::_fwkType(), ZelTypeFlags()) {}

  using ZelType::genericIf;
  using ZelType::newEntity;

  // Any object of another type gives a handle on no record.
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return Handle::make(Ptr<Record>(dynamic_cast<Record*>(object)), isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    Ptr<Record> const record = strepToValue<Ptr<Record>>(text);
    return Handle::make(record, isConst);
  }
  // From section 3 of a creation record: the constructor arguments in order.
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, Zel_BitSet, unsigned int, PtrInterface*) const override {
    if (!in) throwRangeException("null ValidPtr");
    return Ptr<Entity>(recordFromCreation<Record>(*in));
  }
};

} // namespace Zel::Runtime
