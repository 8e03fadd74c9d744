/*
 * Writes outgoing attribute log records into a connection's buffer and reads incoming ones back,
 * throwing when a record is refused or malformed. A record is opened, filled with values and
 * length-prefixed sections, and gets its final head once its length is known. Writes for one
 * entity can share a run record, which the outermost RunScope closes. The state of the record
 * being built sits in open_ and runEntity_, so recordInsertBefore has to set both aside while
 * other records go out first. Reading mirrors this: the frame head is looked at, then sections and
 * values are consumed in order.
 */
#include <Zel/Demuxer.h>
#include <Zel/NboAttrLog.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace Zel::NboAttrLog {

// --- Out --------------------------------------------------------------------------------------

Ptr<Out> Out::outIs(String8 peerName, std::size_t capacity) {
  Ptr<Connection> connection(new Connection(std::move(peerName)));
  Ptr<In> in(new In());
  connection->inIs(in);
  return Ptr<Out>(new Out(connection, capacity));
}

Out::Out(Ptr<Connection> const& connection, std::size_t capacity) : Connection::Out(connection, capacity) {}

Out::~Out() = default;

void Out::headerRefusalCheck() {
  // The soft bound (hasSufficientBuffer) lets writers defer; past the hard bound a sink that takes
  // nothing must not make the buffer grow for ever. A flush that drains clears it, so a retry may pass.
  if (pendingBytes() > capacity() * hardBoundFactor) {
    flush();
    if (pendingBytes() > capacity() * hardBoundFactor) {
      recordAbandon();
      throwAttrLogRecordException("attribute log: output buffer full");
    }
  }
  // A non-zero countdown refuses one record per call: at 2, the next two calls that get this far
  // throw and the third passes.
  if (recordExceptionCountdown_ != 0) {
    --recordExceptionCountdown_;
    directUpdate();
    recordAbandon();
    if (tap_) tap_->onAbandon();
    throwAttrLogRecordException("attribute log: output refused the record");
  }
}

// These four use tap_ without testing it, so the caller must already know that a tap is set.
void Out::tapValue(OutTap::Kind kind, std::uint64_t bits) const { tap_->onValue(kind, bits, std::string()); }
void Out::tapHeader(MsgHeader const& header) const { tap_->onHeader(header); }
void Out::tapToken(std::uint8_t token) const { tap_->onToken(token); }
void Out::tapCommit() const { tap_->onCommit(); }

void Out::throwTokenOutside() { throwInternalException("attribute log: token outside a record"); }

void Out::sectionClose() {
  if (!open_.sectionOpen) return;
  // The length leaves out its own four bytes: with the length field at offset 10 and 34 bytes in
  // the record, 34 - 10 - 4 = 20 is patched in.
  std::size_t const length = openRecordBytes() - open_.sectionLengthOffset - 4;
  u32Patch(open_.sectionLengthOffset, static_cast<std::uint32_t>(length));
  open_.sectionOpen = false;
}

void Out::currentPayloadSectionIs(unsigned section) {
  if (!recordOpen()) throwInternalException("attribute log: payload section outside a record");
  sectionClose();
  // Only the low four bits of the number reach the mark, so 17 is written like 1. The zero length
  // behind it is a placeholder that sectionClose fills in.
  u8Append(static_cast<std::uint8_t>(sectionMarkBase + (section & 0x0f)));
  open_.sectionLengthOffset = openRecordBytes();
  u32Append(0);
  open_.sectionOpen = true;
  if (tap_) tap_->onSection(section);
}

// The shape, and with it the head's size, depends on the payload length. The splice comes first so
// that the payload starts right behind the new head.
void Out::headRewrite(std::size_t payload) {
  FrameHead::Shape const shape = FrameHead::shapeOf(open_.header, payload);
  std::size_t const size = FrameHead::sizeOf(open_.header, shape, payload);
  openRecordSplice(0, open_.headSize, size);
  FrameHead::write(openRecordData(), open_.header, shape, payload, open_.begun);
}

Ptr<In> Out::reverseLog() const {
  Ptr<Connection::In> side = inputSide();
  return Ptr<In>(exactFirstCast<In>(side.ptr()));
}

void Out::recordInsertBefore(std::function<void()> const& write) {
  if (!recordOpen()) {
    write();
    return;
  }
  // An open run goes aside whole, and takes no record of those written ahead of it.
  OpenRecord const state = open_;
  std::uint64_t const runEntity = runEntity_;
  std::vector<std::uint8_t> const open = openRecordSuspend();
  // With run and runEntity_ cleared, write() starts records of its own instead of adding to the
  // suspended one. resume first closes a run that write() left open, then restores the saved
  // state, also when write() throws.
  open_.run = false;
  runEntity_ = 0;
  auto const resume = [&] {
    if (open_.run) runClose();
    openRecordResume(open);
    open_ = state;
    runEntity_ = runEntity;
  };
  try {
    write();
  } catch (...) {
    resume();
    throw;
  }
  resume();
}

// --- Runs -------------------------------------------------------------------------------------

Out::RunScope::RunScope(Out& out, EntityId entity)
    : out_(out), saved_(out.runEntity_), exceptions_(std::uncaught_exceptions()) {
  // Only the outermost scope sets the entity: a nested one finds it set, keeps it, and does
  // nothing on destruction.
  if (saved_ == 0 && entity.assigned()) out_.runEntity_ = entity.value();
}

Out::RunScope::~RunScope() {
  if (saved_ != 0) return;
  out_.runEntity_ = 0;
  if (!out_.open_.run) return;
  // Comparing counts, not just asking whether an exception is in flight, lets a scope used inside
  // a destructor during unwinding still close normally.
  if (std::uncaught_exceptions() == exceptions_) {
    out_.runClose();
    return;
  }
  // On the way out through an exception the records written stay written, and nothing flushes.
  out_.flushHoldInc();
  out_.runClose();
  out_.flushHoldDrop();
}

void Out::runOpen() {
  recordBegin();
  // The body length is unknown until runClose, so room for the largest head is reserved and the
  // body begins at that fixed offset.
  headerSpace(FrameHead::runHeadMaxSize);
  open_.header = MsgHeader{runEntity_, 0, 0, 0, 0, 0};
  open_.headSize = FrameHead::runHeadMaxSize;
  open_.shape = FrameHead::run;
  open_.begun = true;
  open_.sectionOpen = false;
  open_.run = true;
  open_.runLast = 0;
}

void Out::runClose() {
  open_.run = false;
  std::size_t const body = openRecordBytes() - FrameHead::runHeadMaxSize;
  if (body == 0) {
    recordAbandon();
    return;
  }
  headPlacedAndCommitted(FrameHead::runHeadMaxSize, body, [&](Octet* at, std::size_t length) {
    return FrameHead::runWrite(at, open_.header.entityId, length);
  });
}

// A payload length has one byte reserved just before payloadStart. If the varint needs two, the
// payload moves up by one byte, so offsets taken behind it earlier no longer hold.
void Out::runLengthWiden(std::size_t payloadStart, std::size_t length) {
  std::size_t const size = FrameHead::varintSize(length);
  openRecordSplice(payloadStart - 1, 1, size);
  FrameHead::varintWrite(openRecordData() + payloadStart - 1, length);
}

void Out::roomReturned() {
  if (demuxer_) demuxer_->flowOutResume();
}

// Writes a string in pieces; the piece at offset 0 also carries the full length. For 10 bytes in
// steps of 4, the calls append length 10 and 4 bytes, then 4 bytes, then 2, as the last count is
// clamped.
void Out::stringPieceAppend(String8 const& s, std::size_t offset, std::size_t count) {
  if (offset > s.size()) offset = s.size();
  if (count > s.size() - offset) count = s.size() - offset;
  if (offset == 0) u32Append(static_cast<std::uint32_t>(s.size()));
  bytesAppend(s.charPtr() + offset, count);
  if (tap_) tap_->onValue(OutTap::Kind::string, offset, s.stdString().substr(offset, count));
}

// --- Operators --------------------------------------------------------------------------------

void detail::throwNullOut() { throwRangeException("null ValidPtr"); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 v) {
  Out& o = detail::checked(out);
  o.u32Append(static_cast<std::uint32_t>(v.size()));
  o.bytesAppend(v.charPtr(), v.size());
  if (o.tap()) o.tap()->onValue(OutTap::Kind::string, 0, v.stdString());
  return out;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId v) {
  Out& o = detail::checked(out);
  String8 const& path = v.fullPath();
  o.u32Append(static_cast<std::uint32_t>(path.size()));
  o.bytesAppend(path.charPtr(), path.size());
  if (o.tap()) o.tap()->onValue(OutTap::Kind::typeId, 0, path.stdString());
  return out;
}

// --- In ---------------------------------------------------------------------------------------

EntityId In::peekEntityId() {
  Position const at = position();
  EntityId const id = nextEntityId();
  positionIs(at);
  return id;
}

// The identifier is consumed even when the result is null, which happens for identifier 0, without
// a demuxer, or when no adapter is found.
Ptr<Entity> In::nextEntity() {
  EntityId const id = nextEntityId();
  if (id.value() == 0 || !demuxer_) return Ptr<Entity>();
  Ptr<StreamAdapter> adapter = demuxer_->adapter(id);
  if (!adapter) return Ptr<Entity>();
  return Ptr<Entity>(adapter->zelNotifierEntity());
}

// Copies the head into contiguous storage byte by byte and consumes nothing. The size is capped by
// buffered(), which keeps the unchecked reads inside the data received.
FrameHead::Read In::frameLookWrapped(Frame& frame) const {
  std::uint8_t head[FrameHead::maxSize];
  std::size_t const size = std::min(buffered(), sizeof head);
  for (std::size_t i = 0; i < size; ++i) head[i] = byteAtUnchecked(position() + i);
  return FrameHead::read(head, size, frame.header, frame.headSize, frame.payload);
}

// Each path throws. A truncated frame leaves the stream usable, while a malformed one sets
// broken_, and later calls then report the broken stream whatever they are given.
void In::frameRefused(FrameHead::Read read) {
  if (broken_) throwRangeException("attribute log: input stream is broken");
  if (read == FrameHead::Read::incomplete) throwRangeException("attribute log: truncated frame");
  // Nothing more is read: the peer resynchronises on a new stream.
  broken_ = true;
  throwRangeException("attribute log: malformed frame");
}

void In::runRefused(char const* what) {
  throwRangeException(std::string("attribute log: run record ") + what);
}

std::size_t In::payloadUnread() const {
  if (!inRecord()) return 0;
  // The record's last byte is not counted: at position 10 with the record end at 21, 10 bytes are
  // unread.
  Position const end = recordEnd() - 1;
  return position() < end ? static_cast<std::size_t>(end - position()) : 0;
}


// Consumes the mark and the length and leaves the position at the section's first byte. A length
// beyond what is unread is refused here, before the caller relies on it.
std::uint32_t In::nextSection(unsigned section) {
  std::uint8_t const mark = nextU8();
  if (mark != Out::sectionMarkBase + (section & 0x0f)) {
    throwRangeException("attribute log: payload section " + std::to_string(section) + " expected");
  }
  std::uint32_t const length = nextU32();
  if (length > unread()) throwShort(length);
  return length;
}

bool In::nextIsSection(unsigned section) const {
  // Five bytes are one for the mark and four for the length. The size test must come first, so
  // that peekU8 has a byte to look at.
  return unread() >= 5 && peekU8() == Out::sectionMarkBase + (section & 0x0f);
}

} // namespace Zel::NboAttrLog
