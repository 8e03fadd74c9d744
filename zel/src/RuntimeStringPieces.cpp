#include <Zel/Connection.h>
#include <Zel/Runtime/StringRow.h>

namespace Zel::Runtime {

StringPieces::StringPieces(StreamAdapter& adapter, AttributeId id)
    : adapter_(adapter), id_(id), demuxer_(adapter.streamDemuxer()) {
  flowIn_ = demuxer_ ? demuxer_->flowIn(adapter.entityId()) : Ptr<NboAttrLog::FlowIn>();
  if (flowIn_) iterator_ = zelFlowInIterator<String8::Iterator>(flowIn_, id, false);
}

bool StringPieces::received(NboAttrLog::In& input, unsigned int n) {
  if (n != 0) {
    ConnectionInSizeAnchor const limit(&input, n);
    Ptr<Connection::In> const reading(&input);
    reading >> iterator_;
  }
  if (!iterator_.expectingBytes()) return true;
  // A run's records are whole: a string that announces more than its record holds is bad input, and
  // must not wait for pieces that would swallow the string's later records.
  if (input.frameIsRun()) throwRangeException("attribute log: string longer than its record in a run");
  if (flowIn_) {
    zelFlowInIteratorIs(flowIn_, id_, iterator_);
  } else if (demuxer_) {
    zelFlowInIteratorIs(demuxer_->flowInIs(adapter_.entityId()), id_, iterator_);
  }
  return false;
}

void StringPieces::done() {
  if (!flowIn_) return;
  zelFlowInIteratorDel<String8::Iterator>(flowIn_, id_);
  if (demuxer_) demuxer_->flowInDel(adapter_.entityId());
}

} // namespace Zel::Runtime
