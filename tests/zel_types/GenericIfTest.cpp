// Reflection handles: built-in value handles, lists, entity handles, the raisers and the const rule.
#include <support/Raised.h>

#include <Zel/GenericIf.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Zel;
using Op = GenericIf::AttributeOp;

namespace {

template <class T>
T valueOf(Ptr<GenericIf const> const& handle) {
  return *static_cast<T const*>(handle->voidPtrIs(Ptr<ZelType const>(Builtin<T>::_fwkType())));
}

template <class T>
Ptr<GenericIf> handleOn(T const& value, bool isConst) {
  return Builtin<T>::_fwkType()->genericIf(static_cast<void const*>(&value), isConst);
}

TEST(BuiltinHandle, HoldsACopyOfTheValue) {
  unsigned short original = 300;
  Ptr<GenericIf> handle = handleOn(original, false);
  ASSERT_NE(handle, nullptr);
  original = 7;
  EXPECT_EQ(valueOf<unsigned short>(handle), 300);

  // A set changes the handle's copy only; the caller reads it back through voidPtrIs.
  unsigned short const replacement = 9;
  Ptr<GenericIf> source = handleOn(replacement, true);
  EXPECT_EQ(handle->attributeOp(Op(0, Op::set), nullptr, source), nullptr);
  EXPECT_EQ(valueOf<unsigned short>(handle), 9);
  EXPECT_EQ(original, 7);

  // voidPtrIs gives the address of the held value, the same every time.
  void* address = handle->voidPtrIs(Ptr<ZelType const>(Builtin<unsigned short>::_fwkType()));
  EXPECT_EQ(address, handle->voidPtrIs(Ptr<ZelType const>(Builtin<unsigned short>::_fwkType())));
  EXPECT_NE(address, static_cast<void*>(&original));
  EXPECT_EQ(handle->type(), Builtin<unsigned short>::_fwkType());
}

TEST(BuiltinHandle, EveryBuiltinTypeKeepsItsValueAndRefusesOtherTypes) {
  struct Case {
    char const* name;
    std::function<Ptr<GenericIf>()> make;
    ZelType* own;
    ZelType* other;
    std::string text;
  };
  String8 const text("a'b");
  Name const name("eth1");
  std::vector<Case> const cases = {
      {"bool", [] { return handleOn(true, false); }, Builtin<bool>::_fwkType(), Builtin<unsigned char>::_fwkType(), "true"},
      {"U8", [] { return handleOn<unsigned char>(200, false); }, Builtin<unsigned char>::_fwkType(),
       Builtin<bool>::_fwkType(), "200"},
      {"U16", [] { return handleOn<unsigned short>(65535, false); }, Builtin<unsigned short>::_fwkType(),
       Builtin<unsigned int>::_fwkType(), "65535"},
      {"U32", [] { return handleOn(4000000000u, false); }, Builtin<unsigned int>::_fwkType(),
       Builtin<unsigned short>::_fwkType(), "4000000000"},
      {"double", [] { return handleOn(2.5, false); }, Builtin<double>::_fwkType(), Builtin<unsigned int>::_fwkType(),
       "2.5"},
      {"String", [&] { return handleOn(text, false); }, Builtin<String8>::_fwkType(), Name::_fwkType(), "'a\\'b'"},
      {"Name", [&] { return handleOn(name, false); }, Name::_fwkType(), Builtin<String8>::_fwkType(), "'eth1'"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<GenericIf> handle = c.make();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type(), c.own);
    EXPECT_EQ(handle->strRep().stdString(), c.text);
    EXPECT_NE(handle->voidPtrIs(Ptr<ZelType const>(c.own)), nullptr);
    EXPECT_EQ(Testing::raised<TypeException>([&] { handle->voidPtrIs(Ptr<ZelType const>(c.other)); }), c.name);
    EXPECT_THROW(handle->voidPtrIs(nullptr), TypeException);
    // A clone is an independent copy with the same const flag.
    Ptr<GenericIf> copy = handle->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, handle);
    EXPECT_EQ(copy->strRep(), handle->strRep());
    EXPECT_EQ(copy->isConst(), handle->isConst());
  }
}

TEST(BuiltinHandle, NullAddressGivesZeroAndTheRequestedConstFlag) {
  Ptr<GenericIf> handle = Builtin<unsigned int>::_fwkType()->genericIf(static_cast<void const*>(nullptr), true);
  EXPECT_EQ(valueOf<unsigned int>(handle), 0u);
  EXPECT_TRUE(handle->isConst());
}

TEST(BuiltinHandle, EqualityGivesABoolHandle) {
  Ptr<GenericIf> a = handleOn<unsigned short>(5, true);
  Ptr<GenericIf const> same = handleOn<unsigned short>(5, false);
  Ptr<GenericIf const> different = handleOn<unsigned short>(6, false);
  Ptr<GenericIf> result = a->attributeOp(Op(0, Op::equality), same, nullptr);
  EXPECT_EQ(result->type(), Builtin<bool>::_fwkType());
  EXPECT_TRUE(valueOf<bool>(result));
  EXPECT_TRUE(result->isConst());
  EXPECT_FALSE(valueOf<bool>(a->attributeOp(Op(0, Op::equality), different, nullptr)));
  EXPECT_EQ(Testing::raised<TypeException>([&] { a->attributeOp(Op(0, Op::equality), nullptr, nullptr); }), "zelOpArg");
  // A comparand of another type fails with its own type error.
  Ptr<GenericIf const> other = handleOn(true, false);
  EXPECT_EQ(Testing::raised<TypeException>([&] { a->attributeOp(Op(0, Op::equality), other, nullptr); }), "bool");
}

TEST(BuiltinHandle, FromTextAndFromAList) {
  ZelType* u16 = Builtin<unsigned short>::_fwkType();
  EXPECT_EQ(valueOf<unsigned short>(u16->genericIf(String8("0x10"), true)), 16);
  EXPECT_THROW(u16->genericIf(String8("65536"), false), RangeException);
  EXPECT_THROW(u16->genericIf(String8("12 junk"), false), RangeException);

  auto list = [](GenericIf::List items) { return GenericIf::List_::List_Is(std::move(items), true); };
  EXPECT_EQ(valueOf<unsigned short>(u16->genericIf(list({}).ptr(), true)), 0);
  Ptr<GenericIf> fromOne = u16->genericIf(list({handleOn<unsigned short>(4, true)}).ptr(), true);
  EXPECT_EQ(valueOf<unsigned short>(fromOne), 4);
  EXPECT_FALSE(fromOne->isConst());

  struct Bad {
    char const* name;
    Ptr<GenericIf> arguments;
    std::type_info const& kind;
    char const* message;
  } const bad[] = {
      {"not a list", handleOn<unsigned short>(1, false), typeid(TypeException), "Zel::GenericIf::List_"},
      {"missing item", list({nullptr}), typeid(TypeException), "value"},
      {"item of another type", list({handleOn(true, false)}), typeid(TypeException), "bool"},
      {"two items", list({handleOn<unsigned short>(1, false), handleOn<unsigned short>(2, false)}),
       typeid(UnknownArgException), "U16"},
  };
  for (Bad const& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(qurveltest::raised<Exception>([&] { u16->genericIf(b.arguments.ptr(), false); },
                                            [&](Exception const& error) { EXPECT_EQ(typeid(error), b.kind); }),
              b.message);
  }
  EXPECT_THROW(u16->genericIf(static_cast<GenericIf const*>(nullptr), false), TypeException);
}

TEST(List, HandleGivesItsListOnlyForTheListType) {
  Ptr<GenericIf::List_> handle = GenericIf::List_::List_Is(GenericIf::List{handleOn(true, true), nullptr});
  auto const* list = static_cast<GenericIf::List const*>(handle->voidPtrIs(Ptr<ZelType const>(GenericIf::List::_fwkType())));
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->at(1), nullptr);
  EXPECT_EQ(list->at(5), nullptr);
  EXPECT_THROW(handle->voidPtrIs(Ptr<ZelType const>(Builtin<bool>::_fwkType())), TypeException);
  EXPECT_EQ(valueOf<unsigned int>(handle->attributeOp(Op(0, Op::memberCount), nullptr, nullptr)), 2u);
  EXPECT_EQ(handle->strRep(), String8("[true, null]"));
}

TEST(Raisers, EachRaisesItsKindWithTheGivenText) {
  struct Case {
    char const* name;
    std::function<void()> raise;
    std::type_info const& kind;
  } const cases[] = {
      {"const", [] { GenericIf::throwConstException("attempting to modify a const instance"); }, typeid(ConstException)},
      {"type", [] { GenericIf::throwTypeException("PhyChipId"); }, typeid(TypeException)},
      {"bad index", [] { GenericIf::throwBadIndexAttrException("value"); }, typeid(BadIndexAttrException)},
      {"unknown argument", [] { GenericIf::throwUnknownArgException("PhyChipId"); }, typeid(UnknownArgException)},
      {"unknown attribute", [] { GenericIf::throwUnknownAttrException("ManagedPhy"); }, typeid(UnknownAttrException)},
      {"op not supported", [] { GenericIf::throwOpNotSupportedException("value", 128, false); },
       typeid(OpNotSupportedException)},
  };
  char const* const texts[] = {"attempting to modify a const instance", "PhyChipId", "value", "PhyChipId", "ManagedPhy",
                               "value"};
  int i = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qurveltest::raised<Exception>(c.raise,
                                            [&](Exception const& error) {
                                              EXPECT_EQ(typeid(error), c.kind);
                                              EXPECT_EQ(error.id(), Exception::reflectionId);
                                            }),
              texts[i]);
    ++i;
  }
  EXPECT_EQ(qurveltest::raised<OpNotSupportedException>(
                [] { GenericIf::throwOpNotSupportedException("driverCurrent", 129, true); },
                [](OpNotSupportedException const& error) {
                  EXPECT_EQ(error.operand(), "driverCurrent");
                  EXPECT_EQ(error.opId(), 129);
                  EXPECT_TRUE(error.isConst());
                }),
            "driverCurrent");
}

TEST(ConstRule, ConstHandlesRefuseEveryModifyingCodeFirst) {
  Ptr<GenericIf> constHandle = handleOn<unsigned short>(1, true);
  Ptr<GenericIf> modifiable = handleOn<unsigned short>(1, false);
  Ptr<GenericIf> value = handleOn<unsigned short>(2, false);
  for (Op::OpId code : {128, 129, 130, 255, INT_MAX}) {
    for (AttributeId id : {0, 1, 9, -1}) {
      SCOPED_TRACE(std::to_string(code) + " on " + std::to_string(id));
      EXPECT_EQ(Testing::raised<ConstException>([&] { constHandle->attributeOp(Op(id, code), nullptr, value); }),
                "attempting to modify a const instance");
      // A modifiable handle gets past the const test to the attribute's own answer, if it has one.
      std::string const answer =
          Testing::raised<ConstException>([&] { modifiable->attributeOp(Op(id, code), nullptr, value); });
      EXPECT_TRUE(answer == "nothing raised" || answer.starts_with("other kind: ")) << "refused as const: " << answer;
    }
  }
  EXPECT_EQ(valueOf<unsigned short>(constHandle), 1);
  // Negative and small codes read: a const handle serves them.
  EXPECT_EQ(valueOf<unsigned short>(constHandle->attributeOp(Op(0, Op::get), nullptr, nullptr)), 1);
  EXPECT_THROW(constHandle->attributeOp(Op(0, -128), nullptr, nullptr), OpNotSupportedException);
  EXPECT_THROW(constHandle->attributeOp(Op(5, -1), nullptr, nullptr), UnknownAttrException);
}

TEST(EntityHandle, AnswersNameAndNeverReadsThroughAMissingEntity) {
  Ptr<Entity> entity = new Entity(Name("eth1"));
  Ptr<GenericIf> handle = ZelType::genericIf(entity.ptr(), true);
  ASSERT_NE(handle, nullptr);
  auto* entityHandle = dynamic_cast<GenericIfEntity*>(handle.ptr());
  ASSERT_NE(entityHandle, nullptr);
  EXPECT_EQ(entityHandle->obj(), entity);
  EXPECT_EQ(handle->attributeId("name"), GenericIfEntity::nameId);
  Ptr<GenericIf> name = handle->attributeOp(Op(GenericIfEntity::nameId, Op::get), nullptr, nullptr);
  EXPECT_EQ(*static_cast<Name const*>(name->voidPtrIs(Ptr<ZelType const>(Name::_fwkType()))), Name("eth1"));
  EXPECT_THROW(handle->attributeOp(Op(GenericIfEntity::nameId, Op::set), nullptr, nullptr), ConstException);
  EXPECT_THROW(handle->attributeId("noSuchAttribute"), UnknownAttrException);
  EXPECT_NE(entityHandle->baseGenericIf(), nullptr);

  // A handle made on an object of another class holds no entity: requests raise, iterators end.
  Ptr<GenericIf> other = handleOn(true, false);
  Ptr<GenericIf> empty = Entity::_fwkType()->genericIf_(other.ptr(), false);
  ASSERT_NE(empty, nullptr);
  auto* emptyHandle = dynamic_cast<GenericIfEntity*>(empty.ptr());
  EXPECT_EQ(emptyHandle->obj(), nullptr);
  EXPECT_EQ(empty->voidPtrIs(Ptr<ZelType const>(Entity::_fwkType())), nullptr);
  for (Op::OpId code : {Op::get, Op::set, Op::del}) {
    EXPECT_THROW(empty->attributeOp(Op(GenericIfEntity::nameId, code), nullptr, nullptr), TypeException);
  }
  GenericIf::AttributeIteratorConst walk = empty->attributeIterator(258);
  EXPECT_FALSE(empty->attributeIterator_nonNull(walk));
  EXPECT_EQ(empty->attributeIterator_iterObj(walk), nullptr);
  EXPECT_EQ(empty->attributeIterator_iterKey(walk), nullptr);
  EXPECT_EQ(empty->attributeIterator_iterInc(walk), nullptr);
  EXPECT_EQ(empty->attributeIterator_iterDel(walk), nullptr);
  EXPECT_EQ(empty->strRep(), String8());

  EXPECT_EQ(ZelType::genericIf(static_cast<PtrInterface*>(nullptr), false), nullptr);
}

TEST(Reactors, GenericReactorsReachTheDeliveryHook) {
  std::vector<std::pair<AttributeId, GenericIf const*>> seen;
  GenericIf::onAttributeHookIs([&](GenericIf const&, AttributeId id, GenericIf const* key) { seen.emplace_back(id, key); });
  Ptr<GenericIf> handle = handleOn<unsigned short>(1, false);
  Ptr<GenericIf const> key = handleOn(Name("a"), true);
  handle->onAttribute(386);
  handle->onAttribute(258, key);
  GenericIf::onAttributeHookIs(nullptr);
  handle->onAttribute(387);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(AttributeId(386), static_cast<GenericIf const*>(nullptr)));
  EXPECT_EQ(seen[1], std::make_pair(AttributeId(258), key.ptr()));
}

TEST(Lifecycle, ANewHandleIsActiveAndRegisteredAndZombieStateToggles) {
  Ptr<GenericIf> handle = handleOn<unsigned short>(1, false);
  EXPECT_TRUE(handle->hasNotificationActive());
  EXPECT_TRUE(handle->isRegisteredNotifiee());
  EXPECT_EQ(handle->notifierRaw(), nullptr);
  handle->zelDoZombieReactors(true);
  EXPECT_TRUE(handle->zelMarkedForDeletion());
  handle->zelDoZombieReactors(true);
  EXPECT_TRUE(handle->zelMarkedForDeletion());
  handle->zelDoZombieReactors(false);
  EXPECT_FALSE(handle->zelMarkedForDeletion());
}

} // namespace
