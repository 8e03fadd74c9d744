// Shared pieces of the SerdesConfig tests: a record maker and a reactor that counts.
#pragma once

#include <support/RecordReactors.h>

#include <HwQurvelTypes.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace serdestest {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

inline Zel::Ptr<SerdesConfig> serdes(bool tx = true, bool rx = false, SerdesDriveParams params = {1, 2, 3},
                                     SerdesDriveParams overrides = {4, 5, 6}) {
  return new SerdesConfig(tx, rx, params, overrides);
}

// A client reactor (support/RecordReactors.h's Logging: its label, the shared order of labels, the
// identifiers of its calls and exceptions) that counts its calls; `onChange` runs inside the
// notification.
struct Reactor : qurveltest::Logging<SerdesConfig::Notifiee> {
  std::function<void()> onChange;
  unsigned long changes = 0;

  void onOverrideAttenuation() override {
    ++changes;
    hit(261);
    if (onChange) onChange();
  }
};

inline Zel::Ptr<Reactor> reactorOn(Zel::Ptr<SerdesConfig> const& record, std::string label = {},
                                   std::vector<std::string>* order = nullptr) {
  return qurveltest::reactorOn<Reactor>(record, std::move(label), order);
}

} // namespace serdestest
