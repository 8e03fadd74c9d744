// The writers: what each member kind writes (a settable value its attribute record, an owned child
// its owned-child record or its removal record), the gate before anything is written, a change kept
// dirty for the flow-out pass when it cannot go now, refused records written again within the bound,
// writers whose record is gone, and the child adapter the type object attaches by attribute name.
#include <support/AttrLogReading.h>
#include <support/HolderRecord.h>
#include <support/RecordCases.h>
#include <support/RecordPair.h>
#include <support/RuntimeInternals.h>

#include <Zel/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;

using ChildWriter = HolderOnLog;
using ConfigWriters = RecordPair<QurvelConfigCase>;
using ConfigAdapter = QurvelConfig::ZelNboAttrLogSa;

template <class Case>
class RecordWriters : public RecordPair<Case> {};
TYPED_TEST_SUITE(RecordWriters, RecordCases, RecordCaseNames);

// --- what an owned child writes --------------------------------------------------------------------

TEST_F(ChildWriter, FirstWriteMakesTheChildAdapterAndWritesTheOwnedChildRecord) {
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

TEST_F(ChildWriter, AQuietReusedAdapterWritesNothing) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  adapter->flagIs(StreamAdapter::quietReuseBit, true);  // handed on through the child mask
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_TRUE(tap.events.empty());
  EXPECT_TRUE(childAdapterOf(child)->flagsHave(StreamAdapter::quietReuseBit));
}

TEST_F(ChildWriter, NoChildWritesTheRemovalRecord) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  tap.clear();
  record->lineSerdesConfigDel();
  auto const parent = std::to_string(adapter->entityId().value());
  EXPECT_EQ(tap.events, (std::vector<std::string>{"H{" + parent + ",-392,0,0,0,0}", "T1", "T3", "commit"}));
}

TEST_F(ChildWriter, ARefusedRecordIsWrittenAgainUpToTheLimit) {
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
  EXPECT_TRUE(adapter->flowOut()->zelDirtyBitSet0().has(1));
  EXPECT_TRUE(adapter->flowOut()->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit);
  pair.outA->recordExceptionCountdownIs(0);
}

// A quiet-reuse bit in the parent's flags reaches a new child adapter through the mask. When the
// output refuses the first attempt, the adapter already exists on the retry, but its record was
// never written: it must still go out, once and whole.
TEST_F(ChildWriter, AQuietNewAdapterWhoseFirstRecordWasRefusedStillSendsIt) {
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
TEST_F(ChildWriter, RestartsAreBoundedByTheRecordAttemptLimit) {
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
    if (adapter->flowOut()) adapter->flowOut()->zelDirtyBitSet0().bitIs(1, false);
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
    bool const dirty = adapter->flowOut() && adapter->flowOut()->zelDirtyBitSet0().has(1);
    EXPECT_EQ(dirty, !c.written);
    pair.outA->recordExceptionCountdownIs(0);
  }
}

// --- the gate ---------------------------------------------------------------------------------------

// The gates before anything is written, each with what it leaves of the echo flag.
TEST_F(ChildWriter, GatesWriteNothing) {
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

TEST_F(ChildWriter, RefusedTransmissionLeavesTheChildDirty) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  policy->prepareImmediateTransmission = [](StreamAdapter const&, Zel::AttributeId, bool) { return false; };
  adapter->frameworkFlagIs(StreamAdapter::flowOutModeBit, false);
  tap.clear();
  adapter->onLineSerdesConfig();
  EXPECT_TRUE(tap.events.empty());
  ASSERT_TRUE(adapter->flowOut());
  EXPECT_TRUE(adapter->flowOut()->zelDirtyBitSet0().has(1));
}

TEST_F(ChildWriter, AnIdentifierThatIsNotThereLeavesTheChildDirty) {
  policy->entityIdAvailable = [](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return dynamic_cast<SerdesConfig const*>(&entity) == nullptr;
  };
  std::uint64_t const records = pair.outA->committedRecords();
  record->lineSerdesConfigIs(true, false, p1, p2);
  EXPECT_EQ(pair.outA->committedRecords(), records);
  ASSERT_TRUE(adapter->flowOut());
  EXPECT_TRUE(adapter->flowOut()->zelDirtyBitSet0().has(1));
  EXPECT_TRUE(adapter->flowOut()->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit);
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
}

// A write left dirty goes out with the next flow-out pass, once the output can take it.
TEST_F(ChildWriter, ADirtyChildIsWrittenByTheFlowOutPass) {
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

TEST_F(ChildWriter, AReadOnlyOutputRefusesTheWriteAndClearsTheEchoFlag) {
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

// With writes queued (0x08000000) and no scheduled step, a change of any level opens the FlowOut
// for the whole record and waits for the pass.
TEST_F(ConfigWriters, QueuedWritesOutsideAScheduledStepWaitForThePass) {
  mount();
  struct Case {
    char const* name;
    AttributeId id;
    std::function<void(ConfigWriters&)> change;
    std::function<bool(ConfigAdapter&)> dirty;
  };
  std::vector<Case> const cases = {
      {"own fapId", 391, [](ConfigWriters& g) { g.a->fapIdIs(4); },
       [](ConfigAdapter& s) {
         return marked(s.flowOut()->zelDirtyBitSet1(), &ConfigAdapter::ZelDirtyBitSet1::zelIsFapIdDirtyIs);
       }},
      {"inherited diagsMode", 294, [](ConfigWriters& g) { g.a->diagsModeIs(Hardware::Phy::diagsModeLoopback); },
       [](ConfigAdapter& s) {
         return marked(static_cast<PhyConfig::ZelNboAttrLogSa&>(s).flowOut()->zelDirtyBitSet0(),
                       &PhyConfig::ZelNboAttrLogSa::ZelDirtyBitSet0::zelIsDiagsModeDirtyIs);
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    adapterA->flagIs(StreamAdapter::flowOutModeBit | StreamAdapter::queueWritesBit, true);
    AttrLogPolicy::global().log.clear();
    tapA.clear();
    c.change(*this);
    EXPECT_TRUE(policy.logged("createFlowOut(2147483647)"));
    auto& side = *static_cast<ConfigAdapter*>(adapterA.ptr());
    ASSERT_NE(side.flowOut(), nullptr);
    EXPECT_TRUE(c.dirty(side));
    EXPECT_EQ(side.flowOut()->attrId(), c.id);
    EXPECT_TRUE(writes(tapA, c.id).empty());
    adapterA->flagIs(StreamAdapter::flowOutModeBit | StreamAdapter::queueWritesBit, false);
    pair.pump();
  }
}

// --- what an entity reference writes ---------------------------------------------------------------

// The inherited reference `reset` (264, a Fru::Gpo) of the configuration record, on a mounted pair.
class ReferenceWriter : public ConfigWriters {
protected:
  using BaseAdapter = PhyConfig::ZelNboAttrLogSa;
  Zel::Ptr<Fru::Gpo> const gpo = Fru::Gpo::gpoIs("gpo1");

  void SetUp() override {
    ConfigWriters::SetUp();
    mount();
  }
  BaseAdapter& base() { return static_cast<BaseAdapter&>(sideA()); }
  bool leftDirty() {
    auto* flowOut = base().flowOut();
    return flowOut && marked(flowOut->zelDirtyBitSet0(), &BaseAdapter::ZelDirtyBitSet0::zelIsResetDirtyIs) &&
           (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit);
  }
  std::vector<std::string> record(std::uint64_t referee) const {
    return {"H{" + std::to_string(adapterA->entityId().value()) + ",264,1,0,0,0}", "T1",
            "u64:" + std::to_string(referee), "T3", "commit"};
  }
  std::uint64_t gpoId() const {
    Zel::Ptr<Entity::ZelNboAttrLogSa> const found = gpo->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA));
    return found && found->entityId().assigned() ? found->entityId().value() : 0;
  }
};

// The referee's identifier is asked without assigning, before the record opens; none travels as 0.
TEST_F(ReferenceWriter, TheRecordCarriesTheRefereesIdentifierOrZero) {
  a->resetIs(gpo);
  EXPECT_TRUE(policy.logged("entityId(0)=1"));
  ASSERT_NE(gpoId(), 0u);
  std::vector<std::string> const expected = record(gpoId());
  EXPECT_NE(std::search(tapA.events.begin(), tapA.events.end(), expected.begin(), expected.end()), tapA.events.end());

  tapA.clear();
  a->resetIs(nullptr);
  EXPECT_EQ(tapA.events, record(0));
}

// No identifier on the output yet: nothing is written, and the attribute is left for the next pass,
// which writes it once the identifier is there.
TEST_F(ReferenceWriter, AnUnavailableIdentifierLeavesTheReferenceDirtyForTheNextPass) {
  bool available = false;
  policy->entityIdAvailable = [&](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return available || dynamic_cast<Fru::Gpo const*>(&entity) == nullptr;
  };
  std::uint64_t const records = pair.outA->committedRecords();
  a->resetIs(gpo);
  EXPECT_EQ(pair.outA->committedRecords(), records);
  EXPECT_TRUE(writes(tapA, 264).empty());
  EXPECT_TRUE(leftDirty());
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));

  available = true;
  pair.a->flowOutRun();
  EXPECT_EQ(writes(tapA, 264), (std::vector<std::string>{"u64:" + std::to_string(gpoId())}));
}

// A refused record is written again, each attempt in its own Expect(48) scope, at most the output's
// attempt limit of times; then the attribute is left dirty.
TEST_F(ReferenceWriter, ARefusedRecordIsWrittenAgainUpToTheLimit) {
  unsigned const limit = NboAttrLog::Out::recordAttemptLimit;
  a->resetIs(gpo);
  pair.pump();
  struct Case {
    unsigned countdown;
    unsigned long scopes;
    std::uint64_t written;
    bool dirty;
  };
  for (Case const c : {Case{1, 2, 1, false}, Case{limit - 1, limit, 1, false}, Case{limit + 5, limit, 0, true}}) {
    SCOPED_TRACE(c.countdown);
    std::uint64_t const records = pair.outA->committedRecords();
    unsigned long const scopes = Expect::openedCount(Exception::attrLogRecordId);
    pair.outA->recordExceptionCountdownIs(c.countdown);
    sideA().onReset();
    pair.outA->recordExceptionCountdownIs(0);
    EXPECT_EQ(Expect::openedCount(Exception::attrLogRecordId), scopes + c.scopes);
    EXPECT_EQ(pair.outA->committedRecords(), records + c.written);
    EXPECT_EQ(leftDirty(), c.dirty);
  }
}

// The gate is a value's: sync mode, flow-in, suppression and a disabled output write nothing.
TEST_F(ReferenceWriter, GatesWriteNothing) {
  a->resetIs(gpo);
  pair.pump();
  struct Case {
    char const* what;
    std::uint32_t set;
    std::uint32_t clear;
    bool flowIn;
  };
  Case const cases[] = {
      {"sync mode", StreamAdapter::syncModeBit, 0, false},
      {"suppression", StreamAdapter::suppressionBit, 0, false},
      {"output disabled", 0, StreamAdapter::outputEnabledBit, false},
      {"flow-in", 0, 0, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    policy->handlingFlowInFor = [&](StreamAdapter const&, Zel::AttributeId id) { return c.flowIn && id == 264; };
    std::uint32_t const saved = adapterA->zel_bitSet().value();
    adapterA->flagIs(c.set, true);
    adapterA->flagIs(c.clear, false);
    tapA.clear();
    sideA().onReset();
    EXPECT_TRUE(tapA.events.empty());
    adapterA->zel_bitSetIs(Zel::Entity::Zel_BitSet(saved));
  }
}

// --- writers without a record -----------------------------------------------------------------------

// A record's adapter whose record is gone writes nothing for the record's own attribute, from any of
// its entries.
TYPED_TEST(RecordWriters, AnAdapterWithoutARecordWritesNothing) {
  ReceivedAttribute<typename TypeParam::Record> const attribute = TypeParam::receivedAttribute();
  this->mount();
  this->adapterA->notifierIs(Ptr<PtrInterface const>());
  this->tapA.clear();
  this->adapterA->doNotification(attribute.id, nullptr);
  this->pair.a->createFlowOut(Ptr<StreamAdapter>(this->adapterA), ConnectDesc(), false, 0);
  if (auto* fo = this->sideA().flowOut()) fo->zelDirtyBitSet1().bitIs(0, true);
  this->adapterA->handleAttrFlowOut(attribute.id);
  this->adapterA->handleAttrDeserialization(attribute.id, {}, static_cast<unsigned>(attribute.payload.size()),
                                            Testing::scriptedIn(attribute.payload));
  EXPECT_TRUE(writes(this->tapA, attribute.id).empty());
}

// What each kind of own value of the 10GBASE-T records writes: the header's size fields (byte 0 and
// the width of a fixed-width scalar, byte 1 and 0 for doubles, temperatures and references) and the
// value itself. A temperature goes as its one double, not as a time.
template <class Case>
struct OwnWriteCase {
  Zel::AttributeId id;
  std::function<void(typename Case::Record&)> change;
  std::string sizes;  // header fields 3 to 6
  std::string value;  // the value event on the tap, or its kind's prefix
};

template <class Case>
void expectOwnWrites(RecordPair<Case>& pair, std::vector<OwnWriteCase<Case>> const& cases) {
  pair.mount();
  for (OwnWriteCase<Case> const& c : cases) {
    SCOPED_TRACE(c.id);
    pair.tapA.clear();
    c.change(*pair.a);
    std::string const header = "," + std::to_string(c.id) + "," + c.sizes + "}";
    auto const opening = std::find_if(pair.tapA.events.begin(), pair.tapA.events.end(), [&](std::string const& e) {
      return e.rfind("H{", 0) == 0 && e.find(header) != std::string::npos;
    });
    ASSERT_NE(opening, pair.tapA.events.end()) << testing::PrintToString(pair.tapA.events);
    ASSERT_LT(opening + 2, pair.tapA.events.end());
    EXPECT_EQ(*(opening + 1), "T1");
    EXPECT_EQ((opening + 2)->rfind(c.value, 0), 0u) << *(opening + 2);
  }
}

std::string doubleBits(double value) { return "dbl:" + std::to_string(std::bit_cast<std::uint64_t>(value)); }

struct TenGConfigWriters : RecordPair<Bcm10GBaseTConfigCase> {};
struct TenGStatusWriters : RecordPair<Bcm10GBaseTStatusCase> {};

TEST_F(TenGConfigWriters, EachOwnKindWritesItsSizesAndItsValue) {
  using C = Bcm10GBaseTConfig;
  expectOwnWrites<Bcm10GBaseTConfigCase>(*this, {
      {387, [](C& r) { r.fapIdIs(9); }, "0,1,0,0", "u8:9"},
      {394, [](C& r) { r.lowerTempBoundIs(Units::Celsius(-40.5)); }, "1,0,0,0", doubleBits(-40.5)},
      {395, [](C& r) { r.upperTempBoundIs(Units::Celsius(125.0)); }, "1,0,0,0", doubleBits(125.0)},
      {398, [](C& r) { r.tempSensorConfigIs(TempSensorConfig::tempSensorConfigIs("ts1")); }, "1,0,0,0", "u64:"},
      // A null reference goes as identifier 0.
      {398, [](C& r) { r.tempSensorConfigIs(Ptr<TempSensorConfig>()); }, "1,0,0,0", "u64:0"},
  });
}

TEST_F(TenGStatusWriters, EachOwnKindWritesItsSizesAndItsValue) {
  using S = Bcm10GBaseTStatus;
  expectOwnWrites<Bcm10GBaseTStatusCase>(*this, {
      {387, [](S& r) { r.miiCtrlIs(0x1234); }, "0,2,0,0", "u16:4660"},
      {395, [](S& r) { r.xfiPcsStatusIs(7); }, "0,2,0,0", "u16:7"},
      {396, [](S& r) { r.tempSensorStatusIs(TempSensorStatus::tempSensorStatusIs("tss1")); }, "1,0,0,0", "u64:"},
      {397, [](S& r) { r.consecutiveTempReadFailuresInc(0xfffffffeu); }, "0,4,0,0", "u32:4294967294"},
      {397, [](S& r) { r.consecutiveTempReadFailuresInc(3); }, "0,4,0,0", "u32:1"},  // wrapped
      {398, [](S& r) { r.bcm10GBaseTDetailsValidIs(true); }, "0,1,0,0", "bool:1"},
      {399, [](S& r) { r.lastInterruptHandledIs(2.25); }, "1,0,0,0", doubleBits(2.25)},
      {400, [](S& r) { r.debugStateSnapshotTimestampIs(-1.5); }, "1,0,0,0", doubleBits(-1.5)},
  });
}

// What each kind of own value of the BCM84328 records writes. A one-field value type (the chip
// identifier, the version) goes as its one field; the speed as its number; the reference as the
// referee's identifier.
struct Bcm84328ConfigWriters : RecordPair<Bcm84328ConfigCase> {};
struct Bcm84328StatusWriters : RecordPair<Bcm84328StatusCase> {};

TEST_F(Bcm84328ConfigWriters, EachOwnKindWritesItsSizesAndItsValue) {
  using C = Bcm84328Config;
  expectOwnWrites<Bcm84328ConfigCase>(*this, {
      {388, [](C& r) { r.phyPortIs(12); }, "0,1,0,0", "u8:12"},
      {389, [](C& r) { r.phyChipIdIs(PhyChipId(0x8432)); }, "1,0,0,0", "u16:33842"},
      {393, [](C& r) { r.fapIdIs(9); }, "0,1,0,0", "u8:9"},
      {396, [](C& r) { r.force40GPcsUpIs(true); }, "0,1,0,0", "bool:1"},
      {397, [](C& r) { r.interruptStickyIs(RegisterGpo::registerGpoIs("sticky9")); }, "1,0,0,0", "u64:"},
  });
}

TEST_F(Bcm84328StatusWriters, EachOwnKindWritesItsSizesAndItsValue) {
  using S = Bcm84328Status;
  expectOwnWrites<Bcm84328StatusCase>(*this, {
      {387, [](S& r) { r.hwSpeedIs(Interface::speed100Gbps); }, "1,0,0,0", "int:7"},
      {388, [](S& r) { r.versionIs(Bcm84328Version(Bcm84328Version::b0)); }, "1,0,0,0", "u16:176"},
      {389, [](S& r) { r.pmdControlIs(0x1234); }, "0,2,0,0", "u16:4660"},
      {407, [](S& r) { r.topANStatus1Is(0xffff); }, "0,2,0,0", "u16:65535"},
      {408, [](S& r) { r.bcm84328DetailsValidIs(true); }, "0,1,0,0", "bool:1"},
      {409, [](S& r) { r.debugStateSnapshotTimestampIs(2.5); }, "1,0,0,0", doubleBits(2.5)},
  });
}

// The dirty bits of the FlowOut: the configuration record numbers its notifying attributes by
// position, the status record by identifier minus 387 (every own attribute after the lane notifies).
TEST(Bcm84328DirtyBits, TheSettersMarkTheBitsOfTheirAttributes) {
  using ConfigSet = Bcm84328Config::ZelNboAttrLogSa::ZelDirtyBitSet1;
  using StatusSet = Bcm84328Status::ZelNboAttrLogSa::ZelDirtyBitSet1;
  struct ConfigCase {
    void (ConfigSet::*mark)(bool);
    unsigned bit;
  };
  for (ConfigCase const c : {ConfigCase{&ConfigSet::zelIsPhyPortDirtyIs, 0}, {&ConfigSet::zelIsPhyChipIdDirtyIs, 1},
                             {&ConfigSet::zelIsFapIdDirtyIs, 2}, {&ConfigSet::zelIsLineSerdesConfigDirtyIs, 3},
                             {&ConfigSet::zelIsSystemSerdesConfigDirtyIs, 4},
                             {&ConfigSet::zelIsForce40GPcsUpDirtyIs, 5},
                             {&ConfigSet::zelIsInterruptStickyDirtyIs, 6}}) {
    ConfigSet set;
    (set.*c.mark)(true);
    EXPECT_TRUE(set.has(c.bit)) << c.bit;
  }
  struct StatusCase {
    void (StatusSet::*mark)(bool);
    AttributeId id;
  };
  for (StatusCase const c : {StatusCase{&StatusSet::zelIsHwSpeedDirtyIs, 387}, {&StatusSet::zelIsVersionDirtyIs, 388},
                             {&StatusSet::zelIsPmdControlDirtyIs, 389}, {&StatusSet::zelIsTopANStatus1DirtyIs, 407},
                             {&StatusSet::zelIsDebugStateSnapshotTimestampDirtyIs, 409}}) {
    StatusSet set;
    (set.*c.mark)(true);
    EXPECT_TRUE(set.has(static_cast<unsigned>(c.id - 387))) << c.id;
  }
}


// Without a record (none given, or a weakly held one that is gone) no writer has a value to send:
// nothing is written, and the echo flag ends clear.
TEST_F(ChildWriter, AnAdapterWithoutARecordWritesNothing) {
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

// --- the child adapter the type object attaches ------------------------------------------------------

TEST_F(ChildWriter, TheTypeObjectAttachesAChildByAttributeName) {
  Zel::Ptr<SerdesConfig> const child = record->newLineSerdesConfig(false, true, p2, p1);
  Zel::Ptr<Zel::ZelAttr const> const line(new Zel::ZelAttr(Zel::Name("lineSerdesConfig"), Holder::_fwkType()));
  Zel::Ptr<Zel::ZelAttr const> const other(new Zel::ZelAttr(Zel::Name("fapId"), Holder::_fwkType()));
  EXPECT_FALSE(holderAttachesChild(other, Zel::Ptr<Zel::PtrInterface>(child), pair.outA))
      << "not a child of this level: the base type's";
  EXPECT_FALSE(childAdapterOf(child));

  tap.clear();
  EXPECT_TRUE(holderAttachesChild(line, Zel::Ptr<Zel::PtrInterface>(child), pair.outA));
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const childAdapter = childAdapterOf(child);
  ASSERT_TRUE(childAdapter);
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);

  // A detached child has no parent to attach through: nothing happens.
  Zel::Ptr<SerdesConfig> const orphan(new SerdesConfig(true, true, p1, p1));
  tap.clear();
  EXPECT_TRUE(holderAttachesChild(line, Zel::Ptr<Zel::PtrInterface>(orphan), pair.outA));
  EXPECT_TRUE(tap.events.empty());
}

// childAttrLogIs hands the child its parent's flags without bit 0x400 only; anything it cannot
// attach through does nothing; a name that is no child of the level goes to the base type unchanged.
TEST_F(ChildWriter, TheTypeObjectsMaskAndTheCasesItPassesOver) {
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
