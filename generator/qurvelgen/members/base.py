"""What every member kind's emitter answers, with empty defaults: each kind overrides the hooks of the
places it appears in. The record emitter calls the hooks over the record's attributes and never asks
an attribute's kind."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer

ACCESSOR = """
  $type$ $name$() const {
    readCountInc();
    return $name$_;
  }
"""

REACTOR = "  virtual void on$Name$() {}"
DIRTY_SETTER = "  void zelIs$Name$DirtyIs(bool dirty) { bitIs($bit$, dirty); }"
ADAPTER_FORWARDER = """
  void on$Name$() override {
    if (auto* served = this->served()) served->$level$::ZelNboAttrLogSa::on$Name$();
  }
"""
HANDLE_FORWARDER = """
  void on$Name$() override {
    if (auto* served = this->served()) served->on$Name$();
  }
"""
HANDLE_REACTOR = "  void on$Name$() { attributeChanged($id$); }"
DESCRIPTOR = "Zel::ZelAttr* $handle$ = nullptr;"
ATTRIBUTE_STRING = """
  case $id$:
    return Zel::String8("$name$");
"""


class MemberEmitter:
    """The hooks of one member kind. `virtual` is "virtual " for a record that stands in for a base
    (an imported module's), whose mutators derived records and tests may override."""

    # --- the record class ---------------------------------------------------------------------

    def parameter(self, record: Record, a: RecordAttribute) -> str | None:
        """The constructor's parameter, for a constructor argument."""
        return None

    def initialiser(self, record: Record, a: RecordAttribute) -> str | None:
        """The constructor's initialiser of the own field."""
        return None

    def entity_name(self, a: RecordAttribute) -> str | None:
        """The name given to Zel::Entity, for the entity's name."""
        return None

    def public_members(self, p: Printer, record: Record, a: RecordAttribute, virtual: str) -> None:
        """Accessors and mutators."""

    def field(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The private field that holds the value."""

    # --- the reactors, the adapter and the handle -----------------------------------------------

    def reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The reactor of NotifieeConst."""

    def writer_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The adapter's members: the writer and what it needs."""

    def dirty_setter(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The setter of the FlowOut's dirty bit."""

    def adapter_forwarder(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        """The adapter reactor's forwarder to the writer of the declaring level."""

    def handle_reactor(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        """The handle's reflective reactor."""

    def handle_forwarder(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        """The handle reactor's forwarder to the handle's reactor."""

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The attribute table's row."""

    # --- the source -----------------------------------------------------------------------------

    def descriptor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The load-time handle of the descriptor that the writer names in read-only errors."""

    def definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The mutators' definitions, each after a blank line."""

    def writer_definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The adapter members' definitions, each after a blank line."""

    def attribute_string(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The case of attributeString(id)."""
        p.emit(ATTRIBUTE_STRING, id=a.attribute_id, name=a.name)


def print_accessor(p: Printer, a: RecordAttribute) -> None:
    """The accessor of an attribute held as a value: a read counts on the record."""
    p.emit(ACCESSOR, type=a.cpp, name=a.name)


def descriptor_variable(record: Record, a: RecordAttribute) -> str:
    return record.descriptor_handle(a).split("::")[-1]


class ConstructorMember(MemberEmitter):
    """An attribute the constructor takes."""

    def parameter(self, record: Record, a: RecordAttribute) -> str | None:
        return f"{a.passed()} {a.name}"


class NotifyingMember(MemberEmitter):
    """An attribute whose changes reach the reactors, the adapter's writer and the handle."""

    def reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(REACTOR, Name=a.capitalised)

    def dirty_setter(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(DIRTY_SETTER, Name=a.capitalised, bit=a.dirty_bit)

    def adapter_forwarder(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        p.emit(ADAPTER_FORWARDER, Name=a.capitalised, level=level.full_name)

    def handle_reactor(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_REACTOR, Name=a.capitalised, id=a.attribute_id)

    def handle_forwarder(self, p: Printer, level: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_FORWARDER, Name=a.capitalised)

    def descriptor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(DESCRIPTOR, handle=descriptor_variable(record, a))
