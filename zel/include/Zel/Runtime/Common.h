// Pieces every member kind's runtime shares.
#pragma once

#include <cstddef>

namespace Zel::Runtime {

// A string literal as a template argument: generated field tables name their fields with it.
template <std::size_t N>
struct FixedString {
  constexpr FixedString(char const (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  char text[N] = {};
};

// The lazy type accessor of every generated type: the module's registration may make the type object
// through this very accessor, so look again after it ran; the object is never freed.
template <class TypeObject>
TypeObject* typeAccessor(TypeObject*& slot, void (*registration)()) {
  if (slot) return slot;
  registration();
  if (slot) return slot;
  slot = new TypeObject();
  slot->referencesLeak();
  if (auto* base = slot->baseRaw()) base->derivedTypeQEnq(slot);
  return slot;
}

} // namespace Zel::Runtime
