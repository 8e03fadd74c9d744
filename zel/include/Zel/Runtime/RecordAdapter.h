// The attribute-log adapter of one record level: its reactor, its FlowOut, the writer dispatch, the
// flow-out step, the reader, the transaction markers, the remount and the creation record.
//
// A generated level derives its adapter as
//   R::ZelNboAttrLogSa : RecordAdapter<R, R::ZelNboAttrLogSa, Base>
// where Base is the framework's entity adapter at the root, else the base level's adapter: each level
// decodes, writes and replays its own rows and hands the rest on. What a row does in each of these
// is the row's hook (RowTable.h); the adapter calls the hooks over the level's rows.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/Runtime/FlowOutState.h>
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WriterGate.h>
#include <Zel/StreamAdapter.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Zel::Runtime {

// --- the steps every level shares -----------------------------------------------------------------

// The entry steps of a record reader, and the echo flag it holds while it applies what arrived on
// its own connection. Without a stream the reader reads its own connection's return direction and
// applies the value (its own writer then stays silent); with one it consumes the value and the writer
// answers with the record's current value.
class ReaderEntry {
public:
  // The adapter stays alive while a reactor might drop it (as the demultiplexer's entry would), until
  // after the echo flag is cleared. Inline: every received record enters here.
  ReaderEntry(StreamAdapter& adapter, Ptr<NboAttrLog::In> const& in)
      : held_(adapter.references() != 0 ? &adapter : nullptr), adapter_(adapter), own_(!in), input_(in.ptr()) {
    if (own_) ownEntered();
  }
  // The entry of a record from the adapter's own connection whose caller holds the adapter until
  // after the entry is gone (the demultiplexer, for the records it dispatches).
  struct CallerHolds {};
  ReaderEntry(StreamAdapter& adapter, CallerHolds) : adapter_(adapter), own_(true), input_(nullptr) { ownEntered(); }
  [[gnu::always_inline]] ~ReaderEntry() {
    if (applying_) adapter_.flagIs(StreamAdapter::echoBit, false);
  }
  // The next record of a run: the echo flag, which the writer of the record before may have cleared,
  // is set again.
  void nextRecord() {
    if (applying_) adapter_.flagIs(StreamAdapter::echoBit, true);
  }
  ReaderEntry(ReaderEntry const&) = delete;
  ReaderEntry& operator=(ReaderEntry const&) = delete;

  // Null when there is nothing to read.
  NboAttrLog::In* input() const { return input_; }
  bool own() const { return own_; }
  // A read-only proxy takes a value from its own connection only when the policy allows it.
  void readOnlyProxyCheck(AttributeId id) {
    if (own_ && adapter_.flagsHave(StreamAdapter::readOnlyProxyBit)) readOnlyProxyAsk(id);
  }

private:
  void ownEntered() {
    input_ = returnDirection(adapter_, returnHold_);
    if (!input_) return;
    if (adapter_.flagsHave(StreamAdapter::echoBit)) throwInternalException("entity reactor is already active");
    applying_ = true;
    adapter_.flagIs(StreamAdapter::echoBit, true);
  }
  // The input of the adapter's return direction, as nboAttrLogOut()->reverseLog() answers it. While
  // the connection's input side is still the demultiplexer's input (an input names the connection
  // that has it), that is the answer, found without the cast and counted copies: the demultiplexer
  // and the connection hold it. Any other answer is held in `hold`.
  static NboAttrLog::In* returnDirection(StreamAdapter const& adapter, Ptr<NboAttrLog::In>& hold) {
    NboAttrLog::Out* out = adapter.nboAttrLogOut().ptr();
    if (!out) return nullptr;
    Connection* connection = out->connection();
    NboAttrLog::Demuxer* demuxer = adapter.streamDemuxerRaw();
    NboAttrLog::In* mine = demuxer && connection ? demuxer->in().ptr() : nullptr;
    if (mine && mine->connection() == connection) return mine;
    return returnDirectionHeld(*out, hold);
  }
  static NboAttrLog::In* returnDirectionHeld(NboAttrLog::Out const& out, Ptr<NboAttrLog::In>& hold);
  void readOnlyProxyAsk(AttributeId id);

  Ptr<StreamAdapter> const held_;
  Ptr<NboAttrLog::In> returnHold_;
  StreamAdapter& adapter_;
  bool const own_;
  bool applying_ = false;
  NboAttrLog::In* input_;
};

// A wrapped record: the identifier list, checked whole before anything is taken from it. Gives the
// identifier of the record it wraps for the adapter (wraps(id)), or the wrapping identifier when it
// wraps none of the adapter's.
AttributeId unwrap(AttributeId id, NboAttrLog::In& input, WrappedValue& wrapped, bool (*wraps)(AttributeId));

// A sync mode reaches every adapter of this record under this identifier in every demultiplexer.
void syncModeRecordApply(StreamAdapter& adapter, Entity* record, StreamAdapter::SyncMode mode);

// The flow-in bookkeeping of a transaction marker, for a record whose rows take transactions.
void transactionFlowIn(StreamAdapter& adapter, AttributeId id, StreamAdapter::AttrTransactionType type);

// A receiving adapter made or switched while its demultiplexer still synchronises replays its
// transaction markers.
bool markersReplayDue(StreamAdapter const& adapter);

// The pending aborts of a flow-out step sent, in ascending identifier order, each dropped once sent.
void pendingAbortsSend(StreamAdapter& adapter, NboAttrLog::FlowOut& flowOut);

// The start of a flow-out step: the stop bit cleared, the pending aborts sent. Inline: as a rule
// none are pending, and then no copy of them is made.
inline void flowOutStepBegin(StreamAdapter& adapter, NboAttrLog::FlowOut* flowOut) {
  if (!flowOut) return;
  flowOut->zelDataBitsIs(static_cast<unsigned char>(flowOut->zelDataBits() & ~NboAttrLog::FlowOut::stopHereBit));
  if (flowOut->pendingAbortCount() != 0) pendingAbortsSend(adapter, *flowOut);
}

template <class Base>
concept RecordAdapterLevel = requires { typename Base::ZelLevelRecord; };

// The reactor of an attribute-log adapter, made inside the adapter's own allocation: an adapter and
// its reactor are allocated once. Empty while its first word (a reactor's table pointer) is null.
// The adapter holds one reference; when the adapter goes while others hold the reactor, the
// reactor frees the allocation (PlacedReactor).
template <std::size_t Size>
class InPlaceReactor {
public:
  InPlaceReactor() = default;
  InPlaceReactor(InPlaceReactor const&) = delete;
  InPlaceReactor& operator=(InPlaceReactor const&) = delete;

  PlacedReactor* get() const {
    void* first = nullptr;
    std::memcpy(&first, bytes_, sizeof first);
    return first ? std::launder(reinterpret_cast<PlacedReactor*>(const_cast<unsigned char*>(bytes_))) : nullptr;
  }

  // The reactor learns its place from the adapter it is given (ServingReactor's placement): every
  // level of an adapter derives from the one below alone, so that each level starts where the
  // allocation does.
  template <class Reactor, class... Args>
  Reactor* make(Args&&... args) {
    static_assert(sizeof(Reactor) <= Size && alignof(Reactor) <= alignof(void*), "a level's reactor fits the root's");
    if (get()) throwInternalException("adapter reactor made twice");
    auto* const reactor = ::new (static_cast<void*>(bytes_)) Reactor(std::forward<Args>(args)...);
    reactor->referencesInc();
    return reactor;
  }

  // Drops the adapter's reference. A reactor nobody else holds is destroyed here and the storage is
  // empty again; one handed over stays where it is until its last holder lets go.
  void release() {
    PlacedReactor* const reactor = get();
    if (!reactor) return;
    bool const destroyed = !reactor->zelBlockOwned();
    PassHolds::holdIfAhead(reactor);
    if (destroyed && reactor->references() != 1) throwInternalException("adapter reactor held while replaced");
    reactor->referencesDec();
    if (destroyed) std::memset(bytes_, 0, sizeof(void*));
  }

  // Before the adapter goes: true when others still hold the reactor, which then frees the
  // allocation instead of the adapter.
  bool handOverWhenHeld() {
    PlacedReactor* const reactor = get();
    if (!reactor) return false;
    PassHolds::holdIfAhead(reactor);
    if (reactor->references() <= 1) return false;
    reactor->zelBlockHandedOver();
    return true;
  }

private:
  alignas(void*) unsigned char bytes_[Size] = {};
};

// The adapter of a record's root level, from any level's.
template <class Adapter, class Base>
struct RootAdapterOf {
  using Type = Adapter;
};
template <class Adapter, RecordAdapterLevel Base>
struct RootAdapterOf<Adapter, Base> {
  using Type = typename Base::ZelRootAdapter;
};

// Whether transaction markers and wrapped records concern any level of Record.
template <class Record>
inline constexpr bool levelsTakeTransactions = anyLevelRow<Record>([]<class A>(A) { return A::takesTransactions; });

// The spans of a level's writers: consecutive writers of values of fixed sizes, [begin, end) in the
// level's writer table, which a flow-out step writes as run entries without their writers.
struct WriterSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
template <class Record>
inline constexpr std::size_t levelSpanCount = [] {
  constexpr auto const& writers = levelWriters<Record>;
  std::size_t count = 0;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (writers[i].straightSize != 0 && (i == 0 || writers[i - 1].straightSize == 0)) ++count;
  }
  return count;
}();
template <class Record>
inline constexpr auto levelSpans = [] {
  constexpr auto const& writers = levelWriters<Record>;
  std::array<WriterSpan, levelSpanCount<Record>> spans{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (writers[i].straightSize == 0) continue;
    if (i == 0 || writers[i - 1].straightSize == 0) spans[count++] = WriterSpan{i, i};
    spans[count - 1].end = i + 1;
  }
  return spans;
}();
// Of each writer of a value of a fixed size, its span; 0 for every other.
template <class Record>
inline constexpr auto levelSpanOf = [] {
  std::array<std::size_t, levelWriters<Record>.size()> of{};
  for (std::size_t s = 0; s < levelSpans<Record>.size(); ++s) {
    for (std::size_t i = levelSpans<Record>[s].begin; i < levelSpans<Record>[s].end; ++i) of[i] = s;
  }
  return of;
}();
// Of each writer of a value of a fixed size, the most bytes of the run entries from it to its span's
// end.
template <class Record>
inline constexpr auto levelSpanBytesFrom = [] {
  constexpr auto const& writers = levelWriters<Record>;
  std::array<std::size_t, writers.size()> bytes{};
  for (std::size_t i = writers.size(); i-- > 0;) {
    if (writers[i].straightSize == 0) continue;
    std::size_t const entry = NboAttrLog::Out::runEntryMaxSize(writers[i].straightSize);
    bytes[i] = i + 1 < writers.size() && writers[i + 1].straightSize != 0 ? bytes[i + 1] + entry : entry;
  }
  return bytes;
}();

// --- the adapter ----------------------------------------------------------------------------------

// The tag of a generated adapter's constructor for its level under a derived level's adapter.
struct LevelBelow {};
inline constexpr LevelBelow levelBelow{};

template <class Record, class Self, class BaseAdapter = Entity::ZelNboAttrLogSa>
class RecordAdapter : public BaseAdapter {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self, ServedAt::placement>;
  using ZelLevelRecord = Record;
  using ZelBaseAdapter = BaseAdapter;
  // The root level's adapter, which holds the reactor slot.
  using ZelRootAdapter = typename RootAdapterOf<RecordAdapter, BaseAdapter>::Type;
  using StreamAdapter::echoBit;
  using StreamAdapter::flagIs;
  using StreamAdapter::flagsHave;
  using StreamAdapter::readOnlyProxyBit;
  using StreamAdapter::syncModeBit;
  using StreamAdapter::weakRecordBit;
  using StreamAdapter::entityId;
  using StreamAdapter::nboAttrLogOut;
  using StreamAdapter::streamDemuxer;
  using StreamAdapter::streamDemuxerRaw;
  using StreamAdapter::msgChannel;
  using StreamAdapter::continueFlowOut;
  using StreamAdapter::syncMode;
  using typename StreamAdapter::AttrTransactionType;
  using typename StreamAdapter::DeserializationOptions;
  using typename StreamAdapter::SyncMode;
  using Zel_BitSet = PtrInterface::NotifieeConst::Zel_BitSet;

  // The mask, the number and the pointer go to the level below unchanged; that level does not
  // attach (zelAttach), the most derived one does. Templates, so that an explicit instantiation of
  // the class makes only the one that applies.
  template <class R = Record>
  RecordAdapter(Zel_BitSet mask, Ptr<R> const& record, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                PtrInterface* p)
    requires RecordAdapterLevel<BaseAdapter>
      : BaseAdapter(levelBelow, mask, Ptr<typename BaseAdapter::ZelLevelRecord>(record.ptr()), n, out, p) {}
  template <class R = Record>
  RecordAdapter(Zel_BitSet mask, Ptr<R> const&, unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p)
    requires(!RecordAdapterLevel<BaseAdapter>)
      : BaseAdapter(mask, n, out, p) {}

  // The rest of construction, called by the most derived level's generated constructor once this
  // object is a Self. The reactor gets a plain pointer: nothing may count this object while it is
  // being made. Its reactor covers every level's attributes: the levels below make none.
  void zelAttach(Ptr<Record> const& record);

  ~RecordAdapter() override;

  // The adapter's allocation holds its reactor (InPlaceReactor): it goes with the adapter unless
  // the reactor is still held, whose last holder frees it then.
  static void operator delete(RecordAdapter* adapter, std::destroying_delete_t, std::size_t size) {
    bool const handedOver = adapter->reactorSlot().handOverWhenHeld();
    adapter->~RecordAdapter();
    if (!handedOver) PtrInterface::operator delete(adapter, size);
  }
  // The pair that new and a constructor that throws use.
  static void* operator new(std::size_t size) { return PtrInterface::operator new(size); }
  static void operator delete(void* storage, std::size_t size) noexcept { PtrInterface::operator delete(storage, size); }

  // This level's reactor: the one in the slot when this level made it, else null.
  Reactor* reactor() const { return ownReactor(); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(this->notifierRaw())); }
  Ptr<Record> notifier() const { return Ptr<Record>(recordRaw()); }
  // Every FlowOut of this adapter comes from the most derived level's flowOutIs, whose FlowOut
  // derives from every level's.
  auto* flowOut() const { return static_cast<typename Self::FlowOut*>(StreamAdapter::flowOut()); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { adapterNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override;

  // Only this level's reactor: the levels below keep theirs unregistered.
  void zelDoZombieReactors(bool zombie) override;

  Entity const* zelNotifierEntity() const override { return recordRaw(); }
  Entity* zelNotifierEntity() override { return recordRaw(); }

  Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                     AttributeId start) override;

  void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) override;

  // The writer of an identifier: own rows here, the rest below.
  void doNotification(AttributeId id, void* data) override;

  // One step of a flow-out pass: every dirty own attribute from `id` on, in identifier order;
  // identifiers below the first own one are the level below's.
  AttributeId handleAttrFlowOut(AttributeId id) override;
  std::type_info const& zelGeneratedType() const override { return typeid(Self); }

  // On instantiation: the level below's state, then this level's rows'.
  void zelInstantiateSerialize() override;

  // A transaction marker: the flow-in bookkeeping once (when any level's rows take transactions),
  // each level's rows, then the framework.
  void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n) override;

  // A sync mode: the level below's, then the replay of this level's markers.
  void syncModeIs(SyncMode mode) override;

  // Moved to another output: the level below, then this level's rows.
  void doRemountSelf(Ptr<NboAttrLog::Out> const& out) override;

  // The creation record. A record on a record base starts the record again when the output refuses
  // it (bounded: an output that keeps refusing lets the last refusal through).
  void doSerializeOrphan() override;

  // The reader. The entry checks run once, here at the most derived level; the decoding goes down
  // the levels.
  void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                 Ptr<NboAttrLog::In> const& in) override;
  // A run: one reader entry for all its records, each read as handleAttrDeserialization reads a
  // lone one. A reader that reads another input than the run's reads the records one by one.
  void handleAttrRun(NboAttrLog::In& in, EntityId eid) override;
  // A lone record the demultiplexer dispatches: the entry of handleAttrDeserialization from the
  // adapter's own connection, with the demultiplexer's hold.
  void handleAttrReceived(NboAttrLog::In& in, AttributeId id) override;

  // This level's decoding of one attribute record, then the level below's (one lookup in the
  // record's table of every level's decoders); false when no level decodes the identifier.
  [[gnu::always_inline]] inline bool zelDecode(AttributeId id, NboAttrLog::In& input, bool own, unsigned int n,
                                               WrappedValue const& wrapped);

  // Takes this level's reactor off the record and lets it go.
  void reactorDrop();

  // The steps of handleAttrTransaction after the flow-in bookkeeping: this level's rows, then the
  // levels below, the framework's last.
  void zelLevelTransaction(AttributeId id, AttrTransactionType type, unsigned int n);

  static constexpr AttributeId wrappedRecordId = 144;

protected:
  // One slot at the root level holds the reactor of the level that attached last (the most
  // derived, once the adapter is made): an adapter holds one reactor, not one a level, made in the
  // slot itself. Every level's reactor has the root level's size: the levels add forwarders only.
  // Reached as a member of the root level (another instantiation): a data member, so that no level
  // calls an inline function of a base level's instantiation, which only that level's source has.
  using ReactorSlot = InPlaceReactor<sizeof(Reactor)>;
  auto& reactorSlot() const { return static_cast<ZelRootAdapter const&>(*this).reactorSlot_; }

private:
  template <class, class, class>
  friend class RecordAdapter;
  struct NoSlot {};

  Reactor* ownReactor() const {
    PlacedReactor* const held = reactorSlot().get();
    if (!held || typeid(*held) != typeid(typename Self::ZelNboAttrLogSaAdapter_)) return nullptr;
    return static_cast<Reactor*>(held);
  }

  Self* self() { return static_cast<Self*>(this); }

  // The run entries of the dirty values of span `s` of this level's writers (levelSpans), from
  // writer `from` on. The entries go in and come back by value, so that they stay in registers.
  template <std::size_t s, class Dirty>
  static NboAttrLog::Out::RunEntries spanStored(Self& adapter, Dirty const& dirty, std::size_t from,
                                                NboAttrLog::Out::RunEntries entries);

  // The records of a run from the one `entry` holds, of the span of runDecoders from decoder
  // `begin` to its end (runSpanEnds), each applied as handleAttrRun's loop applies it while `held` is
  // held there, as long as their heads are the span's distances and sizes, in place, and the hold
  // and `hold` hold after each; a value `held` holds already is passed by. Leaves `entry` at the
  // last it took; false when the hold of `held` broke after it. One loop over the decoders serves
  // every span's values that run their mutators: code of its own for each would be fetched from
  // memory anew on every resynchronisation, which passes it once. Held values, most of a
  // resynchronisation's, are passed by code of their own (heldPassedFrom), a few instructions each.
  [[gnu::noinline]] static bool spanApplied(std::size_t begin, Self& adapter, Record& held, NboAttrLog::In& in,
                                            NboAttrLog::In::RunEntry& entry, NboAttrLog::Demuxer::RunHold const& hold);
  // From decoder k of such a span on, the entries whose heads at `head` (within `room` bytes) are
  // the span's and whose values `held` holds already: passed by, `head` and `room` moved past them.
  // The first decoder not passed by.
  static std::size_t heldPassed(Record const& held, std::size_t k, std::uint8_t const*& head, std::size_t& room);
  // Applies the value of its fixed size at `payload` with `decoder`'s straight way while `held` is
  // held for it; whether the hold stands after it. A counter's increment runs a pass that leaves the
  // write count alone: its writer may have taken the echo flag, a reactor may have made the adapter
  // a read-only proxy or let its record go.
  [[gnu::always_inline]] static bool heldStraightApplied(Self& adapter, Record& held, Decoder const& decoder,
                                                         std::uint8_t const* payload, NboAttrLog::In& in) {
    std::uint32_t const writes = held.writeCount();
    decoder.straightApply(adapter, payload, in, decoder.row);
    constexpr std::uint32_t heldFlags = echoBit | readOnlyProxyBit;
    return held.writeCount() == writes && (adapter.flagWord() & heldFlags) == echoBit && adapter.recordRaw() == &held;
  }

  // The transaction markers a receiving adapter replays for this level's rows.
  void markersReplay();

  // One record past the reader's entry; in its callers' bodies, which every record passes. `in` is
  // the stream handleAttrDeserialization was given (null for one from the adapter's own connection).
  [[gnu::always_inline]] inline void zelReceived(ReaderEntry& entry, NboAttrLog::In& input, AttributeId id,
                                                 DeserializationOptions options, unsigned int n, NboAttrLog::In* in);

  // A record of a run that takes the way of every record: zelReceived, out of the run's loop.
  [[gnu::noinline]] void zelRunRecordReceived(ReaderEntry& entry, NboAttrLog::In& in, NboAttrLog::In::RunEntry const& run) {
    zelReceived(entry, in, run.recordId(), DeserializationOptions(), static_cast<unsigned int>(run.size), nullptr);
  }

  static bool levelsWrap(AttributeId id) {
    return anyLevelRow<Record>([id]<class A>(A) { return A::wraps(id); });
  }

  void adapterNotifierIs(Ptr<PtrInterface const> const& notifier);
  // adapterNotifierIs with the record typed (zelAttach): no dynamic_cast.
  void adapterRecordIs(Record const* record);

  [[no_unique_address]] mutable std::conditional_t<RecordAdapterLevel<BaseAdapter>, NoSlot, ReactorSlot> reactorSlot_;
};

// What a run's loop decodes: every level's decoders, with no straight way for the identifiers
// zelReceived takes before it looks for a decoder.
template <class Record>
inline constexpr auto runDecoders = [] {
  auto table = recordDecoders<Record>;
  for (Decoder& decoder : table) {
    AttributeId const id = decoder.id;
    constexpr AttributeId wrapped = Record::ZelNboAttrLogSa::wrappedRecordId;
    bool const entryStep = id == NboAttrLog::Demuxer::syncModeRecordId ||
                           (levelsTakeTransactions<Record> && (id == wrapped || id == -wrapped));
    if (entryStep) decoder.straightSize = 0;
  }
  return table;
}();
// Of each decoder of a span of runDecoders but its last, the span's end; its own index for every
// other. A span is two or more consecutive decoders of values of fixed sizes that a run carries as
// entries of short heads, identifiers ascending, each the first of its identifier (the one a lookup
// finds). A span is entered at any of its entries: after a value whose store ran a pass, the next.
template <class Record>
inline constexpr auto runSpanEnds = [] {
  constexpr auto const& decoders = runDecoders<Record>;
  std::array<std::size_t, decoders.size()> ends{};
  auto const member = [&](std::size_t i) {
    AttributeId const id = decoders[i].id;
    if (decoders[i].straightSize == 0 || decoders[i].straightSize >= 0x80) return false;
    if (id == NboAttrLog::Demuxer::creationRecordId || id == NboAttrLog::Demuxer::transactionMarkerId) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (decoders[j].id == id) return false;
    }
    return true;
  };
  auto const follows = [&](std::size_t i) {
    return member(i) && member(i - 1) && decoders[i].id > decoders[i - 1].id && decoders[i].id - decoders[i - 1].id < 0x80;
  };
  for (std::size_t i = 0; i < decoders.size(); ++i) ends[i] = i;
  for (std::size_t i = 0; i < decoders.size(); ++i) {
    if (!member(i) || (i > 0 && follows(i))) continue;
    std::size_t end = i + 1;
    while (end < decoders.size() && follows(end)) ++end;
    for (std::size_t j = i; j + 1 < end; ++j) ends[j] = end;
  }
  return ends;
}();

// The end of the span decoder k is a member of, its last member's included; k for any other.
template <class Record>
constexpr std::size_t runSpanEndOf(std::size_t k) {
  constexpr auto const& ends = runSpanEnds<Record>;
  if (ends[k] != k) return ends[k];
  return k > 0 && ends[k - 1] == k + 1 ? k + 1 : k;
}

// Of each decoder k, the bytes of the entries of decoders 0 to k-1 as a span carries them (head and
// payload): a pass over a span's entries k to j moves runEntryOffsets[j] - runEntryOffsets[k].
template <class Record>
inline constexpr auto runEntryOffsets = [] {
  constexpr auto const& decoders = runDecoders<Record>;
  std::array<std::size_t, decoders.size() + 1> offsets{};
  for (std::size_t i = 0; i < decoders.size(); ++i) offsets[i + 1] = offsets[i] + 2 + decoders[i].straightSize;
  return offsets;
}();

// Whether the bytes at `head` (within `room`) are decoder k's entry in a span, as runEntryNext
// would read it there: its head's distance and size, then the payload. The entry's bytes, or 0.
template <class Record>
[[gnu::always_inline]] inline std::size_t spanStep(std::size_t k, std::uint8_t const* head, std::size_t room) {
  constexpr auto const& decoders = runDecoders<Record>;
  std::size_t const size = decoders[k].straightSize;
  // Both below 0x80 in a span: the head is these two bytes, compared as one word.
  std::uint8_t const expected[2] = {static_cast<std::uint8_t>(decoders[k].id - decoders[k - 1].id),
                                    static_cast<std::uint8_t>(size)};
  return room >= 2 + size && std::memcmp(head, expected, 2) == 0 ? 2 + size : 0;
}

// From decoder k, a member of a span past its first, to the span's end: the first decoder whose entry
// at `at` (before `limit`) is not the span's or carries a value other than the one `held` holds.
// Each member's step is code of its own, the decoder's comparison inlined with its row's constants,
// and goes on to the next member's by a jump (within the library that holds it: hidden, so that the
// jump need not go through the symbol table).
template <class Record, std::size_t k>
[[gnu::noinline, gnu::visibility("hidden")]] std::size_t heldPassedFrom(Record const& held, std::uint8_t const* at, std::uint8_t const* limit) {
  constexpr Decoder decoder = runDecoders<Record>[k];
  if constexpr (k == 0 || runSpanEndOf<Record>(k) == k || runSpanEndOf<Record>(k - 1) != runSpanEndOf<Record>(k)) {
    return k;
  } else {
    std::size_t const step = spanStep<Record>(k, at, static_cast<std::size_t>(limit - at));
    if (step == 0 || !decoder.unchangedAt(held, at + 2, decoder.row)) return k;
    if constexpr (k + 1 < runSpanEndOf<Record>(k)) {
      return heldPassedFrom<Record, k + 1>(held, at + step, limit);
    } else {
      return k + 1;
    }
  }
}
template <class Record>
inline constexpr auto heldPassers = []<std::size_t... k>(std::index_sequence<k...>) {
  return std::array<std::size_t (*)(Record const&, std::uint8_t const*, std::uint8_t const*), sizeof...(k)>{
      &heldPassedFrom<Record, k>...};
}(std::make_index_sequence<runDecoders<Record>.size()>());

// Out of the class, so that only the record's source compiles them (its header declares their
// instantiation extern): a derived level's source calls them without compiling them again.

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::zelAttach(Ptr<Record> const& record) {
  reactorSlot().template make<typename Self::ZelNboAttrLogSaAdapter_>(record, self());
  if (flagsHave(weakRecordBit)) this->isWeakReferenceIs(true);
  this->registeredFlagIs(false);
  adapterRecordIs(record.ptr());
  if (markersReplayDue(*this)) markersReplay();
}

template <class Record, class Self, class BaseAdapter>
RecordAdapter<Record, Self, BaseAdapter>::~RecordAdapter() {
  this->isWeakReferenceIs(false);
  reactorDrop();
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::hasNotificationActiveIs(bool active) {
  if (active == this->hasNotificationActive()) return;
  BaseAdapter::hasNotificationActiveIs(active);
  if (Reactor* const reactor = ownReactor()) reactor->hasNotificationActiveIs(active);
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::zelDoZombieReactors(bool zombie) {
  if (zombie == this->zelMarkedForDeletion()) return;
  if (Reactor* const reactor = ownReactor()) reactor->zelDoZombieReactors(zombie);
  this->zelMarkedForDeletionIs(zombie);
}

template <class Record, class Self, class BaseAdapter>
Ptr<NboAttrLog::FlowOut> RecordAdapter<Record, Self, BaseAdapter>::flowOutIs(Ptr<NboAttrLog::Out> const& out,
                                                                          ConnectDesc const& desc, bool flag,
                                                                          AttributeId start) {
  return Ptr<NboAttrLog::FlowOut>(
      new typename Self::FlowOut(out, Ptr<Entity::ZelNboAttrLogSa>(this), desc, flag, start));
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) {
  if (!flowOut) return;
  bool freed = false;
  forEachRow<Record>([&]<class A>(A, char const*) { freed = freed || A::resyncFreed(*flowOut); });
  if (!freed && flowOut->attrId() != 0) BaseAdapter::freeResyncState(flowOut);
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::doNotification(AttributeId id, void* data) {
  // A keyed row's change, of either sign, names its key.
  if (auto const* writer = ById<levelWriters<Record>>::find(id < 0 ? -id : id)) {
    if (writer->keyed()) {
      if (data) (self()->*writer->keyedWrite)(*static_cast<Name const*>(data));
      return;
    }
    if (id > 0) {
      (self()->*writer->write)();
      return;
    }
  }
  BaseAdapter::doNotification(id, data);
}

template <class Record, class Self, class BaseAdapter>
AttributeId RecordAdapter<Record, Self, BaseAdapter>::handleAttrFlowOut(AttributeId id) {
  static constexpr auto const& writers = levelWriters<Record>;
  constexpr AttributeId first = writers.empty() ? 0 : writers.front().id;
  constexpr AttributeId last = writers.empty() ? 0 : writers.back().id;
  typename Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor anchor(this);
  auto* flowOut = this->flowOut();
  flowOutStepBegin(*this, flowOut);
  // The writer the step starts at: a step resumed in the middle of the level starts there.
  std::size_t start = 0;
  if (id < first) {
    AttributeId const below = BaseAdapter::handleAttrFlowOut(id);
    if (below != 0) return below;
    if (!continueFlowOut()) return first;
    id = first;
  } else {
    auto const* const found = id > last ? nullptr : ById<levelWriters<Record>>::find(id);
    if (!found) return 0;  // an own start that names no notifying attribute enters nowhere
    start = static_cast<std::size_t>(found - writers.data());
  }
  if (!flowOut) return 0;  // an own step needs a FlowOut; the framework never calls it without
  static constexpr auto const& spans = levelSpans<Record>;
  using Dirty = std::remove_cvref_t<decltype(flowOut->dirtyBits())>;
  static constexpr auto spanWrites = []<std::size_t... s>(std::index_sequence<s...>) {
    using SpanWrite = NboAttrLog::Out::RunEntries (*)(Self&, Dirty const&, std::size_t, NboAttrLog::Out::RunEntries);
    return std::array<SpanWrite, sizeof...(s)>{
        &RecordAdapter::spanStored<s, Dirty>...};
  }(std::make_index_sequence<spans.size()>());
  // A client's adapter class may override the writers: its values go through them.
  bool const ownWriters = typeid(*self()) == this->zelGeneratedType();
  for (std::size_t i = start; i < writers.size(); ++i) {
    auto const& writer = writers[i];
    if (writer.id < id) continue;
    // A span the gate lets through as a whole, asked once: its dirty values go into the run with no
    // question of their own (the room for all of them is there, and none of them stops the step).
    if (writer.straightSize != 0 && ownWriters) {
      std::size_t const bytes = levelSpanBytesFrom<Record>[i];
      if (NboAttrLog::Out* const out = straightSpanOutput(*this, recordRaw(), writer.id, bytes)) {
        WriterSpan const& span = spans[levelSpanOf<Record>[i]];
        out->runEntriesWrite(bytes, [&](NboAttrLog::Out::RunEntries& entries) {
          entries = spanWrites[levelSpanOf<Record>[i]](*self(), flowOut->dirtyBits(), i, entries);
        });
        i = span.end - 1;
        flowOut->attrIdIs(writers[i].id);
        continue;
      }
    }
    if (writer.id != id && !continueFlowOut()) return writer.id;
    flowOut->attrIdIs(writer.id);
    if (writer.keyed()) {
      // A keyed row walks its keys, and is entered again where its walk stopped.
      bool const done = (self()->*writer.walk)();
      if (!done || (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit)) return writer.id;
      continue;
    }
    if (flowOut->dirtyBits().has(writer.dirtyBit)) (self()->*writer.write)();
    if (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit) return writer.id;
  }
  return 0;
}

template <class Record, class Self, class BaseAdapter>
template <std::size_t s, class Dirty>
NboAttrLog::Out::RunEntries RecordAdapter<Record, Self, BaseAdapter>::spanStored(Self& adapter, Dirty const& dirty,
                                                                                 std::size_t from,
                                                                                 NboAttrLog::Out::RunEntries entries) {
  constexpr WriterSpan span = levelSpans<Record>[s];
  static constexpr auto const& writers = levelWriters<Record>;
  Dirty const bits = dirty;  // a copy the stores cannot reach, read from registers
  // Each writer's identifier, dirty bit, size and store are constants here: the stores go inline.
  auto const store = [&adapter]<std::size_t k>(std::integral_constant<std::size_t, k>) {
    return [&adapter](NboAttrLog::Out::Octet* at) { return writers[k].straightStored(adapter, at); };
  };
  // A span dirty as a whole (every value of a pass) has every distance but the first known here.
  static constexpr bool bitsHeld = [] {
    for (std::size_t k = span.begin; k < span.end; ++k) {
      if (writers[k].dirtyBit >= 32 * Dirty::words) return false;
    }
    return true;
  }();
  static constexpr auto spanMask = [] {
    std::array<std::uint32_t, Dirty::words> mask{};
    for (std::size_t k = span.begin; k < span.end && bitsHeld; ++k) {
      mask[writers[k].dirtyBit / 32] |= std::uint32_t{1} << (writers[k].dirtyBit % 32);
    }
    return mask;
  }();
  if (bitsHeld && from <= span.begin && bits.allOf(spanMask)) {
    entries.stored(writers[span.begin].id, writers[span.begin].straightSize,
                   store(std::integral_constant<std::size_t, span.begin>()));
    [&]<std::size_t... k>(std::index_sequence<k...>) {
      (entries.template storedNext<writers[span.begin + k + 1].id - writers[span.begin + k].id,
                                   writers[span.begin + k + 1].straightSize>(
           store(std::integral_constant<std::size_t, span.begin + k + 1>())),
       ...);
    }(std::make_index_sequence<span.end - span.begin - 1>());
    return entries;
  }
  auto const entry = [&]<std::size_t k>(std::integral_constant<std::size_t, k>) {
    if (k < from || !bits.has(writers[k].dirtyBit)) return;
    entries.stored(writers[k].id, writers[k].straightSize, store(std::integral_constant<std::size_t, k>()));
  };
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    (entry(std::integral_constant<std::size_t, span.begin + k>()), ...);
  }(std::make_index_sequence<span.end - span.begin>());
  return entries;
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::zelInstantiateSerialize() {
  BaseAdapter::zelInstantiateSerialize();
  forEachRow<Record>([&]<class A>(A, char const*) { A::instantiated(*self()); });
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::handleAttrTransaction(AttributeId id, AttrTransactionType type,
                                                                     unsigned int n) {
  if constexpr (levelsTakeTransactions<Record>) transactionFlowIn(*this, id, type);
  zelLevelTransaction(id, type, n);
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::syncModeIs(SyncMode mode) {
  BaseAdapter::syncModeIs(mode);
  if (markersReplayDue(*this)) markersReplay();
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  BaseAdapter::doRemountSelf(out);
  forEachRow<Record>([&]<class A>(A, char const*) { A::remounted(*self()); });
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::doSerializeOrphan() {
  Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
  Ptr<Record> const record = notifier();
  if (!out || !record) return;
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    retriedOnRefusal([&] { creationRecordWrite(out, *record, entityId()); });
  } else {
    creationRecordWrite(out, *record, entityId());
  }
  this->doThis();
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::handleAttrDeserialization(AttributeId id, DeserializationOptions options,
                                                                         unsigned int n, Ptr<NboAttrLog::In> const& in) {
  ReaderEntry entry(*this, in);
  NboAttrLog::In* const input = entry.input();
  if (!input) return;
  zelReceived(entry, *input, id, options, n, in.ptr());
}

template <class Record, class Self, class BaseAdapter>
bool RecordAdapter<Record, Self, BaseAdapter>::spanApplied(std::size_t begin, Self& adapter, Record& held,
                                                           NboAttrLog::In& in, NboAttrLog::In::RunEntry& entry,
                                                           NboAttrLog::Demuxer::RunHold const& hold) {
  static constexpr auto const& decoders = runDecoders<Record>;
  std::size_t const spanEnd = runSpanEnds<Record>[begin];
  std::size_t room = in.runInPlaceAfter(entry, hold.runEnd());
  // Values the record holds already are passed by when its mutators are the generated ones, which
  // return at once for them; a class derived from Record may override the virtual ones.
  bool const generated = typeid(held) == typeid(Record);
  Decoder const& first = decoders[begin];
  // Whether a mutator ran since the hold was looked at; the caller has just looked.
  bool ran = !(generated && first.unchanged(held, entry.inPlace));
  if (ran && !heldStraightApplied(adapter, held, first, entry.inPlace, in)) return false;
  std::uint8_t const* head = entry.inPlace + entry.size;
  for (std::size_t k = begin + 1; k < spanEnd; ++k) {
    if (ran && !hold.holds(in)) return true;
    ran = false;
    if (generated) {
      std::uint8_t const* const from = head;
      std::size_t const passed = heldPassed(held, k, head, room);
      if (passed != k) {
        // `entry` becomes the last passed by.
        std::size_t const size = decoders[passed - 1].straightSize;
        in.runEntryInPlaceAt(entry, decoders[passed - 1].id, size, head - size,
                             entry.end + static_cast<std::size_t>(head - from));
        k = passed;
        if (k == spanEnd) break;
      }
    }
    std::size_t const step = spanStep<Record>(k, head, room);
    if (step == 0) return true;
    room -= step;
    in.runEntryInPlaceAt(entry, decoders[k].id, step - 2, head + 2, entry.end + step);
    head += step;
    ran = true;
    if (!heldStraightApplied(adapter, held, decoders[k], entry.inPlace, in)) return false;
  }
  return true;
}

template <class Record, class Self, class BaseAdapter>
std::size_t RecordAdapter<Record, Self, BaseAdapter>::heldPassed(Record const& held, std::size_t k,
                                                                  std::uint8_t const*& head, std::size_t& room) {
  std::size_t const passed = heldPassers<Record>[k](held, head, head + room);
  std::size_t const bytes = runEntryOffsets<Record>[passed] - runEntryOffsets<Record>[k];
  head += bytes;
  room -= bytes;
  return passed;
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::handleAttrRun(NboAttrLog::In& in, EntityId eid) {
  static constexpr auto const& decoders = runDecoders<Record>;
  {
    ReaderEntry entry(*this, Ptr<NboAttrLog::In>());
    NboAttrLog::In* const input = entry.input();
    if (!input) return;
    if (input == &in) {
      // A value of its fixed size goes straight to its mutator while the record is held here and
      // no reactor has run since the hold was taken: the echo flag is still set, the read-only
      // proxy's flag is as it was then, and no reference to the record has gone. A record that is
      // held nowhere else takes the way of every record, whose hold lets it go after each. A span
      // of such values that lies in place is applied by the span's own reader.
      Ptr<Record> held;
      // In the loop's body (the attribute's GNU form: the standard one would name the lambda's type).
      NboAttrLog::Demuxer::runRecordsRead(
          in, eid, this,
          [&](NboAttrLog::In::RunEntry& run, NboAttrLog::Demuxer::RunHold const& hold) __attribute__((always_inline)) {
            if (!held) entry.nextRecord();
            // A negated record (a removal) takes the way of every record.
            auto const* decoder = run.negated ? nullptr : ById<decoders>::find(run.id);
            if (decoder && decoder->straightSize == run.size && run.size != 0) {  // 0: no straight way
              if (!held) {
                Record* const record = recordRaw();
                if (record && record->references() != 0 && !flagsHave(readOnlyProxyBit)) held = Ptr<Record>(record);
              }
              if (held) {
                std::size_t const at = static_cast<std::size_t>(decoder - decoders.data());
                bool const kept = runSpanEnds<Record>[at] != at && run.inPlace
                                      ? spanApplied(at, *self(), *held, in, run, hold)
                                      : heldStraightApplied(*self(), *held, *decoder, run.inPlace, in);
                if (kept) return true;
                held = nullptr;  // the mutator's pass ran
                return false;
              }
            }
            held = nullptr;
            zelRunRecordReceived(entry, in, run);
            return false;
          });
      return;
    }
  }
  StreamAdapter::handleAttrRun(in, eid);
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::handleAttrReceived(NboAttrLog::In& in, AttributeId id) {
  ReaderEntry entry(*this, ReaderEntry::CallerHolds());
  NboAttrLog::In* const input = entry.input();
  if (!input) return;
  // Nothing of the payload is read yet: what is readable is the payload.
  zelReceived(entry, *input, id, DeserializationOptions(), static_cast<unsigned int>(in.unread()), nullptr);
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::zelReceived(ReaderEntry& entry, NboAttrLog::In& input, AttributeId id,
                                                           DeserializationOptions options, unsigned int n,
                                                           NboAttrLog::In* in) {
  entry.readOnlyProxyCheck(id);
  WrappedValue wrapped;
  wrapped.startRemaining = input.unread();
  if (id == NboAttrLog::Demuxer::syncModeRecordId) {
    syncModeRecordApply(*this, recordRaw(), StreamAdapter::SyncModeInstance(input.nextU32()));
    return;
  }
  if constexpr (levelsTakeTransactions<Record>) {
    if (id == wrappedRecordId || id == -wrappedRecordId) id = unwrap(id, input, wrapped, &levelsWrap);
  }
  if (!zelDecode(id, input, entry.own(), n, wrapped)) {
    this->doBaseZelNboAttrLogSaMsg(id, options, n, Ptr<NboAttrLog::In>(in));
  }
}

template <class Record, class Self, class BaseAdapter>
bool RecordAdapter<Record, Self, BaseAdapter>::zelDecode(AttributeId id, NboAttrLog::In& input, bool own, unsigned int n,
                                                         WrappedValue const& wrapped) {
  if (auto const* decoder = ById<recordDecoders<Record>>::find(id)) {
    decoder->decode(*self(), input, own, n, wrapped, decoder->row);
    return true;
  }
  return false;
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::reactorDrop() {
  Reactor* const reactor = ownReactor();
  if (!reactor) return;
  reactor->isRegisteredNotifieeIs(false);
  reactor->notifierIs(Ptr<PtrInterface const>());
  reactor->zelReactorAdapterIs(static_cast<Self*>(nullptr));
  reactorSlot().release();
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::zelLevelTransaction(AttributeId id, AttrTransactionType type,
                                                                   unsigned int n) {
  forEachRow<Record>([&]<class A>(A, char const*) { A::transactionMarked(*self(), id, type); });
  if constexpr (RecordAdapterLevel<BaseAdapter>) {
    BaseAdapter::zelLevelTransaction(id, type, n);
  } else {
    BaseAdapter::handleAttrTransaction(id, type, n);
  }
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::markersReplay() {
  AttrTransactionType const type(syncMode() == SyncMode::resyncing ? AttrTransactionType::begin
                                                                   : AttrTransactionType::end);
  forEachRow<Record>([&]<class A>(A, char const*) { A::markerReplayed(*self(), type); });
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::adapterNotifierIs(Ptr<PtrInterface const> const& notifier) {
  adapterRecordIs(dynamic_cast<Record const*>(notifier.ptr()));
}

template <class Record, class Self, class BaseAdapter>
void RecordAdapter<Record, Self, BaseAdapter>::adapterRecordIs(Record const* record) {
  Ptr<PtrInterface const> const hold(record);
  if (Reactor* const reactor = ownReactor()) reactor->recordIs(record);
  this->PtrInterface::NotifieeConst::entityNotifierIs(record);
  this->registeredFlagIs(false);
}

} // namespace Zel::Runtime
