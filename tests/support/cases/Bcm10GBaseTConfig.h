// The case of Hardware::Qurvel::Bcm10GBaseTConfig for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <HwQurvel10GBaseT.h>

#include <gtest/gtest.h>

namespace qurveltest {

using Hardware::Qurvel::Bcm10GBaseTConfig;
using Environment::Temperature::TempSensorConfig;

inline Zel::Ptr<Bcm10GBaseTConfig> tenGConfig(Zel::Name name = "tcfg0", Zel::Ptr<MdioIvol::IvolDesc> const& ivol = {}) {
  return new Bcm10GBaseTConfig(name, ivol, Zel::String8("api-1"), Zel::String8("blob-2"), 2, 0x1f, 0x1b, true, 5, 6,
                               7, Hardware::OskulAccelId(0x7f), Hardware::Mdio::BusId(3));
}

template <class Base>
struct TenGConfigReactorOf : PhyConfigReactors<Base> {
  void onFapId() override { this->hit(387); }
  void onLowerTempBound() override { this->hit(394); }
  void onUpperTempBound() override { this->hit(395); }
  void onTempSensorConfig() override { this->hit(398); }
};

struct Bcm10GBaseTConfigCase : ConfigKind {
  using Record = Bcm10GBaseTConfig;
  using Reactor = TenGConfigReactorOf<Bcm10GBaseTConfig::NotifieeConst>;
  static constexpr char const* name = "Bcm10GBaseTConfig";

  static Zel::Ptr<Record> make(Zel::Name recordName = "tcfg0") { return tenGConfig(recordName); }
  // A record whose every writer has something to write: a sensor to refer to.
  static Zel::Ptr<Record> makeFull() {
    Zel::Ptr<Record> record = make();
    record->tempSensorConfigIs(TempSensorConfig::tempSensorConfigIs("ts0"));
    return record;
  }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using C = Bcm10GBaseTConfig;
    using A = Bcm10GBaseTConfig::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&C::fapIdIs, &C::fapId, &A::onFapId>(387, "fapId", 9),
        // The bounds start at 1.0 and 254.0, not at zero.
        settable<&C::lowerTempBoundIs, &C::lowerTempBound, &A::onLowerTempBound>(394, "lowerTempBound",
                                                                                Units::Celsius(-40.5), 1.0),
        settable<&C::upperTempBoundIs, &C::upperTempBound, &A::onUpperTempBound>(395, "upperTempBound",
                                                                                Units::Celsius(125.0), 254.0),
        settable<&C::tempSensorConfigIs, &C::tempSensorConfig, &A::onTempSensorConfig>(
            398, "tempSensorConfig", TempSensorConfig::tempSensorConfigIs("ts1")),
    };
    return table;
  }
  // The own constructor parameters: no writer.
  static std::vector<char const*> const& constructorArguments() {
    static std::vector<char const*> const names = {"lane",          "mdioAddr",         "mdiPairMap", "longXfi",
                                                   "preEmphaisis",  "driverCurrent",    "preDriverCurrent",
                                                   "accelId",       "busId"};
    return names;
  }

  // --- names -----------------------------------------------------------------------------------------
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},          {387, "fapId"},          {388, "mdioAddr"},         {389, "mdiPairMap"},
        {390, "longXfi"},       {391, "preEmphaisis"},   {392, "driverCurrent"},    {393, "preDriverCurrent"},
        {394, "lowerTempBound"}, {395, "upperTempBound"}, {396, "accelId"},         {397, "busId"},
        {398, "tempSensorConfig"}, {261, "model"},       {303, "configReady"},      {258, "ivolDesc"},
    };
    return names;
  }
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 304, 385, 399, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  static constexpr std::size_t replayedAttributes = 34;

  // --- reader ----------------------------------------------------------------------------------------
  // A temperature: one double on the wire (1.5), written back as one (7.0).
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&Bcm10GBaseTConfig::lowerTempBoundIs, &Bcm10GBaseTConfig::lowerTempBound>(
        394, {0x3f, 0xf8, 0, 0, 0, 0, 0, 0}, 1.5, 7.0, "dbl:4619567317775286272");
  }

  // --- two processes ---------------------------------------------------------------------------------
  // Own and inherited attributes, both temperature bounds, the sensor reference, a string and the
  // base's counter; the last one tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.fapIdIs(9);
    r.lowerTempBoundIs(Units::Celsius(-40.5));
    r.upperTempBoundIs(Units::Celsius(125.0));
    r.tempSensorConfigIs(TempSensorConfig::tempSensorConfigIs("ts1"));
    r.linkStatePollIntervalIs(2.5);
    r.modelIs("bcm84891");
    r.diagsModeEpochInc(2);
    r.configReadyIs(true);
  }
  static bool changedAll(Record& r) { return r.configReady(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.fapId() == 9);
    check(r.lowerTempBound() == Units::Celsius(-40.5));
    check(r.upperTempBound() == Units::Celsius(125.0));
    check(r.tempSensorConfig() && r.tempSensorConfig()->name() == Zel::Name("ts1"));
    check(r.linkStatePollInterval() == 2.5);
    check(r.model() == Zel::String8("bcm84891"));
    check(r.diagsModeEpoch() == 2);
  }
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {387, 394, 395, 398, 268, 261, 295};
    return ids;
  }

  // --- resynchronisation -----------------------------------------------------------------------------
  static void changeMany(Record& r) {
    r.upperTempBoundIs(Units::Celsius(99.5));
    r.modelIs("m");
    r.tempSensorConfigIs(TempSensorConfig::tempSensorConfigIs("tsr"));
    r.fapIdIs(4);
    r.diagsModeIs(Hardware::Phy::diagsModePrbs);
    r.lowerTempBoundIs(Units::Celsius(-5.0));
    r.linkStatePollIntervalIs(0.75);
  }
  static std::vector<Zel::AttributeId> const& manyIds() {
    static std::vector<Zel::AttributeId> const ids = {261, 268, 294, 387, 394, 395, 398};
    return ids;
  }
  static constexpr Zel::AttributeId againId = 394;
  static void changeAgain(Record& r) { r.lowerTempBoundIs(Units::Celsius(-6.0)); }
  static bool changedAgain(Record& r) { return r.lowerTempBound() == Units::Celsius(-6.0); }
  static void expectEqual(Record& a, Record& b) {
    EXPECT_EQ(a.upperTempBound(), b.upperTempBound());
    EXPECT_EQ(a.lowerTempBound(), b.lowerTempBound());
    EXPECT_EQ(a.model(), b.model());
    EXPECT_EQ(a.fapId(), b.fapId());
    EXPECT_EQ(a.diagsMode(), b.diagsMode());
    EXPECT_EQ(a.linkStatePollInterval(), b.linkStatePollInterval());
    ASSERT_TRUE(a.tempSensorConfig() && b.tempSensorConfig());
    EXPECT_EQ(a.tempSensorConfig()->name(), b.tempSensorConfig()->name());
  }
};

} // namespace qurveltest
