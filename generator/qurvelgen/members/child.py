"""An owned child record: made from the child type's constructor arguments by `xIs`, taken out by
`xDel`, sent as an owned-child record. Runtime: <Zel/Runtime/ChildRow.h>."""

from __future__ import annotations

from ..model import BUILTINS, NAME_TYPE, OwnedChild, Record, RecordAttribute
from ..printer import Printer
from .base import NotifyingMember, print_row

PUBLIC_MEMBERS = """
  Zel::Ptr<$child$> $name$() const { readCountInc(); return $name$_; }
  $virtual$Zel::ValidPtr<$child$> $name$Is($params$);
  $virtual$Zel::Ptr<$child$> $name$Del();
  Zel::Ptr<$child$> new$Name$($params$);
"""
FIELD = "  $type$ $name$_{};"
ADAPTER_MEMBERS = """
  virtual void on$Name$();
  Zel::Ptr<$child$::ZelNboAttrLogSa> $name$NboAttrLogAdapterIs(
      Zel_BitSet mask, Zel::Ptr<$child$> const& child, unsigned int n,
      Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);
  Zel::Ptr<$child$::ZelNboAttrLogSa> $name$NboAttrLogAdapterDel(Zel::Ptr<$child$> const& child);
  // Nothing is kept per child: the lookups answer empty.
  Zel::Ptr<$child$::ZelNboAttrLogSa> $name$NboAttrLogAdapter(Zel::Ptr<$child$ const> const&) {
    return {};
  }
  Zel::Ptr<$child$::ZelNboAttrLogSa const> $name$NboAttrLogAdapter(
      Zel::Ptr<$child$ const> const&) const {
    return {};
  }
"""
CHILD_IS = """
Zel::ValidPtr<$child$> $record$::$name$Is($params$) {
  return Zel::Runtime::childIs<ZelTable::$name$>(*this$lead$);
}
"""
CHILD_DEL = """
Zel::Ptr<$child$> $record$::$name$Del() {
  return Zel::Runtime::childDel<ZelTable::$name$>(*this);
}
"""
CHILD_NEW = """
Zel::Ptr<$child$> $record$::new$Name$($params$) {
  return Zel::Runtime::childNew<ZelTable::$name$>(*this$lead$);
}
"""
WRITER = """
void $record$::ZelNboAttrLogSa::on$Name$() {
  Zel::Runtime::writeChild<ZelTable::$name$>(*this);
}
"""
ADAPTER_IS = """
Zel::Ptr<$child$::ZelNboAttrLogSa> $record$::ZelNboAttrLogSa::$name$NboAttrLogAdapterIs(
    Zel_BitSet mask, Zel::Ptr<$child$> const& child, unsigned int n,
    Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p) {
  return Zel::Runtime::childAdapterIs<ZelTable::$name$>(*this, mask, child, n, out, p);
}
"""
ADAPTER_DEL = """
Zel::Ptr<$child$::ZelNboAttrLogSa> $record$::ZelNboAttrLogSa::$name$NboAttrLogAdapterDel(
    Zel::Ptr<$child$> const& child) {
  return Zel::Runtime::childAdapterDel<ZelTable::$name$>(*this, child);
}
"""


def held_class(a: RecordAttribute) -> str:
    """The held record's class (a child's, a collection's elements'), spelled from the global namespace."""
    return "::" + a.type_path.lstrip(":")


def _creation_parameter(p: RecordAttribute) -> str:
    """How the held record's constructor takes one argument, spelled so that it reads the same from
    the holder's namespace (the held record may come from another module). A name goes by value, as the
    record's own constructor takes it."""
    if p.type_path == NAME_TYPE:
        return "Zel::Name"
    if p.reference or p.type_name in BUILTINS or not p.type_path or "::" not in p.type_path:
        return p.param
    qualified = "::" + p.type_path.lstrip(":")
    return qualified if p.enumeration else f"{qualified} const&"


def creation_params(a: RecordAttribute) -> str:
    """The held record's creation arguments, every level's, root first, as its constructor takes them."""
    return ", ".join(f"{_creation_parameter(p)} {p.name}" for p in a.held_record.all_arguments())


def creation_lead(a: RecordAttribute) -> str:
    """The creation arguments passed on, after the record."""
    return "".join(f", {p.name}" for p in a.held_record.all_arguments())


class ChildEmitter(NotifyingMember):
    def public_members(self, p: Printer, record: Record, a: OwnedChild, virtual: str) -> None:
        p.emit(PUBLIC_MEMBERS, child=held_class(a), name=a.name, Name=a.capitalised, params=creation_params(a),
               virtual=virtual)

    def field(self, p: Printer, record: Record, a: OwnedChild) -> None:
        p.emit(FIELD, type=a.cpp, name=a.name)

    def writer_members(self, p: Printer, record: Record, a: OwnedChild) -> None:
        p.emit(ADAPTER_MEMBERS, child=held_class(a), name=a.name, Name=a.capitalised)

    def row(self, p: Printer, record: Record, a: OwnedChild) -> None:
        r = record.name
        print_row(p, a.name, "RecordChild",
                  [f"&{r}::{a.name}_"] + self.notifying_arguments(record, a) +
                  [f"&{r}::{a.name}Is", f"&{r}::{a.name}Del", f"&{r}::ZelNboAttrLogSa::on{a.capitalised}",
                   f"&{r}::NotifieeConst::on{a.capitalised}"])

    def definitions(self, p: Printer, record: Record, a: OwnedChild) -> None:
        names = dict(child=held_class(a), record=record.name, name=a.name)
        p.blank()
        p.emit(CHILD_IS, params=creation_params(a), lead=creation_lead(a), **names)
        p.blank()
        p.emit(CHILD_DEL, **names)
        p.blank()
        p.emit(CHILD_NEW, Name=a.capitalised, params=creation_params(a), lead=creation_lead(a), **names)

    def writer_definitions(self, p: Printer, record: Record, a: OwnedChild) -> None:
        names = dict(child=held_class(a), record=record.name, name=a.name)
        p.blank()
        p.emit(WRITER, record=record.name, name=a.name, Name=a.capitalised)
        p.blank()
        p.emit(ADAPTER_IS, **names)
        p.blank()
        p.emit(ADAPTER_DEL, **names)
