// A directory's attribute-log adapters: one per output, found, reused and removed by output or by
// message channel; the reactor each one registers at the head of the directory's list; the
// notification switch and the deletion mark, kept equal in adapter and reactor; and what is left when
// an adapter, its reactor or the directory goes first.
#include <support/PointerCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;
using Zel::Ptr;
using Zel::StreamAdapter;
using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;

template <class Case>
class DirectoryAdapters : public KeyedEnds<Case> {
protected:
  using Adapter = typename DirectoryEnds<Case>::Adapter;
  // The adapter's reactor, as the adapter hands it out.
  using Reactor = std::remove_pointer_t<decltype(std::declval<Adapter&>().reactor())>;
  static Adapter* typed(Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) { return dynamic_cast<Adapter*>(adapter.ptr()); }
  static std::size_t listed(typename Case::Dir const& dir) {
    std::size_t n = 0;
    for (auto* at = dir.zelNotifiees().head(); at; at = at->zelListLink) ++n;
    return n;
  }
  template <class Reactor>
  static Ptr<Reactor> registered(Ptr<typename Case::Dir> const& dir) {
    Ptr<Reactor> reactor(new Reactor);
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(Ptr<Zel::PtrInterface const>(dir));
    return reactor;
  }
};
TYPED_TEST_SUITE(DirectoryAdapters, KeyedCases, DirectoryCaseNames);

// A tap that writes, for each insert record, its output's tag into a log shared by several outputs.
struct OrderTap : Zel::NboAttrLog::OutTap {
  std::vector<std::string>* log;
  std::string tag;
  OrderTap(std::vector<std::string>* shared, std::string name) : log(shared), tag(std::move(name)) {}
  void onHeader(Zel::NboAttrLog::MsgHeader const& h) override {
    if (h.attrId == 258) log->push_back(tag);
  }
  void onToken(std::uint8_t) override {}
  void onSection(unsigned) override {}
  void onValue(Kind, std::uint64_t, std::string const&) override {}
  void onCommit() override {}
  void onAbandon() override {}
};

// --- one adapter per output ----------------------------------------------------------------------

TYPED_TEST(DirectoryAdapters, AnOutputsAdapterIsMadeOnceAndReusedWithItsFlagsRefreshed) {
  using Case = TypeParam;
  auto const dir = Case::make("dir");
  Bits const mask(0x1u);
  auto const first = dir->zelNboAttrLogSaIs(mask, 0, this->pair.outA, nullptr);
  auto* const adapter = this->typed(first);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->nboAttrLogOut(), this->pair.outA);
  EXPECT_EQ(adapter->notifier(), dir);
  EXPECT_EQ(adapter->zelNotifierEntity(), dir.ptr());
  EXPECT_TRUE(adapter->hasNotificationActive());
  // Its reactor, not the adapter, stands at the head of the directory's list.
  ASSERT_NE(dir->zelNotifiees().head(), nullptr);
  EXPECT_EQ(dir->zelNotifiees().head()->zelRawReactor(), adapter);
  EXPECT_FALSE(adapter->isRegisteredNotifiee());
  EXPECT_EQ(this->listed(*dir), 1u);

  EXPECT_EQ(dir->zelNboAttrLogSaIs(mask, 0, this->pair.outA, nullptr).ptr(), adapter);
  EXPECT_EQ(adapter->zel_bitSet() & Bits::notificationBitMask(), mask);
  Bits const other(0x2u);
  EXPECT_EQ(dir->zelNboAttrLogSaIs(other, 0, this->pair.outA, nullptr).ptr(), adapter);
  EXPECT_EQ(adapter->zel_bitSet() & Bits::notificationBitMask(), other);
  EXPECT_EQ(this->listed(*dir), 1u);

  // The lookups: this output's adapter, none for another output, the const form the same.
  Ptr<Zel::NboAttrLog::Out const> const out(this->pair.outA);
  EXPECT_EQ(dir->zelNboAttrLogSa(out).ptr(), adapter);
  EXPECT_EQ(static_cast<typename Case::Dir const&>(*dir).zelNboAttrLogSa(out).ptr(), adapter);
  EXPECT_EQ(dir->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(this->pair.outB)), nullptr);

  EXPECT_EQ(raised<Zel::RangeException>([&] { dir->zelNboAttrLogSaIs(mask, 0, Ptr<Zel::NboAttrLog::Out>(), nullptr); }),
            "null ValidPtr");
  EXPECT_EQ(this->listed(*dir), 1u);
}

// Two outputs, two adapters: the one made last hears a change first, and both before a client.
TYPED_TEST(DirectoryAdapters, TheAdapterMadeLastWritesFirstAndEveryAdapterBeforeAClient) {
  using Case = TypeParam;
  using Calling = typename DirectoryLog<Case>::CallingReactor;
  Zel::Testing::ConnectedPair second;
  std::vector<std::string> order;
  OrderTap tapFirst(&order, "first");
  OrderTap tapSecond(&order, "second");
  auto const dir = Case::make("dir");
  auto const client = this->template registered<Calling>(dir);
  client->call = [&](Zel::Name) { order.push_back("client"); };
  auto const a = dir->zelNboAttrLogSaIs(Bits(0), 0, this->pair.outA, nullptr);
  auto const b = dir->zelNboAttrLogSaIs(Bits(0), 0, second.outA, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(dir->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(second.outA)), b);
  EXPECT_EQ(this->listed(*dir), 3u);
  this->pair.outA->tapIs(&tapFirst);
  second.outA->tapIs(&tapSecond);
  Case::file(*dir, "r0");
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first", "client"}));
  this->pair.outA->tapIs(&this->tapA);
  second.outA->tapIs(nullptr);
}

TYPED_TEST(DirectoryAdapters, RemovingAnOutputsAdapterTakesItOutOfItsDemultiplexer) {
  this->mount();
  Ptr<Zel::NboAttrLog::Out const> const out(this->pair.outA);
  Zel::EntityId const id = this->sending().entityId();
  ASSERT_EQ(this->pair.a->adapter(id).ptr(), &this->sending());
  auto const removed = this->sender->zelNboAttrLogSaDel(out);
  EXPECT_EQ(removed.ptr(), &this->sending());
  EXPECT_EQ(this->pair.a->adapter(id), nullptr);
  // An output without a demultiplexer removes nothing.
  Ptr<Zel::NboAttrLog::Out> const loose = Zel::NboAttrLog::Out::outIs("loose");
  auto const elsewhere = this->sender->zelNboAttrLogSaIs(Bits(0), 0, loose, nullptr);
  EXPECT_EQ(this->sender->zelNboAttrLogSaDel(Ptr<Zel::NboAttrLog::Out const>(loose)), nullptr);
  EXPECT_EQ(this->sender->zelNboAttrLogSaDel(Ptr<Zel::NboAttrLog::Out const>()), nullptr);
  EXPECT_NE(this->sender->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(loose)), nullptr);
}

// Another adapter of the directory for a message channel: the given adapter's channel, or, for an
// adapter without one, one with a unified identifier.
TYPED_TEST(DirectoryAdapters, TheAdapterOfAMessageChannelIsAnotherOneOfThatChannel) {
  using Case = TypeParam;
  Zel::Testing::ConnectedPair second;
  auto const dir = Case::make("dir");
  auto const a = dir->zelNboAttrLogSaIs(Bits(0), 0, this->pair.outA, nullptr);
  auto const b = dir->zelNboAttrLogSaIs(Bits(0), 0, second.outA, nullptr);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), nullptr);  // no identifiers yet
  a->doAssignEntityId();
  b->doAssignEntityId();
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), b);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(b), a);
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  Zel::MsgChannel::Constrainer::ZelEntry another;
  a->msgChannelIs(&channel);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), nullptr);
  b->msgChannelIs(&channel);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), b);
  b->msgChannelIs(&another);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), nullptr);
  // Given none, one with another channel still qualifies by its unified identifier.
  a->msgChannelIs(nullptr);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), b);
  this->policy->hasUnifiedEntityId = [](StreamAdapter const&) { return false; };
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(a), nullptr);
  EXPECT_EQ(dir->zelNboAttrLogSaForMsgChannel(Ptr<Zel::Entity::ZelNboAttrLogSa>()), nullptr);
  b->msgChannelIs(nullptr);
}

// --- the notification switch and the deletion mark ---------------------------------------------------

TYPED_TEST(DirectoryAdapters, SwitchingNotificationOffTakesTheReactorOutOfTheListAndOnPutsItFirst) {
  using Case = TypeParam;
  using Calling = typename DirectoryLog<Case>::CallingReactor;
  this->mount();
  auto& adapter = this->sending();
  auto* const reactor = adapter.reactor();
  ASSERT_NE(reactor, nullptr);
  std::vector<std::string> order;
  adapter.hasNotificationActiveIs(false);
  EXPECT_FALSE(reactor->hasNotificationActive());
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
  auto const client = this->template registered<Calling>(this->sender);
  client->call = [&](Zel::Name) { order.push_back(this->inserts().empty() ? "client" : "client after insert"); };
  Case::file(*this->sender, "r0");
  EXPECT_TRUE(this->inserts().empty());
  EXPECT_EQ(order, std::vector<std::string>{"client"});

  adapter.hasNotificationActiveIs(true);
  EXPECT_TRUE(reactor->isRegisteredNotifiee());
  EXPECT_EQ(this->sender->zelNotifiees().head(), reactor);
  order.clear();
  Case::file(*this->sender, "r1");
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r1"});
  EXPECT_EQ(order, std::vector<std::string>{"client after insert"});

  // Switched from the reactor's side, the adapter follows.
  reactor->hasNotificationActiveIs(false);
  EXPECT_FALSE(adapter.hasNotificationActive());
  reactor->hasNotificationActiveIs(true);
  EXPECT_TRUE(adapter.hasNotificationActive());
  EXPECT_TRUE(reactor->isRegisteredNotifiee());
}

TYPED_TEST(DirectoryAdapters, TheDeletionMarkSwitchesBothOffAndBackOnlyTheReactor) {
  using Case = TypeParam;
  this->mount();
  auto& adapter = this->sending();
  auto* const reactor = adapter.reactor();
  adapter.zelDoZombieReactors(true);
  EXPECT_TRUE(adapter.zelMarkedForDeletion());
  EXPECT_TRUE(reactor->zelMarkedForDeletion());
  EXPECT_FALSE(adapter.hasNotificationActive());
  EXPECT_FALSE(reactor->hasNotificationActive());
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
  Case::file(*this->sender, "r0");
  EXPECT_TRUE(this->inserts().empty());

  adapter.zelDoZombieReactors(false);
  EXPECT_FALSE(adapter.zelMarkedForDeletion());
  EXPECT_FALSE(reactor->zelMarkedForDeletion());
  EXPECT_TRUE(reactor->hasNotificationActive());
  EXPECT_TRUE(reactor->isRegisteredNotifiee());
  EXPECT_FALSE(adapter.hasNotificationActive());
  adapter.hasNotificationActiveIs(true);
  EXPECT_TRUE(adapter.hasNotificationActive());
  Case::file(*this->sender, "r1");
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r1"});
}

// --- going first --------------------------------------------------------------------------------------------

// The adapter goes: its reactor leaves the list; the directory and its other reactors go on.
TYPED_TEST(DirectoryAdapters, AnAdapterThatGoesTakesItsReactorOffTheList) {
  using Case = TypeParam;
  auto const dir = Case::make("dir");
  auto const client = this->template registered<typename Case::Reactor>(dir);
  Ptr<Zel::Entity::ZelNboAttrLogSa> adapter = dir->zelNboAttrLogSaIs(Bits(0), 0, this->pair.outA, nullptr);
  EXPECT_EQ(this->listed(*dir), 2u);
  adapter = nullptr;
  EXPECT_EQ(this->listed(*dir), 1u);
  EXPECT_EQ(dir->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(this->pair.outA)), nullptr);
  Case::file(*dir, "r0");
  EXPECT_EQ(client->keys, std::vector<std::string>{"r0"});
  EXPECT_TRUE(this->tapA.headers.empty());
}

// A reactor held past its adapter serves nothing and does nothing when called.
TYPED_TEST(DirectoryAdapters, AReactorHeldPastItsAdapterDoesNothing) {
  using Case = TypeParam;
  using Reactor = typename DirectoryAdapters<Case>::Reactor;
  auto const dir = Case::make("dir");
  Ptr<Zel::Entity::ZelNboAttrLogSa> adapter = dir->zelNboAttrLogSaIs(Bits(0), 0, this->pair.outA, nullptr);
  Ptr<Reactor> const reactor(this->typed(adapter)->reactor());
  ASSERT_NE(reactor, nullptr);
  adapter = nullptr;
  EXPECT_EQ(reactor->zelRawReactor(), nullptr);
  EXPECT_EQ(reactor->zelReactor(), nullptr);
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
  reactor->onZeroReferences();
  reactor->onNotificationException(258);
  DirectoryLog<Case>::heard(*reactor, "r0");
  Case::file(*dir, "r0");
  EXPECT_TRUE(this->tapA.headers.empty());
}

// A marked reactor switched on again is on the list again; when its adapter goes it leaves the list,
// so that the next pass and the next lookup walk only reactors that live.
TYPED_TEST(DirectoryAdapters, AMarkedReactorLinkedAgainLeavesTheListWithItsAdapter) {
  using Case = TypeParam;
  auto const dir = Case::make("dir");
  auto const client = this->template registered<typename Case::Reactor>(dir);
  Ptr<Zel::Entity::ZelNboAttrLogSa> adapter = dir->zelNboAttrLogSaIs(Bits(0), 0, this->pair.outA, nullptr);
  auto* const reactor = this->typed(adapter)->reactor();
  this->typed(adapter)->zelDoZombieReactors(true);
  reactor->hasNotificationActiveIs(true);
  EXPECT_TRUE(reactor->isRegisteredNotifiee());
  EXPECT_TRUE(reactor->zelMarkedForDeletion());
  EXPECT_FALSE(adapter->hasNotificationActive());
  adapter = nullptr;
  EXPECT_EQ(this->listed(*dir), 1u);
  Case::file(*dir, "r0");
  EXPECT_EQ(dir->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(this->pair.outA)), nullptr);
  EXPECT_EQ(client->keys, std::vector<std::string>{"r0"});
  EXPECT_TRUE(this->tapA.headers.empty());
}

// A directory that goes while a weak adapter (held by its demultiplexer) and its reactor still name
// it: its last reference switches the reactor off, so that its records leave without a removal on the
// output, and what reaches the adapter afterwards does nothing.
TYPED_TEST(DirectoryAdapters, ADirectoryThatGoesBeforeItsWeakAdapterLeavesItHarmless) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  using Reactor = typename DirectoryAdapters<Case>::Reactor;
  auto dir = Case::make("dir");
  Ptr<Zel::Entity::ZelNboAttrLogSa> adapter =
      dir->zelNboAttrLogSaIs(Bits(StreamAdapter::weakRecordBit), 0, this->pair.outA, nullptr);
  adapter->doAssignEntityId();
  Zel::EntityId const id = adapter->entityId();
  ASSERT_EQ(this->pair.a->adapter(id), adapter);
  auto const record = Case::file(*dir, "r0");
  Case::file(*dir, "r1");
  auto* const weak = this->typed(adapter);
  Ptr<Reactor> const reactor(weak->reactor());
  this->quiet();
  dir = nullptr;
  EXPECT_EQ(weak->notifier(), nullptr);
  EXPECT_EQ(weak->zelNotifierEntity(), nullptr);
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_FALSE(reactor->hasNotificationActive());
  // The record its element adapter holds outlives the directory, without a parent.
  EXPECT_EQ(record->parentRaw(), nullptr);

  this->quiet();
  Log::write(*weak, "r0");
  EXPECT_TRUE(Log::walk(*weak));
  weak->handleAttrTransaction(258, StreamAdapter::AttrTransactionType::begin, 0);
  weak->handleAttrTransaction(258, StreamAdapter::AttrTransactionType::end, 0);
  weak->doSerializeOrphan();
  weak->doRemountSelf(Ptr<Zel::NboAttrLog::Out>());
  Log::heard(*reactor, "r0");
  reactor->onZeroReferences();
  EXPECT_TRUE(this->tapA.headers.empty());
  // A record from the peer for it is read and dropped.
  Ptr<Zel::NboAttrLog::Out> const& back = this->pair.outB;
  if constexpr (isPointerCase<Case>) {
    back->nextHeaderIs(Zel::NboAttrLog::MsgHeader{id.value(), 258, 1, 0, 0, 0});
    back << Zel::Connection::Out::beginToken << std::uint64_t{0x4241} << Zel::Connection::Out::endToken;
  } else {
    back->nextHeaderIs(Zel::NboAttrLog::MsgHeader{id.value(), 258, 1, 0, 151, 0});
    back << Zel::Connection::Out::beginToken << Zel::String8("r2");
    Log::argumentsWrite(back, {});
    back << Zel::EntityId(0x4241) << Zel::Connection::Out::endToken;
  }
  this->pair.b->flush();
  this->pair.a->processInput();
  adapter = nullptr;
  this->pair.a->reactorDel(id);
}

// A client reactor that holds the directory weakly forgets it when it goes, having heard every removal
// of an owning directory's records; a pointer directory lets go of its entries without a word.
TYPED_TEST(DirectoryAdapters, AWeakClientReactorForgetsTheDirectoryThatGoes) {
  using Case = TypeParam;
  auto dir = Case::make("dir");
  auto const client = this->template registered<typename Case::Reactor>(dir);
  client->isWeakReferenceIs(true);
  Case::file(*dir, "r0");
  client->keys.clear();
  dir = nullptr;
  EXPECT_EQ(client->keys, isPointerCase<Case> ? std::vector<std::string>{} : std::vector<std::string>{"r0"});
  EXPECT_EQ(client->notifierRaw(), nullptr);
}

} // namespace
} // namespace qurveltest::directories
