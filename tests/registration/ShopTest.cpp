// The registration of a record on a stand-in record that nobody registers (schemas/Shop.schema on
// schemas/ShopBase.schema): the stand-in's type object lists its attributes itself, handler or not,
// and the derived record's registration copies them before declaring its own and its children.
#include "LoadSupport.h"

#include <Zel/Declarations.h>
#include <Zel/Testing/RecordingDeclarations.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace RegistrationTesting;
using Zel::Name;
using Zel::ZelAttr;
using Zel::ZelType;
using Zel::Testing::RecordingIntrospectionHandler;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

ZelType* typeAt(std::string const& path) {
  ZelType* type = ZelType::typeNode(Name(path));
  EXPECT_NE(type, nullptr) << path << " is not bound";
  return type;
}

Pairs pairs(std::vector<Name> const& names, std::vector<Name> const& types) {
  EXPECT_EQ(names.size(), types.size());
  Pairs result;
  for (std::size_t i = 0; i < names.size() && i < types.size(); ++i) {
    result.emplace_back(names[i].stdString(), types[i].stdString());
  }
  return result;
}

// One attribute of a type's queue as "name id type flags,flags intro kind", the type by path.
std::string describe(ZelAttr const& attr) {
  char flags[40];
  std::snprintf(flags, sizeof flags, "%#x,%#x", attr.flags().first(), attr.flags().second());
  return attr.name().stdString() + " " + std::to_string(attr.id()) + " " +
         (attr.type() ? attr.type()->displayName().stdString() : "-") + " " + flags + " " +
         std::to_string(attr.introspectionFlags());
}

std::vector<std::string> queue(ZelType const* type) {
  std::vector<std::string> lines;
  for (auto at = type->attributeQIterator(); at; ++at) lines.push_back(describe(*at));
  return lines;
}

Pairs const binArguments = {{"name", "Zel::Name"}, {"size", "U8"}};

// What the stand-in Shelf lists: the entity base's two, then its own in schema order.
std::vector<std::string> const shelfQueue = {
    "name 1 Zel::Name 0x220109,0x40000400 2",
    "zelNboAttrLogSaForMsgChannel 153 Zel::PtrInterface 0x22001,0x400 0",
    "zelHasAttrLogInterface 154 bool 0x22001,0x400 8",
    "owner 258 Shop::Base::Bin 0x220109,0x40000400 2",
    "label 259 Zel::String 0x220109,0x40000400 2",
    "colour 260 Shop::Base::Colour 0x220143,0x1000400 2",
    "count 261 U32 0x220143,0x1000400 2",
    "bin 262 Shop::Base::Bin 0x8220143,0x11000400 2",  // the child: kind 2 in the same field
};

void expectStandInListed() {
  ZelType* shelf = typeAt("Shop::Base::Shelf");
  ZelType* bin = typeAt("Shop::Base::Bin");
  ASSERT_TRUE(shelf && bin);
  EXPECT_EQ(queue(shelf), shelfQueue);
  EXPECT_TRUE(shelf->isEntity());
  EXPECT_TRUE(shelf->hasGenericIfSupport());
  EXPECT_GT(shelf->size(), 0u);
  EXPECT_EQ(pairs(shelf->constructorArgNames(), shelf->constructorArgTypes()),
            (Pairs{{"name", "Zel::Name"}, {"owner", "Shop::Base::Bin"}, {"label", "Zel::String"}}));
  Zel::Ptr<ZelAttr const> const child = shelf->type_Attr()->attr(Name("bin"));
  ASSERT_TRUE(child);
  EXPECT_EQ(pairs(child->instantiatingArgNames(), child->instantiatingArgTypes()), binArguments);
  EXPECT_EQ(queue(bin).size(), 5u);
}

} // namespace

TEST(ShopRegistration, DeclaresTheDerivedRecordOnTheListedStandIn) {
  inOwnProcess([] {
    Zel::Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
    void* library = loadLibrary(SHOP_LIBRARY);
    ASSERT_NE(library, nullptr);
    // The stand-in module declares nothing: the transcript is Shop's alone.
    EXPECT_EQ(recorder->transcript(), goldenExpanded("Shop.txt"));
    EXPECT_TRUE(recorder->balanced());
    expectStandInListed();

    ZelType* rack = typeAt("Shop::Store::Rack");
    ZelType* shelf = typeAt("Shop::Base::Shelf");
    ZelType* till = typeAt("Shop::Store::Till");
    ASSERT_TRUE(rack && shelf && till);
    EXPECT_EQ(rack->baseRaw(), shelf);
    // A root record: the entity's name first, as the framework names its type.
    EXPECT_EQ(pairs(till->constructorArgNames(), till->constructorArgTypes()),
              (Pairs{{"name", "Zel::Name"}, {"drawer", "U16"}}));
    EXPECT_EQ(pairs(rack->constructorArgNames(), rack->constructorArgTypes()),
              (Pairs{{"name", "Zel::Name"}, {"owner", "Shop::Base::Bin"}, {"label", "Zel::String"}, {"lane", "U8"}}));
    std::vector<std::string> expected = shelfQueue;  // the copies keep everything but the owner
    expected.insert(expected.end(), {"zelHasAttrLogInterface 154 bool 0x22001,0x400 8",
                                     "lane 386 U8 0x220109,0x40000400 2", "fap 391 U8 0x220143,0x1000400 2",
                                     "left 392 Shop::Base::Bin 0x8220143,0x11000400 2",
                                     "right 393 Shop::Base::Bin 0x8220143,0x11000400 2"});
    EXPECT_EQ(queue(rack), expected);
    for (auto at = rack->attributeQIterator(); at; ++at) EXPECT_EQ(at->owner(), rack) << at->name().stdString();
    for (char const* name : {"bin", "left", "right"}) {
      Zel::Ptr<ZelAttr const> const child = rack->type_Attr()->attr(Name(name));
      ASSERT_TRUE(child) << name;
      EXPECT_EQ(pairs(child->instantiatingArgNames(), child->instantiatingArgTypes()), binArguments) << name;
    }
    // Each copy is made from the base's own descriptor.
    auto copy = rack->attributeQIterator();
    for (auto original = shelf->attributeQIterator(); original; ++original, ++copy) {
      EXPECT_EQ(copy->clonedFrom(), original.ptr().ptr()) << original->name().stdString();
    }

    // Registered once: no later call declares anything.
    std::size_t const calls = recorder->calls().size();
    for (char const* module : {"Shop", "ShopBase"}) {
      if (auto registration = registrationFunction(library, module)) registration();
    }
    EXPECT_EQ(recorder->calls().size(), calls);
  });
}

TEST(ShopRegistration, TheStandInListsItselfWithoutAHandlerAndTheDerivedRecordWaitsForOne) {
  inOwnProcess([] {
    Zel::Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install(false);
    void* library = loadLibrary(SHOP_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(recorder->calls().empty());
    expectStandInListed();
    ZelType* rack = typeAt("Shop::Store::Rack");
    ASSERT_NE(rack, nullptr);
    EXPECT_TRUE(rack->attributeQ().empty());
    EXPECT_TRUE(rack->constructorArgNames().empty());
    // The base lists the derived type all the same.
    ASSERT_EQ(typeAt("Shop::Base::Shelf")->derivedTypeQ().members(), 1u);
    EXPECT_EQ(typeAt("Shop::Base::Shelf")->derivedTypeQ().front().ptr(), rack);

    recorder->enabledIs(true);
    auto registerShop = registrationFunction(library, "Shop");
    ASSERT_NE(registerShop, nullptr);
    registerShop();
    registerShop();
    EXPECT_EQ(recorder->transcript(), goldenExpanded("Shop.txt"));
    EXPECT_EQ(rack->attributeQ().members(), shelfQueue.size() + 5);
  });
}
