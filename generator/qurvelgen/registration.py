"""The registration frame of a module, as a plan: the framework calls in the order they are made.

The emitter of the registration function turns each step into one line of C++; keeping the order
here, apart from the spelling, lets the order be tested without a compiler. Flag words and
introspection flags are the framework's constants for each kind of declared attribute.
"""

from __future__ import annotations

from dataclasses import dataclass

from .model import Entity, Enum, Module, Value

# (first word, second word, introspection flags) by kind of declared attribute.
FLAGS = {
    "constructor value": (0x220109, 0x40000400, 2),
    "constant": (0x220001, 0x40000410, 0),
    "alias": (0x220001, 0x40000400, 0),
    "enumerator": (0x20001, 0x40200400, 0),
    "record field": (0x220107, 0x400, 2),
    "attr log interface": (0x22001, 0x400, 8),
}
ZEL_HAS_ATTR_LOG_INTERFACE_ID = 154


@dataclass(frozen=True)
class Attribute:
    name: str
    type: str  # a built-in type's schema name, or the full path of an own type
    kind: str
    attribute_id: int

    @property
    def flags(self):
        return FLAGS[self.kind]


def own_types(module: Module):
    """The module's types in declaration order."""
    return [node for node in module.walk((Value, Enum, Entity))]


def accessor_order(module: Module) -> list[str]:
    """Full paths whose accessors step 4 calls: own types and their imported entity bases, by bytes."""
    paths = {node.full_name for node in own_types(module)}
    paths |= {node.base for node in module.walk(Entity)}
    return sorted(paths, key=lambda p: p.encode())


def attributes(node) -> list[Attribute]:
    if isinstance(node, Enum):
        return [Attribute(e.name, node.full_name, "enumerator", e.value) for e in node.enumerators]
    if isinstance(node, Value):
        kind = "record field" if node.text_form == "record" else "constructor value"
        own = [Attribute(f.name, f.type.schema_name, kind, f.attribute_id) for f in node.fields]
        own += [Attribute(a.name, a.field.type.schema_name, "alias", a.attribute_id) for a in node.aliases]
        return own + [Attribute(c.name, c.type.schema_name, "constant", c.attribute_id) for c in node.constants]
    if isinstance(node, Entity):
        return [Attribute("zelHasAttrLogInterface", "bool", "attr log interface", ZEL_HAS_ATTR_LOG_INTERFACE_ID)]
    return []


def constructor_arguments(node) -> list[tuple[str, str]]:
    if isinstance(node, Value):
        return [(f.name, f.type.schema_name) for f in node.fields if f.constructor_arg]
    return []


def plan(module: Module) -> list[tuple]:
    """The calls of the registration function once a handler is active, in order."""
    steps: list[tuple] = []
    for path in accessor_order(module):
        steps.append(("accessor", path))
        if path in {n.full_name for n in module.walk(Entity)} | {n.base for n in module.walk(Entity)}:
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
        base = node.base if isinstance(node, Entity) else None
        steps.append(("handleType", node.full_name, base))
        steps.append(("sizeIs", node.full_name, _size(node)))
        if isinstance(node, Entity):
            steps.append(("isEntityIs", node.full_name))
        else:
            steps.append(("isValueIs", node.full_name))
            if isinstance(node, Enum):
                steps.append(("isEnumTypeIs", node.full_name))
        steps.append(("hasGenericIfSupportIs", node.full_name))
        for name, type_name in constructor_arguments(node):
            steps.append(("constructorArgNameQEnq", name))
            steps.append(("constructorArgTypeQEnq", type_name))
        if base is not None:
            steps.append(("cloneBaseAttributes", node.full_name, base))
        for attribute in attributes(node):
            steps.append(("defNoninstantiatingAttr", node.full_name, attribute))
        if isinstance(node, Enum) or (isinstance(node, Value) and node.text_form == "plain"):
            steps.append(("valAttrIs", node.full_name, "value"))
        steps.append(("handleScopeExit", node.full_name))
    while open_namespaces:
        steps.append(("handleScopeExit", open_namespaces.pop()))
    return steps


def _size(node) -> int | None:
    """Bytes of the C++ object; None where only the compiler knows it (sizeof in the emitted call)."""
    if isinstance(node, Enum):
        return node.size
    return None
