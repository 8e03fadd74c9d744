// Stream adapters: the end of one attribute-log connection for one entity.
//
// A StreamAdapter is a reactor whose notifier is the entity it serves. It holds, besides the reactor
// state, the adapter flag word (below), its output, its demultiplexer (plain pointer; the demultiplexer
// holds the adapter), its 64-bit entity identifier on that connection, its message-channel entry, its
// sync mode and its current FlowOut (plain pointer; the demultiplexer holds the FlowOut).
//
// Policy answers (handlingFlowInFor, convertedToWritable, readOnlyRemoteOk,
// prepareImmediateTransmission, continueFlowOut, hasUnifiedEntityId). Each first asks the
// process-wide AttrLogPolicy once a test has reached it (the test sets its hooks and reads its call
// log); with no hook it answers:
//   handlingFlowInFor(id)            a string of attribute id is being received for this adapter
//   convertedToWritable(b)           false: a read-only output stays read-only
//   readOnlyRemoteOk(id)             false
//   prepareImmediateTransmission     !noRoom: write now when the output has room
//   continueFlowOut()                the output still has room
//   hasUnifiedEntityId()             true: one identifier per entity on a connection, both directions
#pragma once

#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Zel {

class ZelAttr;
class MountFilter;

namespace MsgChannel {
namespace Constrainer {
class ZelEntry;
} // namespace Constrainer
} // namespace MsgChannel

// Test hooks and a call log for every policy answer. A hook that is empty leaves the real answer.
struct AttrLogPolicy {
  std::function<bool(StreamAdapter const&, AttributeId)> handlingFlowInFor;
  std::function<bool(StreamAdapter const&, bool)> convertedToWritable;
  std::function<bool(StreamAdapter const&, AttributeId)> readOnlyRemoteOk;
  std::function<bool(StreamAdapter const&, AttributeId, bool noRoom)> prepareImmediateTransmission;
  std::function<bool(StreamAdapter const&)> continueFlowOut;
  std::function<bool(StreamAdapter const&)> hasUnifiedEntityId;
  // entityId on an output where the entity has no identifier yet: return true to assign one, false to
  // refuse (entityId then raises EntityIdUnavailableException when its caller asked it to raise).
  std::function<bool(Entity const&, NboAttrLog::Out const&)> entityIdAvailable;
  // Demuxer::checkEphemeralEntityDeletion.
  std::function<bool(Entity const*, EntityId, bool)> checkEphemeralEntityDeletion;

  // Every policy question and every framework action on an adapter, e.g.
  // "prepareImmediateTransmission(261,0)=1", "doThis", "sendTransactionMarker(258,0,0)".
  std::vector<std::string> log;
  bool logging = false;

  // The process-wide policy. Whoever sets a hook or switches logging on reaches it through here.
  static AttrLogPolicy& global();
  // The policy once anybody reached it, else null. Until then no hook is set and nothing is logged:
  // every answer is the real one, and the framework asks nothing.
  static AttrLogPolicy* reached() { return reached_; }
  // Logs an entry when the policy logs (`entry` a text, or a function that builds it).
  template <class Entry>
  static void note(Entry&& entry) {
    if (reached_ && reached_->logging) reached_->record(std::forward<Entry>(entry));
  }

  void record(char const* entry) {
    if (logging) log.emplace_back(entry);
  }
  // `describe` builds the entry; it runs only while logging, so a policy answer costs no text.
  template <class Describe, class = decltype(std::string(std::declval<Describe&>()()))>
  void record(Describe&& describe) {
    if (logging) log.push_back(std::string(describe()));
  }
  // Drops all hooks and the log.
  void reset();

private:
  static AttrLogPolicy* reached_;
};

class StreamAdapter : public PtrInterface::NotifieeConst {
public:
  // Adapter flag word bits.
  static constexpr std::uint32_t readOnlyBit = 0x4;
  static constexpr std::uint32_t readOnlyProxyBit = 0x8;
  static constexpr std::uint32_t echoBit = 0x10;
  static constexpr std::uint32_t childResyncBit = 0x20;
  static constexpr std::uint32_t weakRecordBit = 0x40;
  static constexpr std::uint32_t suppressionBit = 0x100;
  static constexpr std::uint32_t syncModeBit = 0x2000;
  static constexpr std::uint32_t flowOutModeBit = 0x100000;
  static constexpr std::uint32_t scheduledFlowOutBit = 0x400000;
  static constexpr std::uint32_t quietReuseBit = 0x02000000;
  static constexpr std::uint32_t outputEnabledBit = 0x04000000;
  static constexpr std::uint32_t queueWritesBit = 0x08000000;
  // Masks for child adapters: flags & notificationBitMask() & childMask.
  static constexpr std::uint32_t childMask = 0xffffc3cf;

  // Passed on to the readers untouched.
  struct DeserializationOptions {
    unsigned int bits = 0;
  };

  // The type of a transaction marker (the u8 of record 137).
  struct AttrTransactionType {
    // Opens a transaction on an attribute: the receiver marks what it holds under it (a child's
    // adapter) until the sender writes it again.
    static constexpr int begin = 0;
    // Gives a transaction up: what a flow-out step sends for each of its pending aborts.
    static constexpr int abort = 1;
    // Closes it: what is still marked was not written again.
    static constexpr int end = 2;

    constexpr AttrTransactionType(int v = begin) : value(v) {}
    constexpr operator int() const { return value; }
    int value;
  };

  // The mode of a sync-mode record (135), which the reader hands every adapter of its entity.
  struct SyncMode {
    // An adapter's mode until a sync-mode record reaches it.
    static constexpr unsigned initial = 0;
    // The peer has the entity whole: a record filed in a Zel::Dir has its entry marked
    // Dir::Entry::syncedState.
    static constexpr unsigned synced = 1;
    // The peer sends everything again: replayed markers are begin markers (any other mode replays
    // end markers), and a child written meanwhile is marked written (doThis).
    static constexpr unsigned resyncing = 2;
    // The modes are 0 to modeCount - 1.
    static constexpr unsigned modeCount = 4;

    constexpr SyncMode(unsigned v = initial) : value(v) {}
    constexpr operator unsigned() const { return value; }
    unsigned value;
  };
  // Modes below SyncMode::modeCount exist; others raise RangeException "SyncMode".
  static SyncMode SyncModeInstance(unsigned int value);

  enum class EntityIdStatus : std::uint8_t { unassigned, assigned, pending };

  StreamAdapter(Zel_BitSet mask, unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p);
  ~StreamAdapter() override;

  // Reactor slots.
  bool isStreamAdapter() const override { return true; }
  void hasNotificationActiveIs(bool active) override;

  // The adapter as an entity's, or null: what a dynamic_cast to Entity::ZelNboAttrLogSa gives, for
  // the lookups that ask it of every reactor of a record they pass.
  virtual Entity::ZelNboAttrLogSa* entityAdapter() { return nullptr; }

  // Virtual slots, in table order.
  virtual void handleSyncMode();
  // The framework's flow-out step for its own attributes (ids below a type's range): nothing to
  // write, so 0.
  virtual AttributeId handleAttrFlowOut(AttributeId id);
  virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut);
  // After an owner made a child or element adapter: registers an assigned identifier with the
  // demultiplexer and installs the standing FlowOut when the flow-out mode bit is clear.
  virtual void zelOnInit();
  virtual void zelInstantiateSerialize();
  virtual Ptr<NboAttrLog::Demuxer> streamDemuxer() const;
  virtual Ptr<NboAttrLog::Demuxer> streamDemuxer();
  virtual Entity const* zelNotifierEntity() const;
  virtual Entity* zelNotifierEntity();
  virtual void doSerializeOrphan();
  virtual void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                         Ptr<NboAttrLog::In> const& in);
  virtual void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n);
  virtual void doAssignEntityId();
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                             AttributeId start);
  virtual EntityId realEntityId() const;
  virtual void doNotification(AttributeId id, void* data);
  virtual bool audit() const;
  virtual void entityIdInitializedIs(bool initialized);
  virtual void syncModeIs(SyncMode mode);
  virtual void entityIdIs(EntityId const& id);
  virtual void streamDemuxerIs(NboAttrLog::Demuxer* demuxer);
  virtual void filterDel();
  virtual void filterIs();
  virtual void msgChannelIs(MsgChannel::Constrainer::ZelEntry* entry);
  virtual void notificationDisabledDueToMsgChannelIs(bool disabled);
  virtual void zelDoZombieReactors(bool zombie);
  // A null output takes the adapter off its output (and out of its demultiplexer).
  virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
  virtual void setFilter(Ptr<MountFilter> const& filter);
  // The records of a run frame that `in` is reading, received under `eid`: each as a lone record
  // (handleAttrDeserialization), while this adapter stays the one the input's demultiplexer has
  // under `eid`. A record reader reads the run with one reader entry.
  virtual void handleAttrRun(NboAttrLog::In& in, EntityId eid);
  // A lone attribute record that `in` is reading, which the input's demultiplexer received for this
  // adapter and holds it for: handleAttrDeserialization with the record's payload, as from the
  // adapter's own connection. A record reader reads it without the counted steps of that entry.
  virtual void handleAttrReceived(NboAttrLog::In& in, AttributeId id);
  // The class the generator made for this adapter's record, which a client's adapter may derive from
  // and override writers of; StreamAdapter for an adapter of no record. A flow-out step writes values
  // without their writers only when the adapter is of that class itself.
  virtual std::type_info const& zelGeneratedType() const;

  // Policy answers. The writers ask them on every change: while no test has reached the policy they
  // are the real answers, given inline.
  bool handlingFlowInFor(AttributeId id) const {
    if (!AttrLogPolicy::reached()) return demuxer_ && flowInPendingFor(id);
    return askedHandlingFlowInFor(id);
  }
  bool convertedToWritable(bool b) {
    if (!AttrLogPolicy::reached()) return false;
    return askedConvertedToWritable(b);
  }
  bool readOnlyRemoteOk(AttributeId id) {
    if (!AttrLogPolicy::reached()) return false;
    return askedReadOnlyRemoteOk(id);
  }
  bool prepareImmediateTransmission(AttributeId id, bool noRoom) {
    if (!AttrLogPolicy::reached()) return !noRoom;
    return askedPrepareImmediateTransmission(id, noRoom);
  }
  bool continueFlowOut() const {
    if (!AttrLogPolicy::reached()) return out_ && out_->hasSufficientBuffer();
    return askedContinueFlowOut();
  }
  bool hasUnifiedEntityId() const {
    if (!AttrLogPolicy::reached()) return true;
    return askedHasUnifiedEntityId();
  }

  // Framework actions the generated code calls.
  // Raises ReadOnlyException naming the attribute ("attribute log output is read-only: <name>").
  [[noreturn]] void doThrowReadOnly(Ptr<ZelAttr const> const& attr);
  // Marks the adapter as written (after creation, child and element records).
  void doThis();
  // Gives a child adapter this adapter's framework-only bits (output enabled, flow-out mode,
  // read-only, read-only proxy, suppression, queue writes).
  void doFixChildFlags(Ptr<StreamAdapter> const& child);
  // Binds a received identifier to this adapter in `demux` (replacing its old binding).
  void doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demux, bool replace);
  // Writes a transaction marker record; the peer's demultiplexer delivers handleAttrTransaction.
  void sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned int n);
  // Writes a sync-mode record (135, a u32 mode) for this adapter's entity.
  void syncModeRecordIs(SyncMode mode);
  // The fallback of every reader: framework records and identifiers a type does not decode. A
  // sync-mode record is applied here (syncModeIs) for adapters whose reader does not decode it.
  void doBaseZelNboAttrLogSaMsg(AttributeId id, DeserializationOptions options, unsigned int n,
                                Ptr<NboAttrLog::In> const& in);

  // State.
  Ptr<NboAttrLog::Out> const& nboAttrLogOut() const { return out_; }
  EntityId entityId() const { return entityId_; }
  EntityIdStatus entityIdStatus() const;
  MsgChannel::Constrainer::ZelEntry* msgChannel() const { return rare_ ? rare_->msgChannel : nullptr; }
  SyncMode syncMode() const { return SyncMode(syncMode_); }
  NboAttrLog::FlowOut* flowOut() const { return flowOut_; }
  NboAttrLog::Demuxer* streamDemuxerRaw() const { return demuxer_; }
  bool notificationDisabledDueToMsgChannel() const { return stateBits_ & msgChannelDisabledBit; }
  bool written() const { return stateBits_ & writtenBit; }
  unsigned int number() const { return number_ != numberInRare ? number_ : rare_->n; }
  PtrInterface* pointer() const { return rare_ ? rare_->p : nullptr; }
  Ptr<MountFilter> const& filter() const;

  // Final, so that the flag helpers below store the word without a virtual call: a received record
  // sets and clears the echo flag.
  void zel_bitSetIs(Zel_BitSet bits) final { NotifieeConst::zel_bitSetIs(bits); }

  // Flag word helpers.
  std::uint32_t flagWord() const { return zel_bitSet().value(); }
  bool flagsHave(std::uint32_t bits) const { return zel_bitSet().hasAny(bits); }
  // A flag that already is as asked stays untouched (the writers clear the echo flag on every way out).
  void flagIs(std::uint32_t bits, bool set) {
    Zel_BitSet const next = zel_bitSet().with(bits, set);
    if (next.value() != zel_bitSet().value()) zel_bitSetIs(next);
  }

  // Framework bits that only the framework sets; also for tests (AttrLogPolicy does not cover them).
  void frameworkFlagIs(std::uint32_t bits, bool set) { flagIs(bits, set); }

  // Unknown or framework records handed to doBaseZelNboAttrLogSaMsg.
  unsigned long baseMsgCount() const { return rare_ ? rare_->baseMsgs : 0; }

private:
  friend class NboAttrLog::Demuxer;
  friend class NboAttrLog::FlowOut;
  void flowOutRawIs(NboAttrLog::FlowOut* flowOut) { flowOut_ = flowOut; }

  // The real answer of handlingFlowInFor: a string of that attribute is being received for this
  // adapter's entity.
  bool flowInPendingFor(AttributeId id) const;
  // The answers with the policy's hooks and log.
  bool askedHandlingFlowInFor(AttributeId id) const;
  bool askedConvertedToWritable(bool b);
  bool askedReadOnlyRemoteOk(AttributeId id);
  bool askedPrepareImmediateTransmission(AttributeId id, bool noRoom);
  bool askedContinueFlowOut() const;
  bool askedHasUnifiedEntityId() const;

  // What most adapters never have (a message channel, a filter, an owner: a child's or an
  // element's adapter, a number past numberInRare) and a count for tests, made on first use.
  struct Rare {
    MsgChannel::Constrainer::ZelEntry* msgChannel = nullptr;
    Ptr<MountFilter> filter;
    PtrInterface* p = nullptr;
    unsigned int n = 0;
    std::uint32_t baseMsgs = 0;
  };
  Rare& rare();

  // The small members first, where they take the rest of the reactor's last word; then the words.
  // An adapter is allocated per record and output.
  std::uint8_t syncMode_ = SyncMode::initial;  // a SyncMode
  static constexpr std::uint8_t entityIdInitializedBit = 0x01;
  static constexpr std::uint8_t msgChannelDisabledBit = 0x02;
  static constexpr std::uint8_t writtenBit = 0x04;
  std::uint8_t stateBits_ = 0;
  void stateBitIs(std::uint8_t bit, bool on) { stateBits_ = on ? stateBits_ | bit : stateBits_ & ~bit; }
  // The number given when made (a held record's adapter has 1), or numberInRare: in Rare.
  static constexpr std::uint8_t numberInRare = 0xff;
  std::uint8_t number_ = 0;
  Ptr<NboAttrLog::Out> out_;
  NboAttrLog::Demuxer* demuxer_ = nullptr;
  EntityId entityId_;
  NboAttrLog::FlowOut* flowOut_ = nullptr;
  std::unique_ptr<Rare> rare_;
};

// The framework adapter of an entity; generated adapters derive from it.
class Entity::ZelNboAttrLogSa : public StreamAdapter {
public:
  // Takes the notification flags from `mask`; the entity is not passed (the derived constructor makes
  // it the notifier).
  ZelNboAttrLogSa(Zel_BitSet mask, unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p);
  ~ZelNboAttrLogSa() override;

  Entity::ZelNboAttrLogSa* entityAdapter() final { return this; }

  // Sets the scheduled-flow-out bit (0x400000) while it lives when the adapter has a FlowOut, clears it
  // when not, and puts the old value back on the way out.
  class HandlingScheduledFlowOutAnchor {
  public:
    // Inline: every step of a flow-out pass makes one.
    explicit HandlingScheduledFlowOutAnchor(StreamAdapter* adapter)
        : adapter_(adapter), saved_(adapter && adapter->flagsHave(scheduledFlowOutBit)) {
      if (adapter_) adapter_->flagIs(scheduledFlowOutBit, adapter_->flowOut() != nullptr);
    }
    explicit HandlingScheduledFlowOutAnchor(Ptr<StreamAdapter> const& adapter)
        : HandlingScheduledFlowOutAnchor(adapter.ptr()) {}
    ~HandlingScheduledFlowOutAnchor() {
      if (adapter_) adapter_->flagIs(scheduledFlowOutBit, saved_);
    }
    HandlingScheduledFlowOutAnchor(HandlingScheduledFlowOutAnchor const&) = delete;
    HandlingScheduledFlowOutAnchor& operator=(HandlingScheduledFlowOutAnchor const&) = delete;

  private:
    StreamAdapter* adapter_;
    bool saved_;
  };
};

// A reactor's served object as an entity's attribute-log adapter, or null: a dynamic_cast's answer
// without its walk over the class chain.
inline Entity::ZelNboAttrLogSa* entityAdapterOf(PtrInterface::NotifieeConst* served) {
  if (!served || !served->isStreamAdapter()) return nullptr;
  return static_cast<StreamAdapter*>(served)->entityAdapter();
}

} // namespace Zel
