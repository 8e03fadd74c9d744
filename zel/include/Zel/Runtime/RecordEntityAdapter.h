// The attribute-log adapter of an entity type held by reference (a schema `entity`): it writes the
// entity's creation record (its type path, its name, its identifier), so that a record naming the
// entity by reference finds it on the peer, where the type object makes it again by name.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Entity.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/StreamAdapter.h>

namespace Zel::Runtime {

template <class E>
class NamedEntityAdapter : public Entity::ZelNboAttrLogSa {
public:
  using Entity::ZelNboAttrLogSa::ZelNboAttrLogSa;

  void doSerializeOrphan() override {
    Ptr<NboAttrLog::Out> const out = nboAttrLogOut();
    Ptr<Entity> const entity(zelNotifierEntity());
    if (!out || !entity) return;
    creationRecordOpen(out, E::zelFullName, nullptr);
    out << entity->name().string();
    creationRecordClose(out, entityId());
    doThis();
  }
};

// The entity's adapter on `out`: the existing one with its notification bits brought to `mask` when it
// is of the entity's own adapter class; otherwise (e.g. a plain one the entity base made) that one goes
// and a new one, which can write the entity's creation record, takes its place.
template <class E>
ValidPtr<Entity::ZelNboAttrLogSa> namedEntityAdapterIs(E& entity, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                      unsigned int n, Ptr<NboAttrLog::Out> const& out, PtrInterface* p) {
  if (!out) throwRangeException("null ValidPtr");
  Ptr<Entity::ZelNboAttrLogSa> const existing = entity.zelNboAttrLogSa(Ptr<NboAttrLog::Out const>(out));
  if (existing && dynamic_cast<NamedEntityAdapter<E>*>(existing.ptr())) {
    auto const bits = PtrInterface::NotifieeConst::Zel_BitSet::notificationBitMask();
    if ((existing->zel_bitSet() & bits) != mask) existing->notificationFlagsIs(mask);
    return ValidPtr<Entity::ZelNboAttrLogSa>(existing);
  }
  if (existing) entity.zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const>(out));
  Ptr<Entity::ZelNboAttrLogSa> const adapter(new NamedEntityAdapter<E>(mask, n, out, p));
  adapter->notifierIs(Ptr<PtrInterface const>(&entity));
  adapter->hasNotificationActiveIs(true);
  return ValidPtr<Entity::ZelNboAttrLogSa>(adapter);
}

} // namespace Zel::Runtime
