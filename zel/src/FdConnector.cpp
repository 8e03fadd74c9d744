#include <Zel/FdConnector.h>

#include <fcntl.h>
#include <poll.h>

namespace Zel::NboAttrLog {

namespace {
// The slice runUntil waits in before it asks `done` again: `done` may watch something other than the
// descriptor (another process, a clock).
constexpr std::chrono::milliseconds pollSlice(25);
} // namespace

FdConnector::FdConnector(int fd, unsigned side, String8 peerName)
    : fd_(fd), out_(Out::outIs(std::move(peerName))), demuxer_(new Demuxer(out_, side)) {
  int const flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  ByteConnection::fdSinkIs(*out_, fd_);
}

FdConnector::~FdConnector() {
  // Whoever still holds the output must not write to a descriptor its owner may close next.
  out_->sinkIs(nullptr);
}

unsigned FdConnector::receive() {
  if (ended_) return 0;
  if (ByteConnection::fdReceive(*out_->reverseLog(), fd_) < 0) ended_ = true;
  return demuxer_->processInput();
}

std::size_t FdConnector::send() {
  std::uint64_t const before = out_->sentBytes();
  demuxer_->flowOutRun();
  out_->flush();
  return static_cast<std::size_t>(out_->sentBytes() - before);
}

bool FdConnector::poll(std::chrono::milliseconds timeout) {
  if (ended_) return false;
  send();
  short const events = static_cast<short>(POLLIN | (pendingBytes() != 0 ? POLLOUT : 0));
  pollfd ready{fd_, events, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
    // A peer that has gone shows as a hang-up or an error: reading finds the end of the stream.
    if (ready.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) receive();
    if (!ended_) send();
  }
  return !ended_;
}

bool FdConnector::runUntil(std::function<bool()> const& done, std::chrono::milliseconds limit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!poll(pollSlice)) return done();
  }
  while (pendingBytes() != 0) {
    if (std::chrono::steady_clock::now() > deadline || !poll(pollSlice)) return false;
  }
  return true;
}

} // namespace Zel::NboAttrLog
