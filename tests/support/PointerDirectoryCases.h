// The pointer directories that the per-directory tables run over, one case each, beside the owning
// directories' cases of DirectoryCases.h: the same members to make a directory and to find, remove,
// count, walk and notify its entries (QURVEL_KEYED_DIRECTORY_MEMBERS), a logging reactor, and what a
// pointer directory needs besides: the owning directory of the same kind (`Owning`) whose records
// it files, the records themselves and the refusal of a null record.
//
// `made(key, variant)` is the record of that name on the case's shelf for the variant: an owning
// directory of the `Owning` kind kept for the whole process, one per variant, so that the same key
// and variant give the same record object every time and two variants two objects of one name.
// `file` files such a record; `loose` makes one that nothing but the returned pointer holds.
//
// A rule of a pointer directory alone is one typed test over PointerDirectoryCases; a rule of both
// kinds, over AllDirectoryCases.
#pragma once

#include <support/DirectoryCases.h>

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <array>
#include <cstdint>
#include <string>

namespace qurveltest::directories {

#define QURVEL_POINTER_DIRECTORY_CASE(CASE, DIR, FACTORY, RECORD, COLL, Coll, KIND, OWNING, REFUSAL)                   \
  struct CASE {                                                                                                        \
    QURVEL_KEYED_DIRECTORY_MEMBERS(DIR, FACTORY, RECORD, COLL, Coll, KIND);                                            \
    using Owning = OWNING;                                                                                             \
    using Entry = typename Dir::Zel##Coll;                                                                             \
    static constexpr bool owning = false;                                                                              \
    /* The message of the range error that filing no record raises. */                                                 \
    static constexpr char const* nullRefusal = REFUSAL;                                                                \
    static constexpr unsigned shelves = 4;                                                                             \
    static Zel::Ptr<typename Owning::Dir> const& shelf(unsigned variant = 0) {                                         \
      static std::array<Zel::Ptr<typename Owning::Dir>, shelves> const all = [] {                                      \
        std::array<Zel::Ptr<typename Owning::Dir>, shelves> made;                                                      \
        for (unsigned i = 0; i < shelves; ++i) {                                                                       \
          made[i] = Owning::make(Zel::Name(("shelf" + std::to_string(i)).c_str()));                                    \
        }                                                                                                              \
        return made;                                                                                                   \
      }();                                                                                                             \
      return all.at(variant);                                                                                          \
    }                                                                                                                  \
    static Zel::Ptr<Record> made(Zel::Name key, unsigned variant = 0) {                                                \
      return Owning::file(*shelf(variant), key, variant);                                                              \
    }                                                                                                                  \
    static Zel::Ptr<Record> loose(Zel::Name key, unsigned variant = 0) {                                               \
      return Owning::file(*Owning::make("loose"), key, variant);                                                       \
    }                                                                                                                  \
    /* The collection's mutator, and its inner step that files a new entry without a notification. */                  \
    static void fileRecord(Dir& dir, Zel::Ptr<Record> const& record) { dir.COLL##Is(record); }                         \
    static Zel::Ptr<Entry> fileNew(Dir& dir, Zel::Ptr<Record> const& record) { return dir.new##Coll(record); }         \
    static Zel::Ptr<Record> file(Dir& dir, Zel::Name key, unsigned variant = 0) {                                      \
      Zel::Ptr<Record> const record = made(key, variant);                                                              \
      fileRecord(dir, record);                                                                                         \
      return record;                                                                                                   \
    }                                                                                                                  \
    /* The parent of a record `file` filed, which filing leaves alone: its shelf. */                                   \
    static Zel::Entity const* parentWhen(Zel::Entity const*, bool, unsigned variant = 0) {                             \
      return shelf(variant).ptr();                                                                                     \
    }                                                                                                                  \
  }

QURVEL_POINTER_DIRECTORY_CASE(BcmConfigPtrDirCase, BcmConfigPtrDir, bcmConfigPtrDirFactory, QurvelConfig, phyConfig,
                              PhyConfig, false, BcmConfigDirCase,
                              "null _phyConfig parameter to mutator for Hardware::Qurvel::BcmConfigPtrDir::phyConfig "
                              "not allowed\"");
QURVEL_POINTER_DIRECTORY_CASE(BcmStatusPtrDirCase, BcmStatusPtrDir, bcmStatusPtrDirFactory, QurvelStatus, phyStatus,
                              PhyStatus, true, BcmStatusDirCase,
                              "null _phyStatus parameter to mutator for Hardware::Qurvel::BcmStatusPtrDir::phyStatus "
                              "not allowed\"");
QURVEL_POINTER_DIRECTORY_CASE(Bcm84328ConfigPtrDirCase, Bcm84328ConfigPtrDir, bcm84328ConfigPtrDirFactory,
                              Bcm84328Config, phyConfig, PhyConfig, false, Bcm84328ConfigDirCase,
                              "null _phyConfig parameter to mutator for "
                              "Hardware::Qurvel::Bcm84328ConfigPtrDir::phyConfig not allowed\"");
QURVEL_POINTER_DIRECTORY_CASE(Bcm84328StatusPtrDirCase, Bcm84328StatusPtrDir, bcm84328StatusPtrDirFactory,
                              Bcm84328Status, phyStatus, PhyStatus, true, Bcm84328StatusDirCase,
                              "null _phyStatus parameter to mutator for "
                              "Hardware::Qurvel::Bcm84328StatusPtrDir::phyStatus not allowed\"");
QURVEL_POINTER_DIRECTORY_CASE(Bcm10GBaseTConfigPtrDirCase, Bcm10GBaseTConfigPtrDir, bcm10GBaseTConfigPtrDirFactory,
                              Bcm10GBaseTConfig, phyConfig, PhyConfig, false, Bcm10GBaseTConfigDirCase,
                              "null _phyConfig parameter to mutator for "
                              "Hardware::Qurvel::Bcm10GBaseTConfigPtrDir::phyConfig not allowed\"");
QURVEL_POINTER_DIRECTORY_CASE(Bcm10GBaseTStatusPtrDirCase, Bcm10GBaseTStatusPtrDir, bcm10GBaseTStatusPtrDirFactory,
                              Bcm10GBaseTStatus, phyStatus, PhyStatus, true, Bcm10GBaseTStatusDirCase,
                              "null _phyStatus parameter to mutator for "
                              "Hardware::Qurvel::Bcm10GBaseTStatusPtrDir::phyStatus not allowed\"");

#undef QURVEL_POINTER_DIRECTORY_CASE

using PointerDirectoryCases =
    ::testing::Types<BcmConfigPtrDirCase, BcmStatusPtrDirCase, Bcm84328ConfigPtrDirCase, Bcm84328StatusPtrDirCase,
                     Bcm10GBaseTConfigPtrDirCase, Bcm10GBaseTStatusPtrDirCase>;

// Both kinds of directory, the owning ones first.
using AllDirectoryCases =
    ::testing::Types<BcmConfigDirCase, BcmStatusDirCase, Bcm84328ConfigDirCase, Bcm84328StatusDirCase,
                     Bcm10GBaseTConfigDirCase, Bcm10GBaseTStatusDirCase, BcmConfigPtrDirCase, BcmStatusPtrDirCase,
                     Bcm84328ConfigPtrDirCase, Bcm84328StatusPtrDirCase, Bcm10GBaseTConfigPtrDirCase,
                     Bcm10GBaseTStatusPtrDirCase>;

// The record that an iterator of a directory's collection stands at: the map's entry itself in an
// owning directory, the record that the entry refers to in a pointer directory; null at the end.
template <class Iterator>
auto* recordAt(Iterator const& at) {
  if constexpr (requires { at.ptr()->record(); }) {
    return at ? at.ptr()->record() : nullptr;
  } else {
    return at.ptr();
  }
}

// The value of reflection's set (code 128) that files what `file` files under the key: an owning
// directory's list of the record's arguments, a pointer directory's handle of the shelf's record.
template <class Case>
Zel::Ptr<Zel::GenericIf> setValue(Zel::Name key) {
  if constexpr (Case::owning) {
    return Zel::GenericIf::List_::List_Is(argumentItems(Case::Arguments::filed(key, 0)));
  } else {
    return Zel::ZelType::genericIf(Case::made(key).ptr(), false);
  }
}

} // namespace qurveltest::directories
