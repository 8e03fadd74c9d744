// The owning directories that the per-directory tables run over, one case each: a struct that names
// the directory, its record type and collection, makes a directory and files, finds and removes
// records in it through the collection's own members, and gives a reactor that logs every key it
// hears. Each case's `Arguments` are its records' constructor arguments: the values it files
// records with, a differing value for each, and the facts of each argument (its declared name and
// type name, the text forms of both values). A rule that holds for all six is one typed test over
// DirectoryCases; one that holds for the pointer directories too, over AllDirectoryCases
// (PointerDirectoryCases.h), where `owning` and `parentWhen` say what differs.
#pragma once

#include <HwQurvel.h>
#include <HwQurvel10GBaseT.h>
#include <HwQurvel84328.h>
#include <PlatformEntities.h>

#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qurveltest::directories {

// One constructor argument of a case's records, as the collection declares it (its name and type
// name), with the text forms of the value that `file` gives it and of the value that
// `fileDiffering` gives it in its place, and whether it refers to an entity (which may be none).
// The name comes first.
struct ArgumentFact {
  char const* name;
  char const* typeName;
  char const* filedText;
  char const* differingText;
  bool entity = false;
};

// The entities that differing arguments refer to, one of each type for the whole process.
inline Zel::Ptr<MdioIvol::IvolDesc> const& differingIvolDesc() {
  static Zel::Ptr<MdioIvol::IvolDesc> const ivolDesc = MdioIvol::IvolDesc::ivolDescIs("ivol");
  return ivolDesc;
}
inline Zel::Ptr<Hardware::Phy::PhyConfig> const& differingPhyConfig() {
  static Zel::Ptr<Hardware::Phy::PhyConfig> const config(
      new Hardware::Qurvel::QurvelConfig("config", nullptr, "a", "b", 0, 0, 0, Hardware::OskulAccelId(0),
                                         Hardware::Mdio::BusId(0)));
  return config;
}
inline Zel::Ptr<Interface::EthPhyIntfStatus> const& differingEthIntfStatus() {
  static Zel::Ptr<Interface::EthPhyIntfStatus> const status = Interface::EthPhyIntfStatus::ethPhyIntfStatusIs("eth");
  return status;
}

// The facts of a configuration list: the arguments every one begins and ends with, around its own.
inline std::vector<ArgumentFact> configFacts(std::initializer_list<ArgumentFact> own) {
  std::vector<ArgumentFact> all = {
      {"name", "Zel::Name", "", ""},
      {"ivolDesc", "MdioIvol::IvolDesc", "null", "'/ivol'", true},
      {"api", "Zel::String", "'api'", "'api2'"},
      {"minBlobVersion", "Zel::String", "'1.0'", "'2.0'"},
      {"lane", "U8", "1", "9"},
  };
  all.insert(all.end(), own);
  all.insert(all.end(), {{"accelId", "Hardware::OskulAccelId", "3", "5"}, {"busId", "Hardware::Mdio::BusId", "4", "6"}});
  return all;
}

// The arguments of one record list, name first: those that `file` gives (the variant changes the
// lane, so that two variants differ in that argument only) and, for each, a value that differs.
struct ConfigArguments {
  using Values = std::tuple<Zel::Name, Zel::Ptr<MdioIvol::IvolDesc>, Zel::String8, Zel::String8, std::uint8_t,
                            std::uint8_t, std::uint16_t, Hardware::OskulAccelId, Hardware::Mdio::BusId>;
  static Values filed(Zel::Name key, unsigned variant) {
    return {key, nullptr, "api", "1.0", static_cast<std::uint8_t>(1 + variant), 2, 0x1e, Hardware::OskulAccelId(3),
            Hardware::Mdio::BusId(4)};
  }
  static Values differing(Zel::Name key) {
    return {key, differingIvolDesc(), "api2", "2.0", 9, 8, 0x1f, Hardware::OskulAccelId(5), Hardware::Mdio::BusId(6)};
  }
  static std::vector<ArgumentFact> const& facts() {
    static std::vector<ArgumentFact> const all = configFacts({
        {"physicalLane", "U8", "2", "8"},
        {"mdioAddr", "U16", "30", "31"},
    });
    return all;
  }
};

struct TenGConfigArguments {
  using Values = std::tuple<Zel::Name, Zel::Ptr<MdioIvol::IvolDesc>, Zel::String8, Zel::String8, std::uint8_t,
                            std::uint16_t, std::uint32_t, bool, std::uint16_t, std::uint16_t, std::uint16_t,
                            Hardware::OskulAccelId, Hardware::Mdio::BusId>;
  static Values filed(Zel::Name key, unsigned variant) {
    return {key, nullptr, "api", "1.0", static_cast<std::uint8_t>(1 + variant), 0x1e, 0x1032u, true, 7, 8, 9,
            Hardware::OskulAccelId(3), Hardware::Mdio::BusId(4)};
  }
  static Values differing(Zel::Name key) {
    return {key, differingIvolDesc(), "api2", "2.0", 9, 0x1f, 0x2301u, false, 17, 18, 19,
            Hardware::OskulAccelId(5), Hardware::Mdio::BusId(6)};
  }
  static std::vector<ArgumentFact> const& facts() {
    static std::vector<ArgumentFact> const all = configFacts({
        {"mdioAddr", "U16", "30", "31"},
        {"mdiPairMap", "U32", "4146", "8961"},
        {"longXfi", "bool", "true", "false"},
        {"preEmphaisis", "U16", "7", "17"},
        {"driverCurrent", "U16", "8", "18"},
        {"preDriverCurrent", "U16", "9", "19"},
    });
    return all;
  }
};

struct StatusArguments {
  using Values = std::tuple<Zel::Name, Hardware::Phy::MdioClause, Zel::Ptr<Hardware::Phy::PhyConfig>,
                            Zel::Ptr<Interface::EthPhyIntfStatus>, std::uint8_t>;
  static Values filed(Zel::Name key, unsigned variant) {
    return {key, Hardware::Phy::clause45, nullptr, nullptr, static_cast<std::uint8_t>(variant)};
  }
  static Values differing(Zel::Name key) {
    return {key, Hardware::Phy::clause22, differingPhyConfig(), differingEthIntfStatus(), 9};
  }
  static std::vector<ArgumentFact> const& facts() {
    static std::vector<ArgumentFact> const all = {
        {"name", "Zel::Name", "", ""},
        {"mdioClause", "Hardware::Phy::MdioClause", "'clause45'", "'clause22'"},
        {"phyConfig", "Hardware::Phy::PhyConfig", "null", "'/config'", true},
        {"ethIntfStatus", "Interface::EthPhyIntfStatus", "null", "'/eth'", true},
        {"lane", "U8", "0", "9"},
    };
    return all;
  }
};

// The filed values, those from position `from` on (the name is 0) replaced by their differing ones.
template <class Arguments>
typename Arguments::Values argumentsDifferingFrom(Zel::Name key, std::size_t from) {
  typename Arguments::Values values = Arguments::filed(key, 0);
  typename Arguments::Values const differing = Arguments::differing(key);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((I >= from && I > 0 ? void(std::get<I>(values) = std::get<I>(differing)) : void()), ...);
  }(std::make_index_sequence<std::tuple_size_v<typename Arguments::Values>>());
  return values;
}

// The values as a reflection list of item handles, in order; a null reference is an empty item.
template <class Values>
Zel::GenericIf::List argumentItems(Values const& values) {
  return std::apply(
      [](auto const&... value) {
        return Zel::GenericIf::List{Zel::Ptr<Zel::GenericIf const>(
            Zel::Runtime::Reflected<std::decay_t<decltype(value)>>::handle(value, false))...};
      },
      values);
}

// The members every directory case has, owning or pointer: the directory, its record type and
// collection, the factory, and the collection's own members to find, remove, count, walk and notify
// by name; and a reactor that logs each key it hears. PointerDirectories.h uses it too.
#define QURVEL_KEYED_DIRECTORY_MEMBERS(DIR, FACTORY, RECORD, COLL, Coll, KIND)                          \
  using Dir = Hardware::Qurvel::DIR;                                                                     \
  using Record = Hardware::Qurvel::RECORD;                                                               \
  using Collection = typename Dir::ZelTable::COLL;                                                       \
  static constexpr char const* name = #DIR;                                                              \
  static constexpr char const* collection = #COLL;                                                       \
  static constexpr bool status = KIND;                                                                   \
  static Zel::Ptr<Dir> make(Zel::Name dirName = "dir") { return Hardware::Qurvel::FACTORY(dirName); }    \
  static Zel::Ptr<Record> find(Dir& dir, Zel::Name key) { return dir.COLL(key); }                        \
  static Zel::Ptr<Record> del(Dir& dir, Zel::Name key) { return dir.COLL##Del(key); }                    \
  static Zel::Ptr<Record> delAt(Dir& dir, typename Dir::Coll##Collection::Iterator& at) {                \
    return dir.COLL##Del(at);                                                                            \
  }                                                                                                      \
  static void delAll(Dir& dir) { dir.COLL##DelAll(); }                                                   \
  static std::uint32_t members(Dir const& dir) { return dir.COLL##Members(); }                           \
  static typename Dir::Coll##Collection::Iterator iter(Dir const& dir) { return dir.COLL##Iter(); }      \
  static void notify(Dir& dir, Zel::Name key) { dir.COLL##Notify(key); }                                 \
  /* A reactor that logs each key it hears, then runs `then` with it when set. */                        \
  struct Reactor : Dir::Notifiee {                                                                       \
    std::vector<std::string> keys;                                                                       \
    std::function<void(Zel::Name const&)> then;                                                          \
    void on##Coll(Zel::Name key) override {                                                              \
      keys.push_back(key.string().stdString());                                                          \
      if (then) then(key);                                                                               \
    }                                                                                                    \
  }

#define QURVEL_DIRECTORY_CASE(CASE, DIR, FACTORY, RECORD, COLL, Coll, KIND, ARGUMENTS)                   \
  struct CASE {                                                                                          \
    QURVEL_KEYED_DIRECTORY_MEMBERS(DIR, FACTORY, RECORD, COLL, Coll, KIND);                              \
    using Arguments = ARGUMENTS;                                                                         \
    static constexpr bool owning = true;                                                                 \
    /* The parent of a record `file` made: the directory while filed there, none once out. */            \
    static Zel::Entity const* parentWhen(Zel::Entity const* dir, bool filed, unsigned = 0) {             \
      return filed ? dir : nullptr;                                                                      \
    }                                                                                                    \
    /* Files a record without looking the name up and without a notification. */                         \
    static Zel::Ptr<Record> fileNew(Dir& dir, typename Arguments::Values const& values) {                \
      return std::apply([&](auto const&... v) { return dir.new##Coll(v...); }, values);                  \
    }                                                                                                    \
    /* Files a record through the collection's mutator (or finds the equal one). */                      \
    static Zel::Ptr<Record> fileValues(Dir& dir, typename Arguments::Values const& values) {             \
      return std::apply([&](auto const&... v) { return Zel::Ptr<Record>(dir.COLL##Is(v...)); }, values); \
    }                                                                                                    \
    static Zel::Ptr<Record> file(Dir& dir, Zel::Name key, unsigned variant = 0) {                        \
      return fileValues(dir, Arguments::filed(key, variant));                                            \
    }                                                                                                    \
    /* As file, with every argument from position `from` on (the name is 0) differing. */                \
    static Zel::Ptr<Record> fileDiffering(Dir& dir, Zel::Name key, std::size_t from) {                   \
      return fileValues(dir, argumentsDifferingFrom<Arguments>(key, from));                              \
    }                                                                                                    \
  }

QURVEL_DIRECTORY_CASE(BcmConfigDirCase, BcmConfigDir, bcmConfigDirFactory, QurvelConfig, phyConfig, PhyConfig, false, ConfigArguments);
QURVEL_DIRECTORY_CASE(BcmStatusDirCase, BcmStatusDir, bcmStatusDirFactory, QurvelStatus, phyStatus, PhyStatus, true, StatusArguments);
QURVEL_DIRECTORY_CASE(Bcm84328ConfigDirCase, Bcm84328ConfigDir, bcm84328ConfigDirFactory, Bcm84328Config, phyConfig, PhyConfig, false, ConfigArguments);
QURVEL_DIRECTORY_CASE(Bcm84328StatusDirCase, Bcm84328StatusDir, bcm84328StatusDirFactory, Bcm84328Status, phyStatus, PhyStatus, true, StatusArguments);
QURVEL_DIRECTORY_CASE(Bcm10GBaseTConfigDirCase, Bcm10GBaseTConfigDir, bcm10GBaseTConfigDirFactory, Bcm10GBaseTConfig, phyConfig, PhyConfig, false, TenGConfigArguments);
QURVEL_DIRECTORY_CASE(Bcm10GBaseTStatusDirCase, Bcm10GBaseTStatusDir, bcm10GBaseTStatusDirFactory, Bcm10GBaseTStatus, phyStatus, PhyStatus, true, StatusArguments);

#undef QURVEL_DIRECTORY_CASE  // QURVEL_KEYED_DIRECTORY_MEMBERS stays, for the pointer directories' cases

using DirectoryCases = ::testing::Types<BcmConfigDirCase, BcmStatusDirCase, Bcm84328ConfigDirCase,
                                        Bcm84328StatusDirCase, Bcm10GBaseTConfigDirCase, Bcm10GBaseTStatusDirCase>;

// Names the typed tests' rows after their directories.
struct DirectoryCaseNames {
  template <class Case>
  static std::string GetName(int) {
    return Case::name;
  }
};

// The names of a directory's records in the collection's order.
template <class Case>
std::vector<std::string> filedNames(typename Case::Dir const& dir) {
  std::vector<std::string> names;
  for (auto at = Case::iter(dir); at; at.advance()) names.push_back(at->name().string().stdString());
  return names;
}

// A reactor registered on a directory; weak, it holds no reference, so that the directory may go
// while it listens.
template <class Reactor>
Zel::Ptr<Reactor> listening(Zel::Ptr<Reactor> reactor, Zel::Entity const& dir, bool weak = false) {
  reactor->isRegisteredNotifieeIs(true);
  reactor->notifierIs(Zel::Ptr<Zel::PtrInterface const>(&dir));
  if (weak) reactor->isWeakReferenceIs(true);
  return reactor;
}
template <class Case>
Zel::Ptr<typename Case::Reactor> listening(typename Case::Dir const& dir, bool weak = false) {
  return listening(Zel::Ptr<typename Case::Reactor>(new typename Case::Reactor), dir, weak);
}

// The directory types and their records bound to their paths, as the load-time set-up binds them.
template <class... Cases>
void bindDirectoryPathsOf(::testing::Types<Cases...>*) {
  (Zel::ZelType::typeNodeIs(Cases::Dir::_fwkType(), Zel::Name(Cases::Dir::zelFullName)), ...);
  (Zel::ZelType::typeNodeIs(Cases::Record::_fwkType(), Zel::Name(Cases::Record::zelFullName)), ...);
}
inline void bindDirectoryPaths() { bindDirectoryPathsOf(static_cast<DirectoryCases*>(nullptr)); }

} // namespace qurveltest::directories
