// Two processes joined by a socket pair: this one and a forked one, each with its end of the
// connection (a Zel::NboAttrLog::FdConnector) and its own loop.
#pragma once

#include <Zel/FdConnector.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace qurveltest {

using Zel::NboAttrLog::FdConnector;

// How long one side waits for the other before it gives up.
inline constexpr std::chrono::milliseconds waitLimit = std::chrono::seconds(10);

// The checks of the forked side, which cannot report to the test framework: its exit code names the
// first that failed (0: all passed).
class Checks {
public:
  void operator()(bool ok) {
    ++count_;
    if (!ok && first_ == 0) first_ = count_;
  }
  int code() const { return first_; }

private:
  int count_ = 0;
  int first_ = 0;
};

// Runs `remote` in a forked process on one end of a socket pair and `local` here on the other; the
// remote side's answer is its exit code. `local` gets a predicate that holds once the remote process
// has ended. The test fails unless the remote process ended normally with 0. `setUp` runs in each
// process before its end is made (binding type paths, say).
inline void inTwoProcesses(std::function<int(FdConnector&)> const& remote,
                           std::function<void(FdConnector&, std::function<bool()> const& remoteEnded)> const& local,
                           std::function<void()> const& setUp = {}) {
  int fds[2];
  ASSERT_TRUE(Zel::Testing::socketPairIs(fds));
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int code = 100;
    {
      if (setUp) setUp();
      FdConnector side(fds[1], 1);
      code = remote(side);
    }
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  int status = 0;
  bool ended = false;
  auto const remoteEnded = [&] {
    if (!ended && ::waitpid(child, &status, WNOHANG) == child) ended = true;
    return ended;
  };
  {
    if (setUp) setUp();
    FdConnector side(fds[0], 0);
    local(side, remoteEnded);
  }
  ::close(fds[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first failed check of the other process";
}

} // namespace qurveltest
