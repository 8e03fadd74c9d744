// The same replication between two processes over a socket pair.
#include "Counter.h"

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zel;
using attrlogtest::Counter;

using Side = Testing::SocketEnd;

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
  int fds[2];
  ASSERT_TRUE(Testing::socketPairIs(fds));

  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int code = 1;
    {
      Side side(fds[1], 1);
      Ptr<Counter> mine(new Counter("root", 0));
      side.demux->mountIs(Ptr<Entity>(mine));
      if (side.runUntil([&] { return mine->value() == 42; })) {
        mine->valueIs(43); // the answer travels back on the same connection
        code = side.runUntil([] { return true; }) ? 0 : 2;
      }
    }
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  {
    Side side(fds[0], 0);
    Ptr<Counter> mine(new Counter("root", 0));
    side.demux->mountIs(Ptr<Entity>(mine));
    mine->valueIs(42);
    EXPECT_TRUE(side.runUntil([&] { return mine->value() == 43; }));
    EXPECT_EQ(mine->value(), 43u);
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
