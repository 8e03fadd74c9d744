// Shared pieces of the SerdesConfig tests: a record maker and a reactor that counts.
#pragma once

#include <HwQurvelTypes.h>

#include <functional>
#include <string>
#include <vector>

namespace serdestest {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

inline Zel::Ptr<SerdesConfig> serdes(bool tx = true, bool rx = false, SerdesDriveParams params = {1, 2, 3},
                                     SerdesDriveParams overrides = {4, 5, 6}) {
  return new SerdesConfig(tx, rx, params, overrides);
}

// A client reactor; `onChange` runs inside the notification.
struct Reactor : SerdesConfig::Notifiee {
  std::string label;
  std::vector<std::string>* calls = nullptr;
  std::function<void()> onChange;
  unsigned long changes = 0;
  std::vector<Zel::AttributeId> exceptions;

  void onOverrideAttenuation() override {
    ++changes;
    if (calls) calls->push_back(label);
    if (onChange) onChange();
  }
  void onNotificationException(Zel::AttributeId id) override { exceptions.push_back(id); }

  // Registers on `record` (the flag and the notifier, in this order).
  void listenTo(Zel::Ptr<SerdesConfig> const& record) {
    isRegisteredNotifieeIs(true);
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  }
};

inline Zel::Ptr<Reactor> reactorOn(Zel::Ptr<SerdesConfig> const& record, std::string label = {},
                                   std::vector<std::string>* calls = nullptr) {
  Zel::Ptr<Reactor> reactor(new Reactor);
  reactor->label = std::move(label);
  reactor->calls = calls;
  reactor->listenTo(record);
  return reactor;
}

} // namespace serdestest
