// A real, non-blocking connection between a sender and a replica in one process, each end the
// library's connector (Zel/FdConnector.h), with faults on the way: an AF_UNIX socket pair or TCP on the loopback address, small socket and output buffers,
// a replica that stops reading, either end closed, the sender's stream cut at an offset or one of its
// bytes flipped. A link is one connection; a reconnect is a new link between the same records.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Exception.h>
#include <Zel/FdConnector.h>
#include <Zel/NboAttrLog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace faults {

enum class Transport { unixPair, tcpLoopback };

inline char const* transportName(Transport transport) {
  return transport == Transport::unixPair ? "unix" : "tcp";
}
// How a test's parameter prints.
inline void PrintTo(Transport transport, std::ostream* out) { *out << transportName(transport); }

// What happens to the bytes the sender writes, counted from the first byte of the connection.
struct StreamFault {
  static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
  std::size_t cutAt = never;   // the stream ends here: the sender's socket shuts its writing side
  std::size_t flipAt = never;  // this byte travels XORed with flipMask
  std::uint8_t flipMask = 0;
};

// One end: the library's connector on the descriptor, whose output writes through an optional fault.
class LinkEnd {
public:
  LinkEnd(int fd, unsigned side, std::size_t outputCapacity, StreamFault fault)
      : fd_(fd), fault_(fault),
        connector_(new Zel::NboAttrLog::FdConnector(fd, side, side == 0 ? "replica" : "sender")) {
    // A small output: passes suspend and writers defer long before the default 64 KB are used.
    out()->capacityIs(outputCapacity, outputCapacity / 4);
    out()->sinkIs([this](std::uint8_t const* data, std::size_t size) { return send(data, size); });
  }
  ~LinkEnd() {
    // The connector goes first: its adapters leave their records, and nothing writes to the
    // descriptor once it is closed.
    connector_.reset();
    ::close(fd_);
  }
  LinkEnd(LinkEnd const&) = delete;
  LinkEnd& operator=(LinkEnd const&) = delete;

  Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demux() const { return connector_->demuxer(); }
  Zel::Ptr<Zel::NboAttrLog::Out> const& out() const { return connector_->out(); }
  std::size_t bytesSent() const { return sent_; }
  // Bytes the kernel holds for this end: received and not read yet, or written and not yet taken
  // by the peer (on the loopback, a segment may still be on its way).
  std::size_t unreadBytes() const { return queued(FIONREAD); }
  std::size_t undeliveredBytes() const { return queued(TIOCOUTQ); }
  // The stream from the peer has ended, or broke (nothing more is read from it).
  bool ended() const { return connector_->ended() || out()->reverseLog()->broken(); }
  bool closed() const { return closed_; }
  // The exceptions the demultiplexer raised while handling input, by kind ("RangeException: ...").
  std::vector<std::string> const& errors() const { return errors_; }
  void stalledIs(bool stalled) { stalled_ = stalled; }
  bool stalled() const { return stalled_; }

  // This end goes away: the peer reads the end of its stream. The descriptor stays open (and its
  // number taken) until the end is destroyed.
  void close() {
    ::shutdown(fd_, SHUT_RDWR);
    closed_ = true;
  }

  // One round: runs the flow-out passes and sends what is pending, then reads and handles what
  // arrived. True when any byte moved.
  bool step() {
    if (closed_) return false;
    bool moved = false;
    try {
      moved = connector_->send() != 0;
    } catch (Zel::Exception const& e) {
      errors_.push_back(kindOf(e) + ": " + e.what());
    }
    if (stalled_ || ended()) return moved;
    Zel::NboAttrLog::In const& in = *out()->reverseLog();
    std::size_t const before = in.buffered();
    // A record that raises leaves the stream after the record: the next one is read. A broken frame
    // ends the stream.
    for (int records = 0; records < 100000 && !in.broken(); ++records) {
      try {
        moved = connector_->receive() != 0 || moved;
        break;
      } catch (Zel::Exception const& e) {
        errors_.push_back(kindOf(e) + ": " + e.what());
        moved = true;
      }
    }
    return moved || in.buffered() != before;
  }

private:
  std::size_t send(std::uint8_t const* data, std::size_t size) {
    if (closed_ || cut_) return size;  // nobody reads any more: the bytes are dropped
    std::size_t count = size;
    if (fault_.cutAt != StreamFault::never && sent_ + count > fault_.cutAt) count = fault_.cutAt - sent_;
    std::vector<std::uint8_t> bytes(data, data + count);
    if (fault_.flipAt >= sent_ && fault_.flipAt < sent_ + count) bytes[fault_.flipAt - sent_] ^= fault_.flipMask;
    ssize_t const n = count == 0 ? 0 : ::send(fd_, bytes.data(), count, MSG_NOSIGNAL);
    std::size_t const taken = n > 0 ? static_cast<std::size_t>(n) : 0;
    sent_ += taken;
    if (sent_ == fault_.cutAt) {
      ::shutdown(fd_, SHUT_WR);
      cut_ = true;
      return size;
    }
    return taken;
  }

  std::size_t queued(unsigned long request) const {
    int bytes = 0;
    return ::ioctl(fd_, request, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  }

  static std::string kindOf(Zel::Exception const& e) {
    switch (e.id()) {
      case Zel::Exception::rangeId: return "RangeException";
      case Zel::Exception::nameInUseId: return "NameInUseException";
      case Zel::Exception::attrLogEntityId: return "AttrLogEntityException";
      case Zel::Exception::attrLogRecordId: return "AttrLogRecordException";
      case Zel::Exception::entityIdUnavailableId: return "EntityIdUnavailableException";
      case Zel::Exception::internalId: return "InternalException";
      case Zel::Exception::readOnlyId: return "ReadOnlyException";
      default: return "Exception " + std::to_string(int(e.id()));
    }
  }

  int fd_;
  StreamFault fault_;
  std::unique_ptr<Zel::NboAttrLog::FdConnector> connector_;
  std::size_t sent_ = 0;
  bool cut_ = false;
  bool closed_ = false;
  bool stalled_ = false;
  std::vector<std::string> errors_;
};

// Small kernel buffers: a replica that stops reading fills them after a few records.
inline void smallBuffersIs(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Two connected descriptors, or false when the system refuses them.
inline bool connectedPairIs(Transport transport, int (&fds)[2]) {
  if (transport == Transport::unixPair) return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0;
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  fds[0] = ok ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
  ok = ok && fds[0] >= 0 && ::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  fds[1] = ok ? ::accept(listener, nullptr, nullptr) : -1;
  ::close(listener);
  if (fds[1] < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    return false;
  }
  int const one = 1;
  for (int fd : fds) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

struct LinkOptions {
  Transport transport = Transport::unixPair;
  int socketBuffer = 4096;
  std::size_t outputCapacity = 2048;
  StreamFault senderFault;  // on what the sender writes to the replica
};

// The sender is side 0, the replica side 1.
class FaultLink {
public:
  explicit FaultLink(LinkOptions const& options) {
    int fds[2] = {-1, -1};
    ok_ = connectedPairIs(options.transport, fds);
    if (!ok_) return;
    for (int fd : fds) smallBuffersIs(fd, options.socketBuffer);
    sender_ = new LinkEnd(fds[0], 0, options.outputCapacity, options.senderFault);
    replica_ = new LinkEnd(fds[1], 1, options.outputCapacity, StreamFault{});
  }
  ~FaultLink() {
    delete replica_;
    delete sender_;
  }
  FaultLink(FaultLink const&) = delete;
  FaultLink& operator=(FaultLink const&) = delete;

  bool ok() const { return ok_; }
  LinkEnd& sender() { return *sender_; }
  LinkEnd& replica() { return *replica_; }

  // Both ends mount their record: the sender sends its whole state, the replica nothing of its own.
  void mount(Zel::Ptr<Zel::Entity> const& senderRoot, Zel::Ptr<Zel::Entity> const& replicaRoot) {
    replica_->demux()->mountIs(replicaRoot, -1);
    sender_->demux()->mountIs(senderRoot, 0);
  }

  // Moves and handles records until nothing has moved for a while (or a round limit: a link that
  // never settles is a fault of its own, reported as false).
  bool settle(int rounds = 20000) {
    int quiet = 0;
    for (int round = 0; round < rounds; ++round) {
      bool moved = sender_->step();
      moved |= replica_->step();
      if (moved) {
        quiet = 0;
        continue;
      }
      if (++quiet >= 3 && !waiting()) return true;
      ::usleep(200);  // a loopback segment may still be on its way
    }
    return false;
  }

private:
  // Something is still on its way to an end that reads: output pending, bytes the kernel has not
  // delivered yet, or delivered and not read yet.
  bool waiting() const {
    for (LinkEnd const* end : {sender_, replica_}) {
      LinkEnd const* peer = end == sender_ ? replica_ : sender_;
      bool const peerReads = !peer->ended() && !peer->closed() && !peer->stalled();
      if (!end->closed() && peerReads &&
          (end->out()->pendingBytes() != 0 || end->undeliveredBytes() != 0 || peer->unreadBytes() != 0)) {
        return true;
      }
    }
    return false;
  }
  bool ok_ = false;
  LinkEnd* sender_ = nullptr;
  LinkEnd* replica_ = nullptr;
};

} // namespace faults
