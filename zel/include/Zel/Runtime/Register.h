// Runtime of the register-field member kind: register layouts, 16-bit register images whose named
// fields sit at fixed bits, with their reflection handle (GenericIf_) and type object (_Type).
//
// A generated layout L derives from its register type L::ZelBase (as Hal::Reg16) and adds no data:
//   L::ZelRegisterFields  RegisterFields<RegisterField<T, "name", id, lowBit, width>, ...>
//   L::ZelKeyedBits       KeyedBits<KeyedBit<"name", id, Key, "delete message">, ...>: one bool per
//                         key, the key's number being the bit number
//   L::zelBareName
// The register type provides the image (value, valueIs), its bit ranges (bits, bitsIs, bitsDel over
// ZelBase::Range), equality and attribute-log encoding. Its own value tables name the two image
// attributes that every layout inherits, `value` (its field) and `bits` (its keyed attribute), and
// give the list constructor (valueFromList) its one argument, the image.
//
// A field's type bounds its values to the field's width (U1 holds 0..1, a bool one bit, an unsigned
// char eight bits); a write still masks the number, so no neighbouring bit can change.
#pragma once

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/Common.h>
#include <Zel/Runtime/CopyHandle.h>
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/Value.h>
#include <Zel/String.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <type_traits>

namespace Zel::Runtime {

// How a field's or key's type meets the bits: a bounded type (U1, U2, U5) through its value(), a
// framework value (bool, unsigned char, unsigned short) as itself.
template <class T>
struct RegisterKind {
  static unsigned number(T x) {
    if constexpr (requires(T t) { t.value(); }) {
      return static_cast<unsigned>(x.value());
    } else {
      return static_cast<unsigned>(x);
    }
  }
  // `n` always fits the type: it was cut to the field's width, which the type holds exactly.
  static T fromNumber(unsigned n) {
    if constexpr (std::is_same_v<T, bool>) {
      return n != 0;
    } else {
      return T(n);
    }
  }
  static ZelType* type() {
    if constexpr (requires { T::_fwkType(); }) {
      return T::_fwkType();
    } else {
      return Builtin<T>::_fwkType();
    }
  }
  // The largest value the type holds.
  static constexpr unsigned long long limit() {
    if constexpr (std::is_same_v<T, bool>) {
      return 1;
    } else if constexpr (requires { T::zelLimit; }) {
      return T::zelLimit;
    } else {
      return std::numeric_limits<T>::max();
    }
  }
};

template <class T, FixedString fieldName, AttributeId fieldId, unsigned lowBit, unsigned fieldWidth>
struct RegisterField {
  static_assert(fieldWidth >= 1 && lowBit + fieldWidth <= 16, "a field lies inside the 16-bit image");
  static_assert(RegisterKind<T>::limit() == (1ull << fieldWidth) - 1, "a field's type holds exactly its width");

  using Type = T;
  static constexpr char const* name = fieldName.text;
  static constexpr AttributeId id = fieldId;
  static constexpr unsigned mask = (1u << fieldWidth) - 1u;  // in units of the field's lowest bit

  static T read(std::uint16_t image) { return RegisterKind<T>::fromNumber((image >> lowBit) & mask); }
  // The image with the field replaced; every other bit keeps its value.
  static std::uint16_t written(std::uint16_t image, T x) {
    unsigned const n = RegisterKind<T>::number(x) & mask;
    return static_cast<std::uint16_t>((image & ~(mask << lowBit)) | (n << lowBit));
  }
  template <class L>
  static T of(L const& layout) {
    return read(layout.value());
  }
  // Stored whole through the register type's valueIs.
  template <class L>
  static void set(L& layout, T x) {
    layout.valueIs(written(layout.value(), x));
  }
};

template <class... F> struct RegisterFields {};

template <FixedString bitName, AttributeId bitId, class Key, FixedString deleteMessage>
struct KeyedBit {
  static_assert(RegisterKind<Key>::limit() <= 15, "every key is a bit number of the 16-bit image");

  using Type = bool;
  using KeyType = Key;
  static constexpr char const* name = bitName.text;
  static constexpr AttributeId id = bitId;

  // The bit changes in place through the register type's bit ranges, not through valueIs.
  template <class L>
  static bool of(L const& layout, Key key) {
    return layout.bits(rangeOf<L>(key)) != 0;
  }
  template <class L>
  static void set(L& layout, Key key, bool bit) {
    layout.bitsIs(rangeOf<L>(key), bit ? 1 : 0);
  }
  template <class L>
  [[noreturn]] static void del(L&, Key) {
    throwNoImplementationException(deleteMessage.text);
  }

private:
  template <class L>
  static typename L::ZelBase::Range rangeOf(Key key) {
    auto const bit = static_cast<std::uint16_t>(RegisterKind<Key>::number(key));
    return typename L::ZelBase::Range(bit, bit);
  }
};

template <class... K> struct KeyedBits {};

// The two image attributes, under the names and identifiers the register type's own tables give.
template <class L>
struct ImageValue {
  using Type = std::uint16_t;
  static constexpr char const* name = FirstField<typename L::ZelBase>::name;
  static constexpr AttributeId id = FirstField<typename L::ZelBase>::id;
  static Type of(L const& layout) { return layout.value(); }
  static void set(L& layout, Type image) { layout.valueIs(image); }
};

template <class> struct FirstKeyedOf;
template <class K, class... Rest>
struct FirstKeyedOf<KeyedAttributes<K, Rest...>> {
  using Type = K;
};

template <class L>
struct ImageBits {
  using Type = std::uint16_t;
  using KeyType = typename L::ZelBase::Range;
  static constexpr char const* name = FirstKeyedOf<typename L::ZelBase::ZelKeyed>::Type::name;
  static constexpr AttributeId id = FirstKeyedOf<typename L::ZelBase::ZelKeyed>::Type::id;
  static Type of(L const& layout, KeyType const& range) { return layout.bits(range); }
  // The register type refuses a range or a value outside its limits, with the image unchanged.
  static void set(L& layout, KeyType const& range, Type bits) { layout.bitsIs(range, bits); }
  [[noreturn]] static void del(L& layout, KeyType const& range) {
    layout.bitsDel(range);  // always raises Zel::NoImplementationException
    throwInternalException("Reg16::bitsDel returned");
  }
};

template <class... A> struct RegisterAttributes {};

// Every attribute of a layout that has no key (`value`, then the fields), and every keyed one
// (`bits`, then the keyed bits).
template <class L, class Fields = typename L::ZelRegisterFields>
struct PlainAttributesOf;
template <class L, class... F>
struct PlainAttributesOf<L, RegisterFields<F...>> {
  using Type = RegisterAttributes<ImageValue<L>, F...>;
};
template <class L, class Bits = typename L::ZelKeyedBits>
struct KeyedAttributesOf;
template <class L, class... K>
struct KeyedAttributesOf<L, KeyedBits<K...>> {
  using Type = RegisterAttributes<ImageBits<L>, K...>;
};

// --- text form, parser, encoding ----------------------------------------------------------------

// The image as a plain number.
template <class L>
String8 registerToText(L const& layout) {
  return valueToStrep(static_cast<unsigned long long>(layout.value()));
}

template <class L>
std::ostream& registerToStream(std::ostream& stream, L const& layout) {
  String8 const text = registerToText(layout);
  return stream.write(text.charPtr(), static_cast<std::streamsize>(text.size()));
}

// One number under the attribute name `value`, kept to its low 16 bits.
template <class L>
std::uint16_t parseRegisterImage(String8::IteratorConst& position, String8::IteratorConst const& end) {
  std::uint16_t* selector = nullptr;
  return deserializeAttr<std::uint16_t>(position, end, selector, ImageValue<L>::name);
}

// A layout travels exactly as its register type.
template <class L>
Ptr<NboAttrLog::Out> const& writeRegister(Ptr<NboAttrLog::Out> const& out, L const& layout) {
  return out << static_cast<typename L::ZelBase const&>(layout);
}

// --- reflection ---------------------------------------------------------------------------------

// The handle and type object build on the copied-value pair in CopyHandle.h. Requests, in order:
//   - a code of 128 or more on a const handle: the const error, whatever the attribute;
//   - attribute 0 with code 100: equality with the comparand's layout;
//   - `value` and the fields: get (0) and set (128), no key;
//   - `bits` and the keyed bits: get (0), set (128) and delete (129), with a key;
//   - anything else: the base GenericIf.
// A write changes the handle's copy only, and only when it succeeds.
template <class L, class Self>
class RegisterHandle : public CopyHandle<L, Self> {
public:
  using AttributeOp = GenericIf::AttributeOp;
  using CopyHandle<L, Self>::CopyHandle;

  // The image, a field or a keyed bit.
  bool ownAttributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& newValue,
                      Ptr<GenericIf>& result) {
    return dispatchById<typename PlainAttributesOf<L>::Type>(
               op.attributeId, [&]<class A>(A) { result = plainOp<A>(op, key, newValue); }) ||
           dispatchById<typename KeyedAttributesOf<L>::Type>(
               op.attributeId, [&]<class A>(A) { result = keyedOp<A>(op, key, newValue); });
  }

  String8 strRep() const override { return registerToText(value_); }

private:
  using CopyHandle<L, Self>::value_;  // the handle's copy of the layout

  template <class T>
  Ptr<GenericIf> handleOn(T const& value) const {
    return RegisterKind<T>::type()->genericIf(&value, this->isConst());
  }

  template <class T>
  static T const& given(Ptr<GenericIf const> const& handle) {
    return *static_cast<T const*>(handle->voidPtrIs(RegisterKind<T>::type()));
  }

  template <class A>
  Ptr<GenericIf> plainOp(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& newValue) {
    using T = typename A::Type;
    if (key) GenericIf::throwBadIndexAttrException(A::name);
    if (op.opId == AttributeOp::get) return handleOn<T>(A::of(value_));
    if (op.opId == AttributeOp::set) {
      if (!newValue) GenericIf::throwTypeException(A::name);
      L changed = value_;
      A::set(changed, given<T>(newValue));
      value_ = changed;
      return Ptr<GenericIf>();
    }
    GenericIf::throwOpNotSupportedException(A::name, op.opId, false);
  }

  template <class A>
  Ptr<GenericIf> keyedOp(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& newValue) {
    using T = typename A::Type;
    // The code first: an operation these attributes lack is refused before the key is looked at.
    if (op.opId != AttributeOp::get && op.opId != AttributeOp::set && op.opId != AttributeOp::del) {
      GenericIf::throwOpNotSupportedException(A::name, op.opId, false);
    }
    if (!key) GenericIf::throwTypeException("zel_index");
    typename A::KeyType const index = given<typename A::KeyType>(key);
    if (op.opId == AttributeOp::get) return handleOn<T>(A::of(value_, index));
    L changed = value_;
    if (op.opId == AttributeOp::del) A::del(changed, index);
    if (!newValue) GenericIf::throwTypeException(A::name);
    A::set(changed, index, given<T>(newValue));
    value_ = changed;
    return Ptr<GenericIf>();
  }
};

template <class L, class Handle>
class RegisterType : public CopyType<L, Handle> {
public:
  explicit RegisterType(char const* bareName) : CopyType<L, Handle>(bareName, L::ZelBase::_fwkType()) {}
};

} // namespace Zel::Runtime
