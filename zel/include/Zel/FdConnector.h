// A connector joins one attribute-log connection to a file descriptor.
//
// It makes the connection's output (NboAttrLog::Out, whose input side carries the return direction)
// and the connection's demultiplexer, and carries both directions over one stream descriptor: a
// connected stream socket, such as one end of a socket pair or an accepted TCP connection.
//
// Like the rest of the library it runs no thread and no loop of its own; every call runs on the
// caller's thread. A process that has its own event loop calls receive() when the descriptor is
// readable and send() when it is writable (or after changing records); one without a loop calls
// poll() or runUntil(), which wait on the descriptor with poll(2).
//
//     FdConnector connector(fd, 0);          // the peer passes side 1
//     connector.demuxer()->mountIs(record);  // and mounts its own copy
//     while (connector.poll(std::chrono::milliseconds(100))) { ... change records ... }
//
// The descriptor stays the caller's: the connector switches it to non-blocking and never closes it.
// Close it only after the connector is gone (the output's sink writes to it until then).
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace Zel::NboAttrLog {

class FdConnector {
public:
  // The two ends of one connection pass different sides (0 and 1), so that the entity identifiers
  // they assign never collide. `peerName` names the connection after the peer.
  FdConnector(int fd, unsigned side, String8 peerName = String8("peer"));
  ~FdConnector();
  FdConnector(FdConnector const&) = delete;
  FdConnector& operator=(FdConnector const&) = delete;

  int fd() const { return fd_; }
  Ptr<Out> const& out() const { return out_; }
  Ptr<Demuxer> const& demuxer() const { return demuxer_; }

  // Reads what has arrived, without waiting, and hands every whole record to the demultiplexer;
  // returns the number of records handled. A handler's exception passes on, after the input has
  // been moved past its record. At the end of the stream ended() turns true.
  unsigned receive();
  // Runs the demultiplexer's flow-out passes and writes what is pending, as much as the descriptor
  // takes without waiting; returns the bytes written. What it does not take stays pending.
  std::size_t send();
  // Committed bytes the descriptor has not taken yet.
  std::size_t pendingBytes() const { return out_->pendingBytes(); }
  // True once the peer has closed its end or the descriptor has failed: nothing more arrives, and
  // what is pending will not go out.
  bool ended() const { return ended_; }

  // Waits up to `timeout` for the descriptor to become readable (or writable, while bytes are
  // pending), then receives and sends. Returns false once the stream has ended.
  bool poll(std::chrono::milliseconds timeout);
  // Polls until `done` holds, then writes what is pending. Returns true when both happened within
  // `limit`. When the stream ends before `done` holds it returns done() at once; when it ends before
  // everything went out, or `limit` passes, false.
  bool runUntil(std::function<bool()> const& done, std::chrono::milliseconds limit);

private:
  int fd_;
  Ptr<Out> out_;
  Ptr<Demuxer> demuxer_;
  bool ended_ = false;
};

} // namespace Zel::NboAttrLog
