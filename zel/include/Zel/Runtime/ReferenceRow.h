// A settable entity reference: a settable value held as Zel::Ptr<T>. It travels as the referenced
// entity's identifier and reflects as the entity's own handle (WireKind.h, by its type); a received
// reference also puts the adapter's message channel in mode 1, as a received string does.
//
//   RecordReference<&R::x_, id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
//
// A reference among the constructor arguments is a RecordArg of type Zel::Ptr<T>.
#pragma once

#include <Zel/Runtime/SettableRow.h>

namespace Zel::Runtime {

// The entity is resolved (and type-tested) first, then the mode is set, then the value applied.
struct ReferenceDecoding {
  template <class Adapter, class Data>
  static void decoded(Adapter& adapter, NboAttrLog::In& input, bool own, unsigned int, WrappedValue const&,
                      void const* row) {
    Data const& data = *static_cast<Data const*>(row);
    typename Data::Type const value = receivedValue<typename Data::Type>(input, adapter);
    if (adapter.msgChannel()) adapter.msgChannel()->modeIs(1);
    receivedApply(adapter, value, own, data);
  }
};

template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn>
using RecordReference = RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn, ReferenceDecoding>;

} // namespace Zel::Runtime
