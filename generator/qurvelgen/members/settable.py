"""A settable value: a mutator `xIs` that stores and notifies, and the adapter's writer.
Runtime: <Zel/Runtime/SettableRow.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .base import NotifyingMember, print_accessor, print_row

MUTATOR = "  $virtual$void $name$Is($param$ $name$);"
FIELD = "  $type$ $name$_{$initial$};"
WRITER = "  virtual void on$Name$();"
MUTATOR_DEFINITION = """
void $record$::$name$Is($param$ $name$) {
  Zel::Runtime::storeAndNotify<ZelTable::$name$>(*this, $name$);
}
"""
WRITER_DEFINITION = """
void $record$::ZelNboAttrLogSa::on$Name$() {
  Zel::Runtime::$writer$<ZelTable::$name$>(*this);
}
"""


class SettableEmitter(NotifyingMember):
    # The runtime's row template of the kind, and the function its writer calls.
    row_template = "RecordSettable"
    writer_function = "writeAttribute"

    def public_members(self, p: Printer, record: Record, a: RecordAttribute, virtual: str) -> None:
        print_accessor(p, a)
        p.emit(MUTATOR, virtual=virtual, name=a.name, param=a.passed(mutator=True))

    def field(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(FIELD, type=a.cpp, name=a.name, initial=a.initial)

    def writer_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(WRITER, Name=a.capitalised)

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        r = record.name
        # A rare value is reached through the level's side object (Zel/Runtime/RareFields.h).
        field = (f"Zel::Runtime::RareField<{r}, {r}::ZelRare, {a.cpp}>{{&{r}::zelRare_, &{r}::ZelRare::{a.name}_}}"
                 if a.rare else f"&{r}::{a.name}_")
        print_row(p, a.name, self.row_template,
                  [field] + self.notifying_arguments(record, a) +
                  [f"&{r}::{a.name}Is", f"&{r}::ZelNboAttrLogSa::on{a.capitalised}",
                   f"&{r}::NotifieeConst::on{a.capitalised}"])

    def definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.blank()
        p.emit(MUTATOR_DEFINITION, record=record.name, name=a.name, param=a.passed(mutator=True))

    def writer_definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.blank()
        p.emit(WRITER_DEFINITION, record=record.name, name=a.name, Name=a.capitalised, writer=self.writer_function)
