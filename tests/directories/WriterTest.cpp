// A directory's element writer: the insert and delete records it writes, field for field, for the
// three argument lists; its flag tests, in their order; the two send disciplines (a standing FlowOut
// the policy decides on, and a FlowOut made on demand); an output that refuses records or cannot give
// an element an identifier yet; doNotification, the element adapter's makers and the directory's
// creation record.
#include <support/PointerCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::StreamAdapter;
using Zel::Testing::raised;

template <class Case>
class DirectoryWriter : public DirectoryEnds<Case> {};
TYPED_TEST_SUITE(DirectoryWriter, DirectoryCases, DirectoryCaseNames);

// The writer's rules that owning and pointer directories share.
template <class Case>
class KeyedWriter : public KeyedEnds<Case> {};
TYPED_TEST_SUITE(KeyedWriter, KeyedCases, DirectoryCaseNames);

using ConfigEnds = DirectoryEnds<BcmConfigDirCase>;
using StatusEnds = DirectoryEnds<BcmStatusDirCase>;

// --- the records ------------------------------------------------------------------------------------

TYPED_TEST(DirectoryWriter, AnInsertRecordCarriesTheArgumentsInListOrderThenTheElementAdaptersIdentifier) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const record = Case::file(*this->sender, "r0", 2);
  auto const* element = this->elementAdapterOf(record, this->pair.outA);
  ASSERT_NE(element, nullptr);
  ASSERT_TRUE(element->entityId().assigned());
  // The element's own attributes follow in its own pass; before it, the tap holds the insert alone.
  std::vector<std::string> expected = {"H{3,258,1,0,151,0}", "T1", "str:r0"};
  for (std::string const& value : Log::insertPayload(2)) expected.push_back(value);  // null references as 0
  expected.push_back("eid:" + std::to_string(element->entityId().value()));
  expected.insert(expected.end(), {"T3", "commit"});
  EXPECT_EQ(this->tapA.events, expected);

  this->tapA.clear();
  Case::del(*this->sender, "r0");
  EXPECT_EQ(this->tapA.events,
            (std::vector<std::string>{"H{3,-258,1,0,0,0}", "T1", "str:r0", "T3", "commit"}));

  // A name that was never filed goes out as a removal too.
  this->tapA.clear();
  Log::write(this->sending(), "never");
  EXPECT_EQ(this->deletes(), std::vector<std::string>{"never"});
}

// The receiving end holds what the records said.
TYPED_TEST(DirectoryWriter, TheReceiverFilesTheInsertedRecordAndRemovesTheDeletedOne) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  Case::file(*this->sender, "r0", 3);
  Case::file(*this->sender, "r1", 4);
  this->pair.pump();
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->lane(), Log::laneOf(3));
  EXPECT_EQ(copy->parentRaw(), this->receiver.ptr());
  // The copy's adapter stands for the sender's element on this connection.
  auto const* sent = this->elementAdapterOf(Case::find(*this->sender, "r0"), this->pair.outA);
  auto const* bound = this->elementAdapterOf(copy, this->pair.outB);
  ASSERT_NE(sent, nullptr);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId(), sent->entityId());
  EXPECT_EQ(this->pair.b->adapter(sent->entityId()).ptr(), bound);
  // Nothing goes back.
  EXPECT_TRUE(writes(this->tapB, 258).empty());
  EXPECT_TRUE(writes(this->tapB, -258).empty());

  Case::del(*this->sender, "r1");
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "r1"), nullptr);
  EXPECT_EQ(Case::members(*this->receiver), 1u);
}

// References travel as the referred entity's identifier on the output, and the receiving end finds
// the entity the peer made from its creation record.
TEST_F(ConfigEnds, ADescriptorTravelsAsItsIdentifier) {
  ConfigEnds& ends = *this;
  ends.mount();
  auto const ivol = MdioIvol::IvolDesc::ivolDescIs("iv");
  ends.sender->phyConfigIs("r0", ivol, "api", "1.0", 1, 2, 0x1e, Hardware::OskulAccelId(3), Hardware::Mdio::BusId(4));
  auto const ivolAdapter = ivol->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(ends.pair.outA));
  ASSERT_NE(ivolAdapter, nullptr);
  std::string const id = "u64:" + std::to_string(ivolAdapter->entityId().value());
  auto const insert = ends.recordEvents("H{3,258,1,0,151,0}");
  ASSERT_GE(insert.size(), 4u);
  EXPECT_EQ(insert[3], id);
  ends.pair.pump();
  auto const copy = ends.receiver->phyConfig("r0");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->ivolDesc(), nullptr);
  EXPECT_EQ(copy->ivolDesc()->name(), Zel::Name("iv"));
}

TEST_F(StatusEnds, AConfigurationAndAnInterfaceTravelAsTheirIdentifiers) {
  StatusEnds& ends = *this;
  ends.mount();
  auto const configs = BcmConfigDirCase::make("configs");
  auto const config = BcmConfigDirCase::file(*configs, "c0");
  auto const intf = Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("eth0");
  ends.sender->phyStatusIs("s0", Hardware::Phy::clause22, config, intf, 5);
  auto const idOf = [&](Zel::Entity& entity) {
    return "u64:" + std::to_string(entity.zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(ends.pair.outA))
                                       ->entityId()
                                       .value());
  };
  auto const insert = ends.recordEvents("H{3,258,1,0,151,0}");
  ASSERT_GE(insert.size(), 7u);
  EXPECT_EQ(insert[3], "int:0");
  EXPECT_EQ(insert[4], idOf(*config));
  EXPECT_EQ(insert[5], idOf(*intf));
  EXPECT_EQ(insert[6], "u8:5");
  ends.pair.pump();
  auto const copy = ends.receiver->phyStatus("s0");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->ethIntfStatus(), nullptr);
  EXPECT_EQ(copy->ethIntfStatus()->name(), Zel::Name("eth0"));
}

// --- the flag tests ------------------------------------------------------------------------------------

// The writer's tests in their order. Each row sets flags on the sending adapter (and the policy's
// answers) and writes one key: whether a record goes out, whether the key is left dirty, whether the
// receiving flag is set afterwards, and which questions were asked.
TYPED_TEST(KeyedWriter, TheFlagTestsComeInTheirOrder) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  constexpr std::uint32_t echo = StreamAdapter::echoBit;
  constexpr std::uint32_t quiet = StreamAdapter::syncModeBit;
  constexpr std::uint32_t readOnly = StreamAdapter::readOnlyBit;
  constexpr std::uint32_t enabled = StreamAdapter::outputEnabledBit;
  enum class Outcome { written, nothing, readOnlyError };
  struct Row {
    char const* what;
    std::uint32_t set;
    std::uint32_t cleared;
    bool flowIn;    // handlingFlowInFor(258) answers true
    bool writable;  // convertedToWritable answers true
    bool room;
    bool gone;      // the record is gone: a removal
    Outcome outcome;
    bool echoAfter;
    bool flowInAsked;
  };
  std::vector<Row> const rows = {
      {"nothing set", 0, 0, false, false, true, false, Outcome::written, false, true},
      {"quiet: nothing, and the receiving flag stays", quiet | echo, 0, true, false, true, false, Outcome::nothing, true, false},
      {"quiet", quiet, 0, false, false, true, false, Outcome::nothing, false, false},
      {"the collection being received", 0, 0, true, false, true, false, Outcome::nothing, false, true},
      {"receiving: no question of a flow-in, nothing written back", echo, 0, true, false, true, true, Outcome::nothing, false, false},
      {"a child resynchronising", StreamAdapter::childResyncBit, 0, false, false, true, false, Outcome::nothing, false, true},
      {"suppressed", StreamAdapter::suppressionBit, 0, false, false, true, false, Outcome::nothing, false, true},
      {"output not enabled", 0, enabled, false, false, true, false, Outcome::nothing, false, true},
      {"held back before the read-only test", StreamAdapter::suppressionBit | readOnly, 0, false, false, true, false, Outcome::nothing, false, true},
      {"read-only", readOnly, 0, false, false, true, false, Outcome::readOnlyError, false, true},
      {"read-only before the room", readOnly, 0, false, false, false, false, Outcome::readOnlyError, false, true},
      {"read-only, a removal", readOnly, 0, false, false, true, true, Outcome::readOnlyError, false, true},
      {"read-only but made writable", readOnly, 0, false, true, true, false, Outcome::written, false, true},
      {"receiving on a read-only output", echo | readOnly, 0, false, false, true, true, Outcome::nothing, false, false},
  };
  this->mount();
  auto const record = Case::file(*this->sender, "r0");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    auto& adapter = this->sending();
    this->policy->handlingFlowInFor = [&](StreamAdapter const&, Zel::AttributeId id) { return row.flowIn && id == 258; };
    this->policy->convertedToWritable = [&](StreamAdapter const&, bool) { return row.writable; };
    this->pair.outA->sufficientBufferHookIs([&] { return row.room; });
    adapter.frameworkFlagIs(row.set, true);
    adapter.frameworkFlagIs(row.cleared, false);
    this->quiet();
    std::string const message = raised<Zel::ReadOnlyException>(
        [&] { Log::writeSing(adapter, "r0", row.gone ? Zel::Ptr<typename Case::Record>() : record); });
    if (row.outcome == Outcome::readOnlyError) {
      EXPECT_EQ(message, "attribute log output is read-only: " + this->sender->fullName().stdString() + " attribute " +
                             Log::collectionName);
    } else {
      EXPECT_EQ(message, "nothing raised");
    }
    bool const written = !this->tapA.headers.empty();
    EXPECT_EQ(written, row.outcome == Outcome::written);
    if (auto* flowOut = this->sendingFlowOut()) {
      EXPECT_TRUE(Log::dirtyKeys(*flowOut).empty());
    }
    EXPECT_EQ(adapter.flagsHave(StreamAdapter::echoBit), row.echoAfter);
    EXPECT_EQ(loggedCount("handlingFlowInFor(258)") != 0, row.flowInAsked);
    adapter.frameworkFlagIs(row.set | StreamAdapter::echoBit, false);
    adapter.frameworkFlagIs(row.cleared, true);
    this->pair.outA->sufficientBufferHookIs(nullptr);
  }
}

// A directory adapter taken off its output writes nothing and marks nothing.
TYPED_TEST(KeyedWriter, WithoutAnOutputNothingIsWrittenOrMarked) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const record = Case::file(*this->sender, "r0");
  this->sending().doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out>());
  this->quiet();
  Log::writeSing(this->sending(), "r0", record);
  Log::writeSing(this->sending(), "gone", nullptr);
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_EQ(this->sendingFlowOut(), nullptr);
}

// --- the standing discipline -----------------------------------------------------------------------------

// With flag 0x100000 clear the adapter always has a FlowOut; the policy is asked whether the change
// goes out now, with room taken for granted, and the room apart.
TYPED_TEST(KeyedWriter, TheStandingFlowOutWritesWhenThePolicyAndTheRoomBothAllowIt) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  struct Row {
    bool policy;
    bool room;
    bool written;
  };
  this->pair.a->adapterFrameworkBitsIs(0);
  this->mount();
  ASSERT_FALSE(this->sending().flagsHave(StreamAdapter::flowOutModeBit));
  auto const record = Case::file(*this->sender, "r0");
  for (Row const row : {Row{true, true, true}, Row{true, false, false}, Row{false, true, false}, Row{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "policy " << row.policy << " room " << row.room);
    auto* const flowOut = this->sendingFlowOut();
    ASSERT_NE(flowOut, nullptr);
    Log::dirtyIs(*flowOut, "r0", true);
    this->policy->prepareImmediateTransmission = [&](StreamAdapter const&, Zel::AttributeId, bool) { return row.policy; };
    this->pair.outA->sufficientBufferHookIs([&] { return row.room; });
    this->quiet();
    Log::write(this->sending(), "r0");
    EXPECT_EQ(loggedCount("prepareImmediateTransmission(258,0)"), 1u);
    EXPECT_EQ(loggedCount("prepareImmediateTransmission("), 1u);
    EXPECT_EQ(this->inserts().size(), row.written ? 1u : 0u);
    // A key sent now is no longer dirty; one held back stays so, on the same FlowOut.
    EXPECT_EQ(this->sendingFlowOut(), flowOut);
    EXPECT_EQ(Log::dirtyKeys(*flowOut), row.written ? std::vector<std::string>{} : std::vector<std::string>{"r0"});
    this->pair.outA->sufficientBufferHookIs(nullptr);
  }
}

// A standing adapter that has lost its FlowOut writes at once when it may, and otherwise opens a
// FlowOut to keep the key, rather than dropping the change.
TYPED_TEST(KeyedWriter, AStandingAdapterWithoutAFlowOutKeepsTheKeyOnAFlowOutItOpens) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->pair.a->adapterFrameworkBitsIs(0);
  this->mount();
  this->pair.a->flowOutInstall(&this->sending(), Zel::Ptr<Zel::NboAttrLog::FlowOut>());
  ASSERT_EQ(this->sendingFlowOut(), nullptr);
  Case::file(*this->sender, "r0");
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  EXPECT_EQ(this->sendingFlowOut(), nullptr);

  this->quiet();
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::file(*this->sender, "r1");
  EXPECT_TRUE(this->inserts().empty());
  auto* const opened = this->sendingFlowOut();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->attrId(), 258);
  EXPECT_EQ(Log::dirtyKeys(*opened), std::vector<std::string>{"r1"});
  this->pair.outA->sufficientBufferHookIs(nullptr);
  this->pair.pump();
  EXPECT_NE(Case::find(*this->receiver, "r1"), nullptr);
}

// --- the on-demand discipline ----------------------------------------------------------------------------

TYPED_TEST(KeyedWriter, OnDemandAKeyWithoutRoomGoesOnAFlowOutMadeThroughTheDemultiplexer) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  ASSERT_TRUE(this->sending().flagsHave(StreamAdapter::flowOutModeBit));
  ASSERT_EQ(this->sendingFlowOut(), nullptr);
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::file(*this->sender, "r0");
  EXPECT_TRUE(this->inserts().empty());
  EXPECT_EQ(loggedCount("createFlowOut(2147483647)"), 1u);
  auto* const made = this->sendingFlowOut();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->attrId(), 258);
  EXPECT_EQ(Log::dirtyKeys(*made), std::vector<std::string>{"r0"});

  // The demultiplexer is asked again for the next key, and keeps the FlowOut there is.
  Case::file(*this->sender, "r1");
  EXPECT_EQ(loggedCount("createFlowOut(2147483647)"), 2u);
  EXPECT_EQ(this->sendingFlowOut(), made);
  auto keys = Log::dirtyKeys(*made);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"r0", "r1"}));

  this->pair.outA->sufficientBufferHookIs(nullptr);
  this->pair.pump();
  EXPECT_EQ(Case::members(*this->receiver), 2u);
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

TYPED_TEST(KeyedWriter, OnDemandAScheduledPassWritesWithoutRoomAndQueuedWritesGoThroughAFlowOut) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  auto const record = Case::file(*this->sender, "r0");
  this->quiet();
  auto& adapter = this->sending();
  // A flow-out pass writes whatever room there is.
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  adapter.frameworkFlagIs(StreamAdapter::scheduledFlowOutBit, true);
  Log::writeSing(adapter, "r0", record);
  adapter.frameworkFlagIs(StreamAdapter::scheduledFlowOutBit, false);
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  EXPECT_EQ(this->sendingFlowOut(), nullptr);
  this->pair.outA->sufficientBufferHookIs(nullptr);

  // Queued writes go through a FlowOut even with room.
  this->quiet();
  adapter.frameworkFlagIs(StreamAdapter::queueWritesBit, true);
  Log::writeSing(adapter, "r0", record);
  adapter.frameworkFlagIs(StreamAdapter::queueWritesBit, false);
  EXPECT_TRUE(this->inserts().empty());
  ASSERT_NE(this->sendingFlowOut(), nullptr);
  EXPECT_EQ(Log::dirtyKeys(*this->sendingFlowOut()), std::vector<std::string>{"r0"});
}

// --- refusals ----------------------------------------------------------------------------------------

// An output that refuses a record once gets it again whole: no partial record reaches the peer.
TYPED_TEST(DirectoryWriter, AnInsertRefusedOnceIsWrittenAgainWhole) {
  using Case = TypeParam;
  this->mount();
  this->pair.outA->recordExceptionCountdownIs(1);
  auto const record = Case::file(*this->sender, "r0", 1);
  EXPECT_EQ(std::count(this->tapA.events.begin(), this->tapA.events.end(), "abandon"), 1);
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  EXPECT_EQ(this->sendingFlowOut(), nullptr);
  unsigned long const before = this->pair.b->recordsHandled();
  this->pair.a->flush();
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(this->pair.b->recordsHandled(), before + 1);
  EXPECT_NE(Case::find(*this->receiver, "r0"), nullptr);
}

// An output that keeps refusing holds the writer for a bounded number of attempts only: the key is
// left dirty, with the FlowOut's deferred bit, and the next pass sends it.
TYPED_TEST(DirectoryWriter, AnInsertTheOutputKeepsRefusingIsLeftDirtyForTheNextPass) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  this->pair.outA->recordExceptionCountdownIs(1000);
  auto const record = Case::file(*this->sender, "r0");
  EXPECT_EQ(std::count(this->tapA.events.begin(), this->tapA.events.end(), "abandon"),
            static_cast<long>(Zel::NboAttrLog::Out::recordAttemptLimit));
  EXPECT_TRUE(this->inserts().empty());
  auto* const flowOut = this->sendingFlowOut();
  ASSERT_NE(flowOut, nullptr);
  EXPECT_EQ(Log::dirtyKeys(*flowOut), std::vector<std::string>{"r0"});
  EXPECT_NE(flowOut->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit, 0);
  // The element adapter made for the first attempt stays, and its record is still owed.
  EXPECT_NE(this->elementAdapterOf(record, this->pair.outA), nullptr);
  this->pair.outA->recordExceptionCountdownIs(0);
  this->pair.pump();
  EXPECT_NE(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

// A removal the output refuses is not lost: its key is left dirty and the next pass sends it.
TYPED_TEST(KeyedWriter, ARemovalTheOutputRefusesIsLeftDirtyForTheNextPass) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  Case::file(*this->sender, "r0");
  this->pair.pump();
  ASSERT_NE(Case::find(*this->receiver, "r0"), nullptr);
  this->quiet();
  this->pair.outA->recordExceptionCountdownIs(1);
  Case::del(*this->sender, "r0");
  EXPECT_TRUE(this->deletes().empty());
  ASSERT_NE(this->sendingFlowOut(), nullptr);
  EXPECT_EQ(Log::dirtyKeys(*this->sendingFlowOut()), std::vector<std::string>{"r0"});
  EXPECT_FALSE(this->sending().flagsHave(StreamAdapter::echoBit));
  this->pair.pump();
  EXPECT_FALSE(this->deletes().empty());
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_EQ(this->pair.a->flowOutCount(), 0u);
}

// An element the output cannot give an identifier yet: nothing is written for it now, its key is
// dirty with the deferred bit; once identifiers come, a pass sends it with an element adapter bound
// on both ends.
TYPED_TEST(KeyedWriter, AnElementWithoutAnIdentifierYetIsLeftDirtyWithTheDeferredBit) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  bool available = false;
  this->policy->entityIdAvailable = [&](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return available || !dynamic_cast<typename Case::Record const*>(&entity);
  };
  auto const record = Case::file(*this->sender, "r0");
  EXPECT_TRUE(this->inserts().empty());
  auto* const flowOut = this->sendingFlowOut();
  ASSERT_NE(flowOut, nullptr);
  EXPECT_EQ(flowOut->attrId(), 258);
  EXPECT_EQ(Log::dirtyKeys(*flowOut), std::vector<std::string>{"r0"});
  EXPECT_NE(flowOut->zelDataBits() & Zel::NboAttrLog::FlowOut::stopHereBit, 0);
  available = true;
  this->pair.pump();
  EXPECT_FALSE(this->inserts().empty());
  auto const* element = this->elementAdapterOf(record, this->pair.outA);
  ASSERT_NE(element, nullptr);
  ASSERT_TRUE(element->entityId().assigned());
  auto const* bound = this->elementAdapterOf(Case::find(*this->receiver, "r0"), this->pair.outB);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId(), element->entityId());
}

// --- replay and the element adapter's makers --------------------------------------------------------------

TYPED_TEST(DirectoryWriter, DoNotificationWritesTheKeyAsTheCollectionHoldsItNow) {
  using Case = TypeParam;
  this->mount();
  auto const record = Case::file(*this->sender, "r0");
  // Equal arguments notify nobody: nothing goes out.
  this->quiet();
  Case::file(*this->sender, "r0");
  EXPECT_TRUE(this->tapA.headers.empty());
  auto const* element = this->elementAdapterOf(record, this->pair.outA);
  ASSERT_NE(element, nullptr);
  std::string const elementId = "eid:" + std::to_string(element->entityId().value());

  // A replay goes through the same element adapter.
  Zel::Name present("r0");
  this->quiet();
  this->sending().doNotification(258, &present);
  EXPECT_NE(std::find(this->tapA.events.begin(), this->tapA.events.end(), elementId), this->tapA.events.end());
  EXPECT_EQ(this->elementAdapterOf(record, this->pair.outA), element);

  // An element adapter whose flags, refreshed from the directory adapter's, make it quiet holds its
  // insert back.
  this->sending().frameworkFlagIs(StreamAdapter::quietReuseBit, true);
  this->quiet();
  this->sending().doNotification(258, &present);
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_TRUE(this->elementAdapterOf(record, this->pair.outA)->flagsHave(StreamAdapter::quietReuseBit));
}

// doNotification writes the key as the collection holds it now, for either sign of the collection's
// identifier; any other identifier writes nothing.
TYPED_TEST(KeyedWriter, DoNotificationReplaysTheKeyForEitherSignOfTheCollection) {
  using Case = TypeParam;
  this->mount();
  Case::file(*this->sender, "r0");
  this->pair.pump();
  Zel::Name present("r0");
  Zel::Name absent("gone");
  for (Zel::AttributeId id : {258, -258}) {
    SCOPED_TRACE(id);
    this->quiet();
    this->sending().doNotification(id, &present);
    EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
    EXPECT_TRUE(this->deletes().empty());
    this->quiet();
    this->sending().doNotification(id, &absent);
    EXPECT_TRUE(this->inserts().empty());
    EXPECT_EQ(this->deletes(), std::vector<std::string>{"gone"});
  }
  this->quiet();
  for (Zel::AttributeId id : {5, 259, -259}) this->sending().doNotification(id, &present);
  EXPECT_TRUE(this->tapA.headers.empty());
}

TYPED_TEST(DirectoryWriter, TheElementAdapterMakersMakeReuseAndRemount) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;
  this->mount();
  auto const record = Case::file(*this->sender, "r0");
  auto* const element = this->elementAdapterOf(record, this->pair.outA);
  ASSERT_NE(element, nullptr);
  // The lookups answer empty, whatever the record.
  EXPECT_EQ(Log::elementAdapterKept(this->sending(), record), nullptr);
  EXPECT_EQ(Log::elementAdapterKept(this->sending(), nullptr), nullptr);

  // Made again: the same adapter, its notification flags refreshed from the mask, its insert written.
  this->quiet();
  Bits const mask = Bits(0x1u) & Bits::notificationBitMask();
  auto const again = Log::elementAdapterIs(this->sending(), mask, record, this->pair.outB);  // the output is not used
  EXPECT_EQ(again.ptr(), element);
  EXPECT_EQ(element->zel_bitSet() & Bits::notificationBitMask(), mask);
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});

  EXPECT_EQ(Log::elementAdapterDel(this->sending(), nullptr), nullptr);
  auto const removed = Log::elementAdapterDel(this->sending(), record);
  EXPECT_EQ(removed.ptr(), element);
  EXPECT_EQ(removed->nboAttrLogOut(), nullptr);
  EXPECT_EQ(this->elementAdapterOf(record, this->pair.outA), nullptr);
  EXPECT_EQ(Log::elementAdapterDel(this->sending(), record), nullptr);
}

// --- the creation record ------------------------------------------------------------------------------

TYPED_TEST(KeyedWriter, TheCreationRecordNamesTheTypeTheDirectoryAndTheAdapter) {
  using Case = TypeParam;
  this->mount();
  Case::file(*this->sender, "r0");
  this->quiet();
  this->sending().doSerializeOrphan();
  EXPECT_EQ(this->tapA.events,
            (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", std::string("type:Hardware::Qurvel::") + Case::name,
                                      "S3", "str:dir", "S4", "eid:3", "T3", "commit"}));
  EXPECT_TRUE(this->sending().written());

  // Without an output nothing is written.
  this->sending().doRemountSelf(Zel::Ptr<Zel::NboAttrLog::Out>());
  this->quiet();
  this->sending().doSerializeOrphan();
  EXPECT_TRUE(this->tapA.events.empty());
}

} // namespace
} // namespace qurveltest::directories
