// The attribute table of a record level, and the hooks every row kind answers.
//
// A generated record R describes its own attributes in R::ZelTable::Attributes, a
// RecordAttributes<Row...> in declaration order with their names in R::ZelTable::names, each row a
// type of its member kind (NameRow.h,
// ArgumentRow.h, SettableRow.h, StringRow.h, CounterRow.h, ReferenceRow.h, ChildRow.h). The adapter,
// the reader, the flow-out pass, the creation record, the handle, the type object and the destructor
// call the hooks of RowDefaults on every row and never ask a row's kind: a kind overrides the hooks
// of the places it takes part in, and the rest stay empty.
//
// A record whose base is another record (R::ZelBase) is one more level: each level holds its own
// rows, and the runtime hands everything else to the level below, down to Zel::Entity.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/Value.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Type.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Zel::Runtime {

class Registration;
ZelAttr* attributeHandle(ZelType* type, char const* name);

// --- the reader's entries -------------------------------------------------------------------------

// Where a wrapped record's value ends (0 when not given, and in a record that is not wrapped), and
// how many bytes the input held when the reader began, to count the bytes read.
struct WrappedValue {
  std::uint16_t valueEnd = 0;
  std::size_t startRemaining = 0;

  std::size_t bytesRead(NboAttrLog::In const& input) const { return startRemaining - input.unread(); }
  // Skips forward to the value end, over fields this side does not know. A value end inside what was
  // already read would ask for a skip backwards: the record is malformed, and refused before the
  // value is applied.
  void skipToValueEnd(NboAttrLog::In& input) const;
};

// Decoder::unchangedAt of a value that cannot be told unread: never known to be held.
inline bool unchangedUnknown(Entity const&, std::uint8_t const*, void const*) { return false; }

// One attribute record a row reads: the record's identifier (a child's removal has the negated one),
// its decoder and the row's constants the decoder reads (the decoder's own type: decoders serve
// every row of one value type and mutator). `own` is true when the record arrived on the adapter's
// own connection, so that the value is applied; otherwise the writer answers with the record's own
// value. The decoder takes the adapter as a StreamAdapter and casts it to the adapter of its row's
// level, so that one table holds the rows of every level of a record.
struct Decoder {
  AttributeId id;
  void (*decode)(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int n, WrappedValue const& wrapped,
                 void const* row);
  void const* row = nullptr;
  // A value of a fixed number of bytes also names them (never 0), and its applying of a record of
  // exactly that many from the adapter's own connection, past the reader's entry steps and with the
  // record held by the caller: `payload` the bytes where they lie in one piece of the buffer, else
  // null (they are read from `input`). 0 and null for every other kind.
  std::uint8_t straightSize = 0;
  void (*straightApply)(StreamAdapter& adapter, std::uint8_t const* payload, NboAttrLog::In& input,
                        void const* row) = nullptr;
  // Whether the value at `payload` (in place, of straightSize bytes) is the one `record` holds, so
  // that the row's mutator would return without a step; unchangedUnknown where that cannot be told
  // unread (never null: compile-time code calls it without a test).
  bool (*unchangedAt)(Entity const& record, std::uint8_t const* payload, void const* row) = &unchangedUnknown;

  bool unchanged(Entity const& record, std::uint8_t const* payload) const { return unchangedAt(record, payload, row); }
};

// One attribute the adapter writes: its identifier, its dirty bit in the level's FlowOut and its writer.
// A value of a fixed number of bytes also names them (never 0), and their store from the adapter's
// record at `at` (returning their end), which a flow-out step writes as its run entries without the
// writer (RecordAdapter::handleAttrFlowOut); 0 and null for every other kind.
//
// A keyed row (KeyedRows.h) writes one key at a time, `keyedWrite` in place of `write`, and a
// flow-out step runs its `walk` (true: nothing left for the row now) in place of the dirty bit's
// test; its dirty bit is the FlowOut's synced flag.
template <class Adapter>
struct Writer {
  AttributeId id;
  unsigned int dirtyBit;
  void (Adapter::*write)();
  std::uint8_t straightSize;
  NboAttrLog::Out::Octet* (*straightStored)(Adapter& adapter, NboAttrLog::Out::Octet* at);
  bool (Adapter::*walk)() = nullptr;
  void (Adapter::*keyedWrite)(Name) = nullptr;
  // Set with `walk`: a constant where the walk's own address is not (a writer defined in another
  // unit, when the compiler may not take a function's address for non-null, as under the sanitizers).
  bool keyedRow = false;

  constexpr bool keyed() const { return keyedRow; }
};

struct KeyedIteration;

// One attribute a reflection handle serves, with the row's constants its operation reads: the
// handle made its const and key checks. A keyed row's operation takes the key handle
// (`keyedOp` in place of `op`), and its iterators walk the keys (`iteration`, KeyedRows.h).
template <class Handle>
struct Reflection {
  AttributeId id;
  char const* name;
  Ptr<GenericIf> (*op)(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value,
                       char const* name, void const* row);
  void const* row = nullptr;
  Ptr<GenericIf> (*keyedOp)(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf const> const& key,
                            Ptr<GenericIf> const& value, char const* name, void const* row) = nullptr;
  KeyedIteration const* iteration = nullptr;
};

// --- the hooks ------------------------------------------------------------------------------------

template <class... A>
struct RowList {
  static constexpr std::size_t size = sizeof...(A);
};
template <class... A, class... B>
constexpr RowList<A..., B...> operator+(RowList<A...>, RowList<B...>) {
  return {};
}

// What a row does where it takes no part. Every row kind derives from it.
struct RowDefaults {
  // The row among the record's constructor arguments (then it has Type and read(record)).
  using Creation = RowList<>;
  // The attribute records the reader decodes for the row.
  template <class Adapter>
  static constexpr std::array<Decoder, 0> decoders() {
    return {};
  }
  // The attributes the adapter writes for the row (then the row's changes notify).
  template <class Adapter>
  static constexpr std::array<Writer<Adapter>, 0> writers() {
    return {};
  }
  // The attributes a reflection handle serves for the row.
  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 0> reflections(char const* name) {
    return {};
  }
  // Whether transaction markers and wrapped records concern the level (a row that travels as a
  // record of its own), and which identifiers a wrapped record may wrap for the row.
  static constexpr bool takesTransactions = false;
  static constexpr bool wraps(AttributeId) { return false; }
  // The adapter's instantiation, its remount on another output, a transaction marker received, and
  // the replay of the markers of a receiving adapter.
  template <class Adapter>
  static void instantiated(Adapter&) {}
  template <class Adapter>
  static void remounted(Adapter&) {}
  template <class Adapter>
  static void transactionMarked(Adapter&, AttributeId, StreamAdapter::AttrTransactionType) {}
  template <class Adapter>
  static void markerReplayed(Adapter&, StreamAdapter::AttrTransactionType) {}
  // freeResyncState of a FlowOut that stands on the row: true when the row let go of its state
  // there (the framework's own release is not wanted then).
  static bool resyncFreed(NboAttrLog::FlowOut&) { return false; }
  // The record's destructor, before anything else of it goes.
  template <class Record>
  static void removed(Record&) noexcept {}
  // The type object's childAttrLogIs: attaches the adapter of the child `child` on `out` when the
  // attribute `attr` is the row's; false when it is not.
  template <class Record>
  static bool childAttrLogFor(Name const& attr, char const* name, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) {
    return false;
  }
  // The registration: the row declares its attribute on the open type.
  static void registered(Registration&, char const* name) {}
  // Load time: the row's descriptor, looked up by the module's set-up; a writer keeps it to name in
  // read-only errors.
  static void descriptorBound(ZelAttr*) {}
};

// What every notifying row shares: the field it holds, its identifier and dirty bit, its writer and
// reactor (the level's adapter's, the level's reactor interface's), and the descriptor its writer
// names in read-only errors, which the module's load-time set-up binds.
template <auto field, AttributeId attrId, unsigned bit, auto writerFn, auto reactorFn>
struct NotifyingRow : RowDefaults {
  using Owner = typename MemberTraits<decltype(field)>::OwnerType;
  using Type = typename MemberTraits<decltype(field)>::Type;
  using Adapter = typename MemberTraits<decltype(writerFn)>::OwnerType;
  static constexpr auto member = field;
  static constexpr AttributeId id = attrId;
  static constexpr unsigned dirtyBit = bit;
  static constexpr auto writer = writerFn;
  static constexpr auto reactor = reactorFn;
  static inline ZelAttr* descriptor = nullptr;

  template <class>
  static constexpr std::array<Writer<Adapter>, 1> writers() {
    return {{{id, dirtyBit, writer, 0, nullptr}}};
  }
  static void descriptorBound(ZelAttr* found) { descriptor = found; }
};

// --- the table --------------------------------------------------------------------------------------

// The I-th type of a pack, found by overload resolution rather than recursion.
template <std::size_t I, class T>
struct Indexed {
  using Type = T;
};
template <class Sequence, class... T>
struct IndexedPack;
template <std::size_t... I, class... T>
struct IndexedPack<std::index_sequence<I...>, T...> : Indexed<I, T>... {};
template <std::size_t I, class T>
Indexed<I, T> indexedAt(Indexed<I, T> const*);

template <class... Row>
struct RecordAttributes {
  static constexpr std::size_t size = sizeof...(Row);
  template <std::size_t I>
  using At = typename decltype(indexedAt<I>(
      static_cast<IndexedPack<std::index_sequence_for<Row...>, Row...> const*>(nullptr)))::Type;
};

// The record's table, named only inside function bodies: the table names the adapter's writers,
// so it is complete only after every nested class.
template <class Record>
using AttributesOf = typename Record::ZelTable::Attributes;
template <class Record, std::size_t I>
using RowAt = typename AttributesOf<Record>::template At<I>;

// A row's name, from the table's names, one per row in row order.
template <class Record, std::size_t I>
constexpr char const* rowName() {
  return Record::ZelTable::names[I];
}

// Calls fn(Row{}, name) for each own row of Record, in declaration order.
template <class Record, class Fn>
void forEachRow(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(RowAt<Record, I>{}, rowName<Record, I>()), ...);
  }(std::make_index_sequence<AttributesOf<Record>::size>());
}

// The arrays each own row contributes, contribute(Row{}, name), joined in declaration order.
template <class Record, class Contribute>
constexpr auto rowsJoined(Contribute contribute) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return arraysJoined(contribute(RowAt<Record, I>{}, rowName<Record, I>())...);
  }(std::make_index_sequence<AttributesOf<Record>::size>());
}

// Whether any own row answers a property.
template <class Record, class Ask>
constexpr bool anyRow(Ask ask) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (false || ... || ask(RowAt<Record, I>{}));
  }(std::make_index_sequence<AttributesOf<Record>::size>());
}

// --- the levels of a record hierarchy -------------------------------------------------------------

// A class is a record level when it has an attribute table; Zel::Entity has none.
template <class T>
concept RecordLevel = requires { typename T::ZelTable; };

// Calls fn(Level*) for each level of Record, the root first and Record last.
template <class Record, class Fn>
void forEachLevel(Fn&& fn) {
  if constexpr (RecordLevel<typename Record::ZelBase>) forEachLevel<typename Record::ZelBase>(fn);
  fn(static_cast<Record*>(nullptr));
}

// Whether any row of any level answers a property.
template <class Record, class Ask>
constexpr bool anyLevelRow(Ask ask) {
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    if (anyLevelRow<typename Record::ZelBase>(ask)) return true;
  }
  return anyRow<Record>(ask);
}

// A level's tables, joined from its own rows' hooks once: what its adapter (Record::ZelNboAttrLogSa)
// decodes and writes, and what its handle (Record::GenericIf_) serves.
template <class Record>
inline constexpr auto levelDecoders = rowsJoined<Record>(
    []<class A>(A, char const*) { return A::template decoders<typename Record::ZelNboAttrLogSa>(); });
// Every level's decoders, the most derived level's first, so that of equal identifiers the
// derived level's row answers as it would before the level below is asked: the reader of a record
// finds any identifier with one lookup.
template <class Record>
constexpr auto recordDecodersJoined() {
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    return arraysJoined(levelDecoders<Record>, recordDecodersJoined<typename Record::ZelBase>());
  } else {
    return levelDecoders<Record>;
  }
}
template <class Record>
inline constexpr auto recordDecoders = recordDecodersJoined<Record>();
// In declaration order, which is identifier order.
template <class Record>
inline constexpr auto levelWriters = rowsJoined<Record>(
    []<class A>(A, char const*) { return A::template writers<typename Record::ZelNboAttrLogSa>(); });
template <class Record>
inline constexpr auto levelReflections = rowsJoined<Record>(
    []<class A>(A, char const* name) { return A::template reflections<typename Record::GenericIf_>(name); });
template <class Record>
inline constexpr bool levelTakesTransactions = anyRow<Record>([]<class A>(A) { return A::takesTransactions; });

// The keyed rows of a level: how many, and the place of each among them (its state on the FlowOut).
template <class Record>
inline constexpr std::size_t levelKeyedCount = [] {
  std::size_t count = 0;
  for (auto const& writer : levelWriters<Record>) count += writer.keyed() ? 1 : 0;
  return count;
}();
template <class Record>
constexpr std::size_t keyedIndexOf(AttributeId id) {
  std::size_t index = 0;
  for (auto const& writer : levelWriters<Record>) {
    if (writer.id == id) return index;
    index += writer.keyed() ? 1 : 0;
  }
  return index;
}

// The registration of the level's own rows, in declaration order.
template <class Record>
void rowsRegistered(Registration& registration) {
  forEachRow<Record>([&]<class A>(A, char const* name) { A::registered(registration, name); });
}

// The descriptors the module's load-time set-up keeps for a record type, in identifier order: the two
// framework attributes every entity type declares, then every own row's. Non-owning: the type
// object's table holds them for as long as the type lives.
inline constexpr char const* frameworkDescriptorNames[] = {"zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface"};
template <class Record>
inline std::array<ZelAttr*, std::size(frameworkDescriptorNames) + AttributesOf<Record>::size> keptDescriptors{};

// Looks each of them up once, right after the type's path is bound.
template <class Record>
void descriptorsBound() {
  ZelType* const type = Record::_fwkType();
  auto& kept = keptDescriptors<Record>;
  std::size_t next = 0;
  for (char const* name : frameworkDescriptorNames) kept[next++] = attributeHandle(type, name);
  forEachRow<Record>([&]<class A>(A, char const* name) {
    kept[next] = attributeHandle(type, name);
    A::descriptorBound(kept[next++]);
  });
}

// The attribute name of an own row's identifier (the rows a handle serves), or null.
template <class Record>
char const* attributeName(AttributeId id) {
  auto const* entry = ById<levelReflections<Record>>::find(id);
  return entry ? entry->name : nullptr;
}

// The record's destructor, first: each own row's removal (owned children leave through it, so that
// reactors still registered hear of it).
template <class Record>
void removeRows(Record& record) noexcept {
  forEachRow<Record>([&]<class A>(A, char const*) { A::removed(record); });
}

// Every level's notifying identifiers, the root level's first.
template <class Record>
constexpr auto notifyingIds() {
  constexpr auto const& writers = levelWriters<Record>;
  std::array<AttributeId, writers.size()> own{};
  for (std::size_t i = 0; i < own.size(); ++i) own[i] = writers[i].id;
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    return arraysJoined(notifyingIds<typename Record::ZelBase>(), own);
  } else {
    return own;
  }
}

} // namespace Zel::Runtime
