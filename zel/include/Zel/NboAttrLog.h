// The network-byte-order attribute log: records on top of the byte layer (Connection.h).
//
// Frame of one record, as it travels:
//   u32   length of what follows
//   u64   entityId   i32 attrId   u8 variableSize   u32 fixedSize   u32 auxWord   u8 tailFlag
//   u8    token 1
//   ...   payload
//   u8    token 3
// All integers are big-endian. Values: bool and u8 one byte; u16, u32, int and u64 their width;
// double the IEEE-754 bits as a u64; String8 a u32 length then the bytes; TypeId its full path as a
// String8; EntityId a u64; a token one byte.
// A payload section (currentPayloadSectionIs) is a byte 0xf0 + n followed by a u32 length of the
// section, filled in when the next section starts or the record ends, so a reader can bound and skip
// each section.
// A string may arrive in pieces over several records: the first piece carries the total length, the
// later ones bare bytes (stringPieceAppend); the reader keeps a String8::Iterator across records.
#pragma once

#include <Zel/Connection.h>
#include <Zel/Entity.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Zel {

// Tag of the reading constructors T(NboAttrLog::In*, StreamBogon).
struct StreamBogon {};

namespace NboAttrLog {

class FlowOut;
class FlowIn;
class Demuxer;

struct MsgHeader {
  std::uint64_t entityId = 0;
  AttributeId attrId = 0;
  std::uint8_t variableSize = 0;
  std::uint32_t fixedSize = 0;
  std::uint32_t auxWord = 0;
  std::uint8_t tailFlag = 0;

  static constexpr std::size_t encodedSize = 8 + 4 + 1 + 4 + 4 + 1;
  friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

// Everything that passes through an Out, as structured events (for tests and tracing).
class OutTap {
public:
  enum class Kind { header, token, section, u8, boolean, u16, u32, i32, dbl, u64, string, typeId, entityId, commit, abandon };
  virtual ~OutTap() = default;
  virtual void onHeader(MsgHeader const& header) = 0;
  virtual void onToken(std::uint8_t token) = 0;
  virtual void onSection(unsigned section) = 0;
  // Integer kinds carry the value in `bits`; dbl its IEEE bits; string and typeId the text.
  virtual void onValue(Kind kind, std::uint64_t bits, std::string const& text) = 0;
  virtual void onCommit() {}
  virtual void onAbandon() {}
};

class In;

class Out : public Connection::Out {
public:
  static constexpr std::uint8_t sectionMarkBase = 0xf0;
  // Committed bytes beyond capacity() * hardBoundFactor refuse new records (AttrLogRecordException).
  static constexpr std::size_t hardBoundFactor = 16;
  // Writers that restart a record on AttrLogRecordException give up after this many attempts: an
  // output that keeps refusing must not hold the caller's thread for ever.
  static constexpr unsigned recordAttemptLimit = 16;

  // A fresh connection with its input side made too (the return direction).
  static Ptr<Out> outIs(String8 peerName = String8(), std::size_t capacity = defaultCapacity);

  explicit Out(Ptr<Connection> const& connection, std::size_t capacity = defaultCapacity);
  ~Out() override;

  // Opens a record (an abandoned open record is dropped first) and writes the header.
  void nextHeaderIs(MsgHeader const& header) {
    // Before the record opens: the refusal check may flush, and a flush may run room reactors that
    // write records of their own.
    if (recordExceptionCountdown_ != 0 || pendingBytes() > capacity() * hardBoundFactor) headerRefusalCheck();
    recordBegin();
    sectionOpen_ = false;
    Octet* at = headerSpace(4 + MsgHeader::encodedSize);
    put32(at, 0); // frame length, filled in at token 3
    put64(at + 4, header.entityId);
    put32(at + 12, static_cast<std::uint32_t>(header.attrId));
    // variableSize, fixedSize, auxWord, tailFlag: 10 bytes, composed into two stores.
    put64(at + 16, (std::uint64_t(header.variableSize) << 56) | (std::uint64_t(header.fixedSize) << 24) |
                       (header.auxWord >> 8));
    put16(at + 24, static_cast<std::uint16_t>((header.auxWord << 8) | header.tailFlag));
    if (tap_) tapHeader(header);
  }
  // Starts payload section n (1, 3 or 4).
  void currentPayloadSectionIs(unsigned section);
  // Room for a record of common size. A test hook may answer instead (sufficientBufferHookIs).
  bool hasSufficientBuffer() const {
    ++sufficientBufferCalls_;
    if (sufficientBufferHook_) return sufficientBufferHook_();
    return roomByDefault();
  }
  // The input of the return direction, or null.
  Ptr<In> reverseLog() const;
  String8 peerName() const { return connection() ? connection()->peerName() : String8(); }

  // Writes a piece of `s`: bytes [offset, offset + count). The first piece (offset 0) carries the length.
  void stringPieceAppend(String8 const& s, std::size_t offset, std::size_t count);

  // Called by the typed operators and tokens.
  void tokenIs(Connection::Out::TransactToken token) {
    if (!recordOpen()) throwTokenOutside();
    if (token == endToken) {
      recordEndWrite();
      return;
    }
    u8Append(static_cast<std::uint8_t>(token));
    if (tap_) tapToken(static_cast<std::uint8_t>(token));
  }
  OutTap* tap() const { return tap_; }
  void tapIs(OutTap* tap) { tap_ = tap; }
  // Reports a value to the tap (set). Out of line: tracing stays off the writers' fast path.
  void tapValue(OutTap::Kind kind, std::uint64_t bits) const;

  // Test hooks: answer hasSufficientBuffer in place of the buffer, and/or raise AttrLogRecordException
  // on the next `count` headers (the partly written record is dropped).
  void sufficientBufferHookIs(std::function<bool()> hook) { sufficientBufferHook_ = std::move(hook); }
  void recordExceptionCountdownIs(unsigned count) { recordExceptionCountdown_ = count; }
  unsigned long sufficientBufferCalls() const { return sufficientBufferCalls_; }

  // Writes other records ahead of the open one (which stays open, unchanged).
  void recordInsertBefore(std::function<void()> const& write);

  // The demultiplexer that owns this output's entity identifiers (set by the demultiplexer).
  Demuxer* demuxer() const { return demuxer_; }

protected:
  void roomReturned() override;

private:
  friend class Demuxer;
  void demuxerIs(Demuxer* demuxer) {
    demuxer_ = demuxer;
    roomWatchedIs(false);
  }
  // The demultiplexer hears of returning room only while a pass of its waits for it: every other
  // flush stays on the inline path.
  void roomWantedIs(bool wanted) { roomWatchedIs(wanted && demuxer_ != nullptr); }
  // Token 3: closes the open section, fills in the frame length and commits.
  void recordEndWrite() {
    if (sectionOpen_) sectionClose();
    u8Append(static_cast<std::uint8_t>(endToken));
    recordLengthPatch(); // before the tap can see (or touch) the record
    if (tap_) tapToken(static_cast<std::uint8_t>(endToken));
    recordCommit();
    if (tap_) tapCommit();
  }
  void tapHeader(MsgHeader const& header) const;
  void tapToken(std::uint8_t token) const;
  void tapCommit() const;
  void sectionClose();
  void headerRefusalCheck();
  [[noreturn]] static void throwTokenOutside();

  OutTap* tap_ = nullptr;
  std::size_t sectionLengthOffset_ = 0;
  bool sectionOpen_ = false;
  std::function<bool()> sufficientBufferHook_;
  unsigned recordExceptionCountdown_ = 0;
  mutable unsigned long sufficientBufferCalls_ = 0;
  Demuxer* demuxer_ = nullptr;
};

class In : public ByteConnection::In {
public:
  using ByteConnection::In::In;

  double nextSeconds() { return nextdouble(); }
  EntityId nextEntityId() { return EntityId(nextU64()); }
  // Reads an identifier without consuming it.
  EntityId peekEntityId();
  TypeId nextTypeId() { return TypeId(nextString()); }
  // The entity of the next identifier (0 or an unknown id gives null).
  Ptr<Entity> nextEntity();
  // The same, type-tested: an entity of another class raises AttrLogEntityException
  // "Entity is the wrong type"; derived classes pass.
  template <class T>
  Ptr<T> nextEntity() {
    Ptr<Entity> entity = nextEntity();
    if (!entity) return Ptr<T>();
    T* typed = dynamic_cast<T*>(entity.ptr());
    if (!typed) throwAttrLogEntityException("Entity is the wrong type");
    return Ptr<T>(typed);
  }

  // Frames. frameReady: a whole frame is buffered. frameBegin: reads the length and header, the
  // token 1 and bounds reading by the record; raises RangeException on a malformed frame, after
  // which the stream is unusable (broken()). frameEnd: skips what the handler left unread and checks
  // the closing token.
  bool frameReady() const;
  MsgHeader frameBegin() {
    recordBoundsDel();
    // The common case inline: a whole, well-formed frame whose head lies in one piece of the buffer
    // is checked once and read with plain loads. Anything else takes the checked path.
    if (std::uint8_t const* p = broken_ ? nullptr : receivedContiguous(frameHeadSize)) {
      std::uint32_t const length = load32(p);
      if (length >= frameOverhead && length <= maxFrameSize && buffered() >= 4 + std::size_t{length} &&
          p[frameHeadSize - 1] == Connection::Out::beginToken &&
          byteAtUnchecked(position() + 4 + length - 1) == Connection::Out::endToken) {
        MsgHeader h;
        h.entityId = (std::uint64_t(load32(p + 4)) << 32) | load32(p + 8);
        h.attrId = static_cast<AttributeId>(load32(p + 12));
        h.variableSize = p[16];
        h.fixedSize = load32(p + 17);
        h.auxWord = load32(p + 21);
        h.tailFlag = p[25];
        Position const start = position();
        recordBoundsIs(start, start + 4 + length);
        headAdvanceUnchecked(frameHeadSize);
        limitPush(length + 4 - frameHeadSize - 1); // the payload: token 3 is not the handler's
        return h;
      }
    }
    return frameBeginChecked();
  }
  void frameEnd() { frameSkip(); }
  // Skips the rest of the current record, token included, without checking it.
  void frameSkip() {
    if (!inRecord()) return;
    // Reads never pass the record end, so the end is always a valid position.
    Position const end = recordEnd();
    limitPop(end);
    positionIsUnchecked(end);
    recordBoundsDel();
  }
  // The payload bytes of the current record (token 3 excluded).
  std::size_t payloadUnread() const;
  bool broken() const { return broken_; }

  // Sections of the current record: reads the mark of section n and its length.
  std::uint32_t nextSection(unsigned section);
  bool nextIsSection(unsigned section) const;

  Demuxer* demuxer() const { return demuxer_; }

  static constexpr std::uint32_t maxFrameSize = 16 * 1024 * 1024;

private:
  friend class Demuxer;
  // Length word, header and token 1.
  static constexpr std::size_t frameHeadSize = 4 + MsgHeader::encodedSize + 1;
  // What a frame's length covers at least: the header and both tokens.
  static constexpr std::size_t frameOverhead = MsgHeader::encodedSize + 2;
  static std::uint32_t load32(std::uint8_t const* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  }
  MsgHeader frameBeginChecked();
  Demuxer* demuxer_ = nullptr;
  bool broken_ = false;
};

// Network-byte-order writers.
namespace detail {
[[noreturn]] void throwNullOut();
inline Out& checked(Ptr<Out> const& out) {
  if (!out) throwNullOut();
  return *out;
}
} // namespace detail

inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char v) {
  Out& o = detail::checked(out);
  o.u8Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u8, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, bool v) {
  Out& o = detail::checked(out);
  o.u8Append(v ? 1 : 0);
  if (o.tap()) o.tapValue(OutTap::Kind::boolean, v ? 1 : 0);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short v) {
  Out& o = detail::checked(out);
  o.u16Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u16, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int v) {
  Out& o = detail::checked(out);
  o.u32Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u32, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, int v) {
  Out& o = detail::checked(out);
  o.u32Append(static_cast<std::uint32_t>(v));
  if (o.tap()) o.tapValue(OutTap::Kind::i32, static_cast<std::uint32_t>(v));
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, double const& v) {
  Out& o = detail::checked(out);
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  o.u64Append(bits);
  if (o.tap()) o.tapValue(OutTap::Kind::dbl, bits);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& v) {
  Out& o = detail::checked(out);
  o.u64Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u64, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long const& v) {
  unsigned long long const wide = v;
  return out << wide;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId v);
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& v) {
  Out& o = detail::checked(out);
  o.u64Append(v.value());
  if (o.tap()) o.tapValue(OutTap::Kind::entityId, v.value());
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken v) {
  detail::checked(out).tokenIs(v);
  return out;
}

} // namespace NboAttrLog
} // namespace Zel
