// Test support for the attribute log: a recording output tap, scripted input, a policy scope and a
// pair of connected demultiplexers.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/FdConnector.h>
#include <Zel/NboAttrLog.h>
#include <Zel/StreamAdapter.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zel::Testing {

// Records every event of an Out as text, e.g. "H{5,261,0,4,0,0}", "T1", "S3", "u32:7", "str:abc",
// "commit", "abandon".
class RecordingTap : public NboAttrLog::OutTap {
public:
  std::vector<std::string> events;
  std::vector<NboAttrLog::MsgHeader> headers;

  void onHeader(NboAttrLog::MsgHeader const& h) override {
    headers.push_back(h);
    events.push_back("H{" + std::to_string(h.entityId) + "," + std::to_string(h.attrId) + "," +
                     std::to_string(h.variableSize) + "," + std::to_string(h.fixedSize) + "," +
                     std::to_string(h.auxWord) + "," + std::to_string(h.tailFlag) + "}");
  }
  void onToken(std::uint8_t token) override { events.push_back("T" + std::to_string(token)); }
  void onSection(unsigned section) override { events.push_back("S" + std::to_string(section)); }
  void onValue(Kind kind, std::uint64_t bits, std::string const& text) override {
    switch (kind) {
      case Kind::u8: events.push_back("u8:" + std::to_string(bits)); break;
      case Kind::boolean: events.push_back("bool:" + std::to_string(bits)); break;
      case Kind::u16: events.push_back("u16:" + std::to_string(bits)); break;
      case Kind::u32: events.push_back("u32:" + std::to_string(bits)); break;
      case Kind::i32: events.push_back("int:" + std::to_string(static_cast<std::int32_t>(bits))); break;
      case Kind::dbl: events.push_back("dbl:" + std::to_string(bits)); break;
      case Kind::u64: events.push_back("u64:" + std::to_string(bits)); break;
      case Kind::string: events.push_back("str:" + text); break;
      case Kind::typeId: events.push_back("type:" + text); break;
      case Kind::entityId: events.push_back("eid:" + std::to_string(bits)); break;
      default: events.push_back("?"); break;
    }
  }
  void onCommit() override { events.push_back("commit"); }
  void onAbandon() override { events.push_back("abandon"); }
  void clear() {
    events.clear();
    headers.clear();
  }
};

// An output that keeps every committed byte (its sink never refuses), for byte-level checks.
struct CapturedOut {
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("capture");
  std::vector<std::uint8_t> bytes;
  CapturedOut() {
    out->sinkIs([this](std::uint8_t const* data, std::size_t size) {
      bytes.insert(bytes.end(), data, data + size);
      return size;
    });
  }
};

// An input fed with scripted bytes.
inline Ptr<NboAttrLog::In> scriptedIn(std::vector<std::uint8_t> const& bytes, std::size_t capacity = 64) {
  Ptr<NboAttrLog::In> in(new NboAttrLog::In(capacity));
  if (!bytes.empty()) in->feed(bytes.data(), bytes.size());
  return in;
}

// Resets the process-wide policy hooks and log on entry and exit; logging on.
class PolicyScope {
public:
  PolicyScope() {
    AttrLogPolicy::global().reset();
    AttrLogPolicy::global().logging = true;
  }
  ~PolicyScope() { AttrLogPolicy::global().reset(); }
  AttrLogPolicy& operator*() const { return AttrLogPolicy::global(); }
  AttrLogPolicy* operator->() const { return &AttrLogPolicy::global(); }
  bool logged(std::string const& entry) const {
    for (auto const& e : AttrLogPolicy::global().log) {
      if (e == entry) return true;
    }
    return false;
  }
};

// Two ends of one connection in one process: a's output feeds b's input and back.
struct ConnectedPair {
  Ptr<NboAttrLog::Out> outA = NboAttrLog::Out::outIs("b");
  Ptr<NboAttrLog::Out> outB = NboAttrLog::Out::outIs("a");
  Ptr<NboAttrLog::Demuxer> a{new NboAttrLog::Demuxer(outA, 0)};
  Ptr<NboAttrLog::Demuxer> b{new NboAttrLog::Demuxer(outB, 1)};

  ConnectedPair() {
    ByteConnection::pipeIs(*outA, Ptr<Connection::In>(outB->reverseLog()));
    ByteConnection::pipeIs(*outB, Ptr<Connection::In>(outA->reverseLog()));
  }
  // Moves and handles everything until both sides are quiet.
  void pump() {
    for (int round = 0; round < 64; ++round) {
      // Both sides flush every round (no short cut).
      bool moved = a->flush();
      moved |= b->flush();
      moved |= b->processInput() != 0;
      moved |= a->processInput() != 0;
      a->flowOutRun();
      b->flowOutRun();
      bool const waiting = outA->reverseLog()->frameReady() || outB->reverseLog()->frameReady() ||
                           outA->pendingBytes() != 0 || outB->pendingBytes() != 0;
      if (!moved && !waiting) return;
    }
  }
};

// A connected pair of non-blocking stream sockets, for two processes or two ends of one; false when the
// system refuses one.
inline bool socketPairIs(int (&fds)[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return true;
}

// One end of a connection over a socket, as the two-process tests use it: the public connector under
// the names the tests know, with a generous default time limit.
struct SocketEnd {
  NboAttrLog::FdConnector connector;
  Ptr<NboAttrLog::Out> out;
  Ptr<NboAttrLog::Demuxer> demux;
  int fd;

  SocketEnd(int socket, unsigned side)
      : connector(socket, side), out(connector.out()), demux(connector.demuxer()), fd(socket) {}
  // Moves and handles records until `done` holds; false on timeout or when the peer went away first.
  bool runUntil(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return connector.runUntil(done, limit);
  }
};

} // namespace Zel::Testing
