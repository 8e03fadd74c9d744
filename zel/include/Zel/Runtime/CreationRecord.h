// The creation record of a record: its type paths, every level's constructor arguments and its
// entity identifier. The same constructor arguments, in the same order, make an owned child, travel
// in its owned-child record and come from a reflection list.
//
// A record's creation arguments are its levels' rows whose Creation names them (the entity's name
// and the constructor arguments), the root level's first, in declaration order: the order of the
// constructor's parameters.
#pragma once

#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/StreamAdapter.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

namespace Zel::Runtime {

template <class Table>
struct OwnCreationRows;
template <class... A>
struct OwnCreationRows<RecordAttributes<A...>> {
  using Type = decltype((RowList<>{} + ... + typename A::Creation{}));
};

template <class Record>
struct CreationRowsOf {
  static auto rows() {
    using Own = typename OwnCreationRows<AttributesOf<Record>>::Type;
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      return typename CreationRowsOf<typename Record::ZelBase>::Type{} + Own{};
    } else {
      return Own{};
    }
  }
  using Type = decltype(rows());
};

template <class Record>
using CreationRows = typename CreationRowsOf<Record>::Type;

template <std::size_t N>
constexpr std::array<char const*, N> namesRepeated(char const* name) {
  std::array<char const*, N> names{};
  for (char const*& each : names) each = name;
  return names;
}

// The names of the record's creation arguments, in order.
template <class Record>
constexpr auto creationNames() {
  constexpr auto own =
      rowsJoined<Record>([]<class A>(A, char const* name) { return namesRepeated<A::Creation::size>(name); });
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    return arraysJoined(creationNames<typename Record::ZelBase>(), own);
  } else {
    return own;
  }
}

// The arguments in order, read from the wire as a creation record carries them. A braced list reads
// its parts left to right.
template <class Record>
auto creationArgumentsRead(NboAttrLog::In& in) {
  return []<class... A>(RowList<A...>, NboAttrLog::In& input) {
    return std::tuple<typename A::Type...>{WireKind<typename A::Type>::read(input)...};
  }(CreationRows<Record>{}, in);
}

// The record's current arguments, each read through its accessor (one read each).
template <class Record>
auto creationArgumentsOf(Record const& record) {
  return []<class... A>(RowList<A...>, Record const& r) {
    return std::tuple<typename A::Type...>{A::read(r)...};
  }(CreationRows<Record>{}, record);
}

template <class Record>
void creationArgumentsWrite(Ptr<NboAttrLog::Out> const& out, Record const& record) {
  [&]<class... A>(RowList<A...>) {
    (WireKind<typename A::Type>::write(out, A::read(record)), ...);
  }(CreationRows<Record>{});
}

// A record made from its name alone (a directory): by its factory, its type object and its handle's
// list constructor.
template <class Record>
Ptr<Record> madeByName(Name name) {
  return Ptr<Record>(new Record(std::move(name)));
}

// A record made from section 3 of a creation record.
template <class Record>
Ptr<Record> recordFromCreation(NboAttrLog::In& in) {
  auto const arguments = creationArgumentsRead<Record>(in);
  return std::apply([](auto const&... values) { return Ptr<Record>(new Record(values...)); }, arguments);
}

// A creation record's frame: the header and sections 1 (the type path, and the base type's path
// when there is one) and 3 open, what follows goes into section 3; then section 4 with the entity
// identifier.
void creationRecordOpen(Ptr<NboAttrLog::Out> const& out, char const* typePath, char const* basePath);
void creationRecordClose(Ptr<NboAttrLog::Out> const& out, EntityId id);

template <class Record>
void creationRecordWrite(Ptr<NboAttrLog::Out> const& out, Record const& record, EntityId id) {
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    creationRecordOpen(out, Record::zelFullName, Record::ZelBase::zelFullName);
  } else {
    creationRecordOpen(out, Record::zelFullName, nullptr);
  }
  creationArgumentsWrite(out, record);
  creationRecordClose(out, id);
}

} // namespace Zel::Runtime
