// The records the fault tests and the fuzz targets replicate, chosen at run time: every record of the
// shared per-record list (support/RecordCases.h; a record joins the tables there) and SerdesConfig,
// which also travels on its own. Each case makes a record (the replica is made the same way, with
// the same constructor arguments), gives every attribute and child a value of a round, and names the
// owned children its attribute table has, every level's.
//
// The owning directories of the shared directory list (support/DirectoryCases.h) are cases of the
// same kind: a directory's children are the records it files, under fixed names; so are the pointer
// directories, whose children are the records they file by reference.
#pragma once

#include "RecordValues.h"

#include <support/DirectoryCases.h>
#include <support/PointerDirectories.h>
#include <support/RecordCases.h>

#include <functional>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

namespace faults {

using Hardware::Qurvel::SerdesConfig;

// The types a creation record may name, bound to their paths as the library's load binds them.
inline void bindRecordTypePaths() {
  qurveltest::bindTypePaths();
  qurveltest::directories::bindDirectoryPaths();
}

// One owned child of a record: made, replaced by one of other arguments, changed in its own
// attributes, removed.
struct ChildCase {
  std::string name;
  Zel::AttributeId id;
  std::function<void(Zel::Entity&, unsigned round)> make;
  std::function<void(Zel::Entity&, unsigned round)> change;
  std::function<void(Zel::Entity&)> remove;
  std::function<bool(Zel::Entity const&)> present;
};

template <class Record, class Row>
ChildCase childCase(char const* name) {
  return {name, Row::id,
          [](Zel::Entity& record, unsigned round) { childMade<Row>(static_cast<Record&>(record), round); },
          [](Zel::Entity& record, unsigned round) {
            auto const child = Row::read(static_cast<Record&>(record));
            if (child) settableValuesIs(*child, round);
          },
          [](Zel::Entity& record) { (static_cast<Record&>(record).*Row::deleter)(); },
          [](Zel::Entity const& record) { return bool(Row::read(static_cast<Record const&>(record))); }};
}

// The child rows of every level, root first.
template <class Record>
std::vector<ChildCase> childCasesOf() {
  std::vector<ChildCase> children;
  Zel::Runtime::forEachLevel<Record>([&]<class Level>(Level*) {
    Zel::Runtime::forEachRow<Level>([&]<class A>(A, char const* name) {
      if constexpr (ChildRow<A>) children.push_back(childCase<Record, A>(name));
    });
  });
  return children;
}

struct RecordCase {
  std::string name;
  std::function<Zel::Ptr<Zel::Entity>()> make;
  std::function<void(Zel::Entity&, unsigned round)> valuesIs;  // every attribute and child
  std::vector<ChildCase> children;
};

template <class Record>
RecordCase recordCase(std::string name, std::function<Zel::Ptr<Record>()> make) {
  return {std::move(name), [make] { return Zel::Ptr<Zel::Entity>(make()); },
          [](Zel::Entity& record, unsigned round) { settableValuesIs(static_cast<Record&>(record), round); },
          childCasesOf<Record>()};
}

template <class... Cases>
std::vector<RecordCase> recordCasesOf(::testing::Types<Cases...>*) {
  return {recordCase<typename Cases::Record>(Cases::name, [] { return Cases::make(); })...};
}

inline std::vector<RecordCase> const& recordCases() {
  static std::vector<RecordCase> const cases = [] {
    std::vector<RecordCase> all = recordCasesOf(static_cast<qurveltest::RecordCases*>(nullptr));
    all.push_back(recordCase<SerdesConfig>(
        "SerdesConfig", [] { return Zel::Ptr<SerdesConfig>(new SerdesConfig(true, false, {1, 2, 3}, {4, 5, 6})); }));
    return all;
  }();
  return cases;
}

// --- the directories --------------------------------------------------------------------------

// A directory of these records: each a child of the directory's, made from the arguments of a round
// (the round is the lane's variant) with every attribute and child of its own given the round's
// values; a record of that name and other arguments is removed first, as a child is replaced.
inline std::vector<std::string> const& filedRecordNames() {
  static std::vector<std::string> const names = {"r0", "r1", "r2", "r3"};
  return names;
}

template <class Case>
ChildCase filedRecordCase(std::string const& key) {
  using Dir = typename Case::Dir;
  Zel::Name const name(key);
  return {key, Case::Collection::id,
          [name](Zel::Entity& dir, unsigned round) {
            Dir& directory = static_cast<Dir&>(dir);
            Zel::Ptr<typename Case::Record> record;
            try {
              record = Case::file(directory, name, round);
            } catch (Zel::NameInUseException const&) {
              Case::del(directory, name);
              record = Case::file(directory, name, round);
            }
            settableValuesIs(*record, round);
          },
          [name](Zel::Entity& dir, unsigned round) {
            if (auto const record = Case::find(static_cast<Dir&>(dir), name)) settableValuesIs(*record, round);
          },
          [name](Zel::Entity& dir) { Case::del(static_cast<Dir&>(dir), name); },
          [name](Zel::Entity const& dir) {
            // A walk, not a look-up: a look-up counts a read on the directory.
            for (auto at = Case::iter(static_cast<Dir const&>(dir)); at; at.advance()) {
              if (at->name() == name) return true;
            }
            return false;
          }};
}

// A directory of every filed record's name, each made as its child case makes it.
template <class Case>
RecordCase directoryCase() {
  std::vector<ChildCase> records;
  for (std::string const& key : filedRecordNames()) records.push_back(filedRecordCase<Case>(key));
  return {Case::name, [] { return Zel::Ptr<Zel::Entity>(Case::make()); },
          [records](Zel::Entity& dir, unsigned round) {
            for (ChildCase const& record : records) record.make(dir, round);
          },
          records};
}

template <class... Cases>
std::vector<RecordCase> directoryCasesOf(::testing::Types<Cases...>*) {
  return {directoryCase<Cases>()...};
}

inline std::vector<RecordCase> const& directoryCases() {
  static std::vector<RecordCase> const cases =
      directoryCasesOf(static_cast<qurveltest::directories::DirectoryCases*>(nullptr));
  return cases;
}

// --- the pointer directories ------------------------------------------------------------------

// A pointer directory of records that it files by reference under the same fixed names: each made
// alone from the arguments of the owning directory's case for a round, with every attribute and
// child of its own given the round's values (a replacement is a record of another round under the
// name); the first is made filed in an owning directory, the others belong to nothing else. The
// peer has no copy of a record until the directory's element record names it: the record's
// identifier on the output goes with its creation record.
template <class Owning, class Row>
ChildCase referencedRecordCase(std::string const& key, Zel::Ptr<typename Owning::Dir> const& owner) {
  using Dir = typename Row::Owner;
  using Record = typename Owning::Record;
  Zel::Name const name(key);
  return {key, Row::id,
          [name, owner](Zel::Entity& dir, unsigned round) {
            Zel::Ptr<Record> record;
            if (owner) {
              if (Owning::find(*owner, name)) Owning::del(*owner, name);
              record = Owning::file(*owner, name, round);
            } else {
              record = std::apply([](auto const&... v) { return Zel::Ptr<Record>(new Record(v...)); },
                                  Owning::Arguments::filed(name, round));
            }
            settableValuesIs(*record, round);
            (static_cast<Dir&>(dir).*Row::mutator)(record);
          },
          [name](Zel::Entity& dir, unsigned round) {
            auto* const entry = Row::map(static_cast<Dir&>(dir)).find(name);
            if (entry) settableValuesIs(*entry->record(), round);
          },
          [name](Zel::Entity& dir) { (static_cast<Dir&>(dir).*Row::deleter)(name); },
          [name](Zel::Entity const& dir) { return Row::map(static_cast<Dir const&>(dir)).find(name) != nullptr; }};
}

// Pointer: the pointer directory's description (support/PointerDirectories.h): its collection of
// references, its factory and the owning directory's case of its records.
template <class Pointer>
RecordCase pointerDirectoryCase() {
  using Owning = typename Pointer::Owning;
  // One owning directory for every directory of the case: a record filed in it again (by another
  // directory of the case) replaces the one before, which stays alive through its entries.
  Zel::Ptr<typename Owning::Dir> const owner = Owning::make("owner");
  std::vector<ChildCase> records;
  for (std::string const& key : filedRecordNames()) {
    records.push_back(
        referencedRecordCase<Owning, typename Pointer::Collection>(key, records.empty() ? owner : nullptr));
  }
  return {Pointer::name, [] { return Zel::Ptr<Zel::Entity>(Pointer::make(Zel::Name("ptrDir"))); },
          [records](Zel::Entity& dir, unsigned round) {
            for (ChildCase const& record : records) record.make(dir, round);
          },
          records};
}

template <class... Pointers>
std::vector<RecordCase> pointerDirectoryCasesOf(::testing::Types<Pointers...>*) {
  return {pointerDirectoryCase<Pointers>()...};
}

inline std::vector<RecordCase> const& pointerDirectoryCases() {
  static std::vector<RecordCase> const cases =
      pointerDirectoryCasesOf(static_cast<qurveltest::directories::PointerDirectories*>(nullptr));
  return cases;
}

// The tables the fault tests run over, one test row each.
enum class Table { records, directories, pointerDirectories };

inline char const* tableName(Table table) {
  switch (table) {
    case Table::records: return "records";
    case Table::directories: return "directories";
    case Table::pointerDirectories: return "pointerDirectories";
  }
  return "?";
}
inline void PrintTo(Table table, std::ostream* out) { *out << tableName(table); }

inline std::vector<RecordCase> const& casesOf(Table table) {
  switch (table) {
    case Table::records: return recordCases();
    case Table::directories: return directoryCases();
    case Table::pointerDirectories: return pointerDirectoryCases();
  }
  return recordCases();
}

} // namespace faults
