// The demultiplexer of one connection, flow-out and flow-in state, and the message channel.
//
// A Demuxer sits on a connection: it reads the records of the input side and hands each one to the
// adapter registered under the record's entity identifier; it assigns the entity identifiers of its
// output and holds every adapter and FlowOut of the connection.
//
// Policies:
//   - Room. An output has room while its committed, unsent bytes plus a reserve fit its capacity
//     (Out::hasSufficientBuffer). A flow-out pass may go on (continueFlowOut) while there is room.
//   - Transmit now (prepareImmediateTransmission) when there is room; otherwise the writer defers and
//     the next pass writes the attribute.
//   - Flow-out passes run when an adapter is mounted or installed with a FlowOut (flowOutIs), and again
//     whenever the output reports room after a flush (resume). A pass calls handleAttrFlowOut from
//     the FlowOut's resume id (from 1 for a new FlowOut, whose start marks what it covers) until it
//     returns 0, suspending when continueFlowOut() says no or the output has no room. A finished pass calls
//     freeResyncState and drops the FlowOut, except for an adapter whose flow-out mode bit (0x100000)
//     is clear: it keeps a standing FlowOut at all times.
//   - createFlowOut returns the adapter's current FlowOut when it has one (its bookmark, dirty bits
//     and pending aborts are kept); otherwise it installs flowOutIs(...) and schedules a pass.
//   - Entity identifiers. Assigned per output from a counter: odd numbers (bit 0 = assigned), from 5
//     on side 0 and 7 on side 1 in steps of 4, so the two ends never hand out the same one; 1 is
//     reserved for connection-level records (creation records) and 3 for the mount. An entity without an identifier
//     on an output gets one when the caller asks to assign, and otherwise when AttrLogPolicy does not
//     refuse it (then EntityIdUnavailableException). A new identifier for an entity that the peer
//     does not know goes with a creation record (doSerializeOrphan) written before the record that
//     needs it, or, while a record is open, right after it.
//   - A record that a handler leaves partly unread is skipped to its end. A malformed record raises
//     RangeException after the stream has been moved past it; a malformed frame (bad length or tokens)
//     leaves the input broken, and nothing more is read from it.
//   - Mount: both sides bind their root entity under mountEntityId (3) with mountIs; the first adapter
//     of a root is made with the connection's default mask. Further roots go under further mount
//     points (mountPointId), each bound by both sides under the same identifier.
#pragma once

#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Sanitized.h>
#include <Zel/StreamAdapter.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zel {

class MountFilter : public PtrInterface {
public:
  MountFilter() = default;
};

namespace MsgChannel {
namespace Constrainer {
// The message-channel entry of an adapter; modeIs records the last mode and counts calls.
class ZelEntry {
public:
  // The modes the attribute-log readers set.
  // A received record changed the entity: an entity reference or a string read, a child applied.
  static constexpr unsigned int recordReceivedMode = 1;
  // A sync-mode record arrived for the entity.
  static constexpr unsigned int syncModeReceivedMode = 3;

  virtual ~ZelEntry() = default;
  virtual void modeIs(unsigned int mode) {
    mode_ = mode;
    ++modeCalls_;
  }
  unsigned int mode() const { return mode_; }
  unsigned long modeCalls() const { return modeCalls_; }

private:
  unsigned int mode_ = 0;
  unsigned long modeCalls_ = 0;
};
} // namespace Constrainer

// Scope around a mutator that creates a child or element from a received record: while it lives,
// currentEid() answers the identifier being received (0 outside).
class DeserializingEidAnchor {
public:
  DeserializingEidAnchor(EntityId eid, Entity const* entity);
  DeserializingEidAnchor(EntityId eid, Ptr<Entity> const& entity) : DeserializingEidAnchor(eid, entity.ptr()) {}
  ~DeserializingEidAnchor();
  DeserializingEidAnchor(DeserializingEidAnchor const&) = delete;
  DeserializingEidAnchor& operator=(DeserializingEidAnchor const&) = delete;
  static EntityId currentEid();
  static Entity const* currentEntity();

private:
  EntityId savedEid_;
  Entity const* savedEntity_;
};
} // namespace MsgChannel

class BaseDemuxer : public PtrInterface {
public:
  BaseDemuxer();
  ~BaseDemuxer() override;
};

namespace NboAttrLog {

namespace detail {
// Storage of one allocation kept for the next of its size: a resynchronisation makes a FlowOut and
// lets it go when its pass ends, and the next takes the same storage again.
// Under AddressSanitizer nothing is kept, so that a use after the free is still reported.
class SpareBlock {
public:
  static constexpr bool keeps = !addressSanitized;

  // Nothing to do at its end, so that a thread's own needs no guard: the owner releases it.
  constexpr SpareBlock() = default;
  SpareBlock(SpareBlock const&) = delete;
  SpareBlock& operator=(SpareBlock const&) = delete;
  void release() noexcept {
    ::operator delete(at_);
    at_ = nullptr;
  }

  // The kept storage when it has `size` bytes (then no longer kept), else a new allocation.
  void* take(std::size_t size) {
    if (at_ != nullptr && size_ == size) return std::exchange(at_, nullptr);
    return ::operator new(size);
  }
  // Keeps `at` (from take) when nothing is kept yet, else frees it.
  void give(void* at, std::size_t size) noexcept {
    if (keeps && at_ == nullptr) {
      at_ = at;
      size_ = size;
      return;
    }
    ::operator delete(at);
  }

private:
  void* at_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace detail

class FlowOut : public PtrInterface {
public:
  // The storage of the last FlowOut freed on a thread serves that thread's next of its size.
  static void* operator new(std::size_t size);
  static void operator delete(void* storage, std::size_t size) noexcept;

  // Data bits.
  static constexpr unsigned char stopHereBit = 0x10;
  static constexpr unsigned char noCollectionWalkBit = 0x04;

  FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag, AttributeId start);
  FlowOut(Ptr<Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc, bool flag,
          AttributeId start);
  ~FlowOut() override;

  // Virtual slots, in table order.
  virtual bool hasDirtyAttributes() const;
  virtual void forwardRefDel(unsigned int ref);
  virtual void forwardRefDel(void* iterator);
  virtual void forwardRefNotify(unsigned int ref);
  virtual void forwardRefEnq(unsigned int ref);
  virtual unsigned int forwardRefDeq();
  virtual void forwardRefIs(unsigned int ref);
  virtual void attrIdIs(AttributeId id);
  virtual void bookmarkIs(void* bookmark);
  virtual void entityIdStatusIs(StreamAdapter::EntityIdStatus status);
  virtual void entityIdSeqnoIs(unsigned int seqno);
  virtual void valueIterIs(void* iterator);
  virtual void valueIterKeyIs(void* key);
  virtual void outstandingKeysInc(unsigned int n);
  virtual void outstandingKeysIs(unsigned int n);
  virtual void zelDataBitsIs(unsigned char bits);
  virtual void indIs(int ind);
  virtual void entityVersionIs(unsigned int version);
  virtual void pendingAbortDel(AttributeId id);
  virtual void pendingAbortDel();
  virtual void pendingAbortNotify(AttributeId id);
  virtual void pendingAbortIs(AttributeId id, bool value);
  virtual void streamAdapterIs(StreamAdapter* adapter);

  // State.
  Ptr<Out> const& out() const { return out_; }
  StreamAdapter* streamAdapter() const { return adapter_; }
  ConnectDesc const& connectDesc() const { return desc_; }
  bool flag() const { return flag_; }
  AttributeId startId() const { return start_; }
  AttributeId attrId() const { return attrId_; }
  unsigned char zelDataBits() const { return dataBits_; }
  void* bookmark() const { return bookmark_; }
  void* valueIter() const { return valueIter_; }
  void* valueIterKey() const { return valueIterKey_; }
  unsigned int outstandingKeys() const { return outstandingKeys_; }
  int ind() const { return ind_; }
  unsigned int entityVersion() const { return entityVersion_; }
  unsigned int entityIdSeqno() const { return entityIdSeqno_; }
  StreamAdapter::EntityIdStatus entityIdStatus() const { return entityIdStatus_; }

  // Pending aborts, in ascending identifier order. The copy stays valid while entries are removed.
  std::vector<AttributeId> pendingAborts() const;
  bool pendingAbort(AttributeId id) const { return pendingAborts_.count(id) != 0; }
  std::size_t pendingAbortCount() const { return pendingAborts_.size(); }

  // Where the next step of a suspended pass starts (0: no pass under way).
  AttributeId resumeId() const { return resumeId_; }
  void resumeIdIs(AttributeId id) { resumeId_ = id; }
  bool instantiated() const { return instantiated_; }
  void instantiatedIs(bool v) { instantiated_ = v; }

  // A bookmark slot holding a name (zelFlowOutBookmarkEnq/Deq).
  bool nameBookmarkSet() const { return nameBookmarkSet_; }

private:
  template <class K>
  friend void zelFlowOutBookmarkEnq(Ptr<FlowOut> const&, K const&);
  template <class K>
  friend K zelFlowOutBookmarkDeq(Ptr<FlowOut> const&);
  friend void zelFlowOutBookmarkNameEnq(FlowOut*, Name const&);
  friend Name zelFlowOutBookmarkNameDeq(FlowOut*);
  friend class Demuxer;

  Ptr<Out> out_;
  StreamAdapter* adapter_;
  ConnectDesc desc_;
  bool flag_;
  AttributeId start_;
  AttributeId attrId_ = 0;
  unsigned char dataBits_ = 0;
  void* bookmark_ = nullptr;
  void* valueIter_ = nullptr;
  void* valueIterKey_ = nullptr;
  unsigned int outstandingKeys_ = 0;
  int ind_ = 0;
  unsigned int entityVersion_ = 0;
  unsigned int entityIdSeqno_ = 0;
  StreamAdapter::EntityIdStatus entityIdStatus_ = StreamAdapter::EntityIdStatus::unassigned;
  std::vector<unsigned int> forwardRefs_;
  std::map<AttributeId, bool> pendingAborts_;
  AttributeId resumeId_ = 0;
  bool instantiated_ = false;
  // Its links in its demultiplexer's run order while installed there (which holds it through
  // runHold_), the adapter it was installed for, and the run that last put it at the back.
  FlowOut* runPrev_ = nullptr;
  FlowOut* runNext_ = nullptr;
  Ptr<FlowOut> runHold_;
  StreamAdapter* runAdapter_ = nullptr;
  unsigned long backInRun_ = 0;
  Name nameBookmark_;
  bool nameBookmarkSet_ = false;
};

void zelFlowOutBookmarkNameEnq(FlowOut* flowOut, Name const& name);
Name zelFlowOutBookmarkNameDeq(FlowOut* flowOut);

// Stores a copy of `key` as the bookmark; the slot must be empty (InternalException otherwise).
template <class K>
void zelFlowOutBookmarkEnq(Ptr<FlowOut> const& flowOut, K const& key) {
  static_assert(std::is_same_v<K, Name>, "bookmarks hold names");
  zelFlowOutBookmarkNameEnq(flowOut.ptr(), key);
}
template <class K>
void zelFlowOutBookmarkEnq(FlowOut* flowOut, K const& key) {
  zelFlowOutBookmarkEnq<K>(Ptr<FlowOut>(flowOut), key);
}
// The bookmarked name (empty when none); the slot is left empty.
template <class K>
K zelFlowOutBookmarkDeq(Ptr<FlowOut> const& flowOut) {
  static_assert(std::is_same_v<K, Name>, "bookmarks hold names");
  return zelFlowOutBookmarkNameDeq(flowOut.ptr());
}
template <class K>
K zelFlowOutBookmarkDeq(FlowOut* flowOut) {
  return zelFlowOutBookmarkDeq<K>(Ptr<FlowOut>(flowOut));
}

// Receiving state of one entity: at most one partial string, under one attribute id.
class FlowIn : public PtrInterface {
public:
  explicit FlowIn(EntityId eid) : eid_(eid) {}
  EntityId eid() const { return eid_; }
  AttributeId aid() const { return aid_; }
  void aidIs(AttributeId id) { aid_ = id; }
  bool handlingTransaction() const { return handlingTransaction_; }
  void handlingTransactionIs(bool v) { handlingTransaction_ = v; }

  String8::Iterator* iterator() const { return iterator_.get(); }

private:
  template <class It>
  friend It zelFlowInIterator(Ptr<FlowIn> const&, AttributeId, bool);
  template <class It>
  friend void zelFlowInIteratorIs(Ptr<FlowIn> const&, AttributeId, It const&);
  template <class It>
  friend void zelFlowInIteratorDel(Ptr<FlowIn> const&, AttributeId);

  EntityId eid_;
  AttributeId aid_ = 0;
  bool handlingTransaction_ = false;
  std::unique_ptr<String8::Iterator> iterator_;
};

// The iterator kept under `id`, or a fresh one when none is (or another attribute's is) pending.
template <class It>
It zelFlowInIterator(Ptr<FlowIn> const& flowIn, AttributeId id, bool) {
  static_assert(std::is_same_v<It, String8::Iterator>, "flow-in keeps string iterators");
  if (flowIn && flowIn->iterator_ && flowIn->aid_ == id) return *flowIn->iterator_;
  return It();
}
template <class It>
void zelFlowInIteratorIs(Ptr<FlowIn> const& flowIn, AttributeId id, It const& it) {
  if (!flowIn) return;
  flowIn->iterator_ = std::make_unique<It>(it);
  flowIn->aid_ = id;
}
template <class It>
void zelFlowInIteratorDel(Ptr<FlowIn> const& flowIn, AttributeId) {
  if (!flowIn) return;
  flowIn->iterator_.reset();
  flowIn->aid_ = 0;
}

// Adapters by entity identifier. The identifiers are odd, and each end of a connection hands out its
// own in sequence, in steps of 4 (bit 1 tells the ends apart): nearly every one indexes the vector of
// its end directly (by identifier / 4), so that neither end's identifiers leave every other slot
// empty, and one far beyond the others (a peer's choice) is hashed instead.
class AdapterTable {
public:
  StreamAdapter* find(std::uint64_t id) const {
    if ((id & 1) == 0) return nullptr;  // unassigned: never stored
    std::vector<Ptr<StreamAdapter>> const& dense = dense_[(id >> 1) & 1];
    std::uint64_t const slot = id >> 2;
    if (slot < dense.size()) return dense[slot].ptr();
    if (sparse_.empty()) return nullptr;
    auto const found = sparse_.find(id);
    return found == sparse_.end() ? nullptr : found->second.ptr();
  }
  void set(std::uint64_t id, Ptr<StreamAdapter> const& adapter);
  // Takes the adapter out; null when there was none.
  Ptr<StreamAdapter> take(std::uint64_t id);
  std::size_t size() const { return count_; }
  // Counts the calls that may have changed an entry: while it stays, every entry does.
  std::uint64_t changes() const { return changes_; }

private:
  std::vector<Ptr<StreamAdapter>> dense_[2];  // by bit 1 of the identifier
  std::unordered_map<std::uint64_t, Ptr<StreamAdapter>> sparse_;
  std::size_t count_ = 0;
  std::uint64_t changes_ = 0;
};

class Demuxer : public BaseDemuxer {
public:
  // Framework record kinds.
  static constexpr AttributeId syncModeRecordId = 135;
  static constexpr AttributeId creationRecordId = 136;
  static constexpr AttributeId transactionMarkerId = 137;
  static constexpr std::uint64_t connectionEntityId = 1;
  static constexpr std::uint64_t mountEntityId = 3;

  // Builds an entity from section 3 of a creation record (the stream is bounded by the section).
  using TypeFactory = std::function<Ptr<Entity>(Ptr<In> const& in, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                unsigned int n, PtrInterface* p)>;
  // Process-wide factories by full type path, tried before the type registry.
  static void typeFactoryIs(String8 const& fullPath, TypeFactory factory);
  static void typeFactoryDel(String8 const& fullPath);

  // The demultiplexer of connection `out` (its output) and `out->reverseLog()` (its input). The two
  // ends of one connection pass different sides (0 and 1) so that their identifiers never collide:
  // side 0 assigns 5, 9, 13, ...; side 1 assigns 7, 11, 15, ... Allocate it with new and hold it in a Ptr.
  explicit Demuxer(Ptr<Out> const& out, unsigned int side = 0);
  ~Demuxer() override;

  // The adapter of `entity` on this connection, whether or not it has an identifier yet.
  Ptr<StreamAdapter> adapterFor(Entity const* entity) const;
  // Every adapter of this connection's output, in the order made.
  std::vector<StreamAdapter*> const& adapters() const { return all_; }

  Ptr<Out> const& out() const { return out_; }
  Ptr<In> const& in() const { return in_; }

  // Adapters by entity identifier.
  Ptr<StreamAdapter> adapter(EntityId eid) const;
  StreamAdapter* adapterRaw(EntityId eid) const { return adapters_.find(eid.value()); }
  // Whether `adapter` is still the one that the demultiplexer of `in` has under `eid` (a reactor
  // may have taken it out while it read a record of a run).
  static bool receives(In const& in, EntityId eid, StreamAdapter const* adapter) {
    return in.demuxer() && in.demuxer()->adapterRaw(eid) == adapter;
  }
  // What the run's loop checks between records, and a reader that takes several records at once
  // checks between them: the demultiplexer `in` had, whether it received `adapter` under `eid`, and
  // the change count of its table then. The run ends at runEnd.
  class RunHold {
  public:
    RunHold(In const& in, EntityId eid, StreamAdapter const* adapter) : runEnd_(in.limit()) { renew(in, eid, adapter); }
    // Whether the adapter is received as it was when the hold was taken or renewed.
    bool holds(In const& in) const {
      return receiving_ && in.demuxer() == demuxer_ && demuxer_->adapters_.changes() == changes_;
    }
    void renew(In const& in, EntityId eid, StreamAdapter const* adapter) {
      demuxer_ = in.demuxer();
      receiving_ = receives(in, eid, adapter);
      changes_ = demuxer_ ? demuxer_->adapters_.changes() : 0;
    }
    In::Position runEnd() const { return runEnd_; }

  private:
    Demuxer const* demuxer_;
    std::uint64_t changes_;
    In::Position runEnd_;
    bool receiving_;
  };
  // Reads each record of the run `in` is reading with `read(entry, hold)`, bounded by its payload,
  // while `adapter` stays the one received under `eid`. A run carries attribute records: a
  // creation record or a transaction marker in one raises RangeException. `read` may take the
  // records right after its entry too, where runEntryNext would read them in place, while `hold`
  // holds after each: it moves `entry` to the last it took (runEntryInPlaceAt).
  // The table is asked again only after something changed it: its change count is looked at after
  // every record, since a client's mutator may change the table without storing anything. `read`
  // answers whether no reactor ran; the loop leaves that answer unused, as returning it keeps the
  // reader's inlined body tighter than a void one does.
  template <class Read>
  static void runRecordsRead(In& in, EntityId eid, StreamAdapter const* adapter, Read&& read) {
    RunHold hold(in, eid, adapter);
    In::RunEntry entry;
    while (in.runEntryNext(entry)) {
      AttributeId const id = entry.recordId();
      if (id == creationRecordId || id == transactionMarkerId) runRecordRefused(id);
      read(entry, static_cast<RunHold const&>(hold));
      in.runEntryEnd(entry);
      if (hold.holds(in)) continue;
      if (!receives(in, eid, adapter)) return;
      hold.renew(in, eid, adapter);
    }
  }
  void adapterIs(EntityId eid, Ptr<StreamAdapter> const& adapter);
  // Takes the adapter out of the table (and drops its FlowOut); returns it.
  Ptr<StreamAdapter> reactorDel(EntityId eid);
  std::size_t adapterCount() const { return adapters_.size(); }

  // A new identifier for this connection's output.
  EntityId entityIdNew();
  unsigned int side() const { return side_; }

  // Returns the adapter's current FlowOut, or installs flowOutIs(out, desc, flag, start) and schedules a
  // pass. Never leaves the adapter without a FlowOut.
  Ptr<FlowOut> createFlowOut(Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag, AttributeId start);
  // Installs `flowOut` as the adapter's current one (replacing and dropping an older one).
  void flowOutInstall(StreamAdapter* adapter, Ptr<FlowOut> const& flowOut);
  // Ends the adapter's FlowOut: freeResyncState, then drops it (standing ones stay).
  void flowOutEnd(StreamAdapter* adapter);
  std::size_t flowOutCount() const { return flowOutCount_; }
  // Runs flow-out passes for every adapter with a FlowOut until all are done or the output says stop.
  // Returns true when every pass finished.
  bool flowOutRun();
  // Runs suspended passes again (the output reports room); nothing while a run is under way.
  void flowOutResume();
  // Counts passes suspended for lack of room, and resumed.
  unsigned long flowOutSuspends() const { return suspends_; }
  unsigned long flowOutResumes() const { return resumes_; }

  // Flow-in state by entity identifier.
  Ptr<FlowIn> flowIn(EntityId eid) const;
  // Whether any entity has a FlowIn (a look without the lookup).
  bool flowInsAny() const { return !flowIns_.empty(); }
  // The same without a count, for a look that calls nobody while it holds the answer.
  FlowIn* flowInRaw(EntityId eid) const {
    if (flowIns_.empty()) return nullptr;
    auto found = flowIns_.find(eid.value());
    return found == flowIns_.end() ? nullptr : found->second.ptr();
  }
  Ptr<FlowIn> flowInIs(EntityId eid);
  void flowInDel(EntityId eid);

  // Policy: whether a received child that equals the existing one is dropped and made anew.
  bool checkEphemeralEntityDeletion(Entity const* entity, EntityId eid, bool ignored);
  bool checkEphemeralEntityDeletion(Ptr<Entity> const& entity, EntityId eid, bool ignored) {
    return checkEphemeralEntityDeletion(entity.ptr(), eid, ignored);
  }

  void unknownEnumsInc(unsigned int n) { unknownEnums_ += n; }
  unsigned long unknownEnums() const { return unknownEnums_; }

  // The values of state(). A receiving adapter replays its transaction markers while the state is
  // below synchronised.
  struct State {
    // Nothing mounted yet.
    static constexpr unsigned int connecting = 0;
    // A root is mounted (mountIs), and the flow-out run of its mount left passes unfinished.
    static constexpr unsigned int resynchronising = 1;
    // The flow-out run of a mount finished every pass.
    static constexpr unsigned int synchronised = 2;
  };
  unsigned int state() const { return state_; }
  void stateIs(unsigned int state) { state_ = state; }

  // The flags a new adapter of this connection starts with besides its mask (0x100000 by default).
  std::uint32_t adapterFrameworkBits() const { return adapterBits_; }
  void adapterFrameworkBitsIs(std::uint32_t bits) { adapterBits_ = bits; }
  // The mask of adapters the framework makes (mount, entityId).
  PtrInterface::NotifieeConst::Zel_BitSet defaultMask() const { return defaultMask_; }
  void defaultMaskIs(PtrInterface::NotifieeConst::Zel_BitSet mask) { defaultMask_ = mask; }

  // The identifier both ends bind the root of a mount point under: mountEntityId for the first (0),
  // and for each further one an odd identifier far above those the ends hand out.
  static constexpr std::uint64_t mountPointId(unsigned int point) {
    return point == 0 ? mountEntityId : (std::uint64_t(1) << 62) + 2 * std::uint64_t(point) + 1;
  }
  // Binds `root` under the mount point's identifier on this connection, attaching an adapter; starts
  // its flow-out. A root whose records name records of another root (a pointer directory's) is
  // mounted after that one, so that those records reach the peer through their own root first.
  Ptr<Entity::ZelNboAttrLogSa> mountIs(Ptr<Entity> const& root, AttributeId start = 0, unsigned int point = 0);

  // Reads and dispatches every whole record buffered on the input. Returns the number handled.
  // A handler's exception passes on after the input has been moved past its record.
  unsigned processInput();
  // Moves bytes: flushes the output. Returns true when something moved.
  bool flush() { return out_->flush() != 0; }

  unsigned long recordsHandled() const { return records_; }
  unsigned long recordsWithoutAdapter() const { return orphans_; }

  // Called by the entity-id rule: the peer must learn `adapter`'s entity first. Writes its creation
  // record ahead of any open record and opens a FlowOut from 0 so that the pass sends its attributes.
  void orphanIs(Ptr<StreamAdapter> const& adapter);

private:
  friend class Zel::StreamAdapter;
  // The record under way on `in` (the demultiplexer's input), of the header's entity and attribute.
  void dispatch(In& in, std::uint64_t entityId, AttributeId attrId);
  [[noreturn]] static void runRecordRefused(AttributeId id);
  void creationRecord();
  void transactionMarker(MsgHeader const& header);
  bool runPass(StreamAdapter* adapter, Ptr<FlowOut> const& flowOut);
  void adapterBorn(StreamAdapter* adapter) { all_.push_back(adapter); }
  // Puts an installed FlowOut at the back of the run order.
  void runPlaceIs(FlowOut& flowOut);
  // Installs `flowOut` for `adapter` at the back of the run order, or uninstalls it (its adapter no
  // longer told of it); uninstalling drops the run order's hold, which may free it.
  void runOrderLink(StreamAdapter* adapter, FlowOut& flowOut);
  void runOrderUnlink(FlowOut& flowOut);
  // The adapter's FlowOut installed here, if any.
  FlowOut* installedFlowOut(StreamAdapter* adapter) const;
  // Takes an installed FlowOut out: its adapter no longer has it, it no longer names its adapter,
  // and the run order lets it go (which may free it).
  void flowOutUninstall(FlowOut& flowOut);
  // Takes a linked FlowOut out of the list (the cursor steps past it), or adds one at the back.
  void runOrderOut(FlowOut& flowOut);
  void runOrderBack(FlowOut& flowOut);
  void adapterGone(StreamAdapter* adapter);
  // Passes wait for room: the output tells when it comes back.
  void suspendedIs(bool suspended);

  Ptr<Out> out_;
  Ptr<In> in_;
  // Looked up once per received record. Nothing walks them in order.
  AdapterTable adapters_;
  // The installed FlowOuts, a list in the order the passes run in: each by when it came, or when
  // its pass last stopped short, the earliest first. A holder's pass that writes the records of new
  // held records (a directory's walk) comes back only after their own passes: each held record's
  // state goes out soon after its record, while both are fresh in memory. The links live in the
  // FlowOuts, so that installing and ending one allocates nothing and looks nothing up.
  FlowOut* runFirst_ = nullptr;
  FlowOut* runLast_ = nullptr;
  std::size_t flowOutCount_ = 0;
  // During a run, the next FlowOut it visits (nullptr: none yet), kept right as FlowOuts come and go.
  FlowOut* runCursor_ = nullptr;
  unsigned long runs_ = 0;
  std::unordered_map<std::uint64_t, Ptr<FlowIn>> flowIns_;
  std::vector<StreamAdapter*> all_;
  unsigned int side_;
  std::uint64_t nextId_;
  unsigned long unknownEnums_ = 0;
  unsigned int state_ = State::connecting;
  std::uint32_t adapterBits_ = StreamAdapter::flowOutModeBit;
  PtrInterface::NotifieeConst::Zel_BitSet defaultMask_{0};
  unsigned long suspends_ = 0;
  unsigned long resumes_ = 0;
  unsigned long records_ = 0;
  unsigned long orphans_ = 0;
  bool running_ = false;
  bool suspended_ = false;
};

} // namespace NboAttrLog

// Every demultiplexer of the process.
class DemuxerManager {
public:
  class Iterator {
  public:
    explicit Iterator(std::vector<BaseDemuxer*> snapshot) : items_(std::move(snapshot)) {}
    bool done() const { return index_ >= items_.size(); }
    explicit operator bool() const { return !done(); }
    BaseDemuxer* ptr() const { return done() ? nullptr : items_[index_]; }
    BaseDemuxer* operator->() const { return ptr(); }
    BaseDemuxer& operator*() const { return *ptr(); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    void advance() { ++index_; }

  private:
    std::vector<BaseDemuxer*> items_;
    std::size_t index_ = 0;
  };

  Iterator nboDemuxerIterator() const { return Iterator(demuxers_); }
  std::size_t demuxerCount() const { return demuxers_.size(); }

private:
  friend class BaseDemuxer;
  std::vector<BaseDemuxer*> demuxers_;
};

DemuxerManager* globalNboAttrLogDemuxerManager();

// The demultiplexer of an input stream, or null.
Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in);

} // namespace Zel
