// The records on their own: constructors, accessors, the own settable mutators and their
// notification pass (one table over the records), the reactor interfaces of both levels, attribute
// names and type objects (tables over the records).
#include <support/RecordCases.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Zel;
using namespace qurveltest;

// A reactor of type R, made and registered on `record`.
template <class R>
Ptr<R> registeredOn(Ptr<PtrInterface const> const& record) {
  Ptr<R> const reactor(new R);
  reactor->isRegisteredNotifieeIs(true);
  reactor->notifierIs(record);
  return reactor;
}

template <class Case>
class RecordMutators : public ::testing::Test {};
TYPED_TEST_SUITE(RecordMutators, RecordCases, RecordCaseNames);

// The own settable mutators of a record, one row each: equal values do nothing, a change is stored,
// counted once and announced once, with its own reactor, to every reactor of the record's interface
// and to none of the base's.
TYPED_TEST(RecordMutators, EveryOwnSettableStoresCountsAndNotifiesOnlyChanges) {
  using Case = TypeParam;
  for (OwnAttribute<typename Case::Record> const& a : Case::own()) {
    if (!a.settable()) continue;
    SCOPED_TRACE(a.name);
    Ptr<typename Case::Record> const record = Case::make();
    auto const first = reactorOn<typename Case::Reactor>(record);
    auto const second = reactorOn<typename Case::Reactor>(record);
    auto const baseOnly = reactorOn<typename Case::BaseReactor>(record);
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

TYPED_TEST(RecordMutators, EveryOwnSettableReportsAThrowingReactorWithItsIdAndGoesOn) {
  using Case = TypeParam;
  for (OwnAttribute<typename Case::Record> const& a : Case::own()) {
    if (!a.settable()) continue;
    SCOPED_TRACE(a.name);
    Ptr<typename Case::Record> const record = Case::make();
    std::vector<std::string> order;
    auto const thrower = reactorOn<typename Case::Reactor>(record, "thrower", &order);
    auto const next = reactorOn<typename Case::Reactor>(record, "next", &order);
    thrower->onCall = [](AttributeId) { throw RangeException("reactor"); };
    a.change(*record);
    EXPECT_EQ(thrower->exceptions, std::vector<AttributeId>{a.id});
    EXPECT_TRUE(next->exceptions.empty());
    EXPECT_EQ(next->calls, std::vector<AttributeId>{a.id});
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(a.changed(*record));
  }
}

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
  for (OwnAttribute<QurvelStatus> const& a : QurvelStatusCase::own()) {
    EXPECT_FALSE(a.changed(*record)) << a.name;
  }
  EXPECT_EQ(record->debugStateSnapshotTimestamp(), 0.0);
  EXPECT_EQ(record->readCount(), baseReads + 1 + 17 + 1);
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_TRUE(record->zelHasAttrLogInterface());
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

TEST(TenGBaseTRecords, ConstructorsKeepEveryArgumentAndTheBoundsStartAtTheirOwnValues) {
  Ptr<Bcm10GBaseTConfig> const config = tenGConfig("tc1");
  EXPECT_EQ(config->name(), Name("tc1"));
  EXPECT_EQ(config->api(), String8("api-1"));
  EXPECT_EQ(config->lane(), 2u);
  EXPECT_EQ(config->mdioAddr(), 0x1fu);
  EXPECT_EQ(config->mdiPairMap(), 0x1bu);
  EXPECT_TRUE(config->longXfi());
  EXPECT_EQ(config->preEmphaisis(), 5u);
  EXPECT_EQ(config->driverCurrent(), 6u);
  EXPECT_EQ(config->preDriverCurrent(), 7u);
  EXPECT_EQ(config->accelId(), Hardware::OskulAccelId(0x7f));
  EXPECT_EQ(config->busId(), Hardware::Mdio::BusId(3));
  EXPECT_EQ(config->fapId(), 0u);
  // Exactly 1.0 and 254.0, not merely close.
  EXPECT_EQ(config->lowerTempBound().value(), 1.0);
  EXPECT_EQ(config->upperTempBound().value(), 254.0);
  EXPECT_FALSE(config->tempSensorConfig());
  EXPECT_EQ(config->writeCount(), 0u);
  // The bounds are not held to each other.
  config->lowerTempBoundIs(Units::Celsius(300.0));
  EXPECT_EQ(config->lowerTempBound(), Units::Celsius(300.0));
  EXPECT_GT(config->lowerTempBound().value(), config->upperTempBound().value());

  Ptr<Bcm10GBaseTStatus> const status = tenGStatus("ts1", config);
  EXPECT_EQ(status->phyConfig().ptr(), config.ptr());
  EXPECT_EQ(status->lane(), 3u);
  for (OwnAttribute<Bcm10GBaseTStatus> const& a : Bcm10GBaseTStatusCase::own()) {
    EXPECT_FALSE(a.changed(*status)) << a.name;
  }
  EXPECT_EQ(status->consecutiveTempReadFailures(), 0u);
  EXPECT_FALSE(status->tempSensorStatus());
}

// The counter's increment: read through the accessor, 32-bit wrap, stored every time without a
// write count, announced only when the value changed, the new value returned.
TEST(TenGBaseTRecords, TheFailureCountersIncrementCountsAReadAndNotifiesOnlyAChange) {
  struct Case {
    std::uint32_t held, delta, returned;
    bool notified;
  };
  Case const cases[] = {
      {5, 0, 5, false},
      {0xffffffffu, 1, 0, true},
      {3, 5, 8, true},
      {0, 0xffffffffu, 0xffffffffu, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.held);
    Ptr<Bcm10GBaseTStatus> const record = tenGStatus();
    record->consecutiveTempReadFailuresIs(c.held);
    auto const reactor = reactorOn<Bcm10GBaseTStatusCase::Reactor>(record);
    std::uint32_t const writes = record->writeCount();
    std::uint32_t const reads = record->readCount();
    EXPECT_EQ(record->consecutiveTempReadFailuresInc(c.delta), c.returned);
    EXPECT_EQ(record->readCount(), reads + 1);
    EXPECT_EQ(record->writeCount(), writes);
    EXPECT_EQ(reactor->calls, c.notified ? std::vector<AttributeId>{397} : std::vector<AttributeId>{});
    EXPECT_EQ(record->consecutiveTempReadFailures(), c.returned);
  }
}

// A sensor reference compares by identity; the entity let go loses its reference before any
// reactor runs.
TEST(TenGBaseTRecords, ASensorReferenceIsReleasedBeforeTheReactorsHearOfTheChange) {
  Ptr<Bcm10GBaseTConfig> const record = tenGConfig();
  Ptr<TempSensorConfig> const sensor = TempSensorConfig::tempSensorConfigIs("ts1");
  record->tempSensorConfigIs(sensor);
  std::uint32_t const held = sensor->references();
  auto const reactor = reactorOn<Bcm10GBaseTConfigCase::Reactor>(record);
  record->tempSensorConfigIs(sensor);  // the same entity: nothing
  EXPECT_TRUE(reactor->calls.empty());
  EXPECT_EQ(record->writeCount(), 1u);
  std::uint32_t seenInReactor = 0;
  reactor->onCall = [&](AttributeId) { seenInReactor = sensor->references(); };
  record->tempSensorConfigIs(Ptr<TempSensorConfig>());
  EXPECT_EQ(reactor->calls, std::vector<AttributeId>{398});
  EXPECT_EQ(seenInReactor, held - 1);
  EXPECT_EQ(record->writeCount(), 2u);
  // A temperature bound is a double: a NaN is a change every time.
  double const nan = std::numeric_limits<double>::quiet_NaN();
  record->upperTempBoundIs(Units::Celsius(nan));
  record->upperTempBoundIs(Units::Celsius(nan));
  record->upperTempBoundIs(Units::Celsius(254.0));
  record->upperTempBoundIs(Units::Celsius(254.0));
  EXPECT_EQ(reactor->calls, (std::vector<AttributeId>{398, 395, 395, 395}));
}

// The version's reactor is the entity reactor's own onVersion(), overridden: the mutator calls it
// once per change on the status record's reactors, and on no reactor of the base's interface alone.
TEST(Bcm84328Records, TheVersionNotifiesTheEntityReactorsOwnSlot) {
  struct StatusReactor : Bcm84328Status::NotifieeConst {
    unsigned versions = 0;
    void onVersion() override { ++versions; }
  };
  struct BaseReactor : PhyStatus::NotifieeConst {
    unsigned versions = 0;
    void onVersion() override { ++versions; }
  };
  Ptr<Bcm84328Status> const record = bcm84328Status();
  Ptr<StatusReactor> const reactor = registeredOn<StatusReactor>(record);
  Ptr<BaseReactor> const base = registeredOn<BaseReactor>(record);
  record->versionIs(Bcm84328Version(Bcm84328Version::a0));
  record->versionIs(Bcm84328Version(Bcm84328Version::a0));
  record->versionIs(Bcm84328Version(Bcm84328Version::b0));
  record->pmdControlIs(1);  // another attribute is not the version
  EXPECT_EQ(reactor->versions, 2u);
  EXPECT_EQ(base->versions, 0u);
  EXPECT_EQ(record->version(), Bcm84328Version(Bcm84328Version::b0));
  // One slot: a call through the entity's interface is the status reactor's.
  static_cast<Entity::NotifieeConst&>(*reactor).onVersion();
  EXPECT_EQ(reactor->versions, 3u);
}

// A record's list may hold reactors of other records' levels: a change of a derived level's attribute
// reaches the reactors of that level, and one of the root level's reaches every reactor.
TEST(QurvelRecords, ADerivedLevelsChangeReachesOnlyThatLevelsReactors) {
  struct QurvelReactor : QurvelStatus::NotifieeConst {
    unsigned alarms = 0, ouis = 0;
    void onRxAlarm() override { ++alarms; }
    void onPhyOui() override { ++ouis; }
  };
  struct SiblingReactor : Bcm84328Status::NotifieeConst {
    unsigned versions = 0, ouis = 0;
    void onVersion() override { ++versions; }
    void onPhyOui() override { ++ouis; }
  };
  Ptr<QurvelStatus> const record = status();
  Ptr<SiblingReactor> const sibling = registeredOn<SiblingReactor>(record);
  Ptr<QurvelReactor> const own = registeredOn<QurvelReactor>(record);
  ASSERT_EQ(record->zelNotifiees().memberCount(), 2u);
  record->rxAlarmIs(3);
  record->phyOuiIs(U22(7));
  EXPECT_EQ(own->alarms, 1u);
  EXPECT_EQ(own->ouis, 1u);
  EXPECT_EQ(sibling->versions, 0u);
  EXPECT_EQ(sibling->ouis, 1u);
}

// The destructor lets the referee go first: an entity held only by the record goes with it.
TEST(Bcm84328Records, TheStickyInterruptIsReleasedWithTheRecord) {
  Ptr<RegisterGpo> sticky = RegisterGpo::registerGpoIs("sticky3");
  Ptr<Bcm84328Config> record = bcm84328Config();
  record->interruptStickyIs(sticky);
  std::uint32_t const held = sticky->references();
  record = nullptr;
  EXPECT_EQ(sticky->references(), held - 1);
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

template <class Case>
class RecordNames : public ::testing::Test {};
TYPED_TEST_SUITE(RecordNames, RecordCases, RecordCaseNames);

TYPED_TEST(RecordNames, AttributeNamesOwnThenTheBases) {
  using Case = TypeParam;
  Ptr<typename Case::Record> const record = Case::make();
  for (AttributeName const& row : Case::attributeNames()) {
    EXPECT_EQ(record->attributeString(row.id).stdString(), row.name) << row.id;
  }
  // Every id that is not the record's own gets the base's answer, whatever it is.
  for (AttributeId id : Case::baseIds()) {
    EXPECT_EQ(record->attributeString(id), record->Case::Base::attributeString(id)) << id;
  }
}

TYPED_TEST(RecordNames, TheTypeObjectIsMadeOnceAndListedByItsBase) {
  using Case = TypeParam;
  static Ptr<typename Case::Record> const record = Case::make();
  ZelType* const type = Case::Record::_fwkType();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(Case::Record::_fwkType(), type);
  EXPECT_EQ(record->fwkType(), type);
  EXPECT_EQ(type->bareName(), Name(Case::name));
  EXPECT_EQ(type->baseRaw(), Case::Base::_fwkType());
  EXPECT_EQ(Case::Base::_fwkType()->baseRaw(), Entity::_fwkType());
  unsigned listed = 0;
  for (auto it = Case::Base::_fwkType()->derivedTypeQ().iterator(); it; ++it) {
    if (it.ptr().ptr() == type) ++listed;
  }
  EXPECT_EQ(listed, 1u);
}

template <class... Cases>
std::vector<ZelType*> typeObjectsOf(::testing::Types<Cases...>*) {
  return {Cases::Record::_fwkType()...};
}

TEST(RecordTypeObjects, EveryRecordHasItsOwn) {
  std::vector<ZelType*> const types = typeObjectsOf(static_cast<RecordCases*>(nullptr));
  for (std::size_t i = 0; i < types.size(); ++i) {
    for (std::size_t j = i + 1; j < types.size(); ++j) {
      EXPECT_NE(types[i], types[j]) << i << " " << j;
    }
  }
}

} // namespace
