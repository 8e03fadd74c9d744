// Runtime of the entity-record member kinds: what every generated record does with its attributes.
//
// A generated record R (an entity with constructor arguments and notifying attributes) describes
// itself to this runtime through one table, R::ZelTable::Attributes, a RecordAttributes<Row...> of
// the record's own rows in declaration order, where each row is
//   RecordName                                              the entity's name, first argument
//   RecordArg<&R::x_, "x", id>                               a constructor argument, read-only
//   RecordSettable<&R::x_, "x", id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX>
//                                                           a settable attribute that notifies
//   RecordChild<...>                                        an owned child (RecordChild.h)
// and through its nested classes, each a thin derivation of a class template below:
//   R::NotifieeConst     RecordReactor<R, R::NotifieeConst>      the reactor list link (root level);
//                        a derived level's derives from its base's NotifieeConst
//   R::ZelNboAttrLogSa   RecordAdapter<R, R::ZelNboAttrLogSa, Base>   attribute-log adapter
//     ::ZelNboAttrLogSaAdapter_  ServingReactor<R, R::Notifiee, R::ZelNboAttrLogSa>
//     ::FlowOut          RecordFlowOut<R, DirtySet, BaseFlowOut>  one dirty bit per own notifying row
//   R::GenericIf_        RecordHandle<R, R::GenericIf_>           reflection handle
//     ::GenericIf_Adapter_       ServingReactor<R, R::Notifiee, R::GenericIf_>
//   R::_Type             RecordType<R, R::GenericIf_>             type object
// A record whose base is another record (R::ZelBase) is one more level: each level handles its own
// rows and hands everything else to the level below, down to Zel::Entity. The writer gate, the
// flow-out step, the reader, the creation record, the adapter lookups and the reflection requests
// are written here once; the generated code names the attribute and calls in.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/Common.h>
#include <Zel/Runtime/Enum.h>
#include <Zel/Runtime/Value.h>
#include <Zel/StreamAdapter.h>
#include <Zel/String.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Zel::Runtime {

// --- how one attribute's value travels ----------------------------------------------------------

// Builtins travel as themselves, enumerations as numbers (below); any other type is a value type
// with its own encoding, reading constructor T(In*, StreamBogon) and type object T::_fwkType().
template <class T>
struct WireKind {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T const& v) { out << v; }
  static T read(NboAttrLog::In& in) { return T(&in, StreamBogon()); }
  static ZelType* type() { return T::_fwkType(); }
};

// A framework value: its encoding is the value-field kind's; its header says its width.
template <class T, std::uint8_t variable, std::uint32_t width>
struct BuiltinWireKind : FieldKind<T> {
  static constexpr std::uint8_t variableSize = variable;
  static constexpr std::uint32_t fixedSize = width;
  static ZelType* type() { return Builtin<T>::_fwkType(); }
};

template <> struct WireKind<bool> : BuiltinWireKind<bool, 0, 1> {};
template <> struct WireKind<unsigned char> : BuiltinWireKind<unsigned char, 0, 1> {};
template <> struct WireKind<unsigned short> : BuiltinWireKind<unsigned short, 0, 2> {};
template <> struct WireKind<unsigned int> : BuiltinWireKind<unsigned int, 0, 4> {};
template <> struct WireKind<double> : BuiltinWireKind<double, 1, 0> {
  static double read(NboAttrLog::In& in) { return in.nextSeconds(); }
};

// An enumeration travels as its number: written as int, read as U32. Here every number must name
// an enumerator; an attribute record's reader is more lenient (receivedValue).
template <class T>
  requires std::is_enum_v<T>
struct WireKind<T> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T v) { out << static_cast<int>(v); }
  static T read(NboAttrLog::In& in) { return enumInstance<T>(in.nextU32()); }
  static ZelType* type() { return enumInfo<T>().typeAccessor(); }
};

// A string travels in the framework's string encoding, which a reader may receive in pieces.
template <>
struct WireKind<String8> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, String8 const& v) { out << v; }
  static String8 read(NboAttrLog::In& in) { return in.nextString(); }
  static ZelType* type() { return Builtin<String8>::_fwkType(); }
};

// The entity's name travels as its text (creation records only).
template <>
struct WireKind<Name> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, Name const& v) { out << v.string(); }
  static Name read(NboAttrLog::In& in) { return Name(in.nextString()); }
  static ZelType* type() { return Builtin<Name>::_fwkType(); }
};

// An entity reference travels as the referenced entity's identifier on the output (0 for none); the
// reader resolves it and refuses an entity of another class ("Entity is the wrong type").
template <class T>
struct WireKind<Ptr<T>> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, Ptr<T> const& v) {
    unsigned long long const id = v ? v->entityId(Ptr<NboAttrLog::Out const>(out), true, true, true) : 0;
    out << id;
  }
  static Ptr<T> read(NboAttrLog::In& in) { return in.template nextEntity<T>(); }
  static ZelType* type() { return T::_fwkType(); }
};

template <class T>
struct IsReference : std::false_type {};
template <class T>
struct IsReference<Ptr<T>> : std::true_type {};

// The value of one received attribute record. A bounded value type refuses an out-of-range value
// in its reading constructor, after its bytes were read. An enumeration number that names no
// enumerator is kept as received and counted on the adapter's demultiplexer: a newer peer may know
// more enumerators than this process.
template <class T>
T receivedValue(NboAttrLog::In& in, StreamAdapter& adapter) {
  if constexpr (std::is_enum_v<T>) {
    std::uint32_t const number = in.nextU32();
    try {
      Expect const scope(Exception::rangeId);
      return enumInstance<T>(number);
    } catch (RangeException const&) {
      if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) demuxer->unknownEnumsInc(1);
      return static_cast<T>(number);
    }
  } else {
    return WireKind<T>::read(in);
  }
}

// --- the attribute table ------------------------------------------------------------------------

enum class RowKind { name, argument, settable, child };

// The entity's name: the first constructor argument of a root record, given to Zel::Entity. It has
// no attribute identifier of its own (0 matches no attribute record).
struct RecordName {
  static constexpr RowKind kind = RowKind::name;
  using Type = Name;
  static constexpr char const* name = "name";
  static constexpr AttributeId id = 0;
  static constexpr bool settable = false;
  static constexpr bool notifying = false;
  // The name's read is not counted.
  static Name read(Entity const& record) { return record.name(); }
};

template <auto member, FixedString attrName, AttributeId attrId>
struct RecordArg {
  static constexpr RowKind kind = RowKind::argument;
  using Owner = typename MemberTraits<decltype(member)>::OwnerType;
  using Type = typename MemberTraits<decltype(member)>::Type;
  static constexpr char const* name = attrName.text;
  static constexpr AttributeId id = attrId;
  static constexpr bool settable = false;
  static constexpr bool notifying = false;
  // A read by generated code counts on the record.
  static Type const& read(Owner const& record) {
    record.readCountInc();
    return record.*member;
  }
};

template <auto member, FixedString attrName, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn>
struct RecordSettable : RecordArg<member, attrName, attrId> {
  static constexpr RowKind kind = RowKind::settable;
  static constexpr bool settable = true;
  static constexpr bool notifying = true;
  static constexpr unsigned dirtyBit = bit;
  static constexpr auto mutator = mutatorFn;
  static constexpr auto writer = writerFn;
};

template <class... Row>
struct RecordAttributes;

// --- finding a row by identifier ----------------------------------------------------------------

// The entry of an identifier among N keys, or N when none has it; of equal keys the first answers.
// Dense keys (the usual numbering of one level, and the negated numbers of its removal records)
// index a table directly, one range per sign; others are searched.
template <std::size_t N, std::array<AttributeId, N> keys>
struct KeyLookup {
  struct Range {
    std::int64_t low = 0;
    std::int64_t high = -1;
    std::size_t count = 0;
    constexpr std::size_t span() const { return count == 0 ? 0 : static_cast<std::size_t>(high - low + 1); }
    constexpr bool dense() const { return span() <= 4 * count + 64; }
  };
  static constexpr Range rangeOf(bool negative) {
    Range range;
    for (AttributeId key : keys) {
      if ((key < 0) != negative) continue;
      if (range.count == 0 || key < range.low) range.low = key;
      if (range.count == 0 || key > range.high) range.high = key;
      ++range.count;
    }
    return range;
  }
  static constexpr Range positive = rangeOf(false);
  static constexpr Range negative = rangeOf(true);
  static constexpr bool dense = positive.dense() && negative.dense();
  using Slot = std::conditional_t<(N < 0xff), std::uint8_t, std::conditional_t<(N < 0xffff), std::uint16_t, std::uint32_t>>;

  // The slot of each identifier of both ranges, the non-negative one first, filled from the last
  // key back so that the first wins.
  static constexpr auto table = [] {
    std::array<Slot, dense ? positive.span() + negative.span() : 0> slots{};
    if constexpr (dense) {
      for (Slot& slot : slots) slot = static_cast<Slot>(N);
      for (std::size_t i = N; i-- > 0;) {
        std::int64_t const key = keys[i];
        std::size_t const at = key < 0 ? positive.span() + static_cast<std::size_t>(key - negative.low)
                                       : static_cast<std::size_t>(key - positive.low);
        slots[at] = static_cast<Slot>(i);
      }
    }
    return slots;
  }();

  template <Range range, std::size_t offset>
  static constexpr std::size_t inRange(AttributeId key) {
    if constexpr (range.count == 0) {
      return N;
    } else {
      std::int64_t const at = std::int64_t{key} - range.low;
      if (at < 0 || at >= static_cast<std::int64_t>(range.span())) return N;
      return table[offset + static_cast<std::size_t>(at)];
    }
  }

  struct Sorted {
    AttributeId key;
    Slot entry;
  };
  // By key, then by entry: the first of equal keys comes first.
  static constexpr auto sorted = [] {
    std::array<Sorted, dense ? 0 : N> order{};
    if constexpr (!dense) {
      for (std::size_t i = 0; i < N; ++i) order[i] = Sorted{keys[i], static_cast<Slot>(i)};
      for (std::size_t i = 1; i < N; ++i) {
        for (std::size_t j = i; j > 0 && order[j].key < order[j - 1].key; --j) std::swap(order[j], order[j - 1]);
      }
    }
    return order;
  }();

  static constexpr std::size_t find(AttributeId key) {
    if constexpr (N == 0) {
      return 0;
    } else if constexpr (dense) {
      return key < 0 ? inRange<negative, positive.span()>(key) : inRange<positive, 0>(key);
    } else {
      std::size_t first = 0, count = N;
      while (count > 0) {
        std::size_t const half = count / 2;
        if (sorted[first + half].key < key) {
          first += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      return first < N && sorted[first].key == key ? sorted[first].entry : N;
    }
  }
};

// Arrays joined end to end.
template <class T, std::size_t... N>
constexpr std::array<T, (std::size_t{0} + ... + N)> arraysJoined(std::array<T, N> const&... parts) {
  std::array<T, (std::size_t{0} + ... + N)> joined{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += N), ...);
  return joined;
}

// The record's table, named only inside function bodies: the table names the adapter's writers,
// so it is complete only after every nested class.
template <class Record>
using AttributesOf = typename Record::ZelTable::Attributes;

template <class... Row>
struct RecordAttributes {
  static constexpr std::size_t size = sizeof...(Row);
  template <class Fn>
  static void forEach(Fn&& fn) {
    (fn(Row{}), ...);
  }
  static constexpr std::array<AttributeId, size> ids{Row::id...};
  // Calls fn with the (first) row of that identifier; false when no row has it.
  template <class Fn>
  static bool dispatch(AttributeId id, Fn&& fn) {
    using Call = void (*)(std::remove_reference_t<Fn>&);
    static constexpr std::array<Call, size> calls{+[](std::remove_reference_t<Fn>& f) { f(Row{}); }...};
    std::size_t const at = KeyLookup<size, ids>::find(id);
    if (at >= size) return false;
    calls[at](fn);
    return true;
  }
  // The rows that notify (settable and child), in declaration order, which is identifier order.
  template <class Fn>
  static void forEachNotifying(Fn&& fn) {
    forEach([&]<class A>(A) {
      if constexpr (A::notifying) fn(A{});
    });
  }
  template <class Fn>
  static void forEachSettable(Fn&& fn) {
    forEachNotifying(fn);
  }
  static constexpr AttributeId firstNotifying() {
    AttributeId first = 0;
    ((first == 0 && Row::notifying ? first = Row::id : 0), ...);
    return first;
  }
  static constexpr AttributeId lastNotifying() {
    AttributeId last = 0;
    ((Row::notifying ? last = Row::id : 0), ...);
    return last;
  }
  static constexpr AttributeId firstSettable() { return firstNotifying(); }
  static constexpr AttributeId lastSettable() { return lastNotifying(); }
  static constexpr bool hasChildren() { return (... || (Row::kind == RowKind::child)); }
  // Whether `id` is a child row's identifier, or its negation (a removal record).
  static constexpr bool isChildId(AttributeId id) {
    return (... || (Row::kind == RowKind::child && (id == Row::id || id == -Row::id)));
  }
};

// --- the levels of a record hierarchy -----------------------------------------------------------

// A class is a record level when it has an attribute table; Zel::Entity has none.
template <class T>
concept RecordLevel = requires { typename T::ZelTable; };

// Calls fn(Level*) for each level of Record, the root first and Record last.
template <class Record, class Fn>
void forEachLevel(Fn&& fn) {
  if constexpr (RecordLevel<typename Record::ZelBase>) forEachLevel<typename Record::ZelBase>(fn);
  fn(static_cast<Record*>(nullptr));
}

template <class Record>
constexpr bool levelsHaveChildren() {
  bool children = AttributesOf<Record>::hasChildren();
  if constexpr (RecordLevel<typename Record::ZelBase>) children = children || levelsHaveChildren<typename Record::ZelBase>();
  return children;
}

// --- the reactor list ---------------------------------------------------------------------------

// Attribute-log adapters' reactors go to the head so that writers see each change first.
template <class Reactor>
void reactorLink(ListRaw<Reactor>& list, Reactor* reactor) {
  // The served object raw: this runs inside the served adapter's constructor, where a counted
  // pointer to it would free it again.
  PtrInterface::NotifieeConst* served = reactor->zelRawReactor();
  if (served && dynamic_cast<Entity::ZelNboAttrLogSa*>(served)) {
    list.linkAtHead(reactor);
  } else {
    list.append(reactor);
  }
}

// Base of a record's NotifieeConst: links the reactor into its record's list by the head/tail rule.
template <class Record, class Self>
class RecordReactor : public Entity::NotifieeConst {
public:
  Self* zelListLink = nullptr;

  ~RecordReactor() override {
    Record* record = recordRaw();
    // Marked for deletion or not: a reactor still on the list must leave it before it is freed.
    if (!record || !isRegisteredNotifiee()) return;
    // This object is no Self any more: find its entry by the base it still is.
    auto& list = record->zelNotifiees();
    for (Self* at = list.head(); at; at = at->zelListLink) {
      if (static_cast<RecordReactor*>(at) == this) {
        list.unlink(at);
        return;
      }
    }
  }

  void isRegisteredNotifieeIs(bool registered) const override {
    if (isRegisteredNotifiee() == registered) return;
    registeredFlagIs(registered);
    Record* record = recordRaw();
    if (!record) return;
    if (registered) {
      reactorLink(record->zelNotifiees(), self());
    } else {
      record->zelNotifiees().unlink(self());
    }
  }

  // Any other object than a record of this type counts as none.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override {
    Record const* fresh = dynamic_cast<Record const*>(notifier.ptr());
    Record* old = recordRaw();
    if (fresh == old) return;
    bool const weak = isWeakReference();
    // The entity base always counts; a weak reactor gives back what it did not hold.
    if (weak && old) old->referencesInc();
    Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const>(fresh));
    if (weak && fresh) fresh->referencesDec();
    if (!isRegisteredNotifiee()) return;
    if (old) old->zelNotifiees().unlink(self());
    if (fresh) reactorLink(const_cast<Record*>(fresh)->zelNotifiees(), self());
  }

  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }

  // This reactor as the interface of a derived level, or null. A dynamic_cast through the deep
  // reactor hierarchies walks every base and compares type names, and a notification pass asks it
  // of every reactor on every change: the last answer is kept. It stays right while the object's
  // own type (which changes only while it is made or taken apart) is the one it was computed for.
  template <class Level>
  Level* zelLevelCast() {
    std::type_info const* const current = &typeid(*this);
    std::type_info const* const level = &typeid(Level);
    if (levelCast_.type != current || levelCast_.level != level) {
      levelCast_.type = current;
      levelCast_.level = level;
      levelCast_.result = static_cast<void*>(dynamic_cast<Level*>(this));
    }
    return static_cast<Level*>(levelCast_.result);
  }

private:
  Self* self() const { return const_cast<Self*>(static_cast<Self const*>(this)); }

  // The answer points into this object: a copy starts without one.
  struct LevelCast {
    std::type_info const* type = nullptr;
    std::type_info const* level = nullptr;
    void* result = nullptr;
    LevelCast() = default;
    LevelCast(LevelCast const&) {}
    LevelCast& operator=(LevelCast const&) {
      type = level = nullptr;
      result = nullptr;
      return *this;
    }
  };
  LevelCast levelCast_;
};

// One notification pass over the record's reactors for one attribute. The list holds the root
// level's reactors; an attribute of a derived level reaches only the reactors of that level's
// interface (or one derived from it), the others are passed over.
template <class Reactor, class R>
void notifyReactors(R& record, AttributeId id, void (Reactor::*reactor)()) {
  auto& list = record.zelNotifiees();
  using Listed = std::remove_reference_t<decltype(*list.head())>;
  if constexpr (std::is_same_v<Listed, Reactor>) {
    notificationPass(list, id, [reactor](Reactor& r) { (r.*reactor)(); });
  } else {
    notificationPass(list, id, [reactor](Listed& r) {
      if (auto* typed = r.template zelLevelCast<Reactor>()) (typed->*reactor)();
    });
  }
}

// Algorithm of every settable attribute's mutator: store when different, then one pass.
template <class Record, class T, class Reactor>
void storeAndNotify(Record& record, T& field, T const& value, AttributeId id, void (Reactor::*reactor)()) {
  if (field == value) return;
  field = value;
  record.writeCountInc();
  notifyReactors(record, id, reactor);
}

// A counter's increment: the sum with wrap-around, stored and announced unless it equals the old
// value. It reads through the accessor's count and leaves the write counter alone.
template <class Record, class T, class Reactor>
T counterIncrement(Record& record, T& field, std::uint32_t delta, AttributeId id, void (Reactor::*reactor)()) {
  record.readCountInc();
  T const old = field;
  T const sum = static_cast<T>(old + delta);
  field = sum;
  if (sum != old) notifyReactors(record, id, reactor);
  return sum;
}

// The record's zero-reference hook: every reactor hears onZeroReferences.
template <class Record>
void zeroReferencesPass(Record& record) {
  notificationPass(record.zelNotifiees(), 5, [](auto& r) { r.onZeroReferences(); });
}

// A generated reactor that feeds the object it serves (an attribute-log adapter or a reflection
// handle). It holds its record weakly and the served object by a plain pointer.
template <class Record, class Base, class Served>
class ServingReactor : public Base {
public:
  ServingReactor(Ptr<Record> const& record, Served* served) : served_(served) {
    this->notificationActiveBitIs(true);
    this->isRegisteredNotifieeIs(true);  // only the flag: there is no notifier yet
    this->notifierIs(Ptr<PtrInterface const>(record));
    this->isWeakReferenceIs(true);
  }
  ~ServingReactor() override {
    // The base destructor releases a count a weak reactor never held.
    if (this->notifierRaw()) this->isWeakReferenceIs(false);
  }

  Ptr<PtrInterface::NotifieeConst> zelReactor() const override { return Ptr<PtrInterface::NotifieeConst>(served_); }
  PtrInterface::NotifieeConst* zelRawReactor() const override { return served_; }
  Ptr<Served> zelReactorAdapter() const { return Ptr<Served>(served_); }
  void zelReactorAdapterIs(Ptr<Served> const& served) { zelReactorAdapterIs(served.ptr()); }
  void zelReactorAdapterIs(Served* served) {
    if (served != served_) served_ = served;
  }
  Served* served() const { return served_; }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (served_ && !this->zelMarkedForDeletion()) served_->hasNotificationActiveIs(active);
  }

  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == this->zelMarkedForDeletion()) return;
    if (this->notifierRaw()) hasNotificationActiveIs(!zombie);
    this->zelMarkedForDeletionIs(zombie);
  }

  void onNotificationException(AttributeId id) override {
    if (served_) served_->PtrInterface::NotifieeConst::onNotificationException(id);
  }

  void onZeroReferences() override {
    if (served_) served_->PtrInterface::NotifieeConst::onZeroReferences();
    hasNotificationActiveIs(false);
  }

private:
  Served* served_;
};

// --- the flow-out state -------------------------------------------------------------------------

// The own dirty bits of one level of an adapter's FlowOut; generated subclasses name a setter per
// attribute.
template <unsigned bitCount = 32>
class DirtyBitSet {
public:
  static constexpr unsigned words = bitCount == 0 ? 1 : (bitCount + 31) / 32;

  // The first 32 bits.
  std::uint32_t value() const { return bits_[0]; }
  bool any() const {
    for (std::uint32_t word : bits_) {
      if (word != 0) return true;
    }
    return false;
  }
  bool has(unsigned bit) const { return bit < 32 * words && ((bits_[bit / 32] >> (bit % 32)) & 1u); }
  void bitIs(unsigned bit, bool dirty) {
    if (bit >= 32 * words) return;
    std::uint32_t const mask = std::uint32_t{1} << (bit % 32);
    if (dirty) {
      bits_[bit / 32] |= mask;
    } else {
      bits_[bit / 32] &= ~mask;
    }
  }

private:
  std::array<std::uint32_t, words> bits_{};
};

// Whether a flow-out's start identifier covers an attribute: taken unsigned, a start at or below the
// attribute's identifier does. 0 covers all, a negative start none.
constexpr bool flowOutStartCovers(AttributeId start, AttributeId id) {
  return static_cast<std::uint32_t>(start) <= static_cast<std::uint32_t>(id);
}

// The FlowOut of one level: the level below's (the framework's at the root), plus the own dirty bits.
template <class Record, class DirtySet, class BaseFlowOut = NboAttrLog::FlowOut>
class RecordFlowOut : public BaseFlowOut {
public:
  // The start marks every attribute it covers.
  RecordFlowOut(Ptr<NboAttrLog::Out> const& out, Ptr<Entity::ZelNboAttrLogSa> const& adapter, ConnectDesc const& desc,
                bool flag, AttributeId start)
      : BaseFlowOut(out, adapter, desc, flag, start) {
    AttributesOf<Record>::forEachNotifying([&]<class A>(A) {
      if (flowOutStartCovers(start, A::id)) dirty_.bitIs(A::dirtyBit, true);
    });
  }

  // Only the bits of the level's own attributes count.
  bool hasDirtyAttributes() const override {
    if (BaseFlowOut::hasDirtyAttributes()) return true;
    if (!dirty_.any()) return false;
    bool dirty = false;
    AttributesOf<Record>::forEachNotifying([&]<class A>(A) { dirty = dirty || dirty_.has(A::dirtyBit); });
    return dirty;
  }

  // This level's bits; each level's writers reach their own through their level's flowOut().
  DirtySet& dirtyBits() { return dirty_; }
  DirtySet const& dirtyBits() const { return dirty_; }

private:
  DirtySet dirty_;
};

// --- the writer gate ----------------------------------------------------------------------------

// Clears the echo bit on every way out of a writer past its first two tests.
class EchoClear {
public:
  explicit EchoClear(StreamAdapter& adapter) : adapter_(adapter) {}
  ~EchoClear() { adapter_.flagIs(StreamAdapter::echoBit, false); }
  EchoClear(EchoClear const&) = delete;
  EchoClear& operator=(EchoClear const&) = delete;

private:
  StreamAdapter& adapter_;
};

// The steps every writer shares once it is past its echo handling.

// A change the output must not hear now: suppressed, a child resynchronising, or output disabled.
inline bool outputHeldBack(StreamAdapter const& adapter) {
  return adapter.flagsHave(StreamAdapter::childResyncBit | StreamAdapter::suppressionBit) ||
         !adapter.flagsHave(StreamAdapter::outputEnabledBit);
}

// The adapter's output, or null; a read-only adapter that cannot be made writable raises the
// read-only error for the attribute.
template <class Adapter>
Ptr<NboAttrLog::Out> writableOutput(Adapter& adapter, ZelAttr const* descriptor) {
  Ptr<NboAttrLog::Out> out = adapter.nboAttrLogOut();
  if (!out) return out;
  if (adapter.flagsHave(StreamAdapter::readOnlyBit) && !adapter.convertedToWritable(false)) {
    adapter.doThrowReadOnly(Ptr<ZelAttr const>(descriptor));
  }
  return out;
}

// Whether the attribute goes out now. Otherwise it is left dirty on the adapter's FlowOut (opened
// when there is none) for a later flow-out step.
template <class Attr, class Adapter>
bool sendNow(Adapter& adapter, bool room) {
  if (!adapter.flagsHave(StreamAdapter::flowOutModeBit)) {
    // The standing discipline: the framework keeps a FlowOut; the policy says now or later.
    auto* flowOut = adapter.flowOut();
    if (adapter.prepareImmediateTransmission(Attr::id, !room)) {
      if (flowOut) flowOut->dirtyBits().bitIs(Attr::dirtyBit, false);
      return true;
    }
    // Without a standing FlowOut the change would be lost: open one to carry the dirty bit.
    if (!flowOut) {
      adapter.deferredFlowOutOpen();
      if (auto* opened = adapter.flowOut()) opened->attrIdIs(Attr::id);
    }
    if (auto* opened = adapter.flowOut()) opened->dirtyBits().bitIs(Attr::dirtyBit, true);
    return false;
  }
  if (adapter.flagsHave(StreamAdapter::scheduledFlowOutBit) ||
      (room && !adapter.flagsHave(StreamAdapter::queueWritesBit))) {
    return true;
  }
  adapter.deferredFlowOutOpen();
  if (auto* flowOut = adapter.flowOut()) {
    flowOut->attrIdIs(Attr::id);
    flowOut->dirtyBits().bitIs(Attr::dirtyBit, true);
  }
  return false;
}

// Writes one attribute record now, defers it on the adapter's FlowOut, or writes nothing.
template <class Attr, class Adapter>
void writeAttribute(Adapter& adapter, ZelAttr const* descriptor) {
  using Wire = WireKind<typename Attr::Type>;
  if (adapter.flagsHave(StreamAdapter::syncModeBit)) return;
  if (!adapter.flagsHave(StreamAdapter::echoBit) && adapter.handlingFlowInFor(Attr::id)) return;
  EchoClear clear(adapter);
  // A value the adapter's own reader applies is not sent back.
  if (adapter.flagsHave(StreamAdapter::echoBit) || outputHeldBack(adapter)) return;
  Ptr<NboAttrLog::Out> const out = writableOutput(adapter, descriptor);
  if (!out) return;
  if (!sendNow<Attr>(adapter, out->hasSufficientBuffer())) return;
  // An adapter without a record (none given, or a weakly held one that is gone) has no value.
  auto const* record = adapter.recordRaw();
  if (!record) return;
  out->nextHeaderIs(NboAttrLog::MsgHeader{adapter.entityId().value(), Attr::id, Wire::variableSize, Wire::fixedSize, 0, 0});
  out << Connection::Out::beginToken;
  Wire::write(out, Attr::read(*record));
  out << Connection::Out::endToken;
}

// --- the adapter --------------------------------------------------------------------------------

// Where a wrapped record's value ends (0 when not given, and in a record that is not wrapped), and
// how many bytes the input held when the reader began, to count the bytes read.
struct WrappedValue {
  std::uint16_t valueEnd = 0;
  std::size_t startRemaining = 0;

  std::size_t bytesRead(NboAttrLog::In const& input) const { return startRemaining - input.unread(); }
  // Skips forward to the value end, over fields this side does not know. A value end inside what was
  // already read would ask for a skip backwards: the record is malformed, and refused before the
  // value is applied.
  void skipToValueEnd(NboAttrLog::In& input) const {
    if (valueEnd == 0) return;
    std::size_t const read = bytesRead(input);
    if (valueEnd < read) throwRangeException("attribute log: wrapped record value end inside its fields");
    if (valueEnd > read) input.nextBytes(valueEnd - read);
  }
};

// The hooks of the child rows, defined with RecordChild.
template <class A, class Adapter>
void writeChild(Adapter& adapter, ZelAttr const* descriptor);
template <class A, class Adapter>
void childRecordReceived(Adapter& adapter, NboAttrLog::In& input, bool own, WrappedValue const& wrapped);
template <class A, class Adapter>
void childRemovalReceived(Adapter& adapter, bool own);
template <class A, class Adapter>
void childResyncMark(Adapter& adapter, StreamAdapter::AttrTransactionType type);
template <class A, class Adapter>
void childAdapterRemove(Adapter& adapter);
template <class A, class Adapter>
void childInstantiate(Adapter& adapter);
template <class A, class Handle>
Ptr<GenericIf> childAttributeOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const& value);
template <class Record>
bool childAttrLogFor(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child, Ptr<NboAttrLog::Out> const& out);
// The record's destructor removes each child through its xDel().
template <class Record>
void childrenRemove(Record& record);

template <class Base>
concept RecordAdapterLevel = requires { typename Base::ZelLevelRecord; };

// The adapter of one level. BaseAdapter is the framework's entity adapter at the root, else the
// base record's adapter: each level decodes, writes and replays its own rows and hands the rest on.
template <class Record, class Self, class BaseAdapter = Entity::ZelNboAttrLogSa>
class RecordAdapter : public BaseAdapter {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self>;
  using ZelLevelRecord = Record;
  using ZelBaseAdapter = BaseAdapter;
  using StreamAdapter::echoBit;
  using StreamAdapter::flagIs;
  using StreamAdapter::flagsHave;
  using StreamAdapter::readOnlyProxyBit;
  using StreamAdapter::syncModeBit;
  using StreamAdapter::weakRecordBit;
  using StreamAdapter::entityId;
  using StreamAdapter::nboAttrLogOut;
  using StreamAdapter::streamDemuxer;
  using StreamAdapter::streamDemuxerRaw;
  using StreamAdapter::msgChannel;
  using StreamAdapter::continueFlowOut;
  using StreamAdapter::syncMode;
  using typename StreamAdapter::AttrTransactionType;
  using typename StreamAdapter::DeserializationOptions;
  using typename StreamAdapter::SyncMode;
  using Zel_BitSet = PtrInterface::NotifieeConst::Zel_BitSet;

  // The mask, the number and the pointer go to the level below unchanged.
  RecordAdapter(Zel_BitSet mask, Ptr<Record> const& record, unsigned int n, Ptr<NboAttrLog::Out> const& out,
                PtrInterface* p)
    requires RecordAdapterLevel<BaseAdapter>
      : BaseAdapter(mask, Ptr<typename BaseAdapter::ZelLevelRecord>(record.ptr()), n, out, p) {}
  RecordAdapter(Zel_BitSet mask, Ptr<Record> const&, unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p)
    requires(!RecordAdapterLevel<BaseAdapter>)
      : BaseAdapter(mask, n, out, p) {}

  // The rest of construction, called by the generated constructor once this object is a Self. The
  // reactor gets a plain pointer: nothing may count this object while it is being made. The level
  // below made its own reactor; this level's reactor covers its attributes too, so that one stays
  // unregistered.
  void zelAttach(Ptr<Record> const& record) {
    reactor_ = Ptr<Reactor>(new typename Self::ZelNboAttrLogSaAdapter_(record, self()));
    if (flagsHave(weakRecordBit)) this->isWeakReferenceIs(true);
    baseReactorsUnregister();
    this->registeredFlagIs(false);
    adapterNotifierIs(Ptr<PtrInterface const>(record));
    // A receiving adapter made while its demultiplexer is still synchronising replays the markers
    // of its own children.
    if constexpr (AttributesOf<Record>::hasChildren()) {
      NboAttrLog::Demuxer* demuxer = streamDemuxerRaw();
      if (demuxer && demuxer->state() < 2 && flagsHave(echoBit)) childMarkersReplay();
    }
  }

  ~RecordAdapter() override {
    this->isWeakReferenceIs(false);
    if (reactor_) {
      reactor_->isRegisteredNotifieeIs(false);
      reactor_->notifierIs(Ptr<PtrInterface const>());
      reactor_->zelReactorAdapterIs(static_cast<Self*>(nullptr));
      reactor_ = nullptr;
    }
  }

  Reactor* reactor() const { return reactor_.ptr(); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(this->notifierRaw())); }
  Ptr<Record> notifier() const { return Ptr<Record>(recordRaw()); }
  // Every FlowOut of this adapter comes from the most derived level's flowOutIs, whose FlowOut
  // derives from every level's.
  auto* flowOut() const { return static_cast<typename Self::FlowOut*>(StreamAdapter::flowOut()); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { adapterNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    BaseAdapter::hasNotificationActiveIs(active);
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }

  // Only this level's reactor: the levels below keep theirs unregistered.
  void zelDoZombieReactors(bool zombie) override {
    if (zombie == this->zelMarkedForDeletion()) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    this->zelMarkedForDeletionIs(zombie);
  }

  Entity const* zelNotifierEntity() const override { return recordRaw(); }
  Entity* zelNotifierEntity() override { return recordRaw(); }

  Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                     AttributeId start) override {
    return Ptr<NboAttrLog::FlowOut>(
        new typename Self::FlowOut(out, Ptr<Entity::ZelNboAttrLogSa>(this), desc, flag, start));
  }

  void freeResyncState(Ptr<NboAttrLog::FlowOut> const& flowOut) override {
    if (flowOut && flowOut->attrId() != 0) BaseAdapter::freeResyncState(flowOut);
  }

  // The writer of an identifier: own rows here, the rest below.
  void doNotification(AttributeId id, void* data) override {
    bool const mine = AttributesOf<Record>::dispatch(id, [&]<class A>(A) {
      if constexpr (A::notifying) (self()->*A::writer)();
    });
    if (!mine) BaseAdapter::doNotification(id, data);
  }

  // One step of a flow-out pass: every dirty own attribute from `id` on, in identifier order;
  // identifiers below the first own one are the level below's.
  AttributeId handleAttrFlowOut(AttributeId id) override {
    constexpr AttributeId first = AttributesOf<Record>::firstNotifying();
    constexpr AttributeId last = AttributesOf<Record>::lastNotifying();
    typename Entity::ZelNboAttrLogSa::HandlingScheduledFlowOutAnchor anchor(this);
    auto* flowOut = this->flowOut();
    if (flowOut) {
      flowOut->zelDataBitsIs(flowOut->zelDataBits() & 0xef);
      for (AttributeId abort : flowOut->pendingAborts()) {
        this->sendTransactionMarker(abort, 1, 0);
        flowOut->pendingAbortDel(abort);
      }
    }
    if (id < first) {
      AttributeId const below = BaseAdapter::handleAttrFlowOut(id);
      if (below != 0) return below;
      if (!continueFlowOut()) return first;
      id = first;
    } else if (id > last) {
      return 0;
    }
    if (!flowOut) return 0;  // an own step needs a FlowOut; the framework never calls it without
    AttributeId resume = 0;
    AttributesOf<Record>::forEachNotifying([&]<class A>(A) {
      if (resume != 0 || A::id < id) return;
      if (A::id != id && !continueFlowOut()) {
        resume = A::id;
        return;
      }
      flowOut->attrIdIs(A::id);
      if (flowOut->dirtyBits().has(A::dirtyBit)) (self()->*A::writer)();
      if (flowOut->zelDataBits() & NboAttrLog::FlowOut::stopHereBit) resume = A::id;
    });
    return resume;
  }

  // On instantiation: the level below's state, then this level's children.
  void zelInstantiateSerialize() override {
    BaseAdapter::zelInstantiateSerialize();
    AttributesOf<Record>::forEach([&]<class A>(A) {
      if constexpr (A::kind == RowKind::child) childInstantiate<A>(*self());
    });
  }

  // A transaction marker: the flow-in bookkeeping once (when any level has children), each level's
  // children, then the framework.
  void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned int n) override {
    if constexpr (levelsHaveChildren<Record>()) {
      if (NboAttrLog::Demuxer* demuxer = streamDemuxerRaw()) {
        if (Ptr<NboAttrLog::FlowIn> const flowIn = demuxer->flowIn(entityId())) {
          if (type.value == 2 && flowIn->aid() == id) flowIn->handlingTransactionIs(true);
        } else if (!flagsHave(syncModeBit) && type.value == 0) {
          if (Ptr<NboAttrLog::FlowIn> const fresh = demuxer->flowInIs(entityId())) fresh->aidIs(id);
        }
      }
    }
    zelLevelTransaction(id, type, n);
  }

  // A sync mode: the level below's, then the replay of this level's children's markers.
  void syncModeIs(SyncMode mode) override {
    BaseAdapter::syncModeIs(mode);
    if constexpr (AttributesOf<Record>::hasChildren()) {
      NboAttrLog::Demuxer* demuxer = streamDemuxerRaw();
      if (!demuxer || demuxer->state() >= 2 || !flagsHave(echoBit)) return;
      childMarkersReplay();
    }
  }

  // Moved to another output: the level below, then each own child's adapter comes off.
  void doRemountSelf(Ptr<NboAttrLog::Out> const& out) override {
    BaseAdapter::doRemountSelf(out);
    AttributesOf<Record>::forEach([&]<class A>(A) {
      if constexpr (A::kind == RowKind::child) childAdapterRemove<A>(*self());
    });
  }

  // The creation record: the type paths, every level's constructor arguments and the entity
  // identifier. A record on a record base starts the record again when the output refuses it
  // (bounded: an output that keeps refusing lets the last refusal through).
  void doSerializeOrphan() override {
    Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
    Ptr<Record> const record = notifier();
    if (!out || !record) return;
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      for (unsigned attempt = 1;; ++attempt) {
        try {
          Expect const scope(Exception::attrLogRecordId);
          creationRecordWrite(out, *record);
          break;
        } catch (AttrLogRecordException const&) {
          if (attempt >= NboAttrLog::Out::recordAttemptLimit) throw;
        }
      }
    } else {
      creationRecordWrite(out, *record);
    }
    this->doThis();
  }

  // The reader. Without a stream it reads its own connection's return direction and applies the
  // value through the mutator (its own writer then stays silent); with one it consumes the value
  // and writes the record's current value instead. The entry checks run once, here at the most
  // derived level; the decoding goes down the levels.
  void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned int n,
                                 Ptr<NboAttrLog::In> const& in) override {
    bool const own = !in;
    // This adapter stays alive while a reactor might drop it (as the demultiplexer's entry would),
    // until after the guard below has cleared its flag.
    Ptr<StreamAdapter> const held(this->references() != 0 ? this : nullptr);
    Ptr<NboAttrLog::In> returnHold;
    NboAttrLog::In* input = in.ptr();
    if (own) {
      input = returnDirection(returnHold);
      if (!input) return;
      if (flagsHave(echoBit)) throwInternalException("entity reactor is already active");
    }
    struct Applying {
      StreamAdapter& adapter;
      bool own;
      ~Applying() {
        if (own) adapter.flagIs(echoBit, false);
      }
    } applying{*this, own};
    if (own) {
      flagIs(echoBit, true);
      if (flagsHave(readOnlyProxyBit)) {
        if (!returnHold) returnHold = input;  // the policy may do anything: hold the input from here
        if (!this->readOnlyRemoteOk(id) && !this->convertedToWritable(false)) {
          Record* record = recordRaw();
          throwInternalException("write-update from readonly proxy: " +
                                 (record ? record->fullName().stdString() : std::string()) +
                                 " peerName: " + nboAttrLogOut()->peerName().stdString());
        }
      }
    }
    WrappedValue wrapped;
    wrapped.startRemaining = input->unread();
    if (id == NboAttrLog::Demuxer::syncModeRecordId) {
      syncModeRecordApply(StreamAdapter::SyncModeInstance(input->nextU32()));
      return;
    }
    if constexpr (levelsHaveChildren<Record>()) {
      if (id == wrappedRecordId || id == -wrappedRecordId) id = unwrap(id, *input, wrapped);
    }
    if (!zelDecode(id, *input, own, n, wrapped)) this->doBaseZelNboAttrLogSaMsg(id, options, n, in);
  }

  // This level's decoding of one attribute record, then the level below's; false when no level
  // decodes the identifier.
  bool zelDecode(AttributeId id, NboAttrLog::In& input, bool own, unsigned int n, WrappedValue const& wrapped) {
    // One entry per identifier this level decodes, in row order: a settable row's value, a child
    // row's record and then its removal (the negated identifier).
    static constexpr auto decoders = []<class... A>(RecordAttributes<A...>*) {
      return arraysJoined(rowDecoders<A>()...);
    }(static_cast<AttributesOf<Record>*>(nullptr));
    static constexpr std::size_t count = decoders.size();
    static constexpr auto keys = [] {
      std::array<AttributeId, count> ids{};
      for (std::size_t i = 0; i < count; ++i) ids[i] = decoders[i].id;
      return ids;
    }();
    std::size_t const at = KeyLookup<count, keys>::find(id);
    if (at < count) {
      decoders[at].decode(*this, input, own, n, wrapped);
      return true;
    }
    if constexpr (RecordAdapterLevel<BaseAdapter>) {
      return BaseAdapter::zelDecode(id, input, own, n, wrapped);
    } else {
      return false;
    }
  }

  // Opens the FlowOut of a deferred write.
  void deferredFlowOutOpen() {
    if (Ptr<NboAttrLog::Demuxer> const demuxer = streamDemuxer()) {
      demuxer->createFlowOut(Ptr<StreamAdapter>(this), ConnectDesc(EntityUriPath(String8()), EntityUriPath(String8())),
                             false, 0x7fffffff);
    }
  }

  // Unregisters the reactors of this level and the levels below (a level above keeps its own).
  void baseReactorsUnregister() {
    if constexpr (RecordAdapterLevel<BaseAdapter>) {
      if (auto* below = BaseAdapter::reactor()) below->isRegisteredNotifieeIs(false);
      BaseAdapter::baseReactorsUnregister();
    }
  }

  static constexpr AttributeId wrappedRecordId = 144;

private:
  Self* self() { return static_cast<Self*>(this); }

public:
  // The steps of handleAttrTransaction after the flow-in bookkeeping: this level's children, then
  // the levels below, the framework's last.
  void zelLevelTransaction(AttributeId id, AttrTransactionType type, unsigned int n) {
    AttributesOf<Record>::forEach([&]<class A>(A) {
      if constexpr (A::kind == RowKind::child) {
        if (id == A::id) childResyncMark<A>(*self(), type);
      }
    });
    if constexpr (RecordAdapterLevel<BaseAdapter>) {
      BaseAdapter::zelLevelTransaction(id, type, n);
    } else {
      BaseAdapter::handleAttrTransaction(id, type, n);
    }
  }

private:
  using Decode = void (*)(RecordAdapter&, NboAttrLog::In&, bool, unsigned int, WrappedValue const&);
  struct Decoder {
    AttributeId id;
    Decode decode;
  };

  template <class A>
  static void valueDecode(RecordAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int n, WrappedValue const&) {
    adapter.template valueReceived<A>(input, own, n);
  }
  template <class A>
  static void childDecode(RecordAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int, WrappedValue const& wrapped) {
    childRecordReceived<A>(*adapter.self(), input, own, wrapped);
  }
  template <class A>
  static void childRemovalDecode(RecordAdapter& adapter, NboAttrLog::In&, bool own, unsigned int, WrappedValue const&) {
    childRemovalReceived<A>(*adapter.self(), own);
  }
  template <class A>
  static constexpr auto rowDecoders() {
    if constexpr (A::kind == RowKind::settable) {
      return std::array<Decoder, 1>{{{A::id, &valueDecode<A>}}};
    } else if constexpr (A::kind == RowKind::child) {
      return std::array<Decoder, 2>{{{A::id, &childDecode<A>}, {-A::id, &childRemovalDecode<A>}}};
    } else {
      return std::array<Decoder, 0>{};
    }
  }

  // The transaction markers a receiving adapter replays for its own children.
  void childMarkersReplay() {
    AttrTransactionType const type(unsigned(syncMode()) == 2 ? 0 : 2);
    AttributesOf<Record>::forEach([&]<class A>(A) {
      if constexpr (A::kind == RowKind::child) self()->handleAttrTransaction(A::id, type, 0);
    });
  }

  void creationRecordWrite(Ptr<NboAttrLog::Out> const& out, Record const& record) {
    out->nextHeaderIs(NboAttrLog::MsgHeader{NboAttrLog::Demuxer::connectionEntityId,
                                            NboAttrLog::Demuxer::creationRecordId, 1, 0, 0, 0});
    out << Connection::Out::beginToken;
    out->currentPayloadSectionIs(1);
    out << TypeId(String8(Record::zelFullName));
    if constexpr (RecordLevel<typename Record::ZelBase>) out << TypeId(String8(Record::ZelBase::zelFullName));
    out->currentPayloadSectionIs(3);
    forEachLevel<Record>([&]<class Level>(Level*) {
      AttributesOf<Level>::forEach([&]<class A>(A) {
        if constexpr (A::kind == RowKind::name || A::kind == RowKind::argument) {
          WireKind<typename A::Type>::write(out, A::read(record));
        }
      });
    });
    out->currentPayloadSectionIs(4);
    out << entityId() << Connection::Out::endToken;
  }

  // One settable attribute's value: read (a bounded value refuses an out-of-range one here, before
  // either path), then applied through the mutator or answered with the record's own value.
  template <class A>
  void valueReceived(NboAttrLog::In& input, bool own, unsigned int n) {
    using T = typename A::Type;
    if constexpr (std::is_same_v<T, String8>) {
      if (msgChannel()) msgChannel()->modeIs(1);
      if (!own) {
        // The explicit stream is left unread: the writer (which the reactor's operation of the same
        // name calls) sends the current value.
        (self()->*A::writer)();
        return;
      }
      stringReceived<A>(input, n);
    } else {
      auto const value = receivedValue<T>(input, *this);
      if constexpr (IsReference<T>::value) {
        if (msgChannel()) msgChannel()->modeIs(1);
      }
      if (own) {
        if (Ptr<Record> const record = notifier()) (record.ptr()->*A::mutator)(value);
      } else {
        (self()->*A::writer)();
      }
    }
  }

  // A string, received in pieces: the pieces of one attribute gather in the record's flow-in state
  // until the string is complete.
  template <class A>
  void stringReceived(NboAttrLog::In& input, unsigned int n) {
    Ptr<NboAttrLog::Demuxer> const demuxer = streamDemuxer();
    Ptr<NboAttrLog::FlowIn> const flowIn = demuxer ? demuxer->flowIn(entityId()) : Ptr<NboAttrLog::FlowIn>();
    String8::Iterator iterator = flowIn ? zelFlowInIterator<String8::Iterator>(flowIn, A::id, false)
                                        : String8::Iterator();
    if (n != 0) {
      ConnectionInSizeAnchor const limit(&input, n);
      Ptr<Connection::In> const reading(&input);
      reading >> iterator;
    }
    if (iterator.expectingBytes()) {
      if (flowIn) {
        zelFlowInIteratorIs(flowIn, A::id, iterator);
      } else if (demuxer) {
        zelFlowInIteratorIs(demuxer->flowInIs(entityId()), A::id, iterator);
      }
      return;
    }
    if (Ptr<Record> const record = notifier()) (record.ptr()->*A::mutator)(String8(iterator));
    if (flowIn) {
      zelFlowInIteratorDel<String8::Iterator>(flowIn, A::id);
      if (demuxer) demuxer->flowInDel(entityId());
    }
  }

  // A wrapped record: the identifier list, checked whole before anything is taken from it. Gives the
  // identifier of the child record it wraps, or the wrapping identifier when it wraps none of ours.
  AttributeId unwrap(AttributeId id, NboAttrLog::In& input, WrappedValue& wrapped) {
    std::size_t const size = wrapped.startRemaining;
    std::uint16_t const listEnd = input.nextU16();
    std::uint16_t const valueEnd = input.nextU16();
    if (listEnd < 4 || listEnd > size || (listEnd - 4) % 4 != 0) throwRangeException("wrapped record list end");
    AttributeId found = 0;
    while (wrapped.bytesRead(input) < listEnd) {
      AttributeId const listed = static_cast<AttributeId>(input.nextU32());
      if (isOwnChildId(listed)) {
        found = listed;
        break;
      }
    }
    if (found != 0) input.nextBytes(listEnd - wrapped.bytesRead(input));
    AttributeId const settled = found != 0 ? found : id;
    std::size_t afterList = listEnd + (settled > 0 ? 4 : 0);
    if (valueEnd != 0 && (valueEnd < afterList || valueEnd > size)) throwRangeException("wrapped record value end");
    if (settled > 0) input.nextU32();
    wrapped.valueEnd = valueEnd;
    return settled;
  }

  static bool isOwnChildId(AttributeId id) {
    bool found = false;
    forEachLevel<Record>([&]<class Level>(Level*) { found = found || AttributesOf<Level>::isChildId(id); });
    return found;
  }

  // The input of this adapter's return direction, as nboAttrLogOut()->reverseLog() answers it. While
  // the connection's input side is still the demultiplexer's input (an input names the connection
  // that has it), that is the answer, found without the cast and counted copies: the demultiplexer
  // and the connection hold it. Any other answer is held in `hold`.
  NboAttrLog::In* returnDirection(Ptr<NboAttrLog::In>& hold) const {
    NboAttrLog::Out* out = nboAttrLogOut().ptr();
    if (!out) return nullptr;
    Connection* connection = out->connection();
    NboAttrLog::Demuxer* demuxer = streamDemuxerRaw();
    NboAttrLog::In* mine = demuxer && connection ? demuxer->in().ptr() : nullptr;
    if (mine && mine->connection() == connection) return mine;
    hold = out->reverseLog();
    return hold.ptr();
  }

  void adapterNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    baseReactorsUnregister();
    this->registeredFlagIs(false);
  }

  // A sync mode reaches every adapter of this record under this identifier in every demultiplexer.
  void syncModeRecordApply(SyncMode mode) {
    Record* record = recordRaw();
    for (auto it = globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; ++it) {
      auto* demuxer = dynamic_cast<NboAttrLog::Demuxer*>(it.ptr());
      if (!demuxer) continue;
      Ptr<StreamAdapter> const peer = demuxer->adapter(entityId());
      // A record that is gone is no adapter's notifier: a null notifier matches nothing.
      if (!record || !peer || peer->zelNotifierEntity() != record || !entityId().assigned()) continue;
      // The flag as it was comes back on every way out: an adapter already quiet stays so.
      struct Quiet {
        StreamAdapter& adapter;
        bool const was;
        ~Quiet() { adapter.flagIs(syncModeBit, was); }
      } quiet{*peer, peer->flagsHave(syncModeBit)};
      peer->flagIs(syncModeBit, true);
      peer->syncModeIs(mode);
    }
    if (msgChannel()) msgChannel()->modeIs(3);
    if (unsigned(mode) != 1 || !record) return;
    if (auto* dir = dynamic_cast<Dir*>(record->parentRaw())) {
      flagIs(echoBit, false);
      Ptr<Dir::Entry> const entry = dir->entry(record->name());
      if (entry && entry->entity().ptr() == record) entry->syncStateIs(3);
    }
  }

  Ptr<Reactor> reactor_;
};

// --- the record's adapter lookups ---------------------------------------------------------------

template <class Record, class Fn>
void forEachStreamAdapter(Record const& record, Fn&& fn) {
  for (auto* reactor = record.zelNotifiees().head(); reactor; reactor = reactor->zelListLink) {
    PtrInterface::NotifieeConst* served = reactor->zelRawReactor();
    if (!served || !served->isStreamAdapter()) continue;
    auto* adapter = dynamic_cast<Entity::ZelNboAttrLogSa*>(served);
    if (adapter && fn(*adapter)) return;
  }
}

inline bool inputFlagged(StreamAdapter const& adapter) {
  Ptr<NboAttrLog::Out> const& out = adapter.nboAttrLogOut();
  Ptr<NboAttrLog::In> const in = out ? out->reverseLog() : Ptr<NboAttrLog::In>();
  return in && in->streamFlag();
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> findAdapter(Record const& record, Ptr<NboAttrLog::Out const> const& out) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  Ptr<NboAttrLog::Demuxer> demuxer;
  if (out) demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  forEachStreamAdapter(record, [&](Entity::ZelNboAttrLogSa& adapter) {
    if (!out && adapter.hasUnifiedEntityId() && inputFlagged(adapter)) {
      answer = &adapter;
      return true;
    }
    if (adapter.nboAttrLogOut().ptr() == out.ptr()) {
      answer = &adapter;
      return true;
    }
    if (!out) return false;
    if (!demuxer) return true;  // no demultiplexer for that output: the search ends
    if (!adapter.entityId().assigned()) return false;
    Ptr<StreamAdapter> const bound = demuxer->adapter(adapter.entityId());
    if (bound && bound->notifierRaw() == &record) {
      answer = dynamic_cast<Entity::ZelNboAttrLogSa*>(bound.ptr());
      return answer != nullptr;
    }
    return false;
  });
  return answer;
}

template <class Adapter, class Record>
ValidPtr<Entity::ZelNboAttrLogSa> attachAdapter(Record& record, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> existing = record.zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (existing && dynamic_cast<Adapter*>(existing.ptr())) {
    if ((existing->zel_bitSet() & PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask()) != mask) {
      existing->notificationFlagsIs(mask);
    }
    return ValidPtr<Entity::ZelNboAttrLogSa>(existing);
  }
  if (existing) record.zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(out));
  Ptr<Adapter> fresh(new Adapter(mask, Ptr<Record>(&record), n, out, p));
  fresh->hasNotificationActiveIs(true);
  return ValidPtr<Entity::ZelNboAttrLogSa>(Ptr<Entity::ZelNboAttrLogSa>(fresh));
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> removeAdapter(Record& record, Ptr<NboAttrLog::Out const> const& out) {
  if (!out) return Ptr<Entity::ZelNboAttrLogSa>();
  Ptr<NboAttrLog::Demuxer> const demuxer = demuxFor(Ptr<NboAttrLog::In const>(out->reverseLog()));
  if (!demuxer) return Ptr<Entity::ZelNboAttrLogSa>();
  Ptr<Entity::ZelNboAttrLogSa> adapter = record.zelNboAttrLogSa(out);
  if (adapter) demuxer->reactorDel(adapter->entityId());
  return adapter;
}

template <class Record>
Ptr<Entity::ZelNboAttrLogSa> adapterForMsgChannel(Record const& record, Ptr<Entity::ZelNboAttrLogSa> const& given) {
  Ptr<Entity::ZelNboAttrLogSa> answer;
  if (!given) return answer;
  forEachStreamAdapter(record, [&](Entity::ZelNboAttrLogSa& adapter) {
    if (!adapter.entityId().assigned() || !inputFlagged(adapter) || &adapter == given.ptr()) return false;
    if (adapter.msgChannel() == given->msgChannel() || (!given->msgChannel() && adapter.hasUnifiedEntityId())) {
      answer = &adapter;
      return true;
    }
    return false;
  });
  return answer;
}

// --- construction from a creation record -------------------------------------------------------

// A constructor argument read from section 3 (an entity reference type-tested); other rows read nothing.
template <class A>
auto argumentOf(NboAttrLog::In& in) {
  if constexpr (A::kind == RowKind::name || A::kind == RowKind::argument) {
    return std::tuple<typename A::Type>(WireKind<typename A::Type>::read(in));
  } else {
    return std::tuple<>();
  }
}

// Every level's constructor arguments in constructor order, the root level's first. A braced list
// reads its parts left to right.
template <class Level>
auto levelArguments(NboAttrLog::In& in) {
  auto own = [&]<class... A>(RecordAttributes<A...>*) {
    std::tuple<decltype(argumentOf<A>(in))...> parts{argumentOf<A>(in)...};
    return std::apply([](auto&... part) { return std::tuple_cat(std::move(part)...); }, parts);
  };
  if constexpr (RecordLevel<typename Level::ZelBase>) {
    auto below = levelArguments<typename Level::ZelBase>(in);
    auto mine = own(static_cast<AttributesOf<Level>*>(nullptr));
    return std::tuple_cat(std::move(below), std::move(mine));
  } else {
    return own(static_cast<AttributesOf<Level>*>(nullptr));
  }
}

template <class Record>
Ptr<Record> recordFromCreation(NboAttrLog::In& in) {
  auto const arguments = levelArguments<Record>(in);
  return std::apply([](auto const&... values) { return Ptr<Record>(new Record(values...)); }, arguments);
}

// --- reflection ---------------------------------------------------------------------------------

template <class Record, class Self>
class RecordHandle : public GenericIfEntity {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self>;

  explicit RecordHandle(bool isConst) : GenericIfEntity(Ptr<Entity>(), isConst) {}

  // The rest of construction, called by the generated constructor once this object is a Self.
  void zelAttach(Ptr<Record> const& record) {
    reactor_ = Ptr<Reactor>(new typename Self::GenericIf_Adapter_(record, self()));
    registeredFlagIs(false);
    handleNotifierIs(Ptr<PtrInterface const>(record));
  }
  ~RecordHandle() override {
    isWeakReferenceIs(false);
    if (reactor_) {
      reactor_->notifierIs(Ptr<PtrInterface const>());
      reactor_->zelReactorAdapterIs(static_cast<Self*>(nullptr));
      reactor_ = nullptr;
    }
  }

  static Ptr<Self> make(Ptr<Record> const& record, bool isConst) {
    Ptr<Self> handle(new Self(record, isConst));
    handle->hasNotificationActiveIs(true);
    return handle;
  }

  Ptr<Record> obj() const { return Ptr<Record>(recordRaw()); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }
  Reactor* reactor() const { return reactor_.ptr(); }

  ZelType const* type() const override { return Record::_fwkType(); }

  // Every level's type answers with the record, and so do Entity's and PtrInterface's.
  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    ZelType const* t = type.ptr();
    bool known = t == Entity::_fwkType() || t == PtrInterface::_fwkType();
    forEachLevel<Record>([&]<class Level>(Level*) { known = known || t == Level::_fwkType(); });
    if (!known) throwTypeException(Record::zelBareName);
    return recordRaw();
  }

  AttributeId attributeId(String8 name) const override {
    // Only the names the registration declared; any other name is the level below's.
    if (ZelAttr const* table = type()->type_Attr()) {
      if (Ptr<ZelAttr const> attr = table->attr(Name(name))) return attr->id();
    }
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      if (Ptr<GenericIf const> const below = baseGenericIf()) return below->attributeId(name);
    }
    return GenericIfEntity::attributeId(name);
  }

  // The own rows are served here; any other identifier is the level below's.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override {
    if (op.opId > 127 && isConst()) throwConstException(constInstanceMessage);
    Ptr<GenericIf> result;
    bool const served = AttributesOf<Record>::dispatch(op.attributeId, [&]<class A>(A) {
      if constexpr (A::kind != RowKind::name) result = attributeOpOn<A>(op, key, value);
    });
    if (served && op.attributeId != 0) return result;
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      Ptr<GenericIf> const below = baseGenericIf();
      if (!below) throwTypeException(Record::zelBareName);
      return below->attributeOp(op, key, value);
    } else {
      return GenericIfEntity::attributeOp(op, key, value);
    }
  }

  // The handle of the level below on the same record (the entity handle itself at the root).
  Ptr<GenericIf> baseGenericIf() override {
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      using Below = typename Record::ZelBase;
      return Ptr<GenericIf>(Below::GenericIf_::make(Ptr<Below>(recordRaw()), isConst()));
    } else {
      return GenericIfEntity::baseGenericIf();
    }
  }
  Ptr<GenericIf const> baseGenericIf() const override {
    return const_cast<RecordHandle*>(this)->baseGenericIf();
  }

  Ptr<GenericIf> clone() override { return make(obj(), isConst()); }
  Ptr<GenericIf const> clone() const { return const_cast<RecordHandle*>(this)->clone(); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { handleNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override {
    if (active == hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }

  void zelDoZombieReactors(bool zombie) override {
    if (zombie == zelMarkedForDeletion()) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    zelMarkedForDeletionIs(zombie);
  }

  // The handle's reactor of one attribute: the framework's generic reactor, unless the gate holds
  // the notification back for later delivery.
  void attributeChanged(AttributeId id) {
    if (zelOnAttribute(id, nullptr)) return;
    actsm();
    onAttribute(id);
  }

  // A pending notification of any level's attribute is delivered; a replay (-1, -2) delivers every
  // level's notifying attributes, the root level's first.
  void handleNotification(ActivityConfig* config) override {
    AttributeId const pending = pendingAttributeId();
    pendingAttributeIdIs(0);
    ActivitySm* const state = actsm();
    bool mine = false;
    forEachLevel<Record>([&]<class Level>(Level*) {
      AttributesOf<Level>::forEachNotifying([&]<class A>(A) {
        if (A::id == pending) mine = true;
      });
    });
    if (mine) {
      attributeChanged(pending);
      return;
    }
    pendingAttributeIdIs(pending);
    PtrInterface::NotifieeConst::handleNotification(config);
    if (pending == -1 || pending == -2) {
      forEachLevel<Record>([&]<class Level>(Level*) {
        AttributesOf<Level>::forEachNotifying([&]<class A>(A) {
          redispatch(state);
          attributeChanged(A::id);
        });
      });
    }
  }

private:
  Self* self() { return static_cast<Self*>(this); }

  void handleNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    registeredFlagIs(false);
  }

  // A value as a reflection handle: an entity reference as the entity's own handle.
  template <class T>
  Ptr<GenericIf> valueHandle(T const& value) {
    if constexpr (IsReference<T>::value) {
      if (!value) return Ptr<GenericIf>();
      if (Ptr<GenericIf> typed = ZelType::genericIf(value.ptr(), isConst())) return typed;
      return Ptr<GenericIf>(GenericIfEntity::GenericIfEntityIs(Ptr<Entity>(value.ptr()), isConst()));
    } else {
      return WireKind<T>::type()->genericIf(&value, isConst());
    }
  }

  // A handle's value as the attribute's type: an entity reference takes any handle of an entity of
  // that class (a null handle clears it).
  template <class T>
  T valueFrom(Ptr<GenericIf> const& value, char const* name) {
    if constexpr (IsReference<T>::value) {
      if (!value) return T();
      auto* entity = static_cast<Entity*>(value->voidPtrIs(Ptr<ZelType const>(Entity::_fwkType())));
      auto* typed = dynamic_cast<typename T::element_type*>(entity);
      if (entity && !typed) throwTypeException(name);
      return T(typed);
    } else {
      if (!value) throwTypeException(name);
      return *static_cast<T const*>(value->voidPtrIs(Ptr<ZelType const>(WireKind<T>::type())));
    }
  }

  template <class A>
  Ptr<GenericIf> attributeOpOn(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& value) {
    Record* record = recordRaw();
    // A handle made on no record never reads through, whatever it is asked.
    if (!record) throwTypeException(Record::zelBareName);
    if (key) throwBadIndexAttrException(A::name);
    if constexpr (A::kind == RowKind::child) {
      if (op.opId != AttributeOp::get && op.opId != AttributeOp::set && op.opId != AttributeOp::del) {
        throwOpNotSupportedException(A::name, op.opId, false);
      }
      return childAttributeOp<A>(*self(), op, value);
    } else {
      using T = typename A::Type;
      bool const get = op.opId == AttributeOp::get;
      if (!get && !(A::settable && op.opId == AttributeOp::set)) throwOpNotSupportedException(A::name, op.opId, false);
      if (get) {
        T const copy = A::read(*record);
        return valueHandle(copy);
      }
      if constexpr (A::settable) {
        T const given = valueFrom<T>(value, A::name);
        (obj().ptr()->*A::mutator)(given);
      }
      return Ptr<GenericIf>();
    }
  }

  Ptr<Reactor> reactor_;
};

// --- the type object ----------------------------------------------------------------------------

template <class Record>
ZelType* recordBaseType() {
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    return Record::ZelBase::_fwkType();
  } else {
    return Entity::_fwkType();
  }
}

template <class Record, class Handle>
class RecordType : public ZelType {
public:
  explicit RecordType(char const* bareName) : ZelType(Name(bareName), nullptr, recordBaseType<Record>(), ZelTypeFlags()) {}

  using ZelType::genericIf;
  using ZelType::newEntity;

  // Any object of another type gives a handle on no record.
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return Handle::make(Ptr<Record>(dynamic_cast<Record*>(object)), isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    Ptr<Record> const record = strepToValue<Ptr<Record>>(text);
    return Handle::make(record, isConst);
  }
  // From section 3 of a creation record: every level's constructor arguments in order.
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, Zel_BitSet, unsigned int, PtrInterface*) const override {
    if (!in) throwRangeException("null ValidPtr");
    return Ptr<Entity>(recordFromCreation<Record>(*in));
  }
  // An owned child's adapter: this level's children here, any other the base type's.
  void childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child,
                      Ptr<NboAttrLog::Out> const& out) const override {
    if constexpr (AttributesOf<Record>::hasChildren()) {
      if (childAttrLogFor<Record>(attr, child, out)) return;
    }
    ZelType::childAttrLogIs(attr, child, out);
  }
};

} // namespace Zel::Runtime

// The child rows' runtime, when it is there.
#if __has_include(<Zel/Runtime/RecordChild.h>)
#include <Zel/Runtime/RecordChild.h>
#endif
