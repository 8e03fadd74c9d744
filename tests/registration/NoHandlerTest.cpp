// Loading the library in a process that starts without any introspection handler.
#include "LoadSupport.h"

#include <Zel/Declarations.h>
#include <Zel/Testing/RecordingDeclarations.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

// Applies to the whole test process, so each scenario's child starts without a handler and the
// load binds type objects without declaring them. The tests then either inspect those bare objects
// or install a recorder after the load and call a registration or a load-time set-up by hand.
ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();

using namespace RegistrationTesting;
using Zel::ZelType;
using Zel::Testing::RecordingIntrospectionHandler;

TEST(LoadWithoutHandler, BindsEveryPathAndDeclaresNothing) {
  inOwnProcess([] {
    // Checks the precondition before the load; with a handler present the rest of the scenario
    // would test something else.
    ASSERT_FALSE(Zel::IntrospectionReactor::global()->handler());
    ASSERT_NE(loadLibrary(), nullptr);
    EXPECT_EQ(Zel::IntrospectionReactor::global()->handledCalls(), 0ul);
    for (std::string const& path : typePaths()) {
      SCOPED_TRACE(path);
      ZelType* type = ZelType::typeNode(Zel::Name(path));
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(type->fullPath().stdString(), path);
      // Cuts after the last colon: "Hardware::Qurvel::PhyChipId" gives "PhyChipId".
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
    // Order counts here. With an active handler the same queue follows the byte order of the
    // paths, because the registration's accessors then make the type objects first; see
    // LoadTest.cpp.
    EXPECT_EQ(derived, layoutPaths());
  });
}

TEST(LoadWithoutHandler, StandInRecordsListTheirAttributesAndKnowTheirDerivedRecords) {
  inOwnProcess([] {
    ASSERT_NE(loadLibrary(), nullptr);
    struct Case {
      char const* base;
      char const* derived;
      std::size_t attributes;  // the entity base's two, zelHasAttrLogInterface, three own, the notifying ones
    };
    for (Case const& c : {Case{"Hardware::Phy::PhyConfig", "Hardware::Qurvel::QurvelConfig", 2 + 1 + 3 + 30},
                          Case{"Hardware::Phy::PhyStatus", "Hardware::Qurvel::QurvelStatus", 2 + 1 + 3 + 117}}) {
      SCOPED_TRACE(c.base);
      ZelType* base = ZelType::typeNode(Zel::Name(c.base));
      ZelType* derived = ZelType::typeNode(Zel::Name(c.derived));
      ASSERT_TRUE(base && derived);
      // Nobody registers the stand-ins: their type objects list what a derived registration copies.
      EXPECT_EQ(base->attributeQ().members(), c.attributes);
      EXPECT_EQ(base->attributeQ().front()->name().stdString(), "name");
      EXPECT_TRUE(base->isEntity());
      EXPECT_EQ(base->constructorArgNames().front().stdString(), "name");
      // The derived record's type object names its base, and the base lists it, declared or not.
      EXPECT_EQ(derived->baseRaw(), base);
      std::vector<ZelType const*> listed;
      for (auto at = base->derivedTypeQ().iterator(); at; ++at) listed.push_back(at.ptr().ptr());
      // Counted, not just searched for, so that a derived record entered twice fails as well.
      EXPECT_EQ(std::count(listed.begin(), listed.end(), derived), 1);
    }
  });
}

TEST(LoadWithoutHandler, AHandlerInstalledLaterSeesNoDeclarationsFromTheAccessors) {
  inOwnProcess([] {
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    // Installed only after the load, so whatever it records comes from the calls made below.
    auto recorder = RecordingIntrospectionHandler::install();
    // Every type object exists: its accessor returns it and calls no registration function.
    for (char const* name : {"Hardware::Qurvel::PhyChipId::_fwkType", "Hardware::Qurvel::_fwkType_ManagedPhy",
                             "Hardware::Qurvel::SerdesConfig::_fwkType",
                             "QurvelAddress::Bcm84328Address::_fwkType_Side",
                             "HalQurvel::Bcm84328Hal::PmdControl::_fwkType"}) {
      if (Accessor typeAccessor = accessor(library, name)) {
        // Removes the accessor's own name. "Hardware::Qurvel::PhyChipId::_fwkType" leaves the
        // type's path, but "Hardware::Qurvel::_fwkType_ManagedPhy" leaves only the namespace.
        std::string const path = std::string(name).substr(0, std::string(name).rfind("::"));
        Zel::ZelType* const type = typeAccessor();
        EXPECT_NE(type, nullptr) << name;
        // For the two enumerations the remaining path ends in Qurvel or Address and names no type
        // to compare with, so they are checked for non-null only.
        if (path.ends_with("Qurvel") || path.ends_with("Address")) continue;  // an enumeration's accessor
        EXPECT_EQ(type, ZelType::typeNode(Zel::Name(path))) << name;
      }
    }
    EXPECT_TRUE(recorder->calls().empty());
    // A direct call still finds the flag clear and declares the module, once.
    auto registerLayouts = registrationFunction(library, "HalQurvel");
    ASSERT_NE(registerLayouts, nullptr);
    registerLayouts();
    // The second call must add nothing; a repeated declaration would double the transcript.
    registerLayouts();
    EXPECT_EQ(recorder->transcript(), golden("HalQurvel.txt"));
    EXPECT_TRUE(recorder->balanced());
  });
}

TEST(LoadWithoutHandler, TheSetUpsFinalCallDeclaresAfterTheBindings) {
  struct Case {
    char const* module;
    std::vector<std::string> declarations;
    std::vector<std::string> paths;
  };
  inOwnProcess([] {
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    // Built inside the scenario and after the load, because expanding the golden files reads the
    // bound type objects of the bases.
    Case const cases[] = {
        {"QurvelAddress", golden("QurvelAddress.txt"),
         {"QurvelAddress::Bcm84328Address::Bcm84328Address", "QurvelAddress::Bcm84328Address::Side",
          "QurvelAddress::Bcm88650Address::Bcm88650Address"}},
        // SerdesConfig's type object exists: its module is not registered from inside this one.
        {"HwQurvel", goldenExpanded("HwQurvel.txt", false), recordPaths()},
        {"HwQurvel84328", goldenExpanded("HwQurvel84328.txt"),
         {"Hardware::Qurvel::Bcm84328QuadId", "Hardware::Qurvel::Bcm84328LaneId", "Hardware::Qurvel::Bcm84328Config",
          "Hardware::Qurvel::Bcm84328Status", "Hardware::Qurvel::Bcm84328ConfigDir",
          "Hardware::Qurvel::Bcm84328ConfigPtrDir", "Hardware::Qurvel::Bcm84328StatusDir",
          "Hardware::Qurvel::Bcm84328StatusPtrDir"}},
        {"HwQurvel10GBaseT", goldenExpanded("HwQurvel10GBaseT.txt"),
         {"Hardware::Qurvel::Bcm10GBaseTLaneId", "Hardware::Qurvel::Bcm10GBaseTConfig",
          "Hardware::Qurvel::Bcm10GBaseTStatus", "Hardware::Qurvel::Bcm10GBaseTConfigDir",
          "Hardware::Qurvel::Bcm10GBaseTConfigPtrDir", "Hardware::Qurvel::Bcm10GBaseTStatusDir",
          "Hardware::Qurvel::Bcm10GBaseTStatusPtrDir"}},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.module);
      // A handler active only for the last step: the types are bound when they are declared.
      auto recorder = BindingRecorder::install();
      auto setUp = loadTimeSetUp(library, c.module);
      ASSERT_NE(setUp, nullptr);
      setUp();
      EXPECT_EQ(recorder->transcript(), c.declarations);
      // The counterpart of the load with an active handler, where this list stays empty: here each
      // expected path was already bound when its type was declared, in declaration order.
      EXPECT_EQ(recorder->boundWhenDeclared, c.paths);
      EXPECT_TRUE(recorder->balanced());
    }
  });
}

TEST(LoadWithoutHandler, AnExceptionDuringTheRegistrationLeavesItMarkedDone) {
  // Fails the declaration of the second enumeration.
  class FailingRecorder : public RecordingIntrospectionHandler {
  public:
    void handleType(Zel::Ptr<ZelType const> const& type, Zel::Ptr<ZelType const> const& base) override {
      // The base class records the call before the exception is thrown, so the refused type is
      // still announced; what would follow it is cut off.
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
    // Set directly on the reactor, since install() would put a plain recorder in place and not
    // this subclass.
    Zel::IntrospectionReactor::global()->handlerIs(failing);
    EXPECT_THROW(registerAddresses(), std::runtime_error);
    // The declarations made so far stay; the registration is not tried again.
    ZelType* side = ZelType::typeNode(Zel::Name("QurvelAddress::Bcm84328Address::Side"));
    ASSERT_NE(side, nullptr);
    ZelType* addresses = ZelType::typeNode(Zel::Name("QurvelAddress::Bcm84328Address::Bcm84328Address"));
    ASSERT_NE(addresses, nullptr);
    // The first enumeration was completed before the exception and keeps all its attributes.
    EXPECT_EQ(addresses->attributeQ().members(), 19u);
    auto recorder = RecordingIntrospectionHandler::install();
    // A working handler is active now, so silence can only mean that the registration counts as
    // done although it was cut short. Side keeps its type object from the load but never gets its
    // attributes.
    registerAddresses();
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_TRUE(side->attributeQ().empty());
  });
}
