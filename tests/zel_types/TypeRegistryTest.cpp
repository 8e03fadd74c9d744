// Type objects, the registry by full path, attribute tables and queues.
#include "DemoModule.h"

#include <Zel/GenericIf.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zel;

namespace {

// Counts the constraint hook, which every kind setter must call exactly when its flag changes.
class CountingType : public ZelType {
public:
  // Passing a base does not enter this type in the base's derived-type queue; a test that needs it
  // there calls derivedTypeQEnq itself.
  explicit CountingType(char const* name, ZelType* base = nullptr) : ZelType(Name(name), nullptr, base, ZelTypeFlags()) {
    // Type objects live for the process: keep them reachable, as the accessors' slots do.
    referencesLeak();
    // The vector is allocated once and never deleted, so no destructor runs for it at exit and the
    // pointers in it stay reachable until the process ends.
    static auto* const kept = new std::vector<ZelType*>();
    kept->push_back(this);
  }
  void typeFlagsDoEmbeddedWriteConstraints() override { ++hookCalls; }
  // A virtual call made while the ZelType constructor runs would not reach this override, so the
  // count covers only changes made after construction.
  int hookCalls = 0;
};

// Reads the queue, not the name table that attrIs fills. The names come back in queue order, so
// comparing the result checks order and count as well as membership.
std::vector<std::string> queueNames(ZelType const& type) {
  std::vector<std::string> names;
  for (auto at = type.attributeQ().iterator(); at; ++at) names.push_back(at->name().stdString());
  return names;
}

TEST(TypeRegistry, LooksUpBoundTypesByFullPath) {
  auto* first = new CountingType("Widget");
  auto* second = new CountingType("Widget");
  // Constructing the two types has bound nothing: a path resolves only once typeNodeIs has been
  // called for it.
  EXPECT_EQ(ZelType::typeNode("Test::Widget"), nullptr);

  ZelType::typeNodeIs(first, "Test::Widget");
  EXPECT_EQ(ZelType::typeNode("Test::Widget"), first);
  // The binding also gives the type its full path, while name() and bareName() keep the short form
  // passed to the constructor.
  EXPECT_EQ(first->fullPath(), Name("Test::Widget"));
  EXPECT_EQ(first->bareName(), Name("Widget"));
  EXPECT_EQ(first->name(), Name("Widget"));

  // A later binding of the same path wins; the lookup is by the exact bytes.
  ZelType::typeNodeIs(second, "Test::Widget");
  EXPECT_EQ(ZelType::typeNode("Test::Widget"), second);
  EXPECT_EQ(ZelType::typeNode("Test::widget"), nullptr);
  EXPECT_EQ(ZelType::typeNode("Widget"), nullptr);

  // Binding null removes the path. The registry outlives the test, so a binding left here would
  // make the first expectation fail if the test ran again in the same process.
  ZelType::typeNodeIs(nullptr, "Test::Widget");
  EXPECT_EQ(ZelType::typeNode("Test::Widget"), nullptr);
}

TEST(TypeRegistry, FrameworkTypesAreBoundToTheirPaths) {
  struct Case {
    char const* path;
    ZelType* type;
  } const cases[] = {
      {"bool", Builtin<bool>::_fwkType()},
      {"U8", Builtin<unsigned char>::_fwkType()},
      {"U16", Builtin<unsigned short>::_fwkType()},
      {"U32", Builtin<unsigned int>::_fwkType()},
      {"double", Builtin<double>::_fwkType()},
      {"Zel::String", Builtin<String8>::_fwkType()},
      {"Zel::Name", Name::_fwkType()},
      {"Zel::Entity", Entity::_fwkType()},
      {"Zel::PtrInterface", PtrInterface::_fwkType()},
      {"Zel::GenericIf::List", GenericIf::List::_fwkType()},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    // Stops the test on a null type, because the checks below dereference it.
    ASSERT_NE(c.type, nullptr);
    // The initialisers of the case table have already called every accessor, so the lookup runs
    // when all of these types exist.
    EXPECT_EQ(ZelType::typeNode(c.path), c.type);
    EXPECT_TRUE(c.type->hasGenericIfSupport());
  }
  // Distinct objects, each made once.
  EXPECT_NE(Builtin<unsigned short>::_fwkType(), Builtin<unsigned int>::_fwkType());
  // Two calls of one accessor must give the same object, since types are compared by address.
  EXPECT_EQ(Builtin<unsigned short>::_fwkType(), Builtin<unsigned short>::_fwkType());
  EXPECT_TRUE(Builtin<unsigned short>::_fwkType()->isValue());
  EXPECT_TRUE(Entity::_fwkType()->isEntity());
  EXPECT_FALSE(Entity::_fwkType()->isValue());
}

TEST(TypeRegistry, LoadTimeBindingsOfAModuleResolve) {
  EXPECT_EQ(ZelType::typeNode("Demo::Counter"), Demo::counterType());
  EXPECT_EQ(ZelType::typeNode("Demo::Thing"), Demo::thingType());
  // Counted after the lookups and accessor calls above, so 1 means that they all shared one object
  // instead of making another.
  EXPECT_EQ(Demo::counterTypesMade(), 1u);
  EXPECT_EQ(Demo::thingTypesMade(), 1u);
}

// Pointers to member functions let the four flags go through one sequence. The expected hook count
// runs 0, 1, 1, 2 for the calls false, true, true, false.
TEST(ZelTypeFlags, EachKindSetterCallsTheHookOnlyWhenItsFlagChanges) {
  using Setter = void (ZelType::*)(bool);
  using Getter = bool (ZelType::*)() const;
  struct Case {
    char const* name;
    Setter set;
    Getter get;
  } const cases[] = {
      {"isValueIs", &ZelType::isValueIs, &ZelType::isValue},
      {"isEnumTypeIs", &ZelType::isEnumTypeIs, &ZelType::isEnumType},
      {"isEntityIs", &ZelType::isEntityIs, &ZelType::isEntity},
      {"hasGenericIfSupportIs", &ZelType::hasGenericIfSupportIs, &ZelType::hasGenericIfSupport},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh type for each row starts with every flag clear and the count at 0, so one setter's
    // calls can't show up in another's count.
    auto* type = new CountingType("Flags");
    EXPECT_FALSE((type->*c.get)());
    (type->*c.set)(false);
    // The flag was already clear, so clearing it is no change and must not reach the hook.
    EXPECT_EQ(type->hookCalls, 0);
    (type->*c.set)(true);
    EXPECT_TRUE((type->*c.get)());
    EXPECT_EQ(type->hookCalls, 1);
    (type->*c.set)(true);
    EXPECT_EQ(type->hookCalls, 1);
    (type->*c.set)(false);
    EXPECT_FALSE((type->*c.get)());
    EXPECT_EQ(type->hookCalls, 2);
  }
}

TEST(ZelTypeFlags, KindFlagsAreIndependent) {
  auto* type = new CountingType("Kinds");
  type->isValueIs(true);
  type->isEnumTypeIs(true);
  // Clearing one flag must leave the others alone: isValue, set just before, has to survive this
  // call.
  type->isEnumTypeIs(false);
  EXPECT_TRUE(type->isValue());
  EXPECT_FALSE(type->isEnumType());
  EXPECT_FALSE(type->isEntity());
  EXPECT_FALSE(type->hasGenericIfSupport());
}

TEST(ZelType, BaseAccessorCountsAReadAndRawAccessDoesNot) {
  auto* base = new CountingType("Base");
  auto* derived = new CountingType("Derived", base);
  // Later counts are compared with this baseline, so the test doesn't depend on reads made during
  // construction.
  std::uint32_t const before = derived->readCount();
  EXPECT_EQ(derived->baseRaw(), base);
  EXPECT_EQ(derived->readCount(), before);
  EXPECT_EQ(derived->base(), base);
  EXPECT_EQ(derived->base(), base);
  // Two base() calls add exactly 2, and the baseRaw() call before them adds nothing.
  EXPECT_EQ(derived->readCount(), before + 2);
  EXPECT_EQ(base->base(), nullptr);
}

TEST(ZelType, DerivedTypesKeepTheirOrder) {
  auto* base = new CountingType("Base");
  auto* a = new CountingType("A", base);
  auto* b = new CountingType("B", base);
  // B goes in before A, the reverse of both name and construction order, so only insertion order
  // satisfies the checks below.
  base->derivedTypeQEnq(Ptr<ZelType>(b));
  base->derivedTypeQEnq(Ptr<ZelType>(a));
  ASSERT_EQ(base->derivedTypeQ().members(), 2u);
  EXPECT_EQ(base->derivedTypeQ().at(0).ptr(), b);
  EXPECT_EQ(base->derivedTypeQ().at(1).ptr(), a);
  // Index 2 is one past the last of two members; it yields a null pointer instead of failing.
  EXPECT_EQ(base->derivedTypeQ().at(2).ptr(), nullptr);
  // An accessor that makes a type object enters it among its base's derived types.
  bool found = false;
  // Looks for membership and not for a position, since other types may also stand in Entity's
  // queue.
  for (auto at = Entity::_fwkType()->derivedTypeQ().iterator(); at; ++at) found = found || at.ptr() == Demo::thingType();
  EXPECT_TRUE(found);
}

TEST(ZelType, ConstructorArgumentQueuesStayInStep) {
  auto* type = new CountingType("Args");
  type->constructorArgNameQEnq("name");
  type->constructorArgTypeQEnq("Zel::Name");
  type->constructorArgNameQEnq("lane");
  type->constructorArgTypeQEnq("U8");
  // The two queues are filled separately and matched by index: "name" goes with "Zel::Name" and
  // "lane" with "U8". A name added without its type would shift every later pair.
  EXPECT_EQ(type->constructorArgNames(), (std::vector<Name>{"name", "lane"}));
  EXPECT_EQ(type->constructorArgTypes(), (std::vector<Name>{"Zel::Name", "U8"}));
}

TEST(ZelType, SizeValueAttributeAndDefaultCollection) {
  auto* type = new CountingType("Sized");
  type->sizeIs(280);
  EXPECT_EQ(type->size(), 280u);
  Ptr<ZelAttr> value = type->type_Attr()->attrIs("value", Builtin<unsigned short>::_fwkType(), nullptr, nullptr,
                                                 ZelAttr::AttrFlags(1, 2), 2);
  // One descriptor fills both roles: valAttrIs takes the raw pointer and defaultCollectionIs the
  // counted one, and each getter must return that same object.
  type->valAttrIs(value.ptr());
  type->defaultCollectionIs(value);
  EXPECT_EQ(type->valAttr(), value.ptr());
  EXPECT_EQ(type->defaultCollection(), value);
}

TEST(ZelAttr, TableFindsRemovesAndReplacesByName) {
  auto* type = new CountingType("Table");
  ZelAttr* table = type->type_Attr();
  EXPECT_EQ(table->attr("missing"), nullptr);
  // Deleting a name that isn't in the table returns null and is not an error.
  EXPECT_EQ(table->attrDel("missing"), nullptr);

  // attrIs makes the descriptor, enters it under its name and sets its owner to the type whose
  // table this is. The type argument is separate from the owner; here both happen to be the same
  // object.
  Ptr<ZelAttr> first = table->attrIs("child", type, nullptr, nullptr, ZelAttr::AttrFlags(0x8220143, 0x11000400), 392);
  EXPECT_EQ(first->owner(), type);
  EXPECT_EQ(first->type().ptr(), type);
  EXPECT_EQ(first->id(), 392);
  EXPECT_EQ(first->flags(), ZelAttr::AttrFlags(0x8220143, 0x11000400));
  EXPECT_EQ(table->attr("child"), first);

  // attrIs is not attributeQEnq: the queue is untouched.
  EXPECT_TRUE(type->attributeQ().empty());

  // Reusing the name replaces the entry, so the count stays at 1. The first descriptor remains
  // alive through the local Ptr.
  Ptr<ZelAttr> second = table->attrIs("child", type, nullptr, nullptr, ZelAttr::AttrFlags(), 393);
  EXPECT_EQ(table->attr("child"), second);
  EXPECT_EQ(table->attrCount(), 1u);

  // attrDel returns the descriptor it removed, which is the replacement and not the first one.
  EXPECT_EQ(table->attrDel("child"), second);
  EXPECT_EQ(table->attr("child"), nullptr);
  // Reaches the lookup through a const pointer, which must also return null for a name that is
  // gone.
  ZelAttr const* constTable = table;
  EXPECT_EQ(constTable->attr("child"), nullptr);
}

TEST(ZelAttr, LookupCountsReadsOnTheDescriptorAndTheType) {
  auto* type = new CountingType("Reads");
  Ptr<ZelAttr> attr = type->type_Attr()->attrIs("a", nullptr, nullptr, nullptr, ZelAttr::AttrFlags(), 2);
  // Both baselines are taken after attrIs, so reads made while creating the attribute don't count.
  std::uint32_t const typeReads = type->readCount();
  std::uint32_t const attrReads = attr->readCount();
  EXPECT_EQ(type->type_Attr()->attr("a"), attr);
  // One successful lookup adds one read to the type and one to the descriptor found.
  EXPECT_EQ(type->readCount(), typeReads + 1);
  EXPECT_EQ(attr->readCount(), attrReads + 1);
}

TEST(ZelAttr, CollectionSettersAndKindShareOneField) {
  auto* dir = new CountingType("Dir");
  Ptr<ZelAttr> key = dir->type_Attr()->attrIs("name", Name::_fwkType(), nullptr, nullptr, ZelAttr::AttrFlags(), 1);
  Ptr<ZelAttr> collection = dir->type_Attr()->attrIs("phyConfig", Entity::_fwkType(), key.ptr(), nullptr,
                                                     ZelAttr::AttrFlags(0x9a20143, 0x11000400), 258);
  collection->keyTypeIs(Name::_fwkType());
  collection->instantiatingArgNameQEnq("name");
  collection->instantiatingArgTypeQEnq("Zel::Name");
  collection->keyNameIs("name");
  // The element option is on by default, so turning it off below is a real change.
  EXPECT_TRUE(collection->elementOption());
  collection->elementOptionIs(false);
  // attrKindIs and introspectionFlagsIs write the same value: 34 set here is read back through
  // introspectionFlags(), and 35 set through the other setter comes back from attrKind().
  collection->attrKindIs(34);

  EXPECT_EQ(collection->key(), key.ptr());
  EXPECT_EQ(collection->second(), nullptr);
  EXPECT_EQ(collection->keyType().ptr(), Name::_fwkType());
  EXPECT_EQ(collection->keyName(), Name("name"));
  EXPECT_EQ(collection->instantiatingArgNames(), std::vector<Name>{"name"});
  EXPECT_EQ(collection->instantiatingArgTypes(), std::vector<Name>{"Zel::Name"});
  EXPECT_FALSE(collection->elementOption());
  EXPECT_EQ(collection->introspectionFlags(), 34u);

  collection->introspectionFlagsIs(ZelAttr::ZelAttrIntrospectionFlags(35));
  EXPECT_EQ(collection->attrKind(), 35u);
}

TEST(ZelAttr, IntrospectionFlagsAboveTheRangeAreRefused) {
  EXPECT_EQ(ZelAttr::ZelAttrIntrospectionFlags(0).value(), 0u);
  EXPECT_EQ(ZelAttr::ZelAttrIntrospectionFlags(0x3f).value(), 0x3fu);
  // 0x40 is the first value above the limit 0x3f. 0x41 would become 1 if it were masked to the low
  // six bits, and 0xffffffff would pass if it were compared as a negative number; both must be
  // refused.
  for (unsigned int bad : {0x40u, 0x41u, 0xffffffffu}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Testing::raised<RangeException>([&] { static_cast<void>(ZelAttr::ZelAttrIntrospectionFlags(bad)); }),
              "ZelAttrIntrospectionFlags::value > 0x3f not allowed");
  }
  // A refused value leaves the descriptor as it was.
  Ptr<ZelAttr> attr = new ZelAttr("a", nullptr, nullptr, nullptr, nullptr, ZelAttr::AttrFlags(), 1);
  attr->attrKindIs(2);
  EXPECT_THROW(attr->introspectionFlagsIs(0x40), RangeException);
  EXPECT_EQ(attr->introspectionFlags(), 2u);
}

TEST(ZelAttr, ClonesBelongToTheDerivedTypeAndAreFoundByName) {
  auto* base = new CountingType("Record");
  auto* derived = new CountingType("Derived", base);
  Ptr<ZelAttr> original = base->type_Attr()->attrIs("model", Builtin<unsigned short>::_fwkType(), nullptr, nullptr,
                                                    ZelAttr::AttrFlags(0x220143, 0x1000400), 261);
  original->introspectionFlagsIs(2);
  original->keyNameIs("k");
  original->instantiatingArgNameQEnq("n");
  // attrIs filled only the name table, so without this the loop below would find nothing to clone.
  base->attributeQEnq(original);

  // Each clone goes into the derived type's queue. After this the derived type also finds it by
  // name and by id, though attrIs was never called on it.
  for (auto at = base->attributeQ().iterator(); at; ++at) derived->attributeQEnq(at->cloneForType(derived));

  Ptr<ZelAttr> copy = derived->type_Attr()->attr("model");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->owner(), derived);
  // The clone points back to the descriptor it was copied from, while its owner is the derived
  // type.
  EXPECT_EQ(copy->clonedFrom(), original.ptr());
  EXPECT_EQ(copy->id(), 261);
  EXPECT_EQ(copy->type().ptr(), Builtin<unsigned short>::_fwkType());
  EXPECT_EQ(copy->flags(), original->flags());
  EXPECT_EQ(copy->introspectionFlags(), 2u);
  EXPECT_EQ(copy->keyName(), Name("k"));
  EXPECT_EQ(copy->instantiatingArgNames(), std::vector<Name>{"n"});
  EXPECT_EQ(derived->attributeOfId(261), copy.ptr());
  // The base keeps its own descriptor.
  EXPECT_EQ(base->type_Attr()->attr("model"), original);
}

TEST(ZelAttr, EntityDeclaresNameAndMessageChannelForCopies) {
  ZelType* entity = Entity::_fwkType();
  // Compares the whole list, so adding, removing or reordering an attribute that Entity queues
  // means changing this expectation too.
  EXPECT_EQ(queueNames(*entity), (std::vector<std::string>{"name", "zelNboAttrLogSaForMsgChannel"}));
  Ptr<ZelAttr> name = entity->type_Attr()->attr("name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->type().ptr(), Name::_fwkType());
  EXPECT_NE(entity->type_Attr()->attr("zelNboAttrLogSaForMsgChannel"), nullptr);
  // The copies made by a registration: "name" on the derived type follows the Entity copy.
  Ptr<ZelAttr> copied = Demo::thingType()->type_Attr()->attr("name");
  ASSERT_NE(copied, nullptr);
  // The copy's origin is Entity's own descriptor object, not merely one with the same name.
  EXPECT_EQ(copied->clonedFrom(), name.ptr());
  EXPECT_EQ(copied->owner(), Demo::thingType());
}

TEST(LinkQueue, IteratorWalksInOrderAndSeesElementsAppendedDuringTheWalk) {
  auto* type = new CountingType("Queue");
  auto make = [&](char const* name, AttributeId id) {
    return Ptr<ZelAttr>(new ZelAttr(name, nullptr, type, nullptr, nullptr, ZelAttr::AttrFlags(), id));
  };
  type->attributeQEnq(make("a", 1));
  type->attributeQEnq(make("b", 2));
  std::vector<std::string> seen;
  // Declared outside the loop so that its state at the end can be checked afterwards.
  LinkQueue<ZelType::ZelAttributeQ, unsigned int, ZelAttr>::IteratorConst at = type->attributeQ().iterator();
  for (; at; ++at) {
    seen.push_back(at->name().stdString());
    // Appends once, while the iterator still stands on "a". The walk then goes a, b, c; an
    // iterator that fixed its end at the start would stop after "b".
    if (seen.size() == 1) type->attributeQEnq(make("c", 3));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(at.ptr(), nullptr);
  ++at;  // past the end stays at the end
  EXPECT_TRUE(at.atEnd());
  using Iterator = LinkQueue<ZelType::ZelAttributeQ, unsigned int, ZelAttr>::IteratorConst;
  // A default-constructed iterator belongs to no queue and reads as null, like one that has
  // reached the end.
  EXPECT_EQ(Iterator().ptr(), nullptr);
}

} // namespace
