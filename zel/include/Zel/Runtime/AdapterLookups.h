// A record's lookups of its attribute-log adapters, and the attaching and removing of one: the
// record's zelNboAttrLogSa, zelNboAttrLogSaForMsgChannel, zelNboAttrLogSaIs and zelNboAttrLogSaDel.
// The adapters are found through the reactors on the record's list.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/StreamAdapter.h>

namespace Zel::Runtime {

// Walks the reactor list from its head and hands fn the entity stream adapters among them; fn
// returns true to stop the walk. The next link is read after fn returns, so fn must not unlink the
// reactor it is given.
template <class Record, class Fn>
void forEachStreamAdapter(Record const& record, Fn&& fn) {
  for (auto* reactor = record.zelNotifiees().head(); reactor; reactor = reactor->zelListLink) {
    Entity::ZelNboAttrLogSa* const adapter = entityAdapterOf(reactor->zelRawReactor());
    if (adapter && fn(*adapter)) return;
  }
}

// An adapter without an output, or whose output has no reverse log, counts as not flagged.
inline bool inputFlagged(StreamAdapter const& adapter) {
  Ptr<NboAttrLog::Out> const& out = adapter.nboAttrLogOut();
  Ptr<NboAttrLog::In> const in = out ? out->reverseLog() : Ptr<NboAttrLog::In>();
  return in && in->streamFlag();
}

// With an output, each adapter is tried first by its own output, then by what the output's
// demultiplexer binds to that adapter's identifier. Without one, the first adapter in list order
// that has a unified identifier and a flagged input, or has no output itself, is the answer.
template <class Record>
Ptr<Entity::ZelNboAttrLogSa> findAdapter(Record const& record, Ptr<NboAttrLog::Out const> const& out) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  // Found when first asked for: as a rule the first adapter is the output's own, and finding the
  // output's input side takes a dynamic_cast (reverseLog).
  Ptr<NboAttrLog::Demuxer> demuxer;
  bool demuxerFound = false;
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
    if (!demuxerFound) {
      demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
      demuxerFound = true;
    }
    if (!demuxer) return true;  // no demultiplexer for that output: the search ends
    if (!adapter.entityId().assigned()) return false;
    Ptr<StreamAdapter> const bound = demuxer->adapter(adapter.entityId());
    // The same identifier may be bound to another record's adapter over there, so the binding
    // counts only if it notifies for this record.
    if (bound && bound->notifierRaw() == &record) {
      answer = dynamic_cast<Entity::ZelNboAttrLogSa*>(bound.ptr());
      return answer != nullptr;
    }
    return false;
  });
  return answer;
}

// An existing adapter of class Adapter is reused and at most its mask changes: n and p then have
// no effect.
template <class Adapter, class Record>
ValidPtr<Entity::ZelNboAttrLogSa> attachAdapter(Record& record, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> existing = record.zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (existing && dynamic_cast<Adapter*>(existing.ptr())) {
    // Only the notification bits are compared, so other bits set on the adapter do not matter
    // here.
    if ((existing->zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask()) != mask) {
      existing->notificationFlagsIs(mask);
    }
    return ValidPtr<Entity::ZelNboAttrLogSa>(existing);
  }
  if (existing) record.zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(out));
  Ptr<Adapter> fresh(new Adapter(mask, Ptr<Record>(&record), n, out, p));
  // Notifications start only once the adapter is fully constructed and held by a Ptr.
  fresh->hasNotificationActiveIs(true);
  return ValidPtr<Entity::ZelNboAttrLogSa>(Ptr<Entity::ZelNboAttrLogSa>(fresh));
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> removeAdapter(Record& record, Ptr<NboAttrLog::Out const> const& out) {
  if (!out) return Ptr<Entity::ZelNboAttrLogSa>();
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  if (!demuxer) return Ptr<Entity::ZelNboAttrLogSa>();
  // Looked up before the removal, which needs its identifier; this reference also keeps the
  // adapter alive for the caller.
  Ptr<Entity::ZelNboAttrLogSa> adapter = record.zelNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> adapterForMsgChannel(Record const& record, Ptr<Entity::ZelNboAttrLogSa> const& given) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  if (!given) return answer;
  forEachStreamAdapter(record, [&](Entity::ZelNboAttrLogSa& adapter) {
    // The given adapter is skipped because it would match its own channel.
    if (!adapter.entityId().assigned() || !inputFlagged(adapter) || &adapter == given.ptr()) return false;
    // If given is on channel C, only adapters on C match. If it has no channel, those without one
    // match, and so do those with a unified identifier on any channel.
    if (adapter.msgChannel() == given->msgChannel() || (!given->msgChannel() && adapter.hasUnifiedEntityId())) {
      answer = &adapter;
      return true;
    }
    return false;
  });
  return answer;
}

} // namespace Zel::Runtime
