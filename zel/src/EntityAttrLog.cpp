// The attribute-log slots of Zel::Entity: the base answers for entities without generated adapters.
// They find an entity's adapter through the demultiplexer of the output, which knows every adapter
// made for its connection.
#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/StreamAdapter.h>

namespace Zel {

namespace {
NboAttrLog::Demuxer* demuxerOf(Ptr<NboAttrLog::Out const> const& out) { return out ? out->demuxer() : nullptr; }
} // namespace

Ptr<Entity::ZelNboAttrLogSa const> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
  return const_cast<Entity*>(this)->zelNboAttrLogSa(out);
}

bool Entity::zelHasAttrLogInterface() const { return true; }

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) {
  NboAttrLog::Demuxer* demuxer = demuxerOf(out);
  if (!demuxer) return Ptr<ZelNboAttrLogSa>();
  Ptr<StreamAdapter> adapter = demuxer->adapterFor(this);
  return Ptr<ZelNboAttrLogSa>(dynamic_cast<ZelNboAttrLogSa*>(adapter.ptr()));
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaForMsgChannel(Ptr<ZelNboAttrLogSa> const& given) const {
  if (!given) return Ptr<ZelNboAttrLogSa>();
  auto iterator = globalNboAttrLogDemuxerManager()->nboDemuxerIterator();
  for (; iterator; ++iterator) {
    auto* demuxer = dynamic_cast<NboAttrLog::Demuxer*>(iterator.ptr());
    if (!demuxer) continue;
    for (StreamAdapter* adapter : demuxer->adapters()) {
      if (adapter == given.ptr() || adapter->notifierRaw() != this || !adapter->entityId().assigned()) continue;
      auto* typed = dynamic_cast<ZelNboAttrLogSa*>(adapter);
      if (!typed || !demuxer->in() || !demuxer->in()->streamFlag()) continue;
      bool const match = given->msgChannel() ? adapter->msgChannel() == given->msgChannel()
                                             : (adapter->hasUnifiedEntityId() || !adapter->msgChannel());
      if (match) return Ptr<ZelNboAttrLogSa>(typed);
    }
  }
  return Ptr<ZelNboAttrLogSa>();
}

ValidPtr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                            Ptr<NboAttrLog::Out> const& out, PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<ZelNboAttrLogSa> existing = zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (existing) {
    if ((existing->zel_bitSet() & Zel_BitSet::notificationBitMask()) != mask) existing->notificationFlagsIs(mask);
    return ValidPtr<ZelNboAttrLogSa>(existing);
  }
  Ptr<ZelNboAttrLogSa> adapter(new ZelNboAttrLogSa(mask, n, out, p));
  adapter->notifierIs(Ptr<PtrInterface const>(this));
  adapter->hasNotificationActiveIs(true);
  return ValidPtr<ZelNboAttrLogSa>(adapter);
}

Ptr<Entity::ZelNboAttrLogSa> Entity::zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out) {
  if (!out) return Ptr<ZelNboAttrLogSa>();
  Ptr<NboAttrLog::Demuxer> demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  if (!demuxer) return Ptr<ZelNboAttrLogSa>();
  Ptr<ZelNboAttrLogSa> adapter = zelNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

namespace {

// Whether the entity's parent (its holder: a directory, a record of an owned child) is on `out`: the
// parent's record of it gives the entity its identifier there.
bool parentOn(Entity& entity, Ptr<NboAttrLog::Out const> const& out) {
  Entity* const parent = entity.parentRaw();
  if (!parent) return false;
  Ptr<Entity::ZelNboAttrLogSa> const adapter = parent->zelNboAttrLogSa(out);
  return adapter && adapter->entityId().assigned();
}

} // namespace

// Flags: `assign` asks for an identifier whatever the policy says (creation records, element
// arguments); `queueCreation` lets a new identifier go with a creation record of this entity; `raise`
// raises EntityIdUnavailableException instead of answering 0. An entity whose parent is on the output
// but whose parent's record of it has not gone out yet has no identifier to give a reference: a
// creation record would make the peer a copy of its own beside the one the parent's record makes, so
// the reference waits for that record.
std::uint64_t Entity::entityId(Ptr<NboAttrLog::Out const> const& out, bool assign, bool queueCreation, bool raise) {
  if (!out) {
    if (raise) throwEntityIdUnavailableException("attribute log: no output");
    return 0;
  }
  Ptr<ZelNboAttrLogSa> adapter = zelNboAttrLogSa(out);
  if (adapter && adapter->entityId().assigned()) return adapter->entityId().value();
  NboAttrLog::Demuxer* demuxer = out->demuxer();
  AttrLogPolicy* const policy = AttrLogPolicy::reached();
  bool const sentByParent = !assign && queueCreation && parentOn(*this, out);
  bool const available = demuxer && !sentByParent &&
                         (assign || !policy || !policy->entityIdAvailable || policy->entityIdAvailable(*this, *out));
  AttrLogPolicy::note([&] { return std::string("entityId(") + (assign ? "1" : "0") + ")=" + (available ? "1" : "0"); });
  if (!available) {
    if (raise) throwEntityIdUnavailableException("attribute log: no entity identifier for " + fullName().stdString());
    return 0;
  }
  bool const fresh = !adapter;
  if (fresh) {
    auto* writable = const_cast<NboAttrLog::Out*>(out.ptr());
    adapter = zelNboAttrLogSaIs(demuxer->defaultMask(), 0, Ptr<NboAttrLog::Out>(writable), nullptr);
  }
  adapter->doAssignEntityId();
  std::uint64_t const id = adapter->entityId().value();
  // The peer learns a new entity from its creation record, ahead of the record that names it. A new
  // identifier whose creation record did not go out is taken back with its adapter: kept, it would
  // name to the peer an entity it never learns, and the next attempt would not write the creation
  // record again.
  if (fresh && queueCreation) {
    try {
      demuxer->orphanIs(Ptr<StreamAdapter>(adapter));
    } catch (...) {
      demuxer->reactorDel(adapter->entityId());
      throw;
    }
  }
  return id;
}

} // namespace Zel
