// Reading what an attribute-log output wrote (through a Zel::Testing::RecordingTap) and what the
// framework's policy logged.
#pragma once

#include <Zel/Testing/AttrLogTesting.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qurveltest {

// The values written for attribute `id` on a tap, in order: the event after each record's opening
// token.
inline std::vector<std::string> writes(Zel::Testing::RecordingTap const& tap, Zel::AttributeId id) {
  std::vector<std::string> values;
  std::string const key = "," + std::to_string(id) + ",";
  for (std::size_t i = 0; i + 2 < tap.events.size(); ++i) {
    if (tap.events[i].rfind("H{", 0) == 0 && tap.events[i].find(key) != std::string::npos) {
      values.push_back(tap.events[i + 2]);
    }
  }
  return values;
}

// A record's header as a tap shows it, for a record of the entity mounted on the output (the mount's
// identifier) with the given sizes.
inline std::string mountHeader(Zel::AttributeId id, int variable, int fixed) {
  return "H{" + std::to_string(Zel::NboAttrLog::Demuxer::mountEntityId) + "," + std::to_string(id) + "," +
         std::to_string(variable) + "," + std::to_string(fixed) + ",0,0}";
}

// How many entries of the policy's log begin with `prefix`.
inline std::size_t loggedCount(std::string const& prefix) {
  auto const& log = Zel::AttrLogPolicy::global().log;
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [&](std::string const& e) { return e.rfind(prefix, 0) == 0; }));
}

// Whether a dirty-bit set of a FlowOut has the bit that `mark` (an attribute's generated
// zelIs<Attribute>DirtyIs) sets.
template <class Set>
bool marked(Set const& set, void (Set::*mark)(bool)) {
  Set wanted;
  (wanted.*mark)(true);
  for (unsigned bit = 0; bit < 1024; ++bit) {
    if (wanted.has(bit)) return set.has(bit);
  }
  return false;
}

} // namespace qurveltest
