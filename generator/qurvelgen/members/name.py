"""The entity's name: the first constructor argument of a record on Zel::Entity, given to it.
Runtime: <Zel/Runtime/NameRow.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .base import ConstructorMember

ROW = "  using $name$ = Zel::Runtime::RecordName;"


class NameEmitter(ConstructorMember):
    def entity_name(self, a: RecordAttribute) -> str | None:
        return a.name

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ROW, name=a.name)
