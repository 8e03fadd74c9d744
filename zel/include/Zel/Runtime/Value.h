// Runtime of the value-field member kind: what every generated value type does with its fields.
//
// A generated value type V describes itself to this runtime and holds no logic of its own:
//   V::ZelFields      Fields<Field<&V::a_, "a", 2, settable>, ...>, in declaration order
//   V::ZelAliases     Aliases<Alias<&V::a_, "name", id>, ...>: read-only names of fields
//   V::ZelConstants   Constants<Constant<T, value, "name", id>, ...>
//   V::ZelKeyed       KeyedAttributes<Keyed<T, "name", id, &Key::_fwkType>, ...>: listed, not served yet
//   V::zelTextForm    plain (the one field's text) or record (Value('Full::Path', ** {'a': 1, ...}))
//   V::zelBareName, V::zelFullName
//   V::zelLimit / zelLimitMessage          every construction refuses a first field above the limit
//   V::zelReadLimit / zelReadLimitMessage  only the reading constructor does
//   V::zelTextLimit / zelTextLimitMessage  only the text parser and the argument-list constructor do
// Field types are the framework's plain values: u8, u16, u32, bool and double.
#pragma once

#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/Common.h>
#include <Zel/String.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <type_traits>

namespace Zel::Runtime {

enum class TextForm { plain, record };

template <class> struct MemberTraits;
template <class Owner, class T>
struct MemberTraits<T Owner::*> {
  using OwnerType = Owner;
  using Type = T;
};

template <auto member, FixedString fieldName, AttributeId fieldId, bool fieldSettable = true>
struct Field {
  using Owner = typename MemberTraits<decltype(member)>::OwnerType;
  using Type = typename MemberTraits<decltype(member)>::Type;
  static constexpr char const* name = fieldName.text;
  static constexpr AttributeId id = fieldId;
  static constexpr bool settable = fieldSettable;
  static Type& of(Owner& value) { return value.*member; }
  static Type const& of(Owner const& value) { return value.*member; }
};

template <class... F> struct Fields {
  static constexpr std::size_t count = sizeof...(F);
};

template <class T, auto constantValue, FixedString constantName, AttributeId constantId>
struct Constant {
  using Type = T;
  static constexpr T value = static_cast<T>(constantValue);
  static constexpr char const* name = constantName.text;
  static constexpr AttributeId id = constantId;
};

template <class... C> struct Constants {
  static constexpr std::size_t count = sizeof...(C);
};

// A read-only reflection attribute that reads a field under another name.
template <auto member, FixedString aliasName, AttributeId aliasId>
struct Alias {
  using Owner = typename MemberTraits<decltype(member)>::OwnerType;
  using Type = typename MemberTraits<decltype(member)>::Type;
  static constexpr char const* name = aliasName.text;
  static constexpr AttributeId id = aliasId;
  static Type const& of(Owner const& value) { return value.*member; }
};

template <class... A> struct Aliases {
  static constexpr std::size_t count = sizeof...(A);
};

// A reflection attribute keyed by a value of an own type, as a register image's bit ranges.
template <class T, FixedString attributeName, AttributeId attributeId, ZelType* (*keyTypeAccessor)()>
struct Keyed {
  using Type = T;
  static constexpr char const* name = attributeName.text;
  static constexpr AttributeId id = attributeId;
  static ZelType* keyType() { return keyTypeAccessor(); }
};

template <class... K> struct KeyedAttributes {
  static constexpr std::size_t count = sizeof...(K);
};

// --- one field: encoding, text form, parser -----------------------------------------------------

template <class T> struct FieldKind;

template <class T>
  requires std::is_unsigned_v<T> && (!std::is_same_v<T, bool>)
struct FieldKind<T> {
  static void write(Ptr<NboAttrLog::Out> const& out, T v) { out << v; }
  // The bytes `write` makes, stored at `at`; returns their end.
  static constexpr std::size_t wireSize = sizeof(T);
  static NboAttrLog::Out::Octet* stored(NboAttrLog::Out::Octet* at, T v) {
    if constexpr (sizeof(T) == 1) *at = NboAttrLog::Out::Octet(v);
    else if constexpr (sizeof(T) == 2) NboAttrLog::Out::put16(at, v);
    else NboAttrLog::Out::put32(at, v);
    return at + sizeof(T);
  }
  // The value `stored` makes of the bytes at `at`, as `read` reads them.
  static T loaded(std::uint8_t const* at) {
    if constexpr (sizeof(T) == 1) return at[0];
    else if constexpr (sizeof(T) == 2) return static_cast<T>((at[0] << 8) | at[1]);
    else return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
  }
  static T read(NboAttrLog::In& in) {
    if constexpr (sizeof(T) == 1) return in.nextU8();
    else if constexpr (sizeof(T) == 2) return in.nextU16();
    else return in.nextU32();
  }
  static String8 text(T v) { return valueToStrep(static_cast<unsigned long long>(v)); }
  // The framework's integer reader, keeping the low bits of T.
  static T parse(String8::IteratorConst& position, String8::IteratorConst const& end, char const* name) {
    T* selector = nullptr;
    return deserializeAttr<T>(position, end, selector, name);
  }
};

// The framework's own reader of T; a fault reads as the attribute's.
template <class T>
T parseAsAttribute(String8::IteratorConst& position, String8::IteratorConst const& end, char const* name) {
  try {
    return sequenceToValue(position, end, static_cast<T*>(nullptr));
  } catch (RangeException const& error) {
    rethrowFromDeserializeAttr(error, name);
  }
}

template <> struct FieldKind<bool> {
  static void write(Ptr<NboAttrLog::Out> const& out, bool v) { out << v; }
  static constexpr std::size_t wireSize = 1;
  static NboAttrLog::Out::Octet* stored(NboAttrLog::Out::Octet* at, bool v) {
    *at = NboAttrLog::Out::Octet(v ? 1 : 0);
    return at + 1;
  }
  static bool loaded(std::uint8_t const* at) { return at[0] != 0; }
  static bool read(NboAttrLog::In& in) { return in.nextbool(); }
  static String8 text(bool v) { return valueToStrep(v); }
  static bool parse(String8::IteratorConst& position, String8::IteratorConst const& end, char const* name) {
    return parseAsAttribute<bool>(position, end, name);
  }
};

template <> struct FieldKind<double> {
  static void write(Ptr<NboAttrLog::Out> const& out, double v) { out << v; }
  static constexpr std::size_t wireSize = 8;
  static NboAttrLog::Out::Octet* stored(NboAttrLog::Out::Octet* at, double v) {
    NboAttrLog::Out::put64(at, std::bit_cast<std::uint64_t>(v));
    return at + 8;
  }
  static double loaded(std::uint8_t const* at) {
    std::uint64_t const high = FieldKind<std::uint32_t>::loaded(at);
    return std::bit_cast<double>((high << 32) | FieldKind<std::uint32_t>::loaded(at + 4));
  }
  static double read(NboAttrLog::In& in) { return in.nextdouble(); }
  static String8 text(double v) { return valueToStrep(v); }
  static double parse(String8::IteratorConst& position, String8::IteratorConst const& end, char const* name) {
    return parseAsAttribute<double>(position, end, name);
  }
};

// --- the whole value ----------------------------------------------------------------------------

// Calls fn(Member{}) for each member type of a list (Fields<...>, Aliases<...>, ...), in order.
template <class List, class Fn>
void forEachIn(Fn&& fn) {
  [&]<template <class...> class L, class... M>(L<M...>*) { (fn(M{}), ...); }(static_cast<List*>(nullptr));
}

template <class> struct FirstOf;
template <class F, class... Rest>
struct FirstOf<Fields<F, Rest...>> {
  using Type = F;
};
template <class V>
using FirstField = typename FirstOf<typename V::ZelFields>::Type;

// Refuses a number above the type's bound with its message; gives the number in the field's type.
template <class V>
typename FirstField<V>::Type checkLimit(unsigned long long number) {
  if constexpr (V::zelLimitMessage != nullptr) {
    if (number > V::zelLimit) throwRangeException(V::zelLimitMessage);
  }
  return static_cast<typename FirstField<V>::Type>(number);
}

template <class V>
bool firstFieldWithin(V const& value, unsigned long long limit) {
  return static_cast<unsigned long long>(FirstField<V>::of(value)) <= limit;
}
// Refuses a value whose first field is above `limit` with `message`.
template <class V>
void firstFieldBounded(V const& value, unsigned long long limit, char const* message) {
  if (!firstFieldWithin(value, limit)) throwRangeException(message);
}

template <class V>
void checkValue(V const& value) {
  if constexpr (V::zelLimitMessage != nullptr) firstFieldBounded(value, V::zelLimit, V::zelLimitMessage);
}

// The bound of values built from text or an argument list; the log, handles and addresses take any.
template <class V>
void checkTextLimit(V const& value) {
  if constexpr (V::zelTextLimitMessage != nullptr) firstFieldBounded(value, V::zelTextLimit, V::zelTextLimitMessage);
}

template <class V>
bool fieldsEqual(V const& a, V const& b) {
  bool equal = true;
  // Field by field in declaration order; the first difference decides.
  forEachIn<typename V::ZelFields>([&]<class F>(F) { equal = equal && F::of(a) == F::of(b); });
  return equal;
}

template <class V>
bool fieldLess(V const& a, V const& b) {
  return FirstField<V>::of(a) < FirstField<V>::of(b);
}

template <class V>
Ptr<NboAttrLog::Out> const& writeValue(Ptr<NboAttrLog::Out> const& out, V const& value) {
  forEachIn<typename V::ZelFields>([&]<class F>(F) { FieldKind<typename F::Type>::write(out, F::of(value)); });
  return out;
}

// The bytes writeValue makes of every value of V, and their stores at `at` (returning their end).
template <class V>
inline constexpr std::size_t valueWireSize = []<template <class...> class L, class... F>(L<F...>*) {
  return (std::size_t{0} + ... + FieldKind<typename F::Type>::wireSize);
}(static_cast<typename V::ZelFields*>(nullptr));
template <class V>
NboAttrLog::Out::Octet* valueBytesStored(NboAttrLog::Out::Octet* at, V const& value) {
  forEachIn<typename V::ZelFields>([&]<class F>(F) { at = FieldKind<typename F::Type>::stored(at, F::of(value)); });
  return at;
}

// The bounds of a value read from the log, checked after its bytes were read.
template <class V>
void readBoundsChecked(V const& value) {
  checkValue(value);
  if constexpr (V::zelReadLimitMessage != nullptr) firstFieldBounded(value, V::zelReadLimit, V::zelReadLimitMessage);
}
// Whether readBoundsChecked takes the value; throws nothing.
template <class V>
bool readBoundsHold(V const& value) {
  bool within = true;
  if constexpr (V::zelLimitMessage != nullptr) within = within && firstFieldWithin(value, V::zelLimit);
  if constexpr (V::zelReadLimitMessage != nullptr) within = within && firstFieldWithin(value, V::zelReadLimit);
  return within;
}

// The reading constructor: the fields in order, then the bounds (after the bytes were read).
template <class V>
void readValue(NboAttrLog::In* in, V& value) {
  forEachIn<typename V::ZelFields>([&]<class F>(F) { F::of(value) = FieldKind<typename F::Type>::read(*in); });
  readBoundsChecked(value);
}
// The fields of the valueWireSize bytes at `at`, which lie in one piece, before any bound is checked.
template <class V>
V valueFieldsLoaded(std::uint8_t const* at) {
  V value;
  forEachIn<typename V::ZelFields>([&]<class F>(F) {
    F::of(value) = FieldKind<typename F::Type>::loaded(at);
    at += FieldKind<typename F::Type>::wireSize;
  });
  return value;
}
// The value readValue reads of those bytes.
template <class V>
V valueLoaded(std::uint8_t const* at) {
  V value = valueFieldsLoaded<V>(at);
  readBoundsChecked(value);
  return value;
}

// Whether valueLoaded would take `value` from the bytes at `at` without refusing it; throws nothing.
template <class V>
bool valueBytesAre(std::uint8_t const* at, V const& value) {
  return fieldsEqual(valueFieldsLoaded<V>(at), value) && readBoundsHold(value);
}

template <class V>
String8 valueToText(V const& value) {
  if constexpr (V::zelTextForm == TextForm::plain) {
    return FieldKind<typename FirstField<V>::Type>::text(FirstField<V>::of(value));
  } else {
    std::string text = "Value('";
    text += V::zelFullName;
    text += "', ** {";
    bool first = true;
    forEachIn<typename V::ZelFields>([&]<class F>(F) {
      text += first ? "'" : ", '";
      text += F::name;
      text += "': ";
      text += FieldKind<typename F::Type>::text(F::of(value)).stdString();
      first = false;
    });
    text += "})";
    return String8(std::move(text));
  }
}

template <class V>
std::ostream& valueToStream(std::ostream& stream, V const& value) {
  String8 const text = valueToText(value);
  return stream.write(text.charPtr(), static_cast<std::streamsize>(text.size()));
}

// The record form's pair list: keys in any order, repeated keys (the last wins), missing keys 0.
void parseRecordPrefix(String8::IteratorConst& position, String8::IteratorConst const& end, char const* fullName);
// Reads the separator and the key of the next pair; false at the closing brace (not consumed).
bool parseRecordKey(String8::IteratorConst& position, String8::IteratorConst const& end, bool firstPair,
                    char const* bareName, String8* key);
void parseRecordSuffix(String8::IteratorConst& position, String8::IteratorConst const& end);
[[noreturn]] void throwNoSuchAttribute(char const* bareName, String8 const& key);

// The text parser: reads one text form from `position` and leaves `position` after it.
template <class V>
void parseValue(String8::IteratorConst& position, String8::IteratorConst const& end, V& value) {
  if constexpr (V::zelTextForm == TextForm::plain) {
    using F = FirstField<V>;
    F::of(value) = FieldKind<typename F::Type>::parse(position, end, F::name);
  } else {
    value = V();
    parseRecordPrefix(position, end, V::zelFullName);
    String8 key;
    for (bool first = true; parseRecordKey(position, end, first, V::zelBareName, &key); first = false) {
      bool known = false;
      forEachIn<typename V::ZelFields>([&]<class F>(F) {
        if (!known && key.stdString() == F::name) {
          F::of(value) = FieldKind<typename F::Type>::parse(position, end, F::name);
          known = true;
        }
      });
      if (!known) throwNoSuchAttribute(V::zelBareName, key);
    }
    parseRecordSuffix(position, end);
  }
  checkValue(value);
  checkTextLimit(value);
}

} // namespace Zel::Runtime

#include <Zel/Runtime/ValueHandle.h>
