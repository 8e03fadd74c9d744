#include <Zel/Demuxer.h>
#include <Zel/Runtime/WriterGate.h>

namespace Zel::Runtime {

bool writerEntered(StreamAdapter& adapter, AttributeId id) {
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return false;
  return adapter.flagsHave(StreamAdapter::echoBit) || !adapter.handlingFlowInFor(id);
}

bool outputHeldBack(StreamAdapter const& adapter) {
  return adapter.flagsHave(StreamAdapter::childResyncBit | StreamAdapter::suppressionBit) ||
         !adapter.flagsHave(StreamAdapter::outputEnabledBit);
}

Ptr<NboAttrLog::Out> writableOutput(StreamAdapter& adapter, ZelAttr const* descriptor) {
  Ptr<NboAttrLog::Out> out = adapter.nboAttrLogOut();
  if (!out) return out;
  if (adapter.flagsHave(StreamAdapter::readOnlyBit) && !adapter.convertedToWritable(false)) {
    adapter.doThrowReadOnly(Ptr<ZelAttr const>(descriptor));
  }
  return out;
}

void deferredFlowOutOpen(StreamAdapter& adapter) {
  if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) {
    demuxer->createFlowOut(Ptr<StreamAdapter>(&adapter),
                           ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())), false, 0x7fffffff);
  }
}

bool sendNow(StreamAdapter& adapter, AttributeId id, unsigned int dirtyBit, bool room, LevelDirtyBits bits) {
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    // The standing discipline: the framework keeps a FlowOut; the policy says now or later.
    NboAttrLog::FlowOut* flowOut = adapter.flowOut();
    if (adapter.prepareImmediateTransmission(id, !room)) {
      if (flowOut) bits(*flowOut).bitIs(dirtyBit, false);
      return true;
    }
    // Without a standing FlowOut the change would be lost: open one to carry the dirty bit.
    if (!flowOut) {
      deferredFlowOutOpen(adapter);
      if (NboAttrLog::FlowOut* opened = adapter.flowOut()) opened->attrIdIs(id);
    }
    if (NboAttrLog::FlowOut* opened = adapter.flowOut()) bits(*opened).bitIs(dirtyBit, true);
    return false;
  }
  if (adapter.flagsHave(StreamAdapter::scheduledFlowOutBit) ||
      (room && !adapter.flagsHave(StreamAdapter::queueWritesBit))) {
    return true;
  }
  deferredFlowOutOpen(adapter);
  if (NboAttrLog::FlowOut* flowOut = adapter.flowOut()) {
    flowOut->attrIdIs(id);
    bits(*flowOut).bitIs(dirtyBit, true);
  }
  return false;
}

Ptr<NboAttrLog::Out> valueOutput(StreamAdapter& adapter, AttributeId id, unsigned int dirtyBit,
                                 ZelAttr const* descriptor, LevelDirtyBits bits) {
  // A value the adapter's own reader applies is not sent back.
  if (adapter.flagsHave(StreamAdapter::echoBit) || outputHeldBack(adapter)) return Ptr<NboAttrLog::Out>();
  Ptr<NboAttrLog::Out> out = writableOutput(adapter, descriptor);
  if (!out) return out;
  if (!sendNow(adapter, id, dirtyBit, out->hasSufficientBuffer(), bits)) return Ptr<NboAttrLog::Out>();
  return out;
}

} // namespace Zel::Runtime
