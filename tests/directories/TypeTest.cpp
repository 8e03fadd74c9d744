// A directory's type object: one per class for the whole process, what the registration declared
// in it (the directory made from its name; zelHasAttrLogInterface; the collection with its element
// type, its key and the arguments its records are made from), and the directories it builds from a
// name and from a creation record. The library is linked, so its registration ran at load time with
// the framework's default handler. The same for both kinds of directory, but for the collection's
// declaration: an owning directory's names the arguments its records are made from, a pointer
// directory's declares references by name, the 10GBASE-T status one's as its type's default
// collection.
#include <support/PointerDirectoryCases.h>

#include <Zel/NboAttrLog.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qurveltest::directories {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(std::vector<Zel::Name> const& names, std::vector<Zel::Name> const& types) {
  EXPECT_EQ(names.size(), types.size());
  Pairs pairs;
  for (std::size_t i = 0; i < names.size() && i < types.size(); ++i) {
    pairs.emplace_back(names[i].stdString(), types[i].stdString());
  }
  return pairs;
}

// An input holding a directory's constructor-argument section (its name), then `after`.
Zel::Ptr<Zel::NboAttrLog::In> creationInput(Zel::String8 const& name, std::vector<std::uint8_t> const& after = {}) {
  Zel::Testing::Bytes bytes = Zel::Testing::encodedBytes(name);
  bytes.insert(bytes.end(), after.begin(), after.end());
  Zel::Ptr<Zel::NboAttrLog::In> in = new Zel::NboAttrLog::In();
  in->feed(bytes.data(), bytes.size());
  return in;
}

template <class Case>
class DirectoryType : public ::testing::Test {};
TYPED_TEST_SUITE(DirectoryType, AllDirectoryCases, DirectoryCaseNames);

TYPED_TEST(DirectoryType, OneTypeObjectForTheProcessBoundToTheFullPath) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(Case::Dir::_fwkType(), type);
  EXPECT_EQ(type->bareName(), Zel::Name(Case::name));
  EXPECT_EQ(type->fullPath(), Zel::Name(Case::Dir::zelFullName));
  EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name(Case::Dir::zelFullName)), type);
  EXPECT_EQ(type->baseRaw(), Zel::Entity::_fwkType());
  EXPECT_TRUE(type->referencesLeaked());
  std::size_t listed = 0;
  for (auto at = Zel::Entity::_fwkType()->derivedTypeQ().iterator(); at; ++at) listed += at.ptr().ptr() == type;
  EXPECT_EQ(listed, 1u) << "the base lists it once among its derived types";
}

template <class... Cases>
std::set<Zel::ZelType const*> typesOf(::testing::Types<Cases...>*) {
  return {Cases::Dir::_fwkType()...};
}

TEST(DirectoryTypes, EachClassHasItsOwnTypeObject) {
  EXPECT_EQ(typesOf(static_cast<AllDirectoryCases*>(nullptr)).size(), 12u);
}

TYPED_TEST(DirectoryType, TheDeclarationMakesAnEntityMadeFromItsName) {
  using Case = TypeParam;
  Zel::ZelType const* const type = Case::Dir::_fwkType();
  EXPECT_TRUE(type->isEntity());
  EXPECT_FALSE(type->isValue());
  EXPECT_TRUE(type->hasGenericIfSupport());
  // The 10GBASE-T module declares the size of the owning directories' classes it stands for.
  bool const stated = Case::owning && std::string(Case::name).starts_with("Bcm10GBaseT");
  unsigned int const size = stated ? 68u : sizeof(typename Case::Dir);
  EXPECT_EQ(type->size(), size);
  EXPECT_EQ(pairsOf(type->constructorArgNames(), type->constructorArgTypes()), (Pairs{{"name", "Zel::Name"}}));
}

TYPED_TEST(DirectoryType, TheEntitysAttributesComeFirstThenTheOwnTwo) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  Zel::ZelType const* const entity = Zel::Entity::_fwkType();
  ASSERT_FALSE(entity->attributeQ().empty());
  ASSERT_EQ(type->attributeQ().members(), entity->attributeQ().members() + 2);
  auto at = type->attributeQIterator();
  for (auto original = entity->attributeQIterator(); original; ++original, ++at) {
    SCOPED_TRACE(original->name().stdString());
    EXPECT_EQ(at->clonedFrom(), original.ptr().ptr());
    EXPECT_EQ(at->owner(), type);
    EXPECT_EQ(at->id(), original->id());
  }
  Zel::ZelAttr const& log = *at.ptr();
  EXPECT_EQ(log.name(), Zel::Name("zelHasAttrLogInterface"));
  EXPECT_EQ(log.id(), 154);
  EXPECT_EQ(log.owner(), type);
  EXPECT_EQ(log.type().ptr(), Zel::Builtin<bool>::_fwkType());
  EXPECT_FALSE(log.keyType());
  EXPECT_EQ(log.flags(), Zel::ZelAttr::AttrFlags(0x22001, 0x400));
  EXPECT_EQ(log.introspectionFlags(), 8u);
  ++at;
  Zel::ZelAttr const& collection = *at.ptr();
  EXPECT_EQ(collection.name(), Zel::Name(Case::collection));
  EXPECT_EQ(collection.id(), 258);
  EXPECT_EQ(type->attributeOfId(258), &collection);
  EXPECT_EQ(type->type_Attr()->attr(Zel::Name(Case::collection)).ptr(), &collection);
}

// An owning directory's collection names the arguments its records are made from; a pointer
// directory's declares references by name, made elsewhere.
TYPED_TEST(DirectoryType, TheCollectionIsDeclaredWithItsElementsAndKey) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  Zel::ZelAttr const* const collection = type->attributeOfId(258);
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(collection->owner(), type);
  EXPECT_EQ(collection->type().ptr(), Case::Record::_fwkType());
  // The key is the directory type's own "name", the copy of the entity's.
  Zel::ZelAttr const* const name = type->type_Attr()->attr(Zel::Name("name")).ptr();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->owner(), type);
  EXPECT_EQ(collection->key(), name);
  EXPECT_EQ(collection->second(), nullptr);
  EXPECT_EQ(collection->keyType().ptr(), Zel::Name::_fwkType());
  EXPECT_EQ(collection->keyName(), Zel::Name("name"));
  if constexpr (Case::owning) {
    EXPECT_EQ(collection->flags(), Zel::ZelAttr::AttrFlags(0x9a20143, 0x11000400));
    EXPECT_FALSE(collection->elementOption());
    EXPECT_EQ(collection->attrKind(), 34u);
    Pairs expected;
    for (ArgumentFact const& fact : Case::Arguments::facts()) expected.emplace_back(fact.name, fact.typeName);
    EXPECT_EQ(pairsOf(collection->instantiatingArgNames(), collection->instantiatingArgTypes()), expected);
    // The element type is declared with the same arguments.
    Zel::ZelType const* const element = Case::Record::_fwkType();
    EXPECT_EQ(pairsOf(element->constructorArgNames(), element->constructorArgTypes()), expected);
  } else {
    EXPECT_EQ(collection->flags(), Zel::ZelAttr::AttrFlags(0x09a20143, 0x01000400));
    bool const isDefault = std::string(Case::name) == "Bcm10GBaseTStatusPtrDir";
    EXPECT_EQ(collection->introspectionFlags(), isDefault ? 35u : 34u);
    EXPECT_TRUE(collection->instantiatingArgNames().empty()) << "the records are made elsewhere";
    EXPECT_TRUE(collection->instantiatingArgTypes().empty());
  }
}

TYPED_TEST(DirectoryType, OnlyThe10GBaseTStatusPointerDirectoryHasADefaultCollection) {
  using Case = TypeParam;
  Zel::ZelType* const type = Case::Dir::_fwkType();
  if (std::string(Case::name) == "Bcm10GBaseTStatusPtrDir") {
    EXPECT_EQ(type->defaultCollection().ptr(), type->attributeOfId(258));
  } else {
    EXPECT_FALSE(type->defaultCollection());
  }
}

TYPED_TEST(DirectoryType, ANewEntityByNameIsANewEmptyDirectoryOutsideTheGivenDir) {
  using Case = TypeParam;
  Zel::Ptr<Zel::Dir> const given(new Zel::Dir(Zel::Name("given")));
  Zel::Ptr<Zel::Entity> const first = Case::Dir::_fwkType()->newEntity(Zel::Name("made"), given.ptr());
  Zel::Ptr<Zel::Entity> const second = Case::Dir::_fwkType()->newEntity(Zel::Name("made"), given.ptr());
  for (Zel::Entity* made : {first.ptr(), second.ptr()}) {
    auto* dir = dynamic_cast<typename Case::Dir*>(made);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->name(), Zel::Name("made"));
    EXPECT_FALSE(dir->parent());
    EXPECT_EQ(Case::members(*dir), 0u);
    EXPECT_TRUE(dir->zelNotifiees().empty());
    EXPECT_EQ(made->references(), 1u) << "the result holds the only reference";
  }
  EXPECT_NE(first.ptr(), second.ptr());
  EXPECT_EQ(given->entryCount(), 0u);
}

TYPED_TEST(DirectoryType, ANewEntityFromACreationRecordReadsOnlyItsName) {
  using Case = TypeParam;
  for (char const* name : {"received", ""}) {
    SCOPED_TRACE(name);
    auto const in = creationInput(Zel::String8(name), {1, 2, 3});
    Zel::Ptr<Zel::Entity> const made =
        Case::Dir::_fwkType()->newEntity(in, Zel::Entity::Zel_BitSet(0xffffffff), 7, in.ptr());
    auto* dir = dynamic_cast<typename Case::Dir*>(made.ptr());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->name(), Zel::Name(name));
    EXPECT_FALSE(dir->parent());
    EXPECT_EQ(Case::members(*dir), 0u);
    EXPECT_EQ(in->buffered(), 3u) << "nothing after the name is read";
  }
}

} // namespace
} // namespace qurveltest::directories
