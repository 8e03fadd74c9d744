// A directory's resynchronisation, owning or pointer alike: the walk that sends the whole collection
// between a begin and an end marker, in slices resumed at a bookmarked key, then the dirty keys; the
// flow-out pass around it (pending aborts first, the deferred bit, what it answers); freeResyncState
// and the walk of an instantiation. Also what a receiving end holds afterwards, when the output had
// no room for an element, when an element could not be written, and when the collection changed
// between slices.
#include <support/PointerCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Ptr;
using Zel::StreamAdapter;
using Zel::Testing::raised;

template <class Case>
class DirectoryResync : public KeyedEnds<Case> {
protected:
  // Records e0 .. e<n-1> on the sending end, each of its own variant.
  void filed(unsigned n) {
    for (unsigned i = 0; i < n; ++i) Case::file(*this->sender, Zel::Name(("e" + std::to_string(i)).c_str()), i);
  }
  // The sending end's names in its collection's order.
  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (auto at = Case::iter(*this->sender); at; at.advance()) names.push_back(at->name().string().stdString());
    return names;
  }
  // A state of the sending adapter that the test's own steps drive: installed, its instantiation
  // done, standing on the collection.
  auto* state(Zel::AttributeId start) {
    this->pair.a->createFlowOut(Ptr<StreamAdapter>(this->adapterA), Zel::ConnectDesc(), false, start);
    auto* const made = this->sendingFlowOut();
    made->instantiatedIs(true);
    made->attrIdIs(258);
    return made;
  }
  Zel::AttributeId step(Zel::AttributeId id = 258) { return this->sending().handleAttrFlowOut(id); }
  // Side b reads what side a wrote, without running side a's passes.
  void delivered() {
    this->pair.a->flush();
    this->received();
  }
  // The names of the receiving end.
  std::vector<std::string> held() const {
    std::vector<std::string> names;
    for (auto at = Case::iter(*this->receiver); at; at.advance()) names.push_back(at->name().string().stdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  // The output has no room once, for the second element, while the policy lets the passes go on.
  void noRoomOnceForTheSecondElement() {
    this->policy->continueFlowOut = [](StreamAdapter const&) { return true; };
    refused = false;
    this->pair.outA->sufficientBufferHookIs([this] {
      if (refused || this->inserts().size() != 1) return true;
      refused = true;
      return false;
    });
  }
  // After that: every element went out, the receiving end holds them all, no key is left dirty.
  void expectEverythingSent(typename DirectoryEnds<Case>::FlowOut& state) {
    EXPECT_TRUE(refused);
    EXPECT_EQ(sorted(this->inserts()), sorted(order()));
    EXPECT_EQ(held(), sorted(order()));
    EXPECT_TRUE(DirectoryLog<Case>::dirtyKeys(state).empty());
    this->pair.outA->sufficientBufferHookIs(nullptr);
  }
  bool refused = false;

  // The policy's continueFlowOut says no once every `slice` elements side a's tap shows.
  void slicesOf(std::size_t slice) {
    this->policy->continueFlowOut = [this, slice, last = std::size_t{0}](StreamAdapter const&) mutable {
      std::size_t const sent = this->inserts().size();
      if (sent - last < slice) return true;
      last = sent;
      return false;
    };
  }
};
TYPED_TEST_SUITE(DirectoryResync, KeyedCases, DirectoryCaseNames);

// --- the walk, a pass at a time -------------------------------------------------------------------

TYPED_TEST(DirectoryResync, AnEmptyCollectionGoesOutAsABeginAndAnEndMarker) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  auto* const state = this->state(0);
  EXPECT_FALSE(Log::synced(*state));
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Log::synced(*state));
  EXPECT_FALSE(state->hasDirtyAttributes());
  // Synced for good: a second pass sends nothing.
  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_TRUE(this->tapA.headers.empty());
}

TYPED_TEST(DirectoryResync, FiveElementsTwoAPassGoOutInSlicesResumedAtTheBookmark) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(5);
  this->pair.pump();
  std::vector<std::string> const order = this->order();
  auto* const state = this->state(0);
  this->quiet();
  int asked = 0;
  this->policy->continueFlowOut = [&](StreamAdapter const&) { return ++asked % 2 != 0; };

  EXPECT_EQ(this->step(), 258);
  EXPECT_EQ(this->markers(), std::vector<std::string>{"begin"});
  EXPECT_EQ(this->inserts(), (std::vector<std::string>{order[0], order[1]}));
  EXPECT_TRUE(state->nameBookmarkSet());
  EXPECT_FALSE(Log::synced(*state));

  this->quiet();
  EXPECT_EQ(this->step(), 258);
  EXPECT_TRUE(this->markers().empty());  // no second begin marker
  EXPECT_EQ(this->inserts(), (std::vector<std::string>{order[2], order[3]}));

  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->inserts(), std::vector<std::string>{order[4]});
  EXPECT_EQ(this->markers(), std::vector<std::string>{"end"});
  EXPECT_TRUE(Log::synced(*state));
  EXPECT_FALSE(state->nameBookmarkSet());
  this->delivered();
  EXPECT_EQ(this->held(), this->sorted(order));
}

// The output says no right after the last element: the end marker goes out in the same pass, which
// answers 0 with no key dirty, and 258 with one, which the next pass drains.
TYPED_TEST(DirectoryResync, TheEndMarkerFollowsTheLastElementWhateverTheOutputSays) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(2);
  this->pair.pump();
  auto* const state = this->state(0);
  this->quiet();
  this->slicesOf(2);
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->inserts().size(), 2u);
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Log::synced(*state));
}

TYPED_TEST(DirectoryResync, AfterTheEndMarkerADirtyKeyIsLeftForTheNextPass) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(2);
  this->pair.pump();
  auto* const state = this->state(0);
  Log::dirtyIs(*state, "gone", true);
  this->quiet();
  this->slicesOf(2);
  EXPECT_EQ(this->step(), 258);
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Log::synced(*state));
  EXPECT_TRUE(this->deletes().empty());
  this->policy->continueFlowOut = nullptr;
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->deletes(), std::vector<std::string>{"gone"});
  EXPECT_TRUE(Log::dirtyKeys(*state).empty());
}

// An element that cannot be written now (no identifier yet) stops the walk on itself: its name is
// the bookmark, its key is dirty and the pass answers 258; the next pass writes it first.
TYPED_TEST(DirectoryResync, AnElementWithoutAnIdentifierStopsTheWalkOnItself) {
  using Log = DirectoryLog<TypeParam>;
  // Filed before the sending end mounted, synced from the start: no element has an identifier yet.
  this->mountReceiver();
  this->filed(3);
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender), -1);
  this->pair.pump();
  std::vector<std::string> const order = this->order();
  std::string const blocked = order[1];
  bool available = false;
  this->policy->entityIdAvailable = [&](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return available || entity.name().string().stdString() != blocked;
  };
  auto* const state = this->state(0);
  this->quiet();
  EXPECT_EQ(this->step(), 258);
  EXPECT_EQ(this->inserts(), std::vector<std::string>{order[0]});
  EXPECT_EQ(Log::dirtyKeys(*state), std::vector<std::string>{blocked});
  ASSERT_TRUE(state->nameBookmarkSet());
  EXPECT_EQ(Zel::NboAttrLog::zelFlowOutBookmarkDeq<Zel::Name>(state), Zel::Name(blocked.c_str()));
  Zel::NboAttrLog::zelFlowOutBookmarkEnq<Zel::Name>(state, Zel::Name(blocked.c_str()));
  // Still none: the pass clears the deferred bit, tries again and stops again.
  this->quiet();
  EXPECT_EQ(this->step(), 258);
  EXPECT_TRUE(this->inserts().empty());
  available = true;
  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->inserts(), (std::vector<std::string>{order[1], order[2]}));
  EXPECT_TRUE(Log::dirtyKeys(*state).empty());
  EXPECT_EQ(this->markers(), std::vector<std::string>{"end"});
  this->delivered();
  EXPECT_EQ(this->held(), this->sorted(order));
}

TYPED_TEST(DirectoryResync, ADirtyKeyWhoseRecordIsGoneGoesOutAsARemoval) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  this->filed(2);
  this->pair.pump();
  auto* const state = this->state(0x7fffffff);
  Case::del(*this->sender, "e0");
  this->quiet();
  Log::dirtyIs(*state, "e0", true);
  Log::dirtyIs(*state, "e1", true);
  std::uint32_t const reads = this->sender->readCount();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->deletes(), std::vector<std::string>{"e0"});
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"e1"});
  EXPECT_TRUE(this->markers().empty());  // synced: no walk
  EXPECT_TRUE(Log::dirtyKeys(*state).empty());
  EXPECT_GE(this->sender->readCount(), reads + 2);  // each key looked up anew
  this->delivered();
  EXPECT_EQ(this->held(), std::vector<std::string>{"e1"});
}

// The drain asks the output before each key; the keys it did not reach stay dirty.
TYPED_TEST(DirectoryResync, TheDrainStopsWhenTheOutputTakesNoMore) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(3);
  this->pair.pump();
  auto* const state = this->state(0x7fffffff);
  for (char const* key : {"e0", "e1", "e2"}) Log::dirtyIs(*state, key, true);
  this->quiet();
  this->slicesOf(1);
  EXPECT_EQ(this->step(), 258);
  EXPECT_EQ(this->inserts().size(), 1u);
  EXPECT_EQ(Log::dirtyKeys(*state).size(), 2u);
  this->policy->continueFlowOut = nullptr;
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->inserts().size(), 3u);
}

// --- the pass ---------------------------------------------------------------------------------------

TYPED_TEST(DirectoryResync, PendingAbortsGoOutFirstWhereverThePassStarts) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(1);
  this->pair.pump();
  struct Row {
    Zel::AttributeId start;
    Zel::AttributeId answer;
    bool walks;
  };
  for (Row const row : {Row{300, 0, false}, Row{258, 0, true}, Row{1, 0, true}}) {
    SCOPED_TRACE(row.start);
    auto* const state = this->state(0);
    state->pendingAbortIs(258, true);
    state->pendingAbortIs(261, true);
    this->quiet();
    EXPECT_EQ(this->step(row.start), row.answer);
    std::vector<std::string> expected = {"sendTransactionMarker(258,1,0)", "sendTransactionMarker(261,1,0)"};
    if (row.walks) expected.insert(expected.end(), {"sendTransactionMarker(258,0,0)", "sendTransactionMarker(258,2,0)"});
    std::vector<std::string> sent;
    for (std::string const& entry : this->policy->log) {
      if (entry.rfind("sendTransactionMarker(", 0) == 0) sent.push_back(entry);
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(state->pendingAbortCount(), 0u);
    EXPECT_EQ(this->markers().front(), "abort");
    EXPECT_EQ(Log::synced(*state), row.walks);
    EXPECT_EQ(this->inserts().size(), row.walks ? 1u : 0u);
    this->pair.a->flowOutInstall(&this->sending(), Ptr<Zel::NboAttrLog::FlowOut>());
  }
}

// Without a state a pass has nothing of the collection to send, and says so.
TYPED_TEST(DirectoryResync, APassWithoutAStateAnswersZero) {
  this->mount();
  this->filed(1);
  ASSERT_EQ(this->sendingFlowOut(), nullptr);
  this->quiet();
  for (Zel::AttributeId id : {1, 258, 300}) EXPECT_EQ(this->step(id), 0) << id;
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_FALSE(this->sending().flagsHave(StreamAdapter::scheduledFlowOutBit));
}

// The walk's own tests, before it writes anything; a pass whose walk must come back answers 258.
TYPED_TEST(DirectoryResync, TheWalkWritesNothingWhileTheAdapterMayNotWrite) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(2);
  this->pair.pump();
  struct Row {
    char const* what;
    std::uint32_t set;
    std::uint32_t cleared;
    bool flowIn;
    bool done;
  };
  std::vector<Row> const rows = {
      {"quiet", StreamAdapter::syncModeBit, 0, false, false},
      {"the collection being received", 0, 0, true, false},
      {"a child resynchronising", StreamAdapter::childResyncBit, 0, false, true},
      {"suppressed", StreamAdapter::suppressionBit, 0, false, true},
      {"output not enabled", 0, StreamAdapter::outputEnabledBit, false, true},
      {"a received record being applied", StreamAdapter::echoBit, 0, true, true},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    auto* const state = this->state(0);
    auto& adapter = this->sending();
    this->policy->handlingFlowInFor = [&](StreamAdapter const&, Zel::AttributeId id) { return row.flowIn && id == 258; };
    adapter.frameworkFlagIs(row.set, true);
    adapter.frameworkFlagIs(row.cleared, false);
    this->quiet();
    EXPECT_EQ(Log::walk(adapter), row.done);
    EXPECT_TRUE(this->tapA.headers.empty());
    EXPECT_FALSE(state->nameBookmarkSet());
    EXPECT_FALSE(Log::synced(*state));
    if (!row.done) {
      EXPECT_EQ(this->step(), 258);
    }
    EXPECT_TRUE(this->tapA.headers.empty());
    adapter.frameworkFlagIs(row.set, false);
    adapter.frameworkFlagIs(row.cleared, true);
    this->policy->handlingFlowInFor = nullptr;
    this->pair.a->flowOutInstall(&adapter, Ptr<Zel::NboAttrLog::FlowOut>());
  }
  // A read-only output that cannot be made writable: the read-only error, naming the collection.
  auto* const state = this->state(0);
  this->sending().frameworkFlagIs(StreamAdapter::readOnlyBit, true);
  this->quiet();
  EXPECT_EQ(raised<Zel::ReadOnlyException>([&] { Log::walk(this->sending()); }),
            "attribute log output is read-only: " + this->sender->fullName().stdString() + " attribute " +
                Log::collectionName);
  EXPECT_TRUE(this->tapA.headers.empty());
  EXPECT_FALSE(state->nameBookmarkSet());
  this->sending().frameworkFlagIs(StreamAdapter::readOnlyBit, false);
}

// While the framework holds the walk back (data bit 0x04) no element goes out: only the end marker.
TYPED_TEST(DirectoryResync, AWalkHeldBackSendsTheEndMarkerAlone) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(2);
  this->pair.pump();
  auto* const state = this->state(0);
  state->zelDataBitsIs(Zel::NboAttrLog::FlowOut::noCollectionWalkBit);
  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->markers(), std::vector<std::string>{"end"});
  EXPECT_TRUE(this->inserts().empty());
  EXPECT_TRUE(Log::synced(*state));
}

// --- freeResyncState and the instantiation ----------------------------------------------------------------

TYPED_TEST(DirectoryResync, FreeingResyncStateMakesTheNextWalkStartAgain) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  this->filed(3);
  this->pair.pump();
  std::vector<std::string> const order = this->order();
  auto* const state = this->state(0);
  Log::dirtyIs(*state, "k", true);
  this->slicesOf(1);
  EXPECT_EQ(this->step(), 258);
  ASSERT_TRUE(state->nameBookmarkSet());
  // Standing on another attribute, the state keeps its bookmark.
  state->attrIdIs(261);
  this->sending().freeResyncState(Ptr<Zel::NboAttrLog::FlowOut>(state));
  EXPECT_TRUE(state->nameBookmarkSet());
  state->attrIdIs(258);
  this->sending().freeResyncState(Ptr<Zel::NboAttrLog::FlowOut>(state));
  EXPECT_FALSE(state->nameBookmarkSet());
  EXPECT_EQ(Log::dirtyKeys(*state), std::vector<std::string>{"k"});
  EXPECT_FALSE(Log::synced(*state));
  this->policy->continueFlowOut = nullptr;
  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(this->inserts(), order);
}

// A pointer directory's instantiation writes none of its references: they reach the output through
// the flow-out step.
TYPED_TEST(DirectoryResync, AnInstantiationWithoutAStateWritesAnOwnersElementsWithoutMarkers) {
  this->mount();
  this->filed(3);
  this->pair.pump();
  std::vector<std::string> const order = this->order();
  this->quiet();
  this->slicesOf(1);  // not asked
  this->sending().zelInstantiateSerialize();
  EXPECT_EQ(this->inserts(), isPointerCase<TypeParam> ? std::vector<std::string>{} : order);
  EXPECT_TRUE(this->markers().empty());
  EXPECT_EQ(this->sendingFlowOut(), nullptr);
  EXPECT_EQ(loggedCount("continueFlowOut"), 0u);
}

// A mount's first pass sends the collection once, between one begin and one end marker. The
// receiving end holds the collection once, whatever it held before.
TYPED_TEST(DirectoryResync, AMountsFirstPassLeavesTheReceiverEqualToTheSender) {
  using Case = TypeParam;
  Case::file(*this->receiver, "stale", 1);
  this->mountReceiver();
  this->filed(3);
  this->quiet();
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender));
  std::vector<std::string> const order = this->order();
  std::vector<std::string> const markers = this->markers();
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers, (std::vector<std::string>{"begin", "end"}));
  this->pair.pump();
  EXPECT_EQ(this->held(), this->sorted(order));
  for (auto at = Case::iter(*this->sender); at; at.advance()) {
    EXPECT_EQ(Case::find(*this->receiver, at->name())->lane(), filedRecord(*at)->lane());
  }
}

// --- what the receiver holds -----------------------------------------------------------------------------

// The output has no room for the second element once, while the pass may go on: the element is kept
// dirty and the walk stays on it, so that all three go out between the markers and the receiving end
// keeps all three at the end marker.
TYPED_TEST(DirectoryResync, AnElementTheOutputHadNoRoomForIsSentBeforeTheEndMarker) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->pair.a->adapterFrameworkBitsIs(0);  // the standing discipline asks for room
  this->mount();
  this->filed(3);
  this->pair.pump();
  ASSERT_EQ(this->held().size(), 3u);
  auto* const state = this->sendingFlowOut();
  ASSERT_NE(state, nullptr);
  Log::syncedIs(*state, false);
  state->attrIdIs(258);
  this->quiet();
  this->noRoomOnceForTheSecondElement();
  this->pair.pump();
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  this->expectEverythingSent(*state);
}

// The same for dirty keys: a key the output had no room for stays dirty and goes out next.
TYPED_TEST(DirectoryResync, ADirtyKeyTheOutputHadNoRoomForIsNotDropped) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->pair.a->adapterFrameworkBitsIs(0);
  this->mount();
  this->policy->prepareImmediateTransmission = [](StreamAdapter const&, Zel::AttributeId, bool) { return false; };
  this->filed(3);
  auto* const state = this->sendingFlowOut();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(Log::dirtyKeys(*state).size(), 3u);
  this->policy->prepareImmediateTransmission = nullptr;
  this->noRoomOnceForTheSecondElement();
  this->pair.pump();
  this->expectEverythingSent(*state);
}

// The bookmarked element is removed between two slices: the walk resumes at its place and skips none
// of the elements that stay.
TYPED_TEST(DirectoryResync, ARemovedBookmarkSkipsNoElementThatStays) {
  using Case = TypeParam;
  this->mount();
  this->filed(6);
  this->pair.pump();
  std::vector<std::string> const order = this->order();
  this->state(0);
  this->quiet();
  this->slicesOf(2);
  EXPECT_EQ(this->step(), 258);
  ASSERT_EQ(this->inserts().size(), 2u);
  this->policy->continueFlowOut = nullptr;
  Case::del(*this->sender, Zel::Name(order[2].c_str()));
  EXPECT_EQ(this->deletes(), std::vector<std::string>{order[2]});
  EXPECT_EQ(this->step(), 0);
  std::vector<std::string> expected = order;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(this->inserts(), expected);
  this->delivered();
  EXPECT_EQ(this->held(), this->sorted(expected));
}

// An output that refuses the end marker: the state stays unsynced, so that the next walk sends the
// collection and its end marker again, and the receiving end lets go of what the sender no longer has.
TYPED_TEST(DirectoryResync, AnEndMarkerTheOutputRefusedIsSentByTheNextWalk) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  struct RefusingTap : Zel::Testing::RecordingTap {
    bool armed = false;
    void onHeader(Zel::NboAttrLog::MsgHeader const& h) override {
      RecordingTap::onHeader(h);
      if (!armed || h.attrId != Zel::NboAttrLog::Demuxer::transactionMarkerId) return;
      armed = false;
      Zel::throwAttrLogRecordException("attribute log: output refused the record");
    }
  };
  Case::file(*this->receiver, "stale", 1);
  this->mountReceiver();
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender), -1);
  this->pair.pump();
  this->filed(2);
  this->pair.pump();
  ASSERT_EQ(this->held(), (std::vector<std::string>{"e0", "e1", "stale"}));
  auto* const state = this->state(0);
  // The walk's first slice, after its begin marker; the second reaches the end of the collection,
  // and the output refuses the end marker.
  this->slicesOf(1);
  EXPECT_EQ(this->step(), 258);
  this->policy->continueFlowOut = nullptr;
  RefusingTap refusing;
  refusing.armed = true;
  this->pair.outA->tapIs(&refusing);
  EXPECT_THROW(this->step(), Zel::AttrLogRecordException);
  EXPECT_EQ(writes(refusing, 258).size(), 1u);
  EXPECT_FALSE(Log::synced(*state));
  EXPECT_TRUE(state->hasDirtyAttributes());
  this->pair.outA->tapIs(&this->tapA);
  this->quiet();
  EXPECT_EQ(this->step(), 0);
  EXPECT_EQ(this->markers(), (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Log::synced(*state));
  this->delivered();
  EXPECT_EQ(this->held(), (std::vector<std::string>{"e0", "e1"}));
}

// --- the framework's passes ---------------------------------------------------------------------------------

// A pass whose steps each write a slice goes on while the output takes more: a slice resumed at the
// collection is progress, not a step stuck where it was entered.
TYPED_TEST(DirectoryResync, APassGoesOnWhileEachResumedSliceWritesSomething) {
  this->mountReceiver();
  this->filed(7);
  this->quiet();
  this->slicesOf(2);
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender));
  EXPECT_EQ(this->pair.a->state(), Zel::NboAttrLog::Demuxer::State::synchronised);
  EXPECT_EQ(this->pair.a->flowOutSuspends(), 0u);
  EXPECT_EQ(this->markers().back(), "end");
  this->policy->continueFlowOut = nullptr;
  this->pair.pump();
  EXPECT_EQ(this->held(), this->sorted(this->order()));
}

// A step that writes nothing and stays where it was entered still ends the pass, which comes back
// once the element can be written.
TYPED_TEST(DirectoryResync, APassWhoseStepWritesNothingIsSuspended) {
  this->mountReceiver();
  this->filed(3);
  bool available = false;
  this->policy->entityIdAvailable = [&](Zel::Entity const& entity, Zel::NboAttrLog::Out const&) {
    return available || !dynamic_cast<typename TypeParam::Record const*>(&entity);
  };
  this->adapterA = this->pair.a->mountIs(Ptr<Zel::Entity>(this->sender));
  EXPECT_NE(this->pair.a->state(), Zel::NboAttrLog::Demuxer::State::synchronised);
  EXPECT_GE(this->pair.a->flowOutSuspends(), 1u);
  EXPECT_TRUE(this->inserts().empty());
  this->pair.pump();
  EXPECT_TRUE(this->held().empty());
  available = true;
  this->pair.pump();
  EXPECT_EQ(this->held(), this->sorted(this->order()));
}

// A FlowOut asked for while a walk is suspended is that walk's: its bookmark and its dirty keys stay.
TYPED_TEST(DirectoryResync, AFlowOutAskedForDuringASuspendedWalkIsTheWalksOwn) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  this->filed(4);
  this->pair.pump();
  auto* const state = this->state(0);
  Log::dirtyIs(*state, "k", true);
  this->slicesOf(1);
  EXPECT_EQ(this->step(), 258);
  ASSERT_TRUE(state->nameBookmarkSet());
  this->policy->continueFlowOut = nullptr;
  // The on-demand writer without room asks the demultiplexer for a FlowOut.
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::file(*this->sender, "late", 1);
  this->pair.outA->sufficientBufferHookIs(nullptr);
  EXPECT_EQ(this->sendingFlowOut(), state);
  EXPECT_TRUE(state->nameBookmarkSet());
  EXPECT_EQ(this->sorted(Log::dirtyKeys(*state)), (std::vector<std::string>{"k", "late"}));
  EXPECT_FALSE(Log::synced(*state));
  this->pair.pump();
  EXPECT_EQ(this->held(), this->sorted(this->order()));
}

// --- the configuration records' own state ------------------------------------------------------------------

// The configuration directories' records travel with what they hold of their own: the SerDes children
// of the base and BCM84328 records, the settings of the 10GBASE-T record (which owns no children), on a
// receiver that mounted late and on one that hears the changes as they come.
template <class Case>
struct OwnState;
template <class R>
struct SerdesState {
  static void change(R& record) {
    record.lineSerdesConfigIs(true, false, Hardware::Qurvel::SerdesDriveParams{1, 2, 3},
                              Hardware::Qurvel::SerdesDriveParams{4, 5, 6});
    record.systemSerdesConfigIs(false, true, Hardware::Qurvel::SerdesDriveParams{7, 8, 9},
                                Hardware::Qurvel::SerdesDriveParams{10, 11, 12});
  }
  static void expectEqual(R const& sent, R const& copy) {
    ASSERT_NE(copy.lineSerdesConfig(), nullptr);
    ASSERT_NE(copy.systemSerdesConfig(), nullptr);
    EXPECT_EQ(copy.lineSerdesConfig()->txPolarityInverted(), sent.lineSerdesConfig()->txPolarityInverted());
    EXPECT_EQ(copy.lineSerdesConfig()->serdesParams(), sent.lineSerdesConfig()->serdesParams());
    EXPECT_EQ(copy.systemSerdesConfig()->rxPolarityInverted(), sent.systemSerdesConfig()->rxPolarityInverted());
    EXPECT_EQ(copy.systemSerdesConfig()->overrideSerdesParams(), sent.systemSerdesConfig()->overrideSerdesParams());
    EXPECT_EQ(copy.lineSerdesConfig()->parentRaw(), &copy);
  }
};
template <>
struct OwnState<BcmConfigDirCase> : SerdesState<Hardware::Qurvel::QurvelConfig> {};
template <>
struct OwnState<Bcm84328ConfigDirCase> : SerdesState<Hardware::Qurvel::Bcm84328Config> {};
template <>
struct OwnState<Bcm10GBaseTConfigDirCase> {
  static void change(Hardware::Qurvel::Bcm10GBaseTConfig& record) {
    record.fapIdIs(9);
    record.upperTempBoundIs(Units::Celsius(99.5));
  }
  static void expectEqual(Hardware::Qurvel::Bcm10GBaseTConfig const& sent, Hardware::Qurvel::Bcm10GBaseTConfig const& copy) {
    EXPECT_EQ(copy.fapId(), sent.fapId());
    EXPECT_EQ(copy.upperTempBound(), sent.upperTempBound());
  }
};

template <class Case>
class ConfigurationReplication : public DirectoryEnds<Case> {};
TYPED_TEST_SUITE(ConfigurationReplication, ConfigurationCases, DirectoryCaseNames);

TYPED_TEST(ConfigurationReplication, ARecordTravelsWithItsOwnState) {
  using Case = TypeParam;
  using State = OwnState<Case>;
  // Changed before the receiver mounted.
  auto const early = Case::file(*this->sender, "early", 1);
  State::change(*early);
  this->mount();
  auto const earlyCopy = Case::find(*this->receiver, "early");
  ASSERT_NE(earlyCopy, nullptr);
  State::expectEqual(*early, *earlyCopy);
  // Filed and changed while both ends are up.
  auto const live = Case::file(*this->sender, "live", 2);
  this->pair.pump();
  State::change(*live);
  this->pair.pump();
  auto const liveCopy = Case::find(*this->receiver, "live");
  ASSERT_NE(liveCopy, nullptr);
  State::expectEqual(*live, *liveCopy);
  // Nothing of it comes back.
  EXPECT_TRUE(this->tapB.headers.empty());
}

} // namespace
} // namespace qurveltest::directories
