"""The registration frame of a module, as a plan: the framework calls in the order they are made.

The emitter of the registration function (emit_registration.py) turns each step into one line of
C++; keeping the order here, apart from the spelling, lets the order be tested without a compiler.
Each kind of declared attribute names its flag words, a constant of the runtime
(<Zel/Runtime/AttributeKinds.h>).
"""

from __future__ import annotations

from dataclasses import dataclass

from .model import BUILTINS, Entity, Enum, KeyedBit, Layout, Module, Record, Value

# The runtime's constant (Zel::Runtime::AttrKinds, <Zel/Runtime/AttributeKinds.h>) of each kind of
# declared attribute: its flag words and introspection flags.
ATTR_KINDS = {
    "constructor value": "constructorValue",
    "constant": "constant",
    "alias": "alias",
    "enumerator": "enumerator",
    "record field": "recordField",
    "layout field": "layoutField",
    "keyed layout field": "keyedLayoutField",
}

@dataclass(frozen=True)
class Attribute:
    name: str
    type: str  # a built-in type's schema name, or the full path of a type
    kind: str
    attribute_id: int
    key: str | None = None  # the key type, as `type`

    @property
    def attr_kind(self) -> str:
        """The runtime's constant of the attribute's kind, in Zel::Runtime::AttrKinds."""
        return ATTR_KINDS[self.kind]

    @property
    def signed_id(self) -> int:
        """The identifier as the framework's signed 32-bit number."""
        return self.attribute_id - (1 << 32) if self.attribute_id & 0x80000000 else self.attribute_id


# The declared types by node class: what kind of type each is.
_TYPE_KINDS = {Value: "value", Layout: "value", Enum: "enumeration", Entity: "entity", Record: "entity"}


def is_registered(node) -> bool:
    return type(node) in _TYPE_KINDS


def own_types(module: Module):
    """The module's types in declaration order."""
    return [node for node in module.walk() if is_registered(node)]


def kind_of(node) -> str:
    return _TYPE_KINDS[type(node)]


def base_of(node) -> str | None:
    """The base given to handleType: entities, records and layouts have one."""
    return node.base if isinstance(node, (Entity, Record, Layout)) else None


def accessor_order(module: Module) -> list[str]:
    """Full paths whose accessors the registration calls first: own types and their imported bases, by bytes."""
    types = own_types(module)
    paths = {node.full_name for node in types}
    paths |= {base_of(node) for node in types if base_of(node)}
    # An entity module names the entity base too, whether or not one of its types derives from it.
    if any(kind_of(node) == "entity" for node in types):
        paths.add("Zel::Entity")
    return sorted(paths, key=lambda p: p.encode())


def entity_paths(module: Module) -> set[str]:
    """Own entity types and their bases (entity types too): their accessors get the two pointer accesses."""
    types = own_types(module)
    paths = {n.full_name for n in types if kind_of(n) == "entity"}
    paths |= {base_of(n) for n in types if kind_of(n) == "entity" and base_of(n)}
    return paths | ({"Zel::Entity"} if paths else set())


def attributes(node) -> list[Attribute]:
    """The attributes a value type, an enumeration or a layout declares itself, in declaration order."""
    if isinstance(node, Enum):
        return [Attribute(e.name, node.full_name, "enumerator", e.value) for e in node.enumerators]
    own: list[Attribute] = []
    if isinstance(node, Layout):
        return [Attribute(f.name, f.type_name, "keyed layout field" if isinstance(f, KeyedBit) else "layout field",
                          f.attribute_id, key=f.key if isinstance(f, KeyedBit) else None)
                for f in node.register_fields]
    if isinstance(node, Value):
        kind = "record field" if node.text_form == "record" else "constructor value"
        own += [Attribute(f.name, f.type.schema_name, kind, f.attribute_id) for f in node.fields]
        own += [Attribute(a.name, a.field.type.schema_name, "alias", a.attribute_id) for a in node.aliases]
        own += [Attribute(c.name, c.type.schema_name, "constant", c.attribute_id) for c in node.constants]
    return own


def constructor_arguments(node) -> list[tuple[str, str]]:
    if isinstance(node, Layout):
        return [("value", "U16")]  # built from its one image, as its register base is
    if isinstance(node, Value):
        return [(f.name, f.type.schema_name) for f in node.fields if f.constructor_arg]
    return []


def has_value_attribute(node) -> bool:
    """Whether the type declares a value attribute: a layout's is its register base's `value`."""
    return isinstance(node, (Enum, Layout)) or (isinstance(node, Value) and node.text_form == "plain")


def plan(module: Module, types=None) -> list[tuple]:
    """The calls of the registration function once a handler is active, in order. `types`, when
    given, limits the plan to those of the module's types (an imported module's records, which list
    their attributes themselves)."""
    steps: list[tuple] = []
    chosen = own_types(module) if types is None else list(types)
    # A listing is no registration: no pointer accesses are forced for it.
    entities = entity_paths(module) if types is None else set()
    for path in accessor_order(module) if types is None else sorted({n.full_name for n in chosen}, key=str.encode):
        steps.append(("accessor", path))
        if path in entities:
            steps.append(("forcePointerAccessH", path, "operator*"))
            steps.append(("forcePointerAccessH", path, "operator->"))
    open_namespaces: list[str] = []
    for node in chosen:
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
        steps += _declarations(node, base)
        steps.append(("handleScopeExit", node.full_name))
    while open_namespaces:
        steps.append(("handleScopeExit", open_namespaces.pop()))
    return steps


def _declarations(node, base: str | None) -> list[tuple]:
    """The steps that declare a type's constructor arguments and attributes, after its kind."""
    path = node.full_name
    if isinstance(node, Record):
        # From the record's own table: every level's constructor arguments, the base's copies,
        # zelHasAttrLogInterface, the own rows (Zel::Runtime::recordRegistered).
        return [("recordDeclarations", path)]
    steps: list[tuple] = []
    for name, type_name in constructor_arguments(node):
        steps.append(("constructorArgNameQEnq", name))
        steps.append(("constructorArgTypeQEnq", type_name))
    if base is not None:
        steps.append(("cloneBaseAttributes", path, base))
    if kind_of(node) == "entity":
        steps.append(("attrLogInterface", path))
    steps += [("defNoninstantiatingAttr", path, attribute) for attribute in attributes(node)]
    # A directory's collection goes here, after its zelHasAttrLogInterface (attr "name", attrIs,
    # key type and name, the element's constructor arguments, kind 34): directories are not
    # declared yet, so neither are their accessors.
    if has_value_attribute(node):
        steps.append(("valAttrIs", path, "value"))
    return steps


def listed_records(module: Module) -> list:
    """An imported module's records: nobody registers them, so their type objects list their
    attributes themselves (the imported values and enumerations do so in their constructors)."""
    if not module.imported:
        return []
    return [node for node in own_types(module) if isinstance(node, Record)]


def type_list_entries(module: Module) -> list[str]:
    """The module's entries in the type-list section: its full paths, last declared first."""
    return [node.full_name for node in reversed(own_types(module))]


def builtin_accessor(schema_name: str) -> str | None:
    cpp = {"U8": "unsigned char", "U16": "unsigned short", "U32": "unsigned int", "bool": "bool",
           "double": "double"}
    if schema_name in BUILTINS and schema_name in cpp:
        return f"Zel::Builtin<{cpp[schema_name]}>::_fwkType()"
    if schema_name == "Zel::String8":
        return "Zel::Builtin<Zel::String8>::_fwkType()"
    if schema_name == "Zel::Name":
        return "Zel::Name::_fwkType()"
    return None


def _size(node) -> int | None:
    """Bytes of the C++ object; None where only the compiler knows it (sizeof in the emitted call)."""
    if isinstance(node, Enum):
        return node.size
    return declared_size(node)


def declared_size(node) -> int | None:
    """The size a schema declares (`size=`), or None."""
    return getattr(node, "declared_size", None)
