// Runtime of the enumerator member kind: the family every generated enumeration carries.
//
// A generated enumeration E (held in 32 bits) gives this runtime one table through the function
// zelEnumInfo(E), found by argument-dependent lookup (a hidden friend for an enumeration nested in a
// class): its bare and full type names, its enumerators in declaration order and the same sorted by
// value, and its type accessor; and, as a constexpr function zelEnumerates(E, number) found the
// same way, whether a number names an enumerator. Every conversion, text form and parser of every
// enumeration is written here.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Runtime/Common.h>
#include <Zel/String.h>
#include <Zel/Text.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace Zel {
class ZelType;
}

namespace Zel::Runtime {

template <class E>
struct Enumerator {
  char const* name;
  E value;
};

template <class E>
struct EnumInfo {
  char const* bareName;
  char const* fullName;  // among the framework's type names
  std::span<Enumerator<E> const> declared;  // declaration order: name lookups
  std::span<Enumerator<E> const> byValue;   // ascending values: number lookups
  ZelType* (*typeAccessor)();
  bool listsAttributes;  // an imported enumeration's type object lists its enumerators itself
};

template <class E>
EnumInfo<E> const& enumInfo() {
  return zelEnumInfo(E{});
}

template <class E>
Enumerator<E> const* enumeratorOf(std::uint32_t number) {
  auto const& table = enumInfo<E>().byValue;
  auto const found = std::lower_bound(table.begin(), table.end(), number, [](Enumerator<E> const& e, std::uint32_t n) {
    return static_cast<std::uint32_t>(e.value) < n;
  });
  if (found == table.end() || static_cast<std::uint32_t>(found->value) != number) return nullptr;
  return &*found;
}

// Whether `number` names an enumerator, as enumeratorOf finds one, from the enumeration's own
// zelEnumerates(E, number): a test the compiler sees through, with no table to look in.
template <class E>
constexpr bool enumerates(std::uint32_t number) {
  return zelEnumerates(E{}, number);
}

// Number to enumeration: only the numbers of the enumerators; anything else raises the bare type name.
template <class E>
E enumInstance(unsigned int number) {
  Enumerator<E> const* e = enumeratorOf<E>(number);
  if (!e) throwRangeException(enumInfo<E>().bareName);
  return e->value;
}

// Name to enumeration: the exact bare name, first match in declaration order.
template <class E>
E enumInstance(String8 const& name) {
  std::string_view const wanted = name.stdString();
  for (Enumerator<E> const& e : enumInfo<E>().declared) {
    if (wanted == e.name) return e.value;
  }
  throwRangeException(enumInfo<E>().bareName);
}

// The name, or "Type(n)" with n signed for a number that names no enumerator. Never fails.
template <class E>
String8 enumStringValue(E value) {
  auto const number = static_cast<std::uint32_t>(value);
  if (Enumerator<E> const* e = enumeratorOf<E>(number)) return String8(e->name);
  return format("%s(%d)", enumInfo<E>().bareName, static_cast<int>(static_cast<std::int32_t>(number)));
}

template <class E>
String8 enumToStrep(E value) {
  return String8("'" + enumStringValue(value).stdString() + "'");
}

// Reads one quoted token with the framework's string reader, then converts it by name.
template <class E>
E enumFromSequence(String8::IteratorConst& position, String8::IteratorConst const& end) {
  String8* selector = nullptr;
  String8 const token = sequenceToValue(position, end, selector);
  return enumInstance<E>(token);
}

// The bare name, unformatted: field width and fill do not apply.
template <class E>
std::ostream& enumToStream(std::ostream& stream, E value) {
  String8 const text = enumStringValue(value);
  return stream.write(text.charPtr(), static_cast<std::streamsize>(text.size()));
}

} // namespace Zel::Runtime

#include <Zel/Runtime/EnumHandle.h>
