// Resynchronisation: the flow-out pass that brings an output that connected late or had no room up to
// date, in identifier order (one table over the records); pending aborts and the release of a pass's
// state, level by level; the transaction markers of owned children; sync modes, their fan-out over
// the record's adapters and the flags they leave; remounts.
#include <support/AttrLogReading.h>
#include <support/HolderRecord.h>
#include <support/RecordCases.h>
#include <support/RecordPair.h>
#include <support/RuntimeInternals.h>

#include <Zel/Notifiee.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;
using Testing::ConnectedPair;
using ConfigAdapter = QurvelConfig::ZelNboAttrLogSa;

template <class T>
bool contains(std::vector<T> const& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// --- flow-out passes --------------------------------------------------------------------------------

// The attributes written by a pass on side a's output, in order.
template <class Case>
class RecordResync : public RecordPair<Case> {
protected:
  void SetUp() override {
    RecordPair<Case>::SetUp();
    bindTypePaths();
  }
  std::vector<AttributeId> writtenIds() const {
    std::vector<AttributeId> ids;
    for (NboAttrLog::MsgHeader const& h : this->tapA.headers) {
      // The removal records of the absent children (the base's -297 and -362, say) open every new
      // flow-out: the instantiation writes the children's state first.
      if (h.entityId == NboAttrLog::Demuxer::mountEntityId && h.attrId > 0) ids.push_back(h.attrId);
    }
    return ids;
  }
};
TYPED_TEST_SUITE(RecordResync, ResyncCases, RecordCaseNames);

TYPED_TEST(RecordResync, AnOutputThatConnectsLateGetsEveryAttributeInIdentifierOrder) {
  using Case = TypeParam;
  Case::changeMany(*this->a);
  this->pair.b->mountIs(Ptr<Entity>(this->b), -1);  // the receiving end sends nothing of its own
  this->pair.a->mountIs(Ptr<Entity>(this->a));
  this->pair.pump();
  std::vector<AttributeId> const ids = this->writtenIds();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (AttributeId id : Case::manyIds()) {
    EXPECT_TRUE(contains(ids, id)) << id;
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), Case::againId), 1);
  Case::expectEqual(*this->a, *this->b);
}

// Without a tap the pass's value records go out as runs: the replica ends up equal to the sender as
// with one record per value, from fewer frames and fewer bytes, and nothing comes back.
TYPED_TEST(RecordResync, APassSendsItsValuesAsRunsToTheSameEnd) {
  using Case = TypeParam;
  struct Sent {
    std::uint64_t records;
    std::uint64_t bytes;
  };
  auto const resynchronised = [](bool tapped) {
    ConnectedPair pair;
    Testing::RecordingTap tap;
    if (tapped) pair.outA->tapIs(&tap);
    Ptr<typename Case::Record> const a = Case::make("a");
    Ptr<typename Case::Record> const b = Case::make("b");
    Case::changeMany(*a);
    pair.b->mountIs(Ptr<Entity>(b), -1);
    auto const before = Sent{pair.outA->committedRecords(), pair.outA->sentBytes()};
    auto const backBefore = pair.outB->committedRecords();
    pair.a->mountIs(Ptr<Entity>(a));
    pair.pump();
    Case::expectEqual(*a, *b);
    EXPECT_EQ(pair.outB->committedRecords(), backBefore) << "the replica wrote something back";
    pair.outA->tapIs(nullptr);
    return Sent{pair.outA->committedRecords() - before.records, pair.outA->sentBytes() - before.bytes};
  };
  Sent const alone = resynchronised(true);
  Sent const runs = resynchronised(false);
  EXPECT_LT(runs.records, alone.records);
  EXPECT_LT(runs.bytes, alone.bytes);
}

// The removal of a child the sender does not have goes into the pass's run in the child's place, so
// that the run goes on past it: the replica loses its children and takes every value around them,
// all in one run.
TEST(RunRemovals, APassRemovesTheReplicasChildrenFromInsideItsRun) {
  bindTypePaths();
  ConnectedPair pair;
  Ptr<QurvelStatus> const a = QurvelStatusCase::make("a");
  Ptr<QurvelStatus> const b = QurvelStatusCase::make("b");
  QurvelStatusCase::changeMany(*a);
  b->anegDebugStateIs(Name("aneg"));
  b->tenGBaseTDebugStateIs(Name("t"));
  pair.b->mountIs(Ptr<Entity>(b), -1);
  std::uint64_t const before = pair.outA->committedRecords();
  pair.a->mountIs(Ptr<Entity>(a));
  pair.pump();
  EXPECT_FALSE(b->anegDebugState());
  EXPECT_FALSE(b->tenGBaseTDebugState());
  QurvelStatusCase::expectEqual(*a, *b);
  EXPECT_EQ(pair.outA->committedRecords() - before, 1u);
}

TYPED_TEST(RecordResync, AnOutputWithoutRoomGetsTheDirtyAttributesAtTheNextPassInIdentifierOrder) {
  using Case = TypeParam;
  this->pair.a->mountIs(Ptr<Entity>(this->a));
  this->pair.b->mountIs(Ptr<Entity>(this->b));
  this->pair.pump();
  this->tapA.clear();
  bool room = false;
  this->pair.outA->sufficientBufferHookIs([&] { return room; });
  Case::changeMany(*this->a);
  Case::changeAgain(*this->a);  // twice dirty, written once with the last value
  EXPECT_TRUE(this->writtenIds().empty());
  this->pair.pump();
  EXPECT_FALSE(Case::changedAgain(*this->b));
  room = true;
  this->pair.a->flowOutResume();
  this->pair.pump();
  EXPECT_EQ(this->writtenIds(), Case::manyIds());
  EXPECT_TRUE(Case::changedAgain(*this->b));
  Case::expectEqual(*this->a, *this->b);
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

struct ConfigFlowOut : RecordPair<QurvelConfigCase> {};
struct HolderLevels : HolderLog {};

// handleAttrFlowOut of the derived level sends every pending abort first, as a type-1 marker with
// 0 as its last argument, wherever the step starts.
TEST_F(ConfigFlowOut, PendingAbortsGoOutOnceEachAndLeaveTheMapEmpty) {
  mount();
  struct Case {
    AttributeId start;
    AttributeId expected;  // what the step answers
  };
  for (Case const c : {Case{400, 0}, Case{392, 0}}) {
    SCOPED_TRACE(c.start);
    pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
    ConfigAdapter::FlowOut* fo = static_cast<ConfigAdapter*>(adapterA.ptr())->flowOut();
    ASSERT_NE(fo, nullptr);
    fo->pendingAbortIs(392, true);
    fo->pendingAbortIs(393, true);
    AttrLogPolicy::global().log.clear();
    EXPECT_EQ(adapterA->handleAttrFlowOut(c.start), c.expected);
    EXPECT_EQ(loggedCount("sendTransactionMarker("), 2u);
    EXPECT_TRUE(policy.logged("sendTransactionMarker(392,1,0)"));
    EXPECT_TRUE(policy.logged("sendTransactionMarker(393,1,0)"));
    EXPECT_EQ(fo->pendingAbortCount(), 0u);
    // A second step has nothing left to abort.
    AttrLogPolicy::global().log.clear();
    adapterA->handleAttrFlowOut(c.start);
    EXPECT_EQ(loggedCount("sendTransactionMarker("), 0u);
  }
}

// The 10GBASE-T configuration numbers its notifying attributes with holes (387, 394, 395, 398): a new
// FlowOut marks those at or above its start, compared unsigned, and a step entered at an own
// identifier between them, or above the last, visits nothing and answers 0.
struct TenGConfigFlowOut : RecordPair<Bcm10GBaseTConfigCase> {};

TEST_F(TenGConfigFlowOut, TheStartMarksTheAttributesAtOrAboveItAndAStepEntersOnlyAtANotifyingOne) {
  using Adapter = Bcm10GBaseTConfig::ZelNboAttrLogSa;
  using Set = Adapter::ZelDirtyBitSet1;
  mount();
  struct MarkCase {
    AttributeId start;
    std::vector<AttributeId> marked;
  };
  std::vector<MarkCase> const marks = {
      {0, {387, 394, 395, 398}}, {387, {387, 394, 395, 398}}, {388, {394, 395, 398}},
      {396, {398}},              {399, {}},                   {0x7fffffff, {}},
      {-1, {}},  // unsigned: above every identifier
  };
  std::vector<std::pair<AttributeId, void (Set::*)(bool)>> const bits = {
      {387, &Set::zelIsFapIdDirtyIs},
      {394, &Set::zelIsLowerTempBoundDirtyIs},
      {395, &Set::zelIsUpperTempBoundDirtyIs},
      {398, &Set::zelIsTempSensorConfigDirtyIs},
  };
  for (MarkCase const& c : marks) {
    SCOPED_TRACE(c.start);
    pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, c.start);
    Adapter::FlowOut* fo = static_cast<Adapter*>(adapterA.ptr())->flowOut();
    ASSERT_NE(fo, nullptr);
    for (auto const& [id, mark] : bits) EXPECT_EQ(marked(fo->zelDirtyBitSet1(), mark), contains(c.marked, id)) << id;
    pair.a->flowOutEnd(adapterA.ptr());
  }
  struct StepCase {
    AttributeId start;
    std::vector<AttributeId> written;  // own attributes, in order
  };
  std::vector<StepCase> const steps = {
      {390, {}}, {396, {}}, {397, {}}, {399, {}}, {395, {395, 398}}, {387, {387, 394, 395, 398}},
  };
  for (StepCase const& c : steps) {
    SCOPED_TRACE(c.start);
    pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0);
    tapA.clear();
    EXPECT_EQ(adapterA->handleAttrFlowOut(c.start), 0);
    std::vector<AttributeId> written;
    for (NboAttrLog::MsgHeader const& h : tapA.headers) {
      if (h.attrId >= 386 && h.attrId <= 398) written.push_back(h.attrId);
    }
    EXPECT_EQ(written, c.written);
    pair.a->flowOutEnd(adapterA.ptr());
  }
}

// An own start names where the step enters: a notifying attribute enters there and the step goes on
// to the last, a constructor argument's identifier (390 to 392) or one above the last (398) enters
// nowhere and answers 0, pending aborts sent all the same.
struct Bcm84328FlowOut : RecordPair<Bcm84328ConfigCase> {};

TEST_F(Bcm84328FlowOut, AnOwnStartThatNamesNoNotifyingAttributeVisitsNothing) {
  using Adapter = Bcm84328Config::ZelNboAttrLogSa;
  struct Case {
    AttributeId start;
    std::vector<AttributeId> written;
  };
  Case const cases[] = {
      {390, {}}, {391, {}}, {392, {}}, {398, {}},
      {393, {393, 394, 395, 396, 397}},
      {389, {389, 393, 394, 395, 396, 397}},
  };
  mount();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.start);
    pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
    Adapter::FlowOut* fo = static_cast<Adapter*>(adapterA.ptr())->flowOut();
    ASSERT_NE(fo, nullptr);
    for (unsigned bit = 0; bit <= 6; ++bit) fo->zelDirtyBitSet1().bitIs(bit, true);
    fo->pendingAbortIs(394, true);
    AttrLogPolicy::global().log.clear();
    tapA.clear();
    EXPECT_EQ(adapterA->handleAttrFlowOut(c.start), 0);
    EXPECT_TRUE(policy.logged("sendTransactionMarker(394,1,0)"));
    std::vector<AttributeId> written;
    for (auto const& header : tapA.headers) {
      // A child's removal record carries its negated identifier.
      AttributeId const id = header.attrId < 0 ? -header.attrId : header.attrId;
      if (header.entityId == adapterA->entityId().value() && id >= 386) written.push_back(id);
    }
    EXPECT_EQ(written, c.written);
    pair.pump();
  }
}

// The framework's freeResyncState is empty, so what it is handed is all a test can see: a FlowOut
// at attribute 0 and a null one are accepted without touching the FlowOut.
TEST_F(ConfigFlowOut, FreeResyncStateAcceptsEveryFlowOut) {
  mount();
  pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
  Ptr<NboAttrLog::FlowOut> const fo(static_cast<ConfigAdapter*>(adapterA.ptr())->flowOut());
  ASSERT_TRUE(fo);
  adapterA->freeResyncState(Ptr<NboAttrLog::FlowOut>());
  for (AttributeId id : {0, 391}) {
    fo->attrIdIs(id);
    adapterA->freeResyncState(fo);
    EXPECT_EQ(fo->attrId(), id);
  }
}

// A level over Holder with one constructor argument of its own, whose adapter's level below watches
// freeResyncState: a level hands the release to the level below it, not past it.
TEST_F(HolderLevels, FreeResyncStateGoesToTheLevelBelow) {
  Zel::Ptr<Upper> const record(new Upper);
  Zel::Ptr<Upper::ZelNboAttrLogSa> const adapter(new Upper::ZelNboAttrLogSa(
      Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), record, 0, pair.outA, nullptr));
  adapter->hasNotificationActiveIs(true);
  pair.a->createFlowOut(Zel::Ptr<StreamAdapter>(adapter), Zel::ConnectDesc(), false, 0x7fffffff);
  Zel::Ptr<Zel::NboAttrLog::FlowOut> const flowOut(adapter->flowOut());
  ASSERT_TRUE(flowOut);
  struct Case {
    Zel::AttributeId at;
    int released;  // so far
  };
  for (Case const c : {Case{0, 0}, Case{391, 1}, Case{500, 2}}) {
    SCOPED_TRACE(c.at);
    flowOut->attrIdIs(c.at);
    adapter->freeResyncState(flowOut);
    EXPECT_EQ(adapter->released, c.released);
  }
  adapter->freeResyncState(Zel::Ptr<Zel::NboAttrLog::FlowOut>());
  EXPECT_EQ(adapter->released, 2) << "no FlowOut, nothing to release";
}

// --- transaction markers of owned children -----------------------------------------------------------

struct ChildResync : HolderOnLog {};

TEST_F(ChildResync, ABeginMarkerHoldsTheChildAdapterBack) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  adapter->handleAttrTransaction(392, StreamAdapter::AttrTransactionType::end, 0);
  EXPECT_FALSE(childAdapter->flagsHave(StreamAdapter::childResyncBit)) << "an end marker changes nothing";
  adapter->handleAttrTransaction(393, StreamAdapter::AttrTransactionType::begin, 0);
  EXPECT_FALSE(childAdapter->flagsHave(StreamAdapter::childResyncBit)) << "another child's marker";
  adapter->handleAttrTransaction(392, StreamAdapter::AttrTransactionType::begin, 0);
  EXPECT_TRUE(childAdapter->flagsHave(StreamAdapter::childResyncBit));
  EXPECT_TRUE(policy.logged("handleAttrTransaction(392,0,0)")) << "the framework hears it too";
}

// A sync mode set while a record is being received replays the children's markers: a begin for
// resyncing, an end otherwise.
TEST_F(ChildResync, ASyncModeWhileReceivingMarksTheChildren) {
  ASSERT_LT(pair.a->state(), NboAttrLog::Demuxer::State::synchronised);
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  struct Case {
    unsigned mode;
    bool echo;
    bool marked;
    char const* marker;
  };
  Case const cases[] = {
      {StreamAdapter::SyncMode::synced, true, false, "handleAttrTransaction(392,2,0)"},
      {StreamAdapter::SyncMode::resyncing, false, false, nullptr},
      {StreamAdapter::SyncMode::resyncing, true, true, "handleAttrTransaction(392,0,0)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.mode);
    policy->log.clear();
    childAdapter->flagIs(StreamAdapter::childResyncBit, false);
    adapter->flagIs(StreamAdapter::echoBit, c.echo);
    adapter->syncModeIs(c.mode);
    adapter->flagIs(StreamAdapter::echoBit, false);
    EXPECT_EQ(childAdapter->flagsHave(StreamAdapter::childResyncBit), c.marked);
    if (c.marker) {
      EXPECT_TRUE(policy.logged(c.marker));
    }
    EXPECT_EQ(policy.logged("handleAttrTransaction(393,0,0)") || policy.logged("handleAttrTransaction(393,2,0)"),
              c.echo);
  }
}

// --- sync modes -------------------------------------------------------------------------------------

struct ConfigSyncModes : RecordPair<QurvelConfigCase> {};
struct HolderSyncModes : HolderLog {};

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

TEST_F(ConfigSyncModes, SyncModeReachesEveryDemultiplexersAdapterOfTheRecordUnderItsIdentifier) {
  mount();
  // A second connection serves record a under the same identifier; its peer serves another record.
  ConnectedPair other;
  Ptr<Entity::ZelNboAttrLogSa> const otherA = other.a->mountIs(Ptr<Entity>(a));
  Ptr<QurvelConfig> const c = config("c");
  Ptr<Entity::ZelNboAttrLogSa> const otherC = other.b->mountIs(Ptr<Entity>(c));
  other.pump();
  ASSERT_EQ(otherA->entityId(), adapterA->entityId());

  adapterB->syncModeRecordIs(StreamAdapter::SyncMode::resyncing);
  pair.pump();
  EXPECT_EQ(adapterA->syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_EQ(otherA->syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_NE(adapterB->syncMode(), StreamAdapter::SyncMode::resyncing);  // another record's adapters are not reached
  EXPECT_NE(otherC->syncMode(), StreamAdapter::SyncMode::resyncing);
  for (auto const& adapter : {adapterA, otherA, adapterB, otherC}) {
    EXPECT_FALSE(adapter->flagsHave(StreamAdapter::syncModeBit));
  }

  // An explicit stream reaches nobody from an adapter without an assigned identifier (bit 0).
  Ptr<ConfigAdapter> const loose(new ConfigAdapter(0, a, 0, Ptr<NboAttrLog::Out>(), nullptr));
  loose->handleAttrDeserialization(135, {}, 4, Testing::scriptedIn({0, 0, 0, 3}));
  EXPECT_EQ(adapterA->syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_EQ(otherA->syncMode(), StreamAdapter::SyncMode::resyncing);

  // Synced on a record filed in a directory marks its entry synced.
  Ptr<Dir> const dir(new Dir(Name("dir")));
  Ptr<Dir::Entry> const entry = dir->entryIs(Ptr<Entity>(a));
  adapterB->syncModeRecordIs(StreamAdapter::SyncMode::synced);
  pair.pump();
  EXPECT_EQ(entry->syncState(), Dir::Entry::syncedState);
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));
  dir->entryDel(a->name());
}

TEST_F(ConfigSyncModes, SyncModeFlagIsPutBackWhenAnAdaptersSyncModeThrows) {
  mount();
  Ptr<NboAttrLog::Out> const lone = NboAttrLog::Out::outIs("lone");
  Ptr<NboAttrLog::Demuxer> const demuxer(new NboAttrLog::Demuxer(lone, 0));
  Ptr<ThrowingSyncAdapter> const thrower(
      new ThrowingSyncAdapter(Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), a, 0, lone, nullptr));
  demuxer->adapterIs(adapterA->entityId(), Ptr<StreamAdapter>(thrower));
  adapterB->syncModeRecordIs(StreamAdapter::SyncMode::resyncing);
  pair.b->flush();
  EXPECT_THROW(pair.a->processInput(), RangeException);
  EXPECT_TRUE(thrower->sawSyncModeBit);
  EXPECT_FALSE(thrower->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));
  demuxer->reactorDel(adapterA->entityId());
}

// The fan-out quiets each adapter while it takes the mode and gives the flag back as it was.
TEST_F(HolderSyncModes, TheSyncModeFanOutRestoresEachAdaptersFlag) {
  Zel::Ptr<Holder> const record = holder();
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
  record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    adapter->flagIs(StreamAdapter::syncModeBit, quiet);
    adapter->handleAttrDeserialization(135, {}, 4, Zel::Testing::scriptedIn({0, 0, 0, 2}));
    EXPECT_EQ(adapter->syncMode(), StreamAdapter::SyncMode::resyncing);
    EXPECT_EQ(adapter->flagsHave(StreamAdapter::syncModeBit), quiet);
    adapter->syncModeIs(StreamAdapter::SyncMode::initial);
  }
}

// --- remounts ---------------------------------------------------------------------------------------

TEST_F(ChildResync, ARemountTakesTheChildAdaptersOff) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  ASSERT_TRUE(childAdapterOf(child));
  adapter->doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out>());
  EXPECT_FALSE(childAdapterOf(child));
}

} // namespace
