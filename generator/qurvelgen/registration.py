"""The registration frame of a module, as a plan: the framework calls in the order they are made.

The emitter of the registration function (emit_registration.py) turns each step into one line of
C++; keeping the order here, apart from the spelling, lets the order be tested without a compiler.
Flag words and introspection flags are the framework's constants for each kind of declared
attribute.

Node kinds other modules add (register layouts, entity attributes) plug in through a few optional
model attributes, read with getattr so that the plan needs no change when they land:
    node.base                  the imported base type's full path (entities; layouts)
    node.registration_kind     "value" or "entity" for a node that is neither Value, Enum nor Entity
    node.registration_attributes()   own attributes (Attribute objects), in declaration order; an
                               attribute with an attribute-log writer names its descriptor handle
    node.registration_constructor_arguments()   [(name, type name text)]
    node.has_value_attribute   whether the type declares a value attribute
"""

from __future__ import annotations

from dataclasses import dataclass

from .model import BUILTINS, Entity, Enum, Module, Value

# (first word, second word, introspection flags) by kind of declared attribute.
FLAGS = {
    "constructor value": (0x220109, 0x40000400, 2),
    "constant": (0x220001, 0x40000410, 0),
    "alias": (0x220001, 0x40000400, 0),
    "enumerator": (0x20001, 0x40200400, 0),
    "record field": (0x220107, 0x400, 2),
    "attr log interface": (0x22001, 0x400, 8),
    "settable": (0x220143, 0x01000400, 2),
    "layout field": (0x220007, 0x400, 0),
    "keyed layout field": (0x1A20007, 0x400, 0),
}
ZEL_HAS_ATTR_LOG_INTERFACE_ID = 154

# The loader runs the modules' load-time set-ups in this order; it is also their link order, so
# their entries in the type-list section follow it.
LOAD_ORDER = ["HwQurvel", "HwQurvel84328", "HwQurvel10GBaseT", "HwQurvelTypes", "QurvelAddress", "HalQurvel"]

# Bases that are entity types: their accessors are followed by the two pointer accesses.
ENTITY_BASES = {"Zel::Entity", "Hardware::Phy::PhyConfig", "Hardware::Phy::PhyStatus"}


@dataclass(frozen=True)
class Attribute:
    name: str
    type: str  # a built-in type's schema name, or the full path of a type
    kind: str
    attribute_id: int
    key: str | None = None  # the key type, as `type`
    # An attribute with an attribute-log writer: the C++ name of the descriptor handle the writer
    # reads (the load-time set-up fills it).
    handle: str | None = None

    @property
    def flags(self):
        return FLAGS[self.kind]

    @property
    def signed_id(self) -> int:
        """The identifier as the framework's signed 32-bit number."""
        return self.attribute_id - (1 << 32) if self.attribute_id & 0x80000000 else self.attribute_id


def is_registered(node) -> bool:
    return isinstance(node, (Value, Enum, Entity)) or getattr(node, "registration_kind", None) is not None


def own_types(module: Module):
    """The module's types in declaration order."""
    return [node for node in module.walk() if is_registered(node)]


def kind_of(node) -> str:
    if isinstance(node, Enum):
        return "enumeration"
    if isinstance(node, Entity):
        return "entity"
    return getattr(node, "registration_kind", None) or "value"


def base_of(node) -> str | None:
    """The base given to handleType: entities and types derived from an imported type have one."""
    return getattr(node, "base", None)


def accessor_order(module: Module) -> list[str]:
    """Full paths whose accessors the registration calls first: own types and their imported bases, by bytes."""
    types = own_types(module)
    paths = {node.full_name for node in types}
    paths |= {base_of(node) for node in types if base_of(node)}
    return sorted(paths, key=lambda p: p.encode())


def entity_paths(module: Module) -> set[str]:
    """Own entity types and the entity bases: their accessors get the two pointer accesses."""
    types = own_types(module)
    paths = {n.full_name for n in types if kind_of(n) == "entity"}
    return paths | {base_of(n) for n in types if kind_of(n) == "entity" and base_of(n)}


def attributes(node) -> list[Attribute]:
    if isinstance(node, Enum):
        return [Attribute(e.name, node.full_name, "enumerator", e.value) for e in node.enumerators]
    own: list[Attribute] = []
    if kind_of(node) == "entity":
        own.append(Attribute("zelHasAttrLogInterface", "bool", "attr log interface", ZEL_HAS_ATTR_LOG_INTERFACE_ID))
    if hasattr(node, "registration_attributes"):
        return own + list(node.registration_attributes())
    if isinstance(node, Value):
        kind = "record field" if node.text_form == "record" else "constructor value"
        own += [Attribute(f.name, f.type.schema_name, kind, f.attribute_id) for f in node.fields]
        own += [Attribute(a.name, a.field.type.schema_name, "alias", a.attribute_id) for a in node.aliases]
        own += [Attribute(c.name, c.type.schema_name, "constant", c.attribute_id) for c in node.constants]
    return own


def constructor_arguments(node) -> list[tuple[str, str]]:
    if hasattr(node, "registration_constructor_arguments"):
        return list(node.registration_constructor_arguments())
    if isinstance(node, Value):
        return [(f.name, f.type.schema_name) for f in node.fields if f.constructor_arg]
    return []


def has_value_attribute(node) -> bool:
    if hasattr(node, "has_value_attribute"):
        return bool(node.has_value_attribute)
    return isinstance(node, Enum) or (isinstance(node, Value) and node.text_form == "plain")


def plan(module: Module) -> list[tuple]:
    """The calls of the registration function once a handler is active, in order."""
    steps: list[tuple] = []
    entities = entity_paths(module)
    for path in accessor_order(module):
        steps.append(("accessor", path))
        if path in entities:
            steps.append(("forcePointerAccessH", path, "operator*"))
            steps.append(("forcePointerAccessH", path, "operator->"))
    open_namespaces: list[str] = []
    for node in own_types(module):
        wanted = node.namespace_path
        common = 0
        while common < min(len(open_namespaces), len(wanted)) and open_namespaces[common] == wanted[common]:
            common += 1
        while len(open_namespaces) > common:
            steps.append(("handleScopeExit", open_namespaces.pop()))
        for name in wanted[common:]:
            steps.append(("handleNameSpace", name))
            open_namespaces.append(name)
        base = base_of(node)
        kind = kind_of(node)
        steps.append(("handleType", node.full_name, base))
        steps.append(("sizeIs", node.full_name, _size(node)))
        if kind == "entity":
            steps.append(("isEntityIs", node.full_name))
        else:
            steps.append(("isValueIs", node.full_name))
            if kind == "enumeration":
                steps.append(("isEnumTypeIs", node.full_name))
        steps.append(("hasGenericIfSupportIs", node.full_name))
        for name, type_name in constructor_arguments(node):
            steps.append(("constructorArgNameQEnq", name))
            steps.append(("constructorArgTypeQEnq", type_name))
        if base is not None:
            steps.append(("cloneBaseAttributes", node.full_name, base))
        for attribute in attributes(node):
            steps.append(("defNoninstantiatingAttr", node.full_name, attribute))
        if has_value_attribute(node):
            steps.append(("valAttrIs", node.full_name, "value"))
        steps.append(("handleScopeExit", node.full_name))
    while open_namespaces:
        steps.append(("handleScopeExit", open_namespaces.pop()))
    return steps


def descriptor_handles(module: Module) -> list[tuple[object, Attribute]]:
    """The descriptor handles the load-time set-up keeps: (entity, attribute) for each attribute with an attribute-log writer."""
    return [(node, a) for node in own_types(module) if kind_of(node) == "entity"
            for a in attributes(node) if a.handle]


def type_list_entries(module: Module) -> list[str]:
    """The module's entries in the type-list section: its full paths, last declared first."""
    return [node.full_name for node in reversed(own_types(module))]


def builtin_accessor(schema_name: str) -> str | None:
    cpp = {"U8": "unsigned char", "U16": "unsigned short", "U32": "unsigned int", "bool": "bool",
           "double": "double"}
    if schema_name in BUILTINS and schema_name in cpp:
        return f"Zel::Builtin<{cpp[schema_name]}>::_fwkType()"
    return None


def _size(node) -> int | None:
    """Bytes of the C++ object; None where only the compiler knows it (sizeof in the emitted call)."""
    if isinstance(node, Enum):
        return node.size
    return None
