"""A collection of references: counted references to records owned elsewhere, each filed under the
record's own name (a pointer directory's). `xIs(record)` files one, `x(name)` finds it, `xDel`
removes it; every change reaches the reactors with the name, and travels as an element record (the
record's identifier) or a removal record (the name). Runtime: <Zel/Runtime/ReferencesRow.h>."""

from __future__ import annotations

from ..model import Record, References
from ..printer import Printer
from .base import print_row
from .child import held_class
from .keyed import KeyedMember

PUBLIC_MEMBERS = """
  // An entry: the counted reference to a record filed under the record's name, and the map's link.
  class Zel$Name$ : public Zel::Runtime::ReferenceEntry<$element$, Zel$Name$> {
  public:
    using ReferenceEntry::ReferenceEntry;
  };
  // The entries by their records' names; iteration follows the map's order and survives changes
  // under it.
  using $Name$Collection = Zel::HashMap<Zel$Name$, Zel::Name, $element$>;
  // A lookup counts a read.
  Zel::Ptr<$element$> $name$(Zel::Name name) const { return Zel::Runtime::referenceFound(*this, $name$_, name); }
  $virtual$void $name$Is(Zel::Ptr<$element$> const& record);
  Zel::Ptr<Zel$Name$> new$Name$(Zel::Ptr<$element$> const& record);
  $virtual$Zel::Ptr<$element$> $name$Del(Zel::Name name);
  Zel::Ptr<$element$> $name$Del($Name$Collection::Iterator& iterator);
  void $name$DelAll();
  void $name$Notify(Zel::Name name);
  $Name$Collection::Iterator $name$Iter() const { return $Name$Collection::Iterator($name$_); }
  std::uint32_t $name$Members() const { return $name$_.memberCount(); }
"""
FIELD = "  $Name$Collection $name$_{4};"
DEFINITIONS = """
void $record$::$name$Is(Zel::Ptr<$element$> const& record) {
  Zel::Runtime::referencesIs<ZelTable::$name$>(*this, record, "$name$");
}

Zel::Ptr<$record$::Zel$Name$> $record$::new$Name$(Zel::Ptr<$element$> const& record) {
  return Zel::Runtime::referencesNew<ZelTable::$name$>(*this, record);
}
"""
WRITER_DEFINITIONS = """
void $record$::ZelNboAttrLogSa::on$Name$(Zel::Name key) {
  Zel::Runtime::referenceChanged<ZelTable::$name$>(*this, key);
}

void $record$::ZelNboAttrLogSa::zelHandle$Name$SerializeSing(Zel::Name key, Zel::Ptr<$element$> const& record) {
  Zel::Runtime::referenceWrite<ZelTable::$name$>(*this, key, record);
}

bool $record$::ZelNboAttrLogSa::zelHandle$Name$SerializeColl() {
  return Zel::Runtime::collectionWalk<ZelTable::$name$>(*this);
}
"""


class ReferencesEmitter(KeyedMember):
    def public_members(self, p: Printer, record: Record, a: References, virtual: str) -> None:
        p.emit(PUBLIC_MEMBERS, element=held_class(a), name=a.name, Name=a.capitalised, virtual=virtual)

    def field(self, p: Printer, record: Record, a: References) -> None:
        p.emit(FIELD, name=a.name, Name=a.capitalised)

    def row(self, p: Printer, record: Record, a: References) -> None:
        print_row(p, a.name, "RecordReferences",
                  self.keyed_row_arguments(record, a, held_class(a)) + ["true" if a.default_collection else "false"])

    def definitions(self, p: Printer, record: Record, a: References) -> None:
        p.blank()
        p.emit(DEFINITIONS, element=held_class(a), record=record.name, name=a.name, Name=a.capitalised)
        self.removal_definitions(p, record, a, held_class(a))

    def writer_definitions(self, p: Printer, record: Record, a: References) -> None:
        p.blank()
        p.emit(WRITER_DEFINITIONS, element=held_class(a), record=record.name, name=a.name, Name=a.capitalised)
