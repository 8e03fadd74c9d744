#include <Zel/Connection.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace Zel {

// --- Connection -------------------------------------------------------------------------------

Connection::Connection(String8 peerName) : peerName_(std::move(peerName)) {}

Connection::~Connection() {
  if (in_) in_->connection_ = nullptr;
}

Ptr<Connection::In> Connection::in() const { return in_; }

void Connection::inIs(Ptr<In> const& in) {
  if (in_) in_->connection_ = nullptr;
  in_ = in;
  if (in_) in_->connection_ = this;
}

// --- Connection::Out --------------------------------------------------------------------------

Connection::Out::Out(Ptr<Connection> const& connection, std::size_t capacity)
    : connection_(connection), capacity_(capacity), reserve_(std::min<std::size_t>(capacity / 16, 4096)) {
  if (connection_) connection_->out_ = this;
}

Connection::Out::~Out() {
  if (connection_ && connection_->out_ == this) connection_->out_ = nullptr;
}

Ptr<Connection::In> Connection::Out::inputSide() const { return connection_ ? connection_->in() : Ptr<In>(); }

void Connection::Out::pipeIs(Ptr<In> const& peer) {
  sink_ = nullptr;
  pipe_ = peer;
  peerDirectUpdate();
}

void Connection::Out::capacityIs(std::size_t capacity, std::size_t reserve) {
  capacity_ = capacity;
  reserve_ = reserve;
}

void Connection::Out::throwPatchOutside() { throwInternalException("attribute log: patch outside the open record"); }

void Connection::Out::recordAbandon() {
  if (!recordOpen()) return;
  buffer_.shrink(recordStart_);
  recordStart_ = noRecord;
  ++abandonedRecords_;
}

std::vector<std::uint8_t> Connection::Out::openRecordSuspend() {
  if (!recordOpen()) return {};
  std::vector<std::uint8_t> bytes(buffer_.bytes() + recordStart_, buffer_.bytes() + buffer_.size());
  buffer_.shrink(recordStart_);
  recordStart_ = noRecord;
  return bytes;
}

void Connection::Out::openRecordResume(std::vector<std::uint8_t> const& bytes) {
  recordBegin();
  bytesAppend(bytes.data(), bytes.size());
}

Connection::Out::Octet* Connection::Out::Bytes::reserveMore(std::size_t n) {
  std::size_t const used = size();
  std::size_t const wanted = std::max(std::max(storage_.size(), inlineSize) * 2, used + n + 256);
  if (storage_.empty()) {
    storage_.resize(wanted);
    std::memcpy(storage_.data(), inline_, used);
  } else {
    storage_.resize(wanted);
  }
  begin_ = storage_.data();
  end_ = begin_ + used;
  limit_ = begin_ + storage_.size();
  return end_;
}

void Connection::Out::Bytes::eraseFront(std::size_t n) {
  std::size_t const used = size();
  if (n > used) n = used;
  if (n != 0) std::memmove(begin_, begin_ + n, used - n);
  end_ = begin_ + (used - n);
}

void Connection::Out::Bytes::shift(std::size_t at, std::ptrdiff_t delta) {
  std::size_t const used = size();
  std::size_t const tail = used - at;
  if (delta > 0) {
    grow(static_cast<std::size_t>(delta));
    std::memmove(begin_ + at + delta, begin_ + at, tail);
  } else if (delta < 0) {
    std::memmove(begin_ + at + delta, begin_ + at, tail);
    shrink(used - static_cast<std::size_t>(-delta));
  }
}

void Connection::Out::openRecordSplice(std::size_t offset, std::size_t oldSize, std::size_t newSize) {
  buffer_.shift(recordStart_ + offset + oldSize, static_cast<std::ptrdiff_t>(newSize) - static_cast<std::ptrdiff_t>(oldSize));
}

void Connection::Out::compact() {
  if (sent_ == 0) return;
  buffer_.eraseFront(sent_);
  committed_ -= sent_;
  if (recordOpen()) recordStart_ -= sent_;
  sent_ = 0;
}

// The rest of flush() once the sink took `taken` bytes.
std::size_t Connection::Out::flushed(std::size_t taken) {
  sent_ += taken;
  if (sent_ == committed_ && !recordOpen()) {
    buffer_.shrink(0);
    sent_ = committed_ = 0;
  } else if (sent_ > capacity_) {
    compact();
  }
  // Room came back: whoever stopped for lack of it may go on.
  if (taken != 0 && roomByDefault()) {
    if (!roomReactors_.empty()) {
      auto reactors = roomReactors_;
      for (auto& reactor : reactors) reactor();
    }
    if (roomWatched_) roomReturned();
  }
  return taken;
}

// --- Connection::In ---------------------------------------------------------------------------

namespace {
std::size_t powerOfTwoAtLeast(std::size_t n) {
  std::size_t size = 16;
  while (size < n) size <<= 1;
  return size;
}
} // namespace

Connection::In::In(std::size_t capacity) : ring_(powerOfTwoAtLeast(capacity)) {}

Connection::In::~In() = default;

void Connection::In::grow(std::size_t needed) {
  std::size_t const used = static_cast<std::size_t>(tail_ - keepFrom());
  if (used + needed > maxCapacity) throwRangeException("attribute log: input buffer limit reached");
  std::size_t const size = powerOfTwoAtLeast(used + needed);
  RingBytes bigger(size);
  std::size_t const oldMask = ring_.size() - 1;
  std::size_t const newMask = size - 1;
  // Each byte keeps its position; the kept bytes move in the pieces where neither ring wraps.
  for (Position p = keepFrom(); p < tail_;) {
    std::size_t const from = static_cast<std::size_t>(p & oldMask);
    std::size_t const to = static_cast<std::size_t>(p & newMask);
    std::size_t const piece = std::min({static_cast<std::size_t>(tail_ - p), ring_.size() - from, size - to});
    std::memcpy(bigger.data() + to, ring_.data() + from, piece);
    p += piece;
  }
  ring_.swap(bigger);
}

void Connection::In::feedSlow(void const* data, std::size_t size) {
  if (size > room()) grow(size);
  auto const* bytes = static_cast<std::uint8_t const*>(data);
  std::size_t const at = static_cast<std::size_t>(tail_ & (ring_.size() - 1));
  std::size_t const first = std::min(size, ring_.size() - at);
  std::memcpy(ring_.data() + at, bytes, first);
  if (first < size) std::memcpy(ring_.data(), bytes + first, size - first);
  tail_ += size;
}

void Connection::In::throwShort(std::size_t wanted) const {
  throwRangeException("attribute log: read of " + std::to_string(wanted) + " bytes past the end of the record (" +
                      std::to_string(unread()) + " left)");
}

void Connection::In::positionIs(Position position) {
  Position const low = keepFrom();
  if (position < low || position > limit()) {
    throwRangeException("attribute log: read position outside the record");
  }
  head_ = position;
}

void Connection::In::nextBytes(std::size_t n) {
  check(n);
  head_ += n;
}

void Connection::In::bytesRead(void* into, std::size_t n) {
  check(n);
  if (n == 0) return;  // `into` may be null then, which memcpy must never be given
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t const at = static_cast<std::size_t>(head_ & (ring_.size() - 1));
  std::size_t const first = std::min(n, ring_.size() - at);
  std::memcpy(out, ring_.data() + at, first);
  if (first < n) std::memcpy(out + first, ring_.data(), n - first);
  head_ += n;
}

std::uint8_t Connection::In::peekU8() const {
  check(1);
  return ring_[head_ & (ring_.size() - 1)];
}

void Connection::In::consumedBytesIs(void const* bytes, std::size_t n) {
  if (head_ < n || head_ - n < keepFrom()) {
    throwRangeException("attribute log: overwrite before the record");
  }
  auto const* in = static_cast<std::uint8_t const*>(bytes);
  std::size_t const mask = ring_.size() - 1;
  Position const start = head_ - n;
  for (std::size_t i = 0; i < n; ++i) ring_[(start + i) & mask] = in[i];
}


// --- ConnectionInSizeAnchor -------------------------------------------------------------------

ConnectionInSizeAnchor::ConnectionInSizeAnchor(Ptr<Connection::In> const& in, std::size_t n)
    : ConnectionInSizeAnchor(in.ptr(), n) {}

ConnectionInSizeAnchor::ConnectionInSizeAnchor(Connection::In* in, std::size_t n) : in_(in), saved_(0) {
  if (!in_) throwRangeException("null ValidPtr");
  saved_ = in_->limitPush(n);
}

ConnectionInSizeAnchor::~ConnectionInSizeAnchor() { in_->limitPop(saved_); }

// --- ByteConnection::In -----------------------------------------------------------------------

namespace ByteConnection {

std::uint8_t In::slowU8() {
  std::uint8_t b;
  bytesRead(&b, 1);
  return b;
}

std::uint16_t In::slowU16() {
  std::uint8_t b[2];
  bytesRead(b, 2);
  return std::uint16_t((b[0] << 8) | b[1]);
}

std::uint32_t In::slowU32() {
  std::uint8_t b[4];
  bytesRead(b, 4);
  return get32(b);
}

std::uint64_t In::slowU64() {
  std::uint8_t b[8];
  bytesRead(b, 8);
  return (std::uint64_t(get32(b)) << 32) | get32(b + 4);
}

String8 In::nextString() {
  Position const start = position();
  std::uint32_t const size = nextU32();
  if (size > unread()) {
    positionIs(start);
    throwShort(size);
  }
  std::string text(size, '\0');
  bytesRead(text.data(), size);
  return String8(std::move(text));
}

void pipeIs(Connection::Out& out, Ptr<Connection::In> const& peer) { out.pipeIs(peer); }

void fdSinkIs(Connection::Out& out, int fd) {
  out.sinkIs([fd](std::uint8_t const* data, std::size_t size) -> std::size_t {
    // A peer that has gone must not kill the process with SIGPIPE: the bytes stay pending instead.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  });
}

long fdReceive(Connection::In& in, int fd) {
  std::uint8_t chunk[16 * 1024];
  long total = 0;
  for (;;) {
    ssize_t const n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      in.feed(chunk, static_cast<std::size_t>(n));
      total += n;
      if (static_cast<std::size_t>(n) < sizeof chunk) return total;
      continue;
    }
    if (n == 0) return total != 0 ? total : -1;
    if (errno == EINTR) continue;
    // Nothing more now; any other error (a reset or closed descriptor) ends the stream like its end.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return total;
    return total != 0 ? total : -1;
  }
}

} // namespace ByteConnection

Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in, String8::Iterator& it) {
  if (!in) throwRangeException("null ValidPtr");
  if (!it.started()) {
    std::uint8_t b[4];
    in->bytesRead(b, 4);
    std::size_t const total =
        (std::size_t(b[0]) << 24) | (std::size_t(b[1]) << 16) | (std::size_t(b[2]) << 8) | b[3];
    // The announced size is the peer's word: refuse one no buffer could ever hold.
    if (total > Connection::In::maxCapacity) throwRangeException("attribute log: string length out of range");
    it.expectedSizeIs(total);
  }
  std::size_t const n = std::min(in->unread(), it.remaining());
  if (n != 0) {
    std::string piece(n, '\0');
    in->bytesRead(piece.data(), n);
    it.append(piece.data(), n);
  }
  return in;
}

} // namespace Zel
