"""The schema model: what a module declares, after the loader has checked it.

Every node remembers the schema line it came from, so that later checks can still report
"file:line: message". Names the schema need not spell (capitalised names, identifiers, header
sizes, fallback texts) are derived here, in one place.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import ClassVar


@dataclass(frozen=True)
class Builtin:
    """A framework value type that fields may have."""

    schema_name: str
    cpp: str
    size: int  # bytes on the attribute log
    unsigned: bool = True


BUILTINS = {
    "U8": Builtin("U8", "std::uint8_t", 1),
    "U16": Builtin("U16", "std::uint16_t", 2),
    "U32": Builtin("U32", "std::uint32_t", 4),
    "bool": Builtin("bool", "bool", 1),
    "double": Builtin("double", "double", 8, unsigned=False),
}


def capitalised(name: str) -> str:
    return name[:1].upper() + name[1:]


# The entity reactor's own slots (Zel::Entity::NotifieeConst): an attribute whose reactor has one of
# these names notifies through that slot instead of a new one.
ENTITY_REACTOR_SLOTS = frozenset({"onParent", "onVersion"})
# The framework's other reactor members (Zel::PtrInterface::NotifieeConst), which no attribute's
# reactor may take the name of.
FRAMEWORK_REACTOR_MEMBERS = frozenset({"onAttribute", "onNotification", "onCollectionNotification",
                                       "onNotificationException", "onZeroReferences"})


@dataclass
class Node:
    name: str
    line: int
    parent: "Scope | None" = field(default=None, repr=False)

    @property
    def path(self) -> list[str]:
        names = [self.name]
        scope = self.parent
        while scope is not None and scope.parent is not None:
            names.append(scope.name)
            scope = scope.parent
        return list(reversed(names))

    @property
    def full_name(self) -> str:
        return "::".join(self.path)

    @property
    def namespace_path(self) -> list[str]:
        """The namespaces around this node, outermost first (classes excluded)."""
        names = []
        scope = self.parent
        while scope is not None and scope.parent is not None:
            if isinstance(scope, Namespace):
                names.append(scope.name)
            scope = scope.parent
        return list(reversed(names))

    @property
    def enclosing_class(self) -> "Entity | Record | None":
        return self.parent if isinstance(self.parent, (Entity, Record)) else None


@dataclass
class Scope(Node):
    members: list[Node] = field(default_factory=list)

    def add(self, node: Node) -> None:
        node.parent = self
        self.members.append(node)

    def find(self, name: str) -> Node | None:
        for member in self.members:
            if member.name == name:
                return member
        return None


@dataclass
class Namespace(Scope):
    pass


@dataclass
class Enumerator(Node):
    value: int = 0

    @property
    def attribute_id(self) -> int:
        # An enumerator's identifier is its value.
        return self.value


@dataclass
class Enum(Node):
    enumerators: list[Enumerator] = field(default_factory=list)

    @property
    def fallback_format(self) -> str:
        return f"{self.name}(%d)"

    @property
    def by_value(self) -> list[Enumerator]:
        """Enumerators sorted by value, first declared first among equals."""
        return sorted(self.enumerators, key=lambda e: e.value)

    @property
    def size(self) -> int:
        return 4


@dataclass
class Field(Node):
    type: Builtin | None = None
    attribute_id: int = 0
    constructor_arg: bool = False
    settable: bool | None = None  # through reflection; derived when the schema does not say


@dataclass
class Constant(Node):
    type: Builtin | None = None
    value: int = 0
    attribute_id: int = 0


@dataclass
class Alias(Node):
    """A read-only reflection attribute that reads a field under another name."""

    field: Field | None = None
    attribute_id: int = 0


@dataclass
class Keyed(Node):
    """A reflection attribute keyed by a value of an own type (as a register's bit ranges)."""

    type: Builtin | None = None
    key: str = ""
    attribute_id: int = 0


@dataclass
class Declaration(Node):
    """A hand-written declaration at namespace scope; `name` holds its text."""


@dataclass
class Value(Node):
    """A value type: fields, named constants, comparisons, text form, encoding, reflection."""

    fields: list[Field] = field(default_factory=list)
    aliases: list[Alias] = field(default_factory=list)
    constants: list[Constant] = field(default_factory=list)
    keyed: list[Keyed] = field(default_factory=list)
    text_form: str = "plain"  # "plain": the one field's text; "record": Value('Path', ** {...})
    text_given: bool = False  # the schema names the text form; else the field count decides
    ordered: bool = False  # <, <=, >, >= besides == and !=
    implicit: bool = False  # built implicitly from its one field
    bounded: int | None = None  # every construction refuses values above
    read_limit: int | None = None  # only the reading constructor refuses values above
    text_limit: int | None = None  # only the text parser and the argument list refuse values above
    declared_size: int | None = None  # the size the registration declares; None: sizeof
    declarations: list[str] = field(default_factory=list)  # hand-written members

    @property
    def size(self) -> int:
        return sum(f.type.size for f in self.fields)

    @property
    def first_field(self) -> Field:
        return self.fields[0]

    @property
    def passed_by_value(self) -> bool:
        """A wrapper of one integer or flag is passed by value, as its field would be; a wrapper of a
        double (as a double in a mutator) and a structure by reference. The runtime's passedByValue
        reads the same answer (V::zelPassedByValue)."""
        return len(self.fields) == 1 and self.first_field.type.unsigned

    def limit_message(self) -> str | None:
        if self.bounded is not None:
            digits = 2 * self.first_field.type.size
            return f"{self.name}::value < 0 or > 0x{self.bounded:0{digits}x} not allowed"
        return None

    def text_limit_message(self) -> str | None:
        if self.text_limit is not None:
            return f"{self.name}::value < 0 or > {self.text_limit} not allowed"
        return None

    def read_limit_message(self) -> str | None:
        if self.read_limit is not None:
            digits = 2 * self.first_field.type.size
            return f"{self.name}::value > 0x{self.read_limit:0{digits}x} not allowed"
        return None


def cpp_type(type_name: str) -> str:
    """A field type's C++ spelling: a framework value's, or the type's own name."""
    builtin = BUILTINS.get(type_name)
    return builtin.cpp if builtin else type_name


@dataclass
class RegisterField(Node):
    """A named field of a register layout, at fixed bits; its type bounds its values to its width."""

    type_name: str = ""  # a framework value (U8, bool) or an imported bounded type (U1, U2, U5)
    low: int = 0  # the field's lowest bit in the image
    width: int = 1
    attribute_id: int = 0

    @property
    def high(self) -> int:
        return self.low + self.width - 1

    @property
    def mask(self) -> int:
        """The image bits the field covers."""
        return ((1 << self.width) - 1) << self.low


@dataclass
class KeyedBit(Node):
    """One bit of a register layout per key (as an enable bit per lane): the key's number is the bit."""

    type_name: str = "bool"
    key: str = ""
    delete_message: str = ""  # the NoImplementationException that a delete raises
    attribute_id: int = 0


@dataclass
class Layout(Node):
    """A register layout: a register image type (base) whose named fields sit at fixed bits."""

    base: str = ""
    register_fields: list = field(default_factory=list)  # RegisterField and KeyedBit, declaration order

    @property
    def fields(self) -> list[RegisterField]:
        return [f for f in self.register_fields if isinstance(f, RegisterField)]

    @property
    def keyed_bits(self) -> list[KeyedBit]:
        return [f for f in self.register_fields if isinstance(f, KeyedBit)]


# The framework's types a record attribute may name besides the builtins.
NAME_TYPE = "Zel::Name"
STRING_TYPE = "Zel::String8"


@dataclass
class RecordAttribute(Node):
    """An attribute of a record. Each member kind is a class of its own below; what the attribute's
    type is (a framework value, a value type, an enumeration, an entity held by reference) is kept
    here, as the loader resolved it."""

    type_name: str = ""  # as the schema spells it
    type_path: str = ""  # the type's full path; the framework value's name for a builtin
    attribute_id: int | None = 0  # None for the entity's name
    enumeration: bool = False  # the type is an enumeration, the module's own or an imported one
    reference: bool = False  # an entity held by reference, as Zel::Ptr<TYPE>
    value_type: "Value | None" = field(default=None, repr=False)  # the resolved value type, if any
    # Seldom set: held in the level's side object, made on the first store (the loader allows it on a
    # settable framework value or string only).
    rare: bool = False

    # Of another record type, which the loader resolves (held_record): an owned child, a collection's
    # elements.
    held_record: "Record | None" = field(default=None, repr=False)

    constructor_arg: ClassVar[bool] = False  # a constructor parameter, read-only after construction
    notifying: ClassVar[bool] = False  # a mutator notifies the reactors; the adapter writes it
    holds_records: ClassVar[bool] = False  # the type names a record, resolved to held_record
    keyed: ClassVar[bool] = False  # its changes and values go by key (an element's name)
    may_be_default: ClassVar[bool] = False  # the schema's `default`: its type's default collection

    @property
    def cpp(self) -> str:
        if self.reference:
            return f"Zel::Ptr<{self.type_path or self.type_name}>"
        return cpp_type(self.type_name)

    @property
    def alignment(self) -> int:
        """The C++ alignment of the field, as far as the schema tells: framework values and value
        types by their widest field, enumerations by their 32-bit base, pointers and strings 8. The
        record's fields sit in memory widest first (the schema's order among equals), which leaves
        no padding between them; where the guess is off only some padding comes back."""
        if self.reference or self.cpp.startswith("Zel::Ptr<"):
            return 8
        builtin = BUILTINS.get(self.type_name)
        if builtin is not None:
            return builtin.size
        if self.enumeration:
            return 4
        if self.value_type is not None and self.value_type.fields:
            return max(f.type.size for f in self.value_type.fields)
        return 8

    @property
    def param(self) -> str:
        """How a child's creation arguments take it: framework values and enumerations by value,
        value types, strings and references by reference."""
        if self.type_name in BUILTINS or self.enumeration:
            return self.cpp
        return f"{self.cpp} const&"

    def passed(self, mutator: bool = False) -> str:
        """How the record's constructor or mutator takes it: what fits a register (framework values,
        names, strings, enumerations, one-field value types) by value; a double by reference in a
        mutator; value types of more fields and entity references by reference."""
        if self.reference:
            return f"{self.cpp} const&"
        if self.type_name in BUILTINS:
            return f"{self.cpp} const&" if mutator and self.type_name == "double" else self.cpp
        if self.enumeration or self.type_path in (NAME_TYPE, STRING_TYPE):
            return self.cpp
        if self.value_type is not None and self.value_type.passed_by_value:
            return self.cpp
        return f"{self.cpp} const&"

    @property
    def capitalised(self) -> str:
        return capitalised(self.name)


@dataclass
class EntityName(RecordAttribute):
    """The entity's name: the first constructor argument of a record on Zel::Entity, given to it."""

    constructor_arg: ClassVar[bool] = True


@dataclass
class Argument(RecordAttribute):
    """A constructor argument, read-only afterwards."""

    constructor_arg: ClassVar[bool] = True


@dataclass
class NotifyingAttribute(RecordAttribute):
    """An attribute whose change notifies the reactors and that the adapter writes."""

    dirty_bit: int | None = None  # its bit in the level's FlowOut; by default its place among the record's own
    initial_text: str | None = None  # the schema's initial value, checked against the type by the loader
    initial: str = ""  # the C++ literal the field starts at; empty: the type's zero value

    notifying: ClassVar[bool] = True


@dataclass
class Settable(NotifyingAttribute):
    """A value with a mutator `xIs` that stores and notifies."""


@dataclass
class StringSettable(Settable):
    """A settable string, which the attribute log may carry in pieces."""


@dataclass
class Counter(Settable):
    """A settable U16 or U32 with an increment `xInc(delta)`."""


@dataclass
class Reference(Settable):
    """A settable entity reference, held as Zel::Ptr<TYPE> and sent as the entity's identifier."""

    reference: bool = True


@dataclass
class OwnedChild(NotifyingAttribute):
    """An owned child record, made from its constructor arguments by `xIs`, taken out by `xDel`."""

    holds_records: ClassVar[bool] = True

    @property
    def cpp(self) -> str:
        return f"Zel::Ptr<{self.type_path or self.type_name}>"


@dataclass
class Collection(NotifyingAttribute):
    """Records of another type, made from their constructor arguments and held by their names (an
    owning directory's): `xIs` files one, `x(name)` finds it, `xDel` removes it; reactors hear each
    change with the record's name."""

    holds_records: ClassVar[bool] = True
    keyed: ClassVar[bool] = True

    @property
    def cpp(self) -> str:
        return f"Zel::Ptr<{self.type_path or self.type_name}>"


@dataclass
class References(NotifyingAttribute):
    """Counted references to records owned elsewhere, each filed under the record's own name (a
    pointer directory's): `xIs(record)` files one, `x(name)` finds it, `xDel` removes it; reactors
    hear each change with the name. `default` makes it its type's default collection."""

    holds_records: ClassVar[bool] = True
    keyed: ClassVar[bool] = True
    may_be_default: ClassVar[bool] = True
    default_collection: bool = False

    @property
    def cpp(self) -> str:
        return f"Zel::Ptr<{self.type_path or self.type_name}>"


@dataclass
class Record(Scope):
    """An entity record: constructor arguments and notifying attributes, its reactors, its
    attribute-log adapter with flow-out and reader, its creation record and its reflection. A record
    whose base is another record is one more level over that record's classes."""

    base: str = "Zel::Entity"
    base_record: "Record | None" = field(default=None, repr=False)  # resolved; None for Zel::Entity
    declared_size: int | None = None  # the size the registration declares; None: sizeof
    # Made from its name alone (a directory): a factory function, a type object that builds one from
    # a name and a handle's list constructor.
    factory: bool = False
    attributes: list[RecordAttribute] = field(default_factory=list)

    @property
    def factory_name(self) -> str:
        """The factory function of a record made by name: its name with a small first letter."""
        return self.name[:1].lower() + self.name[1:] + "Factory"

    @property
    def module(self) -> "Module":
        scope = self.parent
        while scope is not None and not isinstance(scope, Module):
            scope = scope.parent
        return scope

    @property
    def arguments(self) -> list[RecordAttribute]:
        """The own constructor arguments, the name first."""
        return [a for a in self.attributes if a.constructor_arg]

    def all_arguments(self) -> list[RecordAttribute]:
        """Every level's constructor arguments, the root level's first."""
        below = self.base_record.all_arguments() if self.base_record else []
        return below + self.arguments

    @property
    def notifying(self) -> list[NotifyingAttribute]:
        return [a for a in self.attributes if a.notifying]

    @property
    def in_memory_order(self) -> list[RecordAttribute]:
        """The own attributes in the order their fields sit in the object (and are initialised):
        widest alignment first. Identifiers, dirty bits, the table and the wire keep the schema's.
        The rare values are not among them: they sit in the level's side object, in the same order."""
        return sorted((a for a in self.attributes if not a.rare), key=lambda a: -a.alignment)

    @property
    def rare_in_memory_order(self) -> list[Settable]:
        """The own rare values, in the order their fields sit in the level's side object."""
        return sorted((a for a in self.attributes if a.rare), key=lambda a: -a.alignment)

    def levels(self) -> list["Record"]:
        """This record's levels, the root first and this one last."""
        return (self.base_record.levels() if self.base_record else []) + [self]

    def inherited_notifying(self) -> list[NotifyingAttribute]:
        """Every base level's notifying attributes, the root level's first."""
        return [a for level in self.levels()[:-1] for a in level.notifying]

    @property
    def dirty_set_level(self) -> int:
        """The FlowOut's dirty-bit set is named after the adapter level: 0 directly on the entity base."""
        return len(self.levels()) - 1


@dataclass
class Entity(Scope):
    """An entity type held by counted reference: name, type object, type test, creation."""

    base: str = "Zel::Entity"


@dataclass
class Module(Scope):
    file: str = ""
    includes: list[str] = field(default_factory=list)
    imported: bool = False
    imports: list["Module"] = field(default_factory=list, repr=False)  # read for their model only

    def walk(self, kinds=None):
        """Every node of the module in declaration order, depth first."""

        def visit(scope):
            for member in scope.members:
                if kinds is None or isinstance(member, kinds):
                    yield member
                if isinstance(member, Scope):
                    yield from visit(member)

        yield from visit(self)
