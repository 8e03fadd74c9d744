// The type object of a record level: its name and base type, handles on a record or from a text,
// records made from a creation record, and the adapters of owned children (each row's
// childAttrLogFor hook); and the record's registration. A generated level derives
// R::_Type : RecordType<R, R::GenericIf_>.
#pragma once

#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

namespace Zel::Runtime {

// The registration of a record: every level's constructor arguments, the copies of the base type's
// attributes, zelHasAttrLogInterface, then the own rows, on the open type.
template <class Record>
void recordRegistered(Registration& registration) {
  static constexpr auto names = creationNames<Record>();
  []<class... A, std::size_t... I>(Registration& on, RowList<A...>, std::index_sequence<I...>) {
    (on.constructorArg(names[I], WireKind<typename A::Type>::typeName()), ...);
  }(registration, CreationRows<Record>{}, std::make_index_sequence<CreationRows<Record>::size>());
  registration.baseAttributes();
  registration.attrLogInterface();
  rowsRegistered<Record>(registration);
}

// childAttrLogIs for the rows of one level: false when no row of Record has that attribute.
template <class Record>
bool childAttrLogFor(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child, Ptr<NboAttrLog::Out> const& out) {
  if (!attr) return false;
  Name const& name = attr->name();
  bool found = false;
  forEachRow<Record>([&]<class A>(A, char const* rowName) {
    found = found || A::template childAttrLogFor<Record>(name, rowName, child, out);
  });
  return found;
}

template <class Record>
ZelType* recordBaseType() {
  if constexpr (RecordLevel<typename Record::ZelBase>) {
    return Record::ZelBase::_fwkType();
  } else {
    return Entity::_fwkType();
  }
}

template <class Record, class Handle>
class RecordType : public ZelType {
public:
  explicit RecordType(char const* bareName) : ZelType(Name(bareName), nullptr, recordBaseType<Record>(), ZelTypeFlags()) {}

  using ZelType::genericIf;
  using ZelType::newEntity;

  // Any object of another type gives a handle on no record.
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    return Handle::make(Ptr<Record>(dynamic_cast<Record*>(object)), isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    Ptr<Record> const record = strepToValue<Ptr<Record>>(text);
    return Handle::make(record, isConst);
  }
  // A record made by name (a directory) is made from a name, and from a reflection list of one.
  Ptr<Entity> newEntity(Name const& name, Dir* dir) const override {
    if constexpr (Record::zelMadeByName) {
      return Ptr<Entity>(madeByName<Record>(name));
    } else {
      return ZelType::newEntity(name, dir);
    }
  }
  Ptr<GenericIf> genericIf(GenericIf const* arguments, bool isConst) const override {
    if constexpr (Record::zelMadeByName) {
      return Handle::genericIfListConstructor(Ptr<GenericIf const>(arguments));
    } else {
      return ZelType::genericIf(arguments, isConst);
    }
  }
  // From section 3 of a creation record: every level's constructor arguments in order.
  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, Zel_BitSet, unsigned int, PtrInterface*) const override {
    if (!in) throwRangeException("null ValidPtr");
    return Ptr<Entity>(recordFromCreation<Record>(*in));
  }
  // An owned child's adapter: this level's rows here, any other the base type's.
  void childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child,
                      Ptr<NboAttrLog::Out> const& out) const override {
    if (childAttrLogFor<Record>(attr, child, out)) return;
    ZelType::childAttrLogIs(attr, child, out);
  }
};

} // namespace Zel::Runtime
