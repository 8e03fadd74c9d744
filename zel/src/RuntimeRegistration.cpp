#include <Zel/Runtime/Registration.h>

namespace Zel::Runtime {

Registration::Registration(bool& registered) {
  if (registered) return;
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  if (!reactor || !reactor->hasActiveHandler()) return;
  registered = true;
  reactor_ = reactor;
}

void Registration::nameSpace(char const* name) { reactor_->handleNameSpace(name); }

void Registration::type(Ptr<ZelType> const& type, Ptr<ZelType> const& base, unsigned int size, TypeKind kind) {
  type_ = type;
  base_ = base;
  reactor_->handleType(type, base);
  type->sizeIs(size);
  if (kind == TypeKind::entity) {
    type->isEntityIs(true);
  } else {
    type->isValueIs(true);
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
    Ptr<ZelAttr> const copy = at->cloneForType(type_);
    type_->attributeQEnq(copy);
    reactor_->handleAttr(copy);
    reactor_->handleAttrContextExit();
  }
}

void Registration::attr(char const* name, Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                        ZelAttr::AttrFlags const& flags, unsigned int introspectionFlags, AttributeId id) {
  reactor_->defNoninstantiatingAttr(type_, Name(name), attrType, keyType, flags,
                                    ZelAttr::ZelAttrIntrospectionFlags(introspectionFlags), id);
}

void Registration::valueAttribute() {
  Ptr<ZelAttr> const value = type_->type_Attr()->attr(Name("value"));
  type_->valAttrIs(value.ptr());
}

void Registration::scopeExit() {
  type_ = nullptr;
  base_ = nullptr;
  reactor_->handleScopeExit();
}

ZelAttr* attributeHandle(ZelType* type, char const* name) {
  // The table holds the descriptor for as long as the type object lives; the handle does not count.
  Ptr<ZelAttr> const found = type->type_Attr()->attr(Name(name));
  return found.ptr();
}

} // namespace Zel::Runtime
