// The framework's flag words for each kind of declared attribute, with the introspection flags that go
// with them (for an owned child, the attribute kind), as the registration and the self-listing type
// objects enter them.
#pragma once

#include <Zel/Type.h>

namespace Zel::Runtime {

struct AttrKind {
  ZelAttr::AttrFlags flags;
  unsigned int introspection;
};

namespace AttrKinds {
// A value type's constructor field, a plain value's field, a record's constructor argument.
inline constexpr AttrKind constructorValue{{0x220109, 0x40000400}, 2};
// A field of a value type with the record text form; a keyed attribute of a value type.
inline constexpr AttrKind recordField{{0x220107, 0x400}, 2};
inline constexpr AttrKind keyedValue{{0x220107, 0x400}, 2};
inline constexpr AttrKind alias{{0x220001, 0x40000400}, 0};
inline constexpr AttrKind constant{{0x220001, 0x40000410}, 0};
inline constexpr AttrKind enumerator{{0x20001, 0x40200400}, 0};
// zelHasAttrLogInterface, which every entity type declares (Entity::zelHasAttrLogInterfaceId).
inline constexpr AttrKind attrLogInterface{{0x22001, 0x400}, 8};
inline constexpr AttrKind settable{{0x220143, 0x01000400}, 2};
// A settable counted reference to an entity owned elsewhere.
inline constexpr AttrKind countedReference{{0x8220143, 0x01000400}, 2};
inline constexpr AttrKind layoutField{{0x220007, 0x400}, 0};
inline constexpr AttrKind keyedLayoutField{{0x1A20007, 0x400}, 0};
// Declared on the type's attribute table (attrIs), not by the reactor: the second number is the
// attribute kind.
inline constexpr AttrKind ownedChild{{0x8220143, 0x11000400}, 2};
// A collection of records made and held by name (an owning directory's).
inline constexpr AttrKind collection{{0x9a20143, 0x11000400}, 34};
// A collection of references to records owned elsewhere (a pointer directory's); its introspection
// flags are 35 where it is its type's default collection.
inline constexpr AttrKind references{{0x9a20143, 0x01000400}, 34};
} // namespace AttrKinds

} // namespace Zel::Runtime
