"""A collection: records of another type made from their constructor arguments and held by their
names (an owning directory's). `xIs` files one (or finds an equal one), `x(name)` finds it, `xDel`
removes it; every change reaches the reactors with the record's name, and travels as an element
record (insert or delete) keyed by that name. Runtime: <Zel/Runtime/CollectionRow.h>."""

from __future__ import annotations

from ..model import Collection, Record
from ..printer import Printer
from .base import print_row
from .child import creation_lead, creation_params, held_class
from .keyed import KeyedMember

PUBLIC_MEMBERS = """
  // The records by name; iteration follows the map's order and survives changes under it.
  using $Name$Collection = Zel::HashMap<$element$, Zel::Name, $element$>;
  // A lookup counts a read.
  $virtual$Zel::Ptr<$element$> $name$(Zel::Name name);
  $virtual$Zel::ValidPtr<$element$> $name$Is($params$);
  Zel::Ptr<$element$> new$Name$($params$);
  $virtual$Zel::Ptr<$element$> $name$Del(Zel::Name name);
  Zel::Ptr<$element$> $name$Del($Name$Collection::Iterator& iterator);
  void $name$DelAll();
  void $name$Notify(Zel::Name name);
  $Name$Collection::Iterator $name$Iter() const { return $Name$Collection::Iterator($name$_); }
  std::uint32_t $name$Members() const { return $name$_.memberCount(); }
"""
FIELD = "  $Name$Collection $name$_{4};"
# After the keyed row's writers: the element adapters' makers and lookups.
ADAPTER_MEMBERS = """
  Zel::Ptr<$element$::ZelNboAttrLogSa> $name$NboAttrLogAdapterIs(
      Zel_BitSet mask, Zel::Ptr<$element$> const& record, unsigned int n,
      Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);
  Zel::Ptr<$element$::ZelNboAttrLogSa> $name$NboAttrLogAdapterDel(Zel::Ptr<$element$> const& record);
  // Nothing is kept per element: the lookups answer empty.
  Zel::Ptr<$element$::ZelNboAttrLogSa> $name$NboAttrLogAdapter(Zel::Ptr<$element$ const> const&) {
    return {};
  }
  Zel::Ptr<$element$::ZelNboAttrLogSa const> $name$NboAttrLogAdapter(
      Zel::Ptr<$element$ const> const&) const {
    return {};
  }
"""
DEFINITIONS = """
Zel::Ptr<$element$> $record$::$name$(Zel::Name name) {
  return Zel::Runtime::collectionFound<ZelTable::$name$>(*this, name);
}

Zel::ValidPtr<$element$> $record$::$name$Is($params$) {
  return Zel::Runtime::collectionIs<ZelTable::$name$>(*this$lead$);
}

Zel::Ptr<$element$> $record$::new$Name$($params$) {
  return Zel::Runtime::collectionNew<ZelTable::$name$>(*this$lead$);
}
"""
WRITER_DEFINITIONS = """
void $record$::ZelNboAttrLogSa::on$Name$(Zel::Name key) {
  Zel::Runtime::elementChanged<ZelTable::$name$>(*this, key);
}

void $record$::ZelNboAttrLogSa::zelHandle$Name$SerializeSing(Zel::Name key, Zel::Ptr<$element$> const& record) {
  Zel::Runtime::elementWrite<ZelTable::$name$>(*this, key, record);
}

bool $record$::ZelNboAttrLogSa::zelHandle$Name$SerializeColl() {
  return Zel::Runtime::collectionWalk<ZelTable::$name$>(*this);
}

Zel::Ptr<$element$::ZelNboAttrLogSa> $record$::ZelNboAttrLogSa::$name$NboAttrLogAdapterIs(
    Zel_BitSet mask, Zel::Ptr<$element$> const& record, unsigned int n,
    Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p) {
  return Zel::Runtime::elementAdapterIs<ZelTable::$name$>(*this, mask, record, n, out, p);
}

Zel::Ptr<$element$::ZelNboAttrLogSa> $record$::ZelNboAttrLogSa::$name$NboAttrLogAdapterDel(
    Zel::Ptr<$element$> const& record) {
  return Zel::Runtime::elementAdapterDel<ZelTable::$name$>(*this, record);
}
"""


class CollectionEmitter(KeyedMember):
    def public_members(self, p: Printer, record: Record, a: Collection, virtual: str) -> None:
        p.emit(PUBLIC_MEMBERS, element=held_class(a), name=a.name, Name=a.capitalised,
               params=creation_params(a), virtual=virtual)

    def field(self, p: Printer, record: Record, a: Collection) -> None:
        p.emit(FIELD, name=a.name, Name=a.capitalised)

    def writer_members(self, p: Printer, record: Record, a: Collection) -> None:
        super().writer_members(p, record, a)
        p.emit(ADAPTER_MEMBERS, element=held_class(a), name=a.name)

    def row(self, p: Printer, record: Record, a: Collection) -> None:
        print_row(p, a.name, "RecordCollection", self.keyed_row_arguments(record, a, held_class(a)))

    def definitions(self, p: Printer, record: Record, a: Collection) -> None:
        p.blank()
        p.emit(DEFINITIONS, element=held_class(a), record=record.name, name=a.name, Name=a.capitalised,
               params=creation_params(a), lead=creation_lead(a))
        self.removal_definitions(p, record, a, held_class(a))

    def writer_definitions(self, p: Printer, record: Record, a: Collection) -> None:
        p.blank()
        p.emit(WRITER_DEFINITIONS, element=held_class(a), record=record.name, name=a.name, Name=a.capitalised)
