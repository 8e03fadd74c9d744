// The record replicated between two processes over a socket pair.
#include "Serdes.h"

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zel;
using namespace serdestest;

using Side = Testing::SocketEnd;

TEST(SerdesTwoProcesses, ChangesTravelBothWays) {
  int fds[2];
  ASSERT_TRUE(Testing::socketPairIs(fds));
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int code = 1;
    {
      Side side(fds[1], 1);
      Ptr<SerdesConfig> const mine = serdes();
      side.demux->mountIs(Ptr<Entity>(mine));
      if (side.runUntil([&] { return mine->overrideAttenuation(); })) {
        mine->overrideAttenuationIs(false);  // the answer travels back
        code = side.runUntil([] { return true; }) ? 0 : 2;
      }
    }
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  {
    Side side(fds[0], 0);
    Ptr<SerdesConfig> const mine = serdes();
    Ptr<Reactor> const watcher = reactorOn(mine);
    side.demux->mountIs(Ptr<Entity>(mine));
    // The child's mount sends its state first; change only after it arrived, or it overwrites ours.
    ASSERT_TRUE(side.runUntil([&] { return side.demux->recordsHandled() != 0; }));
    mine->overrideAttenuationIs(true);
    EXPECT_TRUE(side.runUntil([&] { return watcher->changes == 2; }));
    EXPECT_FALSE(mine->overrideAttenuation());
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
