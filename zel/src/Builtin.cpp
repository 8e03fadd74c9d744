// The framework's own type objects: the plain values, Name, String8, Entity, PtrInterface and the
// reflection argument list. Each is made on first use, bound to its full path and never freed.
#include <Zel/GenericIf.h>
#include <Zel/Runtime/AttributeKinds.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <limits>
#include <string>
#include <type_traits>

namespace Zel {

namespace {

template <class T> struct BuiltinTraits;
template <> struct BuiltinTraits<bool> {
  static constexpr char const* bareName = "bool";
  static constexpr char const* fullPath = "bool";
};
template <> struct BuiltinTraits<unsigned char> {
  static constexpr char const* bareName = "U8";
  static constexpr char const* fullPath = "U8";
};
template <> struct BuiltinTraits<unsigned short> {
  static constexpr char const* bareName = "U16";
  static constexpr char const* fullPath = "U16";
};
template <> struct BuiltinTraits<unsigned int> {
  static constexpr char const* bareName = "U32";
  static constexpr char const* fullPath = "U32";
};
template <> struct BuiltinTraits<double> {
  static constexpr char const* bareName = "double";
  static constexpr char const* fullPath = "double";
};
template <> struct BuiltinTraits<String8> {
  static constexpr char const* bareName = "String";
  static constexpr char const* fullPath = "Zel::String";
};
template <> struct BuiltinTraits<Name> {
  static constexpr char const* bareName = "Name";
  static constexpr char const* fullPath = "Zel::Name";
};

template <class T> ZelType* valueTypeOf();

// The text parser of a plain value; unsigned numbers must fit the type.
template <class T>
T parseWhole(String8 const& text) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, String8> ||
                std::is_same_v<T, Name>) {
    return strepToValue<T>(text);
  } else {
    unsigned long long const number = strepToValue<unsigned long long>(text);
    if (number > std::numeric_limits<T>::max()) {
      throwRangeException(std::string(BuiltinTraits<T>::bareName) + "::value out of range");
    }
    return static_cast<T>(number);
  }
}

// A handle on a copy of one plain value.
template <class T>
class ValueGenericIf : public GenericIf {
public:
  ValueGenericIf(T value, bool isConst) : GenericIf(isConst), value_(std::move(value)) {}

  T const& value() const { return value_; }

  ZelType const* type() const override { return valueTypeOf<T>(); }

  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    if (type.ptr() != valueTypeOf<T>()) throwTypeException(BuiltinTraits<T>::bareName);
    return const_cast<T*>(&value_);
  }

  AttributeId attributeId(String8 name) const override {
    if (name.stdString() == "value") return 0;
    return GenericIf::attributeId(std::move(name));
  }

  // Id 0: code 0 gives a copy, 100 compares with a handle of the same type, 128 replaces the value.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override {
    checkModifiable(op);
    if (op.attributeId != 0) return GenericIf::attributeOp(op, key, value);
    switch (op.opId) {
    case AttributeOp::get:
      return new ValueGenericIf(value_, isConst());
    case AttributeOp::equality: {
      if (!key) throwTypeException("zelOpArg");
      T const& other = *static_cast<T const*>(key->voidPtrIs(Ptr<ZelType const>(valueTypeOf<T>())));
      bool const equal = other == value_;
      return Builtin<bool>::_fwkType()->genericIf(&equal, isConst());
    }
    case AttributeOp::set: {
      if (!value) throwTypeException("value");
      value_ = *static_cast<T const*>(value->voidPtrIs(Ptr<ZelType const>(valueTypeOf<T>())));
      return Ptr<GenericIf>();
    }
    default:
      throwOpNotSupportedException("value", op.opId, false);
    }
  }

  String8 strRep() const override { return valueToStrep(value_); }

  Ptr<GenericIf> clone() override { return new ValueGenericIf(value_, isConst()); }

private:
  T value_;
};

template <class T>
class ValueType : public ZelType {
public:
  ValueType() : ZelType(Name(BuiltinTraits<T>::bareName), nullptr, nullptr, ZelTypeFlags()) {}

  // A copy of the value at the address; the zero value for null.
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return new ValueGenericIf<T>(value ? *static_cast<T const*>(value) : T(), isConst);
  }

  // Zero or one item of this type; the handle is always modifiable.
  Ptr<GenericIf> genericIf(GenericIf const* arguments, bool) const override {
    auto const* list = dynamic_cast<GenericIf::List_ const*>(arguments);
    if (!list) GenericIf::throwTypeException("Zel::GenericIf::List_");
    GenericIf::List const items =
        *static_cast<GenericIf::List const*>(list->voidPtrIs(Ptr<ZelType const>(GenericIf::List::_fwkType())));
    if (items.empty()) return new ValueGenericIf<T>(T(), false);
    if (!items[0]) GenericIf::throwTypeException("value");
    T const value = *static_cast<T const*>(items[0]->voidPtrIs(Ptr<ZelType const>(this)));
    if (items.size() > 1) GenericIf::throwUnknownArgException(BuiltinTraits<T>::bareName);
    return new ValueGenericIf<T>(value, false);
  }

  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return new ValueGenericIf<T>(parseWhole<T>(text), isConst);
  }
};

// Makes a type object of a plain value type the first time: kind flags and its one attribute.
template <class T>
ZelType* makeValueType() {
  auto* type = new ValueType<T>();
  type->referencesLeak();
  type->isValueIs(true);
  type->hasGenericIfSupportIs(true);
  type->sizeIs(static_cast<unsigned int>(sizeof(T)));
  ZelType::typeNodeIs(type, Name(BuiltinTraits<T>::fullPath));
  return type;
}

template <class T>
ZelType* valueTypeOf() {
  static ZelType* const type = makeValueType<T>();
  return type;
}

class EntityType : public ZelType {
public:
  EntityType() : ZelType(Name("Entity"), nullptr, nullptr, ZelTypeFlags()) {}

  // A handle on the entity; an object of another class gives a handle on none.
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return new GenericIfEntity(Ptr<Entity>(dynamic_cast<Entity*>(object)), isConst);
  }
  // The entity the text names; a handle on none when there is none.
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return new GenericIfEntity(strepToValue<Ptr<Entity>>(text), isConst);
  }
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return new GenericIfEntity(Ptr<Entity>(const_cast<Entity*>(static_cast<Entity const*>(value))), isConst);
  }
};

class PtrInterfaceType : public ZelType {
public:
  PtrInterfaceType() : ZelType(Name("PtrInterface"), nullptr, nullptr, ZelTypeFlags()) {}

  // Objects without a type of their own: entities still get an entity handle.
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    if (auto* entity = dynamic_cast<Entity*>(object)) return Entity::_fwkType()->genericIf_(entity, isConst);
    return Ptr<GenericIf>();
  }
};

class ListType : public ZelType {
public:
  ListType() : ZelType(Name("List"), nullptr, nullptr, ZelTypeFlags()) {}

  // A copy of the list at the address; an empty list for null.
  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    return new GenericIf::List_(value ? *static_cast<GenericIf::List const*>(value) : GenericIf::List(), isConst);
  }
};

ZelType* makePtrInterfaceType() {
  auto* type = new PtrInterfaceType();
  type->referencesLeak();
  type->hasGenericIfSupportIs(true);
  ZelType::typeNodeIs(type, Name("Zel::PtrInterface"));
  return type;
}

// Entity's attributes are built here, not by a registration: the registrations of derived entity
// types copy them whether or not an introspection handler is active.
ZelType* makeEntityType() {
  auto* type = new EntityType();
  type->referencesLeak();
  type->isEntityIs(true);
  type->hasGenericIfSupportIs(true);
  type->sizeIs(static_cast<unsigned int>(sizeof(Entity)));
  ZelType::typeNodeIs(type, Name("Zel::Entity"));
  Ptr<ZelAttr> name = new ZelAttr(Name("name"), Ptr<ZelType>(Name::_fwkType()), type, nullptr, nullptr,
                                  Runtime::AttrKinds::constructorValue.flags, GenericIfEntity::nameId);
  name->introspectionFlagsIs(ZelAttr::ZelAttrIntrospectionFlags(Runtime::AttrKinds::constructorValue.introspection));
  type->attributeQEnq(name);
  Ptr<ZelAttr> channel = new ZelAttr(Name("zelNboAttrLogSaForMsgChannel"), Ptr<ZelType>(PtrInterface::_fwkType()),
                                     type, nullptr, nullptr, Runtime::AttrKinds::attrLogInterface.flags,
                                     GenericIfEntity::zelNboAttrLogSaForMsgChannelId);
  type->attributeQEnq(channel);
  return type;
}

ZelType* makeListType() {
  auto* type = new ListType();
  type->referencesLeak();
  type->isValueIs(true);
  type->hasGenericIfSupportIs(true);
  ZelType::typeNodeIs(type, Name("Zel::GenericIf::List"));
  return type;
}

} // namespace

ZelType* Builtin<bool>::_fwkType() { return valueTypeOf<bool>(); }
ZelType* Builtin<unsigned char>::_fwkType() { return valueTypeOf<unsigned char>(); }
ZelType* Builtin<unsigned short>::_fwkType() { return valueTypeOf<unsigned short>(); }
ZelType* Builtin<unsigned int>::_fwkType() { return valueTypeOf<unsigned int>(); }
ZelType* Builtin<double>::_fwkType() { return valueTypeOf<double>(); }
ZelType* Builtin<String8>::_fwkType() { return valueTypeOf<String8>(); }

ZelType* Name::_fwkType() { return valueTypeOf<Name>(); }
ZelType* Builtin<Name>::_fwkType() { return valueTypeOf<Name>(); }

ZelType* PtrInterface::_fwkType() {
  static ZelType* const type = makePtrInterfaceType();
  return type;
}

ZelType* Entity::_fwkType() {
  static ZelType* const type = makeEntityType();
  return type;
}

ZelType* GenericIf::List::_fwkType() {
  static ZelType* const type = makeListType();
  return type;
}

} // namespace Zel
