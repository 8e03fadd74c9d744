// How one record attribute's value travels and reflects, by its C++ type: its attribute-record header
// sizes, its encoding, its reader, its type object, its name among the framework's type names and
// its reflection handle.
//
// Builtins travel as themselves, enumerations as numbers, strings in the framework's string
// encoding, the entity's name as its text and an entity reference as the referenced entity's
// identifier; any other type is a value type with its own encoding, reading constructor
// T(In*, StreamBogon), type object T::_fwkType() and full name T::zelFullName.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/Enum.h>
#include <Zel/Runtime/RareFields.h>
#include <Zel/Runtime/Value.h>
#include <Zel/StreamAdapter.h>
#include <Zel/String.h>
#include <Zel/Type.h>

#include <cstdint>
#include <type_traits>

namespace Zel::Runtime {

// Besides `write`, a kind whose every value takes the same number of bytes names it, directSize, and
// stores them in place (stored(at, v), returning their end); directSize 0 says the kind does not.
template <class T>
struct WireKind {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T const& v) { out << v; }
  // A value type's encoding is its fields' (writeValue).
  static constexpr std::size_t directSize = [] {
    if constexpr (requires { typename T::ZelFields; }) return valueWireSize<T>;
    return std::size_t{0};
  }();
  static NboAttrLog::Out::Octet* stored(NboAttrLog::Out::Octet* at, T const& v) { return valueBytesStored(at, v); }
  static T read(NboAttrLog::In& in) { return T(&in, StreamBogon()); }
  // A type whose reading constructor is readValue also loads its value from bytes in place.
  static T loaded(std::uint8_t const* at)
    requires(T::zelReadsFields)
  {
    return valueLoaded<T>(at);
  }
  static ZelType* type() { return T::_fwkType(); }
  static char const* typeName() { return T::zelFullName; }
};

// A framework value: its encoding is the value-field kind's; its header says its width.
template <class T, std::uint8_t variable, std::uint32_t width>
struct BuiltinWireKind : FieldKind<T> {
  static constexpr std::uint8_t variableSize = variable;
  static constexpr std::uint32_t fixedSize = width;
  static constexpr std::size_t directSize = FieldKind<T>::wireSize;
  static ZelType* type() { return Builtin<T>::_fwkType(); }
};

template <> struct WireKind<bool> : BuiltinWireKind<bool, 0, 1> {
  static char const* typeName() { return "bool"; }
};
template <> struct WireKind<unsigned char> : BuiltinWireKind<unsigned char, 0, 1> {
  static char const* typeName() { return "U8"; }
};
template <> struct WireKind<unsigned short> : BuiltinWireKind<unsigned short, 0, 2> {
  static char const* typeName() { return "U16"; }
};
template <> struct WireKind<unsigned int> : BuiltinWireKind<unsigned int, 0, 4> {
  static char const* typeName() { return "U32"; }
};
template <> struct WireKind<double> : BuiltinWireKind<double, 1, 0> {
  static double read(NboAttrLog::In& in) { return in.nextSeconds(); }
  static char const* typeName() { return "double"; }
};

// An enumeration travels as its number: written as int, read as U32. Here every number must name
// an enumerator; an attribute record's reader is more lenient (receivedValue).
template <class T>
  requires std::is_enum_v<T>
struct WireKind<T> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, T v) { out << static_cast<int>(v); }
  static constexpr std::size_t directSize = 4;
  static NboAttrLog::Out::Octet* stored(NboAttrLog::Out::Octet* at, T v) {
    NboAttrLog::Out::put32(at, static_cast<std::uint32_t>(static_cast<int>(v)));
    return at + 4;
  }
  static T read(NboAttrLog::In& in) { return enumInstance<T>(in.nextU32()); }
  static ZelType* type() { return enumInfo<T>().typeAccessor(); }
  static char const* typeName() { return enumInfo<T>().fullName; }
};

// A string travels in the framework's string encoding, which a reader may receive in pieces.
template <>
struct WireKind<String8> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, String8 const& v) { out << v; }
  static constexpr std::size_t directSize = 0;
  static String8 read(NboAttrLog::In& in) { return in.nextString(); }
  static ZelType* type() { return Builtin<String8>::_fwkType(); }
  static char const* typeName() { return "Zel::String"; }
};

// The entity's name travels as its text (creation records only).
template <>
struct WireKind<Name> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static void write(Ptr<NboAttrLog::Out> const& out, Name const& v) { out << v.string(); }
  static constexpr std::size_t directSize = 0;
  static Name read(NboAttrLog::In& in) { return Name(in.nextString()); }
  static ZelType* type() { return Builtin<Name>::_fwkType(); }
  static char const* typeName() { return "Zel::Name"; }
};

// An entity reference travels as the referenced entity's identifier on the output (0 for none); the
// reader resolves it and refuses an entity of another class ("Entity is the wrong type"). A creation
// record assigns the identifier when the entity has none on the output yet; an attribute record's
// writer asks without assigning (ReferenceRow.h).
template <class T>
struct WireKind<Ptr<T>> {
  static constexpr std::uint8_t variableSize = 1;
  static constexpr std::uint32_t fixedSize = 0;
  static unsigned long long idOn(Ptr<NboAttrLog::Out> const& out, Ptr<T> const& v, bool assign) {
    return v ? v->entityId(Ptr<NboAttrLog::Out const>(out), assign, true, true) : 0;
  }
  static void write(Ptr<NboAttrLog::Out> const& out, Ptr<T> const& v) { out << idOn(out, v, true); }
  static constexpr std::size_t directSize = 0;
  static Ptr<T> read(NboAttrLog::In& in) { return in.template nextEntity<T>(); }
  static ZelType* type() { return T::_fwkType(); }
  static char const* typeName() { return T::zelFullName; }
};

// How a value of T stands in reflection: as a handle of its type's, and back from one (a missing
// handle is refused with the attribute's name).
template <class T>
struct Reflected {
  static Ptr<GenericIf> handle(T const& value, bool isConst) { return WireKind<T>::type()->genericIf(&value, isConst); }
  static T value(GenericIf const* given, char const* name) {
    if (!given) GenericIf::throwTypeException(name);
    return *static_cast<T const*>(given->voidPtrIs(Ptr<ZelType const>(WireKind<T>::type())));
  }
};

// An entity reference as the entity's own handle, and back from a handle of an entity of that class,
// which the handle itself tests (it refuses another class with its own type error); a missing handle
// stands for no entity.
template <class T>
struct Reflected<Ptr<T>> {
  static Ptr<GenericIf> handle(Ptr<T> const& value, bool isConst) {
    if (!value) return Ptr<GenericIf>();
    if (Ptr<GenericIf> typed = ZelType::genericIf(value.ptr(), isConst)) return typed;
    return Ptr<GenericIf>(GenericIfEntity::GenericIfEntityIs(Ptr<Entity>(value.ptr()), isConst));
  }
  static Ptr<T> value(GenericIf const* given, char const* name) {
    if (!given) return Ptr<T>();
    given->voidPtrIs(Ptr<ZelType const>(T::_fwkType()));
    auto* entity = static_cast<Entity*>(given->voidPtrIs(Ptr<ZelType const>(Entity::_fwkType())));
    auto* typed = dynamic_cast<T*>(entity);
    if (entity && !typed) GenericIf::throwTypeException(name);
    return Ptr<T>(typed);
  }
};

// A record's field as a handle of its value, counted as one read of the record's accessor.
template <class T, class Handle, class Field>
Ptr<GenericIf> fieldReflected(Handle& handle, Field field) {
  auto const& record = *handle.recordRaw();
  record.readCountInc();
  T const copy = fieldRead(record, field);
  return Reflected<T>::handle(copy, handle.isConst());
}

// The value of one received attribute record. A bounded value type refuses an out-of-range value
// in its reading constructor, after its bytes were read. An enumeration number that names no
// enumerator is kept as received and counted on the adapter's demultiplexer: a newer peer may know
// more enumerators than this process.
template <class T>
  requires std::is_enum_v<T>
T enumReceived(std::uint32_t number, StreamAdapter& adapter) {
  try {
    Expect const scope(Exception::rangeId);
    return enumInstance<T>(number);
  } catch (RangeException const&) {
    if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) demuxer->unknownEnumsInc(1);
    return static_cast<T>(number);
  }
}
template <class T>
T receivedValue(NboAttrLog::In& in, StreamAdapter& adapter) {
  if constexpr (std::is_enum_v<T>) {
    return enumReceived<T>(in.nextU32(), adapter);
  } else {
    return WireKind<T>::read(in);
  }
}

// receivedValue of a record of exactly WireKind<T>::directSize bytes: a framework value, an
// enumeration or a value type that loads its bytes taken from `payload`, where the bytes lie in one
// piece of the buffer; any other value type, or bytes the buffer's end splits (null `payload`), read
// from `in`.
template <class T>
T receivedStraight(std::uint8_t const* payload, NboAttrLog::In& in, StreamAdapter& adapter) {
  if (payload) {
    if constexpr (std::is_enum_v<T>) {
      return enumReceived<T>(FieldKind<std::uint32_t>::loaded(payload), adapter);
    } else if constexpr (requires { WireKind<T>::loaded(payload); }) {
      return WireKind<T>::loaded(payload);
    }
  }
  return receivedValue<T>(in, adapter);
}

// Kinds whose value receivedStraight takes from the bytes in place, as receivedEquals compares it.
template <class T>
inline constexpr bool receivedInPlace = std::is_enum_v<T> || requires(std::uint8_t const* at) { WireKind<T>::loaded(at); };

// Whether receivedStraight would take `held` from the bytes at `payload` and do nothing else; throws
// nothing. An enumerator unknown here is counted as it is received, and a value refused as it is
// read raises: neither is equal.
template <class T>
  requires receivedInPlace<T>
bool receivedEquals(std::uint8_t const* payload, T const& held) {
  if constexpr (std::is_enum_v<T>) {
    std::uint32_t const number = FieldKind<std::uint32_t>::loaded(payload);
    return number == static_cast<std::uint32_t>(static_cast<int>(held)) && enumerates<T>(number);
  } else if constexpr (requires { typename T::ZelFields; }) {
    return valueBytesAre(payload, held);
  } else {
    return FieldKind<T>::loaded(payload) == held;
  }
}

} // namespace Zel::Runtime
