// The stand-in PHY base records: constructors, the counters, the enumeration that the status record
// carries, attribute names and the base-level children.
#include <PlatformRecords.h>

#include <Zel/Exception.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

namespace {

using Hardware::Phy::PhyConfig;
using Hardware::Phy::PhyStatus;

Zel::Ptr<PhyConfig> phyConfig() {
  return new PhyConfig(Zel::Name("cfg"), MdioIvol::IvolDesc::ivolDescIs("ivol"), Zel::String8("api"),
                       Zel::String8("blob"));
}

Zel::Ptr<PhyStatus> phyStatus(Zel::Ptr<PhyConfig> const& config = {}) {
  return new PhyStatus(Zel::Name("st"), Hardware::Phy::clause22, config,
                       Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("et"));
}

TEST(PlatformRecords, PhyStateFamilyLivesInThePhyStatusRecord) {
  EXPECT_EQ(PhyStatus::PhyStateInstance(3u), PhyStatus::phyStateUp);
  EXPECT_THROW(PhyStatus::PhyStateInstance(5u), Zel::RangeException);
  EXPECT_EQ(PhyStatus::stringValue(PhyStatus::phyStateFault), "phyStateFault");
  EXPECT_EQ(Zel::strepToValue<PhyStatus::PhyState>(valueToStrep(PhyStatus::phyStateDown)), PhyStatus::phyStateDown);
  EXPECT_EQ(PhyStatus::_fwkType_PhyState()->bareName(), Zel::Name("PhyState"));
}

TEST(PlatformRecords, ConstructorsKeepTheirArguments) {
  Zel::Ptr<PhyConfig> const config = phyConfig();
  EXPECT_EQ(config->name(), Zel::Name("cfg"));
  EXPECT_EQ(config->ivolDesc()->name(), Zel::Name("ivol"));
  EXPECT_EQ(config->api(), Zel::String8("api"));
  EXPECT_EQ(config->minBlobVersion(), Zel::String8("blob"));
  EXPECT_EQ(config->model(), Zel::String8());
  EXPECT_EQ(config->diagsMode(), Hardware::Phy::diagsModeNone);
  Zel::Ptr<PhyStatus> const status = phyStatus(config);
  EXPECT_EQ(status->mdioClause(), Hardware::Phy::clause22);
  EXPECT_EQ(status->phyConfig(), config);
  EXPECT_EQ(status->ethIntfStatus()->name(), Zel::Name("et"));
  EXPECT_EQ(status->phyState(), PhyStatus::phyStateUnknown);
  EXPECT_EQ(status->phyOui(), U22(0));
}

// Counters add with wrap-around in their own width and answer the sum.
TEST(PlatformRecords, CountersWrapInTheirWidth) {
  Zel::Ptr<PhyStatus> const status = phyStatus();
  status->phyConfigVersionIs(0xfffe);
  EXPECT_EQ(status->phyConfigVersionInc(3), 1u);  // u16
  EXPECT_EQ(status->phyConfigVersion(), 1u);
  status->resetCountIs(0xffffffffu);
  EXPECT_EQ(status->resetCountInc(1), 0u);  // u32
  Zel::Ptr<PhyConfig> const config = phyConfig();
  EXPECT_EQ(config->diagsModeEpochInc(5), 5u);
  EXPECT_EQ(config->diagsModeEpoch(), 5u);
}

TEST(PlatformRecords, AttributeNamesAndTypeObjects) {
  struct Row {
    Zel::AttributeId id;
    char const* name;
  };
  Zel::Ptr<PhyConfig> const config = phyConfig();
  for (Row const& row : {Row{258, "ivolDesc"}, Row{259, "api"}, Row{260, "minBlobVersion"}, Row{261, "model"},
                         Row{297, "overrideEthIntfConfig"}, Row{303, "configReady"}, Row{269, ""}}) {
    EXPECT_EQ(config->attributeString(row.id).stdString(), row.name) << row.id;
  }
  Zel::Ptr<PhyStatus> const status = phyStatus();
  for (Row const& row : {Row{258, "mdioClause"}, Row{261, "xcvrStatus"}, Row{262, ""}, Row{263, "phyState"},
                         Row{297, "tenGBaseTDebugState"}, Row{362, "anegDebugState"},
                         Row{378, "phyConfigVersionInHw"}, Row{379, ""}}) {
    EXPECT_EQ(status->attributeString(row.id).stdString(), row.name) << row.id;
  }
  EXPECT_EQ(PhyConfig::_fwkType()->bareName(), Zel::Name("PhyConfig"));
  EXPECT_EQ(PhyStatus::_fwkType()->bareName(), Zel::Name("PhyStatus"));
  EXPECT_EQ(PhyConfig::_fwkType()->baseRaw(), Zel::Entity::_fwkType());
  EXPECT_EQ(PhyStatus::_fwkType()->baseRaw(), Zel::Entity::_fwkType());
  EXPECT_EQ(config->fwkType(), PhyConfig::_fwkType());
}

// The base-level children: made from their constructor argument, owned, removed.
TEST(PlatformRecords, ChildrenAreMadeFromTheirArgumentAndOwned) {
  Zel::Ptr<PhyConfig> const config = phyConfig();
  Zel::Ptr<Hardware::Phy::EthIntfConfigOverride> const made = config->overrideEthIntfConfigIs(Imvex::IntfId(4));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->intfId(), Imvex::IntfId(4));
  EXPECT_EQ(config->overrideEthIntfConfig(), made);
  EXPECT_EQ(made->parent().ptr(), config.ptr());
  EXPECT_EQ(config->overrideEthIntfConfigIs(Imvex::IntfId(4)), made);  // equal: the same child
  EXPECT_EQ(config->overrideEthIntfConfigDel(), made);
  EXPECT_FALSE(config->overrideEthIntfConfig());
  EXPECT_FALSE(made->parent());

  Zel::Ptr<PhyStatus> const status = phyStatus();
  Zel::Ptr<Hardware::Phy::AnegDebugState> const aneg = status->anegDebugStateIs(Zel::Name("aneg"));
  EXPECT_EQ(aneg->name(), Zel::Name("aneg"));
  EXPECT_EQ(status->tenGBaseTDebugStateIs(Zel::Name("t"))->name(), Zel::Name("t"));
  EXPECT_FALSE(status->tenGBaseTDebugStateDel()->parent());
}

} // namespace
