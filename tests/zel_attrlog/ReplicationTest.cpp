// One u32 attribute replicated end to end through two demultiplexers in one process.
#include "Counter.h"

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using attrlogtest::Counter;
using Testing::ConnectedPair;
using Testing::PolicyScope;

class Replication : public ::testing::Test {
protected:
  void SetUp() override {
    NboAttrLog::Demuxer::typeFactoryIs(Counter::typePath, &Counter::fromCreationRecord);
  }
  void TearDown() override { NboAttrLog::Demuxer::typeFactoryDel(Counter::typePath); }

  // Mounts a counter on each side under the mount identifier.
  void mount() {
    adapterA = pair.a->mountIs(Ptr<Entity>(a));
    adapterB = pair.b->mountIs(Ptr<Entity>(b));
    pair.pump();
  }
  Counter::Adapter* sideA() const { return static_cast<Counter::Adapter*>(adapterA.ptr()); }

  PolicyScope policy;
  ConnectedPair pair;
  Ptr<Counter> a{new Counter("root", 0)};
  Ptr<Counter> b{new Counter("root", 0)};
  Ptr<Entity::ZelNboAttrLogSa> adapterA;
  Ptr<Entity::ZelNboAttrLogSa> adapterB;
};

TEST_F(Replication, ChangeReachesThePeerWithoutEcho) {
  a->valueIs(1);
  mount();
  EXPECT_EQ(b->value(), 1u); // the mount's pass sent the state
  auto const recordsFromB = pair.outB->committedRecords();

  a->valueIs(7);
  pair.pump();
  EXPECT_EQ(b->value(), 7u);
  EXPECT_EQ(b->notifications, 2u);
  EXPECT_EQ(pair.outB->committedRecords(), recordsFromB); // B applied it and wrote nothing back
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

  b->valueIs(9); // and the other way
  pair.pump();
  EXPECT_EQ(a->value(), 9u);
}

TEST_F(Replication, MountBindsBothRootsUnderOneIdentifier) {
  mount();
  EXPECT_EQ(adapterA->entityId(), EntityId(NboAttrLog::Demuxer::mountEntityId));
  EXPECT_EQ(pair.b->adapter(EntityId(NboAttrLog::Demuxer::mountEntityId)), adapterB);
  EXPECT_EQ(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)), adapterA);
  // Asking again with the same mask gives the same adapter.
  EXPECT_EQ(a->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr).ptr(), adapterA.ptr());
  EXPECT_THROW(a->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, Ptr<NboAttrLog::Out>(), nullptr), RangeException);
}

// Each further mount point binds its own pair of roots under one identifier, apart from the first
// mount's and from every identifier the ends hand out; a change of either root reaches only its peer.
TEST_F(Replication, FurtherMountPointsKeepTheirRootsApart) {
  mount();
  Ptr<Counter> secondA{new Counter("second", 0)};
  Ptr<Counter> secondB{new Counter("second", 0)};
  std::uint64_t const second = NboAttrLog::Demuxer::mountPointId(1);
  EXPECT_EQ(NboAttrLog::Demuxer::mountPointId(0), NboAttrLog::Demuxer::mountEntityId);
  EXPECT_NE(second, NboAttrLog::Demuxer::mountEntityId);
  EXPECT_EQ(second & 1, 1u);  // an assigned identifier
  EXPECT_NE(NboAttrLog::Demuxer::mountPointId(2), second);
  auto const adapter = pair.a->mountIs(Ptr<Entity>(secondA), 0, 1);
  pair.b->mountIs(Ptr<Entity>(secondB), 0, 1);
  EXPECT_EQ(adapter->entityId(), EntityId(second));
  secondA->valueIs(4);
  a->valueIs(6);
  pair.pump();
  EXPECT_EQ(secondB->value(), 4u);
  EXPECT_EQ(b->value(), 6u);
  // A fresh entity's identifier is still one the ends hand out.
  Ptr<Counter> fresh{new Counter("fresh", 0)};
  EXPECT_LT(fresh->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, false, true), second);
}

// Identifiers as both ends hand them out, one far beyond them as a peer may name it, one the table
// grows to cover after it was filed, and a far one of the other end, which that growth leaves where
// it was filed: each finds its own adapter until it is taken out.
TEST_F(Replication, AdaptersAreFoundByAnyIdentifier) {
  std::vector<Ptr<Counter>> records;
  std::vector<Ptr<StreamAdapter>> adapters;
  std::vector<std::uint64_t> const ids = {5, 7, 9, 11, 0x1234567890abcdefull | 1, 301, 303, 13, 101, 201, 221, 1001};
  for (std::uint64_t id : ids) {
    records.emplace_back(new Counter("r" + std::to_string(id), 0));
    adapters.emplace_back(records.back()->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr));
    pair.a->adapterIs(EntityId(id), adapters.back());
  }
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(pair.a->adapter(EntityId(ids[i])), adapters[i]) << ids[i];
  // An identifier without bit 0 shares its slot with the one above it, and never takes that one's adapter.
  EXPECT_EQ(pair.a->reactorDel(EntityId(4)), nullptr);
  EXPECT_EQ(pair.a->adapter(EntityId(5)), adapters[0]);
  EXPECT_EQ(pair.a->adapterCount(), ids.size());
  EXPECT_EQ(pair.a->adapter(EntityId(301 + 4)), nullptr);
  EXPECT_EQ(pair.a->adapter(EntityId(300)), nullptr);  // no identifier without bit 0
  EXPECT_EQ(pair.a->reactorDel(EntityId(301)), adapters[5]);
  EXPECT_EQ(pair.a->reactorDel(EntityId(0x1234567890abcdefull | 1)), adapters[4]);
  EXPECT_EQ(pair.a->adapter(EntityId(301)), nullptr);
  EXPECT_EQ(pair.a->reactorDel(EntityId(301)), nullptr);
  EXPECT_EQ(pair.a->adapterCount(), ids.size() - 2);
  EXPECT_EQ(pair.a->adapter(EntityId(1001)), adapters[11]);
  EXPECT_EQ(pair.a->adapter(EntityId(303)), adapters[6]);
}

// An adapter keeps the number and the pointer it was made with, small numbers in place and others
// apart.
TEST_F(Replication, AnAdapterKeepsTheNumberAndPointerItWasMadeWith) {
  Ptr<Counter> const owner{new Counter("owner", 0)};
  for (unsigned int n : {0u, 1u, 254u, 255u, 70000u, 0xffffffffu}) {
    for (PtrInterface* p : {static_cast<PtrInterface*>(nullptr), static_cast<PtrInterface*>(owner.ptr())}) {
      Ptr<Counter> const record{new Counter("r", 0)};
      Ptr<StreamAdapter> const adapter = record->zelNboAttrLogSaIs(pair.a->defaultMask(), n, pair.outA, p);
      EXPECT_EQ(adapter->number(), n);
      EXPECT_EQ(adapter->pointer(), p) << n;
    }
  }
}

TEST_F(Replication, NoRoomSuspendsTheFlowOutAndRoomResumesIt) {
  mount();
  bool room = false;
  pair.outA->sufficientBufferHookIs([&] { return room; });
  a->valueIs(5); // on-demand discipline without room: the writer opens a FlowOut and marks the value
  ASSERT_NE(sideA()->counterFlowOut(), nullptr);
  EXPECT_TRUE(sideA()->counterFlowOut()->dirty);
  EXPECT_TRUE(policy.logged("createFlowOut(2147483647)"));
  pair.pump();
  EXPECT_EQ(b->value(), 0u);
  EXPECT_GE(pair.a->flowOutSuspends(), 1u);

  a->valueIs(6); // still deferred; the FlowOut is reused, not replaced
  EXPECT_EQ(pair.a->flowOutCount(), 1u);

  room = true;
  pair.a->flowOutResume();
  EXPECT_EQ(pair.a->flowOutResumes(), 1u);
  pair.pump();
  EXPECT_EQ(b->value(), 6u);              // one record with the last value
  EXPECT_EQ(pair.a->flowOutCount(), 0u);  // the pass ended and dropped its FlowOut
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));
}

TEST_F(Replication, ContinueFlowOutNoStopsThePassAtTheAttribute) {
  mount();
  pair.outA->sufficientBufferHookIs([] { return false; });
  a->valueIs(5);
  pair.outA->sufficientBufferHookIs(std::function<bool()>());
  policy->continueFlowOut = [](StreamAdapter const&) { return false; };
  // A step from below the type's range asks continueFlowOut before the attribute and stops there.
  EXPECT_EQ(adapterA->handleAttrFlowOut(1), Counter::valueId);
  EXPECT_TRUE(sideA()->counterFlowOut()->dirty);
  // A step at the attribute writes it without asking.
  EXPECT_EQ(adapterA->handleAttrFlowOut(Counter::valueId), 0);
  EXPECT_EQ(adapterA->handleAttrFlowOut(Counter::valueId + 1), 0);
  policy->continueFlowOut = nullptr;
  pair.pump();
  EXPECT_EQ(b->value(), 5u);
}

TEST_F(Replication, StandingFlowOutWhenTheFlowOutModeBitIsClear) {
  pair.a->adapterFrameworkBitsIs(0);
  mount();
  ASSERT_FALSE(adapterA->flagsHave(StreamAdapter::flowOutModeBit));
  EXPECT_EQ(pair.a->flowOutCount(), 1u); // kept after the mount's pass
  ASSERT_NE(sideA()->counterFlowOut(), nullptr);

  policy->prepareImmediateTransmission = [](StreamAdapter const&, AttributeId, bool) { return false; };
  a->valueIs(4);
  EXPECT_TRUE(sideA()->counterFlowOut()->dirty);
  EXPECT_TRUE(policy.logged("prepareImmediateTransmission(261,0)=0"));
  pair.pump();
  EXPECT_EQ(b->value(), 0u);

  policy->prepareImmediateTransmission = nullptr;
  pair.pump();
  EXPECT_EQ(b->value(), 4u);

  EXPECT_FALSE(sideA()->counterFlowOut()->dirty);
  EXPECT_EQ(pair.a->flowOutCount(), 1u);
}

// A run takes the passes in the order their FlowOuts came. A pass that stops short goes behind the
// others and the run ends when it comes to it again; a FlowOut taken out during another's pass is
// passed over, and one that comes during a run is run in it.
TEST_F(Replication, PassesRunInTheOrderTheirFlowOutsCame) {
  std::vector<Ptr<Counter>> records;
  std::vector<Ptr<StreamAdapter>> adapters;
  for (std::uint64_t id : {5, 7, 9, 11}) {
    records.emplace_back(new Counter("r" + std::to_string(id), 0));
    adapters.emplace_back(records.back()->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr));
    adapters.back()->entityIdIs(EntityId(id));
    pair.a->adapterIs(EntityId(id), adapters.back());
  }
  auto const flowOutOf = [&](std::size_t k) {
    pair.a->createFlowOut(adapters[k], ConnectDesc(), false, 0x7fffffff);
  };
  // The entity identifiers of the passes run since the last call.
  auto const passes = [] {
    std::vector<std::string> run;
    for (auto const& entry : AttrLogPolicy::global().log) {
      if (entry.rfind("flowOutPass(", 0) == 0) run.push_back(entry.substr(12, entry.size() - 13));
    }
    AttrLogPolicy::global().log.clear();
    return run;
  };
  for (std::size_t k = 0; k < 3; ++k) flowOutOf(k);
  ASSERT_EQ(pair.a->flowOutCount(), 3u);

  // The first stops short; the second's pass takes the third's FlowOut out and brings the fourth's,
  // which comes behind the first.
  passes();
  policy->continueFlowOut = [&](StreamAdapter const& adapter) {
    if (&adapter == adapters[1].ptr() && pair.a->adapter(EntityId(9))) {
      pair.a->reactorDel(EntityId(9));
      flowOutOf(3);
    }
    return &adapter != adapters[0].ptr();
  };
  EXPECT_FALSE(pair.a->flowOutRun());
  EXPECT_EQ(passes(), (std::vector<std::string>{"5", "7"}));
  EXPECT_EQ(pair.a->flowOutCount(), 2u);

  // The next run finishes both, and the third's FlowOut, brought again by the fourth's pass, too.
  policy->continueFlowOut = [&](StreamAdapter const& adapter) {
    if (&adapter == adapters[3].ptr() && !pair.a->adapter(EntityId(9))) {
      pair.a->adapterIs(EntityId(9), adapters[2]);
      flowOutOf(2);
    }
    return true;
  };
  EXPECT_TRUE(pair.a->flowOutRun());
  EXPECT_EQ(passes(), (std::vector<std::string>{"5", "11", "9"}));
  EXPECT_EQ(pair.a->flowOutCount(), 0u);
}

TEST_F(Replication, CreateFlowOutKeepsAnOpenFlowOut) {
  mount();
  Ptr<NboAttrLog::FlowOut> first =
      pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
  NboAttrLog::zelFlowOutBookmarkEnq<Name>(first, Name("k"));
  first->pendingAbortIs(258, true);
  Ptr<NboAttrLog::FlowOut> second = pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(NboAttrLog::zelFlowOutBookmarkDeq<Name>(second), Name("k"));
  EXPECT_EQ(NboAttrLog::zelFlowOutBookmarkDeq<Name>(second), Name());
  EXPECT_TRUE(second->pendingAbort(258));
  // The next pass sends the pending abort to the peer and empties the map.
  pair.pump();
  EXPECT_EQ(first->pendingAbortCount(), 0u);
  EXPECT_TRUE(policy.logged("handleAttrTransaction(258,1,0)"));
}

TEST_F(Replication, TransactionMarkerReachesThePeersAdapter) {
  mount();
  policy->log.clear();
  adapterA->sendTransactionMarker(258, StreamAdapter::AttrTransactionType::end, 0);
  pair.pump();
  EXPECT_TRUE(policy.logged("handleAttrTransaction(258,2,0)"));
}

TEST_F(Replication, UnknownEntityGoesAsACreationRecordFirst) {
  mount();
  Ptr<Counter> orphan(new Counter("orphan", 11));
  std::uint64_t const id = orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true);
  EXPECT_EQ(id % 4, 1u); // side 0 identifiers: 5, 9, 13, ...
  EXPECT_EQ(orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true), id);
  pair.pump();
  Ptr<StreamAdapter> peer = pair.b->adapter(EntityId(id));
  ASSERT_TRUE(peer);
  auto* copy = dynamic_cast<Counter*>(peer->zelNotifierEntity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), Name("orphan"));
  EXPECT_EQ(copy->value(), 11u);
  EXPECT_TRUE(policy.logged("doThis"));

  orphan->valueIs(12);
  pair.pump();
  EXPECT_EQ(copy->value(), 12u);
}

// A new identifier whose creation record the output refused is taken back with its adapter: the next
// call writes the creation record again, and the peer learns the entity before any record names it.
TEST_F(Replication, ARefusedCreationRecordTakesTheNewIdentifierBack) {
  mount();
  Ptr<Counter> orphan(new Counter("orphan", 11));
  pair.outA->recordExceptionCountdownIs(1000);
  EXPECT_THROW(orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true), AttrLogRecordException);
  EXPECT_EQ(orphan->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)), nullptr);
  pair.outA->recordExceptionCountdownIs(0);
  std::uint64_t const id = orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true);
  pair.pump();
  Ptr<StreamAdapter> const peer = pair.b->adapter(EntityId(id));
  ASSERT_TRUE(peer);
  auto* copy = dynamic_cast<Counter*>(peer->zelNotifierEntity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->value(), 11u);
}

TEST_F(Replication, CreationRecordOfAnUnknownTypeIsRefusedAndTheStreamGoesOn) {
  mount();
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{1, NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
  pair.outA << Connection::Out::beginToken;
  pair.outA->currentPayloadSectionIs(1);
  pair.outA << TypeId(String8("No::Such"));
  pair.outA->currentPayloadSectionIs(3);
  pair.outA << String8("x") << 1u;
  pair.outA->currentPayloadSectionIs(4);
  pair.outA << EntityId(21) << Connection::Out::endToken;
  a->valueIs(6);
  EXPECT_THROW(pair.b->processInput(), RangeException);
  EXPECT_FALSE(pair.b->adapter(EntityId(21)));
  EXPECT_EQ(pair.b->processInput(), 1u);
  EXPECT_EQ(b->value(), 6u);
}

// Section 1 names the entity's own type, then its bases: a receiver that does not know the own type
// builds the first base it knows, reading section 3 from its start. A type that builds nothing (a
// registered framework type) counts as unknown, and the error names the record's own type.
TEST_F(Replication, CreationRecordFallsBackToAKnownBaseAndNamesItsOwnTypeWhenNoneBuilds) {
  mount();
  auto const send = [&](std::vector<char const*> const& paths, std::uint64_t id) {
    pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{1, NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
    pair.outA << Connection::Out::beginToken;
    pair.outA->currentPayloadSectionIs(1);
    for (char const* path : paths) pair.outA << TypeId(String8(path));
    pair.outA->currentPayloadSectionIs(3);
    pair.outA << String8("x") << 7u;
    pair.outA->currentPayloadSectionIs(4);
    pair.outA << EntityId(id) << Connection::Out::endToken;
  };
  send({"No::Such", Counter::typePath}, 21);
  EXPECT_EQ(pair.b->processInput(), 1u);
  Ptr<StreamAdapter> const peer = pair.b->adapter(EntityId(21));
  ASSERT_TRUE(peer);
  auto* built = dynamic_cast<Counter*>(peer->zelNotifierEntity());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->value(), 7u);

  send({"Zel::Entity"}, 25);
  EXPECT_EQ(Testing::raised<RangeException>([&] { pair.b->processInput(); }),
            "attribute log: creation record of unknown type Zel::Entity");
  EXPECT_FALSE(pair.b->adapter(EntityId(25)));
}

TEST_F(Replication, NextEntityResolvesIdentifiersAndTestsTheType) {
  mount();
  Ptr<NboAttrLog::In> in = pair.outB->reverseLog();
  std::uint8_t const ids[] = {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 99};
  in->feed(ids, sizeof ids);
  EXPECT_EQ(in->nextEntity<Counter>().ptr(), b.ptr());
  EXPECT_EQ(Testing::raised<AttrLogEntityException>([&] { in->nextEntity<Dir>(); }), "Entity is the wrong type");
  EXPECT_FALSE(in->nextEntity()); // 0
  EXPECT_FALSE(in->nextEntity()); // unknown
}

TEST_F(Replication, EntityIdRefusedByPolicyRaises) {
  mount();
  policy->entityIdAvailable = [](Entity const&, NboAttrLog::Out const&) { return false; };
  Ptr<Counter> orphan(new Counter("orphan", 1));
  EXPECT_THROW(orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true),
               EntityIdUnavailableException);
  EXPECT_EQ(orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, false), 0u);
  // Assigning is not subject to the policy.
  EXPECT_NE(orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, false, true) & 1u, 0u);
}

TEST_F(Replication, MalformedRecordRaisesAndTheNextOneApplies) {
  mount();
  auto const mountId = NboAttrLog::Demuxer::mountEntityId;
  // A value record two bytes short, then a good one.
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, Counter::valueId, 0, 4, 0, 0});
  pair.outA << Connection::Out::beginToken << static_cast<unsigned short>(3) << Connection::Out::endToken;
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, Counter::valueId, 0, 4, 0, 0});
  pair.outA << Connection::Out::beginToken << 8u << Connection::Out::endToken;
  EXPECT_THROW(pair.b->processInput(), RangeException);
  EXPECT_EQ(b->value(), 0u);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(pair.b->processInput(), 1u);
  EXPECT_EQ(b->value(), 8u);
}

TEST_F(Replication, RecordsForUnknownIdsAndUnknownAttributesAreSkipped) {
  mount();
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{99, Counter::valueId, 0, 4, 0, 0});
  pair.outA << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::mountEntityId, 300, 0, 4, 0, 0});
  pair.outA << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  EXPECT_EQ(pair.b->processInput(), 2u);
  EXPECT_EQ(pair.b->recordsWithoutAdapter(), 1u);
  EXPECT_EQ(adapterB->baseMsgCount(), 1u);
  EXPECT_TRUE(policy.logged("doBaseZelNboAttrLogSaMsg(300,4)"));
}

TEST_F(Replication, ReaderReentryAndReadOnlyOutput) {
  mount();
  adapterB->frameworkFlagIs(StreamAdapter::echoBit, true);
  EXPECT_THROW(adapterB->handleAttrDeserialization(Counter::valueId, {}, 4, Ptr<NboAttrLog::In>()),
               InternalException);
  adapterB->frameworkFlagIs(StreamAdapter::echoBit, false);

  adapterA->frameworkFlagIs(StreamAdapter::readOnlyBit, true);
  EXPECT_THROW(a->valueIs(3), ReadOnlyException);
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));
  policy->convertedToWritable = [](StreamAdapter const&, bool) { return true; };
  a->valueIs(4);
  pair.pump();
  EXPECT_EQ(b->value(), 4u);
}

TEST_F(Replication, HandlingScheduledFlowOutAnchorRestoresTheBit) {
  mount();
  ASSERT_EQ(adapterA->flowOut(), nullptr);
  {
    adapterA->frameworkFlagIs(StreamAdapter::scheduledFlowOutBit, true);
    Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor anchor(adapterA.ptr());
    EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit)); // no FlowOut: cleared
  }
  EXPECT_TRUE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));
  adapterA->frameworkFlagIs(StreamAdapter::scheduledFlowOutBit, false);
  pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
  try {
    Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor anchor(adapterA.ptr());
    EXPECT_TRUE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));
    throw RangeException("x");
  } catch (RangeException const&) {
  }
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));
}

TEST_F(Replication, RemovingTheAdapterStopsReplication) {
  mount();
  Ptr<Entity::ZelNboAttrLogSa> removed = b->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(pair.outB));
  EXPECT_EQ(removed, adapterB);
  EXPECT_FALSE(pair.b->adapter(EntityId(NboAttrLog::Demuxer::mountEntityId)));
  a->valueIs(2);
  pair.pump();
  EXPECT_EQ(b->value(), 0u);
  EXPECT_EQ(pair.b->recordsWithoutAdapter(), 1u);
}

TEST_F(Replication, SyncModeRecordReachesThePeerAndTheQuietBitIsRestored) {
  mount();
  EXPECT_EQ(pair.a->state(), NboAttrLog::Demuxer::State::synchronised);
  adapterA->syncModeRecordIs(StreamAdapter::SyncMode::resyncing);
  pair.pump();
  EXPECT_EQ(adapterB->syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::syncModeBit));
  // A mode the framework does not know raises, and the bit is clear afterwards all the same.
  pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::mountEntityId, 135, 0, 4, 0, 0});
  pair.outA << Connection::Out::beginToken << 77u << Connection::Out::endToken;
  EXPECT_THROW(pair.b->processInput(), RangeException);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_EQ(adapterB->syncMode(), StreamAdapter::SyncMode::resyncing);
}

TEST_F(Replication, SyncModeInstanceRangeAndManager) {
  using SyncMode = StreamAdapter::SyncMode;
  EXPECT_EQ(StreamAdapter::SyncModeInstance(SyncMode::resyncing), SyncMode::resyncing);
  EXPECT_EQ(StreamAdapter::SyncModeInstance(SyncMode::modeCount - 1), SyncMode::modeCount - 1);
  EXPECT_THROW(StreamAdapter::SyncModeInstance(SyncMode::modeCount), RangeException);
  EXPECT_THROW(StreamAdapter::SyncModeInstance(9), RangeException);
  std::size_t seen = 0;
  for (auto it = globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; ++it) {
    if (dynamic_cast<NboAttrLog::Demuxer*>(it.ptr())) ++seen;
  }
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(demuxFor(Ptr<NboAttrLog::In const>(pair.outA->reverseLog())), pair.a);
}

} // namespace
