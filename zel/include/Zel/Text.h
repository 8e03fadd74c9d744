// Text forms of values and their parsers.
//
// Text forms (valueToStrep):
//   - unsigned integers in decimal ("160"), signed ones with a leading '-' when negative;
//   - bool as "true" / "false";
//   - String8 and Name between single quotes, with '\' before a quote or a backslash ('a\'b');
//   - entity pointers as the quoted full name ('/dir/record'), null as "null".
//
// Parser convention. A type's text parser is a free function found by argument-dependent lookup,
//     T sequenceToValue(String8::IteratorConst& position, String8::IteratorConst const& end, T* selector);
// It reads one text form from `position`, leaves `position` just after it and returns the value; the
// selector only picks the overload (it is null and never read or written). A bad text raises
// RangeException. strepToValue<T>(text) runs that parser over a whole text and raises
//     "junk at column <N> deserializing <text>"
// when characters are left over (N counted from 0, the whole input as the text).
// Generated value types declare their sequenceToValue next to the type, in its namespace.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Zel {

class Entity;

using TextPosition = String8::IteratorConst;

// printf-style formatting into a String8.
String8 format(char const* pattern, ...) __attribute__((format(printf, 1, 2)));

String8 valueToStrep(unsigned long long value);
String8 valueToStrep(long long value);
String8 valueToStrep(bool value);
String8 valueToStrep(double value);
String8 valueToStrep(String8 const& value);
String8 valueToStrep(Name const& value);
String8 valueToStrep(char const* value);
// Every other integer type, widened to 64 bits with its own signedness.
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, unsigned long long> && !std::same_as<T, long long>)
String8 valueToStrep(T value) {
  if constexpr (std::is_signed_v<T>) {
    return valueToStrep(static_cast<long long>(value));
  } else {
    return valueToStrep(static_cast<unsigned long long>(value));
  }
}

// The text of an entity pointer (null allowed); `type` is the declared type of the pointer.
String8 valueToStrepOfRawPtr(PtrInterface const* pointer, std::type_info const& type);
// For pointers to types that are only declared here: a non-null one prints its type and address.
String8 valueToStrepOfRawPtr(void const* pointer, std::type_info const& type);
String8 valueToStrepOfRawPtr(std::nullptr_t, std::type_info const& type);

// Parsers. Leading blanks (space, tab, new line) are skipped by every reader.
// Signed 64-bit integer: optional sign, then decimal digits or 0x and hex digits.
long long sequenceToValue(TextPosition& position, TextPosition const& end, long long* selector);
unsigned long long sequenceToValue(TextPosition& position, TextPosition const& end, unsigned long long* selector);
bool sequenceToValue(TextPosition& position, TextPosition const& end, bool* selector);
double sequenceToValue(TextPosition& position, TextPosition const& end, double* selector);
// One token quoted with ' or "; returned without its quotes and escapes.
String8 sequenceToValue(TextPosition& position, TextPosition const& end, String8* selector);
Name sequenceToValue(TextPosition& position, TextPosition const& end, Name* selector);

// Consumes `pattern` at the position. A blank in the pattern accepts any run of white space, none
// included. On failure raises RangeException and leaves the position where it was.
void needString(TextPosition& position, TextPosition const& end, char const* pattern);

// Reads one entity reference (a quoted path, or null) and resolves it; relative paths are resolved
// below `context`. A path that names no entity gives null.
Ptr<Entity> sequenceToValueOfPtr(TextPosition& position, TextPosition const& end, std::type_info const& type,
                                 Entity const* context = nullptr);
[[noreturn]] void cannotConvert(std::type_info const& type);

// Path resolution: by default through registered roots and Zel::Dir entries; tests may replace it.
using EntityPathResolver = std::function<Ptr<Entity>(String8 const& path, Entity const* context)>;
void entityPathResolverIs(EntityPathResolver resolver);
void entityRootIs(Ptr<Entity> const& root);
void entityRootDel(Name const& name);
Ptr<Entity> entityAtPath(String8 const& path, Entity const* context = nullptr);

[[noreturn]] void throwJunk(TextPosition const& begin, TextPosition const& position, String8 const& text);
// Raises the reader's range error again, naming the attribute being read.
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& error, char const* attributeName);

template <class T>
struct IsZelPtr : std::false_type {};
template <class T>
struct IsZelPtr<Ptr<T>> : std::true_type {
  using Element = T;
};

// Parses a whole text as a T.
template <class T>
T strepToValue(String8 const& text) {
  TextPosition position = text.begin();
  TextPosition const end = text.end();
  if constexpr (IsZelPtr<T>::value) {
    using Element = typename IsZelPtr<T>::Element;
    Ptr<Entity> found = sequenceToValueOfPtr(position, end, typeid(Element));
    if (position != end) throwJunk(text.begin(), position, text);
    if (!found) return T();
    auto* converted = dynamic_cast<Element*>(found.ptr());
    if (!converted) cannotConvert(typeid(Element));
    return T(converted);
  } else {
    T value = sequenceToValue(position, end, static_cast<T*>(nullptr));
    if (position != end) throwJunk(text.begin(), position, text);
    return value;
  }
}

// Reads one integer and keeps the low bits of T. The selector only picks T.
template <class T>
T deserializeAttr(TextPosition& position, TextPosition const& end, T* selector, char const* name) {
  try {
    long long const value = sequenceToValue(position, end, static_cast<long long*>(nullptr));
    return static_cast<T>(value);
  } catch (RangeException const& error) {
    rethrowFromDeserializeAttr(error, name);
  }
}

} // namespace Zel
