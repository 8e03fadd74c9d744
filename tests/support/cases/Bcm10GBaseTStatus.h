// The case of Hardware::Qurvel::Bcm10GBaseTStatus for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <HwQurvel10GBaseT.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qurveltest {

using Hardware::Qurvel::Bcm10GBaseTStatus;
using Environment::Temperature::TempSensorStatus;

inline Zel::Ptr<Bcm10GBaseTStatus> tenGStatus(Zel::Name name = "tst0", Zel::Ptr<PhyConfig> const& phyConfig = {},
                                              Zel::Ptr<Interface::EthPhyIntfStatus> const& eth = {}) {
  return new Bcm10GBaseTStatus(name, Hardware::Phy::clause45, phyConfig, eth, 3);
}

template <class Base>
struct TenGStatusReactorOf : PhyStatusReactors<Base> {
  void onMiiCtrl() override { this->hit(387); }
  void onMiiStatus() override { this->hit(388); }
  void onOnegBaseTStatus() override { this->hit(389); }
  void onOnegBaseTAuxStatus() override { this->hit(390); }
  void onOnegBaseTPhyExtendedStatus() override { this->hit(391); }
  void onTengBaseTAnStatus() override { this->hit(392); }
  void onConfigStrap() override { this->hit(393); }
  void onPhyLinkState() override { this->hit(394); }
  void onXfiPcsStatus() override { this->hit(395); }
  void onTempSensorStatus() override { this->hit(396); }
  void onConsecutiveTempReadFailures() override { this->hit(397); }
  void onBcm10GBaseTDetailsValid() override { this->hit(398); }
  void onLastInterruptHandled() override { this->hit(399); }
  void onDebugStateSnapshotTimestamp() override { this->hit(400); }
};

struct Bcm10GBaseTStatusCase : StatusKind {
  using Record = Bcm10GBaseTStatus;
  using Reactor = TenGStatusReactorOf<Bcm10GBaseTStatus::NotifieeConst>;
  static constexpr char const* name = "Bcm10GBaseTStatus";

  static Zel::Ptr<Record> make(Zel::Name recordName = "tst0") { return tenGStatus(recordName); }
  static Zel::Ptr<Record> makeFull() {
    Zel::Ptr<Record> record = make();
    record->tempSensorStatusIs(TempSensorStatus::tempSensorStatusIs("tss0"));
    return record;
  }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using S = Bcm10GBaseTStatus;
    using A = Bcm10GBaseTStatus::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&S::miiCtrlIs, &S::miiCtrl, &A::onMiiCtrl>(387, "miiCtrl", 0x8001),
        settable<&S::miiStatusIs, &S::miiStatus, &A::onMiiStatus>(388, "miiStatus", 2),
        settable<&S::onegBaseTStatusIs, &S::onegBaseTStatus, &A::onOnegBaseTStatus>(389, "onegBaseTStatus", 3),
        settable<&S::onegBaseTAuxStatusIs, &S::onegBaseTAuxStatus, &A::onOnegBaseTAuxStatus>(
            390, "onegBaseTAuxStatus", 4),
        settable<&S::onegBaseTPhyExtendedStatusIs, &S::onegBaseTPhyExtendedStatus, &A::onOnegBaseTPhyExtendedStatus>(
            391, "onegBaseTPhyExtendedStatus", 5),
        settable<&S::tengBaseTAnStatusIs, &S::tengBaseTAnStatus, &A::onTengBaseTAnStatus>(392, "tengBaseTAnStatus",
                                                                                         6),
        settable<&S::configStrapIs, &S::configStrap, &A::onConfigStrap>(393, "configStrap", 7),
        settable<&S::phyLinkStateIs, &S::phyLinkState, &A::onPhyLinkState>(394, "phyLinkState", 8),
        settable<&S::xfiPcsStatusIs, &S::xfiPcsStatus, &A::onXfiPcsStatus>(395, "xfiPcsStatus", 0xffff),
        settable<&S::tempSensorStatusIs, &S::tempSensorStatus, &A::onTempSensorStatus>(
            396, "tempSensorStatus", TempSensorStatus::tempSensorStatusIs("tss1")),
        settable<&S::consecutiveTempReadFailuresIs, &S::consecutiveTempReadFailures,
                 &A::onConsecutiveTempReadFailures>(397, "consecutiveTempReadFailures", 0xffffffffu),
        settable<&S::bcm10GBaseTDetailsValidIs, &S::bcm10GBaseTDetailsValid, &A::onBcm10GBaseTDetailsValid>(
            398, "bcm10GBaseTDetailsValid", true),
        settable<&S::lastInterruptHandledIs, &S::lastInterruptHandled, &A::onLastInterruptHandled>(
            399, "lastInterruptHandled", -0.5),
        settable<&S::debugStateSnapshotTimestampIs, &S::debugStateSnapshotTimestamp,
                 &A::onDebugStateSnapshotTimestamp>(400, "debugStateSnapshotTimestamp", 1.5),
    };
    return table;
  }

  // --- names -----------------------------------------------------------------------------------------
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},
        {387, "miiCtrl"},
        {391, "onegBaseTPhyExtendedStatus"},
        {396, "tempSensorStatus"},
        {397, "consecutiveTempReadFailures"},
        {400, "debugStateSnapshotTimestamp"},
        {378, "phyConfigVersionInHw"},
        {261, "xcvrStatus"},
        {259, "phyConfig"},
    };
    return names;
  }
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 379, 385, 401, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  static constexpr std::size_t replayedAttributes = 131;

  // --- reader ----------------------------------------------------------------------------------------
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&Bcm10GBaseTStatus::miiCtrlIs, &Bcm10GBaseTStatus::miiCtrl>(387, {0x00, 0x09}, 9, 0x77,
                                                                               "u16:119");
  }

  // --- two processes ---------------------------------------------------------------------------------
  static void markReady(Record& r) { r.xfiPcsStatusIs(0xaaaa); }
  static bool ready(Record& r) { return r.xfiPcsStatus() == 0xaaaa; }
  // Own and inherited attributes, the sensor reference, the counter's increment (twice), a NaN, an
  // enumeration and a string; the last one tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.miiCtrlIs(0x1234);
    r.tempSensorStatusIs(TempSensorStatus::tempSensorStatusIs("tss1"));
    r.consecutiveTempReadFailuresInc(3);
    r.consecutiveTempReadFailuresInc(3);
    r.lastInterruptHandledIs(std::numeric_limits<double>::quiet_NaN());
    r.debugStateSnapshotTimestampIs(2.5);
    r.phyStateIs(PhyStatus::phyStateUp);
    r.resetCountIs(9);
    r.nextPhyEntityFullNameIs("Phy/next/et3");
    r.bcm10GBaseTDetailsValidIs(true);
  }
  static bool changedAll(Record& r) { return r.bcm10GBaseTDetailsValid(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.miiCtrl() == 0x1234);
    check(r.tempSensorStatus() && r.tempSensorStatus()->name() == Zel::Name("tss1"));
    check(r.consecutiveTempReadFailures() == 6);
    check(std::isnan(r.lastInterruptHandled()));
    check(r.debugStateSnapshotTimestamp() == 2.5);
    check(r.phyState() == PhyStatus::phyStateUp);
    check(r.resetCount() == 9);
    check(r.nextPhyEntityFullName() == Zel::String8("Phy/next/et3"));
  }
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {387, 396, 397, 399, 400, 263, 272, 370, 398};
    return ids;
  }

  // --- resynchronisation -----------------------------------------------------------------------------
  static void changeMany(Record& r) {
    r.debugStateSnapshotTimestampIs(4.5);
    r.tempSensorStatusIs(TempSensorStatus::tempSensorStatusIs("tssr"));
    r.miiStatusIs(0x11);
    r.nextPhyEntityFullNameIs("Phy/next");
    r.consecutiveTempReadFailuresInc(5);
    r.phyStateIs(PhyStatus::phyStateFault);
    r.resetCountIs(2);
    r.phyRevIs(0x10);
  }
  static std::vector<Zel::AttributeId> const& manyIds() {
    static std::vector<Zel::AttributeId> const ids = {263, 267, 272, 370, 388, 396, 397, 400};
    return ids;
  }
  static constexpr Zel::AttributeId againId = 397;
  static void changeAgain(Record& r) { r.consecutiveTempReadFailuresInc(1); }
  static bool changedAgain(Record& r) { return r.consecutiveTempReadFailures() == 6; }
  static void expectEqual(Record& a, Record& b) {
    EXPECT_EQ(a.debugStateSnapshotTimestamp(), b.debugStateSnapshotTimestamp());
    EXPECT_EQ(a.miiStatus(), b.miiStatus());
    EXPECT_EQ(a.consecutiveTempReadFailures(), b.consecutiveTempReadFailures());
    EXPECT_EQ(a.nextPhyEntityFullName(), b.nextPhyEntityFullName());
    EXPECT_EQ(a.phyState(), b.phyState());
    EXPECT_EQ(a.resetCount(), b.resetCount());
    EXPECT_EQ(a.phyRev(), b.phyRev());
    ASSERT_TRUE(a.tempSensorStatus() && b.tempSensorStatus());
    EXPECT_EQ(a.tempSensorStatus()->name(), b.tempSensorStatus()->name());
  }
};

} // namespace qurveltest
