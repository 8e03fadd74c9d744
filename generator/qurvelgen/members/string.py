"""A settable string, which the attribute log may carry in pieces. Runtime: <Zel/Runtime/StringRow.h>."""

from __future__ import annotations

from .settable import SettableEmitter


class StringEmitter(SettableEmitter):
    row_template = "RecordString"
