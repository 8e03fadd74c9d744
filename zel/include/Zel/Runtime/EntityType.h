// Runtime of the type object of an entity type held by reference: creation by name, and from a
// creation record, whose section 3 carries the name.
#pragma once

#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Type.h>

namespace Zel::Runtime {

template <class E>
class EntityType : public ZelType {
public:
  explicit EntityType(char const* bareName)
      : ZelType(Name(bareName), nullptr, Entity::_fwkType(), ZelTypeFlags()) {}

  Ptr<Entity> newEntity(Name const& name, Dir*) const override { return Ptr<Entity>(new E(name)); }

  Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, Zel_BitSet, unsigned int, PtrInterface*) const override {
    return Ptr<Entity>(new E(Name(in->nextString())));
  }
};

} // namespace Zel::Runtime
