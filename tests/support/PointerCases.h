// The pointer directories (PointerDirectories.h) as cases of the directories' replication tests
// (tests/directories), and the ends of a connection for them (PointerEnds), where an owning
// directory on the sending side owns the records and is connected to the same output.
#pragma once

#include <support/DirectoryEnds.h>
#include <support/PointerDirectories.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace qurveltest::directories {

// A pointer directory's description as a case of the replication tables, whose records belong to
// no directory unless a test files them in the owning directory (PointerEnds::owned).
template <class Description>
struct PointerCase : Description {
  using typename Description::Dir;
  using typename Description::Record;
  using Arguments = typename Description::Owning::Arguments;
  static constexpr bool pointer = true;
  // A record of no directory's, of the arguments the owning case's file gives.
  static Zel::Ptr<Record> made(Zel::Name key, unsigned variant = 0) {
    return std::apply([](auto const&... v) { return Zel::Ptr<Record>(new Record(v...)); },
                      Arguments::filed(key, variant));
  }
  // Files a new record of no directory's: what an owning case's file is to a shared test.
  static Zel::Ptr<Record> file(Dir& dir, Zel::Name key, unsigned variant = 0) {
    Zel::Ptr<Record> const record = made(key, variant);
    Description::refer(dir, record);
    return record;
  }
};
template <class Description>
struct DirectoryLog<PointerCase<Description>> : DirectoryLog<Description> {};

using PointerCases = EachPointerDirectory<PointerCase>;
// Both kinds of directory, for a rule that an owning and a pointer directory keep alike.
using KeyedCases = Joined<DirectoryCases, PointerCases>;

template <class Case>
constexpr bool isPointerCase = requires { Case::pointer; };

// The record an iterator of either kind stands on: an owning directory's iterator stands on the record
// itself, a pointer directory's on the entry that refers to it.
template <class Entry>
auto* filedRecord(Entry& entry) {
  if constexpr (requires { entry.record(); }) {
    return entry.record();
  } else {
    return &entry;
  }
}

// The element record's value as a tap shows it: the referenced record's identifier.
inline std::string referenceValue(std::uint64_t id) { return "u64:" + std::to_string(id); }

// The ends of a connection for a pointer directory (DirectoryEnds), and beside it on side a an owning
// directory of its kind, connected to side a's output the way the framework connects an entity it
// names: its creation record, then its walk. The peer builds its own copy of the owning directory
// from the creation record and files its copies of the records there.
template <class Case>
class PointerEnds : public DirectoryEnds<Case> {
public:
  using Owner = typename Case::Owning;
  using Record = typename Case::Record;
  using OwnerDir = typename Owner::Dir;

  void SetUp() override {
    DirectoryEnds<Case>::SetUp();
    (Zel::ZelType::typeNodeIs(Case::Dir::_fwkType(), Zel::Name(Case::Dir::zelFullName)));
  }

  // Connects the owning directory, mounts both ends of the pointer directory, lets everything run and
  // clears the taps.
  void mount() {
    connectOwner();
    DirectoryEnds<Case>::mount();
  }
  void connectOwner() { owner->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(this->pair.outA), true, true, true); }

  // A record filed in the sending side's owning directory, and referred to by the sending pointer
  // directory unless `refer` is false.
  Zel::Ptr<Record> owned(char const* key, unsigned variant = 0, bool refer = true) {
    Zel::Ptr<Record> const record = Owner::file(*owner, key, variant);
    if (refer) Case::refer(*this->sender, record);
    return record;
  }

  // The entity side b's demultiplexer holds under an identifier, or null.
  template <class T>
  T* receivedAt(std::uint64_t id) const {
    Zel::Ptr<Zel::StreamAdapter> const adapter = this->pair.b->adapter(Zel::EntityId(id));
    return adapter ? dynamic_cast<T*>(adapter->zelNotifierEntity()) : nullptr;
  }
  // The identifier of an entity on side a's output; 0 when it has none.
  std::uint64_t idOn(Zel::Entity& entity) const {
    auto const adapter = entity.zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(this->pair.outA));
    return adapter && adapter->entityId().assigned() ? adapter->entityId().value() : 0;
  }
  // Side b's copy of the owning directory, made from its creation record.
  OwnerDir* ownerCopy() const {
    std::uint64_t const id = idOn(*owner);
    return id ? receivedAt<OwnerDir>(id) : nullptr;
  }
  // Side b's copy of a record of the sending owner: the record its owning directory's copy files.
  Zel::Ptr<Record> copyOf(char const* key) const {
    OwnerDir* const copies = ownerCopy();
    return copies ? Owner::find(*copies, key) : Zel::Ptr<Record>();
  }

  // The names of the records whose element records side a's tap shows, found through their
  // identifiers on side a ("?" for an identifier side a does not know).
  std::vector<std::string> inserts() const {
    std::vector<std::string> names;
    for (std::string const& value : writes(this->tapA, 258)) {
      Zel::Ptr<Zel::StreamAdapter> const adapter =
          value.rfind("u64:", 0) == 0 ? this->pair.a->adapter(Zel::EntityId(std::stoull(value.substr(4))))
                                      : Zel::Ptr<Zel::StreamAdapter>();
      Zel::Entity const* const entity = adapter ? adapter->zelNotifierEntity() : nullptr;
      names.push_back(entity ? entity->name().string().stdString() : "?" + value);
    }
    return names;
  }

  // An element record to side b's pointer directory as a peer writes it, flushed to side b.
  void referenceSent(std::uint64_t id) {
    this->sent(258, [&](auto const& out) { out << id; }, 0);
  }

  Zel::Ptr<OwnerDir> owner = Owner::make("owner");
};

// The ends a shared test of both kinds stands on.
template <class Case>
using KeyedEnds = std::conditional_t<isPointerCase<Case>, PointerEnds<Case>, DirectoryEnds<Case>>;

} // namespace qurveltest::directories
