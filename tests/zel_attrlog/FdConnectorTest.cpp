// The connector that joins a connection to a file descriptor, on the two ends of a socket pair in
// one process.
#include "Counter.h"

#include <Zel/FdConnector.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Zel;
using attrlogtest::Counter;
using NboAttrLog::FdConnector;
using std::chrono::milliseconds;

// The two ends of a socket pair, each with its connector; the descriptors close after the connectors.
struct SocketPair : ::testing::Test {
  int fds[2] = {-1, -1};
  std::unique_ptr<FdConnector> a, b;

  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = std::make_unique<FdConnector>(fds[0], 0);
    b = std::make_unique<FdConnector>(fds[1], 1);
  }
  void TearDown() override {
    a.reset();
    b.reset();
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void closeB() {
    b.reset();
    ::close(fds[1]);
    fds[1] = -1;
  }
  // Polls both ends until `done` holds; false when it never does.
  bool pumped(std::function<bool()> const& done) {
    for (int round = 0; round < 400 && !done(); ++round) {
      a->poll(milliseconds(5));
      if (b) b->poll(milliseconds(5));
    }
    return done();
  }
};

TEST_F(SocketPair, ChangesTravelBothWays) {
  Ptr<Counter> const left(new Counter("root", 0));
  Ptr<Counter> const right(new Counter("root", 0));
  a->demuxer()->mountIs(Ptr<Entity>(left));
  b->demuxer()->mountIs(Ptr<Entity>(right));
  ASSERT_TRUE(pumped([&] { return a->demuxer()->recordsHandled() != 0 && b->demuxer()->recordsHandled() != 0; }));

  left->valueIs(42);
  ASSERT_TRUE(pumped([&] { return right->value() == 42; }));
  right->valueIs(43);
  ASSERT_TRUE(pumped([&] { return left->value() == 43; }));
  EXPECT_EQ(a->pendingBytes(), 0u);
  EXPECT_EQ(b->pendingBytes(), 0u);
  EXPECT_FALSE(a->ended());
  EXPECT_FALSE(b->ended());
}

// A peer that closes its end is reported as the end of the stream, after what it sent before is
// handled; it neither kills the writer (no SIGPIPE) nor keeps runUntil waiting for its limit.
TEST_F(SocketPair, APeerThatClosesEndsTheStream) {
  struct Case {
    char const* what;
    bool peerSendsFirst;
    bool pendingHere;
  };
  Case const cases[] = {
      {"peer closes at once", false, false},
      {"peer sends a change, then closes", true, false},
      {"peer closes while bytes wait here", false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Ptr<Counter> const mine(new Counter("root", 0));
    Ptr<Counter> const theirs(new Counter("root", 0));
    a->demuxer()->mountIs(Ptr<Entity>(mine));
    b->demuxer()->mountIs(Ptr<Entity>(theirs));
    ASSERT_TRUE(pumped([&] { return a->demuxer()->recordsHandled() != 0 && b->demuxer()->recordsHandled() != 0; }));
    if (c.peerSendsFirst) {
      theirs->valueIs(7);
      ASSERT_TRUE(b->runUntil([] { return true; }, milliseconds(5000)));
    }
    closeB();
    if (c.pendingHere) {
      a->out()->sinkIs([](std::uint8_t const*, std::size_t) { return std::size_t(0); });
      mine->valueIs(9);
      ASSERT_NE(a->pendingBytes(), 0u);
      ByteConnection::fdSinkIs(*a->out(), a->fd());
    }

    EXPECT_FALSE(a->runUntil([] { return false; }, milliseconds(10000)));
    EXPECT_TRUE(a->ended());
    EXPECT_FALSE(a->poll(milliseconds(0)));
    EXPECT_EQ(a->receive(), 0u);
    EXPECT_EQ(mine->value(), c.peerSendsFirst ? 7u : c.pendingHere ? 9u : 0u);
  }
}

// More than the socket takes at once goes out in several sends, each as much as the peer has read,
// and arrives whole and in order.
TEST_F(SocketPair, AFullOutputDrainsInSteps) {
  int const small = 4096;
  ASSERT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Testing::CapturedOut expected;
  for (unsigned i = 0; i < 4000; ++i) {
    for (Ptr<NboAttrLog::Out> const& out : {a->out(), expected.out}) {
      out->nextHeaderIs(NboAttrLog::MsgHeader{101, 261, 0, 4, 0, 0});
      out << Connection::Out::beginToken << i << Connection::Out::endToken;
    }
  }
  ASSERT_GT(a->pendingBytes(), 4u * small) << "the socket took everything at commit";

  // The peer reads the raw bytes (its connector is not asked to).
  std::vector<std::uint8_t> arrived;
  auto readPeer = [&] {
    std::uint8_t chunk[1024];
    for (ssize_t n; (n = ::read(fds[1], chunk, sizeof chunk)) > 0;) arrived.insert(arrived.end(), chunk, chunk + n);
  };
  unsigned sends = 0;
  while (a->pendingBytes() != 0 && sends < 10000) {
    std::size_t const before = a->pendingBytes();
    std::size_t const written = a->send();
    EXPECT_EQ(before - a->pendingBytes(), written);
    ++sends;
    readPeer();
  }
  readPeer();
  EXPECT_GT(sends, 1u);
  EXPECT_EQ(a->pendingBytes(), 0u);
  EXPECT_EQ(arrived, expected.bytes);
  EXPECT_FALSE(a->ended());
}

} // namespace
