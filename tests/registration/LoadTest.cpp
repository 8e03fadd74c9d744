// Loading the library with the default handler's place taken by a recorder: active from the start
// of the load, or installed disabled and enabled later.
#include "LoadSupport.h"

#include <Zel/Ptr.h>
#include <Zel/Testing/RecordingDeclarations.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace RegistrationTesting;
using Zel::Ptr;
using Zel::ZelType;
using Zel::Testing::RecordingIntrospectionHandler;

namespace {

ZelType* typeAt(std::string const& path) {
  ZelType* type = ZelType::typeNode(Zel::Name(path));
  EXPECT_NE(type, nullptr) << path << " is not bound";
  return type;
}

std::vector<std::string> queueNames(ZelType const* type) {
  std::vector<std::string> names;
  for (auto at = type->attributeQIterator(); at; ++at) names.push_back(at->name().stdString());
  return names;
}

std::vector<std::string> derivedPaths(ZelType const* type) {
  std::vector<std::string> paths;
  for (auto at = type->derivedTypeQ().iterator(); at; ++at) paths.push_back(at->fullPath().stdString());
  return paths;
}

std::vector<std::pair<std::string, std::string>> constructorArgs(ZelType const* type) {
  std::vector<std::pair<std::string, std::string>> args;
  EXPECT_EQ(type->constructorArgNames().size(), type->constructorArgTypes().size()) << type->fullPath();
  for (std::size_t i = 0; i < type->constructorArgNames().size() && i < type->constructorArgTypes().size(); ++i) {
    args.emplace_back(type->constructorArgNames()[i].stdString(), type->constructorArgTypes()[i].stdString());
  }
  return args;
}

std::vector<std::string> const allModules = {"HwQurvelTypes.txt", "QurvelAddress.txt", "HalQurvel.txt"};

} // namespace

TEST(LoadWithActiveHandler, DeclaresEveryModuleInLoadOrderBeforeAnyOfItsBindings) {
  inOwnProcess([] {
    Ptr<BindingRecorder> recorder = BindingRecorder::install();
    unsigned long const pointerAccessesBefore = Zel::forcePointerAccessCount();
    ASSERT_NE(loadLibrary(), nullptr);
    EXPECT_EQ(recorder->transcript(), golden(allModules));
    EXPECT_TRUE(recorder->balanced());
    // A module is declared inside its first binding: none of its types was bound yet.
    EXPECT_EQ(recorder->boundWhenDeclared, std::vector<std::string>());
    // SerdesConfig and its base Zel::Entity: operator* and operator-> each.
    EXPECT_EQ(Zel::forcePointerAccessCount() - pointerAccessesBefore, 4ul);
  });
}

TEST(LoadWithActiveHandler, RegistrationRunsOnce) {
  inOwnProcess([] {
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    std::size_t const calls = recorder->calls().size();
    unsigned long const handled = Zel::IntrospectionReactor::global()->handledCalls();
    for (char const* module : {"HwQurvelTypes", "QurvelAddress", "HalQurvel"}) {
      if (auto registration = registrationFunction(library, module)) registration();
    }
    EXPECT_EQ(recorder->calls().size(), calls);
    EXPECT_EQ(Zel::IntrospectionReactor::global()->handledCalls(), handled);
  });
}

TEST(LoadWithActiveHandler, TypeObjectsCarryTheDeclaredFacts) {
  enum class Kind { value, enumeration, entity };
  using Args = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    char const* path;
    Kind kind;
    unsigned int size;  // 0: only the compiler knows it
    Args args;
    bool valueAttribute;  // "value" names the value attribute
    char const* base;
  };
  Args const wrapped = {{"value", "U16"}};
  std::vector<Case> cases = {
      {"Hardware::Qurvel::Bcm84328Version", Kind::value, 2, wrapped, true, nullptr},
      {"Hardware::Qurvel::Bcm84848Version", Kind::value, 2, wrapped, true, nullptr},
      {"Hardware::Qurvel::PhyChipId", Kind::value, 2, wrapped, true, nullptr},
      {"Hardware::Qurvel::ManagedPhy", Kind::enumeration, 4, {}, false, nullptr},
      {"Hardware::Qurvel::SerdesDriveParams", Kind::value, 6, {}, false, nullptr},
      {"Hardware::Qurvel::SerdesConfig", Kind::entity, 0,
       {{"txPolarityInverted", "bool"},
        {"rxPolarityInverted", "bool"},
        {"serdesParams", "Hardware::Qurvel::SerdesDriveParams"},
        {"overrideSerdesParams", "Hardware::Qurvel::SerdesDriveParams"}},
       false, "Zel::Entity"},
      {"QurvelAddress::Bcm84328Address::Bcm84328Address", Kind::enumeration, 4, {}, false, nullptr},
      {"QurvelAddress::Bcm84328Address::Side", Kind::enumeration, 4, {}, false, nullptr},
      {"QurvelAddress::Bcm88650Address::Bcm88650Address", Kind::enumeration, 4, {}, false, nullptr},
  };
  for (std::string const& layout : layoutPaths()) {
    cases.push_back({nullptr, Kind::value, 2, wrapped, true, "Hal::Reg16"});
    cases.back().path = layout.c_str();
  }
  inOwnProcess([&] {
    RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    for (Case const& c : cases) {
      SCOPED_TRACE(c.path);
      ZelType* type = typeAt(c.path);
      if (!type) continue;
      EXPECT_EQ(type->isValue(), c.kind != Kind::entity);
      EXPECT_EQ(type->isEnumType(), c.kind == Kind::enumeration);
      EXPECT_EQ(type->isEntity(), c.kind == Kind::entity);
      EXPECT_TRUE(type->hasGenericIfSupport());
      if (c.size) {
        EXPECT_EQ(type->size(), c.size);
      } else {
        EXPECT_GT(type->size(), 0u);
      }
      EXPECT_EQ(constructorArgs(type), c.args);
      if (c.valueAttribute) {
        ASSERT_NE(type->valAttr(), nullptr);
        EXPECT_EQ(type->valAttr()->name().stdString(), "value");
        EXPECT_EQ(type->valAttr()->owner(), type);
      } else if (c.kind != Kind::enumeration) {
        EXPECT_EQ(type->valAttr(), nullptr);
      }
      EXPECT_EQ(type->baseRaw() ? type->baseRaw()->fullPath().stdString() : "", c.base ? c.base : "");
    }
  });
}

TEST(LoadWithActiveHandler, InheritedAttributesComeFirst) {
  inOwnProcess([] {
    RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    if (ZelType* layout = typeAt("HalQurvel::Bcm84328Hal::SinglePmdCtrl")) {
      EXPECT_EQ(queueNames(layout), (std::vector<std::string>{"value", "bits", "laneToAccess", "laneEnabled"}));
    }
    if (ZelType* serdes = typeAt("Hardware::Qurvel::SerdesConfig")) {
      EXPECT_EQ(queueNames(serdes),
                (std::vector<std::string>{"name", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface",
                                          "txPolarityInverted", "rxPolarityInverted", "serdesParams",
                                          "overrideAttenuation", "overrideSerdesParams"}));
    }
  });
}

TEST(LoadWithActiveHandler, LayoutsEnterTheBaseInAccessorOrder) {
  inOwnProcess([] {
    RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    // The registration's accessors run in the byte order of the full paths.
    EXPECT_EQ(derivedPaths(typeAt("Hal::Reg16")), (std::vector<std::string>{
                                                      "HalQurvel::Bcm84328Hal::A0MdioWorkaround",
                                                      "HalQurvel::Bcm84328Hal::GlobalInterruptCtrl",
                                                      "HalQurvel::Bcm84328Hal::InterruptCtrl",
                                                      "HalQurvel::Bcm84328Hal::InterruptEnable",
                                                      "HalQurvel::Bcm84328Hal::MicroConfig",
                                                      "HalQurvel::Bcm84328Hal::MicroReset",
                                                      "HalQurvel::Bcm84328Hal::MicroStatus",
                                                      "HalQurvel::Bcm84328Hal::MulticastCtrl",
                                                      "HalQurvel::Bcm84328Hal::PmdControl",
                                                      "HalQurvel::Bcm84328Hal::SinglePmdCtrl",
                                                  }));
  });
}

TEST(LoadWithDisabledHandler, DeclaresNothingUntilALaterCallFindsItEnabled) {
  inOwnProcess([] {
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install(false);
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(recorder->calls().empty());
    for (std::string const& path : typePaths()) {
      ZelType* type = typeAt(path);
      if (type) {
        EXPECT_TRUE(type->attributeQ().empty()) << path;
      }
    }
    // The flag stayed clear: with the handler enabled, the next call declares the module, once.
    recorder->enabledIs(true);
    auto registerQurvelAddress = registrationFunction(library, "QurvelAddress");
    ASSERT_NE(registerQurvelAddress, nullptr);
    registerQurvelAddress();
    EXPECT_EQ(recorder->transcript(), golden("QurvelAddress.txt"));
    registerQurvelAddress();
    EXPECT_EQ(recorder->transcript(), golden("QurvelAddress.txt"));
    recorder->clear();
    if (auto registerTypes = registrationFunction(library, "HwQurvelTypes")) registerTypes();
    EXPECT_EQ(recorder->transcript(), golden("HwQurvelTypes.txt"));
    EXPECT_TRUE(recorder->balanced());
  });
}
