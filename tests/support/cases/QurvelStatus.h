// The case of Hardware::Qurvel::QurvelStatus for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <gtest/gtest.h>

namespace qurveltest {

struct QurvelStatusCase : StatusKind {
  using Record = QurvelStatus;
  using Reactor = StatusReactor;          // hears every level
  static constexpr char const* name = "QurvelStatus";

  static Zel::Ptr<Record> make(Zel::Name recordName = "st0") { return status(recordName); }
  // A record whose every writer has something to write.
  static Zel::Ptr<Record> makeFull() { return make(); }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using S = QurvelStatus;
    using A = QurvelStatus::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&S::mode40GConfiguredIs, &S::mode40GConfigured, &A::onMode40GConfigured>(387, "mode40GConfigured",
                                                                                          true),
        settable<&S::rxAlarmIs, &S::rxAlarm, &A::onRxAlarm>(388, "rxAlarm", 0x8001),
        settable<&S::txAlarmIs, &S::txAlarm, &A::onTxAlarm>(389, "txAlarm", 2),
        settable<&S::pmdStatusIs, &S::pmdStatus, &A::onPmdStatus>(390, "pmdStatus", 3),
        settable<&S::bcmRes1c805Is, &S::bcmRes1c805, &A::onBcmRes1c805>(391, "bcmRes1c805", 4),
        settable<&S::datapathCdrSelectIs, &S::datapathCdrSelect, &A::onDatapathCdrSelect>(392, "datapathCdrSelect",
                                                                                         5),
        settable<&S::bcmRes1c81eIs, &S::bcmRes1c81e, &A::onBcmRes1c81e>(393, "bcmRes1c81e", 6),
        settable<&S::speedLinkDetectIs, &S::speedLinkDetect, &A::onSpeedLinkDetect>(394, "speedLinkDetect", 7),
        settable<&S::opticalCfgIs, &S::opticalCfg, &A::onOpticalCfg>(395, "opticalCfg", 8),
        settable<&S::pcsAndPmdStatusIs, &S::pcsAndPmdStatus, &A::onPcsAndPmdStatus>(396, "pcsAndPmdStatus", 9),
        settable<&S::pmdOpticsDigitalCtrlIs, &S::pmdOpticsDigitalCtrl, &A::onPmdOpticsDigitalCtrl>(
            397, "pmdOpticsDigitalCtrl", 10),
        settable<&S::pcsDigitalStatusIs, &S::pcsDigitalStatus, &A::onPcsDigitalStatus>(398, "pcsDigitalStatus", 11),
        settable<&S::anCL73StatusIs, &S::anCL73Status, &A::onAnCL73Status>(399, "anCL73Status", 12),
        settable<&S::anLPSpeedIs, &S::anLPSpeed, &A::onAnLPSpeed>(400, "anLPSpeed", 13),
        settable<&S::anLPPauseIs, &S::anLPPause, &A::onAnLPPause>(401, "anLPPause", 0xffff),
        settable<&S::bcm84740DetailsValidIs, &S::bcm84740DetailsValid, &A::onBcm84740DetailsValid>(
            402, "bcm84740DetailsValid", true),
        settable<&S::debugStateSnapshotTimestampIs, &S::debugStateSnapshotTimestamp,
                 &A::onDebugStateSnapshotTimestamp>(403, "debugStateSnapshotTimestamp", 1.5),
    };
    return table;
  }

  // --- names -----------------------------------------------------------------------------------------
  // Own and inherited, as attributeString answers them.
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},
        {387, "mode40GConfigured"},
        {391, "bcmRes1c805"},  // the same identifier as the configuration record's fapId
        {395, "opticalCfg"},
        {399, "anCL73Status"},
        {403, "debugStateSnapshotTimestamp"},
        {378, "phyConfigVersionInHw"},
        {261, "xcvrStatus"},
        {259, "phyConfig"},
    };
    return names;
  }
  // Identifiers that are not the record's own: the base answers them.
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 304, 379, 385, 404, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  // The notifying attributes of every level, which a replay delivers.
  static constexpr std::size_t replayedAttributes = 134;

  // --- reader ----------------------------------------------------------------------------------------
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&QurvelStatus::rxAlarmIs, &QurvelStatus::rxAlarm>(388, {0x00, 0x09}, 9, 0x77, "u16:119");
  }

  // --- two processes ---------------------------------------------------------------------------------
  // The remote end marks the end of its mount state with a change of its own.
  static void markReady(Record& r) { r.txAlarmIs(0xaaaa); }
  static bool ready(Record& r) { return r.txAlarm() == 0xaaaa; }
  // Changes of own and inherited attributes, a string, an enumeration and an owned child; the last
  // one tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.rxAlarmIs(0x1234);
    r.anLPPauseIs(0xffff);
    r.debugStateSnapshotTimestampIs(2.5);
    r.mode40GConfiguredIs(true);
    r.phyStateIs(PhyStatus::phyStateUp);
    r.operSpeedIs(Interface::speed40Gbps);
    r.phyOuiIs(U22(0x3fffff));
    r.pcsRxFaultIs(U1(1));
    r.resetCountIs(9);
    r.phyConfigVersionIs(0xfffe);
    r.nextPhyEntityFullNameIs("Phy/next/et3");
    r.lastResetTimeIs(-1.25);
    r.tenGBaseTDebugStateIs(Zel::Name("snap"));
    r.bcm84740DetailsValidIs(true);
  }
  static bool changedAll(Record& r) { return r.bcm84740DetailsValid(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.rxAlarm() == 0x1234);
    check(r.anLPPause() == 0xffff);
    check(r.debugStateSnapshotTimestamp() == 2.5);
    check(r.mode40GConfigured());
    check(r.phyState() == PhyStatus::phyStateUp);
    check(r.operSpeed() == Interface::speed40Gbps);
    check(r.phyOui() == U22(0x3fffff));
    check(r.pcsRxFault() == U1(1));
    check(r.resetCount() == 9);
    check(r.phyConfigVersion() == 0xfffe);
    check(r.nextPhyEntityFullName() == Zel::String8("Phy/next/et3"));
    check(r.lastResetTime() == -1.25);
    check(r.tenGBaseTDebugState() && r.tenGBaseTDebugState()->name() == Zel::Name("snap"));
    check(r.tenGBaseTDebugState() && r.tenGBaseTDebugState()->parent().ptr() == &r);
  }
  // The reactor calls the changes make on the remote end.
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {388, 401, 403, 387, 263, 264, 265,
                                                      302, 272, 377, 370, 273, 297, 402};
    return ids;
  }

  // --- resynchronisation -----------------------------------------------------------------------------
  // Changes in no particular order: own, inherited, strings, enumerations.
  static void changeMany(Record& r) {
    r.debugStateSnapshotTimestampIs(4.5);
    r.rxAlarmIs(0x11);
    r.nextPhyEntityFullNameIs("Phy/next");
    r.phyStateIs(PhyStatus::phyStateFault);
    r.anCL73StatusIs(0x73);
    r.resetCountIs(2);
    r.mode40GConfiguredIs(true);
    r.phyRevIs(0x10);
  }
  // The identifiers changeMany changes, in order.
  static std::vector<Zel::AttributeId> const& manyIds() {
    static std::vector<Zel::AttributeId> const ids = {263, 267, 272, 370, 387, 388, 399, 403};
    return ids;
  }
  // One of them changed again.
  static constexpr Zel::AttributeId againId = 388;
  static void changeAgain(Record& r) { r.rxAlarmIs(0x22); }
  static bool changedAgain(Record& r) { return r.rxAlarm() == 0x22; }
  static void expectEqual(Record& a, Record& b) {
    EXPECT_EQ(a.debugStateSnapshotTimestamp(), b.debugStateSnapshotTimestamp());
    EXPECT_EQ(a.rxAlarm(), b.rxAlarm());
    EXPECT_EQ(a.anCL73Status(), b.anCL73Status());
    EXPECT_EQ(a.mode40GConfigured(), b.mode40GConfigured());
    EXPECT_EQ(a.nextPhyEntityFullName(), b.nextPhyEntityFullName());
    EXPECT_EQ(a.phyState(), b.phyState());
    EXPECT_EQ(a.resetCount(), b.resetCount());
    EXPECT_EQ(a.phyRev(), b.phyRev());
  }
};

} // namespace qurveltest
