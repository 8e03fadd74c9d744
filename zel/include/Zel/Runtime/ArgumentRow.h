// A constructor argument: read-only after construction, one field of the creation record, readable
// through reflection. An entity reference among the arguments is one of type Zel::Ptr<T>.
//
//   RecordArg<&R::x_, id>
#pragma once

#include <Zel/GenericIf.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/Value.h>
#include <Zel/Runtime/WireKind.h>

namespace Zel::Runtime {

// An argument's constants, for its reflection (one operation per value type).
template <class Owner, class T>
struct ArgumentData {
  T Owner::* field;
};

// Get only: any other operation is refused.
template <class Handle, class Owner, class T>
Ptr<GenericIf> argumentOp(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const&, char const* name,
                          void const* row) {
  if (op.opId != GenericIf::AttributeOp::get) GenericIf::throwOpNotSupportedException(name, op.opId, false);
  return fieldReflected<T>(handle, static_cast<ArgumentData<Owner, T> const*>(row)->field);
}

template <auto field, AttributeId attrId>
struct RecordArg : RowDefaults {
  using Owner = typename MemberTraits<decltype(field)>::OwnerType;
  using Type = typename MemberTraits<decltype(field)>::Type;
  static constexpr AttributeId id = attrId;
  using Creation = RowList<RecordArg>;

  // A read by generated code counts on the record.
  static Type const& read(Owner const& record) {
    record.readCountInc();
    return record.*field;
  }

  static constexpr ArgumentData<Owner, Type> data{field};
  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 1> reflections(char const* name) {
    return {{{id, name, &argumentOp<Handle, Owner, Type>, &data}}};
  }

  static void registered(Registration& registration, char const* name) {
    registration.attr(name, WireKind<Type>::type(), nullptr, AttrKinds::constructorValue, id);
  }
};

} // namespace Zel::Runtime
