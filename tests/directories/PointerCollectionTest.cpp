// A pointer directory's collection on its own: records owned elsewhere, filed by a counted reference
// under their own names; the same record again, another record of a filed name (the entry now refers
// to it, and the old record loses the directory's reference before any reactor hears of it), no
// record at all; the inner step that files without a notification; removals, which give the record
// back alive; the end of a directory, which drops its references and tells nobody. What both kinds
// of directory share is in CollectionTest.cpp.
#include <support/PointerDirectoryCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;

template <class Case>
class PointerCollection : public ::testing::Test {
protected:
  using Record = typename Case::Record;

  // A weak reactor on a record, which forgets the record when the record goes.
  static Zel::Ptr<typename Record::Notifiee> watching(Record const& record) {
    return listening(Zel::Ptr<typename Record::Notifiee>(new typename Record::Notifiee), record, true);
  }
  static bool gone(typename Record::Notifiee const& watch) { return watch.notifierRaw() == nullptr; }

  Zel::Ptr<typename Case::Dir> dir = Case::make("dir");
  Zel::Ptr<typename Case::Reactor> reactor = listening<Case>(*dir);
};
TYPED_TEST_SUITE(PointerCollection, PointerDirectoryCases, DirectoryCaseNames);

TYPED_TEST(PointerCollection, FilingARecordKeepsItAliveAndLeavesItAsItWas) {
  using Case = TypeParam;
  auto const shelf = Case::Owning::make("owner");
  auto const record = Case::Owning::file(*shelf, "r");
  std::uint32_t const references = record->references();
  std::uint32_t const reads = record->readCount();
  std::uint32_t const writes = record->writeCount();
  Case::refer(*this->dir, record);
  EXPECT_EQ(record->references(), references + 1) << "one counted reference, no copy";
  EXPECT_EQ(record->parent().ptr(), shelf.ptr());
  EXPECT_EQ(record->parentAttrId(), 258);
  EXPECT_EQ(record->readCount(), reads);
  EXPECT_EQ(record->writeCount(), writes);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), record.ptr());
  EXPECT_EQ(Case::Owning::find(*shelf, "r").ptr(), record.ptr()) << "its owner still holds it";
  EXPECT_EQ(this->dir->writeCount(), 1u);
  EXPECT_EQ(this->dir->readCount(), 1u) << "the lookup above, not the filing";
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
  // The owner letting go leaves the directory's reference.
  Case::Owning::del(*shelf, "r");
  EXPECT_EQ(record->references(), references);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), record.ptr());
}

TYPED_TEST(PointerCollection, TheSameRecordAgainChangesNothing) {
  using Case = TypeParam;
  auto const record = Case::file(*this->dir, "r");
  std::uint32_t const references = record->references();
  Case::refer(*this->dir, record);
  EXPECT_EQ(record->references(), references);
  EXPECT_EQ(this->dir->writeCount(), 1u);
  EXPECT_EQ(this->dir->readCount(), 0u);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
  EXPECT_EQ(Case::members(*this->dir), 1u);
}

// The entry keeps its place and refers to the new record; the old one lost the directory's
// reference (its last one here) before the reactors ran.
TYPED_TEST(PointerCollection, AnotherRecordOfAFiledNameTakesTheEntryAndTheOldOneGoesFirst) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c", "d", "e"}) Case::file(*this->dir, key);
  Zel::Ptr<typename Case::Record> old = Case::loose("r", 0);
  Case::refer(*this->dir, old);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto const watch = this->watching(*old);
  old = nullptr;
  ASSERT_FALSE(this->gone(*watch)) << "the directory holds it";
  auto const replacement = Case::made("r", 1);
  std::vector<bool> goneWhenHeard;
  this->reactor->keys.clear();
  this->reactor->then = [&](Zel::Name const& key) {
    goneWhenHeard.push_back(this->gone(*watch));
    EXPECT_EQ(Case::find(*this->dir, key).ptr(), replacement.ptr());
  };
  std::uint32_t const writes = this->dir->writeCount();
  std::uint32_t const references = replacement->references();
  Case::refer(*this->dir, replacement);
  EXPECT_EQ(goneWhenHeard, std::vector<bool>{true});
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
  EXPECT_EQ(this->dir->writeCount(), writes + 1);
  EXPECT_EQ(replacement->references(), references + 1);
  EXPECT_EQ(Case::members(*this->dir), 6u);
  EXPECT_EQ(filedNames<Case>(*this->dir), order) << "the entry stayed where it was";
  EXPECT_EQ(replacement->parent().ptr(), Case::shelf(1).ptr());
}

// A replaced record that is held elsewhere lives on, one reference fewer.
TYPED_TEST(PointerCollection, AReplacedRecordHeldElsewhereOnlyLosesTheDirectorysReference) {
  using Case = TypeParam;
  auto const first = Case::file(*this->dir, "r", 0);
  std::uint32_t const references = first->references();
  auto const second = Case::file(*this->dir, "r", 1);
  EXPECT_EQ(first->references(), references - 1);
  EXPECT_EQ(first->parent().ptr(), Case::shelf(0).ptr());
  // And back again.
  Case::refer(*this->dir, first);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), first.ptr());
  EXPECT_EQ(this->reactor->keys, (std::vector<std::string>{"r", "r", "r"}));
  EXPECT_EQ(this->dir->writeCount(), 3u);
}

TYPED_TEST(PointerCollection, NoRecordIsARangeErrorAndChangesNothing) {
  using Case = TypeParam;
  auto const filed = Case::file(*this->dir, "r");
  std::uint32_t const references = filed->references();
  EXPECT_EQ(raised<Zel::RangeException>([&] { Case::refer(*this->dir, nullptr); }), Case::nullRefusal);
  EXPECT_EQ(Case::members(*this->dir), 1u);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), filed.ptr());
  EXPECT_EQ(filed->references(), references);
  EXPECT_EQ(this->dir->writeCount(), 1u);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
}

TYPED_TEST(PointerCollection, NewFilesAnEntryWithoutNotificationOrCount) {
  using Case = TypeParam;
  auto const record = Case::made("n");
  auto const entry = Case::fileNew(*this->dir, record);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->record(), record.ptr());
  EXPECT_EQ(entry->name(), Zel::Name("n"));
  EXPECT_EQ(record->parent().ptr(), Case::shelf().ptr());
  EXPECT_EQ(record->parentAttrId(), 258);
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_EQ(this->dir->writeCount(), 0u);
  EXPECT_EQ(this->dir->readCount(), 0u);
  EXPECT_EQ(Case::find(*this->dir, "n").ptr(), record.ptr());
  EXPECT_EQ(Case::members(*this->dir), 1u);
}

// Removed, a record that only the directory held comes back alive: during the pass the entry held
// here keeps it, after it the returned pointer.
TYPED_TEST(PointerCollection, RemovingTheOnlyReferenceGivesTheRecordBackAlive) {
  using Case = TypeParam;
  for (bool byIterator : {false, true}) {
    SCOPED_TRACE(byIterator);
    Zel::Ptr<typename Case::Record> record = Case::loose("r");
    Case::refer(*this->dir, record);
    auto const watch = this->watching(*record);
    record = nullptr;
    this->reactor->keys.clear();
    this->reactor->then = [&](Zel::Name const& key) {
      EXPECT_FALSE(Case::find(*this->dir, key)) << "out of the collection";
      EXPECT_FALSE(this->gone(*watch)) << "but alive";
    };
    auto const removed = byIterator ? [&] {
      auto at = Case::iter(*this->dir);
      return Case::delAt(*this->dir, at);
    }()
                                    : Case::del(*this->dir, "r");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(this->gone(*watch));
    EXPECT_EQ(removed->references(), 1u) << "the caller's alone";
    EXPECT_EQ(removed->name(), Zel::Name("r"));
    EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
    this->reactor->then = nullptr;
  }
}

// One record in two pointer directories: each holds its own reference and its own entry.
TYPED_TEST(PointerCollection, ARecordMayBeFiledInSeveralDirectories) {
  using Case = TypeParam;
  auto const other = Case::make("other");
  auto const record = Case::file(*this->dir, "r");
  std::uint32_t const references = record->references();
  Case::refer(*other, record);
  EXPECT_EQ(record->references(), references + 1);
  EXPECT_EQ(Case::del(*this->dir, "r").ptr(), record.ptr());
  EXPECT_EQ(Case::find(*other, "r").ptr(), record.ptr());
  EXPECT_EQ(record->references(), references);
  EXPECT_EQ(record->parent().ptr(), Case::shelf().ptr());
}

TYPED_TEST(PointerCollection, RemovingAllOnAnEmptyDirectoryDoesNothing) {
  using Case = TypeParam;
  Case::delAll(*this->dir);
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_EQ(this->dir->writeCount(), 0u);
}

// The end of a pointer directory drops its references without a notification, and its reactors
// forget it; the records stay where their owners keep them.
TYPED_TEST(PointerCollection, TheEndOfADirectoryDropsItsReferencesAndTellsNobody) {
  using Case = TypeParam;
  auto dir = Case::make("going");
  std::vector<Zel::Ptr<typename Case::Record>> records;
  std::vector<std::uint32_t> references;
  for (char const* key : {"a", "b", "c"}) {
    records.push_back(Case::file(*dir, key));
    references.push_back(records.back()->references());
  }
  Zel::Ptr<typename Case::Record> only = Case::loose("only");
  Case::refer(*dir, only);
  auto const watch = this->watching(*only);
  only = nullptr;
  auto const reactor = listening<Case>(*dir, true);
  dir = nullptr;
  EXPECT_TRUE(reactor->keys.empty());
  EXPECT_EQ(reactor->notifierRaw(), nullptr);
  EXPECT_TRUE(this->gone(*watch)) << "the record only the directory held went with it";
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]->references(), references[i] - 1);
    EXPECT_EQ(records[i]->parent().ptr(), Case::shelf().ptr());
    EXPECT_EQ(Case::Owning::find(*Case::shelf(), records[i]->name()).ptr(), records[i].ptr());
  }
}

} // namespace
} // namespace qurveltest::directories
