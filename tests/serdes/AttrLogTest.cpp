// The attribute log of the record: writer gate, flow-out, the reader's two paths, the creation
// record and the adapter lookups, end to end through two demultiplexers in one process.
#include "Serdes.h"

#include <support/AttrLogReading.h>
#include <support/TappedPair.h>

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

namespace {

using namespace Zel;
using namespace serdestest;
using Testing::ConnectedPair;
using Testing::RecordingTap;

// Identifier the mounted record is looked up by on a demultiplexer; after an adapter is removed,
// looking it up must yield nothing.
constexpr std::uint64_t mountId = NboAttrLog::Demuxer::mountEntityId;

// Both ends start from a record built by serdes() with its default arguments. Tests call mount()
// themselves, so a case can first change a value or the framework bits and see what mounting makes
// of it.
class SerdesAttrLog : public ::testing::Test, public qurveltest::MountedPair<SerdesConfig> {
protected:
  SerdesAttrLog() : MountedPair(serdes(), serdes()) {}
  void SetUp() override { ZelType::typeNodeIs(SerdesConfig::_fwkType(), Name(SerdesConfig::zelFullName)); }

  // The attribute records of overrideAttenuation (261) written on a tap, as their values.
  static std::vector<std::string> writes(RecordingTap const& tap) { return qurveltest::writes(tap, 261); }
};

// Follows one change from the setter on A, through the tap, into the reader on B, then the
// reverse. The tap is compared before the pump runs, so the setter itself must have written and
// committed the record.
TEST_F(SerdesAttrLog, ChangeTravelsAsOneAttributeRecordAndIsAppliedWithoutEcho) {
  mount();
  Ptr<Reactor> const watcher = reactorOn(b);
  // Counted after mounting, so that records B commits during the mount are not mistaken for an
  // echo.
  auto const recordsFromB = pair.outB->committedRecords();
  a->overrideAttenuationIs(true);
  EXPECT_EQ(tapA.events, (std::vector<std::string>{"H{3,261,0,1,0,0}", "T1", "bool:1", "T3", "commit"}));
  pair.pump();
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_EQ(watcher->changes, 1u);
  EXPECT_EQ(pair.outB->committedRecords(), recordsFromB);  // nothing echoed
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

  b->overrideAttenuationIs(false);  // and the other way
  pair.pump();
  EXPECT_FALSE(a->overrideAttenuation());
}

// The value is set before any adapter is mounted and no pump is called here, so mount() alone has
// to deliver it.
TEST_F(SerdesAttrLog, TheMountPassSendsTheCurrentValue) {
  a->overrideAttenuationIs(true);
  mount();
  EXPECT_TRUE(b->overrideAttenuation());
}

// With no buffer room the writer keeps a dirty bit instead of a record. The value is read when the
// pass finally writes, so intermediate values never travel.
TEST_F(SerdesAttrLog, AChangeWithoutRoomGoesOutAtTheNextFlowOutPass) {
  mount();
  bool room = false;
  // The hook captures room by reference, so assigning the local later opens the buffer without
  // installing another hook.
  pair.outA->sufficientBufferHookIs([&] { return room; });
  a->overrideAttenuationIs(true);
  EXPECT_TRUE(writes(tapA).empty());
  // 2147483647 is 0x7fffffff, a start above every attribute, so the new FlowOut begins clean and
  // the dirty bit comes from the refused write.
  EXPECT_TRUE(policy.logged("createFlowOut(2147483647)"));
  ASSERT_NE(sideA()->flowOut(), nullptr);
  EXPECT_TRUE(sideA()->flowOut()->zelDirtyBitSet0().has(1));
  // Attribute 261 owns bit 1, hence 1 << 1 = 2; any other bit set would change the whole value.
  EXPECT_EQ(sideA()->flowOut()->zelDirtyBitSet0().value(), 2u);
  EXPECT_EQ(sideA()->flowOut()->attrId(), 261);
  EXPECT_TRUE(sideA()->flowOut()->hasDirtyAttributes());
  // Together with the first write this makes true, false, true while blocked; the pass must
  // produce a single bool:1.
  a->overrideAttenuationIs(false);
  a->overrideAttenuationIs(true);
  pair.pump();
  EXPECT_FALSE(b->overrideAttenuation());

  room = true;
  // Room alone sends nothing: the pending pass has to be resumed. Once it finishes, the FlowOut is
  // gone and the count is back to 0.
  pair.a->flowOutResume();
  pair.pump();
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_EQ(writes(tapA), std::vector<std::string>{"bool:1"});  // one record with the last value
  EXPECT_EQ(pair.a->flowOutCount(), 0u);
}

// Every branch of the writer gate, driven through the flag word and the policy hooks.
struct GateCase {
  char const* what;
  // Set bits are applied before cleared ones, so a bit named in both would end up cleared.
  std::uint32_t set;    // flag bits set before the write
  std::uint32_t clear;  // flag bits cleared before the write
  // Runs after mounting and before the flags change; null leaves the default policy and buffer.
  std::function<void(AttrLogPolicy&, ConnectedPair&)> hooks;
  bool writes;
  // False together with writes == false means the change is dropped; true means it is kept for a
  // later pass.
  bool dirty;       // the dirty bit afterwards
  bool echoAfter;   // flag 0x10 afterwards
  // Defaults to false, so a case names it only when the writer must throw ReadOnlyException.
  bool readOnlyError = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's text in failures
// instead of the struct's raw bytes.
void PrintTo(GateCase const& c, std::ostream* os) { *os << c.what; }

class SerdesWriterGate : public SerdesAttrLog, public ::testing::WithParamInterface<GateCase> {};

// Calls the change handler directly rather than the setter, so the gate is exercised without
// altering the record's value.
TEST_P(SerdesWriterGate, Branch) {
  GateCase const& c = GetParam();
  // Must precede mount(): the adapter takes these bits when it is made, and with 0 it gets its
  // FlowOut at once, which the dirty-bit checks below dereference.
  pair.a->adapterFrameworkBitsIs(0);  // the standing discipline unless a case sets 0x100000 again
  mount();
  ASSERT_NE(sideA()->flowOut(), nullptr);
  if (c.hooks) c.hooks(*policy, pair);
  sideA()->frameworkFlagIs(c.set, true);
  sideA()->frameworkFlagIs(c.clear, false);
  // Taken after the case's flags are in place, so the later comparison sees only what the handler
  // itself changed.
  std::uint32_t const before = sideA()->zel_bitSet().value();
  if (c.readOnlyError) {
    EXPECT_THROW(sideA()->onOverrideAttenuation(), ReadOnlyException);
  } else {
    sideA()->onOverrideAttenuation();
  }
  EXPECT_EQ(writes(tapA).size(), c.writes ? 1u : 0u);
  ASSERT_NE(sideA()->flowOut(), nullptr);
  EXPECT_EQ(sideA()->flowOut()->zelDirtyBitSet0().has(1), c.dirty);
  EXPECT_EQ(sideA()->flagsHave(StreamAdapter::echoBit), c.echoAfter);
  // Other cases that enter with the echo bit expect it consumed. In sync mode the handler has to
  // leave before touching it, so the entire flag word must match.
  if (c.set & StreamAdapter::syncModeBit) {
    EXPECT_EQ(sideA()->zel_bitSet().value(), before);
  }
}

// Refuses every request for buffer space, which tells the paths that ask for room from those that
// do not.
auto const noRoom = [](AttrLogPolicy&, ConnectedPair& p) { p.outA->sufficientBufferHookIs([] { return false; }); };

// Values after the hooks read writes, dirty, echoAfter and, optionally, readOnlyError. "On demand
// without room" ends false, true, false: nothing written, bit 1 kept dirty, echo clear. The
// scheduled-step case uses the same noRoom hook yet writes, so room is not a condition there,
// while the queue-writes case stays dirty even with room.
INSTANTIATE_TEST_SUITE_P(
    Serdes, SerdesWriterGate,
    ::testing::Values(
        GateCase{"sync mode: silent, flags untouched", StreamAdapter::syncModeBit | StreamAdapter::echoBit, 0, nullptr,
                 false, false, true},
        GateCase{"attribute being received", 0, 0,
                 [](AttrLogPolicy& p, ConnectedPair&) { p.handlingFlowInFor = [](StreamAdapter const&, AttributeId) { return true; }; },
                 false, false, false},
        GateCase{"echo of a received value", StreamAdapter::echoBit, 0, nullptr, false, false, false},
        GateCase{"child resynchronisation", StreamAdapter::childResyncBit | StreamAdapter::echoBit, 0, nullptr, false,
                 false, false},
        GateCase{"suppression", StreamAdapter::suppressionBit, 0, nullptr, false, false, false},
        GateCase{"output not enabled", 0, StreamAdapter::outputEnabledBit, nullptr, false, false, false},
        GateCase{"read-only output", StreamAdapter::readOnlyBit, 0, nullptr, false, false, false, true},
        GateCase{"read-only output made writable", StreamAdapter::readOnlyBit, 0,
                 [](AttrLogPolicy& p, ConnectedPair&) { p.convertedToWritable = [](StreamAdapter const&, bool) { return true; }; },
                 true, false, false},
        GateCase{"standing: immediate transmission", 0, 0, nullptr, true, false, false},
        GateCase{"standing: transmission refused", 0, 0,
                 [](AttrLogPolicy& p, ConnectedPair&) {
                   // Refusing here keeps the change as a dirty bit, unlike the gate's earlier
                   // exits, which leave nothing to send.
                   p.prepareImmediateTransmission = [](StreamAdapter const&, AttributeId, bool) { return false; };
                 },
                 false, true, false},
        GateCase{"on demand with room", StreamAdapter::flowOutModeBit, 0, nullptr, true, false, false},
        GateCase{"on demand without room", StreamAdapter::flowOutModeBit, 0, noRoom, false, true, false},
        GateCase{"on demand, queue writes", StreamAdapter::flowOutModeBit | StreamAdapter::queueWritesBit, 0, nullptr,
                 false, true, false},
        GateCase{"on demand inside a scheduled step", StreamAdapter::flowOutModeBit | StreamAdapter::scheduledFlowOutBit,
                 0, noRoom, true, false, false}));

// The bit is already dirty when the refused change arrives. It has to survive a pump while
// transmission is refused and be cleared by the one that finally writes.
TEST_F(SerdesAttrLog, StandingDisciplineClearsTheDirtyBitWhenItWrites) {
  pair.a->adapterFrameworkBitsIs(0);
  mount();
  sideA()->flowOut()->zelDirtyBitSet0().zelIsOverrideAttenuationDirtyIs(true);
  policy->prepareImmediateTransmission = [](StreamAdapter const&, AttributeId, bool) { return false; };
  a->overrideAttenuationIs(true);
  // The logged text holds the attribute, the boolean argument and the answer: 261, 0, refused.
  EXPECT_TRUE(policy.logged("prepareImmediateTransmission(261,0)=0"));
  pair.pump();
  EXPECT_FALSE(b->overrideAttenuation());
  // With the hook removed the default policy answers again, and the next pump delivers the kept
  // value.
  policy->prepareImmediateTransmission = nullptr;
  pair.pump();
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_FALSE(sideA()->flowOut()->zelDirtyBitSet0().has(1));
}

// A refused transmission with no standing FlowOut in place would lose the change: the writer opens
// one to carry the dirty bit.
TEST_F(SerdesAttrLog, RefusedTransmissionWithoutAFlowOutIsKeptForThePass) {
  mount();
  ASSERT_EQ(sideA()->flowOut(), nullptr);
  // Mounted on demand, the adapter has no FlowOut. Clearing the mode bit afterwards puts the
  // writer in the standing branch without one, a state that mounting with framework bits 0 does
  // not give.
  sideA()->frameworkFlagIs(StreamAdapter::flowOutModeBit, false);
  policy->prepareImmediateTransmission = [](StreamAdapter const&, AttributeId, bool) { return false; };
  a->overrideAttenuationIs(true);
  ASSERT_NE(sideA()->flowOut(), nullptr);
  EXPECT_TRUE(sideA()->flowOut()->zelDirtyBitSet0().has(1));
  EXPECT_EQ(sideA()->flowOut()->attrId(), 261);
  policy->prepareImmediateTransmission = nullptr;
  pair.pump();
  EXPECT_TRUE(b->overrideAttenuation());
}

// In the standing discipline the adapter's FlowOut exists as soon as its maker switches it on.
TEST_F(SerdesAttrLog, AnAdapterMadeInTheStandingDisciplineHasItsFlowOut) {
  // Set before the adapter is made below. Nothing is mounted or pumped, so the FlowOut can only
  // come from creating the adapter.
  pair.a->adapterFrameworkBitsIs(0);
  Ptr<SerdesConfig> const other = serdes();
  Ptr<Entity::ZelNboAttrLogSa> const adapter = other->zelNboAttrLogSaIs(0, 0, pair.outA, nullptr);
  EXPECT_TRUE(adapter->hasNotificationActive());
  EXPECT_NE(adapter->flowOut(), nullptr);
}

// The start identifier decides the initial dirty bits: 0 and 261 mark attribute 261, giving value
// 2, while 262 is past it and gives 0. -1 also marks nothing, although it is numerically below
// 261.
TEST_F(SerdesAttrLog, FlowOutStartMarksAtOrBelowTheAttribute) {
  mount();
  struct Start {
    AttributeId start;
    bool dirty;
  };
  for (Start s : {Start{0, true}, Start{261, true}, Start{262, false}, Start{-1, false}, Start{0x7fffffff, false}}) {
    Ptr<NboAttrLog::FlowOut> const fo = sideA()->flowOutIs(pair.outA, ConnectDesc(), false, s.start);
    auto* typed = dynamic_cast<Adapter::FlowOut*>(fo.ptr());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->zelDirtyBitSet0().value(), s.dirty ? 2u : 0u) << s.start;
    EXPECT_EQ(typed->hasDirtyAttributes(), s.dirty) << s.start;
  }
  // A bit that names no attribute of the record is not a dirty attribute.
  Ptr<NboAttrLog::FlowOut> const clean = sideA()->flowOutIs(pair.outA, ConnectDesc(), false, 0x7fffffff);
  auto* typed = dynamic_cast<Adapter::FlowOut*>(clean.ptr());
  // Bit 0 makes the set's value non-zero, so hasDirtyAttributes() has to test the attribute bits
  // rather than compare the word with zero.
  typed->zelDirtyBitSet0().bitIs(0, true);
  EXPECT_FALSE(typed->hasDirtyAttributes());
}

// Drives handleAttrFlowOut() by hand. The return value is the attribute to resume from, or 0 when
// nothing is left to do.
TEST_F(SerdesAttrLog, FlowOutStep) {
  mount();
  // Starting at 0x7fffffff leaves the dirty set empty, so each later write can be traced to a bit
  // the test sets.
  pair.a->createFlowOut(Ptr<StreamAdapter>(adapterA), ConnectDesc(), false, 0x7fffffff);
  Adapter::FlowOut* fo = sideA()->flowOut();
  ASSERT_NE(fo, nullptr);
  // Aborts are kept apart from dirty bits; the step at 262 still sends this one although no
  // attribute of the record is left to visit.
  fo->pendingAbortIs(258, true);
  EXPECT_EQ(adapterA->handleAttrFlowOut(262), 0);  // past the own range: only the aborts
  EXPECT_TRUE(policy.logged("sendTransactionMarker(258,1,0)"));
  EXPECT_EQ(fo->pendingAbortCount(), 0u);
  EXPECT_EQ(adapterA->handleAttrFlowOut(261), 0);  // clean: nothing written
  EXPECT_TRUE(writes(tapA).empty());
  EXPECT_EQ(fo->attrId(), 261);

  fo->zelDirtyBitSet0().zelIsOverrideAttenuationDirtyIs(true);
  policy->continueFlowOut = [](StreamAdapter const&) { return false; };
  // Starting at 100, the step reaches 261, asks the policy, is told to stop and returns 261 with
  // the attribute still dirty.
  EXPECT_EQ(adapterA->handleAttrFlowOut(100), 261);  // the framework's step, then a stop
  EXPECT_TRUE(writes(tapA).empty());
  // The policy still says stop, yet resuming at exactly 261 writes it; otherwise a policy that
  // keeps refusing would stall the pass forever. The record holds bool:0 because the dirty bit was
  // set by hand and the value never changed.
  EXPECT_EQ(adapterA->handleAttrFlowOut(261), 0);  // the named attribute is written without asking
  EXPECT_EQ(writes(tapA), std::vector<std::string>{"bool:0"});
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));  // put back
}

// Given a stream, the reader takes the value off it but does not apply it: B holds true, the byte
// says false, and B answers with its own true.
TEST_F(SerdesAttrLog, ReaderWithAStreamConsumesAndSendsTheLocalValue) {
  mount();
  b->overrideAttenuationIs(true);
  pair.pump();
  // B's own change has already put a bool:1 on this tap; without clearing, the final comparison
  // would find two records.
  tapB.clear();
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn({0});
  adapterB->handleAttrDeserialization(261, {}, 1, in);
  EXPECT_EQ(in->buffered(), 0u);  // the byte was consumed
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_EQ(writes(tapB), std::vector<std::string>{"bool:1"});
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

// The record carries false, which B already holds, so no reactor runs. The echo flag must still be
// lowered, or B's next real change would be swallowed as an echo.
TEST_F(SerdesAttrLog, ReaderOwnPathEqualValueNotifiesNobody) {
  mount();
  Ptr<Reactor> const watcher = reactorOn(b);
  recordToB(261, 0, 1) << false << Connection::Out::endToken;
  pair.pump();
  EXPECT_EQ(watcher->changes, 0u);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

// The echo bit doubles as the reader's re-entry guard: a call that finds it set raises, and must
// not clear it because the outer call owns it.
TEST_F(SerdesAttrLog, ReaderReentryAndReadOnlyProxy) {
  mount();
  adapterB->frameworkFlagIs(StreamAdapter::echoBit, true);
  EXPECT_EQ(Testing::raised<InternalException>(
                [&] { adapterB->handleAttrDeserialization(261, {}, 1, Ptr<NboAttrLog::In>()); }),
            "entity reactor is already active");
  EXPECT_TRUE(adapterB->flagsHave(StreamAdapter::echoBit));  // the outer call's flag stays
  adapterB->frameworkFlagIs(StreamAdapter::echoBit, false);

  // A reactor that enters the reader again while a value is applied gets the internal error.
  Ptr<Reactor> const reentering = reactorOn(b);
  // The nested call fails inside the reactor's notification. The error ends up in the reactor's
  // exception list under 261, and the outer read still applies true.
  reentering->onChange = [&] { adapterB->handleAttrDeserialization(261, {}, 1, Ptr<NboAttrLog::In>()); };
  a->overrideAttenuationIs(true);
  pair.pump();
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_EQ(reentering->exceptions, std::vector<AttributeId>{261});
  reentering->onChange = nullptr;

  // An update from a read-only proxy is refused before it is applied, so B keeps true, and the
  // echo bit is down again after the throw.
  adapterB->frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true);
  a->overrideAttenuationIs(false);
  EXPECT_EQ(Testing::raised<InternalException>([&] { pair.b->processInput(); }),
            "write-update from readonly proxy: / peerName: a");
  EXPECT_TRUE(b->overrideAttenuation());
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  // The policy can exempt an attribute from the read-only refusal; here it does so for 261 alone.
  policy->readOnlyRemoteOk = [](StreamAdapter const&, AttributeId id) { return id == 261; };
  // A already holds false from the refused update, so it goes to true and back to end on a record
  // that differs from B's true.
  a->overrideAttenuationIs(true);
  a->overrideAttenuationIs(false);
  pair.pump();
  EXPECT_FALSE(b->overrideAttenuation());
}

// This adapter is built with a null output and no demultiplexer. The reader has to return before
// raising the echo bit, since nothing would lower it again.
TEST_F(SerdesAttrLog, ReaderWithoutInputSideReturns) {
  Ptr<Adapter> const loose(new Adapter(0, b, 0, Ptr<NboAttrLog::Out>(), nullptr));
  loose->handleAttrDeserialization(261, {}, 1, Ptr<NboAttrLog::In>());
  EXPECT_FALSE(loose->flagsHave(StreamAdapter::echoBit));
  EXPECT_FALSE(b->overrideAttenuation());
}

// Each identifier other than 261 goes to the base handler, even its negative. Every record carries
// true, so a wrong match would show up in B's value.
TEST_F(SerdesAttrLog, ConstructorArgumentsAndUnknownIdentifiersGoToTheFramework) {
  mount();
  for (AttributeId id : {258, 262, 300, -261}) {
    recordToB(id, 0, 1) << true << Connection::Out::endToken;
  }
  EXPECT_EQ(pair.b->processInput(), 4u);
  EXPECT_EQ(adapterB->baseMsgCount(), 4u);
  EXPECT_FALSE(b->overrideAttenuation());
}

// The record ends where its value should be. The exception must leave both the value and the echo
// bit as they were, or the next local change would be taken for an echo.
TEST_F(SerdesAttrLog, ShortRecordRaisesAndLeavesTheRecord) {
  mount();
  recordToB(261, 0, 1) << Connection::Out::endToken;
  EXPECT_THROW(pair.b->processInput(), RangeException);
  EXPECT_FALSE(b->overrideAttenuation());
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

TEST_F(SerdesAttrLog, SyncModeRecordReachesTheAdapterQuietly) {
  mount();
  adapterA->syncModeRecordIs(StreamAdapter::SyncMode::resyncing);
  pair.pump();
  EXPECT_EQ(adapterB->syncMode(), StreamAdapter::SyncMode::resyncing);
  // Receiving the mode updates syncMode() without leaving the writer's silent bit set on B.
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::syncModeBit));

  // Synced on a record filed in a directory marks its entry synced.
  Ptr<Dir> const dir(new Dir(Name("dir")));
  // The entry has to exist before the synced record arrives, as that record is what moves it to
  // the synced state.
  Ptr<Dir::Entry> const entry = dir->entryIs(Ptr<Entity>(b));
  adapterA->syncModeRecordIs(StreamAdapter::SyncMode::synced);
  pair.pump();
  EXPECT_EQ(entry->syncState(), Dir::Entry::syncedState);
  dir->entryDel(b->name());
}

// Asking for the identifier of a record the peer does not know writes a creation record with the
// constructor arguments. The mutable attribute follows in a record of its own.
TEST_F(SerdesAttrLog, CreationRecordRebuildsTheRecord) {
  mount();
  Ptr<SerdesConfig> const orphan = serdes(false, true, {7, 8, 9}, {0xffff, 0, 1});
  orphan->overrideAttenuationIs(true);
  std::uint64_t const id = orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true);
  pair.pump();
  std::vector<std::string> creation;
  bool in = false;
  // Collects from the creation header up to the first commit, which leaves out the attribute
  // record sent afterwards.
  for (std::string const& e : tapA.events) {
    if (e == "H{1,136,1,0,0,0}") in = true;
    if (in) creation.push_back(e);
    if (in && e == "commit") break;
  }
  // S3 carries the constructor arguments in order, two booleans and then two triples of 16-bit
  // values; overrideAttenuation is absent from it. S4 carries the identifier the sender returned.
  EXPECT_EQ(creation, (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", "type:Hardware::Qurvel::SerdesConfig",
                                                "S3", "bool:0", "bool:1", "u16:7", "u16:8", "u16:9", "u16:65535",
                                                "u16:0", "u16:1", "S4", "eid:" + std::to_string(id), "T3",
                                                "commit"}));
  Ptr<StreamAdapter> const peer = pair.b->adapter(EntityId(id));
  ASSERT_TRUE(peer);
  auto* copy = dynamic_cast<SerdesConfig*>(peer->zelNotifierEntity());
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->txPolarityInverted());
  EXPECT_TRUE(copy->rxPolarityInverted());
  EXPECT_EQ(copy->serdesParams(), SerdesDriveParams(7, 8, 9));
  EXPECT_EQ(copy->overrideSerdesParams(), SerdesDriveParams(0xffff, 0, 1));
  EXPECT_TRUE(copy->overrideAttenuation());  // the attribute record after the creation record
  EXPECT_FALSE(copy->parent());

  // The rebuilt record is attached as well as copied: a later change on the original reaches it.
  orphan->overrideAttenuationIs(false);
  pair.pump();
  EXPECT_FALSE(copy->overrideAttenuation());
}

TEST_F(SerdesAttrLog, NewEntityReadsSectionThreeOnly) {
  // Two one-byte booleans and six big-endian 16-bit values make 14 bytes; the pair 0, 1 reads as
  // 1.
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn({1, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6});
  Ptr<Entity> const made = SerdesConfig::_fwkType()->newEntity(in, 0, 0, nullptr);
  auto* record = dynamic_cast<SerdesConfig*>(made.ptr());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->txPolarityInverted());
  EXPECT_FALSE(record->rxPolarityInverted());
  EXPECT_EQ(record->serdesParams(), SerdesDriveParams(1, 2, 3));
  EXPECT_EQ(record->overrideSerdesParams(), SerdesDriveParams(4, 5, 6));
  EXPECT_FALSE(record->overrideAttenuation());
  // Three bytes cover both booleans and half of the first 16-bit value, so the read runs out
  // midway.
  EXPECT_THROW(SerdesConfig::_fwkType()->newEntity(Testing::scriptedIn({1, 0, 0}), 0, 0, nullptr), RangeException);
}

TEST_F(SerdesAttrLog, AttachFindAndRemoveAdapters) {
  mount();
  EXPECT_EQ(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)), adapterA);
  EXPECT_FALSE(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outB)));
  std::uint32_t const flags = adapterA->zel_bitSet().value();
  // Asking again with the same mask finds the existing adapter and leaves its flags alone.
  EXPECT_EQ(a->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr).ptr(), adapterA.ptr());
  EXPECT_EQ(adapterA->zel_bitSet().value(), flags);
  // Another mask replaces the notification bits; the framework's bits are never taken from it.
  EXPECT_EQ(a->zelNboAttrLogSaIs(0xffffffffu, 0, pair.outA, nullptr).ptr(), adapterA.ptr());
  // 0xfa8fffff is the complement of 0x05700000. An all-ones mask therefore sets every bit outside
  // the framework's, and those inside keep their earlier values.
  EXPECT_EQ(adapterA->zel_bitSet().value(), (flags & 0x05700000u) | 0xfa8fffffu);
  adapterA->notificationFlagsIs(0);
  EXPECT_EQ(Testing::raised<RangeException>([&] { a->zelNboAttrLogSaIs(0, 0, Ptr<NboAttrLog::Out>(), nullptr); }),
            "null ValidPtr");
  // The adapter's reactor sits at the head of the record's list, ahead of client reactors.
  Ptr<Reactor> const client = reactorOn(a);
  // The client registered later, yet the adapter is still first, so a change is sent before client
  // reactors run.
  EXPECT_EQ(a->zelNotifiees().head()->zelRawReactor(), adapterA.ptr());

  // Removal hands back the adapter and also drops it from the demultiplexer, so A's later change
  // finds nobody on B to apply it.
  Ptr<Entity::ZelNboAttrLogSa> const removed = b->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(pair.outB));
  EXPECT_EQ(removed, adapterB);
  EXPECT_FALSE(pair.b->adapter(EntityId(mountId)));
  a->overrideAttenuationIs(true);
  pair.pump();
  EXPECT_FALSE(b->overrideAttenuation());
  EXPECT_FALSE(b->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>()));
}

// Two adapters on one record write independently to their own outputs. The newer goes to the head
// of the list and so is notified first.
TEST_F(SerdesAttrLog, TwoAdaptersRunInReverseOrderOfRegistrationAndEachWrites) {
  mount();
  Testing::CapturedOut second;
  Ptr<NboAttrLog::Demuxer> const demux(new NboAttrLog::Demuxer(second.out, 0));
  RecordingTap tap;
  second.out->tapIs(&tap);
  Ptr<Entity::ZelNboAttrLogSa> const other = demux->mountIs(Ptr<Entity>(a));
  EXPECT_EQ(a->zelNotifiees().head()->zelRawReactor(), other.ptr());
  tap.clear();
  a->overrideAttenuationIs(true);
  EXPECT_EQ(writes(tapA).size(), 1u);
  EXPECT_EQ(writes(tap).size(), 1u);
  // The tap is declared after the output and destroyed before it, so it is detached while both
  // still exist.
  second.out->tapIs(nullptr);
}

// The given adapter is the record's only one, so excluding it leaves no answer; a null argument
// finds nothing either.
TEST_F(SerdesAttrLog, MsgChannelLookupNeverAnswersTheGivenAdapter) {
  mount();
  EXPECT_FALSE(a->zelNboAttrLogSaForMsgChannel(adapterA));
  EXPECT_FALSE(a->zelNboAttrLogSaForMsgChannel(Ptr<Entity::ZelNboAttrLogSa>()));
}

// Adapter and reactor share one on/off state. Switching either changes both and adds or removes
// the reactor in the record's list.
TEST_F(SerdesAttrLog, SwitchingTheAdapterOffUnregistersItsReactor) {
  mount();
  auto* reactor = sideA()->reactor();
  adapterA->hasNotificationActiveIs(false);
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
  EXPECT_EQ(a->zelNotifiees().memberCount(), 0u);
  a->overrideAttenuationIs(true);
  EXPECT_TRUE(writes(tapA).empty());
  reactor->hasNotificationActiveIs(true);  // either side switches both
  EXPECT_TRUE(adapterA->hasNotificationActive());
  EXPECT_EQ(a->zelNotifiees().memberCount(), 1u);

  // Marking takes the reactor off the list and flags both objects for deletion; passing false
  // registers it again.
  sideA()->zelDoZombieReactors(true);
  EXPECT_TRUE(reactor->zelMarkedForDeletion());
  EXPECT_TRUE(adapterA->zelMarkedForDeletion());
  EXPECT_EQ(a->zelNotifiees().memberCount(), 0u);
  sideA()->zelDoZombieReactors(false);
  EXPECT_EQ(a->zelNotifiees().memberCount(), 1u);
}

// The adapter is notified ahead of the client, so the client being called shows that the failed
// write did not end the notification pass.
TEST_F(SerdesAttrLog, AThrowingWriterReachesTheAdaptersExceptionHandlerAndThePassGoesOn) {
  mount();
  std::vector<std::string> calls;
  Ptr<Reactor> const client = reactorOn(a, "client", &calls);
  // A countdown of 1 makes the very next record on this output throw.
  pair.outA->recordExceptionCountdownIs(1);
  a->overrideAttenuationIs(true);  // the writer's record is refused
  EXPECT_EQ(calls, std::vector<std::string>{"client"});
  EXPECT_TRUE(a->overrideAttenuation());
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));
}

} // namespace
