/*
 * Supports record adapters on the attribute log: it frees reactors placed inside larger blocks,
 * reads wrapped records, and handles sync mode, transaction and abort markers. For a wrapped
 * record, unwrap settles the attribute id and remembers where the value ends, and skipToValueEnd
 * later drops what the fields left unread. The transaction code keeps its state in the demuxer's
 * FlowIn for the entity, which a begin marker opens and a matching end marker flags.
 */
#include <Zel/Connection.h>
#include <Zel/LineBlocks.h>
#include <Zel/Runtime/RecordAdapter.h>

#include <string>

namespace Zel::Runtime {

std::uint8_t levelNumberTaken() {
  static std::atomic<unsigned> taken{0};
  // fetch_add returns the old count, hence the + 1: the first caller gets 1 and the 255th gets
  // 255. The next gets 0 for "none left", since a plain cut to eight bits would turn 257 into 1
  // again.
  unsigned const number = taken.fetch_add(1, std::memory_order_relaxed) + 1;
  return number <= 255 ? static_cast<std::uint8_t>(number) : 0;
}

void PlacedReactor::operator delete(PlacedReactor* reactor, std::destroying_delete_t, std::size_t size) {
  // Both fields are read before the destructor runs, as they are gone afterwards; a destroying
  // delete leaves the destructor call to this function. A reactor at a nonzero offset that does
  // not own its block frees nothing here.
  std::size_t const offset = reactor->blockOffset_;
  bool const owned = reactor->blockOwned_;
  reactor->~PlacedReactor();
  if (offset == 0) {
    PtrInterface::operator delete(reactor, size);
  } else if (owned) {
    // The allocation it lies in (its adapter's, or its own from its maker), of a size it does not
    // know: a line block's slot, or the global heap's.
    void* const block = reinterpret_cast<unsigned char*>(reactor) - offset;
    if (!LineBlocks::give(block)) ::operator delete(block);
  }
}

void WrappedValue::skipToValueEnd(NboAttrLog::In& input) const {
  // Zero means the record named no value end, so nothing is skipped. With an end of 20 and 14
  // bytes read, the last 6 are dropped; an end of 12 would throw.
  if (valueEnd == 0) return;
  std::size_t const read = bytesRead(input);
  if (valueEnd < read) throwRangeException("attribute log: wrapped record value end inside its fields");
  if (valueEnd > read) input.nextBytes(valueEnd - read);
}

NboAttrLog::In* ReaderEntry::returnDirectionHeld(NboAttrLog::Out const& out, Ptr<NboAttrLog::In>& hold) {
  hold = out.reverseLog();
  return hold.ptr();
}

void ReaderEntry::readOnlyProxyAsk(AttributeId id) {
  if (!returnHold_) returnHold_ = input_;  // the policy may do anything: hold the input from here
  // One consent is enough, and convertedToWritable is asked only after readOnlyRemoteOk has
  // refused.
  if (adapter_.readOnlyRemoteOk(id) || adapter_.convertedToWritable(false)) return;
  Entity const* record = adapter_.zelNotifierEntity();
  throwInternalException("write-update from readonly proxy: " + (record ? record->fullName().stdString() : std::string()) +
                         " peerName: " + adapter_.nboAttrLogOut()->peerName().stdString());
}

AttributeId unwrap(AttributeId id, NboAttrLog::In& input, WrappedValue& wrapped, bool (*wraps)(AttributeId)) {
  std::size_t const size = wrapped.startRemaining;
  std::uint16_t const listEnd = input.nextU16();
  std::uint16_t const valueEnd = input.nextU16();
  // The list end counts from the record's start and includes the two 16-bit ends just read, so it
  // is at least 4, and each listed id adds 4: a list end of 12 means two ids.
  if (listEnd < 4 || listEnd > size || (listEnd - 4) % 4 != 0) throwRangeException("wrapped record list end");
  AttributeId found = 0;
  while (wrapped.bytesRead(input) < listEnd) {
    AttributeId const listed = static_cast<AttributeId>(input.nextU32());
    if (wraps(listed)) {
      found = listed;
      break;
    }
  }
  // The loop stops at the first id that matches, so the rest of the list is skipped to reach the
  // value. Without a match the loop has already read up to listEnd.
  if (found != 0) input.nextBytes(listEnd - wrapped.bytesRead(input));
  AttributeId const settled = found != 0 ? found : id;
  // A positive id is followed by one more 32-bit word, which is read and dropped below. With a
  // list end of 12, a nonzero value end must therefore be at least 16.
  std::size_t afterList = listEnd + (settled > 0 ? 4 : 0);
  if (valueEnd != 0 && (valueEnd < afterList || valueEnd > size)) throwRangeException("wrapped record value end");
  if (settled > 0) input.nextU32();
  wrapped.valueEnd = valueEnd;
  return settled;
}

void syncModeRecordApply(StreamAdapter& adapter, Entity* record, StreamAdapter::SyncMode mode) {
  for (auto it = globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; ++it) {
    auto* demuxer = dynamic_cast<NboAttrLog::Demuxer*>(it.ptr());
    if (!demuxer) continue;
    Ptr<StreamAdapter> const peer = demuxer->adapter(adapter.entityId());
    // A record that is gone is no adapter's notifier: a null notifier matches nothing.
    if (!record || !peer || peer->zelNotifierEntity() != record || !adapter.entityId().assigned()) continue;
    // The flag as it was comes back on every way out: an adapter already quiet stays so.
    struct Quiet {
      StreamAdapter& adapter;
      bool const was;
      ~Quiet() { adapter.flagIs(StreamAdapter::syncModeBit, was); }
    } quiet{*peer, peer->flagsHave(StreamAdapter::syncModeBit)};
    peer->flagIs(StreamAdapter::syncModeBit, true);
    peer->syncModeIs(mode);
  }
  if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::syncModeReceivedMode);
  if (mode != StreamAdapter::SyncMode::synced || !record) return;
  if (auto* dir = dynamic_cast<Dir*>(record->parentRaw())) {
    adapter.flagIs(StreamAdapter::echoBit, false);
    Ptr<Dir::Entry> const entry = dir->entry(record->name());
    // The directory may now hold another entity under this name, so the entry is marked synced
    // only if it still refers to this record.
    if (entry && entry->entity().ptr() == record) entry->syncStateIs(Dir::Entry::syncedState);
  }
}

void transactionFlowIn(StreamAdapter& adapter, AttributeId id, StreamAdapter::AttrTransactionType type) {
  NboAttrLog::Demuxer* demuxer = adapter.streamDemuxerRaw();
  if (!demuxer) return;
  if (Ptr<NboAttrLog::FlowIn> const flowIn = demuxer->flowIn(adapter.entityId())) {
    // An open FlowIn reacts only to an end marker for its own attribute; a second begin leaves it
    // as it is. With none open, a begin outside sync mode opens one and notes the id.
    if (type == StreamAdapter::AttrTransactionType::end && flowIn->aid() == id) flowIn->handlingTransactionIs(true);
  } else if (!adapter.flagsHave(StreamAdapter::syncModeBit) && type == StreamAdapter::AttrTransactionType::begin) {
    if (Ptr<NboAttrLog::FlowIn> const fresh = demuxer->flowInIs(adapter.entityId())) fresh->aidIs(id);
  }
}

bool markersReplayDue(StreamAdapter const& adapter) {
  NboAttrLog::Demuxer* demuxer = adapter.streamDemuxerRaw();
  return demuxer && demuxer->state() < NboAttrLog::Demuxer::State::synchronised &&
         adapter.flagsHave(StreamAdapter::echoBit);
}

void pendingAbortsSend(StreamAdapter& adapter, NboAttrLog::FlowOut& flowOut) {
  for (AttributeId abort : flowOut.pendingAborts()) {
    adapter.sendTransactionMarker(abort, StreamAdapter::AttrTransactionType::abort, 0);
    flowOut.pendingAbortDel(abort);
  }
}

} // namespace Zel::Runtime
