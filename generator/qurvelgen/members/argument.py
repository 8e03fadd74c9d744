"""A constructor argument, read-only afterwards. Runtime: <Zel/Runtime/ArgumentRow.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .base import ConstructorMember, print_accessor

FIELD = "  $type$ $name$_;"
ROW = '  using $name$ = Zel::Runtime::RecordArg<&$record$::$name$_, "$name$", $id$>;'


class ArgumentEmitter(ConstructorMember):
    def initialiser(self, record: Record, a: RecordAttribute) -> str | None:
        return f"{a.name}_({a.name})"

    def public_members(self, p: Printer, record: Record, a: RecordAttribute, virtual: str) -> None:
        print_accessor(p, a)

    def field(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(FIELD, type=a.cpp, name=a.name)

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ROW, name=a.name, record=record.name, id=a.attribute_id)
