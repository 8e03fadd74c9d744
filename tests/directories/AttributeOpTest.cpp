// A directory's collection through reflection: each operation code (get, member count, change
// counter, contains, set, delete) and each way a request is refused; the attribute names; the type
// object's handle makers and the list constructor; and a handle on no directory, which refuses every
// request on the collection and iterates nothing. The same for both kinds of directory, but for the
// set: an owning directory's makes a record from an argument list, a pointer directory's files the
// record of a value handle.
#include <support/PointerDirectoryCases.h>
#include <support/Raised.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>
#include <Zel/GenericIf.h>
#include <Zel/Text.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;
using Op = Zel::GenericIf::AttributeOp;

// Typed fixture, instantiated once per directory case. gtest builds a new object for each test, so
// the counters and the reactor's keys start afresh and tests can compare them with absolute
// values.
template <class Case>
class DirectoryOps : public ::testing::Test {
protected:
  using Dir = typename Case::Dir;

  // Goes through the type object and takes a plain PtrInterface, so a test can also pass a null or
  // an object of another class and see what the handle then holds.
  static Zel::Ptr<Zel::GenericIf> handleOn(Zel::PtrInterface* object, bool isConst = false) {
    return Dir::_fwkType()->genericIf_(object, isConst);
  }
  static Zel::Ptr<Zel::GenericIf const> key(char const* name) {
    Zel::Name const value(name);
    return Zel::Ptr<Zel::GenericIf const>(Zel::Name::_fwkType()->genericIf(&value, false));
  }
  // Takes the items by value and moves them into the list object, so a caller that passes a named
  // list keeps its own copy and can build further lists from it.
  static Zel::Ptr<Zel::GenericIf> list(Zel::GenericIf::List items) {
    return Zel::GenericIf::List_::List_Is(std::move(items));
  }
  // The list of the arguments `file` files a record with.
  static Zel::GenericIf::List filedList(char const* name, unsigned variant = 0) {
    return argumentItems(Case::Arguments::filed(name, variant));
  }
  // The single way the tests send a request. Key and value default to empty pointers, so a call
  // that leaves them out is the "missing key" or "missing value" request.
  static Zel::Ptr<Zel::GenericIf> op(Zel::GenericIf& handle, Zel::AttributeId id, Op::OpId code,
                                     Zel::Ptr<Zel::GenericIf const> const& key = {},
                                     Zel::Ptr<Zel::GenericIf> const& value = {}) {
    return handle.attributeOp(Op(id, code), key, value);
  }
  // An empty handle gives null, so a failed lookup shows up as a mismatch and not as a crash. The
  // cast from the untyped pointer is right because the type asked for is the record's own. Callers
  // compare addresses, which proves identity and not just equal contents.
  static typename Case::Record* recordOf(Zel::Ptr<Zel::GenericIf> const& handle) {
    if (!handle) return nullptr;
    return static_cast<typename Case::Record*>(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())));
  }
  // Reads a plain value out of a handle by asking for T's own type object. The handle must not be
  // empty: it is dereferenced without the check recordOf makes, so use it for codes that are
  // expected to answer.
  template <class T>
  static T valueOf(Zel::Ptr<Zel::GenericIf> const& handle) {
    return *static_cast<T const*>(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Zel::Builtin<T>::_fwkType())));
  }

  // Declaration order matters: members are initialised from top to bottom, and both handles and
  // the reactor are made from dir. The reactor listens before a test files anything, so its keys
  // hold the notifications from the first record on.
  Zel::Ptr<Dir> dir = Case::make("dir");
  Zel::Ptr<Zel::GenericIf> handle = handleOn(dir.ptr());
  Zel::Ptr<Zel::GenericIf> constHandle = handleOn(dir.ptr(), true);
  Zel::Ptr<typename Case::Reactor> reactor = listening<Case>(*dir);
};
TYPED_TEST_SUITE(DirectoryOps, AllDirectoryCases, DirectoryCaseNames);

// A derived fixture, because a typed suite has one list of types: this one runs the same helpers
// on the owning directories alone, whose set takes an argument list.
template <class Case>
class OwningOps : public DirectoryOps<Case> {};
TYPED_TEST_SUITE(OwningOps, DirectoryCases, DirectoryCaseNames);

// The counterpart for pointer directories, whose set takes a handle on an existing record.
template <class Case>
class PointerOps : public DirectoryOps<Case> {};
TYPED_TEST_SUITE(PointerOps, PointerDirectoryCases, DirectoryCaseNames);

// --- the reading codes ----------------------------------------------------------------------------

TYPED_TEST(DirectoryOps, GetFindsTheRecordAsTheLookupDoesAndCountsARead) {
  using Case = TypeParam;
  // This filing is the one notification expected at the end of the test.
  auto const filed = Case::file(*this->dir, "r");
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    auto& handle = isConst ? *this->constHandle : *this->handle;
    // Taken anew in each pass, so the difference covers two requests through one handle: the get
    // that finds "r" and the get that misses. The expected 2 therefore says that a miss counts as
    // a read too.
    std::uint32_t const reads = this->dir->readCount();
    auto const found = this->op(handle, 258, Op::get, this->key("r"));
    ASSERT_TRUE(found);
    EXPECT_EQ(this->recordOf(found), filed.ptr());
    // The record's handle takes its constness from the handle that was asked, so a const handle on
    // the directory gives no modifiable way to the record.
    EXPECT_EQ(found->isConst(), isConst);
    // An absent name is an answer, an empty handle, and not an exception.
    EXPECT_EQ(this->op(handle, 258, Op::get, this->key("absent")), nullptr);
    EXPECT_EQ(this->dir->readCount() - reads, 2u);
  }
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"}) << "reading notifies nobody";
}

TYPED_TEST(DirectoryOps, ContainsAnswersWithoutCountingARead) {
  using Case = TypeParam;
  Case::file(*this->dir, "r");
  for (bool isConst : {false, true}) {
    auto& handle = isConst ? *this->constHandle : *this->handle;
    // Unlike get, contains gives a handle for an absent name as well: it holds a bool, which is
    // why valueOf can be used on both answers.
    auto const yes = this->op(handle, 258, Op::contains, this->key("r"));
    auto const no = this->op(handle, 258, Op::contains, this->key("absent"));
    EXPECT_TRUE(this->template valueOf<bool>(yes));
    EXPECT_FALSE(this->template valueOf<bool>(no));
    EXPECT_EQ(yes->isConst(), isConst);
  }
  // Four contains requests and one filing leave the counter at its starting 0, where four gets
  // would have made it 4.
  EXPECT_EQ(this->dir->readCount(), 0u);
}

TYPED_TEST(DirectoryOps, TheCountsAreTheCollectionsMemberCountAndChangeCounter) {
  using Case = TypeParam;
  // The member count is asked through the modifiable handle and the change counter through the
  // const one, so both are seen to serve reading codes.
  auto const members = [&] { return this->template valueOf<std::uint32_t>(this->op(*this->handle, 258, Op::memberCount)); };
  auto const changes = [&] { return this->template valueOf<std::uint32_t>(this->op(*this->constHandle, 258, Op::changeCounter)); };
  // The collection's own counter, as its iterators save it.
  auto const mapChanges = [&] { return Case::iter(*this->dir).savedChangeCount(); };
  EXPECT_EQ(members(), 0u);
  EXPECT_EQ(changes(), mapChanges());
  // setValue gives the value that suits the kind of directory, an argument list or a record's
  // handle, so this test can use set for both.
  this->op(*this->handle, 258, Op::set, {}, setValue<Case>("a"));
  std::uint32_t const afterOne = changes();
  // The tests ask just that the counter moves and agrees with the collection's own. They do not
  // fix the step, so a set may advance it by more than one.
  EXPECT_NE(afterOne, 0u);
  this->op(*this->handle, 258, Op::set, {}, setValue<Case>("b"));
  EXPECT_EQ(members(), 2u);
  EXPECT_NE(changes(), afterOne);
  EXPECT_EQ(changes(), mapChanges());
  std::uint32_t const before = changes();
  this->op(*this->handle, 258, Op::get, this->key("a"));
  this->op(*this->handle, 258, Op::contains, this->key("a"));
  EXPECT_EQ(changes(), before) << "reads change nothing";
  // Removal takes the member count from 2 back to 1, yet the counter must differ from its value
  // before: it tells of changes, not of size.
  Case::del(*this->dir, "a");
  EXPECT_EQ(members(), 1u);
  EXPECT_EQ(changes(), mapChanges());
  EXPECT_NE(changes(), before);
  EXPECT_EQ(this->op(*this->constHandle, 258, Op::memberCount)->isConst(), true);
}

TYPED_TEST(DirectoryOps, TheKeyedCodesRefuseAMissingKey) {
  // With no key at all, the refusal carries the name of the missing argument, "name", whichever of
  // the three codes was asked.
  for (Op::OpId code : {Op::get, Op::contains, Op::del}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(raised<Zel::TypeException>([&] { this->op(*this->handle, 258, code); }), "name");
  }
  // A key that holds no name is refused by the key itself.
  bool const notAName = true;
  // This handle is not empty, so it gets past the check for a missing key and fails when a name is
  // asked of it. Only the exception's type is checked here.
  Zel::Ptr<Zel::GenericIf const> const boolean(Zel::Builtin<bool>::_fwkType()->genericIf(&notAName, false));
  EXPECT_THROW(this->op(*this->handle, 258, Op::get, boolean), Zel::TypeException);
}

// --- create (an owning directory's set) and delete ---------------------------------------------------

TYPED_TEST(OwningOps, CreateFilesTheRecordOfTheListOnceAndRefusesOtherArguments) {
  using Case = TypeParam;
  Zel::Ptr<Zel::GenericIf> const arguments = this->list(this->filedList("r"));
  auto const made = this->op(*this->handle, 258, Op::set, {}, arguments);
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->isConst());
  auto* record = this->recordOf(made);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), record);
  // The directory becomes the parent of the record it makes. A pointer directory differs: there
  // the record keeps the parent it had.
  EXPECT_EQ(record->parent().ptr(), this->dir.ptr());
  // The caller's list is left as it was, and may be used again.
  EXPECT_EQ(dynamic_cast<Zel::GenericIf::List_&>(*arguments).list().size(), Case::Arguments::facts().size());
  // The same arguments again give the same record and no second notification, but the request
  // still counts as a write: one key in the reactor, two in writeCount.
  EXPECT_EQ(this->recordOf(this->op(*this->handle, 258, Op::set, {}, arguments)), record);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
  EXPECT_EQ(this->dir->writeCount(), 2u);
  // Kept before the refused request, to show that a clash of arguments leaves the filed record
  // unaltered.
  auto const lane = record->lane();
  // Variant 1 has the same name "r" but other arguments. A filed name is not overwritten; the
  // request is refused as a name in use.
  EXPECT_THROW(this->op(*this->handle, 258, Op::set, {}, this->list(this->filedList("r", 1))), Zel::NameInUseException);
  EXPECT_EQ(record->lane(), lane);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r"});
}

TYPED_TEST(OwningOps, CreateTakesEveryArgumentOfTheList) {
  using Case = TypeParam;
  // Sends a list built to differ in its arguments. Had set dropped or swapped one, the direct call
  // below would meet a record named "d" with other arguments and could not return this one.
  auto const made = this->recordOf(
      this->op(*this->handle, 258, Op::set, {}, this->list(argumentItems(argumentsDifferingFrom<typename Case::Arguments>("d", 1)))));
  ASSERT_NE(made, nullptr);
  // The record equals one filed with the same arguments directly: that call finds it.
  EXPECT_EQ(Case::fileDiffering(*this->dir, "d", 1).ptr(), made);
}

// Each argument that is not an entity must be in the list: an empty or missing item is refused with
// the argument's name; an empty item of an entity argument stands for no entity.
TYPED_TEST(OwningOps, CreateRefusesAnEmptyOrMissingValueArgumentByItsName) {
  using Case = TypeParam;
  std::vector<ArgumentFact> const& facts = Case::Arguments::facts();
  Zel::GenericIf::List const full = this->filedList("r");
  // Builds two faulty lists per position. For position 1, emptied keeps the full length with item
  // 1 empty, while cut holds item 0 alone.
  for (std::size_t position = 0; position < facts.size(); ++position) {
    SCOPED_TRACE(facts[position].name);
    Zel::GenericIf::List emptied;
    Zel::GenericIf::List cut;
    for (std::size_t i = 0; i < full.size(); ++i) {
      emptied.push(i == position ? Zel::Ptr<Zel::GenericIf const>() : full[i]);
      if (i < position) cut.push(full[i]);
    }
    // Missing from `position` on: the first argument there that is not an entity is named.
    std::size_t named = position;
    while (facts[named].entity) ++named;
    EXPECT_EQ(raised<Zel::TypeException>([&] { this->op(*this->handle, 258, Op::set, {}, this->list(cut)); }),
              facts[named].name);
    if (facts[position].entity) {
      // These lists all carry the name "r", so they must agree in their arguments or a later one
      // would be refused as a name in use.
      EXPECT_TRUE(this->op(*this->handle, 258, Op::set, {}, this->list(emptied)));
    } else {
      EXPECT_EQ(raised<Zel::TypeException>([&] { this->op(*this->handle, 258, Op::set, {}, this->list(emptied)); }),
                facts[position].name);
    }
  }
  // Exactly 1 also requires that at least one argument is an entity: with value arguments alone,
  // each list would be refused and the count would stay 0.
  EXPECT_EQ(Case::members(*this->dir), 1u) << "only the lists without an empty value argument made a record";
}

TYPED_TEST(OwningOps, CreateRefusesAKeyAWrongValueAndALeftOverItemBeforeAnyChange) {
  using Case = TypeParam;
  // A complete list with one item too many. Items left over after the last argument are an error
  // and are not ignored; the refusal names the collection.
  Zel::GenericIf::List longer = this->filedList("r");
  longer.push(this->key("more"));
  EXPECT_EQ(raised<Zel::UnknownArgException>([&] { this->op(*this->handle, 258, Op::set, {}, this->list(longer)); }),
            Case::collection);
  // The list itself is good, so the refusal comes from the key alone: an owning directory takes
  // the record's name from the list's first item.
  EXPECT_EQ(raised<Zel::BadIndexAttrException>(
                [&] { this->op(*this->handle, 258, Op::set, this->key("r"), this->list(this->filedList("r"))); }),
            Case::collection);
  Zel::Name const notAList("r");
  Zel::Ptr<Zel::GenericIf> const name(Zel::Name::_fwkType()->genericIf(&notAList, false));
  // No value and a value that is not a list are refused alike, with the name of the list class.
  for (Zel::Ptr<Zel::GenericIf> const& value : {Zel::Ptr<Zel::GenericIf>(), name}) {
    EXPECT_EQ(raised<Zel::TypeException>([&] { this->op(*this->handle, 258, Op::set, {}, value); }),
              "Zel::GenericIf::List_");
  }
  // An empty list is still a list, so it passes that check and fails at the first argument, the
  // name.
  EXPECT_EQ(raised<Zel::TypeException>([&] { this->op(*this->handle, 258, Op::set, {}, this->list({})); }), "name");
  // An item of the wrong type is refused by the item.
  Zel::GenericIf::List wrong = this->filedList("r");
  bool const notAString = true;
  // Item 0 stays a good name, so the refusal cannot be about the name. The new list is built in
  // full before it is assigned, so reading wrong[0] on the right is sound.
  wrong = Zel::GenericIf::List{wrong[0], Zel::Ptr<Zel::GenericIf const>(Zel::Builtin<bool>::_fwkType()->genericIf(&notAString, false))};
  EXPECT_THROW(this->op(*this->handle, 258, Op::set, {}, this->list(wrong)), Zel::TypeException);
  // Checked once after all the refusals: the arguments are examined before anything is counted,
  // filed or notified, so even the write counter is still 0.
  EXPECT_EQ(Case::members(*this->dir), 0u);
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_EQ(this->dir->writeCount(), 0u);
}

TYPED_TEST(DirectoryOps, DeleteRemovesTheRecordAndGivesItsHandle) {
  using Case = TypeParam;
  auto const filed = Case::file(*this->dir, "r");
  // Filing has already counted a write, so the deletes are measured from here.
  std::uint32_t const writes = this->dir->writeCount();
  // Deleting an absent name gives an empty handle and counts no write, in contrast to get, where a
  // miss still counts as a read.
  EXPECT_EQ(this->op(*this->handle, 258, Op::del, this->key("absent")), nullptr);
  EXPECT_EQ(this->dir->writeCount(), writes);
  auto const removed = this->op(*this->handle, 258, Op::del, this->key("r"));
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->isConst());
  EXPECT_EQ(this->recordOf(removed), filed.ptr());
  // Where a removed record's parent points depends on the kind of directory, so the expected value
  // comes from the case.
  EXPECT_EQ(filed->parent().ptr(), Case::parentWhen(this->dir.ptr(), false));
  EXPECT_EQ(Case::find(*this->dir, "r"), nullptr);
  // One "r" from the filing and one from the removal; the delete of "absent" notified nobody.
  EXPECT_EQ(this->reactor->keys, (std::vector<std::string>{"r", "r"}));
  EXPECT_EQ(this->dir->writeCount(), writes + 1);
}

// --- a pointer directory's set ---------------------------------------------------------------------

// The record of the value handle goes in under its own name, as the mutator files it: the same
// record again is no change, another of a filed name takes its place.
TYPED_TEST(PointerOps, SetFilesTheValuesRecordUnderItsOwnName) {
  using Case = TypeParam;
  auto const members = [&] { return this->template valueOf<std::uint32_t>(this->op(*this->handle, 258, Op::memberCount)); };
  auto const record = Case::made("r", 0);
  // Sends no key: the name comes from the record inside the value handle.
  auto const set = [&](Zel::Ptr<typename Case::Record> const& value) {
    return this->op(*this->handle, 258, Op::set, {}, Zel::ZelType::genericIf(value.ptr(), false));
  };
  // A pointer directory's set answers with an empty handle even on success, unlike an owning
  // directory's, which gives the record's handle. The result must not be read as a failure.
  EXPECT_EQ(set(record), nullptr);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), record.ptr());
  // The record still belongs to the shelf it was made on; filing it here does not take it over.
  EXPECT_EQ(record->parent().ptr(), Case::shelf(0).ptr());
  set(Case::made("s", 0));
  EXPECT_EQ(members(), 2u);
  EXPECT_EQ(this->dir->writeCount(), 2u);
  set(record);
  EXPECT_EQ(members(), 2u);
  // Filing the same record again stays at two writes and two notifications. An owning directory
  // differs, as it counts a repeated set as a write.
  EXPECT_EQ(this->dir->writeCount(), 2u);
  EXPECT_EQ(this->reactor->keys, (std::vector<std::string>{"r", "s"}));
  // Another object with the same name "r". It replaces the first one, so the members stay at 2
  // while a third notification, again "r", is sent.
  auto const replacement = Case::made("r", 1);
  set(replacement);
  EXPECT_EQ(members(), 2u);
  EXPECT_EQ(this->recordOf(this->op(*this->handle, 258, Op::get, this->key("r"))), replacement.ptr());
  EXPECT_EQ(this->reactor->keys, (std::vector<std::string>{"r", "s", "r"}));
}

TYPED_TEST(PointerOps, SetRefusesAnIndexAnEmptyValueAndARecordOfAnotherTypeBeforeAnyChange) {
  using Case = TypeParam;
  auto const value = Zel::ZelType::genericIf(Case::made("r").ptr(), false);
  // The key is refused even though it equals the record's own name, so a matching index is no
  // exception to the rule.
  EXPECT_EQ(raised<Zel::BadIndexAttrException>([&] { this->op(*this->handle, 258, Op::set, this->key("r"), value); }),
            Case::collection)
      << "even with a good value";
  // An empty value is a range error here, where an owning directory's set reports a type error for
  // it.
  EXPECT_EQ(raised<Zel::RangeException>([&] { this->op(*this->handle, 258, Op::set, {}, {}); }), Case::nullRefusal);
  // Values of other types, each refused by its own handle with its own class's name: a record of the
  // other kind, the owning directory of this kind.
  using Other = std::conditional_t<Case::status, PointerDirectoryCase<BcmConfigPtrDirDescription>,
                                   PointerDirectoryCase<BcmStatusPtrDirDescription>>;
  auto const other = Other::made("r");
  EXPECT_EQ(raised<Zel::TypeException>(
                [&] { this->op(*this->handle, 258, Op::set, {}, Zel::ZelType::genericIf(other.ptr(), false)); }),
            Other::Record::zelBareName);
  EXPECT_EQ(raised<Zel::TypeException>([&] {
              this->op(*this->handle, 258, Op::set, {}, Zel::ZelType::genericIf(Case::shelf().ptr(), false));
            }),
            Case::Owning::name);
  // All four refusals came before any effect: no member, no notification and no counted write.
  EXPECT_EQ(Case::members(*this->dir), 0u);
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_EQ(this->dir->writeCount(), 0u);
}

// --- refused codes -------------------------------------------------------------------------------------

TYPED_TEST(DirectoryOps, AConstHandleRefusesEveryModifyingCodeFirst) {
  using Case = TypeParam;
  Case::file(*this->dir, "r");
  // 259 is no attribute at all, as a get on it shows elsewhere, yet the const error is still
  // expected: constness is checked before the attribute is looked up.
  for (Zel::AttributeId id : {258, 154, 1, 259}) {
    // 130 is an unsupported code on a modifiable handle. It lies in the modifying range, so a
    // const handle refuses it for constness before asking whether it is known.
    for (Op::OpId code : {Op::set, Op::del, 130, 1000}) {
      SCOPED_TRACE(std::to_string(id) + " code " + std::to_string(code));
      for (auto const& key : {Zel::Ptr<Zel::GenericIf const>(), this->key("r")}) {
        EXPECT_EQ(raised<Zel::ConstException>(
                      [&] { this->op(*this->constHandle, id, code, key, setValue<Case>("s")); }),
                  "attempting to modify a const instance");
      }
    }
  }
  // The record filed at the start is still there and "s" was not added, so neither the deletes nor
  // the sets got through.
  EXPECT_EQ(Case::members(*this->dir), 1u);
  EXPECT_TRUE(Case::find(*this->dir, "r"));
}

TYPED_TEST(DirectoryOps, UnknownCodesAreNotSupported) {
  using Case = TypeParam;
  struct Row {
    bool isConst;
    Op::OpId code;
  };
  // The const rows hold just 4 and -1, which lie below the modifying range. A row with 130 on a
  // const handle would raise the const error and not this one.
  for (Row const row : {Row{false, 130}, Row{false, 4}, Row{false, 127}, Row{false, -1}, Row{false, 100},
                        Row{true, 4}, Row{true, -1}}) {
    SCOPED_TRACE(std::to_string(row.code) + (row.isConst ? " const" : ""));
    // This overload also hands the exception to a second function, which checks its fields. The
    // text is then compared with that of the library's own thrower, so the wording is not repeated
    // here.
    EXPECT_EQ(qurveltest::raised<Zel::OpNotSupportedException>(
                  [&] { this->op(row.isConst ? *this->constHandle : *this->handle, 258, row.code, this->key("r")); },
                  [&](Zel::OpNotSupportedException const& e) {
                    EXPECT_EQ(e.operand(), Case::collection);
                    EXPECT_EQ(e.opId(), row.code);
                    // False even for the const rows: the exception does not report the constness
                    // of the handle that was asked.
                    EXPECT_FALSE(e.isConst());
                  }),
              raised<Zel::OpNotSupportedException>(
                  [&] { Zel::GenericIf::throwOpNotSupportedException(Case::collection, row.code, false); }));
  }
}

TYPED_TEST(DirectoryOps, OtherAttributesAreTheEntitys) {
  // An id other than the collection's 258 is passed on to the entity's attributes. 154 is the id
  // that "zelHasAttrLogInterface" resolves to.
  auto const hasInterface = this->op(*this->handle, 154, Op::get);
  EXPECT_TRUE(this->template valueOf<bool>(hasInterface));
  auto const name = this->op(*this->constHandle, Zel::GenericIfEntity::nameId, Op::get);
  ASSERT_TRUE(name);
  // Read by hand because valueOf asks for a Builtin type object, while Name has a type object of
  // its own.
  EXPECT_EQ(*static_cast<Zel::Name const*>(name->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Zel::Name::_fwkType()))),
            Zel::Name("dir"));
  // The handle is modifiable, so this refusal is about the attribute, which can be read but not
  // set. An id that does not exist gives the other error, as 259 shows.
  EXPECT_THROW(this->op(*this->handle, 154, Op::set), Zel::OpNotSupportedException);
  EXPECT_THROW(this->op(*this->handle, 259, Op::get), Zel::UnknownAttrException);
}

// --- attribute names -----------------------------------------------------------------------------------

TYPED_TEST(DirectoryOps, AttributeIdFindsTheDeclaredNamesAndCountsTheirReads) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  Zel::Ptr<Zel::ZelAttr> const collection = type->type_Attr()->attr(Zel::Name(Case::collection));
  ASSERT_TRUE(collection);
  // The baselines come after the test's own search for the attribute, so that search is not
  // counted. Differences are used because the type object is reached through a static call and may
  // have been read before.
  std::uint32_t const typeReads = type->readCount();
  std::uint32_t const collectionReads = collection->readCount();
  EXPECT_EQ(this->handle->attributeId(Case::collection), 258);
  EXPECT_EQ(type->readCount() - typeReads, 1u);
  EXPECT_EQ(collection->readCount() - collectionReads, 1u);
  EXPECT_EQ(this->handle->attributeId("zelHasAttrLogInterface"), 154);
  EXPECT_EQ(this->handle->attributeId("name"), Zel::GenericIfEntity::nameId);
  // The other kind of directory's collection is no attribute of this one.
  char const* const other = Case::status ? "phyConfig" : "phyStatus";
  Zel::Ptr<Zel::GenericIfEntity> const entity = Zel::GenericIfEntity::GenericIfEntityIs(this->dir, false);
  // The expected text is whatever a plain entity handle says for the same name, so an unknown name
  // must be refused here just as an entity refuses it.
  EXPECT_EQ(raised<Zel::UnknownAttrException>([&] { this->handle->attributeId(other); }),
            raised<Zel::UnknownAttrException>([&] { entity->attributeId(other); }));
}

// --- the type object's makers ----------------------------------------------------------------------------

TYPED_TEST(DirectoryOps, TheListConstructorMakesAModifiableHandleOnANewDirectory) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  for (bool isConst : {false, true}) {
    // A list given as the object is taken as constructor arguments and not as something to point
    // at, so the result is a handle on a new directory.
    auto const made = type->genericIf(this->list({this->key("made")}).ptr(), isConst);
    ASSERT_TRUE(made);
    // Holds in both passes: isConst is not carried over to a directory that has just been made.
    EXPECT_FALSE(made->isConst());
    auto const& typed = dynamic_cast<typename Case::Dir::GenericIf_&>(*made);
    ASSERT_TRUE(typed.obj());
    EXPECT_EQ(typed.obj()->name(), Zel::Name("made"));
    EXPECT_NE(typed.obj().ptr(), this->dir.ptr());
    EXPECT_EQ(Case::members(*typed.obj()), 0u);
  }
  auto const arguments = this->list({this->key("made")});
  EXPECT_TRUE(Case::Dir::GenericIf_::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const>(arguments)));
  // The error for an extra item names the directory's class here, whereas the owning set names the
  // collection.
  EXPECT_EQ(raised<Zel::UnknownArgException>(
                [&] { type->genericIf(this->list({this->key("made"), this->key("more")}).ptr(), false); }),
            Case::name);
  // A list without items and a list with one empty item are the same mistake: the name is missing.
  for (Zel::GenericIf::List const& noName : {Zel::GenericIf::List{}, Zel::GenericIf::List{Zel::Ptr<Zel::GenericIf const>()}}) {
    EXPECT_EQ(raised<Zel::TypeException>([&] { type->genericIf(this->list(noName).ptr(), false); }), "name");
  }
  // A value handle that is not a list is refused, unlike an object of another class, for which the
  // maker gives a handle on no directory.
  EXPECT_EQ(raised<Zel::TypeException>([&] { type->genericIf(this->key("made").ptr(), false); }),
            "Zel::GenericIf::List_");
  EXPECT_EQ(raised<Zel::TypeException>(
                [&] { Case::Dir::GenericIf_::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const>()); }),
            "Zel::GenericIf::List_");
}

TYPED_TEST(DirectoryOps, AHandleFromATextNamesTheDirectoryTheTextResolvesTo) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  auto const root = Case::make("texted");
  // The text is a path whose first part is looked up among the entity roots, so the directory must
  // be registered before the text can name it.
  Zel::entityRootIs(root);
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plainRoot")));
  Zel::entityRootIs(plain);
  for (bool isConst : {false, true}) {
    auto const made = type->genericIf(Zel::String8("'/texted'"), isConst);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->isConst(), isConst);
    EXPECT_TRUE(made->hasNotificationActive());
    EXPECT_EQ(dynamic_cast<typename Case::Dir::GenericIf_&>(*made).obj().ptr(), root.ptr());
  }
  // The text null is valid and gives a handle that holds no directory, not an empty result.
  auto const none = type->genericIf(Zel::String8("null"), false);
  ASSERT_TRUE(none);
  EXPECT_EQ(dynamic_cast<typename Case::Dir::GenericIf_&>(*none).obj(), nullptr);
  // Columns count from 0: the quoted path '/texted' fills columns 0 to 8, so 9 is the blank after
  // the closing quote. The path is good, yet the text as a whole is refused.
  EXPECT_EQ(raised<Zel::RangeException>([&] { type->genericIf(Zel::String8("'/texted' x"), false); }),
            "junk at column 9 deserializing '/texted' x");
  // The path resolves, but to a plain entity. From text this is a conversion error, while the same
  // kind of object passed directly gives a handle on no directory.
  EXPECT_THROW(type->genericIf(Zel::String8("'/plainRoot'"), false), Zel::ConversionException);
  // Roots outlive the test, and the run for the next directory case registers the same two names,
  // so both are taken out again.
  Zel::entityRootDel(Zel::Name("texted"));
  Zel::entityRootDel(Zel::Name("plainRoot"));
}

TYPED_TEST(DirectoryOps, AHandleOnAnObjectOfAnotherClassHoldsNoDirectory) {
  using Case = TypeParam;
  auto const record = Case::file(*this->dir, "r");
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plain")));
  // A record, an unrelated entity and null. The casts give the three one common type, which the
  // braced list needs.
  for (Zel::PtrInterface* object : {static_cast<Zel::PtrInterface*>(record.ptr()),
                                    static_cast<Zel::PtrInterface*>(plain.ptr()), static_cast<Zel::PtrInterface*>(nullptr)}) {
    for (bool isConst : {false, true}) {
      auto const handle = this->handleOn(object, isConst);
      // The maker does not refuse a wrong object: the handle exists and keeps its constness, and
      // just its directory is null. Callers must check obj() before using it.
      ASSERT_TRUE(handle);
      EXPECT_EQ(handle->isConst(), isConst);
      EXPECT_TRUE(handle->hasNotificationActive());
      EXPECT_EQ(dynamic_cast<typename Case::Dir::GenericIf_&>(*handle).obj(), nullptr);
      EXPECT_EQ(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Dir::_fwkType())), nullptr);
    }
  }
}

// A handle on no directory refuses every request on the collection with the type error of its class
// (a modifying one on a const handle with the const error first), and its iterators are at their end.
TYPED_TEST(DirectoryOps, AHandleOnNoDirectoryRefusesTheCollectionAndIteratesNothing) {
  using Case = TypeParam;
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plain")));
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    auto const handle = this->handleOn(plain.ptr(), isConst);
    // 4 and 130 are unknown codes, but the missing directory is noticed first, so they give the
    // type error and not the unsupported one.
    for (Op::OpId code : {Op::get, Op::memberCount, Op::changeCounter, Op::contains, Op::set, Op::del, 4, 130}) {
      SCOPED_TRACE(code);
      // Key and value are both given, so a refusal cannot come from a missing argument. For set
      // the key would itself be an error on a real directory; the type error goes before that too.
      auto const request = [&] { this->op(*handle, 258, code, this->key("r"), setValue<Case>("r")); };
      // The const check comes before the check for a directory. So a const handle gives the const
      // error for set, del and 130, and the type error for the reading codes and 4.
      if (isConst && code >= Op::firstModifying) {
        EXPECT_EQ(raised<Zel::ConstException>(request), "attempting to modify a const instance");
      } else {
        EXPECT_EQ(raised<Zel::TypeException>(request), Case::name);
      }
    }
    // Both ways to start are tried: from the beginning of the collection and from a key.
    for (Zel::GenericIf::AttributeIteratorConst const& at :
         {handle->attributeIteratorConst(258), handle->attributeIteratorKeyConst(258, this->key("r"))}) {
      EXPECT_FALSE(handle->attributeIterator_nonNull(at));
      // Advancing an iterator that is already at its end must be harmless and leave it there.
      handle->attributeIterator_iterInc(at);
      EXPECT_FALSE(handle->attributeIterator_nonNull(at));
      EXPECT_FALSE(handle->attributeIterator_iterObj(at));
      EXPECT_FALSE(handle->attributeIterator_iterKey(at));
      // The clone is a raw pointer to iterator state that the caller must delete. It is wrapped
      // with the same handle and attribute id because iterDel takes a whole iterator.
      void* const clone = handle->attributeIterator_iterClone(at);
      handle->attributeIterator_iterDel({at.handle, at.attributeId, clone});
      // The original goes last, after its final use as the source of the clone; the two states are
      // deleted separately, once each.
      handle->attributeIterator_iterDel(at);
    }
  }
}

} // namespace
} // namespace qurveltest::directories
