// A directory's collection on its own: records found or removed by name and through an iterator,
// with the directory's read and write counts and the notifications each change sends, for both kinds
// of directory. Then the owning directories' own rules: records made from their constructor arguments
// or refused, the refusal's message for every argument of every record list, and the end of a
// directory, which removes its records with their notifications. A pointer directory's own rules are
// in PointerCollectionTest.cpp.
#include <support/PointerDirectoryCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;

// The refusal's message of a re-instantiation that `file` makes, or what else happened.
template <class File>
std::string refusal(File const& file) {
  return raised<Zel::NameInUseException>(file);
}

template <class Case>
class DirectoryCollection : public ::testing::Test {};
TYPED_TEST_SUITE(DirectoryCollection, AllDirectoryCases, DirectoryCaseNames);

template <class Case>
class OwningCollection : public ::testing::Test {};
TYPED_TEST_SUITE(OwningCollection, DirectoryCases, DirectoryCaseNames);

TYPED_TEST(DirectoryCollection, TheFactoryMakesAnEmptyDirectoryOfThatNameWithNoParent) {
  using Case = TypeParam;
  auto const dir = Case::make("shelf");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->references(), 1u) << "the factory's pointer holds the only reference";
  EXPECT_EQ(dir->name(), Zel::Name("shelf"));
  EXPECT_FALSE(dir->parent());
  EXPECT_EQ(Case::members(*dir), 0u);
  EXPECT_FALSE(Case::iter(*dir));
  EXPECT_EQ(dir->fwkType(), Case::Dir::_fwkType());
  EXPECT_TRUE(dir->zelHasAttrLogInterface());
  EXPECT_EQ(dir->readCount(), 0u);
  EXPECT_EQ(dir->writeCount(), 0u);
}

TYPED_TEST(DirectoryCollection, AttributeStringNamesTheCollectionAndLeavesTheRestToTheEntity) {
  using Case = TypeParam;
  auto const dir = Case::make();
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plain")));
  EXPECT_EQ(dir->attributeString(258).stdString(), Case::collection);
  for (Zel::AttributeId other : {0, 1, 154, 257, 259, -258}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(dir->attributeString(other), plain->attributeString(other));
  }
}

// A reactor hears of a change once it is done: an inserted record is filed (an owning directory's
// with the directory as its parent), a removed one is gone (and has no parent any more).
TYPED_TEST(DirectoryCollection, ReactorsHearOfEachChangeOnceItIsDone) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  std::vector<std::string> seen;
  Zel::Ptr<typename Case::Record> record;
  reactor->then = [&](Zel::Name const& key) {
    auto const found = Case::find(*dir, key);
    seen.push_back(found ? "filed" : "absent");
    EXPECT_EQ((found ? found : record)->parent().ptr(), Case::parentWhen(dir.ptr(), bool(found)));
  };
  record = Case::file(*dir, "r");
  Case::del(*dir, "r");
  EXPECT_EQ(seen, (std::vector<std::string>{"filed", "absent"}));
}

TYPED_TEST(DirectoryCollection, ALookupCountsOneReadWhetherOrNotTheNameIsFiled) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  auto const filed = Case::file(*dir, "r");
  EXPECT_EQ(Case::find(*dir, "r").ptr(), filed.ptr());
  EXPECT_EQ(dir->readCount(), 1u);
  EXPECT_EQ(Case::find(*dir, "absent"), nullptr);
  EXPECT_EQ(dir->readCount(), 2u);
  EXPECT_EQ(Case::members(*dir), 1u);
  EXPECT_EQ(dir->writeCount(), 1u);
  EXPECT_EQ(reactor->keys, std::vector<std::string>{"r"});
}

TYPED_TEST(DirectoryCollection, RemovingAnAbsentNameIsNoChange) {
  using Case = TypeParam;
  auto const dir = Case::make();
  Case::file(*dir, "r");
  auto const reactor = listening<Case>(*dir);
  EXPECT_EQ(Case::del(*dir, "absent"), nullptr);
  EXPECT_EQ(dir->writeCount(), 1u);
  EXPECT_TRUE(reactor->keys.empty());
  EXPECT_EQ(Case::members(*dir), 1u);
}

TYPED_TEST(DirectoryCollection, RemovingByNameGivesTheRecordBackAndNotifies) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  auto const filed = Case::file(*dir, "r", 0);
  Case::file(*dir, "s");
  auto const removed = Case::del(*dir, "r");
  EXPECT_EQ(removed.ptr(), filed.ptr());
  EXPECT_EQ(removed->parent().ptr(), Case::parentWhen(dir.ptr(), false));
  EXPECT_EQ(removed->parentAttrId(), 258) << "the identifier stays";
  EXPECT_EQ(dir->writeCount(), 3u);
  EXPECT_EQ(reactor->keys, (std::vector<std::string>{"r", "s", "r"}));
  EXPECT_EQ(Case::find(*dir, "r"), nullptr);
  EXPECT_EQ(Case::members(*dir), 1u);
  // The name is free: other arguments make a new record.
  auto const renewed = Case::file(*dir, "r", 1);
  EXPECT_NE(renewed.ptr(), filed.ptr());
  EXPECT_NE(renewed->lane(), filed->lane());
  EXPECT_EQ(renewed->parent().ptr(), Case::parentWhen(dir.ptr(), true, 1));
}

TYPED_TEST(DirectoryCollection, RemovingThroughAnIteratorTakesItsCurrentRecordAndLeavesItInPlace) {
  using Case = TypeParam;
  auto const dir = Case::make();
  for (char const* key : {"a", "b", "c"}) Case::file(*dir, key);
  std::vector<std::string> const order = filedNames<Case>(*dir);
  auto const reactor = listening<Case>(*dir);
  auto at = Case::iter(*dir);
  Zel::Ptr<typename Case::Record> const current(recordAt(at));
  auto const removed = Case::delAt(*dir, at);
  EXPECT_EQ(removed.ptr(), current.ptr());
  EXPECT_EQ(recordAt(at), current.ptr()) << "the iterator is not advanced";
  EXPECT_EQ(removed->parent().ptr(), Case::parentWhen(dir.ptr(), false));
  EXPECT_EQ(reactor->keys, std::vector<std::string>{order[0]});
  EXPECT_EQ(dir->writeCount(), 4u);
  // The next step finds the successor of the removed record.
  at.advance();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->name().string().stdString(), order[1]);
  // At the end there is nothing to remove.
  while (at) at.advance();
  EXPECT_EQ(Case::delAt(*dir, at), nullptr);
  EXPECT_EQ(dir->writeCount(), 4u);
  EXPECT_EQ(Case::members(*dir), 2u);
}

// An iterator still stands at the record it removed: removing through it again finds nothing filed
// there, as removing an absent name does, even when another record has that name by now.
TYPED_TEST(DirectoryCollection, RemovingThroughAnIteratorAgainIsNoChange) {
  using Case = TypeParam;
  auto const dir = Case::make();
  for (char const* key : {"a", "b"}) Case::file(*dir, key);
  auto const reactor = listening<Case>(*dir);
  auto at = Case::iter(*dir);
  Zel::Name const name = at->name();
  auto const removed = Case::delAt(*dir, at);
  ASSERT_TRUE(removed);
  EXPECT_EQ(Case::delAt(*dir, at), nullptr);
  auto const renewed = Case::file(*dir, name, 1);
  EXPECT_EQ(Case::delAt(*dir, at), nullptr);
  EXPECT_EQ(Case::find(*dir, name).ptr(), renewed.ptr());
  EXPECT_EQ(renewed->parent().ptr(), Case::parentWhen(dir.ptr(), true, 1));
  EXPECT_EQ(removed->parent().ptr(), Case::parentWhen(dir.ptr(), false));
  EXPECT_EQ(reactor->keys, (std::vector<std::string>{name.string().stdString(), name.string().stdString()}));
  EXPECT_EQ(dir->writeCount(), 4u);
  EXPECT_EQ(Case::members(*dir), 2u);
}

TYPED_TEST(DirectoryCollection, RemovingAllRemovesEachRecordOnceWithItsOwnNotification) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  Case::delAll(*dir);
  EXPECT_TRUE(reactor->keys.empty());
  EXPECT_EQ(dir->writeCount(), 0u);
  std::vector<Zel::Ptr<typename Case::Record>> records;
  for (int i = 0; i < 20; ++i) records.push_back(Case::file(*dir, Zel::Name(("r" + std::to_string(i)).c_str())));
  std::vector<std::string> const order = filedNames<Case>(*dir);
  reactor->keys.clear();
  Case::delAll(*dir);
  EXPECT_EQ(reactor->keys, order) << "in the collection's order";
  EXPECT_EQ(Case::members(*dir), 0u);
  EXPECT_EQ(dir->writeCount(), 40u);
  for (auto const& record : records) EXPECT_EQ(record->parent().ptr(), Case::parentWhen(dir.ptr(), false));
}

// --- the owning directories' own rules ----------------------------------------------------------------

TYPED_TEST(OwningCollection, EqualArgumentsGiveTheFiledRecordBackWithoutANotification) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  auto const first = Case::file(*dir, "r");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), Zel::Name("r"));
  EXPECT_EQ(first->parent().ptr(), dir.ptr());
  EXPECT_EQ(first->parentAttrId(), 258);
  EXPECT_EQ(dir->writeCount(), 1u);
  auto const again = Case::file(*dir, "r");
  EXPECT_EQ(again.ptr(), first.ptr());
  EXPECT_EQ(dir->writeCount(), 2u) << "an equal re-instantiation counts as a write too";
  EXPECT_EQ(reactor->keys, std::vector<std::string>{"r"});
  EXPECT_EQ(Case::members(*dir), 1u);
  EXPECT_EQ(dir->readCount(), 0u) << "the mutator's own lookup is no read";
}

TYPED_TEST(OwningCollection, NewFilesARecordWithoutNotificationOrCount) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  auto const made = Case::fileNew(*dir, Case::Arguments::filed("n", 0));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->parent().ptr(), dir.ptr());
  EXPECT_EQ(made->parentAttrId(), 258);
  EXPECT_TRUE(reactor->keys.empty());
  EXPECT_EQ(dir->writeCount(), 0u);
  EXPECT_EQ(dir->readCount(), 0u);
  EXPECT_EQ(Case::find(*dir, "n").ptr(), made.ptr());
  EXPECT_EQ(Case::members(*dir), 1u);
}

TYPED_TEST(OwningCollection, ADifferingArgumentIsRefusedAndChangesNothing) {
  using Case = TypeParam;
  auto const dir = Case::make();
  auto const reactor = listening<Case>(*dir);
  auto const filed = Case::file(*dir, "r", 0);
  auto const lane = filed->lane();
  std::uint32_t const writes = dir->writeCount();
  std::string const message = refusal([&] { Case::file(*dir, "r", 1); });
  EXPECT_TRUE(message.starts_with("Reinstantiating the entity with name 'r' where constructor parameter attribute "
                                  "_lane has a different value of "))
      << message;
  EXPECT_TRUE(message.ends_with(" not allowed")) << message;
  EXPECT_EQ(Case::find(*dir, "r").ptr(), filed.ptr());
  EXPECT_EQ(filed->lane(), lane);
  EXPECT_EQ(dir->writeCount(), writes);
  EXPECT_EQ(reactor->keys, std::vector<std::string>{"r"});
  EXPECT_EQ(Case::members(*dir), 1u);
}
TYPED_TEST(OwningCollection, TheEndOfADirectoryRemovesEveryRecordWithItsNotification) {
  using Case = TypeParam;
  auto dir = Case::make();
  for (char const* key : {"a", "b", "c"}) Case::file(*dir, key);
  std::vector<std::string> const order = filedNames<Case>(*dir);
  auto const kept = Case::find(*dir, "b");
  auto const reactor = listening<Case>(*dir, true);
  dir = nullptr;
  EXPECT_EQ(reactor->keys, order);
  EXPECT_FALSE(kept->parent()) << "a record held elsewhere outlives its directory without a parent";
  EXPECT_EQ(kept->name(), Zel::Name("b"));
  // The reactor forgot the directory that went.
  EXPECT_EQ(reactor->notifierRaw(), nullptr);
  EXPECT_EQ(reactor->name(), Zel::Name());
}

// --- the refusal of a re-instantiation, argument by argument ----------------------------------------

// For each argument after the name: a record filed, then asked for again with that argument and every
// later one differing. The refusal names that argument, with the new value's text before the current
// one's, and the comparison read the record's arguments up to that one only.
TYPED_TEST(OwningCollection, TheRefusalNamesTheFirstDifferingArgumentWithBothValues) {
  using Case = TypeParam;
  std::vector<ArgumentFact> const& facts = Case::Arguments::facts();
  for (std::size_t position = 1; position < facts.size(); ++position) {
    ArgumentFact const& fact = facts[position];
    SCOPED_TRACE(fact.name);
    auto const dir = Case::make();
    auto const filed = Case::file(*dir, "r");
    auto const reactor = listening<Case>(*dir);
    std::uint32_t const reads = filed->readCount();
    std::uint32_t const writes = dir->writeCount();
    EXPECT_EQ(refusal([&] { Case::fileDiffering(*dir, "r", position); }),
              std::string("Reinstantiating the entity with name 'r' where constructor parameter attribute _") +
                  fact.name + " has a different value of " + fact.differingText + " than the current value of " +
                  fact.filedText + " not allowed");
    EXPECT_EQ(filed->readCount() - reads, position) << "the arguments after the first difference are not read";
    EXPECT_EQ(dir->writeCount(), writes);
    EXPECT_TRUE(reactor->keys.empty());
    EXPECT_EQ(Case::find(*dir, "r").ptr(), filed.ptr());
  }
}

TYPED_TEST(OwningCollection, EveryArgumentEqualReadsEachOnce) {
  using Case = TypeParam;
  std::size_t const count = Case::Arguments::facts().size();
  auto const dir = Case::make();
  auto const filed = Case::fileDiffering(*dir, "r", 1);
  std::uint32_t const reads = filed->readCount();
  EXPECT_EQ(Case::fileDiffering(*dir, "r", 1).ptr(), filed.ptr());
  EXPECT_EQ(filed->readCount() - reads, count - 1);
  EXPECT_EQ(dir->writeCount(), 2u);
}

// Entity arguments are compared by identity: another object of equal content differs.
TEST(DirectoryRefusal, AnotherEntityOfEqualContentDiffers) {
  auto const config = BcmConfigDirCase::make();
  auto values = ConfigArguments::differing("r");
  BcmConfigDirCase::fileValues(*config, values);
  std::get<1>(values) = MdioIvol::IvolDesc::ivolDescIs(differingIvolDesc()->name());
  std::string message = refusal([&] { BcmConfigDirCase::fileValues(*config, values); });
  EXPECT_EQ(message,
            "Reinstantiating the entity with name 'r' where constructor parameter attribute _ivolDesc has a different "
            "value of '/ivol' than the current value of '/ivol' not allowed");

  auto const status = BcmStatusDirCase::make();
  auto statusValues = StatusArguments::differing("r");
  BcmStatusDirCase::fileValues(*status, statusValues);
  std::get<3>(statusValues) = Interface::EthPhyIntfStatus::ethPhyIntfStatusIs(differingEthIntfStatus()->name());
  message = refusal([&] { BcmStatusDirCase::fileValues(*status, statusValues); });
  EXPECT_EQ(message,
            "Reinstantiating the entity with name 'r' where constructor parameter attribute _ethIntfStatus has a "
            "different value of '/eth' than the current value of '/eth' not allowed");
  // The same objects again are equal.
  std::get<3>(statusValues) = differingEthIntfStatus();
  EXPECT_EQ(BcmStatusDirCase::fileValues(*status, statusValues).ptr(), BcmStatusDirCase::find(*status, "r").ptr());
}

} // namespace
} // namespace qurveltest::directories
