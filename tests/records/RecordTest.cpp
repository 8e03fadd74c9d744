// The base records on their own: constructors, accessors, the scalar mutators and their
// notification pass, the reactor interfaces of both levels, attribute names and type objects.
#include "Records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Zel;
using namespace recordstest;

TEST(QurvelRecords, ConfigConstructorGivesTheBaseItsArgumentsAndKeepsItsOwn) {
  Ptr<MdioIvol::IvolDesc> const ivol = MdioIvol::IvolDesc::ivolDescIs("ivol0");
  // The constructor checks no range: 0x80 is refused only when a record is rebuilt from the log.
  Ptr<QurvelConfig> const record = config("cfg7", ivol, 0x80);
  EXPECT_EQ(record->name(), Name("cfg7"));
  EXPECT_EQ(record->readCount(), 0u);
  EXPECT_EQ(record->ivolDesc(), ivol);
  EXPECT_EQ(record->api(), String8("api-1"));
  EXPECT_EQ(record->minBlobVersion(), String8("blob-2"));
  std::uint32_t const baseReads = record->readCount();
  EXPECT_EQ(record->lane(), 1u);
  EXPECT_EQ(record->physicalLane(), 5u);
  EXPECT_EQ(record->mdioAddr(), 0x1fu);
  EXPECT_EQ(record->accelId(), Hardware::OskulAccelId(0x80));
  EXPECT_EQ(record->busId(), Hardware::Mdio::BusId(3));
  EXPECT_EQ(record->fapId(), 0u);
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_FALSE(record->systemSerdesConfig());
  EXPECT_EQ(record->readCount(), baseReads + 8);  // one per own accessor
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_FALSE(record->parent());
  EXPECT_TRUE(record->zelHasAttrLogInterface());
}

TEST(QurvelRecords, StatusConstructorGivesTheBaseItsArgumentsAndStartsAtZero) {
  Ptr<QurvelConfig> const phyConfig = config();
  Ptr<Interface::EthPhyIntfStatus> const eth = Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("et1");
  Ptr<QurvelStatus> const record = status("st3", phyConfig, eth);
  EXPECT_EQ(record->name(), Name("st3"));
  EXPECT_EQ(record->mdioClause(), Hardware::Phy::clause45);
  EXPECT_EQ(record->phyConfig().ptr(), phyConfig.ptr());
  EXPECT_EQ(record->ethIntfStatus(), eth);
  std::uint32_t const baseReads = record->readCount();
  EXPECT_EQ(record->lane(), 2u);
  for (StatusAttribute const& a : statusAttributes()) {
    EXPECT_FALSE(a.changed(*record)) << a.name;
  }
  EXPECT_EQ(record->debugStateSnapshotTimestamp(), 0.0);
  EXPECT_EQ(record->readCount(), baseReads + 1 + 17 + 1);
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_TRUE(record->zelHasAttrLogInterface());
}

// The own scalar mutators of the status record, one row each: equal values do nothing, a change is
// stored, counted once and announced once, with its own reactor, to every reactor of the record's
// interface and to none of the base's.
TEST(QurvelRecords, EveryStatusMutatorStoresCountsAndNotifiesOnlyChanges) {
  for (StatusAttribute const& a : statusAttributes()) {
    SCOPED_TRACE(a.name);
    Ptr<QurvelStatus> const record = status();
    Ptr<StatusReactor> const first = reactorOn<StatusReactor>(record);
    Ptr<StatusReactor> const second = reactorOn<StatusReactor>(record);
    Ptr<BaseStatusReactor> const baseOnly = reactorOn<BaseStatusReactor>(record);
    a.restore(*record);  // the initial value
    EXPECT_EQ(record->writeCount(), 0u);
    EXPECT_TRUE(first->calls.empty());
    a.change(*record);
    EXPECT_TRUE(a.changed(*record));
    EXPECT_EQ(record->writeCount(), 1u);
    EXPECT_EQ(first->calls, std::vector<AttributeId>{a.id});
    EXPECT_EQ(second->calls, std::vector<AttributeId>{a.id});
    EXPECT_TRUE(baseOnly->calls.empty());
    a.change(*record);  // the same value again
    EXPECT_EQ(record->writeCount(), 1u);
    EXPECT_EQ(first->calls.size(), 1u);
    a.restore(*record);
    EXPECT_FALSE(a.changed(*record));
    EXPECT_EQ(record->writeCount(), 2u);
    EXPECT_EQ(first->calls, (std::vector<AttributeId>{a.id, a.id}));
  }
}

TEST(QurvelRecords, EveryStatusMutatorReportsAThrowingReactorWithItsIdAndGoesOn) {
  for (StatusAttribute const& a : statusAttributes()) {
    SCOPED_TRACE(a.name);
    Ptr<QurvelStatus> const record = status();
    std::vector<std::string> order;
    Ptr<StatusReactor> const thrower = reactorOn<StatusReactor>(record, "thrower", &order);
    Ptr<StatusReactor> const next = reactorOn<StatusReactor>(record, "next", &order);
    thrower->onCall = [](AttributeId) { throw RangeException("reactor"); };
    a.change(*record);
    EXPECT_EQ(thrower->exceptions, std::vector<AttributeId>{a.id});
    EXPECT_TRUE(next->exceptions.empty());
    EXPECT_EQ(next->calls, std::vector<AttributeId>{a.id});
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(a.changed(*record));
  }
}

TEST(QurvelRecords, FapIdMutatorAndItsReactors) {
  Ptr<QurvelConfig> const record = config();
  record->fapIdIs(0);
  EXPECT_EQ(record->writeCount(), 0u);
  record->fapIdIs(9);  // no reactor: stored and counted
  EXPECT_EQ(record->fapId(), 9u);
  EXPECT_EQ(record->writeCount(), 1u);

  std::vector<std::string> order;
  Ptr<ConfigReactor> const constReactor = reactorOn<ConfigReactor>(record, "const", &order);
  Ptr<ConfigReactorOf<QurvelConfig::Notifiee>> const notifiee =
      reactorOn<ConfigReactorOf<QurvelConfig::Notifiee>>(record, "notifiee", &order);
  Ptr<BaseConfigReactor> const baseOnly = reactorOn<BaseConfigReactor>(record, "base", &order);
  record->fapIdIs(10);
  EXPECT_EQ(constReactor->calls, std::vector<AttributeId>{391});
  EXPECT_EQ(notifiee->calls, std::vector<AttributeId>{391});
  EXPECT_TRUE(baseOnly->calls.empty());
  EXPECT_EQ(order, (std::vector<std::string>{"const", "notifiee"}));
  EXPECT_EQ(record->writeCount(), 2u);
}

// A reactor of either interface that overrides nothing takes every call and does nothing.
TEST(QurvelRecords, ReactorsThatOverrideNothingTakeEveryCall) {
  Ptr<QurvelConfig> const record = config();
  Ptr<QurvelConfig::NotifieeConst> const quiet(new QurvelConfig::NotifieeConst);
  quiet->isRegisteredNotifieeIs(true);
  quiet->notifierIs(Ptr<PtrInterface const>(record));
  Ptr<QurvelStatus> const statusRecord = status();
  Ptr<QurvelStatus::Notifiee> const quietStatus(new QurvelStatus::Notifiee);
  quietStatus->isRegisteredNotifieeIs(true);
  quietStatus->notifierIs(Ptr<PtrInterface const>(statusRecord));
  record->fapIdIs(1);
  record->modelIs("m");
  statusRecord->rxAlarmIs(1);
  statusRecord->resetCountIs(1);
  EXPECT_EQ(record->fapId(), 1u);
  EXPECT_EQ(statusRecord->rxAlarm(), 1u);
}

TEST(QurvelRecords, DoublesCompareByIeeeEquality) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  Ptr<QurvelStatus> const record = status();
  Ptr<StatusReactor> const reactor = reactorOn<StatusReactor>(record);
  record->debugStateSnapshotTimestampIs(-0.0);  // equals the initial +0.0
  EXPECT_TRUE(reactor->calls.empty());
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_FALSE(std::signbit(record->debugStateSnapshotTimestamp()));
  record->debugStateSnapshotTimestampIs(nan);
  record->debugStateSnapshotTimestampIs(nan);  // a NaN never equals the stored NaN
  EXPECT_EQ(reactor->calls, (std::vector<AttributeId>{403, 403}));
  EXPECT_EQ(record->writeCount(), 2u);
  EXPECT_TRUE(std::isnan(record->debugStateSnapshotTimestamp()));
  record->debugStateSnapshotTimestampIs(2.0);
  record->debugStateSnapshotTimestampIs(2.0);
  EXPECT_EQ(reactor->calls.size(), 3u);
}

// A failing failure report leaves the mutator: the value stays stored and counted, and the
// reactors after it are not called.
TEST(QurvelRecords, AThrowingFailureReportLeavesTheMutatorWithTheValueStored) {
  Ptr<QurvelConfig> const record = config();
  Ptr<ConfigReactor> const thrower = reactorOn<ConfigReactor>(record);
  Ptr<ConfigReactor> const later = reactorOn<ConfigReactor>(record);
  thrower->onCall = [](AttributeId) { throw RangeException("reactor"); };
  thrower->failExceptionReport = true;
  EXPECT_THROW(record->fapIdIs(4), RangeException);
  EXPECT_EQ(record->fapId(), 4u);
  EXPECT_EQ(record->writeCount(), 1u);
  EXPECT_EQ(thrower->exceptions, std::vector<AttributeId>{391});
  EXPECT_TRUE(later->calls.empty());
  // The snapshot was released: the reactors keep their own counts only.
  thrower->onCall = nullptr;
  thrower->failExceptionReport = false;
  record->fapIdIs(5);
  EXPECT_EQ(later->calls, std::vector<AttributeId>{391});
}

TEST(QurvelRecords, AReactorDroppedDuringThePassIsPassedOver) {
  Ptr<QurvelStatus> const record = status();
  std::vector<std::string> order;
  Ptr<StatusReactor> const first = reactorOn<StatusReactor>(record, "first", &order);
  Ptr<StatusReactor> dropped = reactorOn<StatusReactor>(record, "dropped", &order);
  Ptr<StatusReactor> const last = reactorOn<StatusReactor>(record, "last", &order);
  Ptr<StatusReactor> kept = reactorOn<StatusReactor>(record, "kept", &order);
  Ptr<StatusReactor> const keeper = kept;  // unregistered but still held: the snapshot calls it
  first->onCall = [&](AttributeId) {
    dropped = nullptr;  // only the snapshot holds it now
    kept->notifierIs(Ptr<PtrInterface const>());
    kept = nullptr;
  };
  record->opticalCfgIs(1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last", "kept"}));
  order.clear();
  first->onCall = nullptr;
  record->opticalCfgIs(2);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(record->zelNotifiees().memberCount(), 2u);
}

// The base level's mutators notify the derived record's reactors through the same list, and the
// base's own interface receives them too.
TEST(QurvelRecords, InheritedMutatorsNotifyTheRecordsReactors) {
  Ptr<QurvelConfig> const configRecord = config();
  Ptr<ConfigReactor> const configReactor = reactorOn<ConfigReactor>(configRecord);
  Ptr<BaseConfigReactor> const configBase = reactorOn<BaseConfigReactor>(configRecord);
  configRecord->modelIs("bcm84740");
  configRecord->modelIs("bcm84740");
  configRecord->linkStatePollIntervalIs(0.5);
  configRecord->diagsModeIs(Hardware::Phy::diagsModePrbs);
  Ptr<Fru::Gpo> const gpo = Fru::Gpo::gpoIs("gpo1");
  configRecord->resetIs(gpo);
  EXPECT_EQ(configRecord->model(), String8("bcm84740"));
  EXPECT_EQ(configRecord->reset(), gpo);
  std::vector<AttributeId> const expected{261, 268, 294, 264};
  EXPECT_EQ(configReactor->calls, expected);
  EXPECT_EQ(configBase->calls, expected);

  // A counter adds with wrap-around, answers the sum and leaves the write counter alone.
  std::uint32_t const writes = configRecord->writeCount();
  EXPECT_EQ(configRecord->diagsModeEpochInc(0xffffffffu), 0xffffffffu);
  EXPECT_EQ(configRecord->diagsModeEpochInc(2), 1u);
  EXPECT_EQ(configRecord->diagsModeEpochInc(0), 1u);  // unchanged: nobody is told
  EXPECT_EQ(configRecord->writeCount(), writes);
  EXPECT_EQ(configReactor->calls.size(), expected.size() + 2);

  Ptr<QurvelStatus> const statusRecord = status();
  Ptr<StatusReactor> const statusReactor = reactorOn<StatusReactor>(statusRecord);
  Ptr<BaseStatusReactor> const statusBase = reactorOn<BaseStatusReactor>(statusRecord);
  statusRecord->resetCountIs(5);
  EXPECT_EQ(statusRecord->resetCountInc(2), 7u);
  statusRecord->phyStateIs(PhyStatus::phyStateUp);
  statusRecord->phyOuiIs(U22(0x3fffff));
  statusRecord->nextPhyEntityFullNameIs("phy/next");
  EXPECT_EQ(statusRecord->phyConfigVersionInc(1), 1u);
  statusRecord->rxAlarmIs(1);  // own: the base's interface is passed over
  EXPECT_EQ(statusReactor->calls, (std::vector<AttributeId>{272, 272, 263, 265, 370, 377, 388}));
  EXPECT_EQ(statusBase->calls, (std::vector<AttributeId>{272, 272, 263, 265, 370, 377}));
  EXPECT_EQ(statusRecord->phyState(), PhyStatus::phyStateUp);
  EXPECT_EQ(statusRecord->nextPhyEntityFullName(), String8("phy/next"));
  EXPECT_THROW(statusRecord->phyOuiIs(U22(0x400000)), RangeException);
}

TEST(QurvelRecords, AttributeNamesOwnThenTheBases) {
  struct Row {
    AttributeId id;
    char const* name;
  };
  Ptr<QurvelConfig> const configRecord = config();
  for (Row const& row : {Row{386, "lane"}, Row{387, "physicalLane"}, Row{388, "mdioAddr"}, Row{389, "accelId"},
                         Row{390, "busId"}, Row{391, "fapId"}, Row{392, "lineSerdesConfig"},
                         Row{393, "systemSerdesConfig"}, Row{261, "model"}, Row{303, "configReady"},
                         Row{258, "ivolDesc"}}) {
    EXPECT_EQ(configRecord->attributeString(row.id).stdString(), row.name) << row.id;
  }
  Ptr<QurvelStatus> const statusRecord = status();
  for (Row const& row : {Row{386, "lane"}, Row{387, "mode40GConfigured"}, Row{395, "opticalCfg"},
                         Row{399, "anCL73Status"}, Row{403, "debugStateSnapshotTimestamp"},
                         Row{378, "phyConfigVersionInHw"}, Row{261, "xcvrStatus"}, Row{259, "phyConfig"}}) {
    EXPECT_EQ(statusRecord->attributeString(row.id).stdString(), row.name) << row.id;
  }
  // Every id that is not the record's own gets the base's answer, whatever it is.
  for (AttributeId id : {154, 262, 304, 379, 385, 404, 1000}) {
    EXPECT_EQ(configRecord->attributeString(id), configRecord->PhyConfig::attributeString(id)) << id;
    EXPECT_EQ(statusRecord->attributeString(id), statusRecord->PhyStatus::attributeString(id)) << id;
  }
  EXPECT_EQ(statusRecord->attributeString(391).stdString(), "bcmRes1c805");  // the same id, another record
}

TEST(QurvelRecords, TypeObjectsAreMadeOnceAndListedByTheirBase) {
  struct Row {
    char const* name;
    ZelType* (*accessor)();
    ZelType* (*base)();
    ZelType const* (*ofRecord)();
  };
  static Ptr<QurvelConfig> const configRecord = config();
  static Ptr<QurvelStatus> const statusRecord = status();
  for (Row const& row : {Row{"QurvelConfig", &QurvelConfig::_fwkType, &PhyConfig::_fwkType,
                             [] { return configRecord->fwkType(); }},
                         Row{"QurvelStatus", &QurvelStatus::_fwkType, &PhyStatus::_fwkType,
                             [] { return statusRecord->fwkType(); }}}) {
    SCOPED_TRACE(row.name);
    ZelType* const type = row.accessor();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(row.accessor(), type);
    EXPECT_EQ(row.ofRecord(), type);
    EXPECT_EQ(type->bareName(), Name(row.name));
    EXPECT_EQ(type->baseRaw(), row.base());
    EXPECT_EQ(row.base()->baseRaw(), Entity::_fwkType());
    unsigned listed = 0;
    for (auto it = row.base()->derivedTypeQ().iterator(); it; ++it) {
      if (it.ptr().ptr() == type) ++listed;
    }
    EXPECT_EQ(listed, 1u);
  }
  EXPECT_NE(QurvelConfig::_fwkType(), QurvelStatus::_fwkType());
}

} // namespace
