// Loading the library in a process that starts without any introspection handler.
#include "LoadSupport.h"

#include <Zel/Declarations.h>
#include <Zel/Testing/RecordingDeclarations.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <stdexcept>

ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();

using namespace RegistrationTesting;
using Zel::ZelType;
using Zel::Testing::RecordingIntrospectionHandler;

TEST(LoadWithoutHandler, BindsEveryPathAndDeclaresNothing) {
  inOwnProcess([] {
    ASSERT_FALSE(Zel::IntrospectionReactor::global()->handler());
    ASSERT_NE(loadLibrary(), nullptr);
    EXPECT_EQ(Zel::IntrospectionReactor::global()->handledCalls(), 0ul);
    for (std::string const& path : typePaths()) {
      SCOPED_TRACE(path);
      ZelType* type = ZelType::typeNode(Zel::Name(path));
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(type->fullPath().stdString(), path);
      EXPECT_EQ(type->bareName().stdString(), path.substr(path.rfind(':') + 1));
      EXPECT_TRUE(type->attributeQ().empty());
      EXPECT_TRUE(type->constructorArgNames().empty());
      EXPECT_EQ(type->valAttr(), nullptr);
    }
    // Made by the bindings, in declaration order.
    std::vector<std::string> derived;
    for (auto at = ZelType::typeNode(Zel::Name("Hal::Reg16"))->derivedTypeQ().iterator(); at; ++at) {
      derived.push_back(at->fullPath().stdString());
    }
    EXPECT_EQ(derived, layoutPaths());
  });
}

TEST(LoadWithoutHandler, AHandlerInstalledLaterSeesNoDeclarationsFromTheAccessors) {
  inOwnProcess([] {
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    auto recorder = RecordingIntrospectionHandler::install();
    // Every type object exists: its accessor returns it and calls no registration function.
    for (char const* name : {"Hardware::Qurvel::PhyChipId::_fwkType", "Hardware::Qurvel::_fwkType_ManagedPhy",
                             "Hardware::Qurvel::SerdesConfig::_fwkType",
                             "QurvelAddress::Bcm84328Address::_fwkType_Side",
                             "HalQurvel::Bcm84328Hal::PmdControl::_fwkType"}) {
      if (Accessor typeAccessor = accessor(library, name)) {
        std::string const path = std::string(name).substr(0, std::string(name).rfind("::"));
        void* const type = typeAccessor();
        EXPECT_NE(type, nullptr) << name;
        if (path.ends_with("Qurvel") || path.ends_with("Address")) continue;  // an enumeration's accessor
        EXPECT_EQ(type, ZelType::typeNode(Zel::Name(path))) << name;
      }
    }
    EXPECT_TRUE(recorder->calls().empty());
    // A direct call still finds the flag clear and declares the module, once.
    auto registerLayouts = registrationFunction(library, "HalQurvel");
    ASSERT_NE(registerLayouts, nullptr);
    registerLayouts();
    registerLayouts();
    EXPECT_EQ(recorder->transcript(), golden("HalQurvel.txt"));
    EXPECT_TRUE(recorder->balanced());
  });
}

TEST(LoadWithoutHandler, TheSetUpsFinalCallDeclaresAfterTheBindings) {
  inOwnProcess([] {
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    // A handler active only for the last step: the types are bound when they are declared.
    auto recorder = BindingRecorder::install();
    auto setUp = loadTimeSetUp(library, "QurvelAddress");
    ASSERT_NE(setUp, nullptr);
    setUp();
    EXPECT_EQ(recorder->transcript(), golden("QurvelAddress.txt"));
    EXPECT_EQ(recorder->boundWhenDeclared,
              (std::vector<std::string>{"QurvelAddress::Bcm84328Address::Bcm84328Address",
                                        "QurvelAddress::Bcm84328Address::Side",
                                        "QurvelAddress::Bcm88650Address::Bcm88650Address"}));
  });
}

TEST(LoadWithoutHandler, AnExceptionDuringTheRegistrationLeavesItMarkedDone) {
  // Fails the declaration of the second enumeration.
  class FailingRecorder : public RecordingIntrospectionHandler {
  public:
    void handleType(Zel::Ptr<ZelType const> const& type, Zel::Ptr<ZelType const> const& base) override {
      RecordingIntrospectionHandler::handleType(type, base);
      if (type->bareName().stdString() == "Side") throw std::runtime_error("handler refuses Side");
    }
  };
  inOwnProcess([] {
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    auto registerAddresses = registrationFunction(library, "QurvelAddress");
    ASSERT_NE(registerAddresses, nullptr);
    Zel::Ptr<FailingRecorder> failing = new FailingRecorder();
    Zel::IntrospectionReactor::global()->handlerIs(failing);
    EXPECT_THROW(registerAddresses(), std::runtime_error);
    // The declarations made so far stay; the registration is not tried again.
    ZelType* side = ZelType::typeNode(Zel::Name("QurvelAddress::Bcm84328Address::Side"));
    ASSERT_NE(side, nullptr);
    ZelType* addresses = ZelType::typeNode(Zel::Name("QurvelAddress::Bcm84328Address::Bcm84328Address"));
    ASSERT_NE(addresses, nullptr);
    EXPECT_EQ(addresses->attributeQ().members(), 19u);
    auto recorder = RecordingIntrospectionHandler::install();
    registerAddresses();
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_TRUE(side->attributeQ().empty());
  });
}
