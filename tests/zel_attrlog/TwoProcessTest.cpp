// The same replication between two processes over a socket pair.
#include "Counter.h"

#include <support/TwoProcesses.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Zel;
using attrlogtest::Counter;
using qurveltest::inTwoProcesses;
using qurveltest::FdConnector;
using qurveltest::waitLimit;

// A peer that has gone neither kills the writer (no SIGPIPE) nor looks like a peer with nothing to say.
TEST(AttrLogSocketEnds, APeerThatHasGoneIsAnEndNotASignal) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  Ptr<NboAttrLog::Out> const out = NboAttrLog::Out::outIs("gone");
  ByteConnection::fdSinkIs(*out, fds[0]);
  out->nextHeaderIs(NboAttrLog::MsgHeader{5, 261, 0, 4, 0, 0});
  out << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  out->flush();
  EXPECT_NE(out->pendingBytes(), 0u);
  EXPECT_EQ(ByteConnection::fdReceive(*out->reverseLog(), fds[0]), -1);
  ::close(fds[0]);
}

TEST(AttrLogTwoProcesses, CounterReplicatesBothWays) {
  inTwoProcesses(
      [](FdConnector& side) {
        Ptr<Counter> mine(new Counter("root", 0));
        side.demuxer()->mountIs(Ptr<Entity>(mine));
        if (!side.runUntil([&] { return mine->value() == 42; }, waitLimit)) return 1;
        mine->valueIs(43);  // the answer travels back on the same connection
        return side.runUntil([] { return true; }, waitLimit) ? 0 : 2;
      },
      [](FdConnector& side, std::function<bool()> const&) {
        Ptr<Counter> mine(new Counter("root", 0));
        side.demuxer()->mountIs(Ptr<Entity>(mine));
        mine->valueIs(42);
        EXPECT_TRUE(side.runUntil([&] { return mine->value() == 43; }, waitLimit));
        EXPECT_EQ(mine->value(), 43u);
      });
}

} // namespace
