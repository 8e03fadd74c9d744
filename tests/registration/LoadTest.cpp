// Loading the library with the default handler's place taken by a recorder: active from the start
// of the load, or installed disabled and enabled later.
#include "LoadSupport.h"

#include <Zel/GenericIf.h>
#include <Zel/Ptr.h>
#include <Zel/Testing/RecordingDeclarations.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace RegistrationTesting;
using Zel::Ptr;
using Zel::ZelType;
using Zel::Testing::RecordingIntrospectionHandler;

namespace {

// A missing path is reported with EXPECT_NE, since ASSERT_NE cannot be used in a function that
// returns a value. The test therefore goes on and the caller gets null, which it has to check
// before it uses the type.
ZelType* typeAt(std::string const& path) {
  ZelType* type = ZelType::typeNode(Zel::Name(path));
  EXPECT_NE(type, nullptr) << path << " is not bound";
  return type;
}

// Keeps the order of the queue and drops nothing, so a comparison with a literal list checks the
// order, the count and duplicates at once.
std::vector<std::string> queueNames(ZelType const* type) {
  std::vector<std::string> names;
  for (auto at = type->attributeQIterator(); at; ++at) names.push_back(at->name().stdString());
  return names;
}

// Yields the derived types in the order in which they entered the base, which depends on how the
// type objects came to be made; LayoutsEnterTheBaseInAccessorOrder relies on that.
std::vector<std::string> derivedPaths(ZelType const* type) {
  std::vector<std::string> paths;
  for (auto at = type->derivedTypeQ().iterator(); at; ++at) paths.push_back(at->fullPath().stdString());
  return paths;
}

// The type keeps argument names and argument types in two parallel lists; they are paired up here
// so that one comparison covers both.
std::vector<std::pair<std::string, std::string>> constructorArgs(ZelType const* type) {
  std::vector<std::pair<std::string, std::string>> args;
  EXPECT_EQ(type->constructorArgNames().size(), type->constructorArgTypes().size()) << type->fullPath();
  // Bounded by both sizes: lists of different length have already failed the check above, and the
  // loop then stops at the shorter one instead of reading past its end.
  for (std::size_t i = 0; i < type->constructorArgNames().size() && i < type->constructorArgTypes().size(); ++i) {
    args.emplace_back(type->constructorArgNames()[i].stdString(), type->constructorArgTypes()[i].stdString());
  }
  return args;
}

// Every module's declarations in load order; that of HwQurvelTypes runs nested inside HwQurvel's.
std::vector<std::string> allModules() {
  // Call this only after the library is loaded: the "copies BASE" directives are expanded from
  // bound type objects. The default withNested puts the lines of HwQurvelTypes inside those of
  // HwQurvel, so that file is not appended separately.
  std::vector<std::string> lines = goldenExpanded("HwQurvel.txt");
  for (char const* chip : {"HwQurvel84328.txt", "HwQurvel10GBaseT.txt"}) {
    std::vector<std::string> const chips = goldenExpanded(chip);
    lines.insert(lines.end(), chips.begin(), chips.end());
  }
  // The vector type is spelled out because a bare list of two string literals could also be taken
  // as the iterator pair of a single std::string, and so for the other overload.
  std::vector<std::string> const rest = golden(std::vector<std::string>{"QurvelAddress.txt", "HalQurvel.txt"});
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The ids of a type's attribute queue, in order.
std::vector<Zel::AttributeId> queueIds(ZelType const* type) {
  // Like queueNames, but by id: the records test needs the numbers, to compare them with ranges of
  // ids.
  std::vector<Zel::AttributeId> ids;
  for (auto at = type->attributeQIterator(); at; ++at) ids.push_back(at->id());
  return ids;
}

// The recorded call that announced the named attribute of the type (handleAttr), or null.
Zel::Testing::IntrospectionCall const* announced(RecordingIntrospectionHandler const& recorder, ZelType const* type,
                                                 std::string const& name) {
  // The first match wins, and only calls of kind attr count, so an attribute declared through
  // defNoninstantiatingAttr is not found here. The type is matched by address, not by path. The
  // result points into the recorded calls, so use it before the recorder is cleared or records
  // more.
  for (auto const& call : recorder.calls()) {
    if (call.kind == Zel::Testing::IntrospectionCall::Kind::attr && call.type.ptr() == type && call.text == name) {
      return &call;
    }
  }
  return nullptr;
}

} // namespace

TEST(LoadWithActiveHandler, DeclaresEveryModuleInLoadOrderBeforeAnyOfItsBindings) {
  inOwnProcess([] {
    // The recorder has to be in place before the load: the registrations run during it, and a
    // handler installed afterwards would miss them.
    Ptr<BindingRecorder> recorder = BindingRecorder::install();
    // The counter is process-wide and may already have moved, so the check below uses the
    // difference over the load.
    unsigned long const pointerAccessesBefore = Zel::forcePointerAccessCount();
    ASSERT_NE(loadLibrary(), nullptr);
    EXPECT_EQ(recorder->transcript(), allModules());
    EXPECT_TRUE(recorder->balanced());
    // A module is declared inside its first binding: none of its types was bound yet.
    EXPECT_EQ(recorder->boundWhenDeclared, std::vector<std::string>());
    // operator* and operator-> each: the two records, their four directories, their two bases and
    // Zel::Entity, then SerdesConfig and Zel::Entity again; then for each chip module its two records,
    // their four directories, their bases and Zel::Entity.
    EXPECT_EQ(Zel::forcePointerAccessCount() - pointerAccessesBefore, 58ul);
  });
}

TEST(LoadWithActiveHandler, RegistrationRunsOnce) {
  inOwnProcess([] {
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    // Two counts are taken, what the recorder saw and what the reactor handled, so that a repeated
    // declaration shows up even if it reached only one of them.
    std::size_t const calls = recorder->calls().size();
    unsigned long const handled = Zel::IntrospectionReactor::global()->handledCalls();
    for (char const* module : {"HwQurvel", "HwQurvel84328", "HwQurvel10GBaseT", "HwQurvelTypes", "QurvelAddress", "HalQurvel"}) {
      // The load has already run these registrations, so each further call must return without
      // declaring anything. A module for which no function is returned is passed over.
      if (auto registration = registrationFunction(library, module)) registration();
    }
    EXPECT_EQ(recorder->calls().size(), calls);
    EXPECT_EQ(Zel::IntrospectionReactor::global()->handledCalls(), handled);
  });
}

TEST(LoadWithActiveHandler, TypeObjectsCarryTheDeclaredFacts) {
  // Selects the expected answers of three predicates. An enumeration is a value as well:
  // ManagedPhy must answer true to isValue and isEnumType and false to isEntity.
  enum class Kind { value, enumeration, entity };
  using Args = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    char const* path;
    Kind kind;
    unsigned int size;  // 0: only the compiler knows it
    Args args;
    bool valueAttribute;  // "value" names the value attribute
    // Full path of the direct base, or null for a type that must have none.
    char const* base;
  };
  // Shared by the two-byte wrappers, that is the version and chip id types and the register
  // layouts; the one-byte lane and quad ids take a U8 and spell out their own list.
  Args const wrapped = {{"value", "U16"}};
  // The base configuration record and the BCM84328's take the same arguments.
  Args const configArgs = {{"name", "Zel::Name"},
                           {"ivolDesc", "MdioIvol::IvolDesc"},
                           {"api", "Zel::String"},
                           {"minBlobVersion", "Zel::String"},
                           {"lane", "U8"},
                           {"physicalLane", "U8"},
                           {"mdioAddr", "U16"},
                           {"accelId", "Hardware::OskulAccelId"},
                           {"busId", "Hardware::Mdio::BusId"}};
  // Every chip's status record takes the base's arguments and its lane.
  Args const statusArgs = {{"name", "Zel::Name"},
                           {"mdioClause", "Hardware::Phy::MdioClause"},
                           {"phyConfig", "Hardware::Phy::PhyConfig"},
                           {"ethIntfStatus", "Interface::EthPhyIntfStatus"},
                           {"lane", "U8"}};
  std::vector<Case> cases = {
      {"Hardware::Qurvel::QurvelConfig", Kind::entity, 0,
       configArgs,
       false, "Hardware::Phy::PhyConfig"},
      {"Hardware::Qurvel::QurvelStatus", Kind::entity, 0,
       statusArgs,
       false, "Hardware::Phy::PhyStatus"},
      // The sizes of the classes the 10GBASE-T records stand for, as declared.
      {"Hardware::Qurvel::Bcm10GBaseTConfig", Kind::entity, 280,
       {{"name", "Zel::Name"},
        {"ivolDesc", "MdioIvol::IvolDesc"},
        {"api", "Zel::String"},
        {"minBlobVersion", "Zel::String"},
        {"lane", "U8"},
        {"mdioAddr", "U16"},
        {"mdiPairMap", "U32"},
        {"longXfi", "bool"},
        {"preEmphaisis", "U16"},
        {"driverCurrent", "U16"},
        {"preDriverCurrent", "U16"},
        {"accelId", "Hardware::OskulAccelId"},
        {"busId", "Hardware::Mdio::BusId"}},
       false, "Hardware::Phy::PhyConfig"},
      {"Hardware::Qurvel::Bcm10GBaseTStatus", Kind::entity, 640,
       statusArgs,
       false, "Hardware::Phy::PhyStatus"},
      {"Hardware::Qurvel::Bcm10GBaseTLaneId", Kind::value, 1, {{"value", "U8"}}, true, nullptr},
      {"Hardware::Qurvel::Bcm84328Config", Kind::entity, 0,
       configArgs,
       false, "Hardware::Phy::PhyConfig"},
      {"Hardware::Qurvel::Bcm84328Status", Kind::entity, 0, statusArgs, false, "Hardware::Phy::PhyStatus"},
      {"Hardware::Qurvel::Bcm84328QuadId", Kind::value, 1, {{"value", "U8"}}, true, nullptr},
      {"Hardware::Qurvel::Bcm84328LaneId", Kind::value, 1, {{"value", "U8"}}, true, nullptr},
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
  // The loop variable must stay a reference: path keeps only the c_str() pointer, which borrows
  // from the list that layoutPaths() returns by reference. With a copy per iteration the pointer
  // would dangle once the iteration ends.
  for (std::string const& layout : layoutPaths()) {
    cases.push_back({nullptr, Kind::value, 2, wrapped, true, "Hal::Reg16"});
    cases.back().path = layout.c_str();
  }
  // Capturing by reference works across the fork, because the child starts with a copy of the
  // parent's memory, in which the finished table lies at the same addresses.
  inOwnProcess([&] {
    RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    for (Case const& c : cases) {
      SCOPED_TRACE(c.path);
      ZelType* type = typeAt(c.path);
      // typeAt has already recorded the failure; moving on lets the remaining types still be
      // checked.
      if (!type) continue;
      EXPECT_EQ(type->isValue(), c.kind != Kind::entity);
      EXPECT_EQ(type->isEnumType(), c.kind == Kind::enumeration);
      EXPECT_EQ(type->isEntity(), c.kind == Kind::entity);
      EXPECT_TRUE(type->hasGenericIfSupport());
      // Where the table gives 0 the test only asks that some size was declared. For the others it
      // must match exactly, for example 6 for SerdesDriveParams.
      if (c.size) {
        EXPECT_EQ(type->size(), c.size);
      } else {
        EXPECT_GT(type->size(), 0u);
      }
      EXPECT_EQ(constructorArgs(type), c.args);
      // Three outcomes: a type marked in the table must have a value attribute, an unmarked value
      // or entity must have none, and for enumerations nothing is checked either way.
      if (c.valueAttribute) {
        ASSERT_NE(type->valAttr(), nullptr);
        EXPECT_EQ(type->valAttr()->name().stdString(), "value");
        // The value attribute has to belong to the type itself. This matters for the layouts,
        // which derive from Hal::Reg16: an attribute still owned by the base would fail here.
        EXPECT_EQ(type->valAttr()->owner(), type);
      } else if (c.kind != Kind::enumeration) {
        EXPECT_EQ(type->valAttr(), nullptr);
      }
      // Both sides turn "no base" into an empty string, so a missing base, an unexpected one and a
      // wrong one all fail in the same comparison, with the paths in the message.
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
      // Three inherited names come first, then five own ones. overrideAttenuation is an attribute
      // but not one of SerdesConfig's four constructor arguments, so the queue cannot be derived
      // from the argument list.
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

TEST(LoadWithActiveHandler, HwQurvelTypesRegistersInsideQurvelConfigsScopeAtItsFirstChild) {
  inOwnProcess([] {
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    std::vector<std::string> const lines = recorder->transcript();
    // Returns lines.size() when the line is absent, so each use has to be checked against the size
    // before it serves as an index.
    auto const at = [&](std::string const& line) {
      return std::size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    std::size_t const fapId =
        at("attr Hardware::Qurvel::QurvelConfig fapId U8 key - flags 0x220143 0x1000400 intro 2 id 391");
    ASSERT_LT(fapId, lines.size());
    // Right after fapId: the nested module opens its namespaces with Hardware, Qurvel and the record's
    // type scope still open, and closes all it opened before the child is announced.
    std::vector<std::string> const nested = golden("HwQurvelTypes.txt");
    // Keeps the slice below in range: the nested lines occupy the indices from fapId + 1 up to,
    // but not including, fapId + 1 + nested.size().
    ASSERT_LE(fapId + 1 + nested.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(fapId) + 1, lines.begin() + long(fapId + 1 + nested.size())),
              nested);
    // Transcript line and recorded call share one index here. The depth of 3 stands for Hardware,
    // Qurvel and QurvelConfig's type scope, all opened by the outer module.
    EXPECT_EQ(recorder->calls()[fapId + 1].depth, 3u);
    // An exit is recorded with the scope it closes still counted: the three outer scopes plus the
    // nested Hardware make 4.
    EXPECT_EQ(recorder->calls()[fapId + nested.size()].depth, 4u);  // its last scope exit, Hardware
    EXPECT_EQ(lines[fapId + 1 + nested.size()], "handleAttr Hardware::Qurvel::QurvelConfig lineSerdesConfig id 392");
    // Back at 3, so the nested module has closed exactly the scopes it opened, and the child is
    // declared in QurvelConfig's scope.
    EXPECT_EQ(recorder->calls()[fapId + 1 + nested.size()].depth, 3u);
    // Three outer scopes, then the nested Hardware, Qurvel and SerdesConfig: 3 + 3 = 6.
    EXPECT_EQ(recorder->maxDepth(), 6u);  // the nested SerdesConfig's scope
  });
}

TEST(LoadWithActiveHandler, OwnedChildrenAreDeclaredWithTheirCreationArguments) {
  inOwnProcess([] {
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    ZelType* config = typeAt("Hardware::Qurvel::QurvelConfig");
    ZelType* serdes = typeAt("Hardware::Qurvel::SerdesConfig");
    ASSERT_TRUE(config && serdes);
    // The same four pairs, in the same order, as SerdesConfig's constructor arguments in
    // TypeObjectsCarryTheDeclaredFacts; a change to that constructor has to be made in both
    // places.
    std::vector<std::pair<std::string, std::string>> const arguments = {
        {"txPolarityInverted", "bool"},
        {"rxPolarityInverted", "bool"},
        {"serdesParams", "Hardware::Qurvel::SerdesDriveParams"},
        {"overrideSerdesParams", "Hardware::Qurvel::SerdesDriveParams"}};
    for (auto const& [name, id] : {std::pair<char const*, Zel::AttributeId>{"lineSerdesConfig", 392},
                                   std::pair<char const*, Zel::AttributeId>{"systemSerdesConfig", 393}}) {
      SCOPED_TRACE(name);
      // Taken from the recorded call and not from the type, so that the later lookups can show
      // that the type holds the very object that was announced.
      auto const* call = announced(*recorder, config, name);
      ASSERT_NE(call, nullptr);
      Ptr<Zel::ZelAttr const> const child = call->descriptor;
      ASSERT_TRUE(child);
      EXPECT_EQ(child->id(), id);
      EXPECT_EQ(child->owner(), config);
      EXPECT_EQ(child->type().ptr(), serdes);
      // Against fapId's line in the test above, each word has exactly one more bit set: 0x220143
      // becomes 0x8220143 and 0x1000400 becomes 0x11000400.
      EXPECT_EQ(child->flags(), Zel::ZelAttr::AttrFlags(0x8220143, 0x11000400));
      EXPECT_EQ(child->attrKind(), 2u);
      EXPECT_EQ(child->key(), nullptr);
      EXPECT_EQ(child->second(), nullptr);
      EXPECT_FALSE(child->keyType());
      std::vector<std::pair<std::string, std::string>> given;
      // An ASSERT, because the loop indexes both lists by the size of the first.
      ASSERT_EQ(child->instantiatingArgNames().size(), child->instantiatingArgTypes().size());
      for (std::size_t i = 0; i < child->instantiatingArgNames().size(); ++i) {
        given.emplace_back(child->instantiatingArgNames()[i].stdString(), child->instantiatingArgTypes()[i].stdString());
      }
      EXPECT_EQ(given, arguments);
      // Entered in the type: found by name and queued after the plain attributes.
      EXPECT_EQ(config->type_Attr()->attr(Zel::Name(name)).ptr(), child.ptr());
      EXPECT_EQ(config->attributeOfId(id), child.ptr());
    }
    // Declared once each, no defNoninstantiatingAttr for them.
    for (auto const& call : recorder->calls()) {
      // The children have the ids 392 and 393 and the last plain attribute, fapId, has 391. A
      // noninstantiating declaration with an id of 392 or more would thus mean that a child was
      // declared a second time.
      if (call.kind == Zel::Testing::IntrospectionCall::Kind::noninstantiatingAttr && call.type.ptr() == config) {
        EXPECT_LT(call.id, 392) << call.text;
      }
    }
  });
}

TEST(LoadWithActiveHandler, RecordsCopyEveryAttributeOfTheirImportedBaseFirst) {
  // The stand-in bases' notifying attributes, as the base records' attribute-log dispatch names them.
  Zel::AttributeId const name = Zel::GenericIfEntity::nameId;
  Zel::AttributeId const msgChannel = Zel::GenericIfEntity::zelNboAttrLogSaForMsgChannelId;
  Zel::AttributeId const attrLogInterface = Zel::Entity::zelHasAttrLogInterfaceId;
  // Six ids here, then 8 + 12 + 6 + 4 = 30 from the loops, makes 36. The ids are not contiguous:
  // 269 and 299 are left out, and from 270 to 292 only the even ones occur.
  std::vector<Zel::AttributeId> configIds = {name, msgChannel, attrLogInterface, 258, 259, 260};
  for (Zel::AttributeId id = 261; id <= 268; ++id) configIds.push_back(id);
  for (Zel::AttributeId id = 270; id <= 292; id += 2) configIds.push_back(id);
  for (Zel::AttributeId id = 293; id <= 298; ++id) configIds.push_back(id);
  for (Zel::AttributeId id = 300; id <= 303; ++id) configIds.push_back(id);
  // Seven ids here and 116 from 263 to 378 make 123; 262 is left out.
  std::vector<Zel::AttributeId> statusIds = {name, msgChannel, attrLogInterface, 258, 259, 260, 261};
  for (Zel::AttributeId id = 263; id <= 378; ++id) statusIds.push_back(id);
  struct Case {
    char const* record;
    char const* base;
    // A reference to one of the two lists above, which therefore have to outlive the table.
    std::vector<Zel::AttributeId> const& baseIds;
    std::size_t ownAttributes;  // zelHasAttrLogInterface and the own ones
  };
  Case const cases[] = {
      {"Hardware::Qurvel::QurvelConfig", "Hardware::Phy::PhyConfig", configIds, 1 + 8},
      {"Hardware::Qurvel::QurvelStatus", "Hardware::Phy::PhyStatus", statusIds, 1 + 18},
      {"Hardware::Qurvel::Bcm84328Config", "Hardware::Phy::PhyConfig", configIds, 1 + 12},
      {"Hardware::Qurvel::Bcm84328Status", "Hardware::Phy::PhyStatus", statusIds, 1 + 24},
      {"Hardware::Qurvel::Bcm10GBaseTConfig", "Hardware::Phy::PhyConfig", configIds, 1 + 13},
      {"Hardware::Qurvel::Bcm10GBaseTStatus", "Hardware::Phy::PhyStatus", statusIds, 1 + 15},
  };
  inOwnProcess([&] {
    RecordingIntrospectionHandler::install();
    ASSERT_NE(loadLibrary(), nullptr);
    for (Case const& c : cases) {
      SCOPED_TRACE(c.record);
      ZelType* record = typeAt(c.record);
      ZelType* base = typeAt(c.base);
      ASSERT_TRUE(record && base);
      std::vector<Zel::AttributeId> sortedBase = queueIds(base);
      // The first three entries stay where they are, so their order is checked as well. The
      // remaining ids are sorted first, so for them only the set counts. The queue needs at least
      // three entries for this range to be valid.
      std::sort(sortedBase.begin() + 3, sortedBase.end());
      EXPECT_EQ(sortedBase, c.baseIds);
      // For QurvelConfig this is 36 + 9 = 45. It must be an ASSERT: as ownAttributes is at least
      // 1, it guarantees that the walk below does not run off the record's queue and that one more
      // element follows the copies.
      ASSERT_EQ(record->attributeQ().members(), base->attributeQ().members() + c.ownAttributes);
      auto copy = record->attributeQIterator();
      // Both queues are walked in step, so the copies have to come first and in the base's order.
      // Each one is the record's own object, which keeps the id and flags and points back at its
      // original.
      for (auto original = base->attributeQIterator(); original; ++original, ++copy) {
        EXPECT_EQ(copy->clonedFrom(), original.ptr().ptr()) << original->name().stdString();
        EXPECT_EQ(copy->owner(), record);
        EXPECT_EQ(copy->id(), original->id());
        EXPECT_EQ(copy->flags(), original->flags()) << original->name().stdString();
      }
      // The iterator now stands on the first attribute after the copies. The name occurs twice in
      // a record's queue: once as the copy from the base and once here as the record's own, which
      // has no original.
      EXPECT_EQ(copy->name().stdString(), "zelHasAttrLogInterface");
      EXPECT_EQ(copy->clonedFrom(), nullptr);
    }
  });
}

TEST(LoadWithDisabledHandler, DeclaresNothingUntilALaterCallFindsItEnabled) {
  inOwnProcess([] {
    // Installed but disabled: a handler is present during the load, yet the registrations must
    // neither declare anything nor mark themselves as done.
    Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install(false);
    void* library = loadLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(recorder->calls().empty());
    for (std::string const& path : typePaths()) {
      ZelType* type = typeAt(path);
      // The type objects exist even so, because they do not depend on the declarations; only their
      // attribute queues are still empty.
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
    // The transcript accumulates, so an unchanged one shows that the second call added nothing.
    registerQurvelAddress();
    EXPECT_EQ(recorder->transcript(), golden("QurvelAddress.txt"));
    recorder->clear();
    // Has to run before HwQurvel's registration: otherwise that one would register this module
    // from inside, and its transcript would contain the nested lines.
    if (auto registerTypes = registrationFunction(library, "HwQurvelTypes")) registerTypes();
    EXPECT_EQ(recorder->transcript(), golden("HwQurvelTypes.txt"));
    EXPECT_TRUE(recorder->balanced());
    // HwQurvel's registration now finds SerdesConfig's module registered: nothing nested.
    recorder->clear();
    if (auto registerRecords = registrationFunction(library, "HwQurvel")) registerRecords();
    EXPECT_EQ(recorder->transcript(), goldenExpanded("HwQurvel.txt", false));
    EXPECT_TRUE(recorder->balanced());
  });
}
