// The records the fault tests and the fuzz targets replicate, chosen at run time: every record of the
// shared per-record list (support/RecordCases.h; a record, and later a directory, joins the tables
// there) and SerdesConfig, which also travels on its own. Each case makes a record (the replica is
// made the same way, with the same constructor arguments), gives every attribute and child a value
// of a round, and names the owned children its attribute table has, every level's.
#pragma once

#include "RecordValues.h"

#include <support/RecordCases.h>

#include <functional>
#include <string>
#include <vector>

namespace faults {

using Hardware::Qurvel::SerdesConfig;

// The types a creation record may name, bound to their paths as the library's load binds them.
inline void bindRecordTypePaths() { qurveltest::bindTypePaths(); }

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

} // namespace faults
