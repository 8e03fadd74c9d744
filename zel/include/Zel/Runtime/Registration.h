// Runtime of a module's registration function and load-time set-up.
//
// A generated registration function is one Registration object and a list of thin calls, one per
// declaration, in the order the module declares its types:
//
//     static bool registered = false;
//     Zel::Runtime::Registration registration(registered);
//     if (!registration.active()) return;
//     Zel::Ptr<Zel::ZelType> const phyChipId = Hardware::Qurvel::PhyChipId::_fwkType();
//     registration.nameSpace("Hardware");
//     registration.type(phyChipId, nullptr, sizeof(Hardware::Qurvel::PhyChipId), TypeKind::value);
//     registration.constructorArg("value", "U16");
//     registration.attr("value", Zel::Builtin<unsigned short>::_fwkType(), nullptr,
//                       Zel::Runtime::AttrKinds::constructorValue, 2);
//     registration.valueAttribute();
//     registration.scopeExit();
//
// The run-once flag is set before the first type accessor runs, so an accessor that calls the
// registration function again (its type object not made yet) returns at once and makes its object.
// A registration nested inside another (an attribute type of another module) is an object of its
// own, with its own open type. Nothing is caught: an exception leaves the flag set.
//
// Self-listing. The records of a module that stands for another library's (an imported module) are
// registered by nobody, yet derived types copy their attributes. Their module's function runs the
// same calls on a self-listing Registration: it enters the same facts in the type objects, without
// a handler and without telling the reactor anything.
#pragma once

#include <Zel/Declarations.h>
#include <Zel/Ptr.h>
#include <Zel/Runtime/AttributeKinds.h>
#include <Zel/Type.h>

#include <cstdint>
#include <span>

namespace Zel::Runtime {

enum class TypeKind { value, enumeration, entity };

class Registration {
public:
  // Opens the frame: the handler test and the run-once flag. Inactive when the module is registered
  // already (no framework call at all) or when no handler is active (the flag stays clear, so a
  // later call tries again).
  explicit Registration(bool& registered);
  struct SelfListing {};
  static constexpr SelfListing selfListing{};
  // Opens a self-listing: active once per flag, whatever the handler.
  Registration(bool& listed, SelfListing);
  Registration(Registration const&) = delete;
  Registration& operator=(Registration const&) = delete;

  bool active() const { return bool(reactor_) || listing_; }

  // A (name, type name) pair of constructor arguments.
  struct Argument {
    char const* name;
    char const* typeName;
  };

  // After the accessor of an entity type: the two const member-function pointers of its Ptr.
  template <class T>
  static void forcePointerAccess() {
    T& (Ptr<T>::*const star)() const = &Ptr<T>::operator*;
    forcePointerAccessH(&star);
    T* (Ptr<T>::*const arrow)() const = &Ptr<T>::operator->;
    forcePointerAccessH(&arrow);
  }

  void nameSpace(char const* name);
  // Opens the type's scope and gives its size, kind and reflection support.
  void type(Ptr<ZelType> const& type, Ptr<ZelType> const& base, unsigned int size, TypeKind kind);
  void constructorArg(char const* name, char const* typeName);
  // Declares every attribute of the open type's base again on the open type.
  void baseAttributes();
  // Declares one own attribute of the open type; the reactor enters the descriptor (a self-listing
  // enters the same descriptor itself).
  void attr(char const* name, Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType, AttrKind const& kind,
            AttributeId id);
  // Declares an owned child of the open type on its attribute table: any attribute of that name is
  // removed first, then the child's type object is fetched (its module's registration may run
  // here, nested), the child attribute made with the arguments the child is created from, and
  // entered in the open type.
  void ownedChild(char const* name, ZelType* (*childType)(), AttributeId id, std::span<Argument const> arguments);
  // Declares a collection of the open type on its attribute table: its elements' type (fetched as the
  // child's is), the key attribute of that name (the open type's own, copied from its base), the key
  // type Zel::Name and the arguments its elements are made from.
  void collection(char const* name, ZelType* (*elementType)(), AttributeId id, char const* keyName,
                  std::span<Argument const> arguments);
  // Declares a collection of references of the open type, as a collection (without the arguments:
  // its records are made elsewhere) with the given introspection flags; the type's default
  // collection when `isDefault`.
  void references(char const* name, ZelType* (*elementType)(), AttributeId id, char const* keyName,
                  unsigned int introspection, bool isDefault);
  // Declares zelHasAttrLogInterface, which every entity type has, on the open type.
  void attrLogInterface();
  // Names the open type's attribute "value" as its value attribute (null when it has none).
  void valueAttribute();
  // Closes the innermost scope: the open type, or a namespace.
  void scopeExit();

private:
  // An attribute of a record held by the open type, made on its attribute table in place of any of
  // that name, with the arguments its records are made from; entered and announced by the caller.
  Ptr<ZelAttr> heldRecordAttr(Ptr<ZelType> const& type, char const* name, ZelType* (*heldType)(), ZelAttr* key,
                              AttrKind const& kind, AttributeId id, std::span<Argument const> arguments);
  // The same, keyed by the name: the key attribute (the open type's own), key type and key name set.
  Ptr<ZelAttr> keyedRecordAttr(Ptr<ZelType> const& type, char const* name, ZelType* (*heldType)(),
                               char const* keyName, AttrKind const& kind, AttributeId id,
                               std::span<Argument const> arguments);
  void attrEntered(Ptr<ZelType> const& type, Ptr<ZelAttr> const& attr);

  Ptr<IntrospectionReactor> reactor_;  // null when self-listing
  bool listing_ = false;
  Ptr<ZelType> type_;  // the open type, null between types
  Ptr<ZelType> base_;
};

// Load time: the descriptor of a type's attribute, as the plain handle an attribute-log writer keeps
// for its read-only error (null when the type has no such attribute).
ZelAttr* attributeHandle(ZelType* type, char const* name);

} // namespace Zel::Runtime
