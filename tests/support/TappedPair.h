// Two ends of one connection in one process whose outputs are both tapped while it lives.
#pragma once

#include <Zel/Testing/AttrLogTesting.h>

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

} // namespace qurveltest
