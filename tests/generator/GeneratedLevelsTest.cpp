// A record on a record base (GenDerived's DerivedRecord on GenLevels' BaseRecord): each level writes,
// defers, reads and reflects its own attributes and hands the rest to the level below.
#include <GenDerived.h>
#include <GenLevels.h>

#include <support/AttrLogReading.h>
#include <support/TappedPair.h>

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using Gen::Derived::DerivedRecord;
using Gen::Levels::BaseRecord;
using Gen::Levels::Gadget;
using Gen::Levels::Mode;
using Gen::Levels::Widget;
using qurveltest::mountHeader;
using Testing::ConnectedPair;
using Testing::RecordingTap;
using Op = GenericIf::AttributeOp;

// Hears the record through the base level's interface only.
struct BaseWatcher : BaseRecord::Notifiee {
  std::vector<std::string> heard;
  void onModel() override { heard.push_back("model"); }
  void onLevel() override { heard.push_back("level"); }
  void onEpoch() override { heard.push_back("epoch"); }
  void onMode() override { heard.push_back("mode"); }
  void onWidget() override { heard.push_back("widget"); }
};

// Hears every level.
struct DerivedWatcher : DerivedRecord::Notifiee {
  std::vector<std::string> heard;
  void onModel() override { heard.push_back("model"); }
  void onLevel() override { heard.push_back("level"); }
  void onEpoch() override { heard.push_back("epoch"); }
  void onMode() override { heard.push_back("mode"); }
  void onWidget() override { heard.push_back("widget"); }
  void onFapId() override { heard.push_back("fapId"); }
  void onFault() override { heard.push_back("fault"); }
  void onPhase() override { heard.push_back("phase"); }
  void onLanes() override { heard.push_back("lanes"); }
  void onModel6() override { heard.push_back("model6"); }
  void onOui() override { heard.push_back("oui"); }
  void onSteps() override { heard.push_back("steps"); }
  void onPart() override { heard.push_back("part"); }
};

template <class W>
Ptr<W> watching(Ptr<DerivedRecord> const& record) {
  Ptr<W> watcher(new W);
  watcher->isRegisteredNotifieeIs(true);
  watcher->notifierIs(Ptr<PtrInterface const>(record));
  return watcher;
}

// A string in the framework's encoding: its length as a U32, then its bytes.
std::vector<std::uint8_t> stringBytes(std::string const& text, bool withLength = true) {
  std::vector<std::uint8_t> bytes;
  if (withLength) {
    auto const n = static_cast<std::uint32_t>(text.size());
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(n >> shift));
  }
  for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

// Makes `entity` known to the demultiplexer under `id`, as a creation record from the peer would.
void knownAs(Ptr<NboAttrLog::Demuxer> const& demuxer, Ptr<NboAttrLog::Out> const& out, Ptr<Entity> const& entity,
             std::uint64_t id) {
  Ptr<Entity::ZelNboAttrLogSa> const adapter =
      entity->zelNboAttrLogSaIs(demuxer->defaultMask(), 0, out, nullptr);
  adapter->doEntityIdIs(EntityId(id), demuxer, true);
}

Ptr<DerivedRecord> derived(char const* name, Ptr<Widget> const& owner = Ptr<Widget>()) {
  return Ptr<DerivedRecord>(new DerivedRecord(Name(name), owner, String8("api-1"), 5));
}

class RecordLevels : public ::testing::Test, public qurveltest::MountedPair<DerivedRecord> {
protected:
  RecordLevels() : MountedPair(derived("a"), derived("b")) {}
  void SetUp() override {
    for (ZelType* type : {DerivedRecord::_fwkType(), BaseRecord::_fwkType(), Widget::_fwkType(), Gadget::_fwkType()}) {
      ZelType::typeNodeIs(type, type->bareName());
    }
    ZelType::typeNodeIs(DerivedRecord::_fwkType(), Name(DerivedRecord::zelFullName));
    ZelType::typeNodeIs(BaseRecord::_fwkType(), Name(BaseRecord::zelFullName));
    ZelType::typeNodeIs(Widget::_fwkType(), Name("Gen::Levels::Widget"));
    ZelType::typeNodeIs(Gadget::_fwkType(), Name("Gen::Levels::Gadget"));
    mount();
  }

  // The values written on a's side since the last clear.
  std::vector<std::string> writes() const {
    std::vector<std::string> values;
    for (std::string const& e : tapA.events) {
      if (e.rfind("H{", 0) != 0 && e[0] != 'T' && e != "commit") values.push_back(e);
    }
    return values;
  }

};

TEST_F(RecordLevels, TheAdapterIsTheDerivedLevelsAndOnlyItsReactorIsRegistered) {
  auto* adapter = sideA();
  ASSERT_NE(adapter, nullptr);
  ASSERT_NE(adapter->reactor(), nullptr);
  EXPECT_TRUE(adapter->reactor()->isRegisteredNotifiee());
  // The derived level's reactor covers the base level's attributes: the base level keeps none.
  EXPECT_EQ(adapter->BaseRecord::ZelNboAttrLogSa::reactor(), nullptr);
  unsigned listed = 0;
  for (auto* r = a->zelNotifiees().head(); r; r = r->zelListLink) ++listed;
  EXPECT_EQ(listed, 1u);
  EXPECT_EQ(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)).ptr(), adapterA.ptr());
}

struct ChangeCase {
  char const* attribute;
  AttributeId id;
  bool inherited;
  int variableSize;
  int fixedSize;
  std::string value;  // the tap's value event
  std::function<void(DerivedRecord&)> change;
  std::function<bool(DerivedRecord const&)> applied;
};

// Every change, inherited or own, goes out once through the derived adapter's reactor and is applied
// on the peer without an echo; a reactor of the base interface hears only the inherited ones.
TEST_F(RecordLevels, EachLevelsChangesTravelOnceAndReachTheirOwnInterfacesReactors) {
  std::vector<ChangeCase> const cases = {
      {"string", 261, true, 1, 0, "str:PHY-9", [](DerivedRecord& r) { r.modelIs(String8("PHY-9")); },
       [](DerivedRecord const& r) { return r.model() == String8("PHY-9"); }},
      {"u8", 262, true, 0, 1, "u8:7", [](DerivedRecord& r) { r.levelIs(7); },
       [](DerivedRecord const& r) { return r.level() == 7; }},
      {"counter", 263, true, 0, 4, "u32:4", [](DerivedRecord& r) { EXPECT_EQ(r.epochInc(4), 4u); },
       [](DerivedRecord const& r) { return r.epoch() == 4; }},
      {"enumeration", 264, true, 1, 0, "int:1", [](DerivedRecord& r) { r.modeIs(Mode::busy); },
       [](DerivedRecord const& r) { return r.mode() == Mode::busy; }},
      {"own u8", 391, false, 0, 1, "u8:9", [](DerivedRecord& r) { r.fapIdIs(9); },
       [](DerivedRecord const& r) { return r.fapId() == 9; }},
      {"own U1", 392, false, 1, 0, "u8:1", [](DerivedRecord& r) { r.faultIs(U1(1)); },
       [](DerivedRecord const& r) { return r.fault() == U1(1); }},
      {"own nested enumeration", 393, false, 1, 0, "int:1", [](DerivedRecord& r) { r.phaseIs(DerivedRecord::warm); },
       [](DerivedRecord const& r) { return r.phase() == DerivedRecord::warm; }},
      {"own U22", 396, false, 1, 0, "u32:4194303", [](DerivedRecord& r) { r.ouiIs(U22(0x3fffff)); },
       [](DerivedRecord const& r) { return r.oui() == U22(0x3fffff); }},
      {"own U16 counter", 397, false, 0, 2, "u16:65535", [](DerivedRecord& r) { EXPECT_EQ(r.stepsInc(0xffff), 0xffff); },
       [](DerivedRecord const& r) { return r.steps() == 0xffff; }},
  };
  Ptr<BaseWatcher> const baseWatcher = watching<BaseWatcher>(b);
  Ptr<DerivedWatcher> const derivedWatcher = watching<DerivedWatcher>(b);
  for (ChangeCase const& c : cases) {
    SCOPED_TRACE(c.attribute);
    baseWatcher->heard.clear();
    derivedWatcher->heard.clear();
    expectTravels(c.id, c.variableSize, c.fixedSize, c.value, c.change, c.applied);
    EXPECT_EQ(derivedWatcher->heard.size(), 1u);
    EXPECT_EQ(baseWatcher->heard.size(), c.inherited ? 1u : 0u);
  }
}

TEST_F(RecordLevels, ACounterWrapsAroundAndAZeroIncrementAnnouncesNothing) {
  Ptr<DerivedWatcher> const watcher = watching<DerivedWatcher>(a);
  auto const writesBefore = a->writeCount();
  EXPECT_EQ(a->stepsInc(0xfffe), 0xfffe);
  EXPECT_EQ(a->stepsInc(3), 1);  // 0xfffe + 3 wraps in 16 bits
  EXPECT_EQ(a->stepsInc(0), 1);
  EXPECT_EQ(a->epochInc(0xffffffffu), 0xffffffffu);
  EXPECT_EQ(a->epochInc(1), 0u);
  EXPECT_EQ(watcher->heard, (std::vector<std::string>{"steps", "steps", "epoch", "epoch"}));
  EXPECT_EQ(a->writeCount(), writesBefore);
}

// The writer gate of each level: the same flag word silences an inherited and an own writer alike.
TEST_F(RecordLevels, TheWriterGateHoldsForInheritedAndOwnAttributes) {
  struct GateCase {
    char const* gate;
    std::uint32_t flags;
    bool written;
  };
  std::vector<GateCase> const gates = {
      {"open", 0, true},
      {"sync mode", StreamAdapter::syncModeBit, false},
      {"suppressed", StreamAdapter::suppressionBit, false},
      {"child resynchronisation", StreamAdapter::childResyncBit, false},
      {"echo", StreamAdapter::echoBit, false},
  };
  std::vector<std::pair<char const*, std::function<void(int)>>> const changes = {
      {"inherited", [&](int n) { a->levelIs(static_cast<std::uint8_t>(n)); }},
      {"own", [&](int n) { a->fapIdIs(static_cast<std::uint8_t>(n)); }},
  };
  int value = 1;
  for (GateCase const& g : gates) {
    for (auto const& [level, change] : changes) {
      SCOPED_TRACE(std::string(g.gate) + " / " + level);
      tapA.clear();
      adapterA->flagIs(g.flags, true);
      change(++value);
      EXPECT_EQ(!writes().empty(), g.written);
      adapterA->flagIs(g.flags, false);
      if (g.flags != StreamAdapter::syncModeBit) {
        EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::echoBit));
      }
    }
  }
  // Output disabled: nothing either.
  tapA.clear();
  adapterA->flagIs(StreamAdapter::outputEnabledBit, false);
  a->levelIs(99);
  a->fapIdIs(99);
  EXPECT_TRUE(writes().empty());
}

// Deferred writes set the dirty bit of the declaring level's set; a flow-out pass writes them in
// identifier order, crossing from the base level to the own one, and resumes where it stopped.
TEST_F(RecordLevels, DirtyBitsStayPerLevelAndAPassResumesAcrossTheLevelBoundary) {
  bool room = false;
  pair.outA->sufficientBufferHookIs([&] { return room; });
  a->levelIs(3);   // base level, bit 1
  a->fapIdIs(4);   // own level, bit 0
  a->ouiIs(U22(5));  // own level, bit 5
  EXPECT_TRUE(writes().empty());
  auto* fo = sideA()->flowOut();
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(fo->zelDirtyBitSet0().value(), 1u << 1);
  EXPECT_EQ(fo->zelDirtyBitSet1().value(), (1u << 0) | (1u << 5));
  EXPECT_TRUE(fo->hasDirtyAttributes());

  room = true;
  // Stop before every attribute the step is not named for.
  policy->continueFlowOut = [](StreamAdapter const&) { return false; };
  EXPECT_EQ(adapterA->handleAttrFlowOut(100), 261);  // the framework's step, then a stop at the base's first
  EXPECT_EQ(adapterA->handleAttrFlowOut(261), 262);  // model is clean; stops before level
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(adapterA->handleAttrFlowOut(262), 263);
  EXPECT_EQ(writes(), std::vector<std::string>{"u8:3"});
  EXPECT_EQ(adapterA->handleAttrFlowOut(265), 391);  // the base level done: the own level's first
  EXPECT_EQ(adapterA->handleAttrFlowOut(391), 392);
  EXPECT_EQ(writes(), (std::vector<std::string>{"u8:3", "u8:4"}));

  policy->continueFlowOut = nullptr;
  EXPECT_EQ(adapterA->handleAttrFlowOut(392), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"u8:3", "u8:4", "u32:5"}));
  EXPECT_EQ(adapterA->handleAttrFlowOut(399), 0);  // past the last own identifier
  EXPECT_EQ(writes(), (std::vector<std::string>{"u8:3", "u8:4", "u32:5"}));
  EXPECT_FALSE(adapterA->flagsHave(StreamAdapter::scheduledFlowOutBit));
}

TEST_F(RecordLevels, AFlowOutStartMarksEachLevelsAttributesAtOrAboveIt) {
  struct Start {
    AttributeId start;
    std::uint32_t base;
    std::uint32_t own;
  };
  for (Start s : {Start{0, 0x1f, 0xff}, Start{263, 0x1c, 0xff}, Start{392, 0, 0xfe}, Start{-1, 0, 0}}) {
    Ptr<NboAttrLog::FlowOut> const fo = sideA()->flowOutIs(pair.outA, ConnectDesc(), false, s.start);
    auto* typed = dynamic_cast<DerivedRecord::ZelNboAttrLogSa::FlowOut*>(fo.ptr());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->zelDirtyBitSet0().value(), s.base) << s.start;
    EXPECT_EQ(typed->zelDirtyBitSet1().value(), s.own) << s.start;
    EXPECT_EQ(typed->hasDirtyAttributes(), s.base != 0 || s.own != 0) << s.start;
  }
}

TEST_F(RecordLevels, DoNotificationReachesTheWriterOfEachLevel) {
  a->levelIs(1);
  a->fapIdIs(2);
  tapA.clear();
  adapterA->doNotification(262, nullptr);
  adapterA->doNotification(391, nullptr);
  adapterA->doNotification(386, nullptr);  // a constructor argument has no writer
  EXPECT_EQ(writes(), (std::vector<std::string>{"u8:1", "u8:2"}));
}

// A string may arrive in pieces: the record's flow-in state keeps the part received until the last
// piece completes it; only then does the mutator run.
TEST_F(RecordLevels, AStringReceivedInPiecesIsAppliedWhenComplete) {
  Ptr<BaseWatcher> const watcher = watching<BaseWatcher>(b);
  auto const first = stringBytes("PHY-");
  {
    // Announces 9 bytes, carries 4 of them.
    std::vector<std::uint8_t> bytes = stringBytes("PHY-84328", true);
    bytes.resize(4 + 4);
    auto const& out = recordToB(261);
    for (std::uint8_t byte : bytes) out << static_cast<unsigned char>(byte);
    out << Connection::Out::endToken;
  }
  pair.pump();
  EXPECT_EQ(b->model(), String8());
  EXPECT_TRUE(watcher->heard.empty());
  ASSERT_TRUE(pair.b->flowIn(adapterB->entityId()));
  {
    auto const& out = recordToB(261);
    for (std::uint8_t byte : stringBytes("84328", false)) out << static_cast<unsigned char>(byte);
    out << Connection::Out::endToken;
  }
  pair.pump();
  EXPECT_EQ(b->model(), String8("PHY-84328"));
  EXPECT_EQ(watcher->heard, std::vector<std::string>{"model"});
  EXPECT_FALSE(pair.b->flowIn(adapterB->entityId()));
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

  // With a stream the string is left unread and the current value goes out.
  tapB.clear();
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn(stringBytes("other"));
  adapterB->handleAttrDeserialization(261, {}, 9, in);
  EXPECT_EQ(in->buffered(), 9u);
  EXPECT_EQ(b->model(), String8("PHY-84328"));
  EXPECT_EQ(tapB.events, (std::vector<std::string>{mountHeader(261, 1, 0), "T1", "str:PHY-84328", "T3", "commit"}));
}

// A wrapped record (144, or -144 for a removal) names the child record it carries among a list of
// identifiers; the reader takes the first identifier that is one of its children.
class WrappedRecords : public RecordLevels {
protected:
  struct Wrapped {
    std::uint16_t listEnd;
    std::uint16_t valueEnd;
    std::vector<std::int32_t> ids;
    bool withWord;  // the U32 that follows the list for a positive identifier
    std::vector<std::uint8_t> value;
  };

  void send(AttributeId id, Wrapped const& w) {
    auto const& out = recordToB(id);
    out << static_cast<unsigned short>(w.listEnd) << static_cast<unsigned short>(w.valueEnd);
    for (std::int32_t listed : w.ids) out << listed;
    if (w.withWord) out << 0u;
    for (std::uint8_t byte : w.value) out << static_cast<unsigned char>(byte);
    out << Connection::Out::endToken;
  }

  // The part's creation arguments (name "p", size 3), two bytes of fields this side does not know,
  // then the child's entity identifier.
  static std::vector<std::uint8_t> partValue(std::uint64_t childId) {
    std::vector<std::uint8_t> bytes = stringBytes("p");
    bytes.push_back(3);
    bytes.push_back(0xee);
    bytes.push_back(0xee);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(childId >> shift));
    return bytes;
  }
};

TEST_F(WrappedRecords, ARemovalIsFoundInTheListAndApplied) {
  b->partIs(Name("p"), 3);
  pair.pump();
  ASSERT_TRUE(b->part());
  send(-144, Wrapped{12, 0, {-5, -398}, false, {}});
  pair.pump();
  EXPECT_FALSE(b->part());
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

TEST_F(WrappedRecords, AChildRecordSkipsTheRestOfTheListAndTheFieldsItDoesNotKnow) {
  // Offsets: list 4..15, the U32 16..19, the arguments 20..25, two unknown bytes, value end 28.
  send(144, Wrapped{16, 28, {5, 398, 7}, true, partValue(0x3001)});
  pair.pump();
  ASSERT_TRUE(b->part());
  EXPECT_EQ(b->part()->name(), Name("p"));
  EXPECT_EQ(b->part()->size(), 3);
  Ptr<StreamAdapter> const childAdapter = pair.b->adapter(EntityId(0x3001));
  ASSERT_TRUE(childAdapter);
  EXPECT_EQ(childAdapter->zelNotifierEntity(), b->part().ptr());
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
}

TEST_F(WrappedRecords, AListWithoutAChildOfOursGoesToTheDefaultHandlingAlreadyRead) {
  send(144, Wrapped{12, 0, {5, 6}, true, {}});
  pair.pump();
  EXPECT_TRUE(policy.logged("doBaseZelNboAttrLogSaMsg(144,16)"));  // the size of the whole value
  EXPECT_FALSE(b->part());
}

// A malformed list or value end is refused before anything is taken from the record.
TEST_F(WrappedRecords, AMalformedListOrValueEndIsRefusedAndChangesNothing) {
  b->partIs(Name("old"), 1);
  pair.pump();
  Ptr<Gen::Levels::Part> const kept = b->part();
  struct Malformed {
    char const* fault;
    AttributeId id;
    Wrapped record;
  };
  std::vector<Malformed> const cases = {
      {"list end inside the header", 144, Wrapped{2, 0, {}, false, partValue(0x3003)}},
      {"list end between identifiers", 144, Wrapped{6, 0, {398}, true, partValue(0x3003)}},
      {"list end past the record", 144, Wrapped{400, 0, {398}, true, partValue(0x3003)}},
      {"value end inside the list", 144, Wrapped{8, 6, {398}, true, partValue(0x3003)}},
      {"value end inside the word after the list", 144, Wrapped{8, 10, {398}, true, partValue(0x3003)}},
      {"value end past the record", 144, Wrapped{8, 900, {398}, true, partValue(0x3003)}},
      {"value end inside the arguments", 144, Wrapped{8, 14, {398}, true, partValue(0x3003)}},
      {"removal with a list end past the record", -144, Wrapped{200, 0, {-398}, false, {}}},
  };
  for (Malformed const& c : cases) {
    SCOPED_TRACE(c.fault);
    send(c.id, c.record);
    EXPECT_THROW(pair.b->processInput(), RangeException);
    EXPECT_EQ(b->part().ptr(), kept.ptr());
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));
  }
}

// Transaction markers and sync modes: the flow-in bookkeeping runs once for the record, the child
// steps for the level that owns the child, and the framework's handling last.
TEST_F(RecordLevels, ATransactionMarkerKeepsTheFlowInBookkeepingAndReachesTheFramework) {
  NboAttrLog::Demuxer& demuxer = *pair.b;
  EntityId const id = adapterB->entityId();
  ASSERT_FALSE(demuxer.flowIn(id));
  adapterB->handleAttrTransaction(391, StreamAdapter::AttrTransactionType::begin, 0);
  ASSERT_TRUE(demuxer.flowIn(id));
  EXPECT_EQ(demuxer.flowIn(id)->aid(), 391);
  EXPECT_TRUE(policy.logged("handleAttrTransaction(391,0,0)"));

  adapterB->handleAttrTransaction(262, StreamAdapter::AttrTransactionType::end, 0);  // another attribute
  EXPECT_FALSE(demuxer.flowIn(id)->handlingTransaction());
  adapterB->handleAttrTransaction(391, StreamAdapter::AttrTransactionType::end, 0);
  EXPECT_TRUE(demuxer.flowIn(id)->handlingTransaction());
  demuxer.flowInDel(id);

  // In sync mode a start marker opens no flow-in state.
  adapterB->flagIs(StreamAdapter::syncModeBit, true);
  adapterB->handleAttrTransaction(391, StreamAdapter::AttrTransactionType::begin, 0);
  adapterB->flagIs(StreamAdapter::syncModeBit, false);
  EXPECT_FALSE(demuxer.flowIn(id));
}

TEST_F(RecordLevels, ASyncModeWhileReceivingReplaysTheChildsMarkers) {
  struct ReplayCase {
    unsigned mode;
    std::string marker;
  };
  for (ReplayCase const& c : {ReplayCase{StreamAdapter::SyncMode::resyncing, "handleAttrTransaction(398,0,0)"},
                              ReplayCase{StreamAdapter::SyncMode::synced, "handleAttrTransaction(398,2,0)"}}) {
    SCOPED_TRACE(c.mode);
    policy->log.clear();
    pair.b->stateIs(NboAttrLog::Demuxer::State::resynchronising);
    adapterB->flagIs(StreamAdapter::echoBit, true);
    adapterB->syncModeIs(StreamAdapter::SyncMode(c.mode));
    adapterB->flagIs(StreamAdapter::echoBit, false);
    EXPECT_TRUE(policy.logged("syncModeIs(" + std::to_string(c.mode) + ")"));
    EXPECT_TRUE(policy.logged(c.marker));
  }
  // Not receiving, or the demultiplexer synchronised: only the framework's sync mode.
  policy->log.clear();
  adapterB->syncModeIs(StreamAdapter::SyncMode::resyncing);
  pair.b->stateIs(NboAttrLog::Demuxer::State::synchronised);
  adapterB->flagIs(StreamAdapter::echoBit, true);
  adapterB->syncModeIs(StreamAdapter::SyncMode::resyncing);
  adapterB->flagIs(StreamAdapter::echoBit, false);
  for (std::string const& entry : policy->log) EXPECT_EQ(entry.rfind("handleAttrTransaction", 0), std::string::npos) << entry;
}

// An adapter made while its demultiplexer still synchronises and its echo flag is set (made for a
// received record) replays the markers of the children of its own level.
TEST_F(RecordLevels, AnAdapterMadeWhileReceivingReplaysItsChildsMarker) {
  pair.b->stateIs(NboAttrLog::Demuxer::State::resynchronising);
  policy->log.clear();
  Ptr<DerivedRecord> const fresh = derived("fresh");
  Ptr<Entity::ZelNboAttrLogSa> const adapter = fresh->zelNboAttrLogSaIs(StreamAdapter::echoBit, 0, pair.outB, nullptr);
  EXPECT_TRUE(policy.logged("handleAttrTransaction(398,2,0)"));

  pair.b->stateIs(NboAttrLog::Demuxer::State::synchronised);
  policy->log.clear();
  Ptr<DerivedRecord> const later = derived("later");
  later->zelNboAttrLogSaIs(StreamAdapter::echoBit, 0, pair.outB, nullptr);
  EXPECT_FALSE(policy.logged("handleAttrTransaction(398,2,0)"));
}

TEST_F(RecordLevels, InstantiationWritesTheBasesStateThenTheOwnChild) {
  tapA.clear();
  adapterA->zelInstantiateSerialize();
  // No part yet: its writer sends the removal record.
  ASSERT_FALSE(tapA.headers.empty());
  EXPECT_EQ(tapA.headers.back().attrId, -398);
}

// Bounded values of the derived level are refused after their bytes were read; the record keeps
// its value and nobody hears of it. The explicit-stream path refuses them the same way.
TEST_F(RecordLevels, BoundedValuesOutOfRangeLeaveTheRecordUnchanged) {
  struct BoundCase {
    char const* kind;
    AttributeId id;
    std::vector<std::uint8_t> refused;
    std::function<std::uint32_t(DerivedRecord const&)> current;
  };
  std::vector<BoundCase> const cases = {
      {"U1", 392, {2}, [](DerivedRecord const& r) { return r.fault().value(); }},
      {"U4", 394, {0x10}, [](DerivedRecord const& r) { return r.lanes().value(); }},
      {"U6", 395, {0x40}, [](DerivedRecord const& r) { return r.model6().value(); }},
      {"U22", 396, {0, 0x40, 0, 0}, [](DerivedRecord const& r) { return r.oui().value(); }},
  };
  Ptr<DerivedWatcher> const watcher = watching<DerivedWatcher>(b);
  for (BoundCase const& c : cases) {
    SCOPED_TRACE(c.kind);
    auto const& out = recordToB(c.id);
    for (std::uint8_t byte : c.refused) out << static_cast<unsigned char>(byte);
    out << Connection::Out::endToken;
    EXPECT_THROW(pair.b->processInput(), RangeException);
    EXPECT_EQ(c.current(*b), 0u);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

    tapB.clear();
    Ptr<NboAttrLog::In> const in = Testing::scriptedIn(c.refused);
    EXPECT_THROW(adapterB->handleAttrDeserialization(c.id, {}, unsigned(c.refused.size()), in), RangeException);
    EXPECT_TRUE(tapB.events.empty());
  }
  EXPECT_TRUE(watcher->heard.empty());
}

// An entity reference resolves to the peer's copy of the entity; one of another class is refused
// and the attribute keeps its value.
TEST_F(RecordLevels, AnEntityReferenceTravelsAsItsIdentifierAndTheWrongTypeIsRefused) {
  Ptr<Widget> const widget(new Widget(Name("w1")));
  Ptr<Widget> const peerWidget(new Widget(Name("w1")));
  std::uint64_t const widgetId = widget->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, false, true);
  knownAs(pair.b, pair.outB, Ptr<Entity>(peerWidget), widgetId);
  tapA.clear();
  a->widgetIs(widget);
  EXPECT_EQ(tapA.events, (std::vector<std::string>{mountHeader(265, 1, 0), "T1", "u64:" + std::to_string(widgetId), "T3",
                                                   "commit"}));
  pair.pump();
  ASSERT_TRUE(b->widget());
  EXPECT_EQ(b->widget().ptr(), peerWidget.ptr());

  Ptr<Widget> const kept = b->widget();
  Ptr<Gadget> const gadget(new Gadget(Name("g1")));
  std::uint64_t const gadgetId = 0x2001;
  knownAs(pair.b, pair.outB, Ptr<Entity>(gadget), gadgetId);
  recordToB(265) << static_cast<unsigned long long>(gadgetId) << Connection::Out::endToken;
  EXPECT_EQ(Testing::raised<AttrLogEntityException>([&] { pair.b->processInput(); }), "Entity is the wrong type");
  EXPECT_EQ(b->widget().ptr(), kept.ptr());
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

  a->widgetIs(Ptr<Widget>());
  pair.pump();
  EXPECT_FALSE(b->widget());

  // An entity the peer has not met goes first as its creation record; the peer makes it by name.
  Ptr<Widget> const fresh(new Widget(Name("w-new")));
  a->widgetIs(fresh);
  pair.pump();
  ASSERT_TRUE(b->widget());
  EXPECT_EQ(b->widget()->name(), Name("w-new"));
  EXPECT_NE(b->widget().ptr(), fresh.ptr());
}

// The creation record carries both type paths and every level's constructor arguments, the root
// level's first; the type object rebuilds the record from them.
TEST_F(RecordLevels, TheCreationRecordCarriesEveryLevelsArgumentsAndRebuilds) {
  Ptr<Widget> const owner(new Widget(Name("owner")));
  Ptr<DerivedRecord> const orphan(new DerivedRecord(Name("orphan"), owner, String8("api-2"), 7));
  Ptr<Entity::ZelNboAttrLogSa> const adapter =
      orphan->zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet(), 0, pair.outA, nullptr);
  auto const reads = orphan->readCount();
  tapA.clear();
  adapter->doSerializeOrphan();
  std::vector<std::string> values;
  for (std::string const& e : tapA.events) {
    if (e.rfind("type:", 0) == 0 || e.rfind("str:", 0) == 0 || e.rfind("u64:", 0) == 0 || e.rfind("u8:", 0) == 0) {
      values.push_back(e);
    }
  }
  std::uint64_t const ownerId = owner->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, false, false);
  EXPECT_NE(ownerId, 0u);
  // The owner's own creation record is written when its identifier is first asked for (the output
  // places it ahead of the open record, so the peer meets the owner first).
  EXPECT_EQ(values, (std::vector<std::string>{"type:Gen::Derived::DerivedRecord", "type:Gen::Levels::BaseRecord",
                                              "str:orphan", "type:Gen::Levels::Widget", "str:owner",
                                              "u64:" + std::to_string(ownerId), "str:api-2", "u8:7"}));
  EXPECT_EQ(orphan->readCount(), reads + 3);  // owner, api, lane; the name is not counted

  // Rebuilt from section 3, as the peer's type object would.
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn(
      [] {
        std::vector<std::uint8_t> bytes = stringBytes("copy");
        for (int i = 0; i < 8; ++i) bytes.push_back(0);  // no owner
        auto const api = stringBytes("api-3");
        bytes.insert(bytes.end(), api.begin(), api.end());
        bytes.push_back(9);
        return bytes;
      }());
  Ptr<Entity> const rebuilt = DerivedRecord::_fwkType()->newEntity(in, PtrInterface::NotifieeConst::Zel_BitSet(), 0, nullptr);
  auto* copy = dynamic_cast<DerivedRecord*>(rebuilt.ptr());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), Name("copy"));
  EXPECT_FALSE(copy->owner());
  EXPECT_EQ(copy->api(), String8("api-3"));
  EXPECT_EQ(copy->lane(), 9);
  EXPECT_EQ(in->buffered(), 0u);
}

// On the peer the creation record makes the record anew, its owner resolved to the peer's copy;
// an owner of another class is refused ("Entity is the wrong type") and nothing is made.
TEST_F(RecordLevels, ThePeerRebuildsTheRecordAndRefusesAnOwnerOfAnotherType) {
  Ptr<Widget> const owner(new Widget(Name("owner")));
  Ptr<Widget> const peerOwner(new Widget(Name("owner")));
  knownAs(pair.b, pair.outB, Ptr<Entity>(peerOwner),
          owner->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, false, true));
  Ptr<DerivedRecord> const orphan(new DerivedRecord(Name("orphan"), owner, String8("api-2"), 7));
  Ptr<Entity::ZelNboAttrLogSa> const adapter =
      orphan->zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet(), 0, pair.outA, nullptr);
  adapter->doAssignEntityId();
  adapter->doSerializeOrphan();
  pair.pump();
  Ptr<StreamAdapter> const copyAdapter = pair.b->adapter(adapter->entityId());
  ASSERT_TRUE(copyAdapter);
  auto* copy = dynamic_cast<DerivedRecord*>(copyAdapter->zelNotifierEntity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), Name("orphan"));
  EXPECT_EQ(copy->owner().ptr(), peerOwner.ptr());
  EXPECT_EQ(copy->api(), String8("api-2"));
  EXPECT_EQ(copy->lane(), 7);

  Ptr<Gadget> const gadget(new Gadget(Name("g2")));
  unsigned long long const gadgetId = 0x2003;  // bit 0 set: an identifier in use
  knownAs(pair.b, pair.outB, Ptr<Entity>(gadget), gadgetId);
  auto const& out = pair.outA;
  out->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::connectionEntityId,
                                          NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
  out << Connection::Out::beginToken;
  out->currentPayloadSectionIs(1);
  out << TypeId(String8(DerivedRecord::zelFullName)) << TypeId(String8(BaseRecord::zelFullName));
  out->currentPayloadSectionIs(3);
  out << String8("wrong") << gadgetId << String8("api") << static_cast<unsigned char>(1);
  out->currentPayloadSectionIs(4);
  out << EntityId(0x1001) << Connection::Out::endToken;
  EXPECT_EQ(Testing::raised<AttrLogEntityException>([&] { pair.b->processInput(); }), "Entity is the wrong type");
  EXPECT_FALSE(pair.b->adapter(EntityId(0x1001)));
}

// A refused creation record is written again from its header; an output that keeps refusing lets
// the refusal through after the bounded number of attempts.
TEST_F(RecordLevels, ARefusedCreationRecordStartsAgainWithinTheBound) {
  Ptr<DerivedRecord> const orphan = derived("again");
  Ptr<Entity::ZelNboAttrLogSa> const adapter =
      orphan->zelNboAttrLogSaIs(PtrInterface::NotifieeConst::Zel_BitSet(), 0, pair.outA, nullptr);
  auto const opened = Expect::openedCount(Exception::attrLogRecordId);
  auto const records = pair.outA->committedRecords();
  pair.outA->recordExceptionCountdownIs(1);
  adapter->doSerializeOrphan();
  EXPECT_EQ(pair.outA->committedRecords(), records + 1);
  EXPECT_EQ(Expect::openedCount(Exception::attrLogRecordId), opened + 2);
  EXPECT_TRUE(adapter->written());

  pair.outA->recordExceptionCountdownIs(100);
  EXPECT_THROW(adapter->doSerializeOrphan(), AttrLogRecordException);
  EXPECT_EQ(pair.outA->committedRecords(), records + 1);
  EXPECT_EQ(Expect::openedCount(Exception::attrLogRecordId), opened + 2 + NboAttrLog::Out::recordAttemptLimit);
  pair.outA->recordExceptionCountdownIs(0);
}

// Reflection: the derived handle serves its own identifiers and hands the others to the base
// level's handle on the same record; it answers for every level's type.
TEST_F(RecordLevels, ReflectionServesOwnAttributesAndDelegatesTheRest) {
  Ptr<GenericIf> const handle = DerivedRecord::_fwkType()->genericIf_(a.ptr(), false);
  ASSERT_TRUE(handle);
  a->fapIdIs(12);
  a->levelIs(34);
  a->modelIs(String8("m"));
  auto u8Of = [](Ptr<GenericIf> const& value) {
    return *static_cast<std::uint8_t const*>(value->voidPtrIs(Ptr<ZelType const>(Builtin<unsigned char>::_fwkType())));
  };
  EXPECT_EQ(u8Of(handle->attributeOp(Op(391, Op::get), nullptr, nullptr)), 12);
  EXPECT_EQ(u8Of(handle->attributeOp(Op(262, Op::get), nullptr, nullptr)), 34);
  Ptr<GenericIf> const model = handle->attributeOp(Op(261, Op::get), nullptr, nullptr);
  ASSERT_TRUE(model);
  EXPECT_EQ(*static_cast<String8 const*>(model->voidPtrIs(Ptr<ZelType const>(Builtin<String8>::_fwkType()))),
            String8("m"));

  unsigned char const level = 56;
  handle->attributeOp(Op(262, Op::set), nullptr, Builtin<unsigned char>::_fwkType()->genericIf(&level, false));
  EXPECT_EQ(a->level(), 56);
  pair.pump();
  EXPECT_EQ(b->level(), 56);

  // An entity reference in and out through handles of the entity.
  Ptr<Widget> const widget(new Widget(Name("w2")));
  handle->attributeOp(Op(265, Op::set), nullptr, GenericIfEntity::GenericIfEntityIs(Ptr<Entity>(widget), false));
  EXPECT_EQ(a->widget().ptr(), widget.ptr());
  Ptr<Gadget> const gadget(new Gadget(Name("g3")));
  EXPECT_THROW(
      handle->attributeOp(Op(265, Op::set), nullptr, GenericIfEntity::GenericIfEntityIs(Ptr<Entity>(gadget), false)),
      Exception);
  EXPECT_EQ(a->widget().ptr(), widget.ptr());

  // A constructor argument of either level is read-only; the entity's name is the framework's.
  EXPECT_THROW(handle->attributeOp(Op(386, Op::set), nullptr, nullptr), Exception);
  EXPECT_THROW(handle->attributeOp(Op(259, Op::set), nullptr, nullptr), Exception);
  Ptr<GenericIf> const name = handle->attributeOp(Op(GenericIfEntity::nameId, Op::get), nullptr, nullptr);
  ASSERT_TRUE(name);

  for (ZelType* type : {DerivedRecord::_fwkType(), BaseRecord::_fwkType(), Entity::_fwkType()}) {
    EXPECT_EQ(handle->voidPtrIs(Ptr<ZelType const>(type)), static_cast<void*>(a.ptr()));
  }
  EXPECT_THROW(handle->voidPtrIs(Ptr<ZelType const>(Widget::_fwkType())), Exception);
  EXPECT_EQ(DerivedRecord::_fwkType()->baseRaw(), BaseRecord::_fwkType());
}

// The handle hears every level's changes; a replay delivers every level's notifying attributes, the
// root level's first, and a held-back change of either level arrives later.
TEST_F(RecordLevels, TheHandleHearsAndReplaysEveryLevelRootFirst) {
  std::vector<AttributeId> seen;
  GenericIf::onAttributeHookIs([&](GenericIf const&, AttributeId id, GenericIf const*) { seen.push_back(id); });
  {
    Ptr<GenericIf> const handle = DerivedRecord::_fwkType()->genericIf_(a.ptr(), true);
    a->levelIs(1);
    a->fapIdIs(1);
    EXPECT_EQ(seen, (std::vector<AttributeId>{262, 391}));

    NotificationGate::holdIs(true);
    a->modelIs(String8("held"));
    NotificationGate::holdIs(false);
    NotificationGate::deliverHeld();
    EXPECT_EQ(seen.back(), 261);

    seen.clear();
    NotificationGate::deliver(*handle, -1);
    EXPECT_EQ(seen, (std::vector<AttributeId>{261, 262, 263, 264, 265, 391, 392, 393, 394, 395, 396, 397, 398}));
  }
  NotificationGate::reset();
  GenericIf::onAttributeHookIs(nullptr);
}

TEST_F(RecordLevels, AttributeStringFallsBackToTheBaseLevel) {
  EXPECT_EQ(a->attributeString(391), String8("fapId"));
  EXPECT_EQ(a->attributeString(386), String8("lane"));
  EXPECT_EQ(a->attributeString(261), String8("model"));
  EXPECT_EQ(a->attributeString(258), String8("owner"));
}

} // namespace
