"""A constructor argument, read-only afterwards. Runtime: <Zel/Runtime/ArgumentRow.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .base import ConstructorMember, print_accessor, print_row

FIELD = "  $type$ $name$_;"


class ArgumentEmitter(ConstructorMember):
    def initialiser(self, record: Record, a: RecordAttribute) -> str | None:
        return f"{a.name}_({a.name})"

    def public_members(self, p: Printer, record: Record, a: RecordAttribute, virtual: str) -> None:
        print_accessor(p, a)

    def field(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(FIELD, type=a.cpp, name=a.name)

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        print_row(p, a.name, "RecordArg", [f"&{record.name}::{a.name}_", str(a.attribute_id)])
