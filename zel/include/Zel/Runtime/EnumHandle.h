// Runtime of an enumeration's reflection: the handle (E_GenericIf_) and the type object (E__Type).
//
// The handle answers only the attribute `value` (identifier 1), with a new modifiable handle on a copy
// of its value, whatever the operation; there is no const check and no equality request. Every
// other identifier raises the unknown-attribute error with the bare type name.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/Runtime/Enum.h>
#include <Zel/Runtime/ValueHandle.h>
#include <Zel/Type.h>

namespace Zel::Runtime {

template <class E, class Self>
class EnumHandle : public GenericIf {
public:
  static constexpr AttributeId valueId = 1;

  EnumHandle(E value, bool isConst) : GenericIf(isConst), value_(value) {}

  E value() const { return value_; }
  virtual void valIs(E value) { value_ = value; }

  ZelType const* type() const override { return enumInfo<E>().typeAccessor(); }

  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    if (type.ptr() != enumInfo<E>().typeAccessor()) throwTypeException(enumInfo<E>().bareName);
    return const_cast<E*>(&value_);
  }

  AttributeId attributeId(String8 name) const override {
    return name.stdString() == "value" ? valueId : GenericIf::attributeId(name);
  }

  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) override {
    if (op.attributeId != valueId) throwUnknownAttrException(enumInfo<E>().bareName);
    return Ptr<GenericIf>(new Self(value_, false));
  }

  String8 strRep() const override { return enumToStrep(value_); }

  Ptr<GenericIf> clone() override { return Ptr<GenericIf>(new Self(value_, isConst())); }
  Ptr<GenericIf const> clone() const { return const_cast<EnumHandle*>(this)->clone(); }

private:
  E value_;
};

template <class E, class Handle>
class EnumType : public ZelType {
public:
  explicit EnumType(char const* bareName) : ZelType(Name(bareName), nullptr, nullptr, ZelTypeFlags()) {
    referencesLeak();  // a type object lives for the whole process
    if (enumInfo<E>().listsAttributes) {
      // Each enumerator an attribute of the enumeration's own type, its identifier its value.
      for (Enumerator<E> const& e : enumInfo<E>().declared) {
        typeAttributeIs(this, e.name, this, nullptr, static_cast<AttributeId>(e.value), AttrKinds::enumerator);
      }
    }
  }

  // A null address gives the value 0, which need not name an enumerator.
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return Ptr<GenericIf>(new Handle(value ? *static_cast<E const*>(value) : static_cast<E>(0), isConst));
  }
  using ZelType::genericIf;
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return Ptr<GenericIf>(new Handle(strepToValue<E>(text), isConst));
  }
};

} // namespace Zel::Runtime
