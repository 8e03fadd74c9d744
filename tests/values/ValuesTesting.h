// Helpers of the value-type tests: built-in handles, values read back from handles, and the kind and
// message of what a call raises.
#pragma once

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <cstdint>
#include <string>

namespace ValuesTesting {

using HandlePtr = Zel::Ptr<Zel::GenericIf>;
using Op = Zel::GenericIf::AttributeOp;

inline Zel::ZelType* u16Type() { return Zel::Builtin<unsigned short>::_fwkType(); }
inline Zel::ZelType* boolType() { return Zel::Builtin<bool>::_fwkType(); }

inline HandlePtr u16Handle(std::uint16_t value) { return u16Type()->genericIf(&value, false); }
inline HandlePtr boolHandle(bool value) { return boolType()->genericIf(&value, false); }

template <class T>
T heldBy(Zel::GenericIf const& handle, Zel::ZelType const* type) {
  return *static_cast<T const*>(handle.voidPtrIs(Zel::Ptr<Zel::ZelType const>(type)));
}

inline std::uint16_t u16Of(HandlePtr const& handle) { return heldBy<std::uint16_t>(*handle, u16Type()); }
inline bool boolOf(HandlePtr const& handle) { return heldBy<bool>(*handle, boolType()); }

// "Kind: message" of what `run` raises, so that a table can expect both at once.
template <class Run>
std::string raised(Run&& run) {
  try {
    run();
  } catch (Zel::ConstException const& e) {
    return "const: " + e.message();
  } catch (Zel::TypeException const& e) {
    return "type: " + e.message();
  } catch (Zel::BadIndexAttrException const& e) {
    return "bad index: " + e.message();
  } catch (Zel::UnknownArgException const& e) {
    return "unknown arg: " + e.message();
  } catch (Zel::UnknownAttrException const& e) {
    return "unknown attr: " + e.message();
  } catch (Zel::OpNotSupportedException const& e) {
    return "not supported: " + e.operand() + " " + std::to_string(e.opId()) + (e.isConst() ? " true" : " false");
  } catch (Zel::RangeException const& e) {
    return "range: " + e.message();
  } catch (Zel::Exception const& e) {
    return "other: " + e.message();
  }
  return "nothing";
}

} // namespace ValuesTesting
