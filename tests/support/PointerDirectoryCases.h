// The pointer directories that the local tables run over, one case each (a description of
// PointerDirectories.h), beside the owning directories' cases of DirectoryCases.h, with the records
// they file.
//
// `made(key, variant)` is the record of that name on the case's shelf for the variant: an owning
// directory of the `Owning` kind kept for the whole process, one per variant, so that the same key
// and variant give the same record object every time and two variants two objects of one name.
// `file` files such a record; `loose` makes one that nothing but the returned pointer holds.
//
// A rule of a pointer directory alone is one typed test over PointerDirectoryCases; a rule of both
// kinds, over AllDirectoryCases.
#pragma once

#include <support/PointerDirectories.h>

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <array>
#include <cstdint>
#include <string>

namespace qurveltest::directories {

// A pointer directory's description as a case of the local tables.
template <class Description>
struct PointerDirectoryCase : Description {
  using typename Description::Dir;
  using typename Description::Record;
  using typename Description::Owning;
  static constexpr bool owning = false;
  static constexpr unsigned shelves = 4;
  static Zel::Ptr<typename Owning::Dir> const& shelf(unsigned variant = 0) {
    static std::array<Zel::Ptr<typename Owning::Dir>, shelves> const all = [] {
      std::array<Zel::Ptr<typename Owning::Dir>, shelves> made;
      for (unsigned i = 0; i < shelves; ++i) {
        made[i] = Owning::make(Zel::Name(("shelf" + std::to_string(i)).c_str()));
      }
      return made;
    }();
    return all.at(variant);
  }
  static Zel::Ptr<Record> made(Zel::Name key, unsigned variant = 0) {
    return Owning::file(*shelf(variant), key, variant);
  }
  static Zel::Ptr<Record> loose(Zel::Name key, unsigned variant = 0) {
    return Owning::file(*Owning::make("loose"), key, variant);
  }
  static Zel::Ptr<Record> file(Dir& dir, Zel::Name key, unsigned variant = 0) {
    Zel::Ptr<Record> const record = made(key, variant);
    Description::refer(dir, record);
    return record;
  }
  // The parent of a record `file` filed, which filing leaves alone: its shelf.
  static Zel::Entity const* parentWhen(Zel::Entity const*, bool, unsigned variant = 0) {
    return shelf(variant).ptr();
  }
};

using PointerDirectoryCases = EachPointerDirectory<PointerDirectoryCase>;

// Both kinds of directory, the owning ones first.
using AllDirectoryCases = Joined<DirectoryCases, PointerDirectoryCases>;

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
