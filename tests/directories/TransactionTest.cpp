// The receiving side of a directory's resynchronisation: the transaction markers of its collection
// (a begin marker marks every record's adapter for the connection, an end marker removes every record
// without an unmarked one, telling every reactor and writing nothing back), the markers a sync mode
// replays, the remount, and the type object's hooks: a directory rebuilt from its creation record or
// a name, and an element's adapter attached by attribute.
#include <support/PointerCases.h>

#include <Zel/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Ptr;
using Zel::StreamAdapter;
using Transaction = StreamAdapter::AttrTransactionType;
// The framework's flag that the type object leaves out of the mask of an element adapter it makes.
constexpr std::uint32_t leftOutOfAttachedMask = 0x400;

// Three entries received, r0 .. r2: an owning directory's bound to the sender's elements, a pointer
// directory's referring to the copies its owning directory's copy files. The resync mark of an entry
// is its record's adapter's for an owning directory, the entry's own for a pointer directory.
template <class Case>
class DirectoryTransactions : public KeyedEnds<Case> {
protected:
  static constexpr bool pointer = isPointerCase<Case>;

  void SetUp() override {
    KeyedEnds<Case>::SetUp();
    if constexpr (pointer) {
      // The sending pointer directory sends nothing of its own: the markers are the test's.
      this->connectOwner();
      this->mountReceiver();
      this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender), -1);
      for (unsigned i = 0; i < 3; ++i) records[i] = this->owned(names[i], i, false);
      this->pair.pump();
    } else {
      this->mountReceiver();
    }
    reactor = Ptr<typename Case::Reactor>(new typename Case::Reactor);
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(Ptr<Zel::PtrInterface const>(this->receiver));
    for (unsigned i = 0; i < 3; ++i) resent(i);
    EXPECT_EQ(this->received(), 3u);
    reactor->keys.clear();
    this->quiet();
  }
  // Entry i as the peer sends it again.
  void resent(unsigned i) {
    if constexpr (pointer) {
      this->referenceSent(this->idOn(*records[i]));
    } else {
      this->insertSent(names[i], {i}, this->peerElementId + 4 * i);
    }
  }
  // A transaction marker as the peer sends it.
  void markerSent(Zel::AttributeId id, int type) {
    Ptr<Zel::NboAttrLog::Out> const& out = this->pair.outA;
    out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{this->mountId, Zel::NboAttrLog::Demuxer::transactionMarkerId, 0, 9, 0, 0});
    out << Zel::Connection::Out::beginToken << id << static_cast<unsigned char>(type) << 0u
        << Zel::Connection::Out::endToken;
    this->pair.a->flush();
    EXPECT_EQ(this->received(), 1u);
  }
  auto* boundOf(char const* key) const { return this->elementAdapterOf(Case::find(*this->receiver, key), this->pair.outB); }
  // The entry of that name: a pointer directory's entry, or an owning directory's record itself.
  auto* entryOf(char const* key) const {
    for (auto at = Case::iter(*this->receiver); at; at.advance()) {
      if (at->name() == Zel::Name(key)) return at.ptr();
    }
    return static_cast<decltype(Case::iter(*this->receiver).ptr())>(nullptr);
  }
  bool marked(char const* key) const {
    if constexpr (pointer) {
      return entryOf(key)->zelMarkedForDeletion();
    } else {
      return boundOf(key)->flagsHave(StreamAdapter::childResyncBit);
    }
  }
  void markIs(char const* key, bool mark) {
    if constexpr (pointer) {
      entryOf(key)->zelMarkedForDeletionIs(mark);
    } else {
      boundOf(key)->frameworkFlagIs(StreamAdapter::childResyncBit, mark);
    }
  }
  Ptr<Zel::NboAttrLog::FlowIn> flowIn() const { return this->pair.b->flowIn(this->receiving().entityId()); }
  std::vector<std::string> held() const {
    std::vector<std::string> names;
    for (auto at = Case::iter(*this->receiver); at; at.advance()) names.push_back(at->name().string().stdString());
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr char const* names[] = {"r0", "r1", "r2"};
  Ptr<typename Case::Record> records[3];
  Ptr<typename Case::Reactor> reactor;
};
TYPED_TEST_SUITE(DirectoryTransactions, KeyedCases, DirectoryCaseNames);

// The rules of one kind apart.
template <class Case>
class OwningTransactions : public DirectoryTransactions<Case> {};
TYPED_TEST_SUITE(OwningTransactions, DirectoryCases, DirectoryCaseNames);
template <class Case>
class PointerTransactions : public DirectoryTransactions<Case> {};
TYPED_TEST_SUITE(PointerTransactions, PointerCases, DirectoryCaseNames);

// --- the markers ---------------------------------------------------------------------------------

TYPED_TEST(DirectoryTransactions, TheEndMarkerKeepsWhatWasSentAgainSinceTheBeginMarker) {
  std::uint32_t const reads = this->receiver->readCount();
  this->markerSent(258, Transaction::begin);
  EXPECT_EQ(this->receiver->readCount(), reads + 2);
  for (char const* key : this->names) EXPECT_TRUE(this->marked(key)) << key;
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1", "r2"}));
  ASSERT_NE(this->flowIn(), nullptr);
  EXPECT_EQ(this->flowIn()->aid(), 258);
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(258,0,0)"));

  this->resent(1);
  EXPECT_EQ(this->received(), 1u);
  EXPECT_FALSE(this->marked("r1"));
  EXPECT_TRUE(this->reactor->keys.empty());  // kept as it was

  this->markerSent(258, Transaction::end);
  EXPECT_EQ(this->held(), std::vector<std::string>{"r1"});
  auto heard = this->reactor->keys;
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"r0", "r2"}));
  EXPECT_TRUE(this->flowIn()->handlingTransaction());
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(258,2,0)"));
  this->expectNothingBack();
}

// A begin marker at once followed by an end marker empties the directory.
TYPED_TEST(DirectoryTransactions, ABeginMarkerThenAnEndMarkerRemoveEveryRecord) {
  std::uint32_t const writes = this->receiver->writeCount();
  this->markerSent(258, Transaction::begin);
  this->markerSent(258, Transaction::end);
  EXPECT_TRUE(this->held().empty());
  EXPECT_EQ(this->reactor->keys.size(), 3u);
  EXPECT_EQ(this->receiver->writeCount(), writes + 3);
  this->expectNothingBack();
}

// Everything sent again: nothing is removed and nobody hears of a removal.
TYPED_TEST(DirectoryTransactions, EveryRecordSentAgainKeepsEveryRecord) {
  this->markerSent(258, Transaction::begin);
  for (unsigned i = 0; i < 3; ++i) this->resent(i);
  EXPECT_EQ(this->received(), 3u);
  this->markerSent(258, Transaction::end);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_TRUE(this->reactor->keys.empty());
}

// A record filed here after the begin marker has no adapter for the connection: the end marker
// removes it, although it was never marked.
TYPED_TEST(OwningTransactions, ARecordFiledHereAfterTheBeginMarkerIsRemovedAtTheEnd) {
  using Case = TypeParam;
  this->markerSent(258, Transaction::begin);
  this->receiving().frameworkFlagIs(StreamAdapter::suppressionBit, true);  // its insert does not go out
  Case::file(*this->receiver, "local", 4);
  this->receiving().frameworkFlagIs(StreamAdapter::suppressionBit, false);
  ASSERT_EQ(this->boundOf("local"), nullptr);
  for (unsigned i = 0; i < 3; ++i) this->resent(i);
  EXPECT_EQ(this->received(), 3u);
  this->reactor->keys.clear();
  this->markerSent(258, Transaction::end);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"local"});
}

// An abort, and a marker of another attribute, touch no record and no mark; the framework hears both.
TYPED_TEST(DirectoryTransactions, AnAbortAndAnotherAttributesMarkersChangeNoRecord) {
  this->markerSent(258, Transaction::begin);
  std::uint32_t reads = this->receiver->readCount();
  this->markerSent(258, Transaction::abort);
  EXPECT_EQ(this->receiver->readCount(), reads + 2);
  for (char const* key : this->names) EXPECT_TRUE(this->marked(key)) << key;
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(258,1,0)"));

  reads = this->receiver->readCount();
  for (int type : {Transaction::begin, Transaction::abort, Transaction::end}) this->markerSent(392, type);
  EXPECT_EQ(this->receiver->readCount(), reads);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(392,2,0)"));
  // The flow-in opened for the collection stays the collection's: an end marker of another attribute
  // leaves it alone.
  EXPECT_EQ(this->flowIn()->aid(), 258);
  EXPECT_FALSE(this->flowIn()->handlingTransaction());
}

// A begin marker of another attribute opens the flow-in for that attribute.
TYPED_TEST(DirectoryTransactions, TheFlowInIsOpenedForTheAttributeOfTheFirstBeginMarker) {
  ASSERT_EQ(this->flowIn(), nullptr);
  this->markerSent(392, Transaction::end);
  EXPECT_EQ(this->flowIn(), nullptr);
  this->markerSent(392, Transaction::begin);
  ASSERT_NE(this->flowIn(), nullptr);
  EXPECT_EQ(this->flowIn()->aid(), 392);
  for (char const* key : this->names) EXPECT_FALSE(this->marked(key)) << key;
  this->markerSent(258, Transaction::end);  // another attribute's flow-in: left alone
  EXPECT_FALSE(this->flowIn()->handlingTransaction());
}

// The removals of an end marker are removals like any other for the directory's other outputs.
TYPED_TEST(DirectoryTransactions, AnEndMarkersRemovalsReachTheDirectorysOtherOutputs) {
  using Case = TypeParam;
  Zel::Testing::ConnectedPair onward;
  Zel::Testing::RecordingTap tap;
  auto const far = Case::make("dir");
  onward.b->mountIs(Ptr<Zel::Entity>(far), -1);
  onward.a->mountIs(Ptr<Zel::Entity>(this->receiver));
  onward.pump();
  ASSERT_EQ(Case::members(*far), 3u);
  onward.outA->tapIs(&tap);
  this->markerSent(258, Transaction::begin);
  this->resent(0);
  EXPECT_EQ(this->received(), 1u);
  this->markerSent(258, Transaction::end);
  EXPECT_EQ(writes(tap, -258).size(), 2u);
  onward.pump();
  EXPECT_EQ(Case::members(*far), 1u);
  EXPECT_NE(Case::find(*far, "r0"), nullptr);
  onward.outA->tapIs(nullptr);
  this->expectNothingBack();
}

// A reactor that files records while the end marker removes makes the walk start again, until it finds
// the collection as it left it. What the reactor filed has no adapter for the connection, which an
// owning directory's end marker removes too; a pointer directory's entries filed then were never
// marked, and stay.
TYPED_TEST(DirectoryTransactions, AReactorThatChangesTheCollectionMakesTheEndMarkerWalkAgain) {
  using Case = TypeParam;
  using Calling = typename DirectoryLog<Case>::CallingReactor;
  Ptr<Calling> const refiler(new Calling);
  int left = 2;
  std::vector<std::string> removed;
  refiler->call = [&](Zel::Name key) {
    if (Case::find(*this->receiver, key)) return;  // a filing
    removed.push_back(key.string().stdString());
    if (left > 0) Case::file(*this->receiver, Zel::Name(("again" + std::to_string(--left)).c_str()), 7);
  };
  refiler->isRegisteredNotifieeIs(true);
  refiler->notifierIs(Ptr<Zel::PtrInterface const>(this->receiver));
  this->markerSent(258, Transaction::begin);
  std::uint32_t const reads = this->receiver->readCount();
  this->receiving().frameworkFlagIs(StreamAdapter::suppressionBit, true);  // what it files stays here
  this->markerSent(258, Transaction::end);
  this->receiving().frameworkFlagIs(StreamAdapter::suppressionBit, false);
  std::sort(removed.begin(), removed.end());
  if constexpr (DirectoryTransactions<Case>::pointer) {
    EXPECT_EQ(this->held(), (std::vector<std::string>{"again0", "again1"}));
    EXPECT_EQ(removed, (std::vector<std::string>{"r0", "r1", "r2"}));
  } else {
    EXPECT_TRUE(this->held().empty());
    EXPECT_EQ(removed, (std::vector<std::string>{"again0", "again1", "r0", "r1", "r2"}));
  }
  // Walks that changed the map, then one that found it as it left it.
  EXPECT_GE(this->receiver->readCount(), reads + 4);
  this->expectNothingBack();
}

// --- sync mode -------------------------------------------------------------------------------------------

// A sync mode replays a marker only while the adapter applies a record of its connection and its
// demultiplexer still synchronises.
TYPED_TEST(DirectoryTransactions, ASyncModeReplaysAMarkerOnlyWhileReceivingDuringTheSynchronisation) {
  auto& adapter = this->receiving();
  struct Row {
    char const* what;
    bool receiving;
    unsigned state;
    bool replays;
  };
  for (Row const row : {Row{"not receiving", false, 1, false}, Row{"synchronised", true, 2, false},
                        Row{"connecting", true, 0, true}, Row{"resynchronising", true, 1, true}}) {
    SCOPED_TRACE(row.what);
    this->pair.b->stateIs(row.state);
    adapter.frameworkFlagIs(StreamAdapter::echoBit, row.receiving);
    this->quiet();
    adapter.syncModeIs(StreamAdapter::SyncMode::resyncing);
    EXPECT_TRUE(this->policy.logged("syncModeIs(2)"));
    for (char const* key : this->names) EXPECT_EQ(this->marked(key), row.replays) << key;
    EXPECT_EQ(this->policy.logged("handleAttrTransaction(258,0,0)"), row.replays);
    adapter.frameworkFlagIs(StreamAdapter::echoBit, false);
    for (char const* key : this->names) this->markIs(key, false);
  }
  // Any other mode replays an end marker: every record still marked goes.
  this->pair.b->stateIs(1);
  adapter.frameworkFlagIs(StreamAdapter::echoBit, true);
  this->markIs("r2", true);
  adapter.syncModeIs(StreamAdapter::SyncMode::synced);
  adapter.frameworkFlagIs(StreamAdapter::echoBit, false);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1"}));
  this->expectNothingBack();
}

// An adapter made while its demultiplexer still synchronises and a record is applied replays the
// marker of its sync mode (a new adapter's is not resynchronising: an end marker).
TYPED_TEST(OwningTransactions, AnAdapterMadeWhileReceivingReplaysItsMarker) {
  using Case = TypeParam;
  using Adapter = typename DirectoryEnds<Case>::Adapter;
  Zel::Testing::ConnectedPair other;
  other.b->stateIs(1);
  auto const dir = Case::make("other");
  Case::file(*dir, "x", 1);
  Zel::PtrInterface::NotifieeConst::Zel_BitSet const mask(StreamAdapter::echoBit);
  Ptr<Zel::Entity::ZelNboAttrLogSa> const made = dir->zelNboAttrLogSaIs(mask, 0, other.outB, nullptr);
  ASSERT_NE(dynamic_cast<Adapter*>(made.ptr()), nullptr);
  // The record had no adapter for that output: the replayed end marker removed it.
  EXPECT_EQ(Case::members(*dir), 0u);
}

// --- remount --------------------------------------------------------------------------------------------

TYPED_TEST(OwningTransactions, ARemountLetsEveryRecordsAdapterGoOfTheOutput) {
  using Case = TypeParam;
  // Held here: the demultiplexer lets go of each one as it leaves the output.
  std::vector<Ptr<typename DirectoryEnds<Case>::ElementAdapter>> bound;
  for (char const* key : this->names) bound.emplace_back(this->boundOf(key));
  std::uint32_t const reads = this->receiver->readCount();
  this->receiving().doRemountSelf(Ptr<Zel::NboAttrLog::Out>());
  EXPECT_EQ(this->receiver->readCount(), reads + 3);
  EXPECT_EQ(this->receiving().nboAttrLogOut(), nullptr);
  for (auto const& element : bound) EXPECT_EQ(element->nboAttrLogOut(), nullptr);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_TRUE(this->policy.logged("doRemountSelf(null)"));

  // An empty directory only moves its own adapter.
  auto const empty = Case::make("empty");
  Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      empty->zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet(0), 0, this->pair.outA, nullptr);
  std::uint32_t const emptyReads = empty->readCount();
  adapter->doRemountSelf(this->pair.outB);
  EXPECT_EQ(adapter->nboAttrLogOut(), this->pair.outB);
  EXPECT_EQ(empty->readCount(), emptyReads);
}

// --- the type object ----------------------------------------------------------------------------------

// A directory rebuilt from its creation record: the peer's records then reach the rebuilt one.
TYPED_TEST(DirectoryTransactions, ADirectoryIsRebuiltFromItsCreationRecord) {
  using Case = TypeParam;
  auto const original = Case::make("orphan");
  Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      original->zelNboAttrLogSaIs(Zel::PtrInterface::NotifieeConst::Zel_BitSet(0), 0, this->pair.outA, nullptr);
  adapter->doAssignEntityId();
  adapter->doSerializeOrphan();
  this->pair.a->flush();
  EXPECT_EQ(this->received(), 1u);
  Ptr<StreamAdapter> const rebuiltAdapter = this->pair.b->adapter(adapter->entityId());
  ASSERT_NE(rebuiltAdapter, nullptr);
  auto* const rebuilt = dynamic_cast<typename Case::Dir*>(rebuiltAdapter->zelNotifierEntity());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, original.ptr());
  EXPECT_EQ(rebuilt->name(), Zel::Name("orphan"));
  EXPECT_EQ(Case::members(*rebuilt), 0u);
  EXPECT_EQ(rebuilt->parentRaw(), nullptr);
  // A pointer directory's record of no directory's goes with its creation record.
  auto const record = Case::file(*original, "r0", 2);
  this->pair.a->flush();
  EXPECT_EQ(this->received(), this->pointer ? 2u : 1u);
  ASSERT_NE(Case::find(*rebuilt, "r0"), nullptr);
  EXPECT_EQ(Case::find(*rebuilt, "r0")->lane(), record->lane());
}

TYPED_TEST(DirectoryTransactions, TheTypeObjectMakesADirectoryFromANameAlone) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  for (char const* name : {"made", ""}) {
    SCOPED_TRACE(name);
    Zel::Testing::CapturedOut captured;
    captured.out->recordBegin();
    captured.out << Zel::String8(name) << 7u;
    captured.out->recordCommit();
    Ptr<Zel::NboAttrLog::In> const in = Zel::Testing::scriptedIn(captured.bytes);
    Ptr<Zel::Entity> const made = type->newEntity(in, Zel::PtrInterface::NotifieeConst::Zel_BitSet(0x40), 9, nullptr);
    auto* const dir = dynamic_cast<typename Case::Dir*>(made.ptr());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->name(), Zel::Name(name));
    EXPECT_EQ(Case::members(*dir), 0u);
    EXPECT_EQ(in->unread(), 4u);  // only the name is read
  }
  Ptr<Zel::Dir> const top(new Zel::Dir("top"));
  Ptr<Zel::Entity> const first = type->newEntity(Zel::Name("named"), top.ptr());
  Ptr<Zel::Entity> const second = type->newEntity(Zel::Name("named"), top.ptr());
  ASSERT_NE(dynamic_cast<typename Case::Dir*>(first.ptr()), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->name(), Zel::Name("named"));
  EXPECT_EQ(first->parentRaw(), nullptr);
  EXPECT_EQ(top->entry(Zel::Name("named")), nullptr);
}

// childAttrLogIs of the collection makes a record's adapter under the directory's adapter for the
// output and writes the record's insert; any other attribute goes to the entity's type object; a
// record without a directory of this class, or a directory without an adapter for the output, gets
// nothing.
TYPED_TEST(OwningTransactions, TheTypeObjectAttachesARecordsAdapterByTheCollection) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender), -1);
  this->pair.pump();
  this->sending().frameworkFlagIs(StreamAdapter::suppressionBit, true);
  auto const record = Case::file(*this->sender, "r0", 1);
  this->sending().frameworkFlagIs(StreamAdapter::suppressionBit, false);
  ASSERT_EQ(this->elementAdapterOf(record, this->pair.outA), nullptr);
  this->sending().frameworkFlagIs(leftOutOfAttachedMask, true);
  this->quiet();
  Zel::ZelType* const type = Case::Dir::_fwkType();
  Ptr<Zel::ZelAttr const> const collection(new Zel::ZelAttr(Zel::Name(Log::collectionName), nullptr));
  type->childAttrLogIs(collection, Ptr<Zel::PtrInterface>(record), this->pair.outA);
  auto* const element = this->elementAdapterOf(record, this->pair.outA);
  ASSERT_NE(element, nullptr);
  EXPECT_FALSE(element->flagsHave(leftOutOfAttachedMask));
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  this->sending().frameworkFlagIs(leftOutOfAttachedMask, false);

  // Another attribute's name: the entity's type object hears it, nothing is made here.
  Zel::ZelType const* const entityType = Zel::Entity::_fwkType();
  unsigned long const calls = entityType->childAttrLogCall().count;
  Ptr<Zel::ZelAttr const> const other(new Zel::ZelAttr(Zel::Name("lineSerdesConfig"), nullptr));
  auto const looseDir = Case::make("loose");
  auto const loose = Case::file(*looseDir, "x");
  type->childAttrLogIs(other, Ptr<Zel::PtrInterface>(loose), this->pair.outA);
  EXPECT_EQ(entityType->childAttrLogCall().count, calls + 1);
  EXPECT_EQ(entityType->childAttrLogCall().attr, other.ptr());
  EXPECT_EQ(this->elementAdapterOf(loose, this->pair.outA), nullptr);

  // Without the preconditions: nothing, and no crash.
  this->quiet();
  auto const orphan = Case::make("gone");
  auto const parentless = Case::file(*orphan, "y");
  Case::del(*orphan, "y");
  type->childAttrLogIs(collection, Ptr<Zel::PtrInterface>(parentless), this->pair.outA);  // no parent
  type->childAttrLogIs(collection, Ptr<Zel::PtrInterface>(loose), this->pair.outA);  // no adapter there
  Ptr<Zel::Entity> const stranger = MdioIvol::IvolDesc::ivolDescIs("iv");
  type->childAttrLogIs(collection, Ptr<Zel::PtrInterface>(stranger), this->pair.outA);  // not a record
  type->childAttrLogIs(collection, Ptr<Zel::PtrInterface>(), this->pair.outA);
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_EQ(this->elementAdapterOf(parentless, this->pair.outA), nullptr);
  EXPECT_EQ(this->elementAdapterOf(loose, this->pair.outA), nullptr);
}

// Without a demultiplexer an adapter's markers skip only the flow-in bookkeeping. The end marker
// removes what an owning directory's records have no adapter for (all of them: there is no output),
// and a pointer directory's entries marked by the begin marker.
TYPED_TEST(DirectoryTransactions, AMarkerOnAnAdapterWithoutADemultiplexerSkipsOnlyTheFlowIn) {
  using Case = TypeParam;
  using Adapter = typename DirectoryEnds<Case>::Adapter;
  auto const dir = Case::make("alone");
  Case::file(*dir, "x", 1);
  Ptr<Adapter> const alone(new Adapter(Zel::PtrInterface::NotifieeConst::Zel_BitSet(0), dir, 0,
                                       Ptr<Zel::NboAttrLog::Out>(), nullptr));
  alone->hasNotificationActiveIs(true);
  ASSERT_EQ(alone->streamDemuxer(), nullptr);
  this->quiet();
  alone->handleAttrTransaction(258, Transaction::begin, 0);
  Case::file(*dir, "y", 2);
  alone->handleAttrTransaction(258, Transaction::abort, 0);
  alone->syncModeIs(StreamAdapter::SyncMode::resyncing);
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(258,0,0)"));
  EXPECT_TRUE(this->policy.logged("handleAttrTransaction(258,1,0)"));
  EXPECT_EQ(Case::members(*dir), 2u);
  alone->handleAttrTransaction(258, Transaction::end, 0);
  EXPECT_EQ(filedNames<Case>(*dir), DirectoryTransactions<Case>::pointer ? std::vector<std::string>{"y"}
                                                                        : std::vector<std::string>{});
}

// --- a pointer directory's marks ------------------------------------------------------------------------

// The begin marker marks the entries there are; one filed here afterwards has no mark and stays.
TYPED_TEST(PointerTransactions, AnEntryFiledHereAfterTheBeginMarkerIsNotMarkedAndStays) {
  using Case = TypeParam;
  this->markerSent(258, Transaction::begin);
  Case::file(*this->receiver, "local", 4);
  EXPECT_FALSE(this->marked("local"));
  this->resent(0);
  EXPECT_EQ(this->received(), 1u);
  this->reactor->keys.clear();
  this->quiet();
  this->markerSent(258, Transaction::end);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"local", "r0"}));
  auto heard = this->reactor->keys;
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"r1", "r2"}));
  for (char const* key : {"local", "r0"}) EXPECT_FALSE(this->marked(key)) << key;
  // No begin marker since: a second end marker removes nothing.
  this->reactor->keys.clear();
  this->markerSent(258, Transaction::end);
  EXPECT_EQ(this->held(), (std::vector<std::string>{"local", "r0"}));
  EXPECT_TRUE(this->reactor->keys.empty());
  this->expectNothingBack();
}

// An adapter made while its demultiplexer still synchronises and a record is applied replays an end
// marker: only a marked entry goes.
TYPED_TEST(PointerTransactions, AnAdapterMadeWhileReceivingRemovesOnlyMarkedEntries) {
  using Case = TypeParam;
  Zel::Testing::ConnectedPair other;
  other.b->stateIs(1);
  auto const dir = Case::make("other");
  Case::file(*dir, "kept", 1);
  Case::file(*dir, "marked", 2);
  for (auto at = Case::iter(*dir); at; at.advance()) at->zelMarkedForDeletionIs(at->name() == Zel::Name("marked"));
  Zel::PtrInterface::NotifieeConst::Zel_BitSet const mask(StreamAdapter::echoBit);
  Ptr<Zel::Entity::ZelNboAttrLogSa> const made = dir->zelNboAttrLogSaIs(mask, 0, other.outB, nullptr);
  ASSERT_NE(dynamic_cast<typename DirectoryEnds<Case>::Adapter*>(made.ptr()), nullptr);
  EXPECT_EQ(filedNames<Case>(*dir), std::vector<std::string>{"kept"});
}

} // namespace
} // namespace qurveltest::directories
