"""What every member kind's emitter answers, with empty defaults: each kind overrides the hooks of the
places it appears in. The record emitter calls the hooks over the record's attributes and never asks
an attribute's kind."""

from __future__ import annotations

from ..model import ENTITY_REACTOR_SLOTS, Record, RecordAttribute
from ..printer import Printer

ACCESSOR = "  $type$ $name$() const { readCountInc(); return $field$; }"

REACTOR = "  virtual void on$Name$() {}"
# An attribute whose reactor has the name of one of the entity reactor's own slots gets no slot of its
# own: its mutator notifies through the entity's.
ENTITY_REACTOR = "  void on$Name$() override {}  // Zel::Entity::NotifieeConst's slot"
DIRTY_SETTER = "  void zelIs$Name$DirtyIs(bool dirty) { bitIs(ZelTable::$name$::dirtyBit, dirty); }"
ADAPTER_FORWARDER = """
  void on$Name$() override {
    if (auto* served = this->served()) served->$level$::ZelNboAttrLogSa::on$Name$();
  }
"""
HANDLE_REACTOR = "  void on$Name$() { this->attributeChanged(ZelTable::$name$::id); }"
HANDLE_FORWARDER = "  void on$Name$() override { if (auto* served = this->served()) served->on$Name$(); }"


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

    # --- the reactors, the adapter and the handle, once per level ------------------------------

    def reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The reactor of NotifieeConst."""

    def writer_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The adapter's members: the writer and what it needs."""

    def dirty_setter(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The setter of the FlowOut's dirty bit."""

    def flow_out_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The FlowOut's members of a kind that keeps more than a dirty bit there."""

    def adapter_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The adapter reactor's forwarder to the level's writer, which every level's reactor inherits."""

    def handle_reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The handle's reflective reactor, which every level's handle inherits."""

    def handle_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The handle reactor's forwarder to the handle's reactor, which every level's reactor inherits."""

    def row(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The attribute table's row."""

    # --- the source -----------------------------------------------------------------------------

    def definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The mutators' definitions, each after a blank line."""

    def writer_definitions(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        """The adapter members' definitions, each after a blank line."""


def print_accessor(p: Printer, a: RecordAttribute) -> None:
    """The accessor of an attribute held as a value: a read counts on the record. A rare value is
    read from the level's side object, which a read never makes."""
    field = f"zelRare_.read().{a.name}_" if a.rare else f"{a.name}_"
    p.emit(ACCESSOR, type=a.cpp, name=a.name, field=field)


ROW_WIDTH = 110


def print_row(p: Printer, name: str, template: str, arguments: list[str]) -> None:
    """A row of the attribute table: the kind's runtime row with its arguments, as many on a line as
    fit, the further lines indented."""
    lines = [Printer.line("  using $name$ = Zel::Runtime::$row$<", name=name, row=template)]
    for index, argument in enumerate(arguments):
        piece = argument + (">;" if index == len(arguments) - 1 else ",")
        if index > 0 and len(lines[-1]) + 1 + len(piece) > ROW_WIDTH:
            lines.append("      " + piece)
        else:
            lines[-1] += (" " if index > 0 else "") + piece
    for line in lines:
        p.emit("$line$", line=line)


class ConstructorMember(MemberEmitter):
    """An attribute the constructor takes."""

    def parameter(self, record: Record, a: RecordAttribute) -> str | None:
        return f"{a.passed()} {a.name}"


class NotifyingMember(MemberEmitter):
    """An attribute whose changes reach the reactors, the adapter's writer and the handle."""

    def reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ENTITY_REACTOR if f"on{a.capitalised}" in ENTITY_REACTOR_SLOTS else REACTOR, Name=a.capitalised)

    def dirty_setter(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(DIRTY_SETTER, Name=a.capitalised, name=a.name)

    def adapter_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ADAPTER_FORWARDER, Name=a.capitalised, level=record.full_name)

    def handle_reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_REACTOR, Name=a.capitalised, name=a.name)

    def handle_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_FORWARDER, Name=a.capitalised)

    @staticmethod
    def notifying_arguments(record: Record, a: RecordAttribute) -> list[str]:
        """The row arguments of a notifying attribute after its field: identifier, dirty bit."""
        return [str(a.attribute_id), str(a.dirty_bit)]
