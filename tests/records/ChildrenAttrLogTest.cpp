// Owned children on the attribute log: the child writer, the adapter maker and remover, the receiving
// step, transaction markers and remounts.
#include "ChildrenHolder.h"

#include <Zel/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace childrentest {
namespace {

using Zel::StreamAdapter;
using Zel::Testing::PolicyScope;
using Zel::Testing::RecordingTap;

SerdesDriveParams const p1{1, 2, 3};
SerdesDriveParams const p2{4, 5, 6};

struct ChildrenAttrLog : ::testing::Test {
  PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
  RecordingTap tap;
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Holder::ZelNboAttrLogSa> adapter;

  void SetUp() override {
    adapter = attach();
    pair.outA->tapIs(&tap);
  }
  void TearDown() override { pair.outA->tapIs(nullptr); }

  Zel::Ptr<Holder::ZelNboAttrLogSa> attach() {
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> made =
        record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
    record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
    return Zel::Ptr<Holder::ZelNboAttrLogSa>(dynamic_cast<Holder::ZelNboAttrLogSa*>(made.ptr()));
  }
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> childAdapterOf(Zel::Ptr<SerdesConfig> const& child) const {
    return child->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA));
  }
  std::vector<std::string> expectedChildRecord(std::uint64_t childId) const {
    auto const parent = std::to_string(adapter->entityId().value());
    return {"H{" + parent + ",392,1,0,151,0}", "T1", "bool:1", "bool:0", "u16:1", "u16:2", "u16:3",
            "u16:4", "u16:5", "u16:6", "eid:" + std::to_string(childId), "T3", "commit"};
  }
};

TEST_F(ChildrenAttrLog, FirstWriteMakesTheChildAdapterAndWritesTheOwnedChildRecord) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  EXPECT_TRUE(dynamic_cast<SerdesConfig::ZelNboAttrLogSa*>(childAdapter.ptr()));
  EXPECT_TRUE(childAdapter->entityId().assigned());
  EXPECT_EQ(tap.events, expectedChildRecord(childAdapter->entityId().value()));
  EXPECT_TRUE(policy.logged("doFixChildFlags"));
  EXPECT_TRUE(childAdapter->flagsHave(StreamAdapter::outputEnabledBit)) << "the parent's framework bits";

  // Again on the same output: the same adapter and identifier, and the record once more.
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_EQ(childAdapterOf(child), childAdapter);
  EXPECT_EQ(tap.events, expectedChildRecord(childAdapter->entityId().value()));
}

TEST_F(ChildrenAttrLog, AQuietReusedAdapterWritesNothing) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  adapter->flagIs(StreamAdapter::quietReuseBit, true);  // handed on through the child mask
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_TRUE(tap.events.empty());
  EXPECT_TRUE(childAdapterOf(child)->flagsHave(StreamAdapter::quietReuseBit));
}

TEST_F(ChildrenAttrLog, NoChildWritesTheRemovalRecord) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  tap.clear();
  record->lineSerdesConfigDel();
  auto const parent = std::to_string(adapter->entityId().value());
  EXPECT_EQ(tap.events, (std::vector<std::string>{"H{" + parent + ",-392,0,0,0,0}", "T1", "T3", "commit"}));
}

// The gates before anything is written, each with what it leaves of the echo flag.
TEST_F(ChildrenAttrLog, GatesWriteNothing) {
  struct Case {
    char const* what;
    std::uint32_t set;
    std::uint32_t clear;
    bool flowIn;
    bool echoAfter;
  };
  Case const cases[] = {
      {"sync mode keeps the flag word", StreamAdapter::syncModeBit | StreamAdapter::echoBit, 0, false, true},
      {"suppression", StreamAdapter::suppressionBit, 0, false, false},
      {"child resynchronisation", StreamAdapter::childResyncBit, 0, false, false},
      {"output disabled", 0, StreamAdapter::outputEnabledBit, false, false},
      {"flow-in", 0, 0, true, false},
  };
  record->lineSerdesConfigIs(true, false, p1, p2);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    policy->handlingFlowInFor = [&](StreamAdapter const&, Zel::AttributeId id) { return c.flowIn && id == 392; };
    std::uint32_t const saved = adapter->zel_bitSet().value();
    adapter->flagIs(c.set, true);
    adapter->flagIs(c.clear, false);
    tap.clear();
    adapter->onLineSerdesConfig();
    EXPECT_TRUE(tap.events.empty());
    EXPECT_EQ(adapter->flagsHave(StreamAdapter::echoBit), c.echoAfter);
    adapter->zel_bitSetIs(Zel::Entity::Zel_BitSet(saved));
  }
}

TEST_F(ChildrenAttrLog, RefusedTransmissionLeavesTheChildDirty) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  policy->prepareImmediateTransmission = [](StreamAdapter const&, Zel::AttributeId, bool) { return false; };
  adapter->frameworkFlagIs(StreamAdapter::flowOutModeBit, false);
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_TRUE(tap.events.empty());
  ASSERT_TRUE(adapter->flowOut());
  EXPECT_TRUE(adapter->flowOut()->dirtyBits().has(1));
}

TEST_F(ChildrenAttrLog, ARefusedRecordIsWrittenAgainUpToTheLimit) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  std::uint64_t const records = pair.outA->committedRecords();

  pair.outA->recordExceptionCountdownIs(1);
  unsigned long const scopes = Zel::Expect::openedCount(Zel::Exception::attrLogRecordId);
  adapter->onLineSerdesConfig();
  EXPECT_EQ(pair.outA->committedRecords(), records + 1) << "the second attempt completes";
  EXPECT_EQ(Zel::Expect::openedCount(Zel::Exception::attrLogRecordId), scopes + 2) << "one scope per attempt";
  EXPECT_EQ(childAdapterOf(child), childAdapter);

  // An output that keeps refusing: the writer gives up and leaves the attribute to a later pass.
  pair.outA->recordExceptionCountdownIs(100);
  adapter->onLineSerdesConfig();
  EXPECT_EQ(pair.outA->committedRecords(), records + 1);
  ASSERT_TRUE(adapter->flowOut());
  EXPECT_TRUE(adapter->flowOut()->dirtyBits().has(1));
  EXPECT_TRUE(adapter->flowOut()->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit);
  pair.outA->recordExceptionCountdownIs(0);
}

TEST_F(ChildrenAttrLog, AnIdentifierThatIsNotThereLeavesTheChildDirty) {
  policy->entityIdAvailable = [](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return dynamic_cast<SerdesConfig const*>(&entity) == nullptr;
  };
  std::uint64_t const records = pair.outA->committedRecords();
  record->lineSerdesConfigIs(true, false, p1, p2);
  EXPECT_EQ(pair.outA->committedRecords(), records);
  ASSERT_TRUE(adapter->flowOut());
  EXPECT_TRUE(adapter->flowOut()->dirtyBits().has(1));
  EXPECT_TRUE(adapter->flowOut()->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit);
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
}

// A write left dirty goes out with the next flow-out pass, once the output can take it.
TEST_F(ChildrenAttrLog, ADirtyChildIsWrittenByTheFlowOutPass) {
  bool available = false;
  policy->entityIdAvailable = [&](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return available || dynamic_cast<SerdesConfig const*>(&entity) == nullptr;
  };
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  EXPECT_FALSE(childAdapterOf(child) && childAdapterOf(child)->entityId().assigned());
  available = true;
  tap.clear();
  pair.a->flowOutRun();
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  ASSERT_TRUE(childAdapter->entityId().assigned());
  auto const expected = expectedChildRecord(childAdapter->entityId().value());
  EXPECT_NE(std::search(tap.events.begin(), tap.events.end(), expected.begin(), expected.end()), tap.events.end());
}

TEST_F(ChildrenAttrLog, AReadOnlyOutputRefusesTheWriteAndClearsTheEchoFlag) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  adapter->frameworkFlagIs(StreamAdapter::readOnlyBit, true);
  tap.clear();
  EXPECT_THROW(adapter->onLineSerdesConfig(), Zel::ReadOnlyException);
  EXPECT_TRUE(tap.events.empty());
  EXPECT_TRUE(policy.logged("convertedToWritable(0)=0"));

  policy->convertedToWritable = [](StreamAdapter const&, bool) { return true; };
  adapter->onLineSerdesConfig();
  EXPECT_FALSE(tap.events.empty()) << "an output made writable takes the record";
}

TEST_F(ChildrenAttrLog, ABeginMarkerHoldsTheChildAdapterBack) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  adapter->handleAttrTransaction(392, 2, 0);
  EXPECT_FALSE(childAdapter->flagsHave(StreamAdapter::childResyncBit)) << "an end marker changes nothing";
  adapter->handleAttrTransaction(393, 0, 0);
  EXPECT_FALSE(childAdapter->flagsHave(StreamAdapter::childResyncBit)) << "another child's marker";
  adapter->handleAttrTransaction(392, 0, 0);
  EXPECT_TRUE(childAdapter->flagsHave(StreamAdapter::childResyncBit));
  EXPECT_TRUE(policy.logged("handleAttrTransaction(392,0,0)")) << "the framework hears it too";
}

// A sync mode set while a record is being received replays the children's markers: a begin for
// mode 2, an end otherwise.
TEST_F(ChildrenAttrLog, ASyncModeWhileReceivingMarksTheChildren) {
  ASSERT_LT(pair.a->state(), 2u);
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  struct Case {
    unsigned mode;
    bool echo;
    bool marked;
    char const* marker;
  };
  Case const cases[] = {
      {1, true, false, "handleAttrTransaction(392,2,0)"},
      {2, false, false, nullptr},
      {2, true, true, "handleAttrTransaction(392,0,0)"},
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

TEST_F(ChildrenAttrLog, ARemountTakesTheChildAdaptersOff) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  ASSERT_TRUE(childAdapterOf(child));
  adapter->doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out>());
  EXPECT_FALSE(childAdapterOf(child));
}

// The receiving step: the reader applied a received child with the echo flag set and left the input
// at the child's identifier, which the child's adapter takes; the bytes are overwritten with the
// parent's identifier as the adapter holds it, unless that identifier is assigned.
TEST_F(ChildrenAttrLog, TheReceivingStepBindsTheIdentifierAndOverwritesItInTheCircularBuffer) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  // The read position four bytes before the buffer's end, then the identifier, inside a record.
  std::size_t const capacity = input->capacity();
  std::vector<std::uint8_t> filler(capacity - 4, 0);
  input->feed(filler.data(), filler.size());
  input->nextBytes(filler.size());
  std::uint64_t const childId = 0x1122334455667789ull;  // bit 0: assigned
  std::uint8_t wire[8];
  for (int i = 0; i < 8; ++i) wire[i] = static_cast<std::uint8_t>(childId >> (56 - 8 * i));
  input->feed(wire, sizeof wire);
  Zel::Connection::In::Position const at = input->position();
  input->recordBoundsIs(at, at + 8);

  adapter->entityIdIs(Zel::EntityId(0x0a0b0c0d0e0f1012ull));  // not assigned: the bytes are overwritten
  adapter->flagIs(StreamAdapter::echoBit, true);
  childAdapterOf(child)->flagIs(StreamAdapter::childResyncBit, true);
  tap.clear();
  adapter->onLineSerdesConfig();

  EXPECT_TRUE(tap.events.empty());
  EXPECT_EQ(input->position(), at + 8);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  EXPECT_EQ(childAdapter->entityId(), Zel::EntityId(childId));
  EXPECT_FALSE(childAdapter->flagsHave(StreamAdapter::childResyncBit));
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
  std::uint64_t const own = adapter->entityId().value();
  std::uint8_t held[8];
  std::memcpy(held, &own, sizeof held);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(input->byteAtUnchecked(at + i), held[i]) << "wraps at the buffer's end";
  }
  input->recordBoundsDel();
}

TEST_F(ChildrenAttrLog, TheReceivingStepWithoutAChildReadsNothing) {
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  std::uint8_t wire[8] = {0, 0, 0, 0, 0, 0, 0, 3};
  input->feed(wire, sizeof wire);
  std::size_t const buffered = input->buffered();
  adapter->flagIs(StreamAdapter::echoBit, true);
  adapter->onLineSerdesConfig();
  EXPECT_EQ(input->buffered(), buffered);
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
}

TEST_F(ChildrenAttrLog, TheTypeObjectAttachesAChildByAttributeName) {
  Zel::Ptr<SerdesConfig> const child = record->newLineSerdesConfig(false, true, p2, p1);
  Zel::Ptr<Zel::ZelAttr const> const line(new Zel::ZelAttr(Zel::Name("lineSerdesConfig"), Holder::_fwkType()));
  Zel::Ptr<Zel::ZelAttr const> const other(new Zel::ZelAttr(Zel::Name("fapId"), Holder::_fwkType()));
  EXPECT_FALSE(Zel::Runtime::childAttrLogFor<Holder>(other, Zel::Ptr<Zel::PtrInterface>(child), pair.outA))
      << "not a child of this level: the base type's";
  EXPECT_FALSE(childAdapterOf(child));

  tap.clear();
  EXPECT_TRUE(Zel::Runtime::childAttrLogFor<Holder>(line, Zel::Ptr<Zel::PtrInterface>(child), pair.outA));
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);

  // A detached child has no parent to attach through: nothing happens.
  Zel::Ptr<SerdesConfig> const orphan(new SerdesConfig(true, true, p1, p1));
  tap.clear();
  EXPECT_TRUE(Zel::Runtime::childAttrLogFor<Holder>(line, Zel::Ptr<Zel::PtrInterface>(orphan), pair.outA));
  EXPECT_TRUE(tap.events.empty());
}

} // namespace
} // namespace childrentest
