// What the reflection of every copied value kind shares, whatever its members: the handle base
// (CopyHandle) and the type object base (CopyType). Value types and register layouts build on them.
//
// V gives V::_fwkType() and V::zelBareName; Self is the generated handle, built as Self(value, isConst).
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <type_traits>

namespace Zel::Runtime {

// How a handle's valIs takes its value: as the type's comparisons and encoder do (V::zelPassedByValue,
// a one-field wrapper of an integer or flag), by reference otherwise.
template <class V>
consteval bool passedByValue() {
  if constexpr (requires { V::zelPassedByValue; }) return V::zelPassedByValue;
  return false;
}

// A handle holds a copy of one value and never refers to the caller's object.
template <class V, class Self>
class CopyHandle : public GenericIf {
public:
  using Passed = std::conditional_t<passedByValue<V>(), V, V const&>;

  CopyHandle(V const& value, bool isConst) : GenericIf(isConst), value_(value) {}

  V const& value() const { return value_; }
  virtual void valIs(Passed value) { value_ = value; }

  ZelType const* type() const override { return V::_fwkType(); }

  // Identity of the type object: a base type's own (a layout's register type) is refused too.
  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    if (type.ptr() != V::_fwkType()) throwTypeException(V::zelBareName);
    return const_cast<V*>(&value_);
  }

  // Only the names the registration declared on the type object; any other name is the base's.
  AttributeId attributeId(String8 name) const override {
    if (Ptr<ZelAttr const> attr = registeredAttr(name)) return attr->id();
    return GenericIf::attributeId(name);
  }

  Ptr<GenericIf> clone() override { return Ptr<GenericIf>(new Self(value_, isConst())); }
  Ptr<GenericIf const> clone() const { return const_cast<CopyHandle*>(this)->clone(); }

  // A request: the ones every copied value answers alike, then the value kind's own attributes
  // (Self's ownAttributeOp, true when it served the identifier, its answer in `result`), then the
  // base GenericIf's.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& newValue) override {
    if (Ptr<GenericIf> answer = commonOp(op, key)) return answer;
    Ptr<GenericIf> result;
    if (static_cast<Self*>(this)->ownAttributeOp(op, key, newValue, result)) return result;
    return GenericIf::attributeOp(op, key, newValue);
  }

protected:
  // The attribute the registration declared under `name` on the type object; null before the
  // module's registration ran (a process that never registered it knows no names) or for a name it lacks.
  Ptr<ZelAttr const> registeredAttr(String8 const& name) const {
    if (ZelAttr const* table = type()->type_Attr()) return table->attr(Name(name));
    return Ptr<ZelAttr const>();
  }

  // The requests answered alike before the value's own attributes: a modifying code on a const
  // handle raises the const error, whatever the attribute; attribute 0 with code 100 answers
  // equality with the comparand's value. Null for every other request.
  Ptr<GenericIf> commonOp(AttributeOp const& op, Ptr<GenericIf const> const& key) const {
    checkModifiable(op);
    if (op.attributeId != 0 || op.opId != AttributeOp::equality) return Ptr<GenericIf>();
    if (!key) throwTypeException("zelOpArg");
    V const* other = static_cast<V const*>(key->voidPtrIs(V::_fwkType()));
    bool const equal = value_ == *other;
    return Builtin<bool>::_fwkType()->genericIf(&equal, isConst());
  }

  V value_;
};

// Makes a Handle on a copy of the value at an address (the zero value for null), from an argument
// list (Handle::genericIfListConstructor) or from the value's text form.
template <class V, class Handle>
class CopyType : public ZelType {
public:
  CopyType(char const* bareName, ZelType* base) : ZelType(Name(bareName), nullptr, base, ZelTypeFlags()) {}

  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return Ptr<GenericIf>(new Handle(value ? *static_cast<V const*>(value) : V(), isConst));
  }
  // The const flag plays no part: a handle made from a list is always modifiable.
  Ptr<GenericIf> genericIf(GenericIf const* arguments, bool) const override {
    return Handle::genericIfListConstructor(Ptr<GenericIf const>(arguments));
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return Ptr<GenericIf>(new Handle(strepToValue<V>(text), isConst));
  }
};

} // namespace Zel::Runtime
