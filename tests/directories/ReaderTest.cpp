// A directory's reader: insert and delete records applied from the adapter's own connection (the
// record filed, kept or replaced, its adapter bound to the sender's element) and read from another
// stream (the writer answers with the directory's own entry); the wrapped form; the sync-mode record;
// the errors of its entry and of its fields, after each of which the stream goes on.
#include <support/PointerCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;
using Zel::Ptr;
using Zel::StreamAdapter;

template <class Case>
class DirectoryReader : public DirectoryEnds<Case> {
protected:
  void SetUp() override {
    DirectoryEnds<Case>::SetUp();
    this->mountReceiver();
    this->quiet();
    reactor = Ptr<typename Case::Reactor>(new typename Case::Reactor);
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(Ptr<Zel::PtrInterface const>(this->receiver));
  }
  // The receiving end's adapter of a record for its output.
  auto* boundOf(char const* key) const { return this->elementAdapterOf(Case::find(*this->receiver, key), this->pair.outB); }
  // A stream that holds one record as the peer writes it, positioned at its payload.
  static Ptr<Zel::NboAttrLog::In> streamOf(Zel::AttributeId id,
                                           std::function<void(Ptr<Zel::NboAttrLog::Out> const&)> const& payload) {
    Ptr<Zel::NboAttrLog::In> const in = Zel::Testing::scriptedIn(DirectoryEnds<Case>::peerRecord(id, payload), 512);
    in->frameBegin();
    return in;
  }

  Ptr<typename Case::Reactor> reactor;
};
TYPED_TEST_SUITE(DirectoryReader, DirectoryCases, DirectoryCaseNames);

// The reader's rules that owning and pointer directories share.
template <class Case>
class KeyedReader : public KeyedEnds<Case> {
protected:
  void SetUp() override {
    KeyedEnds<Case>::SetUp();
    this->mountReceiver();
    this->quiet();
  }
};
TYPED_TEST_SUITE(KeyedReader, KeyedCases, DirectoryCaseNames);

template <class Case>
class ConfigurationReader : public DirectoryReader<Case> {};
TYPED_TEST_SUITE(ConfigurationReader, ConfigurationCases, DirectoryCaseNames);

template <class Case>
class StatusReader : public DirectoryReader<Case> {};
TYPED_TEST_SUITE(StatusReader, StatusCases, DirectoryCaseNames);

// --- the applying path ----------------------------------------------------------------------------

TYPED_TEST(DirectoryReader, AnInsertForANewNameFilesItAndBindsItsAdapterToTheSendersElement) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  std::uint32_t const writes = this->receiver->writeCount();
  this->insertSent("r0", {3});
  EXPECT_EQ(this->received(), 1u);
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->lane(), Log::laneOf(3));
  EXPECT_EQ(copy->parentRaw(), this->receiver.ptr());
  EXPECT_EQ(this->receiver->writeCount(), writes + 1);
  if constexpr (Case::status) {
    EXPECT_EQ(copy->mdioClause(), Hardware::Phy::clause45);
    EXPECT_EQ(copy->phyConfig(), nullptr);
    EXPECT_EQ(copy->ethIntfStatus(), nullptr);
  } else {
    EXPECT_EQ(copy->ivolDesc(), nullptr);
    EXPECT_EQ(copy->api(), Zel::String8("api"));
  }
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  auto* const bound = this->boundOf("r0");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId().value(), this->peerElementId);
  EXPECT_EQ(this->pair.b->adapter(Zel::EntityId(this->peerElementId)).ptr(), bound);
  EXPECT_FALSE(bound->flagsHave(StreamAdapter::childResyncBit));
  // The framework was asked once whether a record under that identifier is to be made anew.
  EXPECT_EQ(loggedCount("checkEphemeralEntityDeletion(" + std::to_string(this->peerElementId) + ")"), 1u);
  this->expectNothingBack();
}

// Equal arguments: the record keeps its identity and nobody is told; the reader runs the writer's
// receiving step itself, which binds the record's adapter.
TYPED_TEST(DirectoryReader, AnInsertOfEqualArgumentsKeepsTheRecordAndStillBindsIt) {
  using Case = TypeParam;
  auto const local = Case::file(*this->receiver, "r0", 2);
  this->reactor->keys.clear();
  this->quiet();
  this->insertSent("r0", {2});
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), local);
  EXPECT_TRUE(this->reactor->keys.empty());
  auto* const bound = this->boundOf("r0");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId().value(), this->peerElementId);
  this->expectNothingBack();
}

// Other arguments: the record of that name is removed and the received one takes its name.
TYPED_TEST(DirectoryReader, AnInsertOfOtherArgumentsReplacesTheRecord) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  auto const local = Case::file(*this->receiver, "r0", 0);
  this->reactor->keys.clear();
  this->quiet();
  this->insertSent("r0", {5});
  EXPECT_EQ(this->received(), 1u);
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, local);
  EXPECT_EQ(copy->lane(), Log::laneOf(5));
  EXPECT_EQ(local->parentRaw(), nullptr);
  EXPECT_EQ(Case::members(*this->receiver), 1u);
  EXPECT_EQ(this->reactor->keys, (std::vector<std::string>{"r0", "r0"}));
  auto* const bound = this->boundOf("r0");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId().value(), this->peerElementId);
  EXPECT_FALSE(copy->zelMarkedForDeletion());
  this->expectNothingBack();
}

// An element the peer announced by its own creation record before the insert (a record that refers
// to it went out first) is the one filed: there is one copy, bound under the insert's identifier.
TYPED_TEST(DirectoryReader, AnInsertFilesTheElementThePeerAnnouncedByItsCreationRecord) {
  using Case = TypeParam;
  auto const loose = std::apply([](auto const&... v) { return Ptr<typename Case::Record>(new typename Case::Record(v...)); },
                                Case::Arguments::filed("r0", 2));
  std::uint64_t const id = loose->entityId(Ptr<Zel::NboAttrLog::Out const>(this->pair.outA), true, true, true);
  this->pair.a->flush();
  EXPECT_GE(this->received(), 1u);
  Ptr<StreamAdapter> const bound = this->pair.b->adapter(Zel::EntityId(id));
  ASSERT_NE(bound, nullptr);
  auto* const announced = dynamic_cast<typename Case::Record*>(bound->zelNotifierEntity());
  ASSERT_NE(announced, nullptr);
  EXPECT_EQ(announced->parentRaw(), nullptr);
  std::uint32_t const writes = this->receiver->writeCount();
  this->insertSent("r0", {2}, id);
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0").ptr(), announced);
  EXPECT_EQ(announced->parentRaw(), this->receiver.ptr());
  EXPECT_EQ(this->pair.b->adapter(Zel::EntityId(id)).ptr(), bound.ptr());
  EXPECT_EQ(this->boundOf("r0"), bound.ptr());
  EXPECT_EQ(this->receiver->writeCount(), writes + 1);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  this->expectNothingBack();
  // Filed once, it is an element like any other: an insert of another element of that name replaces it.
  this->insertSent("r0", {4}, this->peerElementId);
  EXPECT_EQ(this->received(), 1u);
  EXPECT_NE(Case::find(*this->receiver, "r0").ptr(), announced);
  EXPECT_EQ(announced->parentRaw(), nullptr);
}

TYPED_TEST(DirectoryReader, ADeleteRemovesTheRecordAndADeleteOfAnAbsentNameChangesNothing) {
  using Case = TypeParam;
  this->insertSent("r0");
  this->insertSent("r1", {1}, this->peerElementId + 4);
  EXPECT_EQ(this->received(), 2u);
  this->reactor->keys.clear();
  this->deleteSent("r0");
  this->deleteSent("never");
  EXPECT_EQ(this->received(), 2u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_NE(Case::find(*this->receiver, "r1"), nullptr);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  this->expectNothingBack();
}

// A client reactor that throws does not stop a record, on either end: the sending end writes it, the
// receiving end files and binds it, and the records after it apply.
TYPED_TEST(DirectoryReader, AReactorThatThrowsDoesNotStopTheRecords) {
  using Case = TypeParam;
  using Throwing = typename DirectoryLog<Case>::ThrowingReactor;
  Ptr<Throwing> const onSender(new Throwing);
  onSender->isRegisteredNotifieeIs(true);
  onSender->notifierIs(Ptr<Zel::PtrInterface const>(this->sender));
  Ptr<Throwing> const onReceiver(new Throwing);
  onReceiver->isRegisteredNotifieeIs(true);
  onReceiver->notifierIs(Ptr<Zel::PtrInterface const>(this->receiver));
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender));
  this->pair.pump();
  Case::file(*this->sender, "r0", 1);
  Case::file(*this->sender, "r1", 2);
  EXPECT_EQ(onSender->calls, 2);
  EXPECT_EQ(onSender->exceptions, 2);
  this->pair.pump();
  EXPECT_EQ(onReceiver->calls, 2);
  EXPECT_EQ(onReceiver->exceptions, 2);
  EXPECT_EQ(Case::members(*this->receiver), 2u);
  EXPECT_NE(this->boundOf("r0"), nullptr);
  EXPECT_NE(this->boundOf("r1"), nullptr);
  Case::del(*this->sender, "r0");
  this->pair.pump();
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_EQ(onReceiver->calls, 3);
  this->expectNothingBack();
}

// --- the re-sending path ------------------------------------------------------------------------------

// Read from a stream, a record changes nothing: the writer answers with the directory's own entry for
// the name.
TYPED_TEST(DirectoryReader, FromAStreamARecordIsOnlyReadAndTheWriterAnswersWithTheLocalEntry) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  auto const local = Case::file(*this->receiver, "r0", 0);
  this->pair.pump();
  this->reactor->keys.clear();
  this->quiet();
  auto const insert = this->streamOf(258, [](auto const& out) {
    out << Zel::String8("r0");
    Log::argumentsWrite(out, {6});
    out << Zel::EntityId(DirectoryEnds<Case>::peerElementId);
  });
  this->receiving().handleAttrDeserialization(258, {}, 0, insert);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), local);
  EXPECT_EQ(local->lane(), Log::laneOf(0));
  EXPECT_EQ(writes(this->tapB, 258), std::vector<std::string>{"str:r0"});

  this->quiet();
  auto const removal = this->streamOf(-258, [](auto const& out) { out << Zel::String8("r0"); });
  this->receiving().handleAttrDeserialization(-258, {}, 0, removal);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), local);
  EXPECT_EQ(writes(this->tapB, 258), std::vector<std::string>{"str:r0"});

  this->quiet();
  auto const absent = this->streamOf(-258, [](auto const& out) { out << Zel::String8("never"); });
  this->receiving().handleAttrDeserialization(-258, {}, 0, absent);
  EXPECT_EQ(writes(this->tapB, -258), std::vector<std::string>{"str:never"});
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
}

// --- the wrapped form ------------------------------------------------------------------------------------

// A list of candidates: 7 is passed over, 258 taken, 9 skipped with the rest of the list, one word
// dropped; a total length past the fields is skipped before the element identifier.
TYPED_TEST(DirectoryReader, AWrappedInsertIsReadAsAnInsert) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  std::uint16_t const listEnd = 4 + 3 * 4;
  std::uint16_t const total = listEnd + 4 + (4 + 2) + Log::argumentsSize + 3;
  this->sent(144, [&](auto const& out) {
    out << listEnd << total << 7 << 258 << 9 << 0xdeadbeefu;
    out << Zel::String8("r0");
    Log::argumentsWrite(out, {4});
    out << std::uint8_t{0xaa} << std::uint8_t{0xbb} << std::uint8_t{0xcc};
    out << Zel::EntityId(DirectoryEnds<Case>::peerElementId);
  });
  EXPECT_EQ(this->received(), 1u);
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->lane(), Log::laneOf(4));
  auto* const bound = this->boundOf("r0");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->entityId().value(), this->peerElementId);

  // A wrapped removal: no word after the list.
  this->sent(-144, [&](auto const& out) {
    out << std::uint16_t{8} << std::uint16_t{0} << -258;
    out << Zel::String8("r0");
  });
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  this->expectNothingBack();
}

// A list that names neither record goes to the framework: with 144 after its word, with -144 as it is.
TYPED_TEST(DirectoryReader, AWrappedRecordOfNeitherIdentifierGoesToTheFramework) {
  for (Zel::AttributeId id : {144, -144}) {
    SCOPED_TRACE(id);
    unsigned long const before = this->receiving().baseMsgCount();
    this->quiet();
    this->sent(id, [&](auto const& out) {
      out << std::uint16_t{12} << std::uint16_t{0} << 7 << 9;
      if (id > 0) out << 5u;
    });
    EXPECT_EQ(this->received(), 1u);
    EXPECT_EQ(this->receiving().baseMsgCount(), before + 1);
    EXPECT_EQ(loggedCount("doBaseZelNboAttrLogSaMsg(" + std::to_string(id) + ","), 1u);
    EXPECT_EQ(TypeParam::members(*this->receiver), 0u);
  }
}

// Lengths from the wire are checked before anything is taken from the record: a malformed one raises
// the range error, the directory is unchanged, and the next record applies.
TYPED_TEST(DirectoryReader, MalformedWrappedLengthsAreRefusedAndTheStreamGoesOn) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  struct Row {
    char const* what;
    std::uint16_t listEnd;
    std::uint16_t total;
  };
  std::uint16_t const size = 4 + 4 + 4 + (4 + 2) + Log::argumentsSize + 8;
  std::vector<Row> const rows = {
      {"list end below 4", 2, 0},
      {"list end not a whole identifier", 6, 0},
      {"list end past the record", static_cast<std::uint16_t>(size + 4), 0},
      {"total inside the list", 8, 6},
      {"total past the record", 8, static_cast<std::uint16_t>(size + 1)},
      {"total behind the fields", 8, 12 + 6},
  };
  unsigned lane = 0;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    this->sent(144, [&](auto const& out) {
      out << row.listEnd << row.total << 258 << 0u;
      out << Zel::String8("bad");
      Log::argumentsWrite(out, {});
      out << Zel::EntityId(DirectoryEnds<Case>::peerElementId);
    });
    ++lane;
    this->insertSent("good", {lane}, DirectoryEnds<Case>::peerElementId + 4 * lane);
    EXPECT_THROW(this->received(), Zel::RangeException);
    EXPECT_EQ(Case::find(*this->receiver, "bad"), nullptr);
    EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
    EXPECT_EQ(this->received(), 1u);
    ASSERT_NE(Case::find(*this->receiver, "good"), nullptr);
    EXPECT_EQ(Case::find(*this->receiver, "good")->lane(), Log::laneOf(lane));
  }
}

// --- errors of the fields ------------------------------------------------------------------------------

// A record cut short of its fields raises the range error; nothing is filed, and the stream goes on.
TYPED_TEST(DirectoryReader, ATruncatedInsertIsRefusedAndTheStreamGoesOn) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  auto const cut = [](auto const& out) {
    out << Zel::String8("cut");
    Log::argumentsWrite(out, {});
  };
  this->sent(258, cut);  // no element identifier
  this->sent(258, [](auto const& out) { out << Zel::String8("short") << std::uint8_t{1}; });
  this->sent(-258, [](auto const& out) { out << std::uint16_t{0}; });
  this->insertSent("good", {1});
  for (int i = 0; i < 3; ++i) EXPECT_THROW(this->received(), Zel::RangeException) << i;
  EXPECT_EQ(Case::find(*this->receiver, "cut"), nullptr);
  EXPECT_EQ(Case::find(*this->receiver, "short"), nullptr);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_NE(Case::find(*this->receiver, "good"), nullptr);
  EXPECT_EQ(Case::members(*this->receiver), 1u);
}

// A reference to an entity of another type is refused, and so is a record of a name already in use
// on this end that cannot be replaced; either way nothing else changes.
TYPED_TEST(DirectoryReader, AReferenceToAnEntityOfTheWrongTypeIsRefused) {
  using Case = TypeParam;
  // Identifier 3 is the receiving directory itself: neither a descriptor nor a configuration.
  this->insertSent("wrong", {0, DirectoryEnds<Case>::mountId});
  this->insertSent("good", {1});
  EXPECT_EQ(raised<Zel::AttrLogEntityException>([&] { this->received(); }), "Entity is the wrong type");
  EXPECT_EQ(Case::find(*this->receiver, "wrong"), nullptr);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_NE(Case::find(*this->receiver, "good"), nullptr);
}

TYPED_TEST(ConfigurationReader, AnAcceleratorAbove0x7fIsRefusedAndABusIdIsTakenAsItIs) {
  using Case = TypeParam;
  this->insertSent("top", {0, 0, 0x7f, 0xff});
  EXPECT_EQ(this->received(), 1u);
  auto const top = Case::find(*this->receiver, "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->accelId(), Hardware::OskulAccelId(0x7f));
  EXPECT_EQ(top->busId(), Hardware::Mdio::BusId(0xff));

  this->insertSent("over", {0, 0, 0x80, 4}, DirectoryEnds<Case>::peerElementId + 4);
  this->insertSent("next", {1}, DirectoryEnds<Case>::peerElementId + 8);
  EXPECT_EQ(raised<Zel::RangeException>([&] { this->received(); }), "OskulAccelId::value > 0x7f not allowed");
  EXPECT_EQ(Case::find(*this->receiver, "over"), nullptr);
  EXPECT_EQ(Case::members(*this->receiver), 1u);
  EXPECT_EQ(this->received(), 1u);
  EXPECT_NE(Case::find(*this->receiver, "next"), nullptr);
}

// A clause number that names no enumerator is counted and kept as the record's value.
TYPED_TEST(StatusReader, AnUnknownClauseIsCountedAndKept) {
  using Case = TypeParam;
  unsigned long const before = this->pair.b->unknownEnums();
  PeerArguments arguments;
  arguments.mdioClause = 7;
  this->insertSent("r0", arguments);
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(this->pair.b->unknownEnums(), before + 1);
  auto const copy = Case::find(*this->receiver, "r0");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(copy->mdioClause()), 7u);
  EXPECT_NE(this->boundOf("r0"), nullptr);
}

// --- the entry ---------------------------------------------------------------------------------------

TYPED_TEST(DirectoryReader, ARecordWhileOneIsAppliedIsRefusedAndTheFlagStaysWithItsCaller) {
  using Case = TypeParam;
  this->receiving().frameworkFlagIs(StreamAdapter::echoBit, true);
  this->insertSent("r0");
  EXPECT_EQ(raised<Zel::InternalException>([&] { this->received(); }), "entity reactor is already active");
  EXPECT_TRUE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(Case::members(*this->receiver), 0u);
  this->receiving().frameworkFlagIs(StreamAdapter::echoBit, false);
}

// A read-only proxy takes a record from its peer only when the policy allows it or makes it writable.
TYPED_TEST(DirectoryReader, AReadOnlyProxyRefusesARecordThePolicyDoesNotAllow) {
  using Case = TypeParam;
  this->receiving().frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true);
  this->insertSent("r0");
  EXPECT_EQ(raised<Zel::InternalException>([&] { this->received(); }),
            "write-update from readonly proxy: " + this->receiver->fullName().stdString() + " peerName: a");
  EXPECT_EQ(Case::members(*this->receiver), 0u);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));

  this->policy->readOnlyRemoteOk = [](StreamAdapter const&, Zel::AttributeId id) { return id == 258; };
  this->insertSent("allowed");
  EXPECT_EQ(this->received(), 1u);
  EXPECT_NE(Case::find(*this->receiver, "allowed"), nullptr);
  this->policy->readOnlyRemoteOk = nullptr;
  this->policy->convertedToWritable = [](StreamAdapter const&, bool) { return true; };
  this->deleteSent("allowed");
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "allowed"), nullptr);
  this->receiving().frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
}

// A message channel hears of every reference read and of the record applied.
TYPED_TEST(DirectoryReader, AMessageChannelHearsOfTheRecord) {
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  this->receiving().msgChannelIs(&channel);
  this->insertSent("r0");
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
  // The references (one or two), then the record.
  EXPECT_EQ(channel.modeCalls(), TypeParam::status ? 3u : 2u);
  this->receiving().msgChannelIs(nullptr);
}

// --- the sync-mode record ----------------------------------------------------------------------------------

// A sync mode reaches the adapter of this directory under this identifier, quiet while it runs: a
// resynchronising mode marks every record's adapter, any other removes what is still marked, while
// the demultiplexer still synchronises.
TYPED_TEST(DirectoryReader, ASyncModeReachesTheAdapterAndReplaysMarkers) {
  using Case = TypeParam;
  this->insertSent("r0");
  this->insertSent("r1", {1}, this->peerElementId + 4);
  EXPECT_EQ(this->received(), 2u);
  this->reactor->keys.clear();
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  this->receiving().msgChannelIs(&channel);
  this->pair.b->stateIs(Zel::NboAttrLog::Demuxer::State::resynchronising);
  this->quiet();
  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId,
             [](auto const& out) { out << static_cast<unsigned>(StreamAdapter::SyncMode::resyncing); });
  EXPECT_EQ(this->received(), 1u);
  EXPECT_TRUE(this->policy.logged("syncModeIs(2)"));
  EXPECT_EQ(this->receiving().syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::syncModeReceivedMode);
  ASSERT_NE(this->boundOf("r0"), nullptr);
  EXPECT_TRUE(this->boundOf("r0")->flagsHave(StreamAdapter::childResyncBit));
  EXPECT_TRUE(this->boundOf("r1")->flagsHave(StreamAdapter::childResyncBit));
  // The replayed begin marker opened no flow-in: the adapter was quiet.
  EXPECT_EQ(this->pair.b->flowIn(this->receiving().entityId()), nullptr);

  // r1 comes again; then any other mode replays an end marker.
  this->insertSent("r1", {1}, this->peerElementId + 4);
  EXPECT_EQ(this->received(), 1u);
  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId,
             [](auto const& out) { out << static_cast<unsigned>(StreamAdapter::SyncMode::initial); });
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_NE(Case::find(*this->receiver, "r1"), nullptr);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  this->expectNothingBack();
  this->receiving().msgChannelIs(nullptr);
}

// Once the demultiplexer has synchronised, or for an adapter whose identifier is not assigned, a
// sync mode replays nothing; a mode the framework does not know raises.
TYPED_TEST(DirectoryReader, ASyncModeReplaysNothingOutsideTheSynchronisation) {
  using Case = TypeParam;
  this->insertSent("r0");
  EXPECT_EQ(this->received(), 1u);
  ASSERT_EQ(this->pair.b->state(), Zel::NboAttrLog::Demuxer::State::synchronised);
  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId,
             [](auto const& out) { out << static_cast<unsigned>(StreamAdapter::SyncMode::resyncing); });
  EXPECT_EQ(this->received(), 1u);
  EXPECT_FALSE(this->boundOf("r0")->flagsHave(StreamAdapter::childResyncBit));

  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId, [](auto const& out) { out << 9u; });
  EXPECT_THROW(this->received(), Zel::RangeException);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit | StreamAdapter::syncModeBit));

  // An adapter of an even identifier: no adapter is found under it, the channel still hears.
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  typename DirectoryEnds<Case>::Adapter unassigned(Zel::PtrInterface::NotifieeConst::Zel_BitSet(0), this->receiver, 0,
                                                   this->pair.outB, nullptr);
  unassigned.msgChannelIs(&channel);
  this->pair.b->stateIs(Zel::NboAttrLog::Demuxer::State::resynchronising);
  this->quiet();
  auto const mode = DirectoryReader<Case>::streamOf(Zel::NboAttrLog::Demuxer::syncModeRecordId,
                                                    [](auto const& out) { out << 2u; });
  unassigned.handleAttrDeserialization(Zel::NboAttrLog::Demuxer::syncModeRecordId, {}, 0, mode);
  EXPECT_FALSE(this->policy.logged("syncModeIs(2)"));
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::syncModeReceivedMode);
  EXPECT_FALSE(this->boundOf("r0")->flagsHave(StreamAdapter::childResyncBit));
}

// An adapter whose sync mode raises is not left quiet: the error leaves the reader, and the adapter's
// writer writes the next change.
TYPED_TEST(KeyedReader, AnAdapterWhoseSyncModeRaisesIsNotLeftQuiet) {
  using Case = TypeParam;
  using Adapter = typename DirectoryEnds<Case>::Adapter;
  struct Raising : Adapter {
    using Adapter::Adapter;
    void syncModeIs(StreamAdapter::SyncMode) override { Zel::throwRangeException("sync mode refused"); }
  };
  // Another adapter of the receiving directory, under the same identifier on side a's demultiplexer,
  // which the sync mode reaches first.
  Ptr<Raising> const raising(new Raising(Zel::PtrInterface::NotifieeConst::Zel_BitSet(0), this->receiver, 0,
                                         this->pair.outA, nullptr));
  raising->hasNotificationActiveIs(true);
  raising->doEntityIdIs(this->receiving().entityId(), this->pair.a, true);
  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId,
             [](auto const& out) { out << static_cast<unsigned>(StreamAdapter::SyncMode::synced); });
  EXPECT_THROW(this->received(), Zel::RangeException);
  EXPECT_FALSE(raising->flagsHave(StreamAdapter::syncModeBit));
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::syncModeBit | StreamAdapter::echoBit));
  this->quiet();
  Case::file(*this->receiver, "r0");
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  raising->doRemountSelf(Ptr<Zel::NboAttrLog::Out>());
}

// A synced mode tells the entry of a directory filed in a Zel::Dir.
TYPED_TEST(KeyedReader, ASyncedModeMarksTheDirectorysEntryInItsParent) {
  Ptr<Zel::Dir> const top(new Zel::Dir("top"));
  Ptr<Zel::Dir::Entry> const entry = top->entryIs(Ptr<Zel::Entity>(this->receiver));
  this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId,
             [](auto const& out) { out << static_cast<unsigned>(StreamAdapter::SyncMode::synced); });
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(entry->syncState(), Zel::Dir::Entry::syncedState);
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  top->entryDel(this->receiver->name());
}

} // namespace
} // namespace qurveltest::directories
