// What the cases of one kind of record share (see RecordCases.h): the base class and the reactor
// registered through its interface, and the rows that are the same for every record of the kind.
#pragma once

#include <support/RecordReactors.h>

#include <vector>

namespace qurveltest {

struct ConfigKind {
  using Base = PhyConfig;
  using BaseReactor = BaseConfigReactor;  // registered through the base's interface
  // The remote end marks the end of its mount state with a change of its own, of an attribute that
  // every configuration record has.
  template <class R>
  static void markReady(R& r) {
    r.maxXauiSyncsUntilAlignIs(77);
  }
  template <class R>
  static bool ready(R& r) {
    return r.maxXauiSyncsUntilAlign() == 77;
  }
};

struct StatusKind {
  using Base = PhyStatus;
  using BaseReactor = BaseStatusReactor;  // registered through the base's interface
  // The own constructor parameter: no writer.
  static std::vector<char const*> const& constructorArguments() {
    static std::vector<char const*> const names = {"lane"};
    return names;
  }
};

} // namespace qurveltest
