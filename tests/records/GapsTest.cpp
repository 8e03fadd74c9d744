// The attribute log of the base records at the derived level, where the entry checks, the sync mode,
// the unwrapping and the flow-out steps run once for every level: the reader's entry errors, the
// explicit-stream path, pending aborts, the sync-mode fan-out over demultiplexers, the adapter
// lookups, queued writes, refused wrapped records and the reflection handle's replay.
#include "Records.h"

#include <Zel/GenericIf.h>
#include <Zel/Notifiee.h>
#include <Zel/Runtime/RecordEntityAdapter.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using namespace recordstest;
using Testing::ConnectedPair;
using Testing::PolicyScope;
using Testing::RecordingTap;
using ConfigAdapter = QurvelConfig::ZelNboAttrLogSa;
using StatusAdapter = QurvelStatus::ZelNboAttrLogSa;

constexpr std::uint64_t mountId = NboAttrLog::Demuxer::mountEntityId;

// The values written for attribute `id` on a tap, in order.
std::vector<std::string> writes(RecordingTap const& tap, AttributeId id) {
  std::vector<std::string> values;
  std::string const key = "," + std::to_string(id) + ",";
  for (std::size_t i = 0; i + 2 < tap.events.size(); ++i) {
    if (tap.events[i].rfind("H{", 0) == 0 && tap.events[i].find(key) != std::string::npos) {
      values.push_back(tap.events[i + 2]);
    }
  }
  return values;
}

std::size_t loggedCount(std::string const& prefix) {
  auto const& log = AttrLogPolicy::global().log;
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [&](std::string const& e) { return e.rfind(prefix, 0) == 0; }));
}

// A config and a status record, each mounted on both ends of its own connection.
class Gaps : public ::testing::Test {
public:
  void SetUp() override {
    configPair.outB->tapIs(&configTapB);
    statusPair.outB->tapIs(&statusTapB);
    configPair.outA->tapIs(&configTapA);
  }
  void TearDown() override {
    configPair.outB->tapIs(nullptr);
    statusPair.outB->tapIs(nullptr);
    configPair.outA->tapIs(nullptr);
  }
  void mount() {
    configA = configPair.a->mountIs(Ptr<Entity>(a));
    configB = configPair.b->mountIs(Ptr<Entity>(b));
    statusA = statusPair.a->mountIs(Ptr<Entity>(sa));
    statusB = statusPair.b->mountIs(Ptr<Entity>(sb));
    configPair.pump();
    statusPair.pump();
    configTapA.clear();
    configTapB.clear();
    statusTapB.clear();
    AttrLogPolicy::global().log.clear();
  }

  PolicyScope policy;
  ConnectedPair configPair;
  ConnectedPair statusPair;
  RecordingTap configTapA;
  RecordingTap configTapB;
  RecordingTap statusTapB;
  Ptr<QurvelConfig> a = config("a");
  Ptr<QurvelConfig> b = config("b");
  Ptr<QurvelStatus> sa = status("sa");
  Ptr<QurvelStatus> sb = status("sb");
  Ptr<Entity::ZelNboAttrLogSa> configA, configB, statusA, statusB;
};

// One own attribute of each record, as the receiving side (b) sees it.
struct ReceiverCase {
  char const* name;
  AttributeId id;
  std::vector<std::uint8_t> payload;          // the value on the wire
  std::function<void(Gaps&)> changeSender;     // changes the attribute on side a
  std::function<void(Gaps&)> setReceiver;      // gives side b its own value
  std::function<bool(Gaps&)> receiverUnchanged;
  std::string localWrite;                      // what side b writes back on the explicit-stream path
  Ptr<Entity::ZelNboAttrLogSa> Gaps::*receiver;
  ConnectedPair Gaps::*pair;
  RecordingTap Gaps::*receiverTap;
  std::function<std::string(Gaps&)> fullName;
};

std::vector<ReceiverCase> receiverCases() {
  return {
      {"config fapId", 391, {9}, [](Gaps& g) { g.a->fapIdIs(9); }, [](Gaps& g) { g.b->fapIdIs(7); },
       [](Gaps& g) { return g.b->fapId() == 7; }, "u8:7", &Gaps::configB, &Gaps::configPair, &Gaps::configTapB,
       [](Gaps& g) { return g.b->fullName().stdString(); }},
      {"status rxAlarm", 388, {0x00, 0x09}, [](Gaps& g) { g.sa->rxAlarmIs(9); }, [](Gaps& g) { g.sb->rxAlarmIs(0x77); },
       [](Gaps& g) { return g.sb->rxAlarm() == 0x77; }, "u16:119", &Gaps::statusB, &Gaps::statusPair,
       &Gaps::statusTapB, [](Gaps& g) { return g.sb->fullName().stdString(); }},
  };
}

TEST_F(Gaps, ReaderEntryErrorsRunOnceAtTheDerivedLevel) {
  mount();
  for (ReceiverCase const& c : receiverCases()) {
    SCOPED_TRACE(c.name);
    Entity::ZelNboAttrLogSa& receiver = *(this->*c.receiver);
    ConnectedPair& pair = this->*c.pair;
    c.setReceiver(*this);
    pair.pump();

    // Entered again while a value is applied: the internal error, and the outer call keeps its flag.
    receiver.frameworkFlagIs(StreamAdapter::echoBit, true);
    try {
      receiver.handleAttrDeserialization(c.id, {}, 1, Ptr<NboAttrLog::In>());
      ADD_FAILURE() << "no exception";
    } catch (InternalException const& e) {
      EXPECT_STREQ(e.what(), "entity reactor is already active");
    }
    EXPECT_TRUE(receiver.flagsHave(StreamAdapter::echoBit));
    receiver.frameworkFlagIs(StreamAdapter::echoBit, false);

    // A read-only proxy refuses a write from its peer before anything is read.
    receiver.frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true);
    c.changeSender(*this);
    pair.a->flush();
    try {
      pair.b->processInput();
      ADD_FAILURE() << "no exception";
    } catch (InternalException const& e) {
      EXPECT_EQ(std::string(e.what()), "write-update from readonly proxy: " + c.fullName(*this) + " peerName: a");
    }
    EXPECT_TRUE(c.receiverUnchanged(*this));
    EXPECT_FALSE(receiver.flagsHave(StreamAdapter::echoBit));
    receiver.frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
  }
}

TEST_F(Gaps, ExplicitStreamConsumesTheValueKeepsTheRecordAndWritesTheLocalValue) {
  mount();
  for (ReceiverCase const& c : receiverCases()) {
    SCOPED_TRACE(c.name);
    c.setReceiver(*this);
    (this->*c.pair).pump();
    (this->*c.receiverTap).clear();
    Ptr<NboAttrLog::In> const in = Testing::scriptedIn(c.payload);
    (this->*c.receiver)->handleAttrDeserialization(c.id, {}, static_cast<unsigned>(c.payload.size()), in);
    EXPECT_EQ(in->buffered(), 0u);
    EXPECT_TRUE(c.receiverUnchanged(*this));
    EXPECT_EQ(writes(this->*c.receiverTap, c.id), std::vector<std::string>{c.localWrite});
    EXPECT_FALSE((this->*c.receiver)->flagsHave(StreamAdapter::echoBit));
  }
}

// handleAttrFlowOut of the derived level sends every pending abort first, as a type-1 marker with
// 0 as its last argument, wherever the step starts.
TEST_F(Gaps, PendingAbortsGoOutOnceEachAndLeaveTheMapEmpty) {
  mount();
  struct Case {
    AttributeId start;
    AttributeId expected;  // what the step answers
  };
  for (Case const c : {Case{400, 0}, Case{392, 0}}) {
    SCOPED_TRACE(c.start);
    configPair.a->createFlowOut(Ptr<StreamAdapter>(configA), ConnectDesc(), false, 0x7fffffff);
    ConfigAdapter::FlowOut* fo = static_cast<ConfigAdapter*>(configA.ptr())->flowOut();
    ASSERT_NE(fo, nullptr);
    fo->pendingAbortIs(392, true);
    fo->pendingAbortIs(393, true);
    AttrLogPolicy::global().log.clear();
    EXPECT_EQ(configA->handleAttrFlowOut(c.start), c.expected);
    EXPECT_EQ(loggedCount("sendTransactionMarker("), 2u);
    EXPECT_TRUE(policy.logged("sendTransactionMarker(392,1,0)"));
    EXPECT_TRUE(policy.logged("sendTransactionMarker(393,1,0)"));
    EXPECT_EQ(fo->pendingAbortCount(), 0u);
    // A second step has nothing left to abort.
    AttrLogPolicy::global().log.clear();
    configA->handleAttrFlowOut(c.start);
    EXPECT_EQ(loggedCount("sendTransactionMarker("), 0u);
  }
}

// The framework's freeResyncState is empty, so what it is handed is all a test can see: a FlowOut
// at attribute 0 and a null one are accepted without touching the FlowOut.
TEST_F(Gaps, FreeResyncStateAcceptsEveryFlowOut) {
  mount();
  configPair.a->createFlowOut(Ptr<StreamAdapter>(configA), ConnectDesc(), false, 0x7fffffff);
  Ptr<NboAttrLog::FlowOut> const fo(static_cast<ConfigAdapter*>(configA.ptr())->flowOut());
  ASSERT_TRUE(fo);
  configA->freeResyncState(Ptr<NboAttrLog::FlowOut>());
  for (AttributeId id : {0, 391}) {
    fo->attrIdIs(id);
    configA->freeResyncState(fo);
    EXPECT_EQ(fo->attrId(), id);
  }
}

// A throwing sync mode, to see the flag put back on the way out.
class ThrowingSyncAdapter : public ConfigAdapter {
public:
  using ConfigAdapter::ConfigAdapter;
  void syncModeIs(SyncMode) override {
    sawSyncModeBit = flagsHave(StreamAdapter::syncModeBit);
    throw RangeException("sync mode refused");
  }
  bool sawSyncModeBit = false;
};

TEST_F(Gaps, SyncModeReachesEveryDemultiplexersAdapterOfTheRecordUnderItsIdentifier) {
  mount();
  // A second connection serves record a under the same identifier; its peer serves another record.
  ConnectedPair other;
  Ptr<Entity::ZelNboAttrLogSa> const otherA = other.a->mountIs(Ptr<Entity>(a));
  Ptr<QurvelConfig> const c = config("c");
  Ptr<Entity::ZelNboAttrLogSa> const otherC = other.b->mountIs(Ptr<Entity>(c));
  other.pump();
  ASSERT_EQ(otherA->entityId(), configA->entityId());

  configB->syncModeRecordIs(2);
  configPair.pump();
  EXPECT_EQ(unsigned(configA->syncMode()), 2u);
  EXPECT_EQ(unsigned(otherA->syncMode()), 2u);
  EXPECT_NE(unsigned(configB->syncMode()), 2u);  // another record's adapters are not reached
  EXPECT_NE(unsigned(otherC->syncMode()), 2u);
  for (auto const& adapter : {configA, otherA, configB, otherC}) {
    EXPECT_FALSE(adapter->flagsHave(StreamAdapter::syncModeBit));
  }

  // An explicit stream reaches nobody from an adapter without an assigned identifier (bit 0).
  Ptr<ConfigAdapter> const loose(new ConfigAdapter(0, a, 0, Ptr<NboAttrLog::Out>(), nullptr));
  loose->handleAttrDeserialization(135, {}, 4, Testing::scriptedIn({0, 0, 0, 3}));
  EXPECT_EQ(unsigned(configA->syncMode()), 2u);
  EXPECT_EQ(unsigned(otherA->syncMode()), 2u);

  // Mode 1 on a record filed in a directory hands its entry the state 3.
  Ptr<Dir> const dir(new Dir(Name("dir")));
  Ptr<Dir::Entry> const entry = dir->entryIs(Ptr<Entity>(a));
  configB->syncModeRecordIs(1);
  configPair.pump();
  EXPECT_EQ(entry->syncState(), 3u);
  EXPECT_FALSE(configA->flagsHave(StreamAdapter::echoBit));
  dir->entryDel(a->name());
}

TEST_F(Gaps, SyncModeFlagIsPutBackWhenAnAdaptersSyncModeThrows) {
  mount();
  Ptr<NboAttrLog::Out> const lone = NboAttrLog::Out::outIs("lone");
  Ptr<NboAttrLog::Demuxer> const demuxer(new NboAttrLog::Demuxer(lone, 0));
  Ptr<ThrowingSyncAdapter> const thrower(
      new ThrowingSyncAdapter(Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), a, 0, lone, nullptr));
  demuxer->adapterIs(configA->entityId(), Ptr<StreamAdapter>(thrower));
  configB->syncModeRecordIs(2);
  configPair.b->flush();
  EXPECT_THROW(configPair.a->processInput(), RangeException);
  EXPECT_TRUE(thrower->sawSyncModeBit);
  EXPECT_FALSE(thrower->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(configA->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(configA->flagsHave(StreamAdapter::echoBit));
  demuxer->reactorDel(configA->entityId());
}

TEST_F(Gaps, AdapterLookupsWithoutAnAnswer) {
  mount();
  ConnectedPair other;
  Ptr<Entity::ZelNboAttrLogSa> const otherA = other.a->mountIs(Ptr<Entity>(a));
  other.pump();

  // A null output (without unified identifiers), and an output whose return direction has no
  // demultiplexer, have no adapter.
  policy->hasUnifiedEntityId = [](StreamAdapter const&) { return false; };
  Ptr<NboAttrLog::Out> const lone = NboAttrLog::Out::outIs("lone");
  for (Ptr<NboAttrLog::Out const> const& out : {Ptr<NboAttrLog::Out const>(), Ptr<NboAttrLog::Out const>(lone)}) {
    SCOPED_TRACE(out ? "lone output" : "null output");
    EXPECT_FALSE(a->zelNboAttrLogSa(out));
    EXPECT_FALSE(static_cast<QurvelConfig const&>(*a).zelNboAttrLogSa(out));
    EXPECT_FALSE(sa->zelNboAttrLogSa(out));
    EXPECT_FALSE(a->zelNboAttrLogSaDel(out));
  }
  EXPECT_THROW(a->zelNboAttrLogSaIs(Entity::Zel_BitSet(0), 0, Ptr<NboAttrLog::Out>(), nullptr), RangeException);
  EXPECT_EQ(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(configPair.outA)).ptr(), configA.ptr());

  // With unified identifiers a null output finds an adapter; the lone output still none.
  policy->hasUnifiedEntityId = [](StreamAdapter const&) { return true; };
  Ptr<Entity::ZelNboAttrLogSa> const unified = a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>());
  EXPECT_TRUE(unified.ptr() == configA.ptr() || unified.ptr() == otherA.ptr());
  EXPECT_FALSE(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(lone)));
  // The lookup for a message channel never answers the adapter it was given.
  for (auto const& given : {configA, otherA}) {
    Ptr<Entity::ZelNboAttrLogSa> const found = a->zelNboAttrLogSaForMsgChannel(given);
    EXPECT_NE(found.ptr(), given.ptr());
  }
  EXPECT_FALSE(a->zelNboAttrLogSaForMsgChannel(Ptr<Entity::ZelNboAttrLogSa>()));
}

// With writes queued (0x08000000) and no scheduled step, a change of any level opens the FlowOut
// for the whole record and waits for the pass.
TEST_F(Gaps, QueuedWritesOutsideAScheduledStepWaitForThePass) {
  mount();
  struct Case {
    char const* name;
    AttributeId id;
    std::function<void(Gaps&)> change;
    std::function<bool(ConfigAdapter&)> dirty;
  };
  std::vector<Case> const cases = {
      {"own fapId", 391, [](Gaps& g) { g.a->fapIdIs(4); },
       [](ConfigAdapter& s) { return s.flowOut()->dirtyBits().has(QurvelConfig::ZelTable::fapId::dirtyBit); }},
      {"inherited diagsMode", 294, [](Gaps& g) { g.a->diagsModeIs(Hardware::Phy::diagsModeLoopback); },
       [](ConfigAdapter& s) {
         return static_cast<PhyConfig::ZelNboAttrLogSa&>(s).flowOut()->dirtyBits().has(
             PhyConfig::ZelTable::diagsMode::dirtyBit);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    configA->flagIs(StreamAdapter::flowOutModeBit | StreamAdapter::queueWritesBit, true);
    AttrLogPolicy::global().log.clear();
    configTapA.clear();
    c.change(*this);
    EXPECT_TRUE(policy.logged("createFlowOut(2147483647)"));
    auto& side = *static_cast<ConfigAdapter*>(configA.ptr());
    ASSERT_NE(side.flowOut(), nullptr);
    EXPECT_TRUE(c.dirty(side));
    EXPECT_EQ(side.flowOut()->attrId(), c.id);
    EXPECT_TRUE(writes(configTapA, c.id).empty());
    configA->flagIs(StreamAdapter::flowOutModeBit | StreamAdapter::queueWritesBit, false);
    configPair.pump();
  }
}

TEST_F(Gaps, AnAdapterWithoutARecordWritesNothing) {
  mount();
  configA->notifierIs(Ptr<PtrInterface const>());
  configTapA.clear();
  configA->doNotification(391, nullptr);
  configPair.a->createFlowOut(Ptr<StreamAdapter>(configA), ConnectDesc(), false, 0);
  if (auto* fo = static_cast<ConfigAdapter*>(configA.ptr())->flowOut()) fo->dirtyBits().bitIs(0, true);
  configA->handleAttrFlowOut(391);
  configA->handleAttrDeserialization(391, {}, 1, Testing::scriptedIn({5}));
  EXPECT_TRUE(writes(configTapA, 391).empty());
}

// A malformed wrapped record is refused before anything is applied; the stream goes on with the
// next record.
TEST_F(Gaps, MalformedWrappedRecordsAreRefusedAndTheNextRecordApplies) {
  mount();
  struct Case {
    char const* name;
    std::uint16_t listEnd;
    std::uint16_t valueEnd;
  };
  // The payload: list end, value end, two listed ids (392 and 5), the child id, 14 bytes of value.
  std::uint16_t const size = 4 + 8 + 4 + 14;
  std::vector<Case> const cases = {
      {"list end below 4", 2, 0},
      {"list end not a whole identifier", 6, 0},
      {"list end past the record", size + 4, 0},
      {"value end inside the list", 12, 8},
      {"value end past the record", 12, size + 1},
  };
  std::uint8_t fap = 10;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    configPair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, 144, 1, 0, 0, 0});
    configPair.outA << Connection::Out::beginToken << c.listEnd << c.valueEnd << int(392) << int(5) << 77u;
    configPair.outA << true << false << SerdesDriveParams{1, 2, 3} << SerdesDriveParams{4, 5, 6};
    configPair.outA << Connection::Out::endToken;
    configPair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, 391, 0, 1, 0, 0});
    configPair.outA << Connection::Out::beginToken << static_cast<unsigned char>(fap) << Connection::Out::endToken;
    configPair.a->flush();
    EXPECT_THROW(configPair.b->processInput(), RangeException);
    EXPECT_FALSE(b->lineSerdesConfig());
    EXPECT_FALSE(configB->flagsHave(StreamAdapter::echoBit));
    EXPECT_EQ(configPair.b->processInput(), 1u);
    EXPECT_EQ(b->fapId(), fap);
    ++fap;
  }
}

// A replay (-1, -2) on the reflection handle delivers every level's notifying attribute.
struct ReplayCase {
  char const* name;
  Ptr<Entity> record;
  Ptr<GenericIf> handle;
  std::size_t attributes;
};

std::vector<ReplayCase> replayCases() {
  Ptr<QurvelConfig> const c = config();
  Ptr<QurvelStatus> const s = status();
  return {
      {"config", Ptr<Entity>(c), QurvelConfig::_fwkType()->genericIf_(c.ptr(), true), 33},
      {"status", Ptr<Entity>(s), QurvelStatus::_fwkType()->genericIf_(s.ptr(), true), 134},
  };
}

TEST(GapsReflection, ReplayDeliversEveryLevelsAttributes) {
  std::vector<AttributeId> seen;
  GenericIf::onAttributeHookIs([&](GenericIf const&, AttributeId id, GenericIf const*) { seen.push_back(id); });
  for (ReplayCase const& c : replayCases()) {
    for (AttributeId pending : {-1, -2}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(pending));
      seen.clear();
      NotificationGate::deliver(*c.handle, pending);
      EXPECT_EQ(seen.size(), c.attributes);
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
  }
  NotificationGate::reset();
  GenericIf::onAttributeHookIs(nullptr);
}

TEST(GapsReflection, ReplayRedispatchesOncePerReactor) {
  for (ReplayCase const& c : replayCases()) {
    SCOPED_TRACE(c.name);
    NotificationGate::deliver(*c.handle, -1);
    EXPECT_EQ(c.handle->redispatchCalls(), c.attributes);
  }
  NotificationGate::reset();
}

// An entity held by reference keeps an adapter of its own class; one of another class (a plain
// adapter the entity base made) goes, and the new one takes its place in the demultiplexer.
TEST(GapsEntityAdapter, OnlyTheEntitysOwnAdapterClassIsReused) {
  PolicyScope policy;
  ConnectedPair pair;
  Ptr<Fru::Gpo> const gpo(new Fru::Gpo(Name("gpo0")));
  auto const mask = Entity::Zel_BitSet(StreamAdapter::outputEnabledBit);
  Ptr<Entity::ZelNboAttrLogSa> plain = gpo->Entity::zelNboAttrLogSaIs(mask, 0, pair.outA, nullptr);
  plain->doAssignEntityId();
  EntityId const plainId = plain->entityId();
  ASSERT_TRUE(plainId.assigned());
  ASSERT_EQ(pair.a->adapter(plainId).ptr(), plain.ptr());
  StreamAdapter const* const plainRaw = plain.ptr();
  plain = nullptr;  // the demultiplexer holds it now

  Ptr<Entity::ZelNboAttrLogSa> const named = gpo->zelNboAttrLogSaIs(mask, 0, pair.outA, nullptr);
  EXPECT_NE(named.ptr(), plainRaw);
  EXPECT_TRUE(dynamic_cast<Runtime::NamedEntityAdapter<Fru::Gpo>*>(named.ptr()));
  EXPECT_FALSE(pair.a->adapter(plainId));  // taken out of the table
  EXPECT_EQ(gpo->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)).ptr(), named.ptr());

  // Its own class is kept, with the mask brought up to date.
  auto const wider = Entity::Zel_BitSet(StreamAdapter::outputEnabledBit | StreamAdapter::readOnlyBit);
  Ptr<Entity::ZelNboAttrLogSa> const again = gpo->zelNboAttrLogSaIs(wider, 0, pair.outA, nullptr);
  EXPECT_EQ(again.ptr(), named.ptr());
  // The new one writes the entity's creation record: its type path and its name.
  RecordingTap tap;
  pair.outA->tapIs(&tap);
  named->doAssignEntityId();
  pair.a->orphanIs(Ptr<StreamAdapter>(named));
  pair.a->flush();
  pair.outA->tapIs(nullptr);
  EXPECT_NE(std::find(tap.events.begin(), tap.events.end(), "type:Fru::Gpo"), tap.events.end());
  EXPECT_NE(std::find(tap.events.begin(), tap.events.end(), "str:gpo0"), tap.events.end());
}

} // namespace
