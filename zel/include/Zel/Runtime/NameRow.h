// The entity's name: the first constructor argument of a root record, given to Zel::Entity. It is
// the entity base's attribute (the registration copies it with the base's), so it has no identifier
// of its own here: it matches no attribute record, and reflection leaves it to the entity base.
//
//   RecordName
#pragma once

#include <Zel/Entity.h>
#include <Zel/Runtime/RowTable.h>

namespace Zel::Runtime {

struct RecordName : RowDefaults {
  using Type = Name;
  using Creation = RowList<RecordName>;
  // The name's read is not counted.
  static Name read(Entity const& record) { return record.name(); }
};

} // namespace Zel::Runtime
