// A generated record with one settable attribute of each value kind: what each writes, what the
// peer applies, and what a reader refuses or tolerates on receive.
#include <GenRecord.h>

#include <support/AttrLogReading.h>
#include <support/TappedPair.h>

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using Gen::Kinds::KindsRecord;
using Gen::Kinds::Mode;
using Gen::Kinds::Version;
using Hardware::Phy::DiagsMode;
using qurveltest::mountHeader;
using Testing::ConnectedPair;
using Testing::RecordingTap;

// Counts every change of the record.
struct Watcher : KindsRecord::Notifiee {
  unsigned long changes = 0;
  void onSmall() override { ++changes; }
  void onFlag() override { ++changes; }
  void onWord() override { ++changes; }
  void onCount() override { ++changes; }
  void onSeconds() override { ++changes; }
  void onMode() override { ++changes; }
  void onDiags() override { ++changes; }
  void onVersion() override { ++changes; }
  void onFault() override { ++changes; }
  void onLanes() override { ++changes; }
  void onModel() override { ++changes; }
  void onOui() override { ++changes; }
  void onLastFault() override { ++changes; }
};

class RecordKinds : public ::testing::Test, public qurveltest::MountedPair<KindsRecord> {
protected:
  RecordKinds() : MountedPair(Ptr<KindsRecord>(new KindsRecord(3)), Ptr<KindsRecord>(new KindsRecord(3))) {}
  void SetUp() override {
    ZelType::typeNodeIs(KindsRecord::_fwkType(), Name(KindsRecord::zelFullName));
    mount();
    watcher->isRegisteredNotifieeIs(true);
    watcher->notifierIs(Ptr<PtrInterface const>(b));
  }

  Ptr<Watcher> watcher{new Watcher};
};

struct KindCase {
  char const* kind;
  AttributeId id;
  int variableSize;
  int fixedSize;
  std::string value;  // the tap's value event
  std::function<void(KindsRecord&)> change;
  std::function<bool(KindsRecord const&)> applied;
};

TEST_F(RecordKinds, EachKindTravelsWithItsHeaderAndIsAppliedWithoutEcho) {
  double const seconds = 12.625;
  std::vector<KindCase> const cases = {
      {"u8", 387, 0, 1, "u8:200", [](KindsRecord& r) { r.smallIs(200); },
       [](KindsRecord const& r) { return r.small() == 200; }},
      {"bool", 388, 0, 1, "bool:1", [](KindsRecord& r) { r.flagIs(true); },
       [](KindsRecord const& r) { return r.flag(); }},
      {"u16", 389, 0, 2, "u16:48879", [](KindsRecord& r) { r.wordIs(0xbeef); },
       [](KindsRecord const& r) { return r.word() == 0xbeef; }},
      {"u32", 390, 0, 4, "u32:4000000000", [](KindsRecord& r) { r.countIs(4000000000u); },
       [](KindsRecord const& r) { return r.count() == 4000000000u; }},
      {"double", 391, 1, 0, "dbl:" + std::to_string(std::bit_cast<std::uint64_t>(seconds)),
       [&](KindsRecord& r) { r.secondsIs(seconds); }, [&](KindsRecord const& r) { return r.seconds() == seconds; }},
      {"own enumeration", 392, 1, 0, "int:7", [](KindsRecord& r) { r.modeIs(Mode::broken); },
       [](KindsRecord const& r) { return r.mode() == Mode::broken; }},
      {"imported enumeration", 393, 1, 0, "int:2", [](KindsRecord& r) { r.diagsIs(Hardware::Phy::diagsModeLoopback); },
       [](KindsRecord const& r) { return r.diags() == Hardware::Phy::diagsModeLoopback; }},
      {"value type", 394, 1, 0, "u16:176", [](KindsRecord& r) { r.versionIs(Version(0xb0)); },
       [](KindsRecord const& r) { return r.version() == Version(0xb0); }},
      {"U1", 395, 1, 0, "u8:1", [](KindsRecord& r) { r.faultIs(U1(1)); },
       [](KindsRecord const& r) { return r.fault() == U1(1); }},
      {"U4", 396, 1, 0, "u8:15", [](KindsRecord& r) { r.lanesIs(U4(0x0f)); },
       [](KindsRecord const& r) { return r.lanes() == U4(0x0f); }},
      {"U6", 397, 1, 0, "u8:63", [](KindsRecord& r) { r.modelIs(U6(0x3f)); },
       [](KindsRecord const& r) { return r.model() == U6(0x3f); }},
      {"U22", 398, 1, 0, "u32:4194303", [](KindsRecord& r) { r.ouiIs(U22(0x3fffff)); },
       [](KindsRecord const& r) { return r.oui() == U22(0x3fffff); }},
      {"rare double", 399, 1, 0, "dbl:" + std::to_string(std::bit_cast<std::uint64_t>(seconds)),
       [&](KindsRecord& r) { r.lastFaultIs(seconds); }, [&](KindsRecord const& r) { return r.lastFault() == seconds; }},
  };
  for (KindCase const& c : cases) {
    SCOPED_TRACE(c.kind);
    auto const changes = watcher->changes;
    expectTravels(c.id, c.variableSize, c.fixedSize, c.value, c.change, c.applied);
    EXPECT_EQ(watcher->changes, changes + 1);
  }
  EXPECT_EQ(pair.b->unknownEnums(), 0u);
}

TEST_F(RecordKinds, AKnownEnumerationNumberIsConvertedInsideARangeScope) {
  auto const opened = Expect::openedCount(Exception::rangeId);
  recordToB(392, 1, 0) << 1u << Connection::Out::endToken;
  pair.pump();
  EXPECT_EQ(b->mode(), Mode::busy);
  EXPECT_EQ(Expect::openedCount(Exception::rangeId), opened + 1);
  EXPECT_EQ(pair.b->unknownEnums(), 0u);
}

// A newer peer may know enumerators this process does not: the number is applied as received
// and counted, on either path.
TEST_F(RecordKinds, AnUnknownEnumerationNumberIsCountedAndAppliedAsReceived) {
  recordToB(392, 1, 0) << 2u << Connection::Out::endToken;
  recordToB(393, 1, 0) << 9u << Connection::Out::endToken;
  pair.pump();
  EXPECT_EQ(static_cast<std::uint32_t>(b->mode()), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(b->diags()), 9u);
  EXPECT_EQ(pair.b->unknownEnums(), 2u);
  EXPECT_EQ(watcher->changes, 2u);
  EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

  // With a stream: consumed and counted, and the local value goes out instead.
  tapB.clear();
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn({0, 0, 0, 5});
  adapterB->handleAttrDeserialization(392, {}, 4, in);
  EXPECT_EQ(in->buffered(), 0u);
  EXPECT_EQ(pair.b->unknownEnums(), 3u);
  EXPECT_EQ(static_cast<std::uint32_t>(b->mode()), 2u);
  EXPECT_EQ(tapB.events, (std::vector<std::string>{mountHeader(392, 1, 0), "T1", "int:2", "T3", "commit"}));
}

struct BoundCase {
  char const* kind;
  AttributeId id;
  std::uint32_t refused;  // one byte, or a U32 for U22
  std::uint32_t highest;
  char const* message;
  std::function<std::uint32_t(KindsRecord const&)> current;
};

// Out-of-range bounded values are refused after their bytes were read, on both paths; the record
// and the peer keep what they had. The highest value is applied.
TEST_F(RecordKinds, BoundedIntegersAreRangeCheckedOnReceive) {
  std::vector<BoundCase> const cases = {
      {"U1", 395, 2, 1, "U1::value < 0 or > 0x01 not allowed", [](KindsRecord const& r) { return r.fault().value(); }},
      {"U4", 396, 0x10, 0x0f, "U4::value < 0 or > 0x0f not allowed",
       [](KindsRecord const& r) { return r.lanes().value(); }},
      {"U6", 397, 0x40, 0x3f, "U6::value < 0 or > 0x3f not allowed",
       [](KindsRecord const& r) { return r.model().value(); }},
      {"U22", 398, 0x400000, 0x3fffff, "U22::value < 0 or > 0x003fffff not allowed",
       [](KindsRecord const& r) { return r.oui().value(); }},
  };
  for (BoundCase const& c : cases) {
    SCOPED_TRACE(c.kind);
    bool const wide = c.id == 398;
    auto write = [&](std::uint32_t v) {
      auto const& out = recordToB(c.id, 1, 0);
      if (wide) {
        out << v;
      } else {
        out << static_cast<unsigned char>(v);
      }
      out << Connection::Out::endToken;
    };
    auto const changes = watcher->changes;
    write(c.refused);
    EXPECT_EQ(Testing::raised<RangeException>([&] { pair.b->processInput(); }), c.message);
    EXPECT_EQ(c.current(*b), 0u);
    EXPECT_EQ(watcher->changes, changes);
    EXPECT_FALSE(adapterB->flagsHave(StreamAdapter::echoBit));

    // With a stream: the bytes are consumed, the writer does not run.
    tapB.clear();
    std::vector<std::uint8_t> bytes;
    if (wide) {
      bytes = {std::uint8_t(c.refused >> 24), std::uint8_t(c.refused >> 16), std::uint8_t(c.refused >> 8),
               std::uint8_t(c.refused)};
    } else {
      bytes = {std::uint8_t(c.refused)};
    }
    Ptr<NboAttrLog::In> const in = Testing::scriptedIn(bytes);
    EXPECT_THROW(adapterB->handleAttrDeserialization(c.id, {}, unsigned(bytes.size()), in), RangeException);
    EXPECT_EQ(in->buffered(), 0u);
    EXPECT_TRUE(tapB.events.empty());

    write(c.highest);
    pair.pump();
    EXPECT_EQ(c.current(*b), c.highest);
    EXPECT_EQ(watcher->changes, changes + 1);
  }
}

TEST_F(RecordKinds, ADoubleIsReadAsSeconds) {
  recordToB(391, 1, 0) << -0.5 << Connection::Out::endToken;
  pair.pump();
  EXPECT_EQ(b->seconds(), -0.5);
}

// A rare value lives in a side object the record makes on its first store: until then it reads as
// it starts, and storing that value is no change. Once stored it is read, written, received,
// reflected and resynchronised as any value, and a received start value is stored like any other.
TEST_F(RecordKinds, ARareValueReadsAsItStartsUntilStoredAndThenActsAsAnyValue) {
  using Op = GenericIf::AttributeOp;
  ZelType* const doubleType = Builtin<double>::_fwkType();
  EXPECT_EQ(a->lastFault(), 0.0);
  auto const writes = a->writeCount();
  a->lastFaultIs(0.0);
  EXPECT_EQ(a->writeCount(), writes);
  EXPECT_TRUE(tapA.events.empty());

  a->lastFaultIs(-3.5);
  pair.pump();
  EXPECT_EQ(b->lastFault(), -3.5);
  EXPECT_EQ(watcher->changes, 1u);

  Ptr<GenericIf> const handle = KindsRecord::_fwkType()->genericIf_(b.ptr(), false);
  Ptr<GenericIf> const got = handle->attributeOp(Op(399, Op::get), nullptr, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(*static_cast<double const*>(got->voidPtrIs(Ptr<ZelType const>(doubleType))), -3.5);
  double const later = 8.25;
  KindsRecord::_fwkType()->genericIf_(a.ptr(), false)->attributeOp(Op(399, Op::set), nullptr,
                                                                   doubleType->genericIf(&later, false));
  pair.pump();
  EXPECT_EQ(b->lastFault(), 8.25);

  // A fresh replica on a second connection gets the stored value from the full resynchronisation.
  ConnectedPair second;
  Ptr<KindsRecord> const replica{new KindsRecord(3)};
  second.b->mountIs(Ptr<Entity>(replica));
  second.a->mountIs(Ptr<Entity>(a));
  second.pump();
  EXPECT_EQ(replica->lastFault(), 8.25);

  recordToB(399, 1, 0) << 0.0 << Connection::Out::endToken;
  pair.pump();
  EXPECT_EQ(b->lastFault(), 0.0);
  EXPECT_EQ(watcher->changes, 3u);
}

// A rare string reads empty until stored; once stored it travels and resynchronises as any string.
TEST_F(RecordKinds, ARareStringReadsEmptyUntilStoredAndThenTravels) {
  String8 const name("chip2/phy0, the next PHY on the lane");  // longer than a string keeps inline
  EXPECT_EQ(a->peerName(), String8());
  auto const writes = a->writeCount();
  a->peerNameIs(String8());
  EXPECT_EQ(a->writeCount(), writes);
  EXPECT_TRUE(tapA.events.empty());
  a->peerNameIs(name);
  pair.pump();
  EXPECT_EQ(b->peerName(), name);

  ConnectedPair second;
  Ptr<KindsRecord> const replica{new KindsRecord(3)};
  second.b->mountIs(Ptr<Entity>(replica));
  second.a->mountIs(Ptr<Entity>(a));
  second.pump();
  EXPECT_EQ(replica->peerName(), name);
}

// Reflection reaches an enumeration attribute through the enumeration's own type object.
TEST_F(RecordKinds, ReflectionGetsAndSetsAnEnumeration) {
  using Op = GenericIf::AttributeOp;
  ZelType* const modeType = Gen::Kinds::_fwkType_Mode();
  Ptr<GenericIf> const handle = KindsRecord::_fwkType()->genericIf_(a.ptr(), false);
  a->modeIs(Mode::busy);
  Ptr<GenericIf> const got = handle->attributeOp(Op(392, Op::get), nullptr, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(*static_cast<Mode const*>(got->voidPtrIs(Ptr<ZelType const>(modeType))), Mode::busy);
  Mode const broken = Mode::broken;
  handle->attributeOp(Op(392, Op::set), nullptr, modeType->genericIf(&broken, false));
  EXPECT_EQ(a->mode(), Mode::broken);
  pair.pump();
  EXPECT_EQ(b->mode(), Mode::broken);
}

} // namespace
