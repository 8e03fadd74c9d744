#include <Zel/Demuxer.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace Zel {

// --- Manager ----------------------------------------------------------------------------------

DemuxerManager* globalNboAttrLogDemuxerManager() {
  static DemuxerManager manager;
  return &manager;
}

BaseDemuxer::BaseDemuxer() { globalNboAttrLogDemuxerManager()->demuxers_.push_back(this); }

BaseDemuxer::~BaseDemuxer() {
  auto& all = globalNboAttrLogDemuxerManager()->demuxers_;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in) {
  return in ? Ptr<NboAttrLog::Demuxer>(in->demuxer()) : Ptr<NboAttrLog::Demuxer>();
}

// --- Message channel --------------------------------------------------------------------------

namespace MsgChannel {
namespace {
// Initial-exec: the library is linked, not opened at run time, so its thread's variables sit at a
// fixed offset and a read takes no call to find them.
[[gnu::tls_model("initial-exec")]] constinit thread_local EntityId currentEid_;
[[gnu::tls_model("initial-exec")]] constinit thread_local Entity const* currentEntity_ = nullptr;
} // namespace

DeserializingEidAnchor::DeserializingEidAnchor(EntityId eid, Entity const* entity)
    : savedEid_(currentEid_), savedEntity_(currentEntity_) {
  currentEid_ = eid;
  currentEntity_ = entity;
}

DeserializingEidAnchor::~DeserializingEidAnchor() {
  currentEid_ = savedEid_;
  currentEntity_ = savedEntity_;
}

EntityId DeserializingEidAnchor::currentEid() { return currentEid_; }
Entity const* DeserializingEidAnchor::currentEntity() { return currentEntity_; }
} // namespace MsgChannel

namespace NboAttrLog {

// --- FlowOut ----------------------------------------------------------------------------------

namespace {
// What it keeps when its thread ends stays allocated: one FlowOut's storage.
[[gnu::tls_model("initial-exec")]] constinit thread_local detail::SpareBlock spareFlowOut;
} // namespace

void* FlowOut::operator new(std::size_t size) { return spareFlowOut.take(size); }
void FlowOut::operator delete(void* storage, std::size_t size) noexcept { spareFlowOut.give(storage, size); }

FlowOut::FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag,
                 AttributeId start)
    : out_(out), adapter_(adapter.ptr()), desc_(desc), flag_(flag), start_(start) {}

FlowOut::FlowOut(Ptr<Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc,
                 bool flag, AttributeId start)
    : FlowOut(out, Ptr<StreamAdapter>(adapter), desc, flag, start) {}

FlowOut::~FlowOut() = default;

bool FlowOut::hasDirtyAttributes() const { return !pendingAborts_.empty() || !forwardRefs_.empty(); }
void FlowOut::forwardRefDel(unsigned int ref) {
  forwardRefs_.erase(std::remove(forwardRefs_.begin(), forwardRefs_.end(), ref), forwardRefs_.end());
}
void FlowOut::forwardRefDel(void*) { forwardRefs_.clear(); }
void FlowOut::forwardRefNotify(unsigned int) {}
void FlowOut::forwardRefEnq(unsigned int ref) { forwardRefs_.push_back(ref); }
unsigned int FlowOut::forwardRefDeq() {
  if (forwardRefs_.empty()) return 0;
  unsigned int const ref = forwardRefs_.front();
  forwardRefs_.erase(forwardRefs_.begin());
  return ref;
}
void FlowOut::forwardRefIs(unsigned int ref) {
  forwardRefs_.clear();
  forwardRefs_.push_back(ref);
}
void FlowOut::attrIdIs(AttributeId id) { attrId_ = id; }
void FlowOut::bookmarkIs(void* bookmark) { bookmark_ = bookmark; }
void FlowOut::entityIdStatusIs(StreamAdapter::EntityIdStatus status) { entityIdStatus_ = status; }
void FlowOut::entityIdSeqnoIs(unsigned int seqno) { entityIdSeqno_ = seqno; }
void FlowOut::valueIterIs(void* iterator) { valueIter_ = iterator; }
void FlowOut::valueIterKeyIs(void* key) { valueIterKey_ = key; }
void FlowOut::outstandingKeysInc(unsigned int n) { outstandingKeys_ += n; }
void FlowOut::outstandingKeysIs(unsigned int n) { outstandingKeys_ = n; }
void FlowOut::zelDataBitsIs(unsigned char bits) { dataBits_ = bits; }
void FlowOut::indIs(int ind) { ind_ = ind; }
void FlowOut::entityVersionIs(unsigned int version) { entityVersion_ = version; }
void FlowOut::pendingAbortDel(AttributeId id) { pendingAborts_.erase(id); }
void FlowOut::pendingAbortDel() { pendingAborts_.clear(); }
void FlowOut::pendingAbortNotify(AttributeId id) { pendingAborts_[id] = true; }
void FlowOut::pendingAbortIs(AttributeId id, bool value) { pendingAborts_[id] = value; }
void FlowOut::streamAdapterIs(StreamAdapter* adapter) { adapter_ = adapter; }

std::vector<AttributeId> FlowOut::pendingAborts() const {
  std::vector<AttributeId> ids;
  ids.reserve(pendingAborts_.size());
  for (auto const& [id, value] : pendingAborts_) ids.push_back(id);
  return ids;
}

void zelFlowOutBookmarkNameEnq(FlowOut* flowOut, Name const& name) {
  if (!flowOut) throwRangeException("null ValidPtr");
  if (flowOut->nameBookmarkSet_) throwInternalException("flow-out bookmark is already set");
  flowOut->nameBookmark_ = name;
  flowOut->nameBookmarkSet_ = true;
}

Name zelFlowOutBookmarkNameDeq(FlowOut* flowOut) {
  if (!flowOut || !flowOut->nameBookmarkSet_) return Name();
  Name name = flowOut->nameBookmark_;
  flowOut->nameBookmark_ = Name();
  flowOut->nameBookmarkSet_ = false;
  return name;
}

// --- Demuxer ----------------------------------------------------------------------------------

namespace {
std::map<std::string, Demuxer::TypeFactory>& factories() {
  static std::map<std::string, Demuxer::TypeFactory> all;
  return all;
}
} // namespace

void Demuxer::typeFactoryIs(String8 const& fullPath, TypeFactory factory) {
  factories()[fullPath.stdString()] = std::move(factory);
}

void Demuxer::typeFactoryDel(String8 const& fullPath) { factories().erase(fullPath.stdString()); }

// The type registry's answer for a creation record; defined with the entity slots.
Ptr<Entity> newEntityFromRegistry(String8 const& fullPath, Ptr<In> const& in,
                                  PtrInterface::NotifieeConst::Zel_BitSet mask, unsigned int n, PtrInterface* p,
                                  bool* found);

Demuxer::Demuxer(Ptr<Out> const& out, unsigned int side)
    : out_(out), side_(side & 1), nextId_(side & 1 ? 7 : 5) {
  if (!out_) throwRangeException("null ValidPtr");
  in_ = out_->reverseLog();
  out_->demuxerIs(this);
  if (in_) {
    in_->demuxer_ = this;
    in_->streamFlagIs(true);
  }
}

Demuxer::~Demuxer() {
  // Adapters outlive no demultiplexer: cut their links first so their destructors do not call back.
  for (StreamAdapter* adapter : all_) {
    adapter->demuxer_ = nullptr;
    adapter->flowOut_ = nullptr;
  }
  all_.clear();
  // Their adapters lost their links to them above: only the FlowOuts are told.
  while (runFirst_) {
    runFirst_->streamAdapterIs(nullptr);
    runOrderUnlink(*runFirst_);
  }
  if (out_->demuxer_ == this) out_->demuxerIs(nullptr);
  if (in_ && in_->demuxer_ == this) in_->demuxer_ = nullptr;
  // The adapters go last, from a table of their own: their destructors may ask this one.
  AdapterTable const adapters = std::move(adapters_);
}

void AdapterTable::set(std::uint64_t id, Ptr<StreamAdapter> const& adapter) {
  std::size_t const lane = (id >> 1) & 1;
  std::vector<Ptr<StreamAdapter>>& dense = dense_[lane];
  std::uint64_t const slot = id >> 2;
  if (slot >= dense.size() && slot < 2 * dense.size() + 64) {
    // Grown in steps, so that a peer's far identifier cannot ask for a large vector. Hashed
    // entries the vector now covers move into it.
    dense.resize(std::max<std::size_t>(static_cast<std::size_t>(slot) + 1, 2 * dense.size()));
    for (auto at = sparse_.begin(); at != sparse_.end();) {
      if (((at->first >> 1) & 1) == lane && (at->first >> 2) < dense.size()) {
        dense[at->first >> 2] = std::move(at->second);
        at = sparse_.erase(at);
      } else {
        ++at;
      }
    }
  }
  Ptr<StreamAdapter>& entry = slot < dense.size() ? dense[slot] : sparse_[id];
  if (!entry) ++count_;
  ++changes_;
  entry = adapter;
}

Ptr<StreamAdapter> AdapterTable::take(std::uint64_t id) {
  if ((id & 1) == 0) return Ptr<StreamAdapter>();  // unassigned: never stored
  std::vector<Ptr<StreamAdapter>>& dense = dense_[(id >> 1) & 1];
  std::uint64_t const slot = id >> 2;
  Ptr<StreamAdapter> taken;
  ++changes_;
  if (slot < dense.size()) {
    taken = std::move(dense[slot]);
  } else if (auto const found = sparse_.find(id); found != sparse_.end()) {
    taken = std::move(found->second);
    sparse_.erase(found);
  }
  if (taken) --count_;
  return taken;
}

Ptr<StreamAdapter> Demuxer::adapter(EntityId eid) const {
  return Ptr<StreamAdapter>(adapters_.find(eid.value()));
}

void Demuxer::adapterIs(EntityId eid, Ptr<StreamAdapter> const& adapter) {
  if (!eid.assigned()) throwRangeException("attribute log: entity identifier without bit 0");
  if (!adapter) {
    reactorDel(eid);
    return;
  }
  adapters_.set(eid.value(), adapter);
}

Ptr<StreamAdapter> Demuxer::reactorDel(EntityId eid) {
  AttrLogPolicy::note([&] { return "reactorDel(" + std::to_string(eid.value()) + ")"; });
  Ptr<StreamAdapter> adapter = adapters_.take(eid.value());
  if (!adapter) return adapter;
  if (FlowOut* const flowOut = installedFlowOut(adapter.ptr())) flowOutUninstall(*flowOut);
  return adapter;
}

Ptr<StreamAdapter> Demuxer::adapterFor(Entity const* entity) const {
  if (!entity) return Ptr<StreamAdapter>();
  for (StreamAdapter* adapter : all_) {
    if (adapter->notifierRaw() == entity && adapter->references() != 0) return Ptr<StreamAdapter>(adapter);
  }
  return Ptr<StreamAdapter>();
}

EntityId Demuxer::entityIdNew() {
  EntityId const id(nextId_);
  nextId_ += 4;
  return id;
}

void Demuxer::adapterGone(StreamAdapter* adapter) {
  all_.erase(std::remove(all_.begin(), all_.end(), adapter), all_.end());
  if (FlowOut* const flowOut = installedFlowOut(adapter)) flowOutUninstall(*flowOut);
}

Ptr<FlowOut> Demuxer::createFlowOut(Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag,
                                    AttributeId start) {
  AttrLogPolicy::note([&] { return "createFlowOut(" + std::to_string(start) + ")"; });
  if (!adapter) throwRangeException("null ValidPtr");
  if (adapter->flowOut_) return Ptr<FlowOut>(adapter->flowOut_);
  Ptr<FlowOut> flowOut = adapter->flowOutIs(out_, desc, flag, start);
  if (!flowOut) return flowOut;
  flowOutInstall(adapter.ptr(), flowOut);
  return flowOut;
}

void Demuxer::flowOutInstall(StreamAdapter* adapter, Ptr<FlowOut> const& flowOut) {
  Ptr<FlowOut> const keep(flowOut);
  if (FlowOut* const old = installedFlowOut(adapter)) flowOutUninstall(*old);
  if (!flowOut) return;
  runOrderLink(adapter, *flowOut);
  flowOut->streamAdapterIs(adapter);
  adapter->flowOut_ = flowOut.ptr();
  if (flowOut->resumeId() == 0) flowOut->resumeIdIs(1);
}

FlowOut* Demuxer::installedFlowOut(StreamAdapter* adapter) const {
  FlowOut* const flowOut = adapter->flowOut_;
  return flowOut && flowOut->runHold_ && flowOut->runAdapter_ == adapter ? flowOut : nullptr;
}

void Demuxer::flowOutUninstall(FlowOut& flowOut) {
  if (StreamAdapter* const adapter = flowOut.runAdapter_; adapter && adapter->flowOut_ == &flowOut) {
    adapter->flowOut_ = nullptr;
  }
  flowOut.streamAdapterIs(nullptr);
  runOrderUnlink(flowOut);
}

void Demuxer::runOrderLink(StreamAdapter* adapter, FlowOut& flowOut) {
  if (flowOut.runHold_) runOrderUnlink(flowOut);
  flowOut.runHold_ = Ptr<FlowOut>(&flowOut);
  flowOut.runAdapter_ = adapter;
  ++flowOutCount_;
  runOrderBack(flowOut);
}

void Demuxer::runOrderUnlink(FlowOut& flowOut) {
  if (!flowOut.runHold_) return;
  runOrderOut(flowOut);
  flowOut.runAdapter_ = nullptr;
  --flowOutCount_;
  Ptr<FlowOut> const dropped = std::move(flowOut.runHold_);
}

void Demuxer::runPlaceIs(FlowOut& flowOut) {
  runOrderOut(flowOut);
  runOrderBack(flowOut);
}

void Demuxer::runOrderOut(FlowOut& flowOut) {
  if (runCursor_ == &flowOut) runCursor_ = flowOut.runNext_;
  (flowOut.runPrev_ ? flowOut.runPrev_->runNext_ : runFirst_) = flowOut.runNext_;
  (flowOut.runNext_ ? flowOut.runNext_->runPrev_ : runLast_) = flowOut.runPrev_;
  flowOut.runPrev_ = flowOut.runNext_ = nullptr;
}

void Demuxer::runOrderBack(FlowOut& flowOut) {
  flowOut.runPrev_ = runLast_;
  (runLast_ ? runLast_->runNext_ : runFirst_) = &flowOut;
  runLast_ = &flowOut;
  // A run that has passed every other FlowOut still visits it.
  if (running_ && !runCursor_) runCursor_ = &flowOut;
}

void Demuxer::flowOutEnd(StreamAdapter* adapter) {
  FlowOut* const installed = installedFlowOut(adapter);
  if (!installed) return;
  Ptr<FlowOut> const flowOut(installed);
  flowOut->resumeIdIs(0);
  adapter->freeResyncState(flowOut);
  // An adapter in the standing discipline writes through its FlowOut at all times.
  if (!adapter->flagsHave(StreamAdapter::flowOutModeBit)) return;
  if (installedFlowOut(adapter) == flowOut.ptr()) flowOutUninstall(*flowOut);
}

bool Demuxer::runPass(StreamAdapter* adapter, Ptr<FlowOut> const& flowOut) {
  Ptr<StreamAdapter> keep(adapter);
  AttrLogPolicy::note([&] { return "flowOutPass(" + std::to_string(adapter->entityId().value()) + ")"; });
  // The pass's value records go out as runs.
  Out::RunScope const run(*out_, adapter->entityId());
  // A new FlowOut's pass writes, from its start, whatever the state it was made with marks: the
  // adapter's whole state for a start that covers it. Nothing is written ahead of the pass
  // (zelInstantiateSerialize), which would send what the pass sends again.
  flowOut->instantiatedIs(true);
  AttributeId id = flowOut->resumeId() != 0 ? flowOut->resumeId() : 1;
  // What the output was given so far: a step that gave it something made progress.
  auto const written = [this] { return out_->sentBytes() + out_->pendingBytes() + out_->openRecordBytes(); };
  for (;;) {
    if (!out_->hasSufficientBuffer()) break;
    std::uint64_t const before = written();
    AttributeId const next = adapter->handleAttrFlowOut(id);
    if (adapter->flowOut_ != flowOut.ptr()) return true; // the step removed or replaced the FlowOut
    if (next == 0) {
      bool const standing = !adapter->flagsHave(StreamAdapter::flowOutModeBit);
      if (standing && flowOut->hasDirtyAttributes()) {
        // Something was deferred again during the pass: keep the FlowOut for the next run.
        flowOut->resumeIdIs(1);
        ++suspends_;
        return false;
      }
      flowOutEnd(adapter);
      return true;
    }
    // A step that resumes where it was entered is stuck only when it wrote nothing: a keyed row's
    // walk that wrote a slice and stopped is entered again at the same identifier.
    bool const stuck = next == id && written() == before;
    id = next;
    if (stuck || !adapter->continueFlowOut()) break;
  }
  flowOut->resumeIdIs(id);
  ++suspends_;
  return false;
}

bool Demuxer::flowOutRun() {
  if (running_) return false;
  // While the passes run no other run starts, and their records go out together when it ends (or
  // as they fill the output). An exception leaves the passes suspended.
  struct Running {
    Demuxer& demuxer;
    bool finished = false;
    explicit Running(Demuxer& d) : demuxer(d) {
      demuxer.running_ = true;
      demuxer.out_->flushHoldInc();
    }
    ~Running() {
      if (!finished) {
        demuxer.out_->flushHoldDrop();
        demuxer.suspendedIs(true);
      }
      demuxer.running_ = false;
      demuxer.runCursor_ = nullptr;
    }
  } running(*this);
  bool allDone = true;
  unsigned long const run = ++runs_;
  // In run order. The passes may add FlowOuts (at the back, run in this run too) and remove any;
  // a pass that stops short goes to the back, and the run ends when it comes to one it put there,
  // or when the output has no room: no pass after it could write.
  runCursor_ = runFirst_;
  while (runCursor_) {
    Ptr<FlowOut> const flowOut(runCursor_);
    StreamAdapter* const adapter = flowOut->runAdapter_;
    runCursor_ = flowOut->runNext_;
    if (flowOut->backInRun_ == run) {
      allDone = false;
      break;
    }
    bool const needed = !flowOut->instantiated() || flowOut->resumeId() != 0 || flowOut->hasDirtyAttributes();
    if (!needed) continue;
    if (!out_->hasSufficientBuffer()) {
      // This pass waits for room, and so does every pass after it.
      ++suspends_;
      allDone = false;
      break;
    }
    if (!runPass(adapter, flowOut)) {
      allDone = false;
      if (installedFlowOut(adapter) == flowOut.ptr()) {
        runPlaceIs(*flowOut);
        flowOut->backInRun_ = run;
      }
    }
  }
  suspendedIs(!allDone);
  running.finished = true;
  // Room that this flush makes is no news to the passes that just ran.
  out_->flushHoldDec();
  return allDone;
}

void Demuxer::suspendedIs(bool suspended) {
  suspended_ = suspended;
  out_->roomWantedIs(suspended);
}

void Demuxer::flowOutResume() {
  if (running_ || !suspended_) return;
  ++resumes_;
  flowOutRun();
}

Ptr<FlowIn> Demuxer::flowIn(EntityId eid) const {
  auto found = flowIns_.find(eid.value());
  return found == flowIns_.end() ? Ptr<FlowIn>() : found->second;
}

Ptr<FlowIn> Demuxer::flowInIs(EntityId eid) {
  Ptr<FlowIn>& slot = flowIns_[eid.value()];
  if (!slot) slot = Ptr<FlowIn>(new FlowIn(eid));
  return slot;
}

void Demuxer::flowInDel(EntityId eid) { flowIns_.erase(eid.value()); }

bool Demuxer::checkEphemeralEntityDeletion(Entity const* entity, EntityId eid, bool ignored) {
  AttrLogPolicy* const policy = AttrLogPolicy::reached();
  bool const answer = policy && policy->checkEphemeralEntityDeletion
                          ? policy->checkEphemeralEntityDeletion(entity, eid, ignored)
                          : false;
  AttrLogPolicy::note(
      [&] { return "checkEphemeralEntityDeletion(" + std::to_string(eid.value()) + ")=" + (answer ? "1" : "0"); });
  return answer;
}

Ptr<Entity::ZelNboAttrLogSa> Demuxer::mountIs(Ptr<Entity> const& root, AttributeId start, unsigned int point) {
  if (!root) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> adapter = root->zelNboAttrLogSaIs(defaultMask_, 0, out_, nullptr);
  adapter->doEntityIdIs(EntityId(mountPointId(point)), Ptr<Demuxer>(this), true);
  createFlowOut(Ptr<StreamAdapter>(adapter),
                ConnectDesc(EntityUriPath(root->fullName()), EntityUriPath(root->fullName())), false, start);
  if (state_ < State::resynchronising) state_ = State::resynchronising;
  if (flowOutRun()) state_ = State::synchronised;
  return adapter;
}

void Demuxer::orphanIs(Ptr<StreamAdapter> const& adapter) {
  AttrLogPolicy::note([&] { return "orphan(" + std::to_string(adapter->entityId().value()) + ")"; });
  out_->recordInsertBefore([&] { adapter->doSerializeOrphan(); });
  createFlowOut(adapter, ConnectDesc(), false, 0);
}

// The adapter is held while its handler runs: a reactor may take it out of the table. Every
// record passes here: inline in processInput. Only the header's entity and attribute go on, so that
// the rest of a frame's header need not be made.
inline void Demuxer::dispatch(In& in, std::uint64_t entityId, AttributeId attrId) {
  if (attrId == creationRecordId && entityId == connectionEntityId) {
    creationRecord();
    return;
  }
  StreamAdapter* const target = adapters_.find(entityId);
  if (!target) {
    ++orphans_;
    return;
  }
  Ptr<StreamAdapter> const keep(target);
  if (in.frameIsRun()) {
    target->handleAttrRun(in, EntityId(entityId));
    return;
  }
  if (attrId == transactionMarkerId) {
    AttributeId const id = in.nextint();
    int const type = in.nextU8();
    unsigned int const n = in.nextU32();
    target->handleAttrTransaction(id, StreamAdapter::AttrTransactionType(type), n);
    return;
  }
  target->handleAttrReceived(in, attrId);
}

unsigned Demuxer::processInput() {
  if (!in_) return 0;
  Ptr<Demuxer> keep(this);
  In& in = *in_;  // the input stays the demultiplexer's while it lives
  unsigned handled = 0;
  MsgHeader header;
  while (in.frameNext(header)) {
    ++records_;
    try {
      dispatch(in, header.entityId, header.attrId);
    } catch (...) {
      in.frameSkip();
      throw;
    }
    in.frameEnd();
    ++handled;
  }
  return handled;
}

void Demuxer::runRecordRefused(AttributeId id) {
  throwRangeException("attribute log: record " + std::to_string(id) + " in a run");
}

void Demuxer::creationRecord() {
  std::vector<String8> paths;
  {
    std::uint32_t const length = in_->nextSection(1);
    ConnectionInSizeAnchor section(in_, length);
    while (in_->unread() != 0) paths.push_back(in_->nextTypeId().fullPath());
  }
  std::uint32_t const length = in_->nextSection(3);
  Connection::In::Position const sectionEnd = in_->position() + length;
  Connection::In::Position const sectionStart = in_->position();
  // The own path first, then its bases: the first that builds an entity wins, each reading section 3
  // from its start.
  Ptr<Entity> entity;
  for (String8 const& path : paths) {
    in_->positionIs(sectionStart);
    ConnectionInSizeAnchor section(in_, length);
    auto factory = factories().find(path.stdString());
    if (factory != factories().end()) {
      entity = factory->second(in_, defaultMask_, 0, nullptr);
    } else {
      bool found = false;
      entity = newEntityFromRegistry(path, in_, defaultMask_, 0, nullptr, &found);
    }
    if (entity) break;
  }
  if (!entity) {
    throwRangeException("attribute log: creation record of unknown type " +
                        (paths.empty() ? std::string("(none)") : paths.front().stdString()));
  }
  in_->positionIs(sectionEnd);
  in_->nextSection(4);
  EntityId const eid = in_->nextEntityId();
  if (!eid.assigned()) throwRangeException("attribute log: creation record without an entity identifier");
  Ptr<Entity::ZelNboAttrLogSa> bound = entity->zelNboAttrLogSaIs(defaultMask_, 0, out_, nullptr);
  bound->doEntityIdIs(eid, Ptr<Demuxer>(this), true);
}

} // namespace NboAttrLog
} // namespace Zel
