"""A settable entity reference, held as Zel::Ptr<TYPE> and sent as the entity's identifier.
Runtime: <Zel/Runtime/ReferenceRow.h>."""

from __future__ import annotations

from .settable import SettableEmitter


class ReferenceEmitter(SettableEmitter):
    row_template = "RecordReference"
    writer_function = "writeReference"
