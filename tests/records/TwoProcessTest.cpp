// The road of one change for the base records: a change made in one process is written, carried
// over a socket pair and applied in a second process, whose reactors hear of it and which echoes
// nothing back. Records that travel without their parent arrive as creation records. In one process:
// resynchronisation of an output that connects late or had no room.
#include "Records.h"

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace {

using namespace Zel;
using namespace recordstest;
using Testing::SocketEnd;

// The types a creation record may name, bound to their paths as the load-time set-up binds them.
void bindTypePaths() {
  ZelType::typeNodeIs(QurvelConfig::_fwkType(), Name(QurvelConfig::zelFullName));
  ZelType::typeNodeIs(QurvelStatus::_fwkType(), Name(QurvelStatus::zelFullName));
  ZelType::typeNodeIs(PhyConfig::_fwkType(), Name(PhyConfig::zelFullName));
  ZelType::typeNodeIs(PhyStatus::_fwkType(), Name(PhyStatus::zelFullName));
  ZelType::typeNodeIs(SerdesConfig::_fwkType(), Name(SerdesConfig::zelFullName));
  ZelType::typeNodeIs(MdioIvol::IvolDesc::_fwkType(), Name("MdioIvol::IvolDesc"));
  ZelType::typeNodeIs(Interface::EthPhyIntfStatus::_fwkType(), Name("Interface::EthPhyIntfStatus"));
  ZelType::typeNodeIs(Fru::Gpo::_fwkType(), Name("Fru::Gpo"));
}

// The checks of the forked side: its exit code names the first that failed (0: all passed).
class Checks {
public:
  void operator()(bool ok) {
    ++count_;
    if (!ok && first_ == 0) first_ = count_;
  }
  int code() const { return first_; }

private:
  int count_ = 0;
  int first_ = 0;
};

// Runs `remote` in a forked process on one end of a socket pair and `local` here on the other. The
// local side gets a predicate that holds once the remote process has ended; the test fails unless
// the remote side ended normally with 0.
void inTwoProcesses(std::function<int(SocketEnd&)> const& remote,
                    std::function<void(SocketEnd&, std::function<bool()> const&)> const& local) {
  int fds[2];
  ASSERT_TRUE(Testing::socketPairIs(fds));
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    int code = 100;
    {
      bindTypePaths();
      SocketEnd side(fds[1], 1);
      code = remote(side);
    }
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  int status = 0;
  bool ended = false;
  auto remoteEnded = [&] {
    if (!ended && ::waitpid(child, &status, WNOHANG) == child) ended = true;
    return ended;
  };
  {
    bindTypePaths();
    SocketEnd side(fds[0], 0);
    local(side, remoteEnded);
  }
  ::close(fds[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first failed check of the other process";
}

// A side's own state is out once its mount pass has ended and every byte has gone.
bool ownStateOut(SocketEnd& side) { return side.demux->flowOutCount() == 0 && side.out->pendingBytes() == 0; }

template <class T>
bool contains(std::vector<T> const& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Both sides mount their record, and each one's mount sends its state. The remote side announces the
// end of its state with a change of the ready attribute, which follows that state on the stream; the
// local side changes nothing before it has arrived, or the remote state would overwrite the changes.
template <class R>
void remoteReady(SocketEnd& side, Checks& check, Ptr<R> const& mine, std::function<void()> const& markReady) {
  side.demux->mountIs(Ptr<Entity>(mine));
  check(side.runUntil([&] { return ownStateOut(side) && side.demux->recordsHandled() != 0; }));
  markReady();
  check(side.runUntil([&] { return ownStateOut(side); }));
}

constexpr std::uint16_t readyAlarm = 0xaaaa;
constexpr std::uint32_t readySyncs = 77;

TEST(RecordsTwoProcesses, StatusChangesOwnAndInheritedArriveWithoutEcho) {
  inTwoProcesses(
      [](SocketEnd& side) {
        Checks check;
        Ptr<QurvelStatus> const mine = status("st1");
        Ptr<StatusReactor> const watcher = reactorOn<StatusReactor>(mine);
        remoteReady(side, check, mine, [&] { mine->txAlarmIs(readyAlarm); });
        auto const committed = side.out->committedRecords();
        check(side.runUntil([&] { return mine->bcm84740DetailsValid(); }));  // the last change sent
        check(mine->rxAlarm() == 0x1234);
        check(mine->anLPPause() == 0xffff);
        check(mine->debugStateSnapshotTimestamp() == 2.5);
        check(mine->mode40GConfigured());
        check(mine->phyState() == PhyStatus::phyStateUp);
        check(mine->operSpeed() == Interface::speed40Gbps);
        check(mine->phyOui() == U22(0x3fffff));
        check(mine->pcsRxFault() == U1(1));
        check(mine->resetCount() == 9);
        check(mine->phyConfigVersion() == 0xfffe);
        check(mine->nextPhyEntityFullName() == String8("Phy/next/et3"));
        check(mine->lastResetTime() == -1.25);
        check(mine->tenGBaseTDebugState() && mine->tenGBaseTDebugState()->name() == Name("snap"));
        check(mine->tenGBaseTDebugState() && mine->tenGBaseTDebugState()->parent().ptr() == mine.ptr());
        for (AttributeId id : {388, 401, 403, 387, 263, 264, 265, 302, 272, 377, 370, 273, 297, 402}) {
          check(contains(watcher->calls, id));
        }
        check(watcher->exceptions.empty());
        check(side.out->committedRecords() == committed);  // nothing went back
        return check.code();
      },
      [](SocketEnd& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelStatus> const mine = status("st1");
        side.demux->mountIs(Ptr<Entity>(mine));
        ASSERT_TRUE(side.runUntil([&] { return mine->txAlarm() == readyAlarm; }));
        auto const handled = side.demux->recordsHandled();
        mine->rxAlarmIs(0x1234);
        mine->anLPPauseIs(0xffff);
        mine->debugStateSnapshotTimestampIs(2.5);
        mine->mode40GConfiguredIs(true);
        mine->phyStateIs(PhyStatus::phyStateUp);
        mine->operSpeedIs(Interface::speed40Gbps);
        mine->phyOuiIs(U22(0x3fffff));
        mine->pcsRxFaultIs(U1(1));
        mine->resetCountIs(9);
        mine->phyConfigVersionIs(0xfffe);
        mine->nextPhyEntityFullNameIs("Phy/next/et3");
        mine->lastResetTimeIs(-1.25);
        mine->tenGBaseTDebugStateIs(Name("snap"));
        mine->bcm84740DetailsValidIs(true);
        side.runUntil(remoteEnded);
        EXPECT_EQ(side.demux->recordsHandled(), handled);  // no echo from the peer
      });
}

TEST(RecordsTwoProcesses, ConfigChangesOwnAndInheritedArriveWithoutEcho) {
  inTwoProcesses(
      [](SocketEnd& side) {
        Checks check;
        Ptr<QurvelConfig> const mine = config("cfg1");
        Ptr<ConfigReactor> const watcher = reactorOn<ConfigReactor>(mine);
        remoteReady(side, check, mine, [&] { mine->maxXauiSyncsUntilAlignIs(readySyncs); });
        auto const committed = side.out->committedRecords();
        check(side.runUntil([&] { return mine->configReady(); }));
        check(mine->fapId() == 7);
        check(mine->model() == String8("bcm84740"));
        check(mine->hwRev() == String8(std::string(300, 'r')));
        check(mine->diagsMode() == Hardware::Phy::diagsModeLoopback);
        check(mine->diagsModeEpoch() == 3);
        check(mine->linkStatePollInterval() == 0.25);
        check(mine->useOverrideEthIntfConfig());
        check(mine->overrideEthIntfConfig() && mine->overrideEthIntfConfig()->intfId() == Imvex::IntfId(4));
        Ptr<SerdesConfig> const line = mine->lineSerdesConfig();
        check(line != nullptr);
        if (!line) return check.code();
        check(line->txPolarityInverted() && !line->rxPolarityInverted());
        check(line->serdesParams() == SerdesDriveParams(1, 2, 3));
        check(line->overrideSerdesParams() == SerdesDriveParams(4, 5, 6));
        check(line->overrideAttenuation());  // the child's own change, through its own adapter
        check(line->parent().ptr() == mine.ptr());
        check(!mine->systemSerdesConfig());  // made, then removed
        for (AttributeId id : {391, 261, 294, 295, 268, 297, 392, 393}) {
          check(contains(watcher->calls, id));
        }
        check(side.out->committedRecords() == committed);
        return check.code();
      },
      [](SocketEnd& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelConfig> const mine = config("cfg1");
        side.demux->mountIs(Ptr<Entity>(mine));
        ASSERT_TRUE(side.runUntil([&] { return mine->maxXauiSyncsUntilAlign() == readySyncs; }));
        auto const handled = side.demux->recordsHandled();
        mine->fapIdIs(7);
        mine->modelIs("bcm84740");
        mine->hwRevIs(String8(std::string(300, 'r')));
        mine->diagsModeIs(Hardware::Phy::diagsModeLoopback);
        mine->diagsModeEpochInc(3);
        mine->linkStatePollIntervalIs(0.25);
        mine->useOverrideEthIntfConfigIs(true);
        mine->overrideEthIntfConfigIs(Imvex::IntfId(4));
        mine->lineSerdesConfigIs(true, false, {1, 2, 3}, {4, 5, 6})->overrideAttenuationIs(true);
        mine->systemSerdesConfigIs(false, true, {7, 8, 9}, {10, 11, 12});
        mine->systemSerdesConfigDel();
        mine->configReadyIs(true);
        side.runUntil(remoteEnded);
        EXPECT_EQ(side.demux->recordsHandled(), handled);
      });
}

// The records of the other process that a record names are found among the peer's adapters.
template <class R>
R* received(SocketEnd& side, std::function<bool(R&)> const& which) {
  for (StreamAdapter* adapter : side.demux->adapters()) {
    auto* found = dynamic_cast<R*>(adapter->zelNotifierEntity());
    if (found && which(*found)) return found;
  }
  return nullptr;
}

// A status record sent on its own goes as a creation record; the configuration record it refers to
// goes the same way, and the peer rebuilds both with the reference between them.
TEST(RecordsTwoProcesses, RecordsWithoutTheirParentArriveAsCreationRecords) {
  inTwoProcesses(
      [](SocketEnd& side) {
        Checks check;
        QurvelStatus* rebuilt = nullptr;
        check(side.runUntil([&] {
          rebuilt = received<QurvelStatus>(side, [](QurvelStatus& s) { return s.rxAlarm() == 5; });
          return rebuilt != nullptr;
        }));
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
        check(side.runUntil([&] { return configCopy->fapId() == 3 && rebuilt->opticalCfg() == 6; }));
        return check.code();
      },
      [](SocketEnd& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelConfig> const phyConfig = config("cfg9");
        Ptr<QurvelStatus> const orphan = status("st9", phyConfig);
        orphan->rxAlarmIs(5);
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out), false, true, true);
        ASSERT_TRUE(side.runUntil([&] { return ownStateOut(side); }));
        phyConfig->fapIdIs(3);
        orphan->opticalCfgIs(6);
        side.runUntil(remoteEnded);
      });
}

// Entities of the sibling libraries that a record refers to are known to the peer by the time the
// reference arrives: in a creation record's arguments and in an attribute.
TEST(RecordsTwoProcesses, ReferencedEntitiesResolveOnThePeer) {
  inTwoProcesses(
      [](SocketEnd& side) {
        Checks check;
        QurvelConfig* rebuilt = nullptr;
        check(side.runUntil([&] {
          rebuilt = received<QurvelConfig>(side, [](QurvelConfig& c) { return c.configReady(); });
          return rebuilt != nullptr;
        }));
        if (!rebuilt) return check.code();
        check(rebuilt->ivolDesc() && rebuilt->ivolDesc()->name() == Name("ivol9"));
        check(rebuilt->reset() && rebuilt->reset()->name() == Name("gpo7"));
        QurvelStatus* status = received<QurvelStatus>(side, [](QurvelStatus&) { return true; });
        check(status && status->ethIntfStatus() && status->ethIntfStatus()->name() == Name("et9"));
        return check.code();
      },
      [](SocketEnd& side, std::function<bool()> const& remoteEnded) {
        Ptr<QurvelConfig> const phyConfig = config("cfg9", MdioIvol::IvolDesc::ivolDescIs("ivol9"));
        Ptr<QurvelStatus> const orphan =
            status("st9", phyConfig, Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("et9"));
        orphan->entityId(Ptr<NboAttrLog::Out const>(side.out), false, true, true);
        phyConfig->resetIs(Fru::Gpo::gpoIs("gpo7"));
        phyConfig->configReadyIs(true);
        side.runUntil(remoteEnded);
      });
}

// Resynchronisation, in one process: the attributes written by a pass, in order.
class RecordsResync : public ::testing::Test {
protected:
  void SetUp() override {
    bindTypePaths();
    pair.outA->tapIs(&tap);
  }
  void TearDown() override { pair.outA->tapIs(nullptr); }

  std::vector<AttributeId> writtenIds() const {
    std::vector<AttributeId> ids;
    for (NboAttrLog::MsgHeader const& h : tap.headers) {
      // The removal records of the absent base children (-297, -362) open every new flow-out: the
      // instantiation writes the children's state first.
      if (h.entityId == NboAttrLog::Demuxer::mountEntityId && h.attrId > 0) ids.push_back(h.attrId);
    }
    return ids;
  }
  // Changes in no particular order: own, inherited, strings, enumerations.
  static void changeMany(QurvelStatus& record) {
    record.debugStateSnapshotTimestampIs(4.5);
    record.rxAlarmIs(0x11);
    record.nextPhyEntityFullNameIs("Phy/next");
    record.phyStateIs(PhyStatus::phyStateFault);
    record.anCL73StatusIs(0x73);
    record.resetCountIs(2);
    record.mode40GConfiguredIs(true);
    record.phyRevIs(0x10);
  }
  static void expectEqual(QurvelStatus const& a, QurvelStatus const& b) {
    EXPECT_EQ(a.debugStateSnapshotTimestamp(), b.debugStateSnapshotTimestamp());
    EXPECT_EQ(a.rxAlarm(), b.rxAlarm());
    EXPECT_EQ(a.anCL73Status(), b.anCL73Status());
    EXPECT_EQ(a.mode40GConfigured(), b.mode40GConfigured());
    EXPECT_EQ(a.nextPhyEntityFullName(), b.nextPhyEntityFullName());
    EXPECT_EQ(a.phyState(), b.phyState());
    EXPECT_EQ(a.resetCount(), b.resetCount());
    EXPECT_EQ(a.phyRev(), b.phyRev());
  }

  Testing::PolicyScope policy;
  Testing::ConnectedPair pair;
  Testing::RecordingTap tap;
  Ptr<QurvelStatus> a = status("a");
  Ptr<QurvelStatus> b = status("b");
};

TEST_F(RecordsResync, AnOutputThatConnectsLateGetsEveryAttributeInIdentifierOrder) {
  changeMany(*a);
  pair.b->mountIs(Ptr<Entity>(b), -1);  // the receiving end sends nothing of its own
  pair.a->mountIs(Ptr<Entity>(a));
  pair.pump();
  std::vector<AttributeId> const ids = writtenIds();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (AttributeId id : {263, 267, 272, 370, 387, 388, 399, 403}) {
    EXPECT_TRUE(contains(ids, id)) << id;
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 388), 1);
  expectEqual(*a, *b);
}

TEST_F(RecordsResync, AnOutputWithoutRoomGetsTheDirtyAttributesAtTheNextPassInIdentifierOrder) {
  pair.a->mountIs(Ptr<Entity>(a));
  pair.b->mountIs(Ptr<Entity>(b));
  pair.pump();
  tap.clear();
  bool room = false;
  pair.outA->sufficientBufferHookIs([&] { return room; });
  changeMany(*a);
  a->rxAlarmIs(0x22);  // twice dirty, written once with the last value
  EXPECT_TRUE(writtenIds().empty());
  pair.pump();
  EXPECT_NE(b->rxAlarm(), 0x22);
  room = true;
  pair.a->flowOutResume();
  pair.pump();
  EXPECT_EQ(writtenIds(), (std::vector<AttributeId>{263, 267, 272, 370, 387, 388, 399, 403}));
  EXPECT_EQ(b->rxAlarm(), 0x22);
  expectEqual(*a, *b);
  EXPECT_EQ(pair.a->flowOutCount(), 0u);
}

// The creation records on the wire, in one process: both type paths, then every level's arguments.
TEST(RecordsCreation, CreationRecordsNameOwnAndBasePathsAndCarryEveryLevelsArguments) {
  bindTypePaths();
  Testing::PolicyScope policy;
  Testing::ConnectedPair pair;
  Testing::RecordingTap tap;
  pair.outA->tapIs(&tap);
  Ptr<QurvelConfig> const phyConfig = config("cfg9");
  Ptr<QurvelStatus> const orphan = status("st9", phyConfig);
  std::uint64_t const statusId = orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true);
  pair.pump();
  pair.outA->tapIs(nullptr);
  std::uint64_t const configId = phyConfig->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, false, false);
  ASSERT_NE(configId, 0u);
  // Each creation record, from its header to its commit, keyed by its first type path. The record of
  // the configuration is made while the status record is open (its reference is being written), so
  // the tap sees it nested; on the wire it goes first.
  std::map<std::string, std::vector<std::string>> records;
  std::vector<std::vector<std::string>*> open;
  for (std::size_t i = 0; i < tap.events.size(); ++i) {
    if (tap.events[i] == "H{1,136,1,0,0,0}" && i + 3 < tap.events.size()) open.push_back(&records[tap.events[i + 3]]);
    if (!open.empty()) open.back()->push_back(tap.events[i]);
    if (tap.events[i] == "commit" && !open.empty()) open.pop_back();
  }
  EXPECT_EQ(records["type:Hardware::Qurvel::QurvelStatus"],
            (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", "type:Hardware::Qurvel::QurvelStatus",
                                      "type:Hardware::Phy::PhyStatus", "S3", "str:st9", "int:1",
                                      "u64:" + std::to_string(configId), "u64:0", "u8:2", "S4",
                                      "eid:" + std::to_string(statusId), "T3", "commit"}));
  EXPECT_EQ(records["type:Hardware::Qurvel::QurvelConfig"],
            (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", "type:Hardware::Qurvel::QurvelConfig",
                                      "type:Hardware::Phy::PhyConfig", "S3", "str:cfg9", "u64:0", "str:api-1",
                                      "str:blob-2", "u8:1", "u8:5", "u16:31", "u8:127", "u8:3", "S4",
                                      "eid:" + std::to_string(configId), "T3", "commit"}));
}

// Section 3 of a configuration record's creation record, as the peer's type object reads it.
std::vector<std::uint8_t> configArguments(std::uint8_t accel) {
  Testing::Bytes bytes = Testing::encodedBytes(String8("copy"));
  bytes.insert(bytes.end(), 8, 0);  // no ivolDesc
  for (char const* text : {"api-7", "blob-8"}) {
    Testing::Bytes const encoded = Testing::encodedBytes(String8(text));
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  bytes.insert(bytes.end(), {4, 6, 0x01, 0x02, accel, 9});  // lane, physicalLane, mdioAddr, accelId, busId
  return bytes;
}

TEST(RecordsCreation, NewEntityRebuildsAConfigAndRefusesAnAcceleratorAbove0x7f) {
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn(configArguments(0x7f));
  // The mask, the number and the parent are not used.
  Ptr<Entity> const made = QurvelConfig::_fwkType()->newEntity(in, Entity::Zel_BitSet(), 7, nullptr);
  auto* copy = dynamic_cast<QurvelConfig*>(made.ptr());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), Name("copy"));
  EXPECT_FALSE(copy->ivolDesc());
  EXPECT_EQ(copy->api(), String8("api-7"));
  EXPECT_EQ(copy->minBlobVersion(), String8("blob-8"));
  EXPECT_EQ(copy->lane(), 4u);
  EXPECT_EQ(copy->physicalLane(), 6u);
  EXPECT_EQ(copy->mdioAddr(), 0x0102u);
  EXPECT_EQ(copy->accelId(), Hardware::OskulAccelId(0x7f));
  EXPECT_EQ(copy->busId(), Hardware::Mdio::BusId(9));
  EXPECT_FALSE(copy->parent());
  EXPECT_EQ(in->buffered(), 0u);

  Ptr<NboAttrLog::In> const refused = Testing::scriptedIn(configArguments(0x80));
  try {
    QurvelConfig::_fwkType()->newEntity(refused, Entity::Zel_BitSet(), 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (RangeException const& e) {
    EXPECT_STREQ(e.what(), "OskulAccelId::value > 0x7f not allowed");
  }
  EXPECT_EQ(refused->buffered(), 1u);  // the busId byte is left unread
}

} // namespace
