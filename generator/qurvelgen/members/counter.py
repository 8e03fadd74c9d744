"""A settable U16 or U32 with an increment `xInc(delta)`. Runtime: <Zel/Runtime/CounterRow.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .settable import SettableEmitter

INCREMENT = "  $virtual$$type$ $name$Inc($type$ delta);"
INCREMENT_DEFINITION = """
$type$ $record$::$name$Inc($type$ delta) {
  return Zel::Runtime::counterIncrement<ZelTable::$name$>(*this, delta);
}
"""


class CounterEmitter(SettableEmitter):
    row_template = "RecordCounter"

    def public_members(self, p: Printer, record: Record, a: RecordAttribute, virtual: str) -> None:
        super().public_members(p, record, a, virtual)
        p.emit(INCREMENT, virtual=virtual, type=a.cpp, name=a.name)

    def definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        super().definitions(p, record, a)
        p.blank()
        p.emit(INCREMENT_DEFINITION, type=a.cpp, record=record.name, name=a.name)
