// A directory adapter's flow-out state, the same for owning and pointer directories: the synced flag
// its start identifier gives it, its dirty keys, and whether it reports work.
#include <support/PointerCases.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

template <class Case>
class DirectoryFlowOut : public KeyedEnds<Case> {
protected:
  // A new state of the sending adapter, not installed (the adapter keeps none of its own).
  auto made(Zel::AttributeId start) {
    Zel::Ptr<Zel::NboAttrLog::FlowOut> const state =
        this->sending().flowOutIs(this->pair.outA, Zel::ConnectDesc(), true, start);
    return Zel::Ptr<typename DirectoryEnds<Case>::FlowOut>(static_cast<typename DirectoryEnds<Case>::FlowOut*>(state.ptr()));
  }
};
TYPED_TEST_SUITE(DirectoryFlowOut, KeyedCases, DirectoryCaseNames);

// Compared unsigned, a start above the collection's identifier leaves only dirty keys to send.
TYPED_TEST(DirectoryFlowOut, AStartAboveTheCollectionMakesAStateSyncedAndQuiet) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  struct Row {
    Zel::AttributeId start;
    bool synced;
  };
  for (Row const row : {Row{0, false}, Row{1, false}, Row{258, false}, Row{259, true}, Row{0x7fffffff, true},
                        Row{-1, true}, Row{-258, true}}) {
    SCOPED_TRACE(row.start);
    auto const state = this->made(row.start);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(this->sending().flowOut(), nullptr);
    EXPECT_EQ(state->startId(), row.start);
    EXPECT_TRUE(state->flag());
    EXPECT_EQ(state->streamAdapter(), &this->sending());
    EXPECT_EQ(Log::synced(*state), row.synced);
    EXPECT_TRUE(Log::dirtyKeys(*state).empty());
    EXPECT_FALSE(state->nameBookmarkSet());
    // A state that has not sent the collection whole always has work.
    EXPECT_EQ(state->hasDirtyAttributes(), !row.synced);
    Log::dirtyIs(*state, "k", true);
    EXPECT_TRUE(state->hasDirtyAttributes());
    Log::dirtyDel(*state, "k");
    EXPECT_EQ(state->hasDirtyAttributes(), !row.synced);
    // Only the synced flag is the directory's own: its setter leaves the word's other bits.
    Log::syncedIs(*state, !row.synced);
    EXPECT_EQ(Log::synced(*state), !row.synced);
    EXPECT_EQ(state->hasDirtyAttributes(), row.synced);
  }
}

TYPED_TEST(DirectoryFlowOut, AKeyIsDirtyOnceWithTheFlagItWasLastMarkedWith) {
  using Log = DirectoryLog<TypeParam>;
  this->mount();
  auto const state = this->made(0x7fffffff);
  // Marked with false, a key that is not dirty becomes dirty all the same.
  Log::dirtyIs(*state, "a", false);
  EXPECT_EQ(Log::dirtyKeys(*state), std::vector<std::string>{"a"});
  EXPECT_TRUE(state->hasDirtyAttributes());
  Log::dirtyIs(*state, "a", true);
  EXPECT_EQ(Log::dirtyKeys(*state), std::vector<std::string>{"a"});
  EXPECT_TRUE(Log::dirtyDel(*state, "a"));
  EXPECT_FALSE(Log::dirtyDel(*state, "a"));
  EXPECT_FALSE(Log::dirtyDel(*state, "never"));
  Log::dirtyIs(*state, "b", true);
  Log::dirtyIs(*state, "b", false);
  EXPECT_FALSE(Log::dirtyDel(*state, "b"));
  EXPECT_FALSE(state->hasDirtyAttributes());

  // Many keys, past the map's first size: each one once.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("k" + std::to_string(i));
    Log::dirtyIs(*state, Zel::Name(names.back().c_str()), true);
    Log::dirtyIs(*state, Zel::Name(names.back().c_str()), true);
  }
  auto keys = Log::dirtyKeys(*state);
  std::sort(keys.begin(), keys.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(keys, names);
  auto const record = Log::newDirty(*state, "fresh", true);
  EXPECT_EQ(record->key(), Zel::Name("fresh"));
  EXPECT_TRUE(record->flag());
  EXPECT_EQ(Log::dirtyKeys(*state).size(), names.size() + 1);
}

// A key marked with false goes out all the same: being dirty is being in the map.
TYPED_TEST(DirectoryFlowOut, AKeyMarkedWithFalseIsSentByTheNextPass) {
  using Case = TypeParam;
  using Log = DirectoryLog<Case>;
  this->mount();
  this->pair.outA->sufficientBufferHookIs([] { return false; });
  Case::file(*this->sender, "r0");
  this->pair.outA->sufficientBufferHookIs(nullptr);
  auto* const state = this->sendingFlowOut();
  ASSERT_NE(state, nullptr);
  Log::dirtyIs(*state, "r0", false);
  this->pair.pump();
  EXPECT_EQ(this->inserts(), std::vector<std::string>{"r0"});
  EXPECT_NE(Case::find(*this->receiver, "r0"), nullptr);
  EXPECT_EQ(this->sendingFlowOut(), nullptr);
}

} // namespace
} // namespace qurveltest::directories
