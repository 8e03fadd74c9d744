// The reader: its entry errors (one table over the records), the explicit-stream path that answers
// with the local value, malformed wrapped records, its hold on the adapter; owned-child and removal
// records received on both paths, and the child writer's receiving step that binds a received child
// to its identifier.
#include <support/AttrLogReading.h>
#include <support/HolderRecord.h>
#include <support/RecordCases.h>
#include <support/RecordPair.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;
using Testing::ConnectedPair;

constexpr std::uint64_t mountId = NboAttrLog::Demuxer::mountEntityId;

template <class Case>
class RecordReader : public RecordPair<Case> {};
TYPED_TEST_SUITE(RecordReader, RecordCases, RecordCaseNames);

using ConfigReader = RecordPair<QurvelConfigCase>;
using StatusReader = RecordPair<QurvelStatusCase>;
using ReaderGuard = HolderLog;
using ChildReader = HolderOnLog;

// The entry checks run once, at the record's own level, whatever attribute is received.
TYPED_TEST(RecordReader, EntryErrorsRunOnceAtTheDerivedLevel) {
  ReceivedAttribute<typename TypeParam::Record> const c = TypeParam::receivedAttribute();
  this->mount();
  Entity::ZelNboAttrLogSa& receiver = *this->adapterB;
  ConnectedPair& pair = this->pair;
  c.keep(*this->b);
  pair.pump();

  // Entered again while a value is applied: the internal error, and the outer call keeps its flag.
  receiver.frameworkFlagIs(StreamAdapter::echoBit, true);
  EXPECT_EQ(Testing::raised<InternalException>(
                [&] { receiver.handleAttrDeserialization(c.id, {}, 1, Ptr<NboAttrLog::In>()); }),
            "entity reactor is already active");
  EXPECT_TRUE(receiver.flagsHave(StreamAdapter::echoBit));
  receiver.frameworkFlagIs(StreamAdapter::echoBit, false);

  // A read-only proxy refuses a write from its peer before anything is read.
  receiver.frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true);
  c.send(*this->a);
  pair.a->flush();
  EXPECT_EQ(Testing::raised<InternalException>([&] { pair.b->processInput(); }),
            "write-update from readonly proxy: " + this->b->fullName().stdString() + " peerName: a");
  EXPECT_TRUE(c.kept(*this->b));
  EXPECT_FALSE(receiver.flagsHave(StreamAdapter::echoBit));
  receiver.frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
}

TYPED_TEST(RecordReader, ExplicitStreamConsumesTheValueKeepsTheRecordAndWritesTheLocalValue) {
  ReceivedAttribute<typename TypeParam::Record> const c = TypeParam::receivedAttribute();
  this->mount();
  c.keep(*this->b);
  this->pair.pump();
  this->tapB.clear();
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn(c.payload);
  this->adapterB->handleAttrDeserialization(c.id, {}, static_cast<unsigned>(c.payload.size()), in);
  EXPECT_EQ(in->buffered(), 0u);
  EXPECT_TRUE(c.kept(*this->b));
  EXPECT_EQ(writes(this->tapB, c.id), std::vector<std::string>{c.localWrite});
  EXPECT_FALSE(this->adapterB->flagsHave(StreamAdapter::echoBit));
}

// A malformed wrapped record is refused before anything is applied; the stream goes on with the
// next record.
TEST_F(ConfigReader, MalformedWrappedRecordsAreRefusedAndTheNextRecordApplies) {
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
    pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, 144, 1, 0, 0, 0});
    pair.outA << Connection::Out::beginToken << c.listEnd << c.valueEnd << int(392) << int(5) << 77u;
    pair.outA << true << false << SerdesDriveParams{1, 2, 3} << SerdesDriveParams{4, 5, 6};
    pair.outA << Connection::Out::endToken;
    pair.outA->nextHeaderIs(NboAttrLog::MsgHeader{mountId, 391, 0, 1, 0, 0});
    pair.outA << Connection::Out::beginToken << static_cast<unsigned char>(fap) << Connection::Out::endToken;
    pair.a->flush();
    EXPECT_THROW(pair.b->processInput(), RangeException);
    EXPECT_FALSE(b->lineSerdesConfig());
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
    EXPECT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(b->fapId(), fap);
    ++fap;
  }
}

// --- runs ---------------------------------------------------------------------------------------------

// A run frame of the mounted record around `body`, written to side a's output as it stands.
void runSent(ConnectedPair& pair, std::vector<std::uint8_t> const& body) {
  std::vector<std::uint8_t> frame = {0x4a, static_cast<std::uint8_t>(mountId), static_cast<std::uint8_t>(body.size())};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(Connection::Out::endToken);
  pair.outA->recordBegin();
  pair.outA->bytesAppend(frame.data(), frame.size());
  pair.outA->recordCommit();
  pair.a->flush();
}

// A run's records are read with one reader entry, across the record's levels: each is applied and
// heard by the reactors, and none is written back.
TEST_F(StatusReader, ARunAppliesEveryRecordAndWritesNothingBack) {
  mount();
  Ptr<StatusReactor> const reactor = reactorOn<StatusReactor>(b);
  // nextPhyEntityFullName (370, the base level) "ab", showIntfPhySupported (371) true, rxAlarm (388) 0x0102.
  runSent(pair, {0xf2, 0x02, 6, 0, 0, 0, 2, 'a', 'b', 1, 1, 1, 17, 2, 0x01, 0x02});
  EXPECT_EQ(pair.b->processInput(), 1u);
  EXPECT_EQ(b->nextPhyEntityFullName(), String8("ab"));
  EXPECT_TRUE(b->showIntfPhySupported());
  EXPECT_EQ(b->rxAlarm(), 0x0102);
  EXPECT_EQ(reactor->calls, (std::vector<AttributeId>{370, 388}));  // it does not hear 371
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

// A run's records reach its adapter while it stays the one under the run's identifier: a reactor that
// takes it out of the table, or puts another in its place, ends the run after the record it heard; one
// that changes another entry of the table does not.
TEST_F(StatusReader, ARunEndsWhereItsAdapterLeavesTheTable) {
  mount();
  struct Changer : QurvelStatusCase::Record::Notifiee {
    std::function<void()> change;
    void onRxAlarm() override { change(); }
  };
  Ptr<Changer> const changer(new Changer);
  changer->isRegisteredNotifieeIs(true);
  changer->notifierIs(Ptr<PtrInterface const>(b));
  Ptr<StreamAdapter> const spare(
      new Entity::ZelNboAttrLogSa(Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outB, nullptr));
  EntityId const run(mountId);
  Ptr<StreamAdapter> taken;
  struct Case {
    char const* name;
    std::function<void()> change;
    bool runGoesOn;
  };
  std::vector<Case> const cases = {
      {"another entry changes", [&] { pair.b->adapterIs(EntityId(0x1001), spare); }, true},
      {"its adapter is taken out", [&] { taken = pair.b->reactorDel(run); }, false},
      {"another adapter takes its place",
       [&] {
         taken = pair.b->adapter(run);
         pair.b->adapterIs(run, spare);
       },
       false},
  };
  std::uint8_t value = 20;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ++value;
    changer->change = c.change;
    // rxAlarm (388), then txAlarm (389).
    runSent(pair, {0x84, 0x03, 2, 0, value, 1, 2, 0, static_cast<std::uint8_t>(value + 10)});
    EXPECT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(b->rxAlarm(), value);
    EXPECT_EQ(b->txAlarm() == value + 10, c.runGoesOn);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
    if (taken) pair.b->adapterIs(run, taken);
    taken = nullptr;
  }
  pair.b->reactorDel(EntityId(0x1001));
}

// A bad record in a run raises RangeException: the records before it stay applied, the rest of the
// run is dropped, and the stream goes on with the next frame. A string that announces more than its
// record holds waits for no pieces: the string's next record applies whole.
TEST_F(StatusReader, ABadRecordInARunRaisesAndKeepsWhatCameBefore) {
  mount();
  struct Case {
    char const* name;
    std::vector<std::uint8_t> body;
    std::uint16_t rxAlarm;  // after the run
  };
  // rxAlarm (388) first where the bad record can follow it, then txAlarm (389), which never applies.
  std::vector<Case> const cases = {
      {"an identifier that does not ascend", {0x84, 0x03, 2, 0, 11, 0, 2, 0, 5, 1, 2, 0, 6}, 11},
      {"a length past the run", {0x84, 0x03, 2, 0, 12, 1, 9, 0, 5}, 12},
      {"a length in an overlong form", {0x84, 0x03, 2, 0, 13, 1, 0x82, 0x00, 0, 5}, 13},
      {"a length cut short", {0x84, 0x03, 2, 0, 14, 1, 0x82}, 14},
      {"a value cut short", {0x84, 0x03, 1, 0, 1, 2, 0, 6}, 14},
      {"a transaction marker", {137, 1, 9, 0, 0, 1, 0x84, 0, 0, 0, 0, 0, 0xfb, 0x01, 2, 0, 7}, 14},
      {"a string longer than its record", {0xf2, 0x02, 6, 0, 0, 0, 9, 'a', 'b', 18, 2, 0, 8}, 14},
      {"a negated record of no distance", {0x84, 0x03, 2, 0, 15, 0, 0, 0, 1, 2, 0, 6}, 15},
      {"a negated record past the last identifier", {0x84, 0x03, 2, 0, 16, 0, 0xff, 0xff, 0xff, 0xff, 0x07, 0}, 16},
      {"a negated record cut short", {0x84, 0x03, 2, 0, 17, 0}, 17},
  };
  unsigned short tx = 100;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    runSent(pair, c.body);
    EXPECT_THROW(pair.b->processInput(), RangeException);
    EXPECT_EQ(b->rxAlarm(), c.rxAlarm);
    EXPECT_NE(b->txAlarm(), 6);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
    pair.outA->recordWrite(NboAttrLog::MsgHeader{mountId, 389, 0, 2, 0, 0}, [&] { pair.outA << tx; });
    pair.a->flush();
    EXPECT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(b->txAlarm(), tx);
    ++tx;
  }
  EXPECT_NE(b->nextPhyEntityFullName(), String8("ab"));
  pair.outA->recordWrite(NboAttrLog::MsgHeader{mountId, 370, 1, 0, 0, 0}, [&] { pair.outA << String8("cd"); });
  pair.a->flush();
  EXPECT_EQ(pair.b->processInput(), 1u);
  EXPECT_EQ(b->nextPhyEntityFullName(), String8("cd"));
}

// A run's records of values of fixed sizes, each an identifier and its payload.
struct RunRecord {
  AttributeId id;
  std::vector<std::uint8_t> payload;
};
std::vector<std::uint8_t> runBody(std::vector<RunRecord> const& records) {
  std::vector<std::uint8_t> body;
  AttributeId last = 0;
  for (RunRecord const& record : records) {
    auto delta = static_cast<std::uint32_t>(record.id - last);
    for (; delta >= 0x80; delta >>= 7) body.push_back(static_cast<std::uint8_t>(0x80 | (delta & 0x7f)));
    body.push_back(static_cast<std::uint8_t>(delta));
    body.push_back(static_cast<std::uint8_t>(record.payload.size()));
    body.insert(body.end(), record.payload.begin(), record.payload.end());
    last = record.id;
  }
  return body;
}
std::vector<std::uint8_t> bigEndian(std::uint64_t value, unsigned bytes) {
  std::vector<std::uint8_t> out(bytes);
  for (unsigned i = bytes; i-- > 0; value >>= 8) out[i] = static_cast<std::uint8_t>(value);
  return out;
}

// Moves side b's read position to `offset` in its input buffer with runs that set rxAlarm (388) in
// a record longer than its value.
void readPositionMoved(ConnectedPair& pair, std::size_t offset) {
  Ptr<NboAttrLog::In> const in = pair.outB->reverseLog();
  std::size_t const ring = in->capacity();
  std::size_t gap = (offset - static_cast<std::size_t>(in->position())) & (ring - 1);
  if (gap < 9) gap += ring;
  while (gap != 0) {
    std::size_t frame = std::min<std::size_t>(gap, 127);
    if (gap - frame != 0 && gap - frame < 9) frame = gap - 9;
    std::vector<std::uint8_t> body = runBody({{388, std::vector<std::uint8_t>(frame - 7, 1)}});
    runSent(pair, body);
    ASSERT_EQ(pair.b->processInput(), 1u);
    gap -= frame;
  }
  ASSERT_EQ(in->position() & (ring - 1), offset);
}

// Every kind of value of a fixed size in a run (an enumeration, a number unknown to it, a bounded
// value type, the framework's numbers and a bool) applies as a lone record would, wherever the input
// buffer's end cuts the run: in a record's head, in its payload or between records.
TEST_F(StatusReader, ARunsFixedSizeValuesApplyWhereverTheBufferEndCutsThem) {
  mount();
  Ptr<NboAttrLog::In> const in = pair.outB->reverseLog();
  std::size_t const ring = in->capacity();
  auto const moveTo = [&](std::size_t offset) { readPositionMoved(pair, offset); };
  unsigned long const unknownBefore = pair.b->unknownEnums();
  std::size_t const runSize = 3 + runBody({{263, bigEndian(0, 4)}, {264, bigEndian(0, 4)}, {265, bigEndian(0, 4)},
                                           {272, bigEndian(0, 4)}, {273, bigEndian(0, 8)}, {371, {0}},
                                           {388, bigEndian(0, 2)}})
                                       .size() +
                              1;
  for (std::uint32_t cut = 0; cut <= runSize; ++cut) {
    SCOPED_TRACE("the run starts " + std::to_string(cut) + " bytes before the buffer's end");
    moveTo((ring - cut) & (ring - 1));
    double const time = 1.5 + cut;
    runSent(pair, runBody({{263, bigEndian(1 + cut % 4, 4)},
                           {264, bigEndian(0x7700 + cut, 4)},
                           {265, bigEndian(0x2a5a00 + cut, 4)},
                           {272, bigEndian(0x01020300 + cut, 4)},
                           {273, bigEndian(std::bit_cast<std::uint64_t>(time), 8)},
                           {371, {static_cast<std::uint8_t>(cut % 2)}},
                           {388, bigEndian(0x0100 + cut, 2)}}));
    ASSERT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(b->phyState()), 1 + cut % 4);
    EXPECT_EQ(static_cast<std::uint32_t>(b->operSpeed()), 0x7700 + cut);
    EXPECT_EQ(pair.b->unknownEnums(), unknownBefore + cut + 1);
    EXPECT_EQ(b->phyOui().value(), 0x2a5a00 + cut);
    EXPECT_EQ(b->resetCount(), 0x01020300 + cut);
    EXPECT_EQ(b->lastResetTime(), time);
    EXPECT_EQ(b->showIntfPhySupported(), cut % 2 == 1);
    EXPECT_EQ(b->rxAlarm(), 0x0100 + cut);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  }
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
}

// A fixed-size value's record of another length in a run reads as a lone one does: a longer one
// applies its first bytes, a shorter one and a value past its bound raise RangeException, keeping
// the records before it and dropping the rest of the run.
TEST_F(StatusReader, ARunsFixedSizeValueOfAnotherLengthReadsAsALoneRecord) {
  mount();
  struct Case {
    char const* name;
    std::vector<std::uint8_t> phyOui;  // the payload of phyOui (265), a U22 of 4 bytes
    bool refused;
    std::uint32_t applied;  // phyOui after the run
  };
  std::vector<Case> const cases = {
      {"longer", {0x00, 0x01, 0x02, 0x03, 0xff, 0xff}, false, 0x010203},
      {"shorter", {0x00, 0x01, 0x02}, true, 0x010203},
      {"past its bound", bigEndian(0x400000, 4), true, 0x010203},
      {"at its bound", bigEndian(0x3fffff, 4), false, 0x3fffff},
  };
  std::uint32_t count = 10;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ++count;
    // phyState (263) before it, resetCount (272) after it.
    runSent(pair, runBody({{263, bigEndian(count % 4, 4)}, {265, c.phyOui}, {272, bigEndian(count, 4)}}));
    if (c.refused) {
      EXPECT_THROW(pair.b->processInput(), RangeException);
    } else {
      EXPECT_EQ(pair.b->processInput(), 1u);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(b->phyState()), count % 4);
    EXPECT_EQ(b->phyOui().value(), c.applied);
    EXPECT_EQ(b->resetCount() == count, !c.refused);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  }
}

// An empty record of a value of no fixed size in a run is read by its own decoder, as a lone one is,
// and the run goes on.
TEST_F(StatusReader, ARunsEmptyRecordOfAStringIsReadByItsDecoder) {
  mount();
  String8 const name = b->nextPhyEntityFullName();
  // nextPhyEntityFullName (370) empty, then rxAlarm (388).
  runSent(pair, {0xf2, 0x02, 0, 18, 2, 0, 8});
  EXPECT_EQ(pair.b->processInput(), 1u);
  EXPECT_EQ(b->nextPhyEntityFullName(), name);
  EXPECT_EQ(b->rxAlarm(), 8);
}

// A reactor that makes the adapter a read-only proxy while it hears a record of a run: the run's
// next record is refused as a lone one would be, after the records before it applied.
TEST_F(StatusReader, ARunsRecordsHearWhatAReactorChangedOnTheAdapter) {
  mount();
  struct Proxying : QurvelStatusCase::Record::Notifiee {
    Entity::ZelNboAttrLogSa* adapter = nullptr;
    void onRxAlarm() override { adapter->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true); }
  };
  Ptr<Proxying> const proxying(new Proxying);
  proxying->adapter = adapterB.ptr();
  proxying->isRegisteredNotifieeIs(true);
  proxying->notifierIs(Ptr<PtrInterface const>(b));
  runSent(pair, runBody({{371, {1}}, {388, bigEndian(0x0203, 2)}, {389, bigEndian(0x0405, 2)}}));
  EXPECT_EQ(Testing::raised<InternalException>([&] { pair.b->processInput(); }),
            "write-update from readonly proxy: " + b->fullName().stdString() + " peerName: a");
  EXPECT_TRUE(b->showIntfPhySupported());
  EXPECT_EQ(b->rxAlarm(), 0x0203);
  EXPECT_NE(b->txAlarm(), 0x0405);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  adapterB->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
}

// A client's mutator that counts instead of storing runs a notification pass that stores nothing:
// the counter's writer takes the echo flag of the record being applied. The run's next record is
// an echo all the same, which the replica does not write back.
TEST_F(StatusReader, ARunsNextRecordIsAnEchoAfterAMutatorThatOnlyCounted) {
  struct Counting : QurvelStatus {
    using QurvelStatus::QurvelStatus;
    void phyStateIs(Hardware::Phy::PhyStatus::PhyState) override { resetCountInc(1); }
  };
  b = Ptr<QurvelStatus>(new Counting("b", Hardware::Phy::clause45, {}, {}, 2));
  mount();
  std::uint32_t const resets = b->resetCount();
  runSent(pair, runBody({{263, bigEndian(2, 4)}, {264, bigEndian(0x7701, 4)}, {388, bigEndian(0x0102, 2)}}));
  ASSERT_EQ(pair.b->processInput(), 1u);
  pair.b->flush();
  EXPECT_EQ(b->resetCount(), resets + 1);
  EXPECT_EQ(static_cast<std::uint32_t>(b->operSpeed()), 0x7701u);
  EXPECT_EQ(b->rxAlarm(), 0x0102);
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

// The same counting mutator under the sync-mode flag, whose writers return at once and leave the
// echo flag set, while a reactor of the counter makes the adapter a read-only proxy: the run's next
// record is refused as a lone one would be.
TEST_F(StatusReader, ARunsNextRecordHearsAReadOnlyProxyMadeInAPassThatStoredNothing) {
  struct Counting : QurvelStatus {
    using QurvelStatus::QurvelStatus;
    void phyStateIs(Hardware::Phy::PhyStatus::PhyState) override { resetCountInc(1); }
  };
  struct Proxying : QurvelStatusCase::Record::Notifiee {
    Entity::ZelNboAttrLogSa* adapter = nullptr;
    void onResetCount() override { adapter->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true); }
  };
  b = Ptr<QurvelStatus>(new Counting("b", Hardware::Phy::clause45, {}, {}, 2));
  mount();
  Ptr<Proxying> const proxying(new Proxying);
  proxying->adapter = adapterB.ptr();
  proxying->isRegisteredNotifieeIs(true);
  proxying->notifierIs(Ptr<PtrInterface const>(b));
  adapterB->frameworkFlagIs(StreamAdapter::syncModeBit, true);
  auto const speed = b->operSpeed();
  runSent(pair, runBody({{263, bigEndian(2, 4)}, {264, bigEndian(0x7701, 4)}}));
  EXPECT_EQ(Testing::raised<InternalException>([&] { pair.b->processInput(); }),
            "write-update from readonly proxy: " + b->fullName().stdString() + " peerName: a");
  EXPECT_EQ(b->operSpeed(), speed);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  adapterB->frameworkFlagIs(StreamAdapter::readOnlyProxyBit | StreamAdapter::syncModeBit, false);
}

// Consecutive values of fixed sizes as a full pass sends them: phyState (263) to
// domControlStatusPendings (269), an enumeration, a bounded value type of 4 bytes and one of 1, the
// framework's numbers of 2 and 4 bytes. A value that equals the record's stores nothing, so that the
// reader goes on to the next entry without a pass between them.
struct SpanValues {
  static constexpr std::size_t count = 7;
  static constexpr AttributeId ids[count] = {263, 264, 265, 266, 267, 268, 269};
  static constexpr unsigned sizes[count] = {4, 4, 4, 1, 2, 4, 4};
  std::array<std::uint32_t, count> values;
  // Values of their own that change with `round`.
  explicit SpanValues(std::uint32_t round)
      : values{round % 4,    0x7700 + round,          0x2a0000 + round,         round % 0x40,
               0x0300 + round, 0x01000000 + round, 0x02000000 + round} {}
  // The record's.
  explicit SpanValues(QurvelStatus const& record)
      : values{static_cast<std::uint32_t>(record.phyState()), static_cast<std::uint32_t>(record.operSpeed()),
               record.phyOui().value(),
               record.phyModel().value(),
               record.phyRev(),
               record.domControlStatusFailures(),
               record.domControlStatusPendings()} {}
  std::vector<RunRecord> records() const {
    std::vector<RunRecord> records;
    for (std::size_t i = 0; i < count; ++i) records.push_back({ids[i], bigEndian(values[i], sizes[i])});
    return records;
  }
  // Whether each value is the record's.
  std::vector<bool> heldBy(QurvelStatus const& record) const {
    SpanValues const held(record);
    std::vector<bool> same;
    for (std::size_t i = 0; i < count; ++i) same.push_back(held.values[i] == values[i]);
    return same;
  }
  // These values up to `at`, then those of `next`.
  SpanValues from(std::size_t at, SpanValues const& next) const {
    SpanValues joined = *this;
    std::copy(next.values.begin() + static_cast<std::ptrdiff_t>(at), next.values.end(),
              joined.values.begin() + static_cast<std::ptrdiff_t>(at));
    return joined;
  }
};

// A run of consecutive values, the first of which the record holds already, whose entry `at` is not
// the one a full pass sends, applies or raises at that entry as every record does: a longer payload
// applies its first bytes, a missing entry leaves its value, a shorter payload, a repeated
// identifier and a value past its bound raise RangeException with the entries before it applied
// and the rest of the run dropped.
TEST_F(StatusReader, ARunsConsecutiveValuesApplyOrRaiseAtTheEntryThatBreaksThem) {
  mount();
  using Records = std::vector<RunRecord>;
  struct Case {
    char const* name;
    std::function<void(Records&, std::size_t at)> broken;
    bool refused;
  };
  std::vector<Case> const cases = {
      {"a longer payload", [](Records& r, std::size_t at) { r[at].payload.push_back(0xff); }, false},
      {"a missing entry", [](Records& r, std::size_t at) { r.erase(r.begin() + static_cast<std::ptrdiff_t>(at)); },
       false},
      {"a shorter payload", [](Records& r, std::size_t at) { r[at].payload.pop_back(); }, true},
      {"a repeated identifier", [](Records& r, std::size_t at) { r[at].id = r[at - 1].id; }, true},
      {"a value past its bound",
       [](Records& r, std::size_t at) {
         if (r[at].id == 265) r[at].payload = bigEndian(0x400000, 4);  // a U22
         if (r[at].id == 266) r[at].payload = bigEndian(0x40, 1);      // a U6
       },
       true},
  };
  std::uint32_t round = 1;
  for (Case const& c : cases) {
    for (std::size_t at = 1; at < SpanValues::count; ++at) {
      // The values change from the broken entry on, or from the one before it, whose store leaves
      // the span for the broken entry to enter it again.
      for (std::size_t const changed : {at, at - 1}) {
        bool const bounded = SpanValues::ids[at] == 265 || SpanValues::ids[at] == 266;
        if (std::string(c.name) == "a value past its bound" && !bounded) continue;
        SCOPED_TRACE(std::string(c.name) + " at entry " + std::to_string(at) + ", changed from entry " +
                     std::to_string(changed));
        SpanValues const before(round++);
        runSent(pair, runBody(before.records()));
        ASSERT_EQ(pair.b->processInput(), 1u);
        ASSERT_EQ(before.heldBy(*b), std::vector<bool>(SpanValues::count, true));
        SpanValues const sent = before.from(changed, SpanValues(round++));
        Records records = sent.records();
        c.broken(records, at);
        runSent(pair, runBody(records));
        if (c.refused) {
          EXPECT_THROW(pair.b->processInput(), RangeException);
        } else {
          EXPECT_EQ(pair.b->processInput(), 1u);
        }
        std::vector<bool> expected(SpanValues::count, true);
        if (c.refused) std::fill(expected.begin() + static_cast<std::ptrdiff_t>(at), expected.end(), false);
        if (records.size() < SpanValues::count) expected[at] = false;
        EXPECT_EQ(sent.heldBy(*b), expected);
        EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
      }
    }
  }
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
}

// Consecutive values, all but the last of which the record holds already, apply wherever the input
// buffer's end cuts their run.
TEST_F(StatusReader, ARunsConsecutiveValuesApplyWhereverTheBufferEndCutsThem) {
  mount();
  std::size_t const ring = pair.outB->reverseLog()->capacity();
  std::size_t const runSize = 3 + runBody(SpanValues(0).records()).size() + 1;
  for (std::uint32_t cut = 0; cut <= runSize; ++cut) {
    SCOPED_TRACE("the run starts " + std::to_string(cut) + " bytes before the buffer's end");
    SpanValues const before(cut);
    runSent(pair, runBody(before.records()));
    ASSERT_EQ(pair.b->processInput(), 1u);
    readPositionMoved(pair, (ring - cut) & (ring - 1));
    SpanValues const sent = before.from(SpanValues::count - 1, SpanValues(cut + 1));
    runSent(pair, runBody(sent.records()));
    ASSERT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(sent.heldBy(*b), std::vector<bool>(SpanValues::count, true));
  }
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
}

// A client's mutator in the middle of consecutive values that counts instead of storing, under the
// sync-mode flag that leaves the echo flag set, with a reactor of the counter that changes the
// adapter or its table: the next entries hear the change as records one by one would.
TEST_F(StatusReader, ARunsConsecutiveValuesHearAHoldBrokenInTheirMiddle) {
  struct Counting : QurvelStatus {
    using QurvelStatus::QurvelStatus;
    void phyOuiIs(U22) override { resetCountInc(1); }
  };
  struct Changer : QurvelStatusCase::Record::Notifiee {
    std::function<void()> change;
    void onResetCount() override { change(); }
  };
  b = Ptr<QurvelStatus>(new Counting("b", Hardware::Phy::clause45, {}, {}, 2));
  mount();
  Ptr<Changer> const changer(new Changer);
  changer->isRegisteredNotifieeIs(true);
  changer->notifierIs(Ptr<PtrInterface const>(b));
  adapterB->frameworkFlagIs(StreamAdapter::syncModeBit, true);
  Ptr<StreamAdapter> const spare(
      new Entity::ZelNboAttrLogSa(Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outB, nullptr));
  EntityId const run(mountId);
  Ptr<StreamAdapter> taken;
  enum class After { applied, dropped, refused };
  struct Case {
    char const* name;
    std::function<void()> change;
    After after;  // the entries after phyOui (265)
  };
  std::vector<Case> const cases = {
      {"nothing changes", [] {}, After::applied},
      {"another entry of the table changes", [&] { pair.b->adapterIs(EntityId(0x1001), spare); }, After::applied},
      {"the adapter becomes a read-only proxy",
       [&] { adapterB->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true); }, After::refused},
      {"its adapter is taken out", [&] { taken = pair.b->reactorDel(run); }, After::dropped},
      {"another adapter takes its place",
       [&] {
         taken = pair.b->adapter(run);
         pair.b->adapterIs(run, spare);
       },
       After::dropped},
  };
  std::uint32_t round = 1;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    changer->change = c.change;
    std::uint32_t const resets = b->resetCount();
    // The first two as the record holds them: the reader reaches phyOui with no pass between.
    SpanValues const sent = SpanValues(*b).from(2, SpanValues(++round));
    runSent(pair, runBody(sent.records()));
    if (c.after == After::refused) {
      EXPECT_THROW(pair.b->processInput(), InternalException);
    } else {
      EXPECT_EQ(pair.b->processInput(), 1u);
    }
    EXPECT_EQ(b->resetCount(), resets + 1);
    std::vector<bool> expected(SpanValues::count, c.after == After::applied);
    expected[0] = expected[1] = true;
    expected[2] = false;  // counted, not stored
    EXPECT_EQ(sent.heldBy(*b), expected);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
    adapterB->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
    if (taken) pair.b->adapterIs(run, taken);
    taken = nullptr;
  }
  pair.b->reactorDel(EntityId(0x1001));
  adapterB->frameworkFlagIs(StreamAdapter::syncModeBit, false);
}

// Consecutive values that the record holds already change nothing, yet what would hear them on the
// way to a store hears them each time they arrive: an enumerator unknown here is counted (the span's
// first entry and a later one), and a NaN, equal to nothing, is stored and heard.
TEST_F(StatusReader, ARunsConsecutiveValuesTheRecordHoldsAreCountedAndHeardAsEver) {
  mount();
  Ptr<StatusReactor> const reactor = reactorOn<StatusReactor>(b);
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    char const* name;
    std::vector<RunRecord> body;
    unsigned long unknownPerRun;
    std::vector<AttributeId> heardPerRun;
  };
  SpanValues unknown(*b);
  unknown.values[0] = 0x7702;  // phyState
  unknown.values[1] = 0x7701;  // operSpeed
  std::vector<Case> const cases = {
      {"unknown enumerators", unknown.records(), 2, {263, 264}},
      {"a NaN after a held value",
       {{272, bigEndian(b->resetCount(), 4)}, {273, bigEndian(std::bit_cast<std::uint64_t>(nan), 8)}},
       0,
       {273}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long const unknownBefore = pair.b->unknownEnums();
    for (unsigned round = 1; round <= 3; ++round) {
      reactor->calls.clear();
      runSent(pair, runBody(c.body));
      ASSERT_EQ(pair.b->processInput(), 1u);
      EXPECT_EQ(pair.b->unknownEnums(), unknownBefore + round * c.unknownPerRun);
      // The first run stores the unknown numbers; later ones find them held.
      EXPECT_EQ(reactor->calls, round == 1 || c.unknownPerRun == 0 ? c.heardPerRun : std::vector<AttributeId>());
    }
  }
  EXPECT_EQ(static_cast<std::uint32_t>(b->operSpeed()), 0x7701u);
  EXPECT_TRUE(std::isnan(b->lastResetTime()));
  EXPECT_TRUE(tapB.headers.empty()) << "the replica wrote a received value back";
}

// A record of a client's class whose override of a mutator may do more than store: it is called
// for every value it receives, the ones the record holds already among them.
TEST_F(StatusReader, ARunsConsecutiveValuesTheRecordHoldsReachAClientsOverride) {
  struct Overriding : QurvelStatus {
    using QurvelStatus::QurvelStatus;
    void phyOuiIs(U22 phyOui) override {
      ++calls;
      QurvelStatus::phyOuiIs(phyOui);
    }
    unsigned calls = 0;
  };
  auto* const overriding = new Overriding("b", Hardware::Phy::clause45, {}, {}, 2);
  b = Ptr<QurvelStatus>(overriding);
  mount();
  SpanValues const held(*b);
  unsigned const before = overriding->calls;
  for (unsigned round = 1; round <= 2; ++round) {
    runSent(pair, runBody(held.records()));
    ASSERT_EQ(pair.b->processInput(), 1u);
    EXPECT_EQ(overriding->calls, before + round);
  }
  EXPECT_EQ(held.heldBy(*b), std::vector<bool>(SpanValues::count, true));
}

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

// Read directly, the reader holds the adapter; dispatched by the demultiplexer, the demultiplexer does.
TEST_F(ReaderGuard, TheReaderClearsItsFlagBeforeItLetsTheAdapterGo) {
  for (bool const dispatched : {false, true}) {
    SCOPED_TRACE(dispatched ? "dispatched" : "read directly");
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
    if (dispatched) {
      Zel::NboAttrLog::MsgHeader const header{raw->entityId().value(), 391, 0, 1, 0, 0};
      std::vector<std::uint8_t> frame(Zel::NboAttrLog::FrameHead::maxSize);
      frame.resize(static_cast<std::size_t>(
          Zel::NboAttrLog::FrameHead::write(frame.data(), header, Zel::NboAttrLog::FrameHead::fixed1, 1, true) -
          frame.data()));
      frame.push_back(9);
      frame.push_back(Zel::Connection::Out::endToken);
      pair.outA->reverseLog()->feed(frame.data(), frame.size());
      EXPECT_EQ(pair.a->processInput(), 1u);
    } else {
      std::vector<std::uint8_t> const value{9};
      pair.outA->reverseLog()->feed(value.data(), value.size());
      raw->handleAttrDeserialization(391, {}, 1, Zel::Ptr<Zel::NboAttrLog::In>());
    }
    EXPECT_EQ(record->fapId(), 9);
    EXPECT_TRUE(destroyed) << "the reader's hold was the last";
    EXPECT_FALSE(echoAtDestruction) << "the flag is cleared while the adapter still lives";
  }
}

// --- owned children received -------------------------------------------------------------------------

TEST_F(ChildReader, AReceivedChildIsMadeAndTakesTheReceivedIdentifier) {
  // The mutator runs with the received identifier announced.
  struct Watcher : Listener {
    Zel::EntityId seen;
    void onLineSerdesConfig() override { seen = Zel::MsgChannel::DeserializingEidAnchor::currentEid(); }
  };
  Zel::Ptr<Watcher> watcher(new Watcher);
  watcher->listenTo(record);
  adapter->msgChannelIs(&channel);
  deliver(392, childRecord());
  EXPECT_EQ(watcher->seen, Zel::EntityId(receivedId));
  EXPECT_EQ(Zel::MsgChannel::DeserializingEidAnchor::currentEid(), Zel::EntityId()) << "only while it runs";
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfig();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->txPolarityInverted());
  EXPECT_EQ(child->overrideSerdesParams(), p2);
  ASSERT_TRUE(childAdapterOf(child));
  EXPECT_EQ(childAdapterOf(child)->entityId(), Zel::EntityId(receivedId));
  EXPECT_EQ(pair.a->adapter(Zel::EntityId(receivedId)).ptr(), childAdapterOf(child).ptr());
  EXPECT_TRUE(tap.events.empty()) << "nothing is echoed";
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
  adapter->msgChannelIs(nullptr);
}

// An equal child notifies nobody: the demultiplexer decides whether it is made anew.
TEST_F(ChildReader, AnEqualChildIsKeptOrMadeAnew) {
  for (bool ephemeral : {false, true}) {
    SCOPED_TRACE(ephemeral);
    record->lineSerdesConfigDel();
    Zel::Ptr<SerdesConfig> const existing = record->lineSerdesConfigIs(true, false, p1, p2);
    policy->checkEphemeralEntityDeletion = [&](Zel::Entity const* entity, Zel::EntityId eid, bool) {
      EXPECT_EQ(entity, existing.ptr());
      EXPECT_EQ(eid, Zel::EntityId(receivedId));
      return ephemeral;
    };
    tap.clear();
    deliver(392, childRecord());
    Zel::Ptr<SerdesConfig> const now = record->lineSerdesConfig();
    ASSERT_TRUE(now);
    EXPECT_EQ(now == existing, !ephemeral);
    ASSERT_TRUE(childAdapterOf(now));
    EXPECT_EQ(childAdapterOf(now)->entityId(), Zel::EntityId(receivedId));
    EXPECT_TRUE(tap.events.empty());
    EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
  }
}

TEST_F(ChildReader, TheExplicitStreamPathAnswersWithTheLocalChild) {
  Zel::Ptr<SerdesConfig> const local = record->lineSerdesConfigIs(false, false, p2, p2);
  tap.clear();
  deliver(392, childRecord(), false);
  EXPECT_EQ(record->lineSerdesConfig(), local) << "the received child is not applied";
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);
  EXPECT_EQ(tap.events[2], "bool:0") << "the local child's arguments";
}

TEST_F(ChildReader, RemovalRecords) {
  std::vector<std::uint8_t> const removal = frame(-392, [](auto const&) {});
  record->lineSerdesConfigIs(true, false, p1, p2);
  tap.clear();
  deliver(-392, removal, false);
  EXPECT_TRUE(record->lineSerdesConfig()) << "the explicit stream path only writes";
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);

  tap.clear();
  deliver(-392, removal);
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_TRUE(tap.events.empty());
}

// A wrapped record names the child among other identifiers; the child's value ends at the value end,
// past bytes this reader does not know, and the child identifier follows.
TEST_F(ChildReader, AWrappedChildRecordSkipsToTheValueEnd) {
  std::vector<std::uint8_t> const wrapped = frame(144, [](auto const& out) {
    std::uint16_t const listEnd = 4 + 8;
    std::uint16_t const valueEnd = listEnd + 4 + 14 + 3;  // three unknown bytes after the arguments
    out << listEnd << valueEnd << int(5) << int(392) << 77u;
    childPayload(out, false, true);
    out << static_cast<unsigned char>(9) << static_cast<unsigned char>(9) << static_cast<unsigned char>(9);
    out << Zel::EntityId(receivedId);
  });
  deliver(144, wrapped);
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfig();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->rxPolarityInverted());
  ASSERT_TRUE(childAdapterOf(child));
  EXPECT_EQ(childAdapterOf(child)->entityId(), Zel::EntityId(receivedId));
}

// The receiving step: the reader applied a received child with the echo flag set and left the input
// at the child's identifier, which the child's adapter takes; the bytes are overwritten with the
// parent's identifier as the adapter holds it, unless that identifier is assigned.
TEST_F(ChildReader, TheReceivingStepBindsTheIdentifierAndOverwritesItInTheCircularBuffer) {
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

// Unless the parent's identifier is unassigned (bit 0 clear), the consumed child identifier stays as
// it came.
TEST_F(ChildReader, TheReceivingStepKeepsTheBytesUnderAnAssignedIdentifier) {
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

TEST_F(ChildReader, TheReceivingStepWithoutAChildReadsNothing) {
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  std::uint8_t wire[8] = {0, 0, 0, 0, 0, 0, 0, 3};
  input->feed(wire, sizeof wire);
  std::size_t const buffered = input->buffered();
  adapter->flagIs(StreamAdapter::echoBit, true);
  adapter->onLineSerdesConfig();
  EXPECT_EQ(input->buffered(), buffered);
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
}

} // namespace
