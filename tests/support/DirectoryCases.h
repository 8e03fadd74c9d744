// The owning directories that the per-directory tables run over, one case each: a struct that names
// the directory, its record type and collection, makes a directory and files, finds and removes
// records in it through the collection's own members, and gives a reactor that logs every key it
// hears. A rule that holds for all six is one typed test over DirectoryCases.
#pragma once

#include <HwQurvel.h>
#include <HwQurvel10GBaseT.h>
#include <HwQurvel84328.h>
#include <PlatformEntities.h>

#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurveltest::directories {

// The arguments after the name that a case's records are made with; `variant` changes the last
// plain one (a lane), so that two variants differ in one argument only.
struct ConfigArguments {
  Zel::Ptr<MdioIvol::IvolDesc> ivolDesc;
  Zel::String8 api = "api";
  Zel::String8 minBlobVersion = "1.0";
  std::uint8_t lane = 1;
  std::uint8_t physicalLane = 2;
  std::uint16_t mdioAddr = 0x1e;
  Hardware::OskulAccelId accelId{3};
  Hardware::Mdio::BusId busId{4};
};

#define QURVEL_DIRECTORY_CASE(CASE, DIR, FACTORY, RECORD, COLL, Coll, KIND)                                           \
  struct CASE {                                                                                             \
    using Dir = Hardware::Qurvel::DIR;                                                                      \
    using Record = Hardware::Qurvel::RECORD;                                                                \
    using Collection = Dir::ZelTable::COLL;                                                                 \
    static constexpr char const* name = #DIR;                                                               \
    static constexpr char const* collection = #COLL;                                                        \
    static constexpr bool status = KIND;                                                                    \
    static Zel::Ptr<Dir> make(Zel::Name dirName = "dir") { return Hardware::Qurvel::FACTORY(dirName); } \
    static Zel::Ptr<Record> find(Dir& dir, Zel::Name key) { return dir.COLL(key); }                         \
    static Zel::Ptr<Record> del(Dir& dir, Zel::Name key) { return dir.COLL##Del(key); }                     \
    static void delAll(Dir& dir) { dir.COLL##DelAll(); }                                                    \
    static std::uint32_t members(Dir const& dir) { return dir.COLL##Members(); }                            \
    static typename Dir::Coll##Collection::Iterator iter(Dir const& dir) { return dir.COLL##Iter(); }        \
    static void notify(Dir& dir, Zel::Name key) { dir.COLL##Notify(key); }                                  \
    /* A reactor that logs each key it hears. */                                                            \
    struct Reactor : Dir::Notifiee {                                                                        \
      std::vector<std::string> keys;                                                                        \
      void on##Coll(Zel::Name key) override { keys.push_back(key.string().stdString()); }                    \
    };                                                                                                      \
    static Zel::Ptr<Record> file(Dir& dir, Zel::Name key, unsigned variant = 0);                            \
  }

QURVEL_DIRECTORY_CASE(BcmConfigDirCase, BcmConfigDir, bcmConfigDirFactory, QurvelConfig, phyConfig, PhyConfig, false);
QURVEL_DIRECTORY_CASE(BcmStatusDirCase, BcmStatusDir, bcmStatusDirFactory, QurvelStatus, phyStatus, PhyStatus, true);
QURVEL_DIRECTORY_CASE(Bcm84328ConfigDirCase, Bcm84328ConfigDir, bcm84328ConfigDirFactory, Bcm84328Config, phyConfig, PhyConfig, false);
QURVEL_DIRECTORY_CASE(Bcm84328StatusDirCase, Bcm84328StatusDir, bcm84328StatusDirFactory, Bcm84328Status, phyStatus, PhyStatus, true);
QURVEL_DIRECTORY_CASE(Bcm10GBaseTConfigDirCase, Bcm10GBaseTConfigDir, bcm10GBaseTConfigDirFactory, Bcm10GBaseTConfig, phyConfig, PhyConfig, false);
QURVEL_DIRECTORY_CASE(Bcm10GBaseTStatusDirCase, Bcm10GBaseTStatusDir, bcm10GBaseTStatusDirFactory, Bcm10GBaseTStatus, phyStatus, PhyStatus, true);

#undef QURVEL_DIRECTORY_CASE

// The configuration list of the base and BCM84328 records; the variant is the lane.
template <class Dir>
Zel::Ptr<typename Dir::ZelTable::phyConfig::Element> filedConfig(Dir& dir, Zel::Name key, unsigned variant) {
  ConfigArguments const a;
  return dir.phyConfigIs(key, a.ivolDesc, a.api, a.minBlobVersion, static_cast<std::uint8_t>(a.lane + variant),
                         a.physicalLane, a.mdioAddr, a.accelId, a.busId);
}

inline Zel::Ptr<Hardware::Qurvel::QurvelConfig> BcmConfigDirCase::file(Dir& dir, Zel::Name key, unsigned variant) {
  return filedConfig(dir, key, variant);
}
inline Zel::Ptr<Hardware::Qurvel::Bcm84328Config> Bcm84328ConfigDirCase::file(Dir& dir, Zel::Name key,
                                                                              unsigned variant) {
  return filedConfig(dir, key, variant);
}
inline Zel::Ptr<Hardware::Qurvel::Bcm10GBaseTConfig> Bcm10GBaseTConfigDirCase::file(Dir& dir, Zel::Name key,
                                                                                    unsigned variant) {
  ConfigArguments const a;
  return dir.phyConfigIs(key, a.ivolDesc, a.api, a.minBlobVersion, static_cast<std::uint8_t>(a.lane + variant),
                         a.mdioAddr, 0x1032u, true, 7, 8, 9, a.accelId, a.busId);
}

// The status list; the variant is the lane.
template <class Dir>
Zel::Ptr<typename Dir::ZelTable::phyStatus::Element> filedStatus(Dir& dir, Zel::Name key, unsigned variant) {
  return dir.phyStatusIs(key, Hardware::Phy::clause45, nullptr, nullptr, static_cast<std::uint8_t>(variant));
}
inline Zel::Ptr<Hardware::Qurvel::QurvelStatus> BcmStatusDirCase::file(Dir& dir, Zel::Name key, unsigned variant) {
  return filedStatus(dir, key, variant);
}
inline Zel::Ptr<Hardware::Qurvel::Bcm84328Status> Bcm84328StatusDirCase::file(Dir& dir, Zel::Name key,
                                                                              unsigned variant) {
  return filedStatus(dir, key, variant);
}
inline Zel::Ptr<Hardware::Qurvel::Bcm10GBaseTStatus> Bcm10GBaseTStatusDirCase::file(Dir& dir, Zel::Name key,
                                                                                    unsigned variant) {
  return filedStatus(dir, key, variant);
}

using DirectoryCases = ::testing::Types<BcmConfigDirCase, BcmStatusDirCase, Bcm84328ConfigDirCase,
                                        Bcm84328StatusDirCase, Bcm10GBaseTConfigDirCase, Bcm10GBaseTStatusDirCase>;

// Names the typed tests' rows after their directories.
struct DirectoryCaseNames {
  template <class Case>
  static std::string GetName(int) {
    return Case::name;
  }
};

// The directory types and their records bound to their paths, as the load-time set-up binds them.
template <class... Cases>
void bindDirectoryPathsOf(::testing::Types<Cases...>*) {
  (Zel::ZelType::typeNodeIs(Cases::Dir::_fwkType(), Zel::Name(Cases::Dir::zelFullName)), ...);
  (Zel::ZelType::typeNodeIs(Cases::Record::_fwkType(), Zel::Name(Cases::Record::zelFullName)), ...);
}
inline void bindDirectoryPaths() { bindDirectoryPathsOf(static_cast<DirectoryCases*>(nullptr)); }

} // namespace qurveltest::directories
