// A real, non-blocking connection between a sender and a replica in one process, with faults on
// the way: an AF_UNIX socket pair or TCP on the loopback address, small socket and output buffers,
// a replica that stops reading, either end closed, the sender's stream cut at an offset or one of its
// bytes flipped. A link is one connection; a reconnect is a new link between the same records.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace faults {

enum class Transport { unixPair, tcpLoopback };

inline char const* transportName(Transport transport) {
  return transport == Transport::unixPair ? "unix" : "tcp";
}

// What happens to the bytes the sender writes, counted from the first byte of the connection.
struct StreamFault {
  static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
  std::size_t cutAt = never;   // the stream ends here: the sender's socket shuts its writing side
  std::size_t flipAt = never;  // this byte travels XORed with flipMask
  std::uint8_t flipMask = 0;
};

// One end: the output writes to the descriptor through an optional fault, the demultiplexer reads
// what the descriptor brings.
class LinkEnd {
public:
  LinkEnd(int fd, unsigned side, std::size_t outputCapacity, StreamFault fault)
      : fd_(fd), fault_(fault) {
    out_ = Zel::NboAttrLog::Out::outIs(side == 0 ? "replica" : "sender");
    // A small output: passes suspend and writers defer long before the default 64 KB are used.
    out_->capacityIs(outputCapacity, outputCapacity / 4);
    demux_ = new Zel::NboAttrLog::Demuxer(out_, side);
    out_->sinkIs([this](std::uint8_t const* data, std::size_t size) { return send(data, size); });
  }
  ~LinkEnd() {
    // The demultiplexer goes first: its adapters leave their records before the output goes.
    demux_ = nullptr;
    out_ = nullptr;
    close();
  }
  LinkEnd(LinkEnd const&) = delete;
  LinkEnd& operator=(LinkEnd const&) = delete;

  Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demux() const { return demux_; }
  Zel::Ptr<Zel::NboAttrLog::Out> const& out() const { return out_; }
  std::size_t bytesSent() const { return sent_; }
  bool ended() const { return ended_; }
  bool closed() const { return fd_ < 0; }
  // The exceptions the demultiplexer raised while handling input, by kind ("RangeException: ...").
  std::vector<std::string> const& errors() const { return errors_; }
  void stalledIs(bool stalled) { stalled_ = stalled; }
  bool stalled() const { return stalled_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = true;
  }

  // One round: sends what is pending, reads and handles what arrived, runs the flow-out passes.
  // True when any byte moved.
  bool step() {
    if (fd_ < 0) return false;
    bool moved = demux_->flush();
    if (!stalled_ && !ended_) {
      long const received = Zel::ByteConnection::fdReceive(*out_->reverseLog(), fd_);
      if (received < 0) ended_ = true;
      if (received > 0) moved = true;
      handleInput();
    }
    runPasses();
    return moved;
  }

private:
  std::size_t send(std::uint8_t const* data, std::size_t size) {
    if (fd_ < 0 || cut_) return size;  // nobody reads any more: the bytes are dropped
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

  // A record that raises leaves the stream after the record: the next one is read. A broken frame
  // ends the stream.
  void handleInput() {
    Zel::NboAttrLog::In const& in = *out_->reverseLog();
    for (int records = 0; records < 100000; ++records) {
      try {
        demux_->processInput();
        break;
      } catch (Zel::Exception const& e) {
        errors_.push_back(kindOf(e) + ": " + e.what());
      }
      if (in.broken()) break;
    }
    if (in.broken()) ended_ = true;
  }

  void runPasses() {
    try {
      demux_->flowOutRun();
    } catch (Zel::Exception const& e) {
      errors_.push_back(kindOf(e) + ": " + e.what());
    }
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
  Zel::Ptr<Zel::NboAttrLog::Out> out_;
  Zel::Ptr<Zel::NboAttrLog::Demuxer> demux_;
  std::size_t sent_ = 0;
  bool cut_ = false;
  bool ended_ = false;
  bool stalled_ = false;
  std::vector<std::string> errors_;
};

// Small kernel buffers: a replica that stops reading fills them after a few records.
inline void smallBuffersIs(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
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
  // Something is still on its way: pending output to an end that reads, or bytes in a socket.
  bool waiting() const {
    for (LinkEnd const* end : {sender_, replica_}) {
      LinkEnd const* peer = end == sender_ ? replica_ : sender_;
      bool const peerReads = !peer->ended() && !peer->closed() && !peer->stalled();
      if (!end->closed() && end->out()->pendingBytes() != 0 && peerReads) return true;
    }
    return false;
  }
  bool ok_ = false;
  LinkEnd* sender_ = nullptr;
  LinkEnd* replica_ = nullptr;
};

} // namespace faults
