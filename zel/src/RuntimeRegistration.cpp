/*
 * Enters type descriptions in the ZelType tables and, when an introspection reactor with an active
 * handler exists, reports them to it as well. A caller opens a scope with nameSpace or type, adds
 * constructor arguments and attributes to the open type, and closes it with scopeExit. reactor_
 * decides whether calls are reported, while type_ and base_ carry the open type from call to call,
 * so type must run before the methods that add to it.
 */
#include <Zel/Runtime/Registration.h>

namespace Zel::Runtime {

Registration::Registration(bool& registered) {
  if (registered) return;
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  // registered stays false when nobody listens, so a later construction can still report the type
  // once a handler is active.
  if (!reactor || !reactor->hasActiveHandler()) return;
  registered = true;
  reactor_ = reactor;
}

Registration::Registration(bool& listed, SelfListing) {
  if (listed) return;
  // reactor_ stays null in this mode, so the calls that follow fill the type's tables and report
  // nothing.
  listed = true;
  listing_ = true;
}

void Registration::nameSpace(char const* name) {
  if (reactor_) reactor_->handleNameSpace(name);
}

void Registration::type(Ptr<ZelType> const& type, Ptr<ZelType> const& base, unsigned int size, TypeKind kind) {
  type_ = type;
  base_ = base;
  // The handler hears of the type before its size and kind are set below, so it cannot read them
  // from the type at this point.
  if (reactor_) reactor_->handleType(type, base);
  type->sizeIs(size);
  if (kind == TypeKind::entity) {
    type->isEntityIs(true);
  } else {
    type->isValueIs(true);
    // An enumeration is a value too and gets both marks.
    if (kind == TypeKind::enumeration) type->isEnumTypeIs(true);
  }
  type->hasGenericIfSupportIs(true);
}

void Registration::constructorArg(char const* name, char const* typeName) {
  type_->constructorArgNameQEnq(Name(name));
  type_->constructorArgTypeQEnq(Name(typeName));
}

void Registration::baseAttributes() {
  for (auto at = base_->attributeQIterator(); at; ++at) {
    // Each inherited attribute is cloned for the open type, so the base keeps its own descriptor.
    // This needs type to have been called with a base.
    Ptr<ZelAttr> const copy = at->cloneForType(type_);
    type_->attributeQEnq(copy);
    if (reactor_) {
      reactor_->handleAttr(copy);
      reactor_->handleAttrContextExit();
    }
  }
}

void Registration::attr(char const* name, Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                        AttrKind const& kind, AttributeId id) {
  ZelAttr::ZelAttrIntrospectionFlags const introspection(kind.introspection);
  // With a reactor, the attribute is entered through it, and the return keeps the code below from
  // entering it a second time.
  if (reactor_) {
    reactor_->defNoninstantiatingAttr(type_, Name(name), attrType, keyType, kind.flags, introspection, id);
    return;
  }
  // What the reactor would have entered.
  Ptr<ZelAttr> const attr = new ZelAttr(Name(name), attrType, type_.ptr(), nullptr, nullptr, kind.flags, id);
  if (keyType) attr->keyTypeIs(keyType);
  attr->introspectionFlagsIs(introspection);
  type_->attributeQEnq(attr);
}

Ptr<ZelAttr> Registration::heldRecordAttr(Ptr<ZelType> const& type, char const* name, ZelType* (*heldType)(),
                                          ZelAttr* key, AttrKind const& kind, AttributeId id,
                                          std::span<Argument const> arguments) {
  // The accessor may run a registration of its own, which is why the open type comes in as a
  // parameter and is not read from type_.
  Ptr<ZelType> const held(heldType());
  Ptr<ZelAttr> const attr = type->type_Attr()->attrIs(Name(name), held, key, nullptr, kind.flags, id);
  for (Argument const& argument : arguments) {
    // Names and types go into two separate queues, so both are appended in the same step to keep
    // their positions matched.
    attr->instantiatingArgNameQEnq(Name(argument.name));
    attr->instantiatingArgTypeQEnq(Name(argument.typeName));
  }
  return attr;
}

void Registration::attrEntered(Ptr<ZelType> const& type, Ptr<ZelAttr> const& attr) {
  type->attributeQEnq(attr);
  if (reactor_) {
    reactor_->handleAttr(attr);
    // Every handleAttr opens a context that needs its own exit, even though nothing is reported
    // inside it.
    reactor_->handleAttrContextExit();
  }
}

void Registration::ownedChild(char const* name, ZelType* (*childType)(), AttributeId id,
                              std::span<Argument const> arguments) {
  // The open type is held here: a registration nested in the accessor below opens types of its own.
  Ptr<ZelType> const type = type_;
  // An attribute already held under this name is removed first, so the old descriptor does not
  // stand in for the one made next.
  type->type_Attr()->attrDel(Name(name));
  Ptr<ZelAttr> const attr = heldRecordAttr(type, name, childType, nullptr, AttrKinds::ownedChild, id, arguments);
  attr->attrKindIs(AttrKinds::ownedChild.introspection);
  attrEntered(type, attr);
}

Ptr<ZelAttr> Registration::keyedRecordAttr(Ptr<ZelType> const& type, char const* name, ZelType* (*heldType)(),
                                           char const* keyName, AttrKind const& kind, AttributeId id,
                                           std::span<Argument const> arguments) {
  type->type_Attr()->attrDel(Name(name));
  // The key is looked up among the attributes the type has at this moment, so the key attribute
  // has to be registered before the collection that uses it.
  Ptr<ZelAttr> const key = type->type_Attr()->attr(Name(keyName));
  Ptr<ZelAttr> const attr = heldRecordAttr(type, name, heldType, key.ptr(), kind, id, arguments);
  attr->keyTypeIs(Ptr<ZelType>(Name::_fwkType()));
  attr->keyNameIs(Name(keyName));
  return attr;
}

void Registration::collection(char const* name, ZelType* (*elementType)(), AttributeId id, char const* keyName,
                              std::span<Argument const> arguments) {
  Ptr<ZelType> const type = type_;
  Ptr<ZelAttr> const attr = keyedRecordAttr(type, name, elementType, keyName, AttrKinds::collection, id, arguments);
  attr->elementOptionIs(false);
  attr->attrKindIs(AttrKinds::collection.introspection);
  attrEntered(type, attr);
}

void Registration::references(char const* name, ZelType* (*elementType)(), AttributeId id, char const* keyName,
                              unsigned int introspection, bool isDefault) {
  Ptr<ZelType> const type = type_;
  Ptr<ZelAttr> const attr = keyedRecordAttr(type, name, elementType, keyName, AttrKinds::references, id, {});
  attr->introspectionFlagsIs(introspection);
  attrEntered(type, attr);
  // The default is fetched back by name, which works only after the attribute has been made above.
  if (isDefault) type->defaultCollectionIs(type->type_Attr()->attr(Name(name)));
}

void Registration::attrLogInterface() {
  attr("zelHasAttrLogInterface", Builtin<bool>::_fwkType(), nullptr, AttrKinds::attrLogInterface,
       Entity::zelHasAttrLogInterfaceId);
}

void Registration::valueAttribute() {
  // Looks for an attribute named exactly "value", so that one must be entered first.
  Ptr<ZelAttr> const value = type_->type_Attr()->attr(Name("value"));
  type_->valAttrIs(value.ptr());
}

void Registration::scopeExit() {
  // The open type is dropped here, so no attribute can be added until type is called again.
  type_ = nullptr;
  base_ = nullptr;
  if (reactor_) reactor_->handleScopeExit();
}

ZelAttr* attributeHandle(ZelType* type, char const* name) {
  // The table holds the descriptor for as long as the type object lives; the handle does not count.
  Ptr<ZelAttr> const found = type->type_Attr()->attr(Name(name));
  return found.ptr();
}

} // namespace Zel::Runtime
