// The adapter of a held record on its holder's output: the attribute-log adapter of an owned child
// or of a collection's element, made beside the holder's adapter for the same output.
//
// A held record travels as a record of its holder's (an owned-child record, an element's insert
// record): the holder's adapter writes the held record's creation arguments and the identifier of
// the held record's own adapter, which the receiving side binds to its copy's adapter; from then on
// the held record's own attribute records go through that adapter. Both kinds of holder do the same
// here, under the identifier of their own attribute.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/StreamAdapter.h>

#include <cstdint>
#include <cstring>

namespace Zel::Runtime {

// The holder's flag word restricted to what a held record's adapter takes from it.
inline PtrInterface::NotifieeConst::Zel_BitSet heldMaskOf(StreamAdapter const& adapter) {
  return adapter.zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask() &
         PtrInterface::NotifieeConst::Zel_BitSet(StreamAdapter::childMask);
}

// The mask of a held record's adapter that the type object's childAttrLogIs makes: the holder's
// notification flags but the framework's bit 0x400.
inline PtrInterface::NotifieeConst::Zel_BitSet attachMaskOf(StreamAdapter const& adapter) {
  return adapter.zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask() &
         ~PtrInterface::NotifieeConst::Zel_BitSet(0x400);
}

// The held record's adapter for the holder's output, when it is of the held record's own class.
template <class Held>
typename Held::ZelNboAttrLogSa* heldAdapterOf(Held& held, StreamAdapter const& holder) {
  Ptr<Entity::ZelNboAttrLogSa> const found = held.zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(holder.nboAttrLogOut()));
  return exactFirstCast<typename Held::ZelNboAttrLogSa>(found.ptr());
}

// A held record that is new on an output sends its own attributes after its record: a peer that
// holds an equal one keeps it, with whatever attributes it had. A flow-out from 0 (in place of a
// standing one) marks them all for the next pass.
template <class HeldAdapter>
void heldStateFollows(HeldAdapter& heldAdapter, Ptr<NboAttrLog::Out> const& out) {
  NboAttrLog::Demuxer* demuxer = heldAdapter.streamDemuxerRaw();
  if (!demuxer) return;
  Ptr<NboAttrLog::FlowOut> const flowOut = heldAdapter.flowOutIs(out, ConnectDesc(), false, 0);
  if (flowOut) demuxer->flowOutInstall(&heldAdapter, flowOut);
}

// Makes or refreshes the held record's adapter on the holder's output and writes the holder's
// record of it under `id`: the creation arguments, then the adapter's identifier. A reused adapter
// that is quiet (quietReuseBit) writes nothing. `made` is the adapter an earlier attempt of the
// same write made, whose record is still owed: quiet reuse holds back only the record of an adapter
// that was there before.
template <class Held, class Holder>
Ptr<typename Held::ZelNboAttrLogSa> heldAdapterWritten(Holder& holder, AttributeId id,
                                                      PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                      Ptr<Held> const& held, unsigned int n, PtrInterface* p,
                                                      Ptr<typename Held::ZelNboAttrLogSa>& made) {
  using HeldAdapter = typename Held::ZelNboAttrLogSa;
  using Bits = PtrInterface::NotifieeConst::Zel_BitSet;
  Ptr<NboAttrLog::Out> const out = holder.nboAttrLogOut();
  if (!held || !out) return Ptr<HeldAdapter>();
  Ptr<HeldAdapter> heldAdapter;
  if (HeldAdapter* typed = heldAdapterOf(*held, holder)) {
    Bits const m = Bits::notificationBitMask();
    typed->zel_bitSetIs((typed->zel_bitSet() & ~m) | (mask & m));
    if (typed->flagsHave(StreamAdapter::quietReuseBit) && typed != made.ptr()) return Ptr<HeldAdapter>(typed);
    heldAdapter = typed;
  } else {
    heldAdapter = Ptr<HeldAdapter>(new HeldAdapter(mask, held, n, out, p));
    made = heldAdapter;
    heldAdapter->hasNotificationActiveIs(true);
    heldAdapter->zelOnInit();
  }
  // The identifier first: a refusal leaves no half-written record behind.
  EntityId const heldId(held->entityId(Ptr<NboAttrLog::Out const>(out), false, false, true));
  out->nextHeaderIs(NboAttrLog::MsgHeader{holder.entityId().value(), id, 1, 0, NboAttrLog::MsgHeader::childAuxWord, 0});
  out << Connection::Out::beginToken;
  creationArgumentsWrite(out, *held);
  out << heldId << Connection::Out::endToken;
  if (heldAdapter == made) heldStateFollows(*heldAdapter, out);
  return heldAdapter;
}

// Takes the held record's adapter off the holder's output; null when it has none of its class.
template <class Held>
Ptr<typename Held::ZelNboAttrLogSa> heldAdapterDel(StreamAdapter const& holder, Ptr<Held> const& held) {
  using HeldAdapter = typename Held::ZelNboAttrLogSa;
  if (!held) return Ptr<HeldAdapter>();
  HeldAdapter* const typed = heldAdapterOf(*held, holder);
  if (!typed) return Ptr<HeldAdapter>();
  Ptr<HeldAdapter> const kept(typed);
  typed->doRemountSelf(Ptr<NboAttrLog::Out>());
  return kept;
}

// The receiving side: the holder's reader applied a received record of `held` and left the input at
// the held record's identifier, which the held record's adapter takes on this connection. An
// output without an input side has nothing to bind.
template <class Held>
void heldAdapterBound(StreamAdapter& holder, Held& held) {
  Ptr<NboAttrLog::Out> const out = holder.nboAttrLogOut();
  Ptr<NboAttrLog::In> const input = out ? out->reverseLog() : Ptr<NboAttrLog::In>();
  if (!input) return;
  Ptr<Entity::ZelNboAttrLogSa> const heldAdapter = held.zelNboAttrLogSaIs(heldMaskOf(holder), 1, out, holder.pointer());
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(Ptr<NboAttrLog::In const>(input));
  EntityId const heldId = input->nextEntityId();
  heldAdapter->doEntityIdIs(heldId, demuxer, true);
  if (!holder.entityId().assigned()) {
    // In the order the adapter holds them, over the bytes just read (the buffer wraps).
    std::uint64_t const own = holder.entityId().value();
    unsigned char bytes[sizeof own];
    std::memcpy(bytes, &own, sizeof own);
    input->consumedBytesIs(bytes, sizeof bytes);
  }
  heldAdapter->flagIs(StreamAdapter::childResyncBit, false);
}

// A beginning transaction holds the held record's own writers back until its record arrives again.
template <class Held>
void heldResyncMarked(StreamAdapter const& holder, Held& held) {
  if (auto* typed = heldAdapterOf(held, holder)) typed->flagIs(StreamAdapter::childResyncBit, true);
}

// Whether the held record has an adapter of its class on the holder's output that no beginning
// transaction still holds back: one whose record arrived since.
template <class Held>
bool heldReceivedAgain(StreamAdapter const& holder, Held& held) {
  auto* typed = heldAdapterOf(held, holder);
  return typed && !typed->flagsHave(StreamAdapter::childResyncBit);
}

// childAttrLogIs for a held record of the attribute `name`: false when `attr` is another. A held
// record without a holder of Holder's class, or a holder without an adapter of its class on `out`,
// gets nothing; otherwise `make(holderAdapter, held)` makes the held record's adapter.
template <class Held, class Holder, class Make>
bool heldAdapterAttached(Name const& attr, char const* name, Ptr<PtrInterface> const& held,
                         Ptr<NboAttrLog::Out> const& out, Make&& make) {
  if (!(attr == Name(name))) return false;
  auto* typed = dynamic_cast<Held*>(held.ptr());
  auto* holder = typed ? dynamic_cast<Holder*>(typed->parentRaw()) : nullptr;
  if (!holder) return true;
  Ptr<Entity::ZelNboAttrLogSa> const found = holder->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  auto* adapter = dynamic_cast<typename Holder::ZelNboAttrLogSa*>(found.ptr());
  if (adapter) make(*adapter, Ptr<Held>(typed));
  return true;
}

} // namespace Zel::Runtime
