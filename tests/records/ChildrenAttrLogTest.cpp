// Owned children on the attribute log: the child writer, the adapter maker and remover, the receiving
// step, transaction markers and remounts.
#include "ChildrenHolderRecord.h"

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

// A quiet-reuse bit in the parent's flags reaches a new child adapter through the mask. When the
// output refuses the first attempt, the adapter already exists on the retry, but its record was
// never written: it must still go out, once and whole.
TEST_F(ChildrenAttrLog, AQuietNewAdapterWhoseFirstRecordWasRefusedStillSendsIt) {
  adapter->flagIs(StreamAdapter::quietReuseBit, true);
  std::uint64_t const records = pair.outA->committedRecords();
  pair.outA->recordExceptionCountdownIs(1);
  tap.clear();
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  EXPECT_TRUE(childAdapter->flagsHave(StreamAdapter::quietReuseBit));
  std::vector<std::string> expected{"abandon"};
  for (std::string const& e : expectedChildRecord(childAdapter->entityId().value())) expected.push_back(e);
  EXPECT_EQ(tap.events, expected);
  EXPECT_EQ(pair.outA->committedRecords(), records + 1);

  // Once sent, the adapter is an existing one: the next write is quiet.
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_TRUE(tap.events.empty());
}

// Every restart opens its own Expect(48) scope, and there are at most recordAttemptLimit of them; a
// refused attempt leaves nothing of itself on the output.
TEST_F(ChildrenAttrLog, RestartsAreBoundedByTheRecordAttemptLimit) {
  unsigned const limit = Zel::NboAttrLog::Out::recordAttemptLimit;
  struct Case {
    unsigned countdown;
    unsigned long scopes;
    bool written;
  };
  Case const cases[] = {{1, 2, true}, {limit - 1, limit, true}, {limit, limit, false}, {100, limit, false}};
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  std::uint64_t const childId = childAdapterOf(child)->entityId().value();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.countdown);
    if (adapter->flowOut()) adapter->flowOut()->dirtyBits().bitIs(1, false);
    std::uint64_t const records = pair.outA->committedRecords();
    unsigned long const scopes = Zel::Expect::openedCount(Zel::Exception::attrLogRecordId);
    pair.outA->recordExceptionCountdownIs(c.countdown);
    tap.clear();
    adapter->onLineSerdesConfig();
    EXPECT_EQ(Zel::Expect::openedCount(Zel::Exception::attrLogRecordId) - scopes, c.scopes);
    EXPECT_EQ(pair.outA->committedRecords(), records + (c.written ? 1 : 0));
    std::size_t const refused = std::min<std::size_t>(c.countdown, limit);
    std::vector<std::string> expected(refused, "abandon");
    if (c.written) {
      for (std::string const& e : expectedChildRecord(childId)) expected.push_back(e);
    }
    EXPECT_EQ(tap.events, expected) << "no partial record";
    EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
    bool const dirty = adapter->flowOut() && adapter->flowOut()->dirtyBits().has(1);
    EXPECT_EQ(dirty, !c.written);
    pair.outA->recordExceptionCountdownIs(0);
  }
}

// Without a record (none given, or a weakly held one that is gone) no writer has a value to send:
// nothing is written, and the echo flag ends clear.
TEST_F(ChildrenAttrLog, AnAdapterWithoutARecordWritesNothing) {
  struct Case {
    char const* what;
    bool weak;
  };
  for (Case const c : {Case{"notifier cleared", false}, Case{"weak record gone", true}}) {
    SCOPED_TRACE(c.what);
    Zel::Ptr<Holder> owner = holder(c.weak ? "weak" : "cleared");
    owner->lineSerdesConfigIs(true, false, p1, p2);
    std::uint32_t const mask = StreamAdapter::outputEnabledBit | (c.weak ? StreamAdapter::weakRecordBit : 0u);
    Zel::Ptr<Holder::ZelNboAttrLogSa> const lost(dynamic_cast<Holder::ZelNboAttrLogSa*>(
        owner->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(mask), 0, pair.outA, nullptr).ptr()));
    ASSERT_TRUE(lost);
    owner->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
    if (c.weak) {
      owner = nullptr;
    } else {
      lost->notifierIs(Zel::Ptr<Zel::PtrInterface const>());
    }
    ASSERT_EQ(lost->recordRaw(), nullptr);
    tap.clear();
    lost->onFapId();
    lost->onLineSerdesConfig();
    lost->doNotification(393, nullptr);
    lost->zelInstantiateSerialize();
    pair.a->createFlowOut(Zel::Ptr<StreamAdapter>(lost), Zel::ConnectDesc(), false, 0);
    lost->handleAttrFlowOut(391);
    lost->handleAttrDeserialization(391, {}, 1, Zel::Testing::scriptedIn({5}));
    EXPECT_TRUE(tap.events.empty());
    EXPECT_FALSE(lost->flagsHave(StreamAdapter::echoBit));
    pair.a->reactorDel(lost->entityId());
  }
}

// Unless the parent's identifier is unassigned (bit 0 clear), the consumed child identifier stays as
// it came.
TEST_F(ChildrenAttrLog, TheReceivingStepKeepsTheBytesUnderAnAssignedIdentifier) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  ASSERT_TRUE(adapter->entityId().assigned());
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  std::uint64_t const childId = 0x0102030405060709ull;
  std::uint8_t wire[8];
  for (int i = 0; i < 8; ++i) wire[i] = static_cast<std::uint8_t>(childId >> (56 - 8 * i));
  input->feed(wire, sizeof wire);
  Zel::Connection::In::Position const at = input->position();
  input->recordBoundsIs(at, at + 8);
  adapter->flagIs(StreamAdapter::echoBit, true);
  adapter->onLineSerdesConfig();
  EXPECT_EQ(input->position(), at + 8);
  EXPECT_EQ(childAdapterOf(child)->entityId(), Zel::EntityId(childId));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(input->byteAtUnchecked(at + i), wire[i]);
  }
  input->recordBoundsDel();
}

// childAttrLogIs hands the child its parent's flags without bit 0x400 only; anything it cannot
// attach through does nothing; a name that is no child of the level goes to the base type unchanged.
TEST_F(ChildrenAttrLog, TheTypeObjectsMaskAndTheCasesItPassesOver) {
  Zel::Ptr<Zel::ZelAttr const> const line(new Zel::ZelAttr(Zel::Name("lineSerdesConfig"), Holder::_fwkType()));
  std::uint32_t const kept = 0x10 | 0x20 | 0x800;
  adapter->flagIs(kept | 0x400, true);
  Zel::Ptr<SerdesConfig> const child = record->newLineSerdesConfig(false, true, p2, p1);
  tap.clear();
  Holder::_fwkType()->childAttrLogIs(line, Zel::Ptr<Zel::PtrInterface>(child), pair.outA);
  adapter->flagIs(kept | 0x400, false);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  EXPECT_TRUE(childAdapter->flagsHave(kept | StreamAdapter::outputEnabledBit));
  EXPECT_FALSE(childAdapter->flagsHave(0x400));
  EXPECT_FALSE(tap.headers.empty());

  struct Case {
    char const* what;
    Zel::Ptr<Zel::PtrInterface> child;
    Zel::Ptr<Zel::NboAttrLog::Out> out;
  };
  Zel::Ptr<SerdesConfig> const another = record->newLineSerdesConfig(true, true, p1, p1);
  Zel::Ptr<Holder> const notAChild = holder("other");
  Case const cases[] = {
      {"no adapter of the parent on that output", Zel::Ptr<Zel::PtrInterface>(another), pair.outB},
      {"a child of another type", Zel::Ptr<Zel::PtrInterface>(notAChild), pair.outA},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    tap.clear();
    Holder::_fwkType()->childAttrLogIs(line, c.child, c.out);
    EXPECT_TRUE(tap.events.empty());
    EXPECT_FALSE(another->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(c.out)));
  }

  Zel::Ptr<Zel::ZelAttr const> const fap(new Zel::ZelAttr(Zel::Name("fapId"), Holder::_fwkType()));
  Zel::ZelType const* const base = Holder::_fwkType()->baseRaw();
  ASSERT_NE(base, nullptr);
  unsigned long const calls = base->childAttrLogCall().count;
  tap.clear();
  Holder::_fwkType()->childAttrLogIs(fap, Zel::Ptr<Zel::PtrInterface>(another), pair.outA);
  EXPECT_EQ(base->childAttrLogCall().count, calls + 1);
  EXPECT_EQ(base->childAttrLogCall().attr, fap.ptr());
  EXPECT_EQ(base->childAttrLogCall().child, another.ptr());
  EXPECT_EQ(base->childAttrLogCall().out, pair.outA.ptr());
  EXPECT_TRUE(tap.events.empty());
}

} // namespace
} // namespace childrentest
