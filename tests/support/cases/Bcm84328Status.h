// The case of Hardware::Qurvel::Bcm84328Status for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <HwQurvel84328.h>

#include <gtest/gtest.h>

namespace qurveltest {

using Hardware::Qurvel::Bcm84328Status;
using Hardware::Qurvel::Bcm84328Version;

inline Zel::Ptr<Bcm84328Status> bcm84328Status(Zel::Name name = "bst0", Zel::Ptr<PhyConfig> const& phyConfig = {},
                                               Zel::Ptr<Interface::EthPhyIntfStatus> const& eth = {}) {
  return new Bcm84328Status(name, Hardware::Phy::clause22, phyConfig, eth, 1);
}

// The reactor of `version` is the entity reactor's own onVersion().
template <class Base>
struct Bcm84328StatusReactorOf : PhyStatusReactors<Base> {
  void onHwSpeed() override { this->hit(387); }
  void onVersion() override { this->hit(388); }
  void onPmdControl() override { this->hit(389); }
  void onPmdStatus() override { this->hit(390); }
  void onPmdControl2() override { this->hit(391); }
  void onPmdTransmitDisable() override { this->hit(392); }
  void onPmdReceiveSignalDetect() override { this->hit(393); }
  void onRpmdControl() override { this->hit(394); }
  void onRpmdStatus() override { this->hit(395); }
  void onCl73control8() override { this->hit(396); }
  void onTxAnaControls() override { this->hit(397); }
  void onTxAnaControl1() override { this->hit(398); }
  void onPmdStatusHi() override { this->hit(399); }
  void onSpeedLinkDetect() override { this->hit(400); }
  void onChipInterruptStatus() override { this->hit(401); }
  void onOpticalCfg() override { this->hit(402); }
  void onGpReg1() override { this->hit(403); }
  void onLogicalLaneCtrl() override { this->hit(404); }
  void onAnCL73Status() override { this->hit(405); }
  void onAnAdvertisement2() override { this->hit(406); }
  void onTopANStatus1() override { this->hit(407); }
  void onBcm84328DetailsValid() override { this->hit(408); }
  void onDebugStateSnapshotTimestamp() override { this->hit(409); }
};

struct Bcm84328StatusCase : StatusKind {
  using Record = Bcm84328Status;
  using Reactor = Bcm84328StatusReactorOf<Bcm84328Status::NotifieeConst>;
  static constexpr char const* name = "Bcm84328Status";

  static Zel::Ptr<Record> make(Zel::Name recordName = "bst0") { return bcm84328Status(recordName); }
  static Zel::Ptr<Record> makeFull() { return make(); }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using S = Bcm84328Status;
    using A = Bcm84328Status::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&S::hwSpeedIs, &S::hwSpeed, &A::onHwSpeed>(387, "hwSpeed", Interface::speed40Gbps),
        settable<&S::versionIs, &S::version, &A::onVersion>(388, "version", Bcm84328Version(Bcm84328Version::b0)),
        settable<&S::pmdControlIs, &S::pmdControl, &A::onPmdControl>(389, "pmdControl", 0x100),
        settable<&S::pmdStatusIs, &S::pmdStatus, &A::onPmdStatus>(390, "pmdStatus", 0x101),
        settable<&S::pmdControl2Is, &S::pmdControl2, &A::onPmdControl2>(391, "pmdControl2", 0x102),
        settable<&S::pmdTransmitDisableIs, &S::pmdTransmitDisable, &A::onPmdTransmitDisable>(392, "pmdTransmitDisable", 0x103),
        settable<&S::pmdReceiveSignalDetectIs, &S::pmdReceiveSignalDetect, &A::onPmdReceiveSignalDetect>(393, "pmdReceiveSignalDetect", 0x104),
        settable<&S::rpmdControlIs, &S::rpmdControl, &A::onRpmdControl>(394, "rpmdControl", 0x105),
        settable<&S::rpmdStatusIs, &S::rpmdStatus, &A::onRpmdStatus>(395, "rpmdStatus", 0x106),
        settable<&S::cl73control8Is, &S::cl73control8, &A::onCl73control8>(396, "cl73control8", 0x107),
        settable<&S::txAnaControlsIs, &S::txAnaControls, &A::onTxAnaControls>(397, "txAnaControls", 0x108),
        settable<&S::txAnaControl1Is, &S::txAnaControl1, &A::onTxAnaControl1>(398, "txAnaControl1", 0x109),
        settable<&S::pmdStatusHiIs, &S::pmdStatusHi, &A::onPmdStatusHi>(399, "pmdStatusHi", 0x10a),
        settable<&S::speedLinkDetectIs, &S::speedLinkDetect, &A::onSpeedLinkDetect>(400, "speedLinkDetect", 0x10b),
        settable<&S::chipInterruptStatusIs, &S::chipInterruptStatus, &A::onChipInterruptStatus>(401, "chipInterruptStatus", 0x10c),
        settable<&S::opticalCfgIs, &S::opticalCfg, &A::onOpticalCfg>(402, "opticalCfg", 0x10d),
        settable<&S::gpReg1Is, &S::gpReg1, &A::onGpReg1>(403, "gpReg1", 0x10e),
        settable<&S::logicalLaneCtrlIs, &S::logicalLaneCtrl, &A::onLogicalLaneCtrl>(404, "logicalLaneCtrl", 0x10f),
        settable<&S::anCL73StatusIs, &S::anCL73Status, &A::onAnCL73Status>(405, "anCL73Status", 0x110),
        settable<&S::anAdvertisement2Is, &S::anAdvertisement2, &A::onAnAdvertisement2>(406, "anAdvertisement2", 0x111),
        settable<&S::topANStatus1Is, &S::topANStatus1, &A::onTopANStatus1>(407, "topANStatus1", 0xffff),
        settable<&S::bcm84328DetailsValidIs, &S::bcm84328DetailsValid, &A::onBcm84328DetailsValid>(
            408, "bcm84328DetailsValid", true),
        settable<&S::debugStateSnapshotTimestampIs, &S::debugStateSnapshotTimestamp,
                 &A::onDebugStateSnapshotTimestamp>(409, "debugStateSnapshotTimestamp", 1.5),
    };
    return table;
  }

  // --- names -----------------------------------------------------------------------------------------
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},          {387, "hwSpeed"},       {388, "version"},        {389, "pmdControl"},
        {396, "cl73control8"},  {404, "logicalLaneCtrl"}, {407, "topANStatus1"}, {408, "bcm84328DetailsValid"},
        {409, "debugStateSnapshotTimestamp"}, {378, "phyConfigVersionInHw"}, {261, "xcvrStatus"}, {259, "phyConfig"},
    };
    return names;
  }
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 304, 379, 385, 410, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  static constexpr std::size_t replayedAttributes = 140;

  // --- reader ----------------------------------------------------------------------------------------
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&Bcm84328Status::pmdControlIs, &Bcm84328Status::pmdControl>(389, {0x00, 0x09}, 9, 0x77,
                                                                                  "u16:119");
  }

  // --- two processes ---------------------------------------------------------------------------------
  static void markReady(Record& r) { r.gpReg1Is(0xaaaa); }
  static bool ready(Record& r) { return r.gpReg1() == 0xaaaa; }
  // Own attributes of every kind (the enumeration, the version, registers, the flag, the time) and
  // inherited ones; the last one tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.hwSpeedIs(Interface::speed100Gbps);
    r.versionIs(Bcm84328Version(Bcm84328Version::b0));
    r.pmdControlIs(0x1234);
    r.topANStatus1Is(0xffff);
    r.debugStateSnapshotTimestampIs(2.5);
    r.phyStateIs(PhyStatus::phyStateUp);
    r.resetCountIs(9);
    r.nextPhyEntityFullNameIs("Phy/next/et4");
    r.tenGBaseTDebugStateIs(Zel::Name("snap"));
    r.bcm84328DetailsValidIs(true);
  }
  static bool changedAll(Record& r) { return r.bcm84328DetailsValid(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.hwSpeed() == Interface::speed100Gbps);
    check(r.version() == Bcm84328Version(Bcm84328Version::b0));
    check(r.pmdControl() == 0x1234);
    check(r.topANStatus1() == 0xffff);
    check(r.debugStateSnapshotTimestamp() == 2.5);
    check(r.phyState() == PhyStatus::phyStateUp);
    check(r.resetCount() == 9);
    check(r.nextPhyEntityFullName() == Zel::String8("Phy/next/et4"));
    check(r.tenGBaseTDebugState() && r.tenGBaseTDebugState()->parent().ptr() == &r);
  }
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {387, 388, 389, 407, 409, 263, 272, 370, 297, 408};
    return ids;
  }

  // --- resynchronisation -----------------------------------------------------------------------------
  static void changeMany(Record& r) {
    r.debugStateSnapshotTimestampIs(4.5);
    r.versionIs(Bcm84328Version(Bcm84328Version::a0));
    r.nextPhyEntityFullNameIs("Phy/next");
    r.phyStateIs(PhyStatus::phyStateFault);
    r.anCL73StatusIs(0x73);
    r.hwSpeedIs(Interface::speed10Gbps);
    r.resetCountIs(2);
  }
  static std::vector<Zel::AttributeId> const& manyIds() {
    static std::vector<Zel::AttributeId> const ids = {263, 272, 370, 387, 388, 405, 409};
    return ids;
  }
  static constexpr Zel::AttributeId againId = 388;
  static void changeAgain(Record& r) { r.versionIs(Bcm84328Version(0xc0)); }
  static bool changedAgain(Record& r) { return r.version() == Bcm84328Version(0xc0); }
  static void expectEqual(Record& a, Record& b) {
    EXPECT_EQ(a.debugStateSnapshotTimestamp(), b.debugStateSnapshotTimestamp());
    EXPECT_EQ(a.version(), b.version());
    EXPECT_EQ(a.hwSpeed(), b.hwSpeed());
    EXPECT_EQ(a.anCL73Status(), b.anCL73Status());
    EXPECT_EQ(a.nextPhyEntityFullName(), b.nextPhyEntityFullName());
    EXPECT_EQ(a.phyState(), b.phyState());
    EXPECT_EQ(a.resetCount(), b.resetCount());
  }
};

} // namespace qurveltest
