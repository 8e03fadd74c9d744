// A record on each end of one connection in one process, for the typed tests over RecordCases.
#pragma once

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

namespace qurveltest {

// Record a of `Case` mounted on side a, record b on side b; both outputs tapped.
template <class Case>
class RecordPair : public ::testing::Test {
public:
  using Record = typename Case::Record;
  using Adapter = typename Record::ZelNboAttrLogSa;

  void SetUp() override {
    pair.outA->tapIs(&tapA);
    pair.outB->tapIs(&tapB);
  }
  void TearDown() override {
    pair.outA->tapIs(nullptr);
    pair.outB->tapIs(nullptr);
  }
  // Mounts both records and lets each mount pass run; clears the taps and the policy's log.
  void mount() {
    adapterA = pair.a->mountIs(Zel::Ptr<Zel::Entity>(a));
    adapterB = pair.b->mountIs(Zel::Ptr<Zel::Entity>(b));
    pair.pump();
    tapA.clear();
    tapB.clear();
    Zel::AttrLogPolicy::global().log.clear();
  }
  Adapter& sideA() const { return static_cast<Adapter&>(*adapterA); }

  Zel::Testing::PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
  Zel::Testing::RecordingTap tapA;
  Zel::Testing::RecordingTap tapB;
  Zel::Ptr<Record> a = Case::make("a");
  Zel::Ptr<Record> b = Case::make("b");
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterA;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterB;
};

} // namespace qurveltest
