// The record runtime around a record with children: the reader's lifetime guard, the sync-mode
// fan-out's flag, the reflection handle's replay, and the child mutator the reader and reflection
// go through.
#include "ChildrenHolderRecord.h"

#include <Zel/GenericIf.h>
#include <Zel/Notifiee.h>

#include <gtest/gtest.h>

#include <vector>

namespace childrentest {
namespace {

using Zel::StreamAdapter;
using Zel::Testing::PolicyScope;

SerdesDriveParams const p1{1, 2, 3};
SerdesDriveParams const p2{4, 5, 6};

struct ChildrenRuntime : ::testing::Test {
  PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
};

// An adapter whose destructor tells whether the reader's flag was still set.
struct WatchedAdapter : Holder::ZelNboAttrLogSa {
  using Holder::ZelNboAttrLogSa::ZelNboAttrLogSa;
  ~WatchedAdapter() override {
    *echoAtDestruction = flagsHave(StreamAdapter::echoBit);
    *destroyed = true;
  }
  bool* echoAtDestruction = nullptr;
  bool* destroyed = nullptr;
};

// A client reactor that drops the adapter from its demultiplexer when fapId changes, so that the
// reader's hold is the last reference.
struct Dropper : Holder::Notifiee {
  Zel::NboAttrLog::Demuxer* demuxer = nullptr;
  Zel::EntityId id;
  void onFapId() override { demuxer->reactorDel(id); }
};

TEST_F(ChildrenRuntime, TheReaderClearsItsFlagBeforeItLetsTheAdapterGo) {
  Zel::Ptr<Holder> const record = holder();
  bool echoAtDestruction = true;
  bool destroyed = false;
  WatchedAdapter* raw = nullptr;
  {
    Zel::Ptr<WatchedAdapter> made(new WatchedAdapter(
        Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), record, 0, pair.outA, nullptr));
    made->hasNotificationActiveIs(true);
    made->echoAtDestruction = &echoAtDestruction;
    made->destroyed = &destroyed;
    record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
    ASSERT_EQ(pair.a->adapter(made->entityId()).ptr(), made.ptr());
    // Its writer returns at once under the sync-mode flag, so the echo flag is still set when the
    // dropper runs.
    made->flagIs(StreamAdapter::syncModeBit, true);
    raw = made.ptr();
  }
  Zel::Ptr<Dropper> const dropper(new Dropper);
  dropper->demuxer = pair.a.ptr();
  dropper->id = raw->entityId();
  dropper->isRegisteredNotifieeIs(true);
  dropper->notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  // Only the demultiplexer holds it now.
  std::vector<std::uint8_t> const value{9};
  pair.outA->reverseLog()->feed(value.data(), value.size());
  raw->handleAttrDeserialization(391, {}, 1, Zel::Ptr<Zel::NboAttrLog::In>());
  EXPECT_EQ(record->fapId(), 9);
  EXPECT_TRUE(destroyed) << "the reader's hold was the last";
  EXPECT_FALSE(echoAtDestruction) << "the flag is cleared while the adapter still lives";
}

// The fan-out quiets each adapter while it takes the mode and gives the flag back as it was.
TEST_F(ChildrenRuntime, TheSyncModeFanOutRestoresEachAdaptersFlag) {
  Zel::Ptr<Holder> const record = holder();
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
  record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    adapter->flagIs(StreamAdapter::syncModeBit, quiet);
    adapter->handleAttrDeserialization(135, {}, 4, Zel::Testing::scriptedIn({0, 0, 0, 2}));
    EXPECT_EQ(unsigned(adapter->syncMode()), 2u);
    EXPECT_EQ(adapter->flagsHave(StreamAdapter::syncModeBit), quiet);
    adapter->syncModeIs(0);
  }
}

// A handle that counts its activity-state lookups.
struct CountingHandle : Holder::GenericIf_ {
  using Holder::GenericIf_::GenericIf_;
  Zel::ActivitySm* actsm() override {
    ++lookups;
    return Holder::GenericIf_::actsm();
  }
  unsigned long lookups = 0;
};

// A replay takes the activity state once and redispatches it before each reactor, in identifier
// order.
TEST(ChildrenReplay, EachReactorOfAReplayIsRedispatchedFirst) {
  for (Zel::AttributeId pending : {-1, -2}) {
    SCOPED_TRACE(pending);
    Zel::Ptr<Holder> const record = holder();
    Zel::Ptr<CountingHandle> const handle(new CountingHandle(record, true));
    handle->hasNotificationActiveIs(true);
    std::vector<std::pair<Zel::AttributeId, unsigned long>> seen;
    Zel::GenericIf::onAttributeHookIs([&](Zel::GenericIf const& h, Zel::AttributeId id, Zel::GenericIf const*) {
      seen.emplace_back(id, h.redispatchCalls());
    });
    Zel::NotificationGate::deliver(*handle, pending);
    Zel::GenericIf::onAttributeHookIs(nullptr);
    EXPECT_EQ(seen, (std::vector<std::pair<Zel::AttributeId, unsigned long>>{{391, 1}, {392, 2}, {393, 3}}));
    EXPECT_EQ(handle->redispatchCalls(), 3u);
    EXPECT_EQ(handle->lookups, 1u + 3u) << "one for the replay, one in each reactor";
  }
  Zel::NotificationGate::reset();
}

// A record whose child mutator is overridden, as a record built on a stand-in base may do.
struct OverridingHolder : Holder {
  OverridingHolder() : Holder(Zel::Name("over"), 7) {}
  Zel::ValidPtr<SerdesConfig> lineSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                 SerdesDriveParams const& overrides) override {
    ++calls;
    return Holder::lineSerdesConfigIs(tx, rx, params, overrides);
  }
  int calls = 0;
};

TEST_F(ChildrenRuntime, TheReaderAndReflectionGoThroughTheRecordsChildMutator) {
  Zel::Ptr<OverridingHolder> const record(new OverridingHolder);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
  record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);

  Zel::Testing::CapturedOut captured;
  captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{5, 392, 1, 0, 151, 0});
  captured.out << Zel::Connection::Out::beginToken << true << false << p1 << p2 << Zel::EntityId(0x4243u)
               << Zel::Connection::Out::endToken;
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  input->feed(captured.bytes.data(), captured.bytes.size());
  input->frameBegin();
  adapter->handleAttrDeserialization(392, {}, 0, Zel::Ptr<Zel::NboAttrLog::In>());
  input->frameEnd();
  EXPECT_EQ(record->calls, 1) << "the received child";
  ASSERT_TRUE(record->lineSerdesConfig());

  Zel::Ptr<Holder::GenericIf_> const handle = Holder::GenericIf_::make(record, false);
  bool const yes = true;
  Zel::GenericIf::List list;
  list.push(Zel::Builtin<bool>::_fwkType()->genericIf(&yes, false));
  list.push(Zel::Builtin<bool>::_fwkType()->genericIf(&yes, false));
  list.push(SerdesDriveParams::_fwkType()->genericIf(&p1, false));
  list.push(SerdesDriveParams::_fwkType()->genericIf(&p2, false));
  handle->attributeOp(Zel::GenericIf::AttributeOp(392, 128), {}, Zel::GenericIf::List_::List_Is(list));
  EXPECT_EQ(record->calls, 2) << "the child set through reflection";
  EXPECT_TRUE(record->lineSerdesConfig()->rxPolarityInverted());
}

// A level over Holder with one constructor argument of its own, whose adapter's level below watches
// freeResyncState: a level hands the release to the level below it, not past it.
struct WatchingHolderAdapter : Holder::ZelNboAttrLogSa {
  using Holder::ZelNboAttrLogSa::ZelNboAttrLogSa;
  void freeResyncState(Zel::Ptr<Zel::NboAttrLog::FlowOut> const& flowOut) override {
    ++released;
    Holder::ZelNboAttrLogSa::freeResyncState(flowOut);
  }
  int released = 0;
};

class Upper : public Holder {
public:
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  struct ZelTable;
  using ZelBase = Holder;
  static constexpr char const* zelFullName = "Test::Upper";
  Upper() : Holder(Zel::Name("upper"), 7) {}
  std::uint8_t tier_ = 3;
};

class Upper::NotifieeConst : public Holder::NotifieeConst {};
class Upper::Notifiee : public Upper::NotifieeConst {};

class Upper::ZelNboAttrLogSa
    : public Zel::Runtime::RecordAdapter<Upper, Upper::ZelNboAttrLogSa, WatchingHolderAdapter> {
public:
  class ZelNboAttrLogSaAdapter_
      : public Zel::Runtime::ServingReactor<Upper, Upper::Notifiee, Upper::ZelNboAttrLogSa> {
  public:
    using ServingReactor::ServingReactor;
  };
  class FlowOut : public Zel::Runtime::RecordFlowOut<Upper, Zel::Runtime::DirtyBitSet<32>, Holder::ZelNboAttrLogSa::FlowOut> {
  public:
    using RecordFlowOut::RecordFlowOut;
  };
  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<Upper> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
      : RecordAdapter(mask, record, n, out, p) {
    zelAttach(record);
  }
};

struct Upper::ZelTable {
  using tier = Zel::Runtime::RecordArg<&Upper::tier_, "tier", 500>;
  using Attributes = Zel::Runtime::RecordAttributes<tier>;
};

TEST_F(ChildrenRuntime, FreeResyncStateGoesToTheLevelBelow) {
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

} // namespace
} // namespace childrentest
