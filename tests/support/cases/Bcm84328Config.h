// The case of Hardware::Qurvel::Bcm84328Config for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <HwQurvel84328.h>

#include <gtest/gtest.h>

namespace qurveltest {

using Hardware::RegisterGpo;
using Hardware::Qurvel::Bcm84328Config;
using Hardware::Qurvel::PhyChipId;

inline Zel::Ptr<Bcm84328Config> bcm84328Config(Zel::Name name = "bcfg0", Zel::Ptr<MdioIvol::IvolDesc> const& ivol = {},
                                               std::uint8_t accel = 0x7f) {
  return new Bcm84328Config(name, ivol, Zel::String8("api-1"), Zel::String8("blob-2"), 3, 6, 0x1c,
                            Hardware::OskulAccelId(accel), Hardware::Mdio::BusId(2));
}

template <class Base>
struct Bcm84328ConfigReactorOf : PhyConfigReactors<Base> {
  void onPhyPort() override { this->hit(388); }
  void onPhyChipId() override { this->hit(389); }
  void onFapId() override { this->hit(393); }
  void onLineSerdesConfig() override { this->hit(394); }
  void onSystemSerdesConfig() override { this->hit(395); }
  void onForce40GPcsUp() override { this->hit(396); }
  void onInterruptSticky() override { this->hit(397); }
};

struct Bcm84328ConfigCase : ConfigKind {
  using Record = Bcm84328Config;
  using Reactor = Bcm84328ConfigReactorOf<Bcm84328Config::NotifieeConst>;
  static constexpr char const* name = "Bcm84328Config";

  static Zel::Ptr<Record> make(Zel::Name recordName = "bcfg0") { return bcm84328Config(recordName); }
  // A record whose every writer has something to write: both SerDes children and a sticky interrupt.
  static Zel::Ptr<Record> makeFull() {
    Zel::Ptr<Record> record = make();
    record->lineSerdesConfigIs(false, true, SerdesDriveParams(), SerdesDriveParams());
    record->systemSerdesConfigIs(true, false, SerdesDriveParams(), SerdesDriveParams());
    record->interruptStickyIs(RegisterGpo::registerGpoIs("sticky0"));
    return record;
  }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using C = Bcm84328Config;
    using A = Bcm84328Config::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&C::phyPortIs, &C::phyPort, &A::onPhyPort>(388, "phyPort", 12),
        settable<&C::phyChipIdIs, &C::phyChipId, &A::onPhyChipId>(389, "phyChipId", PhyChipId(0x8432)),
        settable<&C::fapIdIs, &C::fapId, &A::onFapId>(393, "fapId", 9),
        child<C>(394, "lineSerdesConfig", &A::onLineSerdesConfig),
        child<C>(395, "systemSerdesConfig", &A::onSystemSerdesConfig),
        settable<&C::force40GPcsUpIs, &C::force40GPcsUp, &A::onForce40GPcsUp>(396, "force40GPcsUp", true),
        settable<&C::interruptStickyIs, &C::interruptSticky, &A::onInterruptSticky>(
            397, "interruptSticky", RegisterGpo::registerGpoIs("sticky1")),
    };
    return table;
  }
  // The own constructor parameters: no writer.
  static std::vector<char const*> const& constructorArguments() {
    static std::vector<char const*> const names = {"lane", "physicalLane", "mdioAddr", "accelId", "busId"};
    return names;
  }

  // --- names -----------------------------------------------------------------------------------------
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},       {387, "physicalLane"},     {388, "phyPort"},           {389, "phyChipId"},
        {390, "mdioAddr"},   {391, "accelId"},          {392, "busId"},             {393, "fapId"},
        {394, "lineSerdesConfig"}, {395, "systemSerdesConfig"}, {396, "force40GPcsUp"}, {397, "interruptSticky"},
        {261, "model"},      {303, "configReady"},      {258, "ivolDesc"},
    };
    return names;
  }
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 304, 385, 398, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  static constexpr std::size_t replayedAttributes = 37;

  // --- reader ----------------------------------------------------------------------------------------
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&Bcm84328Config::fapIdIs, &Bcm84328Config::fapId>(393, {9}, 9, 7, "u8:7");
  }

  // --- two processes ---------------------------------------------------------------------------------
  // Own and inherited attributes, the sticky interrupt made here and found on the peer by its
  // identifier, both SerDes children (one changed through itself, one made and removed); the last one
  // tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.phyPortIs(12);
    r.phyChipIdIs(PhyChipId(0x8432));
    r.fapIdIs(9);
    r.force40GPcsUpIs(true);
    r.interruptStickyIs(RegisterGpo::registerGpoIs("sticky1"));
    r.modelIs("bcm84328");
    r.linkStatePollIntervalIs(0.5);
    r.lineSerdesConfigIs(true, false, {1, 2, 3}, {4, 5, 6})->overrideAttenuationIs(true);
    r.systemSerdesConfigIs(false, true, {7, 8, 9}, {10, 11, 12});
    r.systemSerdesConfigDel();
    r.configReadyIs(true);
  }
  static bool changedAll(Record& r) { return r.configReady(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.phyPort() == 12);
    check(r.phyChipId() == PhyChipId(0x8432));
    check(r.fapId() == 9);
    check(r.force40GPcsUp());
    check(r.interruptSticky() && r.interruptSticky()->name() == Zel::Name("sticky1"));
    check(r.model() == Zel::String8("bcm84328"));
    check(r.linkStatePollInterval() == 0.5);
    Zel::Ptr<SerdesConfig> const line = r.lineSerdesConfig();
    check(line != nullptr);
    if (!line) return;
    check(line->txPolarityInverted() && !line->rxPolarityInverted());
    check(line->serdesParams() == SerdesDriveParams(1, 2, 3));
    check(line->overrideAttenuation());
    check(line->parent().ptr() == &r);
    check(!r.systemSerdesConfig());
  }
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {388, 389, 393, 396, 397, 261, 268, 394, 395};
    return ids;
  }

  // --- resynchronisation -----------------------------------------------------------------------------
  static void changeMany(Record& r) {
    r.interruptStickyIs(RegisterGpo::registerGpoIs("stickyR"));
    r.modelIs("m");
    r.phyChipIdIs(PhyChipId(0x1234));
    r.force40GPcsUpIs(true);
    r.diagsModeIs(Hardware::Phy::diagsModePrbs);
    r.phyPortIs(3);
    r.linkStatePollIntervalIs(0.75);
  }
  static std::vector<Zel::AttributeId> const& manyIds() {
    static std::vector<Zel::AttributeId> const ids = {261, 268, 294, 388, 389, 396, 397};
    return ids;
  }
  static constexpr Zel::AttributeId againId = 389;
  static void changeAgain(Record& r) { r.phyChipIdIs(PhyChipId(0x4321)); }
  static bool changedAgain(Record& r) { return r.phyChipId() == PhyChipId(0x4321); }
  static void expectEqual(Record& a, Record& b) {
    EXPECT_EQ(a.phyChipId(), b.phyChipId());
    EXPECT_EQ(a.phyPort(), b.phyPort());
    EXPECT_EQ(a.force40GPcsUp(), b.force40GPcsUp());
    EXPECT_EQ(a.model(), b.model());
    EXPECT_EQ(a.diagsMode(), b.diagsMode());
    EXPECT_EQ(a.linkStatePollInterval(), b.linkStatePollInterval());
    ASSERT_TRUE(a.interruptSticky() && b.interruptSticky());
    EXPECT_EQ(a.interruptSticky()->name(), b.interruptSticky()->name());
  }
};

} // namespace qurveltest
