/*
 * Keeps a change that cannot be written now by setting a mark on the adapter's FlowOut, opening
 * one if needed, so that a later pass can send it.
 */
#include <Zel/Demuxer.h>
#include <Zel/Runtime/WriterGate.h>

namespace Zel::Runtime {

void readOnlyOutputCheck(StreamAdapter& adapter, ZelAttr const* descriptor) {
  if (!adapter.convertedToWritable(false)) adapter.doThrowReadOnly(Ptr<ZelAttr const>(descriptor));
}

void deferredFlowOutOpen(StreamAdapter& adapter) {
  if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) {
    demuxer->createFlowOut(Ptr<StreamAdapter>(&adapter),
                           ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())), false, 0x7fffffff);
  }
}

void sendLater(StreamAdapter& adapter, AttributeId id, DeferredMark mark, NboAttrLog::FlowOut* standing) {
  // With the mode bit clear, a standing FlowOut is reused and keeps its attribute id; only a newly
  // opened one starts at id. With the bit set, one is requested every time.
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    // Without a standing FlowOut the change would be lost: open one to carry the mark.
    if (!standing) {
      deferredFlowOutOpen(adapter);
      if (NboAttrLog::FlowOut* opened = adapter.flowOut()) opened->attrIdIs(id);
    }
    if (NboAttrLog::FlowOut* opened = adapter.flowOut()) mark.mark(*opened, mark.what);
    return;
  }
  deferredFlowOutOpen(adapter);
  // Opening does nothing without a demuxer, so the FlowOut is fetched again and tested.
  if (NboAttrLog::FlowOut* flowOut = adapter.flowOut()) {
    flowOut->attrIdIs(id);
    mark.mark(*flowOut, mark.what);
  }
}

void leftForNextPass(StreamAdapter& adapter, AttributeId id, DeferredMark mark) {
  NboAttrLog::FlowOut* flowOut = adapter.flowOut();
  if (!flowOut) {
    deferredFlowOutOpen(adapter);
    flowOut = adapter.flowOut();
    if (flowOut) flowOut->attrIdIs(id);
  }
  if (!flowOut) return;
  mark.mark(*flowOut, mark.what);
  // The stop bit is added with an OR so that the other bits survive.
  flowOut->zelDataBitsIs(flowOut->zelDataBits() | NboAttrLog::FlowOut::stopHereBit);
}

} // namespace Zel::Runtime
