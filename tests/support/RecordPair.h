// A record on each end of one connection in one process, for the typed tests over RecordCases.
#pragma once

#include <support/TappedPair.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

namespace qurveltest {

// Record a of `Case` mounted on side a, record b on side b; both outputs tapped.
template <class Case>
class RecordPair : public ::testing::Test, public MountedPair<typename Case::Record> {
public:
  using Record = typename Case::Record;
  using Adapter = typename Record::ZelNboAttrLogSa;

  RecordPair() : MountedPair<Record>(Case::make("a"), Case::make("b")) {}

  // Mounts both records and lets each mount pass run; clears the taps and the policy's log.
  void mount() {
    MountedPair<Record>::mount();
    Zel::AttrLogPolicy::global().log.clear();
  }
  Adapter& sideA() const { return *MountedPair<Record>::sideA(); }
};

} // namespace qurveltest
