// The rows a record's case is made of (see RecordCases.h): its own notifying attributes, an attribute
// as a receiving end sees it, attribute names.
#pragma once

#include <Zel/Entity.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qurveltest {

template <class Member>
struct MemberOf;
template <class Class, class Type>
struct MemberOf<Type Class::*> {
  using Record = Class;
};

// One own notifying attribute of record R: its writer, and for a settable value a mutator call that
// changes it from its initial value, one that stores the initial value again (the type's zero value
// unless the row gives another), and a check of the changed value. A child has no such calls.
template <class R>
struct OwnAttribute {
  Zel::AttributeId id;
  char const* name;
  void (R::ZelNboAttrLogSa::*writer)();
  std::function<void(R&)> change;
  std::function<void(R&)> restore;
  std::function<bool(R const&)> changed;

  bool settable() const { return static_cast<bool>(change); }
};

template <auto mutator, auto accessor, auto writer, class V, class I = V>
auto settable(Zel::AttributeId id, char const* name, V value, I initial = I{}) {
  using R = typename MemberOf<decltype(accessor)>::Record;
  using Stored = std::decay_t<decltype((std::declval<R const&>().*accessor)())>;
  return OwnAttribute<R>{id,
                         name,
                         writer,
                         [value](R& r) { (r.*mutator)(Stored(value)); },
                         [initial](R& r) { (r.*mutator)(Stored(initial)); },
                         [value](R const& r) { return (r.*accessor)() == Stored(value); }};
}

template <class R>
OwnAttribute<R> child(Zel::AttributeId id, char const* name, void (R::ZelNboAttrLogSa::*writer)()) {
  return OwnAttribute<R>{id, name, writer, {}, {}, {}};
}

// One own attribute as the receiving end of a connection sees it: the sender's value, on the wire
// and set on the sending record, and the receiver's own value, which it writes back on the
// explicit-stream path.
template <class R>
struct ReceivedAttribute {
  Zel::AttributeId id;
  std::vector<std::uint8_t> payload;
  std::function<void(R&)> send;
  std::function<void(R&)> keep;
  std::function<bool(R const&)> kept;
  std::string localWrite;  // the receiver's value as its output's tap shows it
};

template <auto mutator, auto accessor, class V>
auto received(Zel::AttributeId id, std::vector<std::uint8_t> payload, V sent, V own, std::string localWrite) {
  using R = typename MemberOf<decltype(accessor)>::Record;
  using Stored = std::decay_t<decltype((std::declval<R const&>().*accessor)())>;
  return ReceivedAttribute<R>{id,
                              std::move(payload),
                              [sent](R& r) { (r.*mutator)(Stored(sent)); },
                              [own](R& r) { (r.*mutator)(Stored(own)); },
                              [own](R const& r) { return (r.*accessor)() == Stored(own); },
                              std::move(localWrite)};
}

struct AttributeName {
  Zel::AttributeId id;
  char const* name;
};

} // namespace qurveltest
