/*
 * Writes a creation record in two halves: opening sends the header and type paths and starts
 * section 3, which the caller fills before closing adds the identifier.
 */
#include <Zel/Demuxer.h>
#include <Zel/Runtime/CreationRecord.h>

namespace Zel::Runtime {

void creationRecordOpen(Ptr<NboAttrLog::Out> const& out, char const* typePath, char const* basePath) {
  out->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::connectionEntityId,
                                          NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
  out << Connection::Out::beginToken;
  out->currentPayloadSectionIs(1);
  out << TypeId(String8(typePath));
  if (basePath) out << TypeId(String8(basePath));
  out->currentPayloadSectionIs(3);
}

void creationRecordClose(Ptr<NboAttrLog::Out> const& out, EntityId id) {
  // Starting section 4 also patches the length of section 3.
  out->currentPayloadSectionIs(4);
  out << id << Connection::Out::endToken;
}

} // namespace Zel::Runtime
