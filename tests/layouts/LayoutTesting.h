// Shared by the layout tests: handles made through a layout's type object, and raised messages.
#pragma once

#include <HalQurvel.h>

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <cstdint>
#include <string>

namespace LayoutTesting {

using Op = Zel::GenericIf::AttributeOp;
using Handle = Zel::Ptr<Zel::GenericIf>;
using ConstHandle = Zel::Ptr<Zel::GenericIf const>;

template <class T>
T valueOf(Zel::Ptr<Zel::GenericIf const> const& handle, Zel::ZelType const* type) {
  return *static_cast<T const*>(handle->voidPtrIs(type));
}

inline std::uint16_t u16Of(ConstHandle const& handle) {
  return valueOf<std::uint16_t>(handle, Zel::Builtin<unsigned short>::_fwkType());
}

inline Handle u16Handle(std::uint16_t v) { return Zel::Builtin<unsigned short>::_fwkType()->genericIf(&v, false); }
inline Handle boolHandle(bool v) { return Zel::Builtin<bool>::_fwkType()->genericIf(&v, false); }
inline Handle u2Handle(unsigned lane) {
  U2 const key(lane);
  return U2::_fwkType()->genericIf(&key, false);
}
inline Handle rangeHandle(std::uint16_t lower, std::uint16_t upper) {
  Hal::BitRange const range(lower, upper);
  return Hal::BitRange::_fwkType()->genericIf(&range, false);
}

// A handle on `image` of the layout whose type object is given, made from its argument list; the
// const form through the text maker.
inline Handle layoutHandle(Zel::ZelType const* type, std::uint16_t image) {
  Handle list = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{u16Handle(image)});
  return type->genericIf(list.ptr(), false);
}
inline Handle constLayoutHandle(Zel::ZelType const* type, std::uint16_t image) {
  return type->genericIf(Zel::String8(std::to_string(image)), true);
}

inline std::uint16_t imageOf(Handle const& layout) { return u16Of(layout->attributeOp(Op(2, Op::get), nullptr, nullptr)); }

using Zel::Testing::raised;

} // namespace LayoutTesting
