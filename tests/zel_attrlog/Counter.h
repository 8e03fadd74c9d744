// A hand-written entity with one u32 attribute and its attribute-log adapter, written the way the
// generated adapters work: writer gate, flow-out step with a dirty bit, reader, creation record.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Type.h>

#include <algorithm>
#include <vector>

namespace attrlogtest {

using namespace Zel;

// Holds one number and passes its changes to the adapters registered with it, each of which writes
// to an attribute log. A change goes from valueIs to every adapter's onValue, which writes a
// record at once, leaves the value marked dirty for a flow-out, or drops it when the flags forbid
// output. A flow-out later enters through handleAttrFlowOut and calls onValue again for a dirty
// value. Records coming from the peer enter through handleAttrDeserialization, which sets echoBit
// around valueIs so that the adapter does not send the value back. zelNboAttrLogSaIs creates or
// reuses the adapter for an Out.
class Counter : public Entity {
public:
  static constexpr AttributeId valueId = 261;
  static constexpr char const* typePath = "Test::Counter";
  class Adapter;

  explicit Counter(Name name, std::uint32_t initial = 0) : Entity(std::move(name)), value_(initial) {}

  std::uint32_t value() const {
    readCountInc();
    return value_;
  }
  void valueIs(std::uint32_t v);

  ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                                              PtrInterface* p) override;

  // Not owning: an Adapter adds itself in its constructor and takes itself out in its destructor.
  std::vector<Adapter*> adapters;
  // Counts real changes; setting the value it already has does not add to it.
  unsigned long notifications = 0;

  // Section 3 of a creation record: the name and the value.
  static Ptr<Entity> fromCreationRecord(Ptr<NboAttrLog::In> const& in, PtrInterface::NotifieeConst::Zel_BitSet,
                                        unsigned int, PtrInterface*) {
    // Locals fix the reading order to name, then value, as doSerializeOrphan writes them. Reads
    // placed in the constructor's argument list could run in either order.
    String8 const name = in->nextString();
    std::uint32_t const value = in->nextU32();
    return Ptr<Entity>(new Counter(Name(name), value));
  }

private:
  std::uint32_t value_;
};

class Counter::Adapter : public Entity::ZelNboAttrLogSa {
public:
  class FlowOut : public NboAttrLog::FlowOut {
  public:
    // The value starts dirty if the flow-out begins at or before it: start 0 or 261 does,
    // 0x7fffffff does not. Compared as unsigned, a negative start is large and leaves it clean.
    FlowOut(Ptr<NboAttrLog::Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc,
            bool flag, AttributeId start)
        : NboAttrLog::FlowOut(out, adapter, desc, flag, start),
          dirty(static_cast<std::uint32_t>(start) <= static_cast<std::uint32_t>(valueId)) {}
    bool hasDirtyAttributes() const override { return NboAttrLog::FlowOut::hasDirtyAttributes() || dirty; }
    bool dirty;
  };

  Adapter(Zel_BitSet mask, Ptr<Counter> const& counter, unsigned int n, Ptr<NboAttrLog::Out> const& out,
          PtrInterface* p)
      : ZelNboAttrLogSa(mask, n, out, p) {
    notifierIs(Ptr<PtrInterface const>(counter));
    counter->adapters.push_back(this);
  }
  ~Adapter() override {
    if (Counter* c = counter()) c->adapters.erase(std::remove(c->adapters.begin(), c->adapters.end(), this), c->adapters.end());
  }

  Counter* counter() const { return const_cast<Counter*>(dynamic_cast<Counter const*>(notifierRaw())); }
  // The cast relies on flowOutIs, which makes this FlowOut type.
  FlowOut* counterFlowOut() const { return static_cast<FlowOut*>(StreamAdapter::flowOut()); }

  unsigned long writes = 0;

  void onValue() {
    struct ClearEcho {
      Adapter* a;
      ~ClearEcho() { a->flagIs(echoBit, false); }
    };
    if (flagsHave(syncModeBit)) return;
    // With echoBit set the call goes on, so that the guard below clears the bit.
    if (!flagsHave(echoBit) && handlingFlowInFor(valueId)) return;
    // From here on every exit clears echoBit, exceptions included; the two returns above leave it
    // as it was.
    ClearEcho clear{this};
    if (flagsHave(childResyncBit | suppressionBit | echoBit) || !flagsHave(outputEnabledBit)) return;
    Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
    if (!out) return;
    if (flagsHave(readOnlyBit) && !convertedToWritable(false)) doThrowReadOnly(Ptr<ZelAttr const>());
    bool const room = out->hasSufficientBuffer();
    if (!flagsHave(flowOutModeBit)) {
      FlowOut* fo = counterFlowOut();
      // If the record cannot go now, dirty keeps the value for handleAttrFlowOut. A null fo means
      // there is no flow-out to mark.
      if (!prepareImmediateTransmission(valueId, !room)) {
        if (fo) fo->dirty = true;
        return;
      }
      if (fo) fo->dirty = false;
    } else if (!(flagsHave(scheduledFlowOutBit) || (room && !flagsHave(queueWritesBit)))) {
      // A FlowOut started at 0x7fffffff has dirty false, as that lies above 261, so the value is
      // marked by hand below.
      streamDemuxer()->createFlowOut(Ptr<StreamAdapter>(this),
                                     ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())), false,
                                     0x7fffffff);
      if (FlowOut* fo = counterFlowOut()) {
        fo->attrIdIs(valueId);
        fo->dirty = true;
      }
      return;
    }
    // The fixed size 4 must match the u32 payload, or the head takes its long form. Entity 5 with
    // value 7 gives 44 05 8a 04, 00 00 00 07, 03.
    NboAttrLog::MsgHeader header{entityId().value(), valueId, 0, 4, 0, 0};
    out->nextHeaderIs(header);
    out << Connection::Out::beginToken << counter()->value() << Connection::Out::endToken;
    ++writes;
  }

  Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                     AttributeId start) override {
    return Ptr<NboAttrLog::FlowOut>(new FlowOut(out, Ptr<Entity::ZelNboAttrLogSa>(this), desc, flag, start));
  }

  // Returns the identifier to resume at, or 0 when nothing is left here. Id 0 runs the base
  // attributes first, 261 goes straight to the value, 262 returns 0.
  AttributeId handleAttrFlowOut(AttributeId id) override {
    HandlingScheduledFlowOutAnchor anchor(this);
    FlowOut* fo = counterFlowOut();
    if (!fo) return 0;
    // Cleared first, so that the test at the end sees only a stop asked for during this pass.
    fo->zelDataBitsIs(static_cast<unsigned char>(fo->zelDataBits() & ~NboAttrLog::FlowOut::stopHereBit));
    for (AttributeId abort : fo->pendingAborts()) {
      sendTransactionMarker(abort, AttrTransactionType::abort, 0);
      fo->pendingAbortDel(abort);
    }
    if (id <= valueId - 1) {
      AttributeId const r = StreamAdapter::handleAttrFlowOut(id);
      if (r != 0) return r;
      if (!continueFlowOut()) return valueId;
    } else if (id > valueId) {
      return 0;
    }
    fo->attrIdIs(valueId);
    if (fo->dirty) onValue();
    return (fo->zelDataBits() & NboAttrLog::FlowOut::stopHereBit) ? valueId : 0;
  }

  void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                 Ptr<NboAttrLog::In> const& in) override {
    Ptr<NboAttrLog::In> input = in;
    bool const own = !in;
    if (own) {
      if (!nboAttrLogOut()) return;
      input = nboAttrLogOut()->reverseLog();
      if (!input) return;
      // Raised before Restore exists, so a nested call leaves the outer call's echoBit set.
      if (flagsHave(echoBit)) throwInternalException("entity reactor is already active");
    }
    // Needed even though onValue clears the bit: valueIs skips onValue for an equal value, and a
    // short payload makes nextU32 raise.
    struct Restore {
      Adapter* a;
      bool set;
      ~Restore() {
        if (set) a->flagIs(echoBit, false);
      }
    } restore{this, own};
    if (own) flagIs(echoBit, true);
    if (id == valueId) {
      std::uint32_t const v = input->nextU32();
      if (own) {
        counter()->valueIs(v);
      } else {
        onValue();
      }
      return;
    }
    doBaseZelNboAttrLogSaMsg(id, options, n, in);
  }

  void doSerializeOrphan() override {
    Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
    Counter* c = counter();
    EntityId const id(c->entityId(Ptr<NboAttrLog::Out const>(out), true, true, true));
    out->nextHeaderIs(NboAttrLog::MsgHeader{1, NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
    out << Connection::Out::beginToken;
    out->currentPayloadSectionIs(1);
    out << TypeId(String8(typePath));
    // Section 3 must keep the order in which fromCreationRecord reads it.
    out->currentPayloadSectionIs(3);
    out << c->name().string() << c->value();
    out->currentPayloadSectionIs(4);
    out << id << Connection::Out::endToken;
    doThis();
  }
};

inline void Counter::valueIs(std::uint32_t v) {
  if (v == value_) return;
  // Stored before the adapters are told, because onValue reads the value back from the counter.
  value_ = v;
  writeCountInc();
  ++notifications;
  // The copy holds a reference to each adapter, so one that leaves the list during onValue neither
  // disturbs the loop nor dies in it.
  std::vector<Ptr<Adapter>> snapshot(adapters.begin(), adapters.end());
  for (auto& adapter : snapshot) adapter->onValue();
}

inline ValidPtr<Entity::ZelNboAttrLogSa> Counter::zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                                    Ptr<NboAttrLog::Out> const& out,
                                                                    PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<ZelNboAttrLogSa> existing = zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  // An adapter of this type is reused and its mask changed only if it differs; one of another type
  // is removed before a new one is made.
  if (existing && dynamic_cast<Adapter*>(existing.ptr())) {
    if ((existing->zel_bitSet() & Zel_BitSet::notificationBitMask()) != mask) existing->notificationFlagsIs(mask);
    return ValidPtr<ZelNboAttrLogSa>(existing);
  }
  if (existing) zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(out));
  Ptr<Adapter> adapter(new Adapter(mask, Ptr<Counter>(this), n, out, p));
  adapter->hasNotificationActiveIs(true);
  return ValidPtr<ZelNboAttrLogSa>(Ptr<ZelNboAttrLogSa>(adapter));
}

} // namespace attrlogtest
