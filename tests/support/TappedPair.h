// Two ends of one connection in one process whose outputs are both tapped while it lives, and a
// record on each end of such a pair.
#pragma once

#include <support/AttrLogReading.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qurveltest {

struct TappedPair {
  TappedPair() {
    pair.outA->tapIs(&tapA);
    pair.outB->tapIs(&tapB);
  }
  ~TappedPair() {
    pair.outA->tapIs(nullptr);
    pair.outB->tapIs(nullptr);
  }
  TappedPair(TappedPair const&) = delete;
  TappedPair& operator=(TappedPair const&) = delete;

  Zel::Testing::ConnectedPair pair;
  Zel::Testing::RecordingTap tapA;
  Zel::Testing::RecordingTap tapB;
};

// The test's own policy, in place before the connection is made and until it is gone.
struct PolicyFirst {
  Zel::Testing::PolicyScope policy;
};

// Record a of type R for side a and record b for side b of a TappedPair, under the test's policy.
template <class R>
struct MountedPair : PolicyFirst, TappedPair {
  using Adapter = typename R::ZelNboAttrLogSa;

  MountedPair(Zel::Ptr<R> recordA, Zel::Ptr<R> recordB) : a(std::move(recordA)), b(std::move(recordB)) {}

  // Mounts both records and lets each mount pass run; clears the taps.
  void mount() {
    adapterA = pair.a->mountIs(Zel::Ptr<Zel::Entity>(a));
    adapterB = pair.b->mountIs(Zel::Ptr<Zel::Entity>(b));
    pair.pump();
    tapA.clear();
    tapB.clear();
  }
  // Opens a record for b's copy, as a's side would write it; the caller writes the value.
  Zel::Ptr<Zel::NboAttrLog::Out> const& recordToB(Zel::AttributeId id, std::uint8_t variable = 1,
                                                   std::uint32_t fixed = 0) {
    pair.outA->nextHeaderIs(
        Zel::NboAttrLog::MsgHeader{Zel::NboAttrLog::Demuxer::mountEntityId, id, variable, fixed, 0, 0});
    return pair.outA << Zel::Connection::Out::beginToken;
  }
  // Runs `change` on a, which must go out as one attribute record of `id` (of the sizes given)
  // holding `value` as a's tap shows it, and be applied to b by the next pump (`applied`), with
  // nothing echoed.
  template <class Change, class Applied>
  void expectTravels(Zel::AttributeId id, int variable, int fixed, std::string const& value, Change const& change,
                     Applied const& applied) {
    tapA.clear();
    auto const echoes = pair.outB->committedRecords();
    change(*a);
    EXPECT_EQ(tapA.events, (std::vector<std::string>{mountHeader(id, variable, fixed), "T1", value, "T3", "commit"}));
    EXPECT_FALSE(applied(*b));
    pair.pump();
    EXPECT_TRUE(applied(*b));
    EXPECT_EQ(pair.outB->committedRecords(), echoes);
    EXPECT_FALSE(adapterB->flagsHave(Zel::StreamAdapter::echoBit));
  }
  Adapter* sideA() const { return static_cast<Adapter*>(adapterA.ptr()); }
  Adapter* sideB() const { return static_cast<Adapter*>(adapterB.ptr()); }

  Zel::Ptr<R> a;
  Zel::Ptr<R> b;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterA;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterB;
};

} // namespace qurveltest
