// The only test support that reaches below the generated API into the record runtime
// (Zel/Runtime/): a level built by hand over the Holder record, to watch what a level hands to the
// level below it; the runtime's attach of a child by attribute name, whose answer the type object
// does not pass on; and the class of adapter an entity held by reference gets.
#pragma once

#include <support/HolderRecord.h>

#include <Zel/Runtime/Record.h>
#include <Zel/Runtime/RecordEntityAdapter.h>

namespace qurveltest {

// Whether the type object of Holder's level attaches `child` by the attribute `attr` names (false:
// not a child of this level, the base type's to handle).
inline bool holderAttachesChild(Zel::Ptr<Zel::ZelAttr const> const& attr, Zel::Ptr<Zel::PtrInterface> const& child,
                                Zel::Ptr<Zel::NboAttrLog::Out> const& out) {
  return Zel::Runtime::childAttrLogFor<Holder>(attr, child, out);
}

// Whether `adapter` is the adapter class the runtime makes for an entity of type E held by reference.
template <class E>
bool isNamedEntityAdapter(Zel::Entity::ZelNboAttrLogSa* adapter) {
  return dynamic_cast<Zel::Runtime::NamedEntityAdapter<E>*>(adapter) != nullptr;
}

// Holder's adapter with freeResyncState watched.
struct WatchingHolderAdapter : Holder::ZelNboAttrLogSa {
  using Holder::ZelNboAttrLogSa::ZelNboAttrLogSa;
  void freeResyncState(Zel::Ptr<Zel::NboAttrLog::FlowOut> const& flowOut) override {
    ++released;
    Holder::ZelNboAttrLogSa::freeResyncState(flowOut);
  }
  int released = 0;
};

// A level over Holder with one constructor argument of its own (tier, 500), whose adapter's level
// below is the watching one.
class Upper : public Holder {
public:
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  struct ZelTable;
  using ZelBase = Holder;
  static constexpr char const* zelFullName = "Test::Upper";
  Upper() : Holder(Zel::Name("upper"), 7) {}
  std::uint8_t tier_ = 3;
};

class Upper::NotifieeConst : public Holder::NotifieeConst {};
class Upper::Notifiee : public Upper::NotifieeConst {};

class Upper::ZelNboAttrLogSa
    : public Zel::Runtime::RecordAdapter<Upper, Upper::ZelNboAttrLogSa, WatchingHolderAdapter> {
public:
  class ZelNboAttrLogSaAdapter_
      : public Zel::Runtime::ServingReactor<Upper, Upper::Notifiee, Upper::ZelNboAttrLogSa,
                                            Zel::Runtime::ServedAt::placement> {
  public:
    using ServingReactor::ServingReactor;
  };
  class FlowOut
      : public Zel::Runtime::RecordFlowOut<Upper, Zel::Runtime::DirtyBitSet<32>, Holder::ZelNboAttrLogSa::FlowOut> {
  public:
    using RecordFlowOut::RecordFlowOut;
  };
  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<Upper> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
      : RecordAdapter(mask, record, n, out, p) {
    zelAttach(record);
  }
};

struct Upper::ZelTable {
  using tier = Zel::Runtime::RecordArg<&Upper::tier_, 500>;
  using Attributes = Zel::Runtime::RecordAttributes<tier>;
  static constexpr char const* names[] = {"tier"};
};

} // namespace qurveltest
