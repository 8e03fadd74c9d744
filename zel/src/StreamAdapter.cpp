/*
 * Ties a notifier to the output and demuxer of an attribute log. Construction takes the demuxer
 * from the output and announces the adapter to it; switching notification on, or zelOnInit, then
 * makes the standing FlowOut, and doRemountSelf or the destructor withdraws the adapter. Incoming
 * records go through handleAttrDeserialization, whose base handler acts on sync mode records. The
 * asked methods put a question to the shared AttrLogPolicy, use a default where no hook is set,
 * and record the answer.
 */
#include <Zel/Demuxer.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Type.h>

#include <string>

namespace Zel {

namespace {
std::string b(bool v) { return v ? "1" : "0"; }
} // namespace

// --- AttrLogPolicy ----------------------------------------------------------------------------

constinit AttrLogPolicy* AttrLogPolicy::reached_ = nullptr;

AttrLogPolicy& AttrLogPolicy::global() {
  static AttrLogPolicy policy;
  // reached_ is null until the first call here; later calls store the same address again.
  reached_ = &policy;
  return policy;
}

// Assigning over the same object drops the hooks but keeps its address, so the pointer in reached_
// stays good.
void AttrLogPolicy::reset() { *this = AttrLogPolicy(); }

// --- StreamAdapter ----------------------------------------------------------------------------

StreamAdapter::SyncMode StreamAdapter::SyncModeInstance(unsigned int value) {
  // modeCount is itself out of range: the valid values run from 0 to modeCount - 1.
  if (value >= SyncMode::modeCount) throwRangeException("SyncMode");
  return SyncMode(value);
}

StreamAdapter::StreamAdapter(Zel_BitSet mask, unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p)
    : out_(out) {
  if (p) rare().p = p;
  // A small number fits in the byte number_. From numberInRare upwards, the byte holds only that
  // marker and the real number sits in the separately allocated Rare part.
  if (n < numberInRare) {
    number_ = static_cast<std::uint8_t>(n);
  } else {
    number_ = numberInRare;
    rare().n = n;
  }
  // An adapter starts switched off: its maker switches it on (hasNotificationActiveIs(true)) once it
  // is held, which is when the standing FlowOut can be made.
  notificationActiveBitIs(false);
  notificationFlagsIs(mask);
  demuxer_ = out_ ? out_->demuxer() : nullptr;
  if (demuxer_) {
    // The framework bits are set before adapterBorn, so the demuxer meets an adapter that already
    // carries them.
    flagIs(demuxer_->adapterFrameworkBits(), true);
    demuxer_->adapterBorn(this);
  }
}

StreamAdapter::~StreamAdapter() {
  if (demuxer_) demuxer_->adapterGone(this);
}

void StreamAdapter::hasNotificationActiveIs(bool active) {
  NotifieeConst::hasNotificationActiveIs(active);
  // The standing discipline: an adapter whose flow-out mode bit is clear always has a FlowOut.
  if (active && demuxer_ && !flowOut_ && !flagsHave(flowOutModeBit) && references() != 0) {
    Ptr<NboAttrLog::FlowOut> standing =
        demuxer_->createFlowOut(Ptr<StreamAdapter>(this), ConnectDesc(), false, 0x7fffffff);
    if (standing) standing->instantiatedIs(true);
  }
}

void StreamAdapter::handleSyncMode() {}

AttributeId StreamAdapter::handleAttrFlowOut(AttributeId) { return 0; }

std::type_info const& StreamAdapter::zelGeneratedType() const { return typeid(StreamAdapter); }

void StreamAdapter::freeResyncState(Ptr<NboAttrLog::FlowOut> const&) {}

void StreamAdapter::zelOnInit() {
  AttrLogPolicy::note("zelOnInit");
  if (!demuxer_) return;
  // The adapter is registered under its id unless the demuxer already maps that id to it.
  if (entityId_.assigned() && demuxer_->adapter(entityId_).ptr() != this) {
    demuxer_->adapterIs(entityId_, Ptr<StreamAdapter>(this));
  }
  // hasNotificationActiveIs may have made the standing FlowOut already; the flowOut_ test prevents
  // a second one.
  if (!flagsHave(flowOutModeBit) && !flowOut_) {
    Ptr<NboAttrLog::FlowOut> standing =
        demuxer_->createFlowOut(Ptr<StreamAdapter>(this), ConnectDesc(), false, 0x7fffffff);
    if (standing) standing->instantiatedIs(true);
  }
}

void StreamAdapter::zelInstantiateSerialize() {}

Ptr<NboAttrLog::Demuxer> StreamAdapter::streamDemuxer() const { return Ptr<NboAttrLog::Demuxer>(demuxer_); }

Ptr<NboAttrLog::Demuxer> StreamAdapter::streamDemuxer() { return Ptr<NboAttrLog::Demuxer>(demuxer_); }

Entity const* StreamAdapter::zelNotifierEntity() const { return dynamic_cast<Entity const*>(notifierRaw()); }

Entity* StreamAdapter::zelNotifierEntity() {
  return const_cast<Entity*>(dynamic_cast<Entity const*>(notifierRaw()));
}

void StreamAdapter::doSerializeOrphan() {}

void StreamAdapter::handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                              Ptr<NboAttrLog::In> const& in) {
  doBaseZelNboAttrLogSaMsg(id, options, n, in);
}

void StreamAdapter::handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n) {
  AttrLogPolicy::note([&] {
    return "handleAttrTransaction(" + std::to_string(id) + "," + std::to_string(int(type)) + "," + std::to_string(n) +
           ")";
  });
}

void StreamAdapter::doAssignEntityId() {
  // An id already assigned is kept, so repeated calls do nothing more. Without a demuxer there is
  // nobody to hand out an id, and the adapter stays without one.
  if (entityId_.assigned() || !demuxer_) return;
  entityIdIs(demuxer_->entityIdNew());
  demuxer_->adapterIs(entityId_, Ptr<StreamAdapter>(this));
}

Ptr<NboAttrLog::FlowOut> StreamAdapter::flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                                  AttributeId start) {
  return Ptr<NboAttrLog::FlowOut>(new NboAttrLog::FlowOut(out, Ptr<StreamAdapter>(this), desc, flag, start));
}

EntityId StreamAdapter::realEntityId() const { return entityId_; }

void StreamAdapter::doNotification(AttributeId, void*) {}

bool StreamAdapter::audit() const { return true; }

void StreamAdapter::entityIdInitializedIs(bool initialized) { stateBitIs(entityIdInitializedBit, initialized); }

void StreamAdapter::syncModeIs(SyncMode mode) {
  AttrLogPolicy::note([&] { return "syncModeIs(" + std::to_string(unsigned(mode)) + ")"; });
  syncMode_ = static_cast<std::uint8_t>(unsigned(mode));
}

void StreamAdapter::entityIdIs(EntityId const& id) {
  entityId_ = id;
  // The initialized bit follows the id, so storing an unassigned id clears it.
  stateBitIs(entityIdInitializedBit, id.assigned());
}

void StreamAdapter::streamDemuxerIs(NboAttrLog::Demuxer* demuxer) { demuxer_ = demuxer; }

void StreamAdapter::filterDel() {
  if (rare_) rare_->filter = nullptr;
}

void StreamAdapter::filterIs() {}

void StreamAdapter::msgChannelIs(MsgChannel::Constrainer::ZelEntry* entry) {
  // Clearing an entry on an adapter without a Rare part has nothing to clear, so it must not
  // allocate one. setFilter follows the same rule.
  if (entry || rare_) rare().msgChannel = entry;
}

void StreamAdapter::notificationDisabledDueToMsgChannelIs(bool disabled) { stateBitIs(msgChannelDisabledBit, disabled); }

void StreamAdapter::zelDoZombieReactors(bool zombie) {
  if (zombie == zelMarkedForDeletion()) return;
  zelMarkedForDeletionIs(zombie);
}

void StreamAdapter::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  AttrLogPolicy::note(out ? "doRemountSelf(out)" : "doRemountSelf(null)");
  if (out == out_) return;
  // reactorDel can drop the demuxer's reference, perhaps the last one; this pointer keeps the
  // adapter alive until the method ends.
  Ptr<StreamAdapter> keep(this);
  if (demuxer_) {
    // The id may by now be mapped to another adapter, and that registration must not be removed.
    // adapterGone has to reach the old demuxer before demuxer_ is replaced.
    if (entityId_.assigned() && demuxer_->adapter(entityId_).ptr() == this) demuxer_->reactorDel(entityId_);
    demuxer_->adapterGone(this);
  }
  out_ = out;
  demuxer_ = out_ ? out_->demuxer() : nullptr;
  if (demuxer_) demuxer_->adapterBorn(this);
  // The old id was registered with the old demuxer, so it is cleared; doAssignEntityId or
  // doEntityIdIs can supply the next one.
  entityId_ = EntityId();
  stateBitIs(entityIdInitializedBit, false);
}

void StreamAdapter::setFilter(Ptr<MountFilter> const& filter) {
  if (filter || rare_) rare().filter = filter;
}

Ptr<MountFilter> const& StreamAdapter::filter() const {
  // The method returns a reference, so an adapter without a Rare part needs a lasting null pointer
  // to refer to.
  static Ptr<MountFilter> const none;
  return rare_ ? rare_->filter : none;
}

StreamAdapter::Rare& StreamAdapter::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

void StreamAdapter::handleAttrRun(NboAttrLog::In& in, EntityId eid) {
  NboAttrLog::Demuxer::runRecordsRead(in, eid, this, [&](NboAttrLog::In::RunEntry const& entry, auto const&) {
    // The input goes on as null, and doBaseZelNboAttrLogSaMsg then falls back to the reverse log
    // of out_. The size is that of the one record, not of the whole run.
    handleAttrDeserialization(entry.recordId(), DeserializationOptions(), static_cast<unsigned int>(entry.size),
                              Ptr<NboAttrLog::In>());
    return false;
  });
}

void StreamAdapter::handleAttrReceived(NboAttrLog::In& in, AttributeId id) {
  // Nothing of the payload is read yet: what is readable is the payload.
  handleAttrDeserialization(id, DeserializationOptions(), static_cast<unsigned int>(in.unread()),
                            Ptr<NboAttrLog::In>());
}

bool StreamAdapter::flowInPendingFor(AttributeId id) const {
  // A look, no counted copy.
  NboAttrLog::FlowIn const* flowIn = demuxer_ ? demuxer_->flowInRaw(entityId_) : nullptr;
  // A matching attribute id is not enough: the FlowIn must also hold an iterator. Without a
  // demuxer the answer is false.
  return flowIn && flowIn->iterator() && flowIn->aid() == id;
}

bool StreamAdapter::askedHandlingFlowInFor(AttributeId id) const {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  // A hook replaces the default entirely: flowInPendingFor is not consulted when one is set.
  bool const answer = policy.handlingFlowInFor ? policy.handlingFlowInFor(*this, id) : flowInPendingFor(id);
  policy.record([&] { return "handlingFlowInFor(" + std::to_string(id) + ")=" + b(answer); });
  return answer;
}

bool StreamAdapter::askedConvertedToWritable(bool v) {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  // Without a hook the answer is no, so write access has to be granted explicitly.
  bool const answer = policy.convertedToWritable ? policy.convertedToWritable(*this, v) : false;
  policy.record([&] { return "convertedToWritable(" + b(v) + ")=" + b(answer); });
  return answer;
}

bool StreamAdapter::askedReadOnlyRemoteOk(AttributeId id) {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  bool const answer = policy.readOnlyRemoteOk ? policy.readOnlyRemoteOk(*this, id) : false;
  policy.record([&] { return "readOnlyRemoteOk(" + std::to_string(id) + ")=" + b(answer); });
  return answer;
}

bool StreamAdapter::askedPrepareImmediateTransmission(AttributeId id, bool noRoom) {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  bool const answer =
      policy.prepareImmediateTransmission ? policy.prepareImmediateTransmission(*this, id, noRoom) : !noRoom;
  policy.record(
      [&] { return "prepareImmediateTransmission(" + std::to_string(id) + "," + b(noRoom) + ")=" + b(answer); });
  return answer;
}

bool StreamAdapter::askedContinueFlowOut() const {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  // The default goes on while the output has sufficient buffer; an adapter without an output
  // answers no.
  bool const answer = policy.continueFlowOut ? policy.continueFlowOut(*this) : (out_ && out_->hasSufficientBuffer());
  policy.record([&] { return "continueFlowOut()=" + b(answer); });
  return answer;
}

bool StreamAdapter::askedHasUnifiedEntityId() const {
  AttrLogPolicy& policy = *AttrLogPolicy::reached();
  bool const answer = policy.hasUnifiedEntityId ? policy.hasUnifiedEntityId(*this) : true;
  policy.record([&] { return "hasUnifiedEntityId()=" + b(answer); });
  return answer;
}

StreamAdapter::EntityIdStatus StreamAdapter::entityIdStatus() const {
  if (entityId_.assigned()) return EntityIdStatus::assigned;
  // A nonzero value that does not count as assigned is pending; zero means no id at all.
  return entityId_.value() != 0 ? EntityIdStatus::pending : EntityIdStatus::unassigned;
}

void StreamAdapter::doThrowReadOnly(Ptr<ZelAttr const> const& attr) {
  AttrLogPolicy::note(attr ? "doThrowReadOnly(attr)" : "doThrowReadOnly(null)");
  std::string text = "attribute log output is read-only";
  // The entity and attribute names are optional parts of the message, as the notifier may not be
  // an entity and attr may be null.
  if (Entity const* entity = zelNotifierEntity()) text += ": " + entity->fullName().stdString();
  if (attr) text += " attribute " + attr->name().stdString();
  throw ReadOnlyException(text);
}

void StreamAdapter::doThis() {
  AttrLogPolicy::note("doThis");
  stateBitIs(writtenBit, true);
}

void StreamAdapter::doFixChildFlags(Ptr<StreamAdapter> const& child) {
  AttrLogPolicy::note("doFixChildFlags");
  if (!child) return;
  constexpr std::uint32_t inherited =
      outputEnabledBit | flowOutModeBit | readOnlyBit | readOnlyProxyBit | suppressionBit | queueWritesBit;
  // The inherited bits are copied both ways, set or clear, and the child keeps its others. If the
  // parent has only readOnlyBit of these and the child only queueWritesBit, the child ends with
  // readOnlyBit alone among them.
  std::uint32_t const bits = (child->zel_bitSet().value() & ~inherited) | (zel_bitSet().value() & inherited);
  child->zel_bitSetIs(Zel_BitSet(bits));
}

void StreamAdapter::doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demux, bool replace) {
  AttrLogPolicy::note(
      [&] { return "doEntityIdIs(" + std::to_string(id.value()) + "," + b(replace) + ")"; });
  // A demuxer passed in takes precedence over the adapter's own. With neither, the id is stored
  // and nothing is registered.
  NboAttrLog::Demuxer* target = demux ? demux.ptr() : demuxer_;
  if (!target) {
    entityIdIs(id);
    return;
  }
  // Holds the adapter through reactorDel, which may release the demuxer's reference before
  // adapterIs gives it a new one.
  Ptr<StreamAdapter> keep(this);
  if (entityId_.assigned() && entityId_ != id && target->adapter(entityId_).ptr() == this) {
    target->reactorDel(entityId_);
  }
  entityIdIs(id);
  if (!id.assigned()) return;
  // Without replace, an adapter already registered under the id keeps its place in the demuxer.
  if (!replace && target->adapter(id)) return;
  target->adapterIs(id, keep);
}

void StreamAdapter::sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned int n) {
  AttrLogPolicy::note([&] {
    return "sendTransactionMarker(" + std::to_string(id) + "," + std::to_string(int(type)) + "," + std::to_string(n) +
           ")";
  });
  if (!out_) return;
  NboAttrLog::MsgHeader header;
  header.entityId = entityId_.value();
  header.attrId = NboAttrLog::Demuxer::transactionMarkerId;
  header.variableSize = 0;
  // Nine bytes follow: four for the attribute id, one for the type and four for n. Changing what
  // is written below means changing this size too.
  header.fixedSize = 9;
  out_->nextHeaderIs(header);
  out_ << Connection::Out::beginToken << id << static_cast<unsigned char>(int(type)) << n
       << Connection::Out::endToken;
}

void StreamAdapter::syncModeRecordIs(SyncMode mode) {
  AttrLogPolicy::note([&] { return "syncModeRecordIs(" + std::to_string(unsigned(mode)) + ")"; });
  if (!out_) return;
  NboAttrLog::MsgHeader header;
  header.entityId = entityId_.value();
  header.attrId = NboAttrLog::Demuxer::syncModeRecordId;
  // The payload is a single 32-bit mode, which doBaseZelNboAttrLogSaMsg reads back with nextU32.
  header.fixedSize = 4;
  out_->nextHeaderIs(header);
  out_ << Connection::Out::beginToken << static_cast<unsigned int>(mode) << Connection::Out::endToken;
}

void StreamAdapter::doBaseZelNboAttrLogSaMsg(AttributeId id, DeserializationOptions, unsigned int n,
                                             Ptr<NboAttrLog::In> const& in) {
  // Counts every message that gets here, including those dropped below, and allocates the Rare
  // part on the first.
  ++rare().baseMsgs;
  AttrLogPolicy::note(
      [&] { return "doBaseZelNboAttrLogSaMsg(" + std::to_string(id) + "," + std::to_string(n) + ")"; });
  // Only a sync mode record is acted on; for other ids the payload is left unread.
  if (id != NboAttrLog::Demuxer::syncModeRecordId) return;
  Ptr<NboAttrLog::In> input = in ? in : (out_ ? out_->reverseLog() : Ptr<NboAttrLog::In>());
  if (!input) return;
  // The mode is read and checked before the quiet bit changes, so an out-of-range value throws
  // with the flags and the old mode untouched.
  SyncMode const mode = SyncModeInstance(input->nextU32());
  // The quiet bit is put back on every way out.
  struct Quiet {
    StreamAdapter* adapter;
    bool saved;
    ~Quiet() { adapter->flagIs(syncModeBit, saved); }
  } quiet{this, flagsHave(syncModeBit)};
  flagIs(syncModeBit, true);
  syncModeIs(mode);
}

// --- Entity::ZelNboAttrLogSa ------------------------------------------------------------------

Entity::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet mask, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                                         PtrInterface* p)
    : StreamAdapter(mask, n, out, p) {}

Entity::ZelNboAttrLogSa::~ZelNboAttrLogSa() = default;

} // namespace Zel
