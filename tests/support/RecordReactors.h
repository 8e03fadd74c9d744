// The base records of module HwQurvel for the tests: makers with fixed arguments, and reactors of
// both levels that log every call.
#pragma once

#include <HwQurvel.h>

#include <Zel/Exception.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qurveltest {

using Hardware::Phy::PhyConfig;
using Hardware::Phy::PhyStatus;
using Hardware::Qurvel::QurvelConfig;
using Hardware::Qurvel::QurvelStatus;
using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

// Each call makes a new record, so two calls with the defaults give two distinct objects of the
// same name. Only the name, the ivol and the accelerator id can vary; a test may count on the
// other arguments being the same in every record made here.
inline Zel::Ptr<QurvelConfig> config(Zel::Name name = "cfg0", Zel::Ptr<MdioIvol::IvolDesc> const& ivol = {},
                                     std::uint8_t accel = 0x7f) {
  return new QurvelConfig(name, ivol, Zel::String8("api-1"), Zel::String8("blob-2"), 1, 5, 0x1f,
                          Hardware::OskulAccelId(accel), Hardware::Mdio::BusId(3));
}

// Both references default to null pointers, so a test that needs neither entity can make a record
// from the name alone.
inline Zel::Ptr<QurvelStatus> status(Zel::Name name = "st0", Zel::Ptr<PhyConfig> const& phyConfig = {},
                                     Zel::Ptr<Interface::EthPhyIntfStatus> const& eth = {}) {
  return new QurvelStatus(name, Hardware::Phy::clause45, phyConfig, eth, 2);
}

// Logs the attribute id of every reactor call and of every onNotificationException; `onCall` runs
// inside the notification.
template <class Base>
struct Logging : Base {
  std::string label;
  // Not owned: the vector must outlive every notification that can still reach this reactor. Null
  // turns the shared log off.
  std::vector<std::string>* order = nullptr;  // labels of the reactors called, shared
  std::vector<Zel::AttributeId> calls;
  std::vector<Zel::AttributeId> exceptions;
  std::function<void(Zel::AttributeId)> onCall;
  // Makes onNotificationException itself throw, for tests of a report that fails in turn.
  bool failExceptionReport = false;

  // Logs before it runs `onCall`, so a callback that throws still leaves its id in `calls` and its
  // label in `order`. If the callback for 264 triggers a notification of 268 on the same reactor,
  // `calls` reads 264, 268.
  void hit(Zel::AttributeId id) {
    calls.push_back(id);
    if (order) order->push_back(label);
    if (onCall) onCall(id);
  }
  void onNotificationException(Zel::AttributeId id) override {
    // Stored ahead of the throw, so a failing report is still counted.
    exceptions.push_back(id);
    if (failExceptionReport) throw Zel::RangeException("report");
  }
  template <class R>
  void listenTo(Zel::Ptr<R> const& record) {
    // Set first, so the flag already holds when notifierIs runs. `this->` is needed because both
    // members come from the template parameter Base, where a bare name would not be looked up.
    this->isRegisteredNotifieeIs(true);
    this->notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  }
};

// The base levels' reactors, for the inherited attributes used in the tests.
template <class Base>
struct PhyConfigReactors : Logging<Base> {
  // `override` lets the compiler check a handler's name, but not its number: a wrong id compiles
  // and shows up only in the logged calls.
  void onModel() override { this->hit(261); }
  void onReset() override { this->hit(264); }
  void onLinkStatePollInterval() override { this->hit(268); }
  void onDiagsMode() override { this->hit(294); }
  void onDiagsModeEpoch() override { this->hit(295); }
  void onOverrideEthIntfConfig() override { this->hit(297); }
};

// Ids have meaning only within one kind of record: 264 is onOperSpeed here and onReset in
// PhyConfigReactors.
template <class Base>
struct PhyStatusReactors : Logging<Base> {
  void onXcvrStatus() override { this->hit(261); }
  void onPhyState() override { this->hit(263); }
  void onOperSpeed() override { this->hit(264); }
  void onPhyOui() override { this->hit(265); }
  void onResetCount() override { this->hit(272); }
  void onLastResetTime() override { this->hit(273); }
  void onTenGBaseTDebugState() override { this->hit(297); }
  void onPcsRxFault() override { this->hit(302); }
  void onNextPhyEntityFullName() override { this->hit(370); }
  void onPhyConfigVersion() override { this->hit(377); }
};

// Handlers of both levels end in the same `calls`, in call order: onReset followed by onFapId
// gives 264, 391.
template <class Base>
struct ConfigReactorOf : PhyConfigReactors<Base> {
  void onFapId() override { this->hit(391); }
  void onLineSerdesConfig() override { this->hit(392); }
  void onSystemSerdesConfig() override { this->hit(393); }
};

template <class Base>
struct StatusReactorOf : PhyStatusReactors<Base> {
  void onMode40GConfigured() override { this->hit(387); }
  void onRxAlarm() override { this->hit(388); }
  void onTxAlarm() override { this->hit(389); }
  void onPmdStatus() override { this->hit(390); }
  void onBcmRes1c805() override { this->hit(391); }
  void onDatapathCdrSelect() override { this->hit(392); }
  void onBcmRes1c81e() override { this->hit(393); }
  void onSpeedLinkDetect() override { this->hit(394); }
  void onOpticalCfg() override { this->hit(395); }
  void onPcsAndPmdStatus() override { this->hit(396); }
  void onPmdOpticsDigitalCtrl() override { this->hit(397); }
  void onPcsDigitalStatus() override { this->hit(398); }
  void onAnCL73Status() override { this->hit(399); }
  void onAnLPSpeed() override { this->hit(400); }
  void onAnLPPause() override { this->hit(401); }
  void onBcm84740DetailsValid() override { this->hit(402); }
  void onDebugStateSnapshotTimestamp() override { this->hit(403); }
};

using ConfigReactor = ConfigReactorOf<QurvelConfig::NotifieeConst>;
using StatusReactor = StatusReactorOf<QurvelStatus::NotifieeConst>;
// Registered through the base's interface only: never called for the derived record's own attributes.
using BaseConfigReactor = PhyConfigReactors<PhyConfig::NotifieeConst>;
using BaseStatusReactor = PhyStatusReactors<PhyStatus::NotifieeConst>;

// Reactor is named by the caller, R is deduced. Two reactors labelled "a" and "b" that share one
// `order` vector leave a, b there when "a" is called first.
template <class Reactor, class R>
Zel::Ptr<Reactor> reactorOn(Zel::Ptr<R> const& record, std::string label = {},
                            std::vector<std::string>* order = nullptr) {
  Zel::Ptr<Reactor> reactor(new Reactor);
  reactor->label = std::move(label);
  reactor->order = order;
  // Comes last, so a call that arrives as soon as the reactor is registered already finds its
  // label and the shared log in place.
  reactor->listenTo(record);
  return reactor;
}

} // namespace qurveltest
