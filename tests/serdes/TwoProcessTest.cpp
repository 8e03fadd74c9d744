// The record replicated between two processes over a socket pair.
#include "Serdes.h"

#include <support/TwoProcesses.h>

#include <gtest/gtest.h>

namespace {

using namespace Zel;
using namespace serdestest;
using qurveltest::inTwoProcesses;
using qurveltest::FdConnector;
using qurveltest::waitLimit;

TEST(SerdesTwoProcesses, ChangesTravelBothWays) {
  inTwoProcesses(
      [](FdConnector& side) {
        Ptr<SerdesConfig> const mine = serdes();
        side.demuxer()->mountIs(Ptr<Entity>(mine));
        if (!side.runUntil([&] { return mine->overrideAttenuation(); }, waitLimit)) return 1;
        mine->overrideAttenuationIs(false);  // the answer travels back
        return side.runUntil([] { return true; }, waitLimit) ? 0 : 2;
      },
      [](FdConnector& side, std::function<bool()> const&) {
        Ptr<SerdesConfig> const mine = serdes();
        Ptr<Reactor> const watcher = reactorOn(mine);
        side.demuxer()->mountIs(Ptr<Entity>(mine));
        // The other process's mount sends its state first; change only after it arrived, or it
        // overwrites ours.
        ASSERT_TRUE(side.runUntil([&] { return side.demuxer()->recordsHandled() != 0; }, waitLimit));
        mine->overrideAttenuationIs(true);
        EXPECT_TRUE(side.runUntil([&] { return watcher->changes == 2; }, waitLimit));
        EXPECT_FALSE(mine->overrideAttenuation());
      });
}

} // namespace
