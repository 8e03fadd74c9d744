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

  template <class Handle>
  static constexpr std::array<Reflection<Handle>, 1> reflections(char const* name) {
    return {{{id, name, &getOnly<Handle>}}};
  }

  // Get only: any other operation is refused.
  template <class Handle>
  static Ptr<GenericIf> getOnly(Handle& handle, GenericIf::AttributeOp const& op, Ptr<GenericIf> const&,
                                char const* name) {
    if (op.opId != GenericIf::AttributeOp::get) GenericIf::throwOpNotSupportedException(name, op.opId, false);
    Type const copy = read(*handle.recordRaw());
    return Reflected<Type>::handle(copy, handle.isConst());
  }

  static void registered(Registration& registration, char const* name) {
    registration.attr(name, WireKind<Type>::type(), nullptr, AttrKinds::constructorValue, id);
  }
};

} // namespace Zel::Runtime
