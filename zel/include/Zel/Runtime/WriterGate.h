// The writer gate: what every attribute writer of a record adapter asks before it writes, and the
// writing of a value's attribute record.
//
// A writer stays silent in sync mode and while its own reader applies the attribute; a change the
// output must not hear now (suppressed, a child resynchronising, output disabled) is dropped; a
// read-only output raises the read-only error; a change the output takes later (the policy, a full
// output, queued writes) is left dirty on the adapter's FlowOut, opened for it when there is none.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/StreamAdapter.h>

#include <cstdint>

namespace Zel::Runtime {

// The dirty bits of one level of an adapter's FlowOut.
struct DirtyWords {
  std::uint32_t* words = nullptr;
  unsigned int count = 0;

  bool has(unsigned int bit) const { return bit < 32 * count && ((words[bit / 32] >> (bit % 32)) & 1u); }
  void bitIs(unsigned int bit, bool dirty) const {
    if (bit >= 32 * count) return;
    std::uint32_t const mask = std::uint32_t{1} << (bit % 32);
    words[bit / 32] = dirty ? words[bit / 32] | mask : words[bit / 32] & ~mask;
  }
};

// Finds a level's dirty bits on the FlowOut of an adapter of that level.
using LevelDirtyBits = DirtyWords (*)(NboAttrLog::FlowOut& flowOut);

// Every FlowOut of a level's adapter is the most derived level's, which derives from every level's.
template <class Adapter>
DirtyWords levelDirtyBits(NboAttrLog::FlowOut& flowOut) {
  return static_cast<typename Adapter::FlowOut&>(flowOut).dirtyBits().view();
}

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

// The writer's first two tests: silent in sync mode, and while the adapter's own reader applies the
// attribute (unless the echo flag is set already). The tests every change passes are inline; what
// only a held-back, read-only or deferred write reaches is out of line.
inline bool writerEntered(StreamAdapter& adapter, AttributeId id) {
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return false;
  return adapter.flagsHave(StreamAdapter::echoBit) || !adapter.handlingFlowInFor(id);
}

// A change the output must not hear now: suppressed, a child resynchronising, or output disabled.
inline bool outputHeldBack(StreamAdapter const& adapter) {
  return adapter.flagsHave(StreamAdapter::childResyncBit | StreamAdapter::suppressionBit) ||
         !adapter.flagsHave(StreamAdapter::outputEnabledBit);
}

// Raises the read-only error for the attribute unless the adapter can be made writable.
void readOnlyOutputCheck(StreamAdapter& adapter, ZelAttr const* descriptor);

// The adapter's output (the adapter holds it), or null; a read-only adapter that cannot be made
// writable raises the read-only error for the attribute.
inline NboAttrLog::Out* writableOutput(StreamAdapter& adapter, ZelAttr const* descriptor) {
  NboAttrLog::Out* const out = adapter.nboAttrLogOut().ptr();
  if (out && adapter.flagsHave(StreamAdapter::readOnlyBit)) readOnlyOutputCheck(adapter, descriptor);
  return out;
}

// Opens the FlowOut of a deferred write.
void deferredFlowOutOpen(StreamAdapter& adapter);

// How a change that cannot go out now is kept on a FlowOut: `mark` records `what` there (an
// attribute's dirty bit, a key of a keyed row).
struct DeferredMark {
  void (*mark)(NboAttrLog::FlowOut& flowOut, void const* what);
  void const* what;
};

// An attribute's dirty bit, on the FlowOut of an adapter of its level.
struct DirtyBitOf {
  unsigned int bit;
  LevelDirtyBits bits;
  DeferredMark mark() const {
    return DeferredMark{[](NboAttrLog::FlowOut& flowOut, void const* what) {
                          auto const& of = *static_cast<DirtyBitOf const*>(what);
                          of.bits(flowOut).bitIs(of.bit, true);
                        },
                        this};
  }
};

// Leaves the change marked on the adapter's FlowOut (opened when there is none; `standing` is the
// one the adapter had when the write was refused).
void sendLater(StreamAdapter& adapter, AttributeId id, DeferredMark mark, NboAttrLog::FlowOut* standing);
inline void sendLater(StreamAdapter& adapter, AttributeId id, unsigned int dirtyBit, LevelDirtyBits bits,
                      NboAttrLog::FlowOut* standing) {
  DirtyBitOf const of{dirtyBit, bits};
  sendLater(adapter, id, of.mark(), standing);
}

// Whether the attribute goes out now. Otherwise it is left dirty on the adapter's FlowOut (opened
// when there is none) for a later flow-out step. `room()` answers whether the output has room; a
// flow-out step writes whatever room there is, and does not ask.
template <class Room>
bool sendNow(StreamAdapter& adapter, AttributeId id, unsigned int dirtyBit, Room&& room, LevelDirtyBits bits) {
  NboAttrLog::FlowOut* const standing = adapter.flowOut();
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    // The standing discipline: the framework keeps a FlowOut; the policy says now or later.
    if (adapter.prepareImmediateTransmission(id, !room())) {
      if (standing) bits(*standing).bitIs(dirtyBit, false);
      return true;
    }
  } else if (adapter.flagsHave(StreamAdapter::scheduledFlowOutBit) ||
             (!adapter.flagsHave(StreamAdapter::queueWritesBit) && room())) {
    return true;
  }
  sendLater(adapter, id, dirtyBit, bits, standing);
  return false;
}

// The output a value's writer writes to now (the adapter holds it), past the writer's first two
// tests, or null.
inline NboAttrLog::Out* valueOutput(StreamAdapter& adapter, AttributeId id, unsigned int dirtyBit,
                                    ZelAttr const* descriptor, LevelDirtyBits bits) {
  // A value the adapter's own reader applies is not sent back.
  if (adapter.flagsHave(StreamAdapter::echoBit) || outputHeldBack(adapter)) return nullptr;
  NboAttrLog::Out* const out = writableOutput(adapter, descriptor);
  if (!out || !sendNow(adapter, id, dirtyBit, [out] { return out->hasSufficientBuffer(); }, bits)) return nullptr;
  return out;
}

// A write that could not be made now (an identifier the output cannot give yet, an output that
// keeps refusing the record) is left dirty for the next flow-out pass, which stops at it: the
// attribute's dirty bit and the FlowOut's stop bit, on the FlowOut opened for it when there is none.
void leftForNextPass(StreamAdapter& adapter, AttributeId id, DeferredMark mark);
template <class Adapter>
void leftDirtyForNextPass(Adapter& adapter, AttributeId id, unsigned int dirtyBit) {
  DirtyBitOf const of{dirtyBit, &levelDirtyBits<Adapter>};
  leftForNextPass(adapter, id, of.mark());
}

// Makes one record with `attempt` inside an Expect scope, again when the output refuses it, at most
// the output's attempt limit of times; the last refusal propagates.
template <class Attempt>
void retriedOnRefusal(Attempt&& attempt) {
  for (unsigned int n = 1;; ++n) {
    try {
      Expect const scope(Exception::attrLogRecordId);
      attempt();
      return;
    } catch (AttrLogRecordException const&) {
      if (n >= NboAttrLog::Out::recordAttemptLimit) throw;
    }
  }
}

// As retriedOnRefusal, but an identifier the output cannot give yet, or an output that keeps
// refusing, leaves the attribute dirty for the next pass instead: false, nothing written.
template <class Adapter, class Attempt>
bool writtenWithRetry(Adapter& adapter, AttributeId id, unsigned int dirtyBit, Attempt&& attempt) {
  try {
    retriedOnRefusal(attempt);
    return true;
  } catch (AttrLogRecordException const&) {
  } catch (EntityIdUnavailableException const&) {
  }
  leftDirtyForNextPass(adapter, id, dirtyBit);
  return false;
}

// Whether a writer's record may go straight out, each of the gate's answers known from the adapter's
// flag word alone (no policy to ask, no flow-in of the record's entity under way): not (the gate
// decides), when the output has room (a change; in the standing discipline the attribute's dirty
// bit is cleared then), or at once (a flow-out step writes). Or the writer is done: the echo of a
// value the adapter's own reader applies, where the gate asks nothing and only clears the flag.
enum class StraightOut : std::uint8_t { no, ifRoom, ifRoomStanding, now, echo };

[[gnu::always_inline]] inline StraightOut straightOut(StreamAdapter const& adapter) {
  using Flags = StreamAdapter;
  constexpr std::uint32_t gateBits = Flags::syncModeBit | Flags::echoBit | Flags::childResyncBit |
                                     Flags::suppressionBit | Flags::readOnlyBit | Flags::outputEnabledBit |
                                     Flags::flowOutModeBit;
  constexpr std::uint32_t stepBits = Flags::scheduledFlowOutBit | Flags::queueWritesBit;
  std::uint32_t const flags = adapter.flagWord();
  if ((flags & (Flags::syncModeBit | Flags::echoBit)) == Flags::echoBit) return StraightOut::echo;
  StraightOut way;
  if ((flags & gateBits) == Flags::outputEnabledBit) {
    way = StraightOut::ifRoomStanding;
  } else if ((flags & gateBits) != (Flags::outputEnabledBit | Flags::flowOutModeBit)) {
    return StraightOut::no;
  } else if (flags & Flags::scheduledFlowOutBit) {
    way = StraightOut::now;
  } else {
    if ((flags & stepBits) != 0) return StraightOut::no;  // queued writes
    way = StraightOut::ifRoom;
  }
  if (AttrLogPolicy::reached()) return StraightOut::no;
  NboAttrLog::Demuxer const* const demuxer = adapter.streamDemuxerRaw();
  return demuxer && demuxer->flowInsAny() && demuxer->flowInRaw(adapter.entityId()) ? StraightOut::no : way;
}

// The echo of a value the adapter's own reader applies, as straightOut finds it: the writer only
// clears the flag. Inline in every writer of a value of a fixed size, so that an echo costs no call.
[[gnu::always_inline]] inline bool echoCleared(StreamAdapter& adapter) {
  constexpr std::uint32_t bits = StreamAdapter::syncModeBit | StreamAdapter::echoBit;
  if ((adapter.flagWord() & bits) != StreamAdapter::echoBit) return false;
  adapter.flagIs(StreamAdapter::echoBit, false);
  return true;
}

// The value of attribute `id`, of a kind whose every value takes the same bytes, written straight
// into the output where the gate would let it through at once (above): false, nothing done, where
// the gate must decide.
template <AttributeId id, class Wire, class Adapter, class Field>
bool writtenStraight(Adapter& adapter, unsigned int dirtyBit, Field field) {
  using Owner = typename MemberTraits<Field>::OwnerType;
  constexpr auto shape = NboAttrLog::FrameHead::shapeOf(
      NboAttrLog::MsgHeader{0, id, Wire::variableSize, Wire::fixedSize, 0, 0}, Wire::directSize);
  StraightOut const way = straightOut(adapter);
  if (way == StraightOut::no) return false;
  if (way == StraightOut::echo) {
    adapter.flagIs(StreamAdapter::echoBit, false);
    return true;
  }
  NboAttrLog::Out* const out = adapter.nboAttrLogOut().ptr();
  Owner const* const record = adapter.recordRaw();
  if (!out || !record) return false;
  bool const written = out->template recordWrittenDirect<shape, Wire::directSize>(
      adapter.entityId().value(), id, way != StraightOut::now, [&](NboAttrLog::Out::Octet* at) {
        record->readCountInc();  // the accessor's read
        return Wire::stored(at, fieldRead(*record, field));
      });
  if (!written) return false;
  if (way == StraightOut::ifRoomStanding) {
    if (NboAttrLog::FlowOut* const standing = adapter.StreamAdapter::flowOut()) {
      levelDirtyBits<Adapter>(*standing).bitIs(dirtyBit, false);
    }
  }
  return true;
}

// The output a flow-out step writes a span of values of fixed sizes straight into, as run entries
// whose bytes come to at most `bytes`, the first of attribute `first`: every writer of the span would
// write at once (above), without a question between them (Out::runSpanTakes). Null otherwise.
inline NboAttrLog::Out* straightSpanOutput(StreamAdapter& adapter, Entity const* record, AttributeId first,
                                           std::size_t bytes) {
  if (straightOut(adapter) != StraightOut::now || !record) return nullptr;
  NboAttrLog::Out* const out = adapter.nboAttrLogOut().ptr();
  return out && out->runSpanTakes(adapter.entityId().value(), first, bytes) ? out : nullptr;
}

// Writes one value's attribute record now, defers it on the adapter's FlowOut, or writes nothing.
template <class Adapter, class Field>
void writeValue(Adapter& adapter, AttributeId id, unsigned int dirtyBit, ZelAttr const* descriptor, Field field) {
  using Owner = typename MemberTraits<Field>::OwnerType;
  using Wire = WireKind<typename MemberTraits<Field>::Type>;
  if (!writerEntered(adapter, id)) return;
  EchoClear const clear(adapter);
  NboAttrLog::Out* const out = valueOutput(adapter, id, dirtyBit, descriptor, &levelDirtyBits<Adapter>);
  if (!out) return;
  // An adapter without a record (none given, or a weakly held one that is gone) has no value.
  Owner const* record = adapter.recordRaw();
  if (!record) return;
  Ptr<NboAttrLog::Out> const& held = adapter.nboAttrLogOut();
  out->recordWrite(NboAttrLog::MsgHeader{adapter.entityId().value(), id, Wire::variableSize, Wire::fixedSize, 0, 0},
                   [&] {
                     record->readCountInc();  // the accessor's read
                     Wire::write(held, fieldRead(*record, field));
                   });
}

} // namespace Zel::Runtime
