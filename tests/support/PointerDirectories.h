// The six pointer directories, one description each, which every table of them builds on: the
// directory and its factory, its record type, the owning directory of the same kind (its case in
// DirectoryCases.h) whose records it refers to, and its collection's names. A description gives the
// collection's own members (QURVEL_KEYED_DIRECTORY_MEMBERS), filing a reference, the refusal of a
// null record, and the directory's DirectoryLog. A pointer directory joins every table by a row here
// and its name in PointerDirectories.
//
// The tables of one use are made from these: the local cases (PointerDirectoryCases.h), the
// replication cases (PointerCases.h), the fault tests' and fuzz targets' cases (faults/RecordCases.h)
// and the wire-size cases (directories/PointerWireBytesTest.cpp, which takes the descriptions as
// they are).
#pragma once

#include <support/DirectoryCases.h>
#include <support/DirectoryLog.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qurveltest::directories {

#define QURVEL_POINTER_DIRECTORY(DIR, FACTORY, RECORD, OWNING, COLL, Coll)                                       \
  struct DIR##Description {                                                                                      \
    QURVEL_KEYED_DIRECTORY_MEMBERS(DIR, FACTORY, RECORD, COLL, Coll, OWNING::status);                            \
    using Owning = OWNING;                                                                                       \
    using Entry = typename Dir::Zel##Coll;                                                                       \
    /* The message of the range error that filing no record raises. */                                           \
    static constexpr char const* nullRefusal =                                                                   \
        "null _" #COLL " parameter to mutator for Hardware::Qurvel::" #DIR "::" #COLL " not allowed\"";          \
    /* The collection's mutator, and its inner step that files a new entry without a notification. */            \
    static void refer(Dir& dir, Zel::Ptr<Record> const& record) { dir.COLL##Is(record); }                        \
    static Zel::Ptr<Entry> fileNew(Dir& dir, Zel::Ptr<Record> const& record) { return dir.new##Coll(record); }   \
  };                                                                                                             \
  template <>                                                                                                    \
  struct DirectoryLog<DIR##Description> {                                                                        \
    QURVEL_KEYED_LOG(DIR##Description, COLL, Coll);                                                              \
  }

QURVEL_POINTER_DIRECTORY(BcmConfigPtrDir, bcmConfigPtrDirFactory, QurvelConfig, BcmConfigDirCase, phyConfig,
                         PhyConfig);
QURVEL_POINTER_DIRECTORY(BcmStatusPtrDir, bcmStatusPtrDirFactory, QurvelStatus, BcmStatusDirCase, phyStatus,
                         PhyStatus);
QURVEL_POINTER_DIRECTORY(Bcm84328ConfigPtrDir, bcm84328ConfigPtrDirFactory, Bcm84328Config, Bcm84328ConfigDirCase,
                         phyConfig, PhyConfig);
QURVEL_POINTER_DIRECTORY(Bcm84328StatusPtrDir, bcm84328StatusPtrDirFactory, Bcm84328Status, Bcm84328StatusDirCase,
                         phyStatus, PhyStatus);
QURVEL_POINTER_DIRECTORY(Bcm10GBaseTConfigPtrDir, bcm10GBaseTConfigPtrDirFactory, Bcm10GBaseTConfig,
                         Bcm10GBaseTConfigDirCase, phyConfig, PhyConfig);
QURVEL_POINTER_DIRECTORY(Bcm10GBaseTStatusPtrDir, bcm10GBaseTStatusPtrDirFactory, Bcm10GBaseTStatus,
                         Bcm10GBaseTStatusDirCase, phyStatus, PhyStatus);

#undef QURVEL_POINTER_DIRECTORY

using PointerDirectories =
    ::testing::Types<BcmConfigPtrDirDescription, BcmStatusPtrDirDescription, Bcm84328ConfigPtrDirDescription,
                     Bcm84328StatusPtrDirDescription, Bcm10GBaseTConfigPtrDirDescription,
                     Bcm10GBaseTStatusPtrDirDescription>;

// The table of one use: Use<Description> for every pointer directory, in PointerDirectories' order.
template <template <class> class Use, class List>
struct EachOfList;
template <template <class> class Use, class... Descriptions>
struct EachOfList<Use, ::testing::Types<Descriptions...>> {
  using type = ::testing::Types<Use<Descriptions>...>;
};
template <template <class> class Use>
using EachPointerDirectory = typename EachOfList<Use, PointerDirectories>::type;

// Two tables as one, the first's rows first.
template <class First, class Second>
struct JoinedList;
template <class... First, class... Second>
struct JoinedList<::testing::Types<First...>, ::testing::Types<Second...>> {
  using type = ::testing::Types<First..., Second...>;
};
template <class First, class Second>
using Joined = typename JoinedList<First, Second>::type;

} // namespace qurveltest::directories
