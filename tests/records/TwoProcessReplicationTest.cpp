// The road of one change between two processes joined by a socket pair: a change made in one process
// is written, carried over the socket pair and applied in the other, whose reactors hear of it and
// which echoes nothing back (one table over the records); records that travel without their parent
// arrive as creation records and are rebuilt, with the entities they refer to resolved on the peer.
#include <support/RecordCases.h>
#include <support/TwoProcesses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;

// A side's own state is out once its mount pass has ended and every byte has gone.
bool ownStateOut(FdConnector& side) { return side.demuxer()->flowOutCount() == 0 && side.out()->pendingBytes() == 0; }

template <class T>
bool contains(std::vector<T> const& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Both sides mount their record, and each one's mount sends its state. The remote side announces the
// end of its state with a change of the ready attribute, which follows that state on the stream; the
// local side changes nothing before it has arrived, or the remote state would overwrite the changes.
template <class R>
void remoteReady(FdConnector& side, Checks& check, Ptr<R> const& mine, std::function<void()> const& markReady) {
  side.demuxer()->mountIs(Ptr<Entity>(mine));
  check(side.runUntil([&] { return ownStateOut(side) && side.demuxer()->recordsHandled() != 0; }, waitLimit));
  markReady();
  check(side.runUntil([&] { return ownStateOut(side); }, waitLimit));
}

template <class Case>
class RecordTwoProcesses : public ::testing::Test {};
TYPED_TEST_SUITE(RecordTwoProcesses, RecordCases, RecordCaseNames);

// The remote process checks what arrived and that nothing went back; this one, that nothing echoed.
TYPED_TEST(RecordTwoProcesses, ChangesOwnAndInheritedArriveWithoutEcho) {
  using Case = TypeParam;
  using Record = typename Case::Record;
  inTwoProcesses(
      [](FdConnector& side) {
        Checks check;
        Ptr<Record> const mine = Case::make();
        auto const watcher = reactorOn<typename Case::Reactor>(mine);
        remoteReady(side, check, mine, [&] { Case::markReady(*mine); });
        auto const committed = side.out()->committedRecords();
        check(side.runUntil([&] { return Case::changedAll(*mine); }, waitLimit));  // the last change sent
        Case::checkChanges(*mine, check);
        for (AttributeId id : Case::heard()) {
          check(contains(watcher->calls, id));
        }
        check(watcher->exceptions.empty());
        check(side.out()->committedRecords() == committed);  // nothing went back
        return check.code();
      },
      [](FdConnector& side, std::function<bool()> const& remoteEnded) {
        Ptr<Record> const mine = Case::make();
        side.demuxer()->mountIs(Ptr<Entity>(mine));
        ASSERT_TRUE(side.runUntil([&] { return Case::ready(*mine); }, waitLimit));
        auto const handled = side.demuxer()->recordsHandled();
        Case::changeAll(*mine);
        side.runUntil(remoteEnded, waitLimit);
        EXPECT_EQ(side.demuxer()->recordsHandled(), handled);  // no echo from the peer
      },
      bindTypePaths);
}

// The records of the other process that a record names are found among the peer's adapters.
template <class R>
R* received(FdConnector& side, std::function<bool(R&)> const& which) {
  for (StreamAdapter* adapter : side.demuxer()->adapters()) {
    auto* found = dynamic_cast<R*>(adapter->zelNotifierEntity());
    if (found && which(*found)) return found;
  }
  return nullptr;
}

// A status record sent on its own goes as a creation record; the configuration record it refers to
// goes the same way, and the peer rebuilds both with the reference between them.
TEST(TwoProcesses, RecordsWithoutTheirParentArriveAsCreationRecords) {
  inTwoProcesses(
      [](FdConnector& side) {
        Checks check;
        QurvelStatus* rebuilt = nullptr;
        check(side.runUntil([&] {
          rebuilt = received<QurvelStatus>(side, [](QurvelStatus& s) { return s.rxAlarm() == 5; });
          return rebuilt != nullptr;
        }, waitLimit));
        if (!rebuilt) return check.code();
        check(rebuilt->name() == Name("st9"));
        check(rebuilt->lane() == 2);
        check(rebuilt->mdioClause() == Hardware::Phy::clause45);
        check(!rebuilt->parent());
        check(!rebuilt->ethIntfStatus());
        Ptr<PhyConfig> const phyConfig = rebuilt->phyConfig();
        auto* configCopy = dynamic_cast<QurvelConfig*>(phyConfig.ptr());
        check(configCopy != nullptr);
        if (!configCopy) return check.code();
        check(configCopy->name() == Name("cfg9"));
        check(configCopy->api() == String8("api-1"));
        check(configCopy->minBlobVersion() == String8("blob-2"));
        check(configCopy->lane() == 1 && configCopy->physicalLane() == 5 && configCopy->mdioAddr() == 0x1f);
        check(configCopy->accelId() == Hardware::OskulAccelId(0x7f));
        check(configCopy->busId() == Hardware::Mdio::BusId(3));
        check(!configCopy->ivolDesc());
        // Later changes of the sender reach the rebuilt records.
        check(side.runUntil([&] { return configCopy->fapId() == 3 && rebuilt->opticalCfg() == 6; }, waitLimit));
        return check.code();
      },
      [](FdConnector& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelConfig> const phyConfig = config("cfg9");
        Ptr<QurvelStatus> const orphan = status("st9", phyConfig);
        orphan->rxAlarmIs(5);
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out()), false, true, true);
        ASSERT_TRUE(side.runUntil([&] { return ownStateOut(side); }, waitLimit));
        phyConfig->fapIdIs(3);
        orphan->opticalCfgIs(6);
        side.runUntil(remoteEnded, waitLimit);
      },
      bindTypePaths);
}

// The 10GBASE-T records travel the same way: the configuration's creation record carries every
// constructor argument, and the rebuilt bounds are the constructor's, since they never changed.
TEST(TwoProcesses, TenGBaseTRecordsWithoutTheirParentAreRebuiltWithTheirArguments) {
  inTwoProcesses(
      [](FdConnector& side) {
        Checks check;
        Bcm10GBaseTStatus* rebuilt = nullptr;
        check(side.runUntil([&] {
          // The reference comes in its own record after the register's.
          rebuilt = received<Bcm10GBaseTStatus>(side,
                                                [](Bcm10GBaseTStatus& s) { return s.miiCtrl() == 5 && s.tempSensorStatus(); });
          return rebuilt != nullptr;
        }, waitLimit));
        if (!rebuilt) return check.code();
        check(rebuilt->name() == Name("tst9") && rebuilt->lane() == 3);
        check(rebuilt->tempSensorStatus() && rebuilt->tempSensorStatus()->name() == Name("tss9"));
        auto* configCopy = dynamic_cast<Bcm10GBaseTConfig*>(rebuilt->phyConfig().ptr());
        check(configCopy != nullptr);
        if (!configCopy) return check.code();
        check(configCopy->name() == Name("tcfg9") && configCopy->api() == String8("api-1"));
        check(configCopy->lane() == 2 && configCopy->mdioAddr() == 0x1f && configCopy->mdiPairMap() == 0x1b);
        check(configCopy->longXfi());
        check(configCopy->preEmphaisis() == 5 && configCopy->driverCurrent() == 6 &&
              configCopy->preDriverCurrent() == 7);
        check(configCopy->accelId() == Hardware::OskulAccelId(0x7f) && configCopy->busId() == Hardware::Mdio::BusId(3));
        check(configCopy->lowerTempBound() == Units::Celsius(1.0));
        check(configCopy->upperTempBound() == Units::Celsius(254.0));
        // Later changes of the sender reach the rebuilt records.
        check(side.runUntil([&] {
          return configCopy->lowerTempBound() == Units::Celsius(-10.25) && rebuilt->consecutiveTempReadFailures() == 2;
        }, waitLimit));
        return check.code();
      },
      [](FdConnector& side, std::function<bool()> const& remoteEnded) {
        Ptr<Bcm10GBaseTConfig> const phyConfig = tenGConfig("tcfg9");
        Ptr<Bcm10GBaseTStatus> const orphan = tenGStatus("tst9", phyConfig);
        orphan->miiCtrlIs(5);
        orphan->tempSensorStatusIs(TempSensorStatus::tempSensorStatusIs("tss9"));
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out()), false, true, true);
        ASSERT_TRUE(side.runUntil([&] { return ownStateOut(side); }, waitLimit));
        phyConfig->lowerTempBoundIs(Units::Celsius(-10.25));
        orphan->consecutiveTempReadFailuresInc(2);
        side.runUntil(remoteEnded, waitLimit);
      },
      bindTypePaths);
}

// The BCM84328 records travel the same way; the configuration's sticky interrupt, set after it went
// out, resolves to the peer's copy of the entity, and later changes of either record arrive.
TEST(TwoProcesses, Bcm84328RecordsWithoutTheirParentAreRebuiltAndKeepChanging) {
  inTwoProcesses(
      [](FdConnector& side) {
        Checks check;
        Bcm84328Status* rebuilt = nullptr;
        check(side.runUntil([&] {
          rebuilt = received<Bcm84328Status>(side, [](Bcm84328Status& s) { return s.pmdControl() == 5; });
          return rebuilt != nullptr;
        }, waitLimit));
        if (!rebuilt) return check.code();
        check(rebuilt->name() == Name("bst9") && rebuilt->lane() == 1);
        check(rebuilt->mdioClause() == Hardware::Phy::clause22);
        auto* configCopy = dynamic_cast<Bcm84328Config*>(rebuilt->phyConfig().ptr());
        check(configCopy != nullptr);
        if (!configCopy) return check.code();
        check(configCopy->name() == Name("bcfg9") && configCopy->api() == String8("api-1"));
        check(configCopy->lane() == 3 && configCopy->physicalLane() == 6 && configCopy->mdioAddr() == 0x1c);
        check(configCopy->accelId() == Hardware::OskulAccelId(0x7f) && configCopy->busId() == Hardware::Mdio::BusId(2));
        check(!configCopy->interruptSticky());
        check(side.runUntil([&] {
          return configCopy->interruptSticky() && rebuilt->version() == Bcm84328Version(Bcm84328Version::b0);
        }, waitLimit));
        check(configCopy->interruptSticky() && configCopy->interruptSticky()->name() == Name("sticky9"));
        return check.code();
      },
      [](FdConnector& side, std::function<bool()> const& remoteEnded) {
        Ptr<Bcm84328Config> const phyConfig = bcm84328Config("bcfg9");
        Ptr<Bcm84328Status> const orphan = bcm84328Status("bst9", phyConfig);
        orphan->pmdControlIs(5);
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out()), false, true, true);
        ASSERT_TRUE(side.runUntil([&] { return ownStateOut(side); }, waitLimit));
        phyConfig->interruptStickyIs(RegisterGpo::registerGpoIs("sticky9"));
        orphan->versionIs(Bcm84328Version(Bcm84328Version::b0));
        side.runUntil(remoteEnded, waitLimit);
      },
      bindTypePaths);
}

// Entities of the sibling libraries that a record refers to are known to the peer by the time the
// reference arrives: in a creation record's arguments and in an attribute.
TEST(TwoProcesses, ReferencedEntitiesResolveOnThePeer) {
  inTwoProcesses(
      [](FdConnector& side) {
        Checks check;
        QurvelConfig* rebuilt = nullptr;
        check(side.runUntil([&] {
          rebuilt = received<QurvelConfig>(side, [](QurvelConfig& c) { return c.configReady(); });
          return rebuilt != nullptr;
        }, waitLimit));
        if (!rebuilt) return check.code();
        check(rebuilt->ivolDesc() && rebuilt->ivolDesc()->name() == Name("ivol9"));
        check(rebuilt->reset() && rebuilt->reset()->name() == Name("gpo7"));
        QurvelStatus* status = received<QurvelStatus>(side, [](QurvelStatus&) { return true; });
        check(status && status->ethIntfStatus() && status->ethIntfStatus()->name() == Name("et9"));
        return check.code();
      },
      [](FdConnector& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelConfig> const phyConfig = config("cfg9", MdioIvol::IvolDesc::ivolDescIs("ivol9"));
        Ptr<QurvelStatus> const orphan =
            status("st9", phyConfig, Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("et9"));
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out()), false, true, true);
        phyConfig->resetIs(Fru::Gpo::gpoIs("gpo7"));
        phyConfig->configReadyIs(true);
        side.runUntil(remoteEnded, waitLimit);
      },
      bindTypePaths);
}

} // namespace
