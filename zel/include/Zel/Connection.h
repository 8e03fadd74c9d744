// The byte layer of the attribute log: one Connection per peer, with an output side (Connection::Out)
// and an input side (Connection::In).
//
// Output. Bytes are appended to a bounded buffer. A record is open from its first byte until it is
// committed; only committed bytes are ever handed to the sink, so a record abandoned half way (an
// exception while writing it) never reaches the peer: the next record discards it. The sink is a
// function that takes what it can (an in-memory pipe, a file descriptor).
//
// Input. Received bytes land in a circular buffer. Every read is bounded by the current limit (the end
// of the record being read, or a narrower ConnectionInSizeAnchor); a read past it raises
// RangeException and consumes nothing. The bytes of the record being read stay in the buffer until the
// record is done, so the read position may be put back (after a peek) and consumed bytes may be
// overwritten in place (consumedBytesIs).
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Zel {

namespace NboAttrLog {
class Out;
class In;
class Demuxer;
} // namespace NboAttrLog

class Connection : public PtrInterface {
public:
  class Out;
  class In;

  explicit Connection(String8 peerName = String8());
  ~Connection() override;

  String8 const& peerName() const { return peerName_; }
  void peerNameIs(String8 const& name) { peerName_ = name; }

  // The input side: the stream that carries what the peer sends back.
  Ptr<In> in() const;
  void inIs(Ptr<In> const& in);
  // The output side, without a count (the output holds the connection).
  Out* out() const { return out_; }

private:
  friend class Out;
  String8 peerName_;
  Ptr<In> in_;
  Out* out_ = nullptr;
};

class Connection::Out : public PtrInterface {
public:
  // Delimits the parts of one record: 1 after the header, 3 at its end (which commits it).
  enum TransactToken : std::uint8_t { beginToken = 1, endToken = 3 };

  // The output buffer's byte. A type of its own rather than uint8_t: a store through uint8_t* may
  // alias anything, which would make the compiler reload every member after each byte written.
  enum class Octet : std::uint8_t {};

  // Takes up to `size` bytes, returns how many it took.
  using Sink = std::function<std::size_t(std::uint8_t const* data, std::size_t size)>;

  static constexpr std::size_t defaultCapacity = 64 * 1024;

  explicit Out(Ptr<Connection> const& connection, std::size_t capacity = defaultCapacity);
  ~Out() override;

  Connection* connection() const { return connection_.ptr(); }
  Ptr<Connection::In> inputSide() const;

  // Soft bound: hasSufficientBuffer() turns false when fewer than `reserve` bytes are free.
  std::size_t capacity() const { return capacity_; }
  void capacityIs(std::size_t capacity, std::size_t reserve);
  std::size_t reserve() const { return reserve_; }
  // Committed bytes not yet taken by the sink.
  std::size_t pendingBytes() const { return committed_ - sent_; }
  // True while a record is open (started and not committed).
  bool recordOpen() const { return recordStart_ != noRecord; }
  std::size_t openRecordBytes() const { return recordOpen() ? buffer_.size() - recordStart_ : 0; }

  // Where committed bytes go: a sink function, or (pipeIs) the input of a peer in the same process,
  // which takes everything and is fed without a call through the function.
  void sinkIs(Sink sink) {
    sink_ = std::move(sink);
    pipe_ = nullptr;
    peerDirectUpdate();
  }
  void pipeIs(Ptr<In> const& peer);
  // Hands pending bytes to the sink; returns how many it took. Calls the room reactors when room returns.
  std::size_t flush();
  // Bytes the sink took since construction.
  std::uint64_t sentBytes() const { return sentBytes_; }
  bool autoFlush() const { return autoFlush_; }
  void autoFlushIs(bool on) {
    autoFlush_ = on;
    peerDirectUpdate();
  }
  // While held (a count of holders), a commit hands bytes on only once they fill the buffer's first
  // storage (or half the room the reserve leaves), so that a run of records goes out in a few pieces
  // and the buffer does not grow for it; the last holder flushes.
  void flushHoldInc() { ++flushHolds_; }
  void flushHoldDec() {
    if (flushHolds_ != 0 && --flushHolds_ == 0 && autoFlush_) flush();
  }
  // Lets go without flushing (a holder on its way out through an exception).
  void flushHoldDrop() {
    if (flushHolds_ != 0) --flushHolds_;
  }

  // Called (in order of registration) after a flush freed room.
  void roomReactorIs(std::function<void()> reactor) {
    roomReactors_.push_back(std::move(reactor));
    peerDirectUpdate();
  }

  // Raw bytes into the open record (or, outside a record, as a record of their own when committed).
  void bytesAppend(void const* data, std::size_t size) {
    if (size != 0) std::memcpy(buffer_.grow(size), data, size);
  }
  void u8Append(std::uint8_t v) { *buffer_.grow(1) = Octet(v); }
  void u16Append(std::uint16_t v) { put16(buffer_.grow(2), v); }
  void u32Append(std::uint32_t v) { put32(buffer_.grow(4), v); }
  void u64Append(std::uint64_t v) { put64(buffer_.grow(8), v); }
  // Overwrites 4 bytes at an offset of the open record (for lengths known only later).
  void u32Patch(std::size_t recordOffset, std::uint32_t v) {
    if (!recordOpen() || recordOffset + 4 > buffer_.size() - recordStart_) throwPatchOutside();
    put32(buffer_.data() + recordStart_ + recordOffset, v);
  }

  // Starts a record: drops an abandoned open record first.
  void recordBegin() {
    if (recordOpen()) recordAbandon();
    recordStart_ = buffer_.size();
  }
  // Commits the open record: its bytes become visible to the sink.
  void recordCommit() {
    if (!recordOpen()) return;
    recordStart_ = noRecord;
    bufferCommitted();
  }
  // Drops the open record, if any.
  void recordAbandon();
  // Takes the open record's bytes out (so another record may go first) and puts them back.
  std::vector<std::uint8_t> openRecordSuspend();
  void openRecordResume(std::vector<std::uint8_t> const& bytes);

  // Total bytes and records committed since construction.
  std::uint64_t committedRecords() const { return committedRecords_; }
  std::uint64_t abandonedRecords() const { return abandonedRecords_; }

  // Big-endian stores (the compiler merges each into a byte swap and one store).
  static void put16(Octet* at, std::uint16_t v) {
    at[0] = Octet(v >> 8);
    at[1] = Octet(v);
  }
  static void put32(Octet* at, std::uint32_t v) {
    at[0] = Octet(v >> 24);
    at[1] = Octet(v >> 16);
    at[2] = Octet(v >> 8);
    at[3] = Octet(v);
  }
  static void put64(Octet* at, std::uint64_t v) {
    put32(at, std::uint32_t(v >> 32));
    put32(at + 4, std::uint32_t(v));
  }

protected:
  // A whole record, no other being open: `write(at)` writes at most `n` bytes at `at` and returns
  // their end; they are committed at once. One room check for all of it.
  template <class Write>
  void recordPlaced(std::size_t n, Write&& write) {
    if (Octet* const at = peerSpace(n)) {
      peerFed(static_cast<std::size_t>(write(at) - at));
      return;
    }
    buffer_.endIs(write(buffer_.grow(n)));
    bufferCommitted();
  }
  // Room for n more bytes of the open record, to be written in place; headerSpaceTrim gives back what
  // was not used, from `end` on.
  Octet* headerSpace(std::size_t n) { return buffer_.grow(n); }
  void headerSpaceTrim(Octet* end) { buffer_.endIs(end); }
  // The open record's first byte (valid until the buffer next grows). The record is open.
  Octet* openRecordData() { return buffer_.data() + recordStart_; }
  // Gives the `oldSize` bytes of the open record at `offset` a new size, moving what follows them;
  // the bytes of the new span are undefined. The record is open.
  void openRecordSplice(std::size_t offset, std::size_t oldSize, std::size_t newSize);
  // Called after a flush freed room, while roomWatchedIs(true).
  virtual void roomReturned() {}
  void roomWatchedIs(bool on) {
    roomWatched_ = on;
    peerDirectUpdate();
  }
  bool roomByDefault() const { return pendingBytes() + openRecordBytes() + reserve_ <= capacity_; }

private:
  // A byte array whose size may shrink and grow without clearing bytes. Kept as three pointers so
  // that an append is one compare and a store. The first bytes live in the object itself: a record
  // at a time (the usual case, flushed at each commit) never touches the heap, and the bytes sit next
  // to the members that bound them, whose loads then never falsely wait for the stores.
  class Bytes {
  public:
    Bytes() = default;
    Bytes(Bytes const&) = delete;
    Bytes& operator=(Bytes const&) = delete;
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    Octet* data() { return begin_; }
    Octet const* data() const { return begin_; }
    // The bytes as the sink sees them (reading an object's bytes through uint8_t is always allowed).
    std::uint8_t const* bytes() const { return reinterpret_cast<std::uint8_t const*>(begin_); }
    Octet* grow(std::size_t n) {
      // The end is carried in a register past the slow path, so that the next append need not
      // read it back from memory.
      Octet* at = end_;
      if (static_cast<std::size_t>(limit_ - at) < n) at = reserveMore(n);
      end_ = at + n;
      return at;
    }
    void shrink(std::size_t n) {
      if (n < size()) end_ = begin_ + n;
    }
    // Cuts the array back to `end`, which lies within it.
    void endIs(Octet* end) { end_ = end; }
    // Moves the bytes from `at` on by `delta` (positive: towards the end, growing the array).
    void shift(std::size_t at, std::ptrdiff_t delta);
    void eraseFront(std::size_t n);

    static constexpr std::size_t inlineSize = 256;

  private:
    // Makes room for n more bytes; returns the (moved) end.
    Octet* reserveMore(std::size_t n);
    Octet inline_[inlineSize];
    std::vector<Octet> storage_;
    Octet* begin_ = inline_;
    Octet* end_ = inline_;
    Octet* limit_ = inline_ + inlineSize;
  };
  static constexpr std::size_t noRecord = static_cast<std::size_t>(-1);
  // Room a held flush leaves for a further record in the first storage.
  static constexpr std::size_t heldRecordRoom = 48;
  // Makes every byte of the buffer committed (no record is open), and hands them on as the flush
  // holds allow.
  void bufferCommitted() {
    ++committedRecords_;
    committed_ = buffer_.size();
    if (autoFlush_ && (flushHolds_ == 0 || pendingBytes() + heldRecordRoom >= Bytes::inlineSize ||
                       pendingBytes() * 2 + reserve_ >= capacity_)) {
      flush();
    }
  }
  // Where a whole record of at most n bytes may be written straight into the peer's input: a pipe
  // that the commit would hand it to at once, with nothing before it and nobody to tell of the
  // room the hand-over leaves (as flush() would find it), and room in one piece of the peer's
  // buffer. Null where the record goes through the buffer.
  Octet* peerSpace(std::size_t n);
  // Whether the output's settings let records go straight into the peer (peerSpace).
  void peerDirectUpdate() { peerDirect_ = pipe_ && autoFlush_ && !roomWatched_ && roomReactors_.empty(); }
  // The record written there: committed and taken by the peer, as flush() counts it.
  void peerFed(std::size_t size);
  void compact();
  std::size_t flushed(std::size_t taken);
  [[noreturn]] static void throwPatchOutside();

  Ptr<Connection> connection_;
  Bytes buffer_;
  std::size_t sent_ = 0;
  std::size_t committed_ = 0;
  std::size_t recordStart_ = noRecord;
  std::size_t capacity_;
  std::size_t reserve_;
  bool autoFlush_ = true;
  bool roomWatched_ = false;
  bool peerDirect_ = false;
  unsigned flushHolds_ = 0;
  Sink sink_;
  Ptr<In> pipe_;
  std::uint64_t sentBytes_ = 0;
  std::vector<std::function<void()>> roomReactors_;
  std::uint64_t committedRecords_ = 0;
  std::uint64_t abandonedRecords_ = 0;
};

class Connection::In : public PtrInterface {
public:
  static constexpr std::size_t defaultCapacity = 64 * 1024;
  // No single buffer grows past this; more input is refused.
  static constexpr std::size_t maxCapacity = std::size_t{64} * 1024 * 1024;

  // A read position; valid while the record it was taken in is being read.
  using Position = std::uint64_t;

  explicit In(std::size_t capacity = defaultCapacity);
  ~In() override;

  Connection* connection() const { return connection_; }

  // The framework's stream flag byte: set on connected streams.
  bool streamFlag() const { return streamFlag_; }
  void streamFlagIs(bool flag) { streamFlag_ = flag; }

  // Receiving. `room()` is what the buffer accepts without growing; feed() grows it when needed and
  // raises RangeException past maxCapacity (taking nothing).
  std::size_t room() const {
    std::size_t const used = static_cast<std::size_t>(tail_ - keepFrom());
    return ring_.size() > used ? ring_.size() - used : 0;
  }
  std::size_t capacity() const { return ring_.size(); }
  void feed(void const* data, std::size_t size) {
    std::size_t const at = static_cast<std::size_t>(tail_ & (ring_.size() - 1));
    // The common case inline: it fits without growing and without wrapping.
    if (size <= ring_.size() - at && size <= room()) {
      if (size != 0) std::memcpy(ring_.data() + at, data, size);
      tail_ += size;
      return;
    }
    feedSlow(data, size);
  }
  // Bytes received and not yet consumed, whatever the limit.
  std::size_t buffered() const { return static_cast<std::size_t>(tail_ - head_); }
  // Where `n` more bytes would be received, when they fit without growing or wrapping (as feed()'s
  // inline case takes them); null otherwise. fed(size) then receives the first `size` of them.
  std::uint8_t* feedSpace(std::size_t n) {
    std::size_t const at = static_cast<std::size_t>(tail_ & (ring_.size() - 1));
    return n <= ring_.size() - at && n <= room() ? ring_.data() + at : nullptr;
  }
  void fed(std::size_t size) { tail_ += size; }

  // Reading, bounded by the current limit.
  std::size_t unread() const { return static_cast<std::size_t>(limit() - head_); }
  Position position() const { return head_; }
  // Puts the read position back (or forward) within the bytes the current record holds.
  void positionIs(Position position);
  // Skips `n` bytes forward.
  void nextBytes(std::size_t n);
  void bytesRead(void* into, std::size_t n);
  std::uint8_t peekU8() const;
  // Overwrites the `n` bytes just consumed, where they were read from (wrapping at the buffer's end).
  void consumedBytesIs(void const* bytes, std::size_t n);

  // Limits. limitPush narrows the limit to `n` more bytes (never widens it) and returns the old one.
  Position limit() const { return limit_ == noLimit ? tail_ : limit_; }
  Position limitPush(std::size_t n) {
    Position const saved = limit_;
    Position const current = limit();
    Position const wanted = head_ + n;
    limit_ = wanted < current ? wanted : current;
    return saved;
  }
  void limitPop(Position saved) { limit_ = saved; }

  // Record bounds, set by the frame reader: reads stop at the record end, positions stay within it.
  void recordBoundsIs(Position start, Position end) {
    recordStart_ = start;
    recordEnd_ = end;
    limit_ = end;
  }
  void recordBoundsDel() {
    recordEnd_ = noLimit;
    limit_ = noLimit;
    recordStart_ = head_;
  }
  bool inRecord() const { return recordEnd_ != noLimit; }
  Position recordStart() const { return recordStart_; }
  Position recordEnd() const { return recordEnd_; }

  std::uint8_t byteAtUnchecked(Position p) const { return ring_[p & (ring_.size() - 1)]; }

  // Consumes n readable bytes that lie in one piece of the buffer and returns them; null (consuming
  // nothing) when fewer are readable or they wrap. For the typed readers' fast path.
  std::uint8_t const* contiguousTake(std::size_t n) {
    std::size_t const at = static_cast<std::size_t>(head_ & (ring_.size() - 1));
    if (n > unread() || at + n > ring_.size()) return nullptr;
    head_ += n;
    return ring_.data() + at;
  }

  [[noreturn]] void throwShort(std::size_t wanted) const;

protected:
  // The received bytes at the read position that lie in one piece of the buffer (whatever the limit).
  std::uint8_t const* receivedFrom() const { return ring_.data() + (head_ & (ring_.size() - 1)); }
  std::size_t receivedContiguousSize() const {
    std::size_t const toEnd = ring_.size() - static_cast<std::size_t>(head_ & (ring_.size() - 1));
    return std::min(buffered(), toEnd);
  }
  // Moves the read position over bytes the caller has checked are readable, or to a position it
  // has checked is within the record.
  void headAdvanceUnchecked(std::size_t n) { head_ += n; }
  // The bytes from the read position to the buffer's end, whatever is received: with n readable
  // bytes, the first min(n, this) lie in one piece.
  std::size_t ringToEnd() const { return ring_.size() - static_cast<std::size_t>(head_ & (ring_.size() - 1)); }
  // limitPush for `n` bytes the caller has checked are readable: the limit becomes the read
  // position plus n, with no comparison. Returns the old one.
  Position limitPushReadable(std::size_t n) {
    Position const saved = limit_;
    limit_ = head_ + n;
    return saved;
  }
  void positionIsUnchecked(Position position) { head_ = position; }

private:
  friend class Connection;
  void feedSlow(void const* data, std::size_t size);
  static constexpr Position noLimit = ~Position{0};
  void grow(std::size_t needed);
  void check(std::size_t n) const {
    if (n > unread()) throwShort(n);
  }
  Position keepFrom() const { return inRecord() ? recordStart_ : head_; }

  // The ring's bytes, made unset: only bytes received are read, so zeroing them first would be a
  // second pass over the whole buffer on every growth.
  class RingBytes {
  public:
    explicit RingBytes(std::size_t size) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
    std::uint8_t* data() { return bytes_.get(); }
    std::uint8_t const* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
    std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
    void swap(RingBytes& other) noexcept {
      bytes_.swap(other.bytes_);
      std::swap(size_, other.size_);
    }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
  };

  RingBytes ring_;
  Position head_ = 0;
  Position tail_ = 0;
  Position limit_ = noLimit;
  Position recordStart_ = 0;
  Position recordEnd_ = noLimit;
  Connection* connection_ = nullptr;
  bool streamFlag_ = false;
};

inline Connection::Out::Octet* Connection::Out::peerSpace(std::size_t n) {
  if (!peerDirect_ || flushHolds_ != 0 || buffer_.size() != 0) return nullptr;
  // The peer's bytes are read as uint8_t, which sees any store.
  return reinterpret_cast<Octet*>(pipe_->feedSpace(n));
}

inline void Connection::Out::peerFed(std::size_t size) {
  pipe_->fed(size);
  ++committedRecords_;
  sentBytes_ += size;
}

inline std::size_t Connection::Out::flush() {
  std::size_t const pending = pendingBytes();
  if (pending == 0) return 0;
  std::size_t taken;
  if (pipe_) {
    pipe_->feed(buffer_.bytes() + sent_, pending);
    taken = pending;
  } else {
    if (!sink_) return 0;
    taken = sink_(buffer_.bytes() + sent_, pending);
    if (taken > pending) taken = pending;
  }
  sentBytes_ += taken;
  // The common case inline: everything went, nothing is open, nobody waits for room.
  if (sent_ + taken == committed_ && !recordOpen() && !roomWatched_ && roomReactors_.empty()) {
    buffer_.shrink(0);
    sent_ = committed_ = 0;
    return taken;
  }
  return flushed(taken);
}

// Limits reading from `in` to the next `n` bytes while it lives.
class ConnectionInSizeAnchor {
public:
  ConnectionInSizeAnchor(Ptr<Connection::In> const& in, std::size_t n);
  ConnectionInSizeAnchor(Connection::In* in, std::size_t n);
  ~ConnectionInSizeAnchor();
  ConnectionInSizeAnchor(ConnectionInSizeAnchor const&) = delete;
  ConnectionInSizeAnchor& operator=(ConnectionInSizeAnchor const&) = delete;

private:
  Connection::In* in_;
  Connection::In::Position saved_;
};

namespace ByteConnection {

// Typed reads in network byte order.
class In : public Connection::In {
public:
  using Connection::In::In;

  std::uint8_t nextU8() {
    if (std::uint8_t const* p = contiguousTake(1)) return p[0];
    return slowU8();
  }
  std::uint16_t nextU16() {
    if (std::uint8_t const* p = contiguousTake(2)) return std::uint16_t((p[0] << 8) | p[1]);
    return slowU16();
  }
  std::uint32_t nextU32() {
    if (std::uint8_t const* p = contiguousTake(4)) return get32(p);
    return slowU32();
  }
  std::uint64_t nextU64() {
    if (std::uint8_t const* p = contiguousTake(8)) return (std::uint64_t(get32(p)) << 32) | get32(p + 4);
    return slowU64();
  }
  std::int32_t nextint() { return static_cast<std::int32_t>(nextU32()); }
  bool nextbool() { return nextU8() != 0; }
  double nextdouble() {
    std::uint64_t const bits = nextU64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A whole string: a u32 length, then the bytes (as a single record carries it).
  String8 nextString();

private:
  static std::uint32_t get32(std::uint8_t const* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  }
  std::uint8_t slowU8();
  std::uint16_t slowU16();
  std::uint32_t slowU32();
  std::uint64_t slowU64();
};

// Transports. pipeIs: `out`'s sink feeds `peer` directly (an in-memory pipe; the peer's buffer grows
// as needed, so the output never has to wait). fdSinkIs: `out`'s sink writes to
// a file descriptor without blocking. fdReceive: reads what the descriptor has into `in`, without
// blocking; returns the bytes read, or -1 at end of stream.
void pipeIs(Connection::Out& out, Ptr<Connection::In> const& peer);
void fdSinkIs(Connection::Out& out, int fd);
long fdReceive(Connection::In& in, int fd);

} // namespace ByteConnection

// Reads the next piece of a string into `it`: the first piece starts with the u32 total length; later
// pieces are bare bytes. Reads what the current limit allows, up to what the iterator still expects.
Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in, String8::Iterator& it);

} // namespace Zel
