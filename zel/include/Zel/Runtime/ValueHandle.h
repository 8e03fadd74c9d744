// Runtime of a value type's reflection: the handle (GenericIf_) and the type object (_Type) that every
// generated value type derives from, so that each reflection request is served here once.
//
// Both build on the copied-value pair in CopyHandle.h. Requests, in order:
//   - an operation code of 128 or more on a const handle: the const error;
//   - attribute 0 with code 100: equality with the comparand's value;
//   - a field or named constant: get (code 0), set (code 128, settable fields only);
//   - anything else: the base GenericIf.
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/Runtime/AttributeKinds.h>
#include <Zel/Runtime/CopyHandle.h>
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/Value.h>
#include <Zel/Type.h>

namespace Zel::Runtime {

template <class V, class Self>
class ValueHandle : public CopyHandle<V, Self> {
public:
  using AttributeOp = GenericIf::AttributeOp;
  using CopyHandle<V, Self>::CopyHandle;

  // A field, an alias or a named constant.
  bool ownAttributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& newValue,
                      Ptr<GenericIf>& result) {
    return dispatchById<typename V::ZelFields>(op.attributeId,
                                               [&]<class F>(F) { result = fieldOp<F>(op, key, newValue); }) ||
           dispatchById<typename V::ZelAliases>(op.attributeId,
                                                [&]<class A>(A) { result = readOnlyOp<A>(op, key, A::of(value_)); }) ||
           dispatchById<typename V::ZelConstants>(op.attributeId,
                                                  [&]<class C>(C) { result = readOnlyOp<C>(op, key, C::value); });
  }

  String8 strRep() const override { return valueToText(value_); }

private:
  using CopyHandle<V, Self>::value_;

  // An alias or a named constant: get only.
  template <class A>
  Ptr<GenericIf> readOnlyOp(AttributeOp const& op, Ptr<GenericIf const> const& key, typename A::Type const& value) {
    if (key) GenericIf::throwBadIndexAttrException(A::name);
    if (op.opId != AttributeOp::get) GenericIf::throwOpNotSupportedException(A::name, op.opId, false);
    typename A::Type const copy = value;
    return Builtin<typename A::Type>::_fwkType()->genericIf(&copy, this->isConst());
  }

  template <class F>
  Ptr<GenericIf> fieldOp(AttributeOp const& op, Ptr<GenericIf const> const& key, Ptr<GenericIf> const& newValue) {
    using T = typename F::Type;
    if (key) GenericIf::throwBadIndexAttrException(F::name);
    if (op.opId == AttributeOp::get) {
      T const copy = F::of(value_);
      return Builtin<T>::_fwkType()->genericIf(&copy, this->isConst());
    }
    if (op.opId == AttributeOp::set && F::settable) {
      if (!newValue) GenericIf::throwTypeException(F::name);
      T const* given = static_cast<T const*>(newValue->voidPtrIs(Builtin<T>::_fwkType()));
      V changed = value_;
      F::of(changed) = *given;
      checkValue(changed);
      value_ = changed;
      return Ptr<GenericIf>();
    }
    GenericIf::throwOpNotSupportedException(F::name, op.opId, false);
  }
};

// The argument-list constructor: the empty list gives the zero value; a value type with a
// constructor argument takes at most that one, of its field's built-in type.
template <class V, class Handle>
Ptr<GenericIf> valueFromList(Ptr<GenericIf const> const& arguments) {
  if (!arguments || !dynamic_cast<GenericIf::List_ const*>(arguments.ptr())) {
    GenericIf::throwTypeException("Zel::GenericIf::List_");
  }
  GenericIf::List const list = *static_cast<GenericIf::List const*>(arguments->voidPtrIs(GenericIf::List::_fwkType()));
  if (list.empty()) return Handle::GenericIf_Is(V(), false);
  using F = FirstField<V>;
  if constexpr (V::ZelFields::count != 1) {
    GenericIf::throwUnknownArgException(V::zelBareName);
  } else {
    Ptr<GenericIf const> const first = list.at(0);
    if (!first) GenericIf::throwTypeException(F::name);
    using T = typename F::Type;
    T const given = *static_cast<T const*>(first->voidPtrIs(Builtin<T>::_fwkType()));
    if (list.size() > 1) GenericIf::throwUnknownArgException(V::zelBareName);
    V const value(given);
    checkTextLimit(value);
    return Handle::GenericIf_Is(value, false);
  }
}

// Enters one attribute descriptor in a type object's table and queue.
void typeAttributeIs(ZelType* type, char const* name, ZelType* attributeType, ZelType* keyType, AttributeId id,
                     AttrKind const& kind);

template <class V, class Handle>
class ValueType : public CopyType<V, Handle> {
public:
  explicit ValueType(char const* bareName) : CopyType<V, Handle>(bareName, nullptr) {
    this->referencesLeak();  // a type object lives for the whole process
    // An imported type is registered by nobody: its type object lists its attributes itself.
    if constexpr (V::zelListsAttributes) {
      AttrKind const& field = V::zelTextForm == TextForm::record ? AttrKinds::recordField : AttrKinds::constructorValue;
      forEachIn<typename V::ZelFields>([&]<class F>(F) {
        typeAttributeIs(this, F::name, Builtin<typename F::Type>::_fwkType(), nullptr, F::id, field);
      });
      forEachIn<typename V::ZelAliases>([&]<class A>(A) {
        typeAttributeIs(this, A::name, Builtin<typename A::Type>::_fwkType(), nullptr, A::id, AttrKinds::alias);
      });
      forEachIn<typename V::ZelConstants>([&]<class C>(C) {
        typeAttributeIs(this, C::name, Builtin<typename C::Type>::_fwkType(), nullptr, C::id, AttrKinds::constant);
      });
      forEachIn<typename V::ZelKeyed>([&]<class K>(K) {
        typeAttributeIs(this, K::name, Builtin<typename K::Type>::_fwkType(), K::keyType(), K::id, AttrKinds::keyedValue);
      });
    }
  }
};

} // namespace Zel::Runtime
