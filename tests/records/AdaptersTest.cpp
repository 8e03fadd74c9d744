// A record's adapters: looking one up by output (and where none answers), by message channel, and
// the adapter an entity held by reference keeps or replaces.
#include <support/RecordCases.h>
#include <support/RecordPair.h>
#include <support/RuntimeInternals.h>

#include <Zel/LineBlocks.h>
#include <Zel/Sanitized.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using namespace Zel;
using namespace qurveltest;
using Testing::ConnectedPair;
using Testing::PolicyScope;
using Testing::RecordingTap;

template <class Case>
class RecordAdapters : public RecordPair<Case> {};
TYPED_TEST_SUITE(RecordAdapters, RecordCases, RecordCaseNames);

TYPED_TEST(RecordAdapters, LookupsWithoutAnAnswer) {
  using Record = typename TypeParam::Record;
  Ptr<Record> const& a = this->a;
  Ptr<Entity::ZelNboAttrLogSa> const& adapterA = this->adapterA;
  this->mount();
  ConnectedPair other;
  Ptr<Entity::ZelNboAttrLogSa> const otherA = other.a->mountIs(Ptr<Entity>(a));
  other.pump();

  // A null output (without unified identifiers), and an output whose return direction has no
  // demultiplexer, have no adapter.
  this->policy->hasUnifiedEntityId = [](StreamAdapter const&) { return false; };
  Ptr<NboAttrLog::Out> const lone = NboAttrLog::Out::outIs("lone");
  for (Ptr<NboAttrLog::Out const> const& out : {Ptr<NboAttrLog::Out const>(), Ptr<NboAttrLog::Out const>(lone)}) {
    SCOPED_TRACE(out ? "lone output" : "null output");
    EXPECT_FALSE(a->zelNboAttrLogSa(out));
    EXPECT_FALSE(static_cast<Record const&>(*a).zelNboAttrLogSa(out));
    EXPECT_FALSE(a->zelNboAttrLogSaDel(out));
  }
  EXPECT_THROW(a->zelNboAttrLogSaIs(Entity::Zel_BitSet(0), 0, Ptr<NboAttrLog::Out>(), nullptr), RangeException);
  EXPECT_EQ(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(this->pair.outA)).ptr(), adapterA.ptr());

  // With unified identifiers a null output finds an adapter; the lone output still none.
  this->policy->hasUnifiedEntityId = [](StreamAdapter const&) { return true; };
  Ptr<Entity::ZelNboAttrLogSa> const unified = a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>());
  EXPECT_TRUE(unified.ptr() == adapterA.ptr() || unified.ptr() == otherA.ptr());
  EXPECT_FALSE(a->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(lone)));
  // The lookup for a message channel never answers the adapter it was given.
  for (auto const& given : {adapterA, otherA}) {
    Ptr<Entity::ZelNboAttrLogSa> const found = a->zelNboAttrLogSaForMsgChannel(given);
    EXPECT_NE(found.ptr(), given.ptr());
  }
  EXPECT_FALSE(a->zelNboAttrLogSaForMsgChannel(Ptr<Entity::ZelNboAttrLogSa>()));
}

// A tap that runs `action` once, at the first record header written to its output.
struct ActingTap : RecordingTap {
  std::function<void()> action;
  void onHeader(NboAttrLog::MsgHeader const& header) override {
    RecordingTap::onHeader(header);
    if (auto run = std::exchange(action, nullptr)) run();
  }
};

// An adapter and its reactor are one allocation. An adapter that goes while a notification pass
// still holds its reactor leaves the reactor to the pass, which passes over it; the last holder
// frees both (the sanitizer build checks that nothing is touched after that, or leaked).
TYPED_TEST(RecordAdapters, AnAdapterThatGoesDuringAPassLeavesItsReactorToThePass) {
  using Case = TypeParam;
  Ptr<typename Case::Record> const& a = this->a;
  this->mount();
  // A second output's adapter: its reactor heads the record's list, ahead of adapterA's.
  ConnectedPair other;
  Ptr<Entity::ZelNboAttrLogSa> const otherA = other.a->mountIs(Ptr<Entity>(a));
  other.pump();
  ASSERT_EQ(a->zelNotifiees().head()->zelRawReactor(), otherA.ptr());
  ASSERT_EQ(a->zelNotifiees().memberCount(), 2u);

  // While the first reactor writes, adapterA is taken off its output and let go.
  ActingTap tap;
  bool removedInPass = false;
  tap.action = [&] {
    removedInPass = Expect::depth() > 0;
    EXPECT_EQ(a->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(this->pair.outA)).ptr(), this->adapterA.ptr());
    this->adapterA = nullptr;
  };
  other.outA->tapIs(&tap);
  this->tapA.clear();
  Case::markReady(*a);
  other.outA->tapIs(nullptr);
  EXPECT_TRUE(removedInPass);
  EXPECT_TRUE(Case::ready(*a));
  EXPECT_FALSE(tap.headers.empty());
  EXPECT_TRUE(this->tapA.headers.empty());  // the gone adapter's reactor was passed over
  EXPECT_EQ(a->zelNotifiees().memberCount(), 1u);

  // The record's next change reaches the adapter that stays.
  tap.clear();
  other.outA->tapIs(&tap);
  Case::changeAll(*a);
  other.outA->tapIs(nullptr);
  EXPECT_TRUE(Case::changedAll(*a));
  EXPECT_FALSE(tap.headers.empty());
  EXPECT_TRUE(this->tapA.headers.empty());
}

// A reactor held past its adapter's end stays a valid reactor that serves nobody: off the record's
// list, without a notifier, and freed (with the adapter's allocation) when its holder lets go.
TYPED_TEST(RecordAdapters, AReactorHeldPastItsAdapterServesNobody) {
  using Case = TypeParam;
  Ptr<typename Case::Record> const& a = this->a;
  this->mount();
  Ptr<PtrInterface::NotifieeConst> held(this->sideA().reactor());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->zelRawReactor(), this->adapterA.ptr());
  EXPECT_TRUE(a->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(this->pair.outA)));
  this->adapterA = nullptr;
  EXPECT_EQ(held->references(), 1u);
  EXPECT_FALSE(held->isRegisteredNotifiee());
  EXPECT_EQ(held->notifierRaw(), nullptr);
  EXPECT_EQ(held->zelRawReactor(), nullptr);
  EXPECT_EQ(a->zelNotifiees().memberCount(), 0u);
  this->tapA.clear();
  Case::markReady(*a);
  EXPECT_TRUE(Case::ready(*a));
  EXPECT_TRUE(this->tapA.headers.empty());
  held = nullptr;
  Case::changeAll(*a);
  EXPECT_TRUE(Case::changedAll(*a));
}

// An adapter and its reactor take whole cache lines, so that both come from line blocks.
TYPED_TEST(RecordAdapters, AnAdapterIsWholeLines) {
  using Adapter = typename RecordPair<TypeParam>::Adapter;
  EXPECT_EQ(sizeof(Adapter) % LineBlocks::lineSize, 0u) << sizeof(Adapter);
  EXPECT_LE(sizeof(Adapter), LineBlocks::largestSlot);
}

// An adapter's reactor finds its adapter from where it lies in it. One made by its maker, on its
// own, serves the adapter it was given until let go, and frees its own allocation; one made
// anywhere else is refused rather than left serving whatever its place suggests.
TYPED_TEST(RecordAdapters, AnAdaptersReactorMadeOnItsOwnServesTheGivenAdapter) {
  using Adapter = typename RecordPair<TypeParam>::Adapter;
  using Reactor = typename Adapter::ZelNboAttrLogSaAdapter_;
  this->mount();
  Ptr<Adapter> const adapter(&this->sideA());
  EXPECT_EQ(this->sideA().reactor()->served(), adapter.ptr());

  Ptr<Reactor> made = Reactor::ZelNboAttrLogSaAdapter_Is(this->a, adapter);
  EXPECT_EQ(made->zelRawReactor(), adapter.ptr());
  EXPECT_TRUE(made->hasNotificationActive());
  EXPECT_EQ(made->notifierRaw(), this->a.ptr());
  made->zelReactorAdapterIs(static_cast<Adapter*>(nullptr));
  EXPECT_EQ(made->zelRawReactor(), nullptr);
  made->zelReactorAdapterIs(adapter.ptr());
  EXPECT_EQ(made->served(), adapter.ptr());
  made = nullptr;

  EXPECT_THROW(Ptr<Reactor>(new Reactor(this->a, adapter.ptr())), InternalException);
  // The adapter's own reactor serves its adapter or nothing.
  Ptr<Adapter> const other(&static_cast<Adapter&>(*this->adapterB));
  EXPECT_THROW(this->sideA().reactor()->zelReactorAdapterIs(other.ptr()), InternalException);
  EXPECT_EQ(this->sideA().reactor()->served(), adapter.ptr());
}

// An entity held by reference keeps an adapter of its own class; one of another class (a plain
// adapter the entity base made) goes, and the new one takes its place in the demultiplexer.
TEST(EntityAdapters, OnlyTheEntitysOwnAdapterClassIsReused) {
  PolicyScope policy;
  ConnectedPair pair;
  Ptr<Fru::Gpo> const gpo(new Fru::Gpo(Name("gpo0")));
  auto const mask = Entity::Zel_BitSet(StreamAdapter::outputEnabledBit);
  Ptr<Entity::ZelNboAttrLogSa> plain = gpo->Entity::zelNboAttrLogSaIs(mask, 0, pair.outA, nullptr);
  plain->doAssignEntityId();
  EntityId const plainId = plain->entityId();
  ASSERT_TRUE(plainId.assigned());
  ASSERT_EQ(pair.a->adapter(plainId).ptr(), plain.ptr());
  StreamAdapter const* const plainRaw = plain.ptr();
  plain = nullptr;  // the demultiplexer holds it now

  Ptr<Entity::ZelNboAttrLogSa> const named = gpo->zelNboAttrLogSaIs(mask, 0, pair.outA, nullptr);
  EXPECT_NE(named.ptr(), plainRaw);
  EXPECT_TRUE(isNamedEntityAdapter<Fru::Gpo>(named.ptr()));
  EXPECT_FALSE(pair.a->adapter(plainId));  // taken out of the table
  EXPECT_EQ(gpo->zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(pair.outA)).ptr(), named.ptr());

  // Its own class is kept, with the mask brought up to date.
  auto const wider = Entity::Zel_BitSet(StreamAdapter::outputEnabledBit | StreamAdapter::readOnlyBit);
  Ptr<Entity::ZelNboAttrLogSa> const again = gpo->zelNboAttrLogSaIs(wider, 0, pair.outA, nullptr);
  EXPECT_EQ(again.ptr(), named.ptr());
  // The new one writes the entity's creation record: its type path and its name.
  RecordingTap tap;
  pair.outA->tapIs(&tap);
  named->doAssignEntityId();
  pair.a->orphanIs(Ptr<StreamAdapter>(named));
  pair.a->flush();
  pair.outA->tapIs(nullptr);
  EXPECT_NE(std::find(tap.events.begin(), tap.events.end(), "type:Fru::Gpo"), tap.events.end());
  EXPECT_NE(std::find(tap.events.begin(), tap.events.end(), "str:gpo0"), tap.events.end());
}

// An adapter's slot in the line blocks is poisoned once the adapter goes, so that the sanitizer build
// reports a use of it after that, as the global heap's would; elsewhere nothing would report it.
TEST(RecordAdapterDeathTest, AUseOfAnAdapterThatWentIsReportedUnderAddressSanitizer) {
  if (!addressSanitized) GTEST_SKIP() << "only AddressSanitizer reports a use after free";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ConnectedPair pair;
  Ptr<QurvelStatusCase::Record> const record = QurvelStatusCase::make();
  Entity::ZelNboAttrLogSa* const adapter = pair.a->mountIs(Ptr<Entity>(record)).ptr();
  pair.pump();
  std::size_t const inUse = LineBlocks::slotsInUse();
  ASSERT_EQ(record->zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(pair.outA)).ptr(), adapter);
  ASSERT_LT(LineBlocks::slotsInUse(), inUse);  // its slot went back
  // Poisoned, or gone with its block. Where UndefinedBehaviorSanitizer checks the call's dynamic
  // type too (clang's vptr check), it reports the object that is no longer there first.
  EXPECT_DEATH(static_cast<void>(adapter->entityId()),
               "AddressSanitizer: (use-after-poison|heap-use-after-free)|does not point to an object of type");
}

} // namespace
