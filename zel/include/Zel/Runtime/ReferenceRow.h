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

template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn>
struct RecordReference : RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn> {
  using Type = typename RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn>::Type;

  template <class Adapter>
  static constexpr std::array<Decoder<Adapter>, 1> decoders() {
    return {{{attrId, &decode<Adapter>}}};
  }

  // The entity is resolved (and type-tested) first, then the mode is set, then the value applied.
  template <class Adapter>
  static void decode(Adapter& adapter, NboAttrLog::In& input, bool own, unsigned int, WrappedValue const&) {
    Type const value = receivedValue<Type>(input, adapter);
    if (adapter.msgChannel()) adapter.msgChannel()->modeIs(1);
    receivedApply(adapter, value, own, mutatorFn, writerFn);
  }
};

} // namespace Zel::Runtime
