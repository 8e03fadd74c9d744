"""Per-kind emitters: the model in, formatted C++ out (one header and one source per module)."""

from __future__ import annotations

from . import emit_layouts, emit_records, emit_registration
from . import templates as t
from .model import Declaration, Entity, Enum, Layout, Module, Namespace, Record, Value


def _indent(text: str, levels: int) -> str:
    pad = "  " * levels
    return "".join(pad + line if line.strip() else line for line in text.splitlines(keepends=True))


def _cpp_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _rows(rows) -> str:
    """Template arguments: one a line when there are several."""
    rows = list(rows)
    if len(rows) <= 1:
        return "".join(rows)
    return "\n      " + ",\n      ".join(rows)


def _registration(module: Module) -> str:
    return f"::zelInit{module.name}"


def _relative(node) -> str:
    """The node's name as its namespace sees it (a class member keeps its class prefix)."""
    owner = node.enclosing_class
    return f"{owner.name}::{node.name}" if owner else node.name


def _flat(node) -> str:
    return "_".join(node.path)


class _Emitter:
    def __init__(self, module: Module, header: str, external_loader: bool = False):
        self.module = module
        self.header = header
        self.external_loader = external_loader  # the library's loader runs the load-time set-up

    # --- header -----------------------------------------------------------------------------

    def header_text(self) -> str:
        includes = ["<cstdint>", "<ostream>", "<Zel/Runtime/Value.h>", "<Zel/Runtime/Enum.h>"]
        if any(True for _ in self.module.walk(Entity)):
            includes += ["<Zel/Runtime/EntityType.h>", "<Zel/Runtime/RecordEntityAdapter.h>"]
        if any(True for _ in self.module.walk(Layout)):
            includes.append("<Zel/Runtime/Register.h>")
        if any(True for _ in self.module.walk(Record)):
            includes.append("<Zel/Runtime/Record.h>")
        includes += self.module.includes
        includes += [f"<{name}.h>" for name in self._imports_used()]
        out = [t.HEADER_PROLOGUE.substitute(
            schema=self._schema_name(), includes="\n".join(f"#include {i}" for i in dict.fromkeys(includes)))]
        out.append(emit_registration.declarations(self.module))
        out.append(self._scope_header(self.module))
        return "\n".join(part.rstrip("\n") + "\n" for part in out if part)

    def _scope_header(self, scope) -> str:
        return self._scope_text(scope, self._scope_header, (
            (Enum, self._enum_header),
            (Value, self._value_header),
            (Entity, self._entity_header),
            (Layout, emit_layouts.layout_header),
            (Record, self._record_header),
            (Declaration, lambda node: node.name + "\n"),
        ))

    @staticmethod
    def _scope_text(scope, inner, emitters) -> str:
        """A scope's members in order: a namespace through `inner`, any other node through the first
        (kind, emit) of `emitters` it is one of; a node of no kind listed gives no text."""
        parts = []
        for node in scope.members:
            if isinstance(node, Namespace):
                parts.append(f"namespace {node.name} {{\n\n{inner(node)}\n}} // namespace {node.name}\n")
                continue
            emit_one = next((emit for kind, emit in emitters if isinstance(node, kind)), None)
            if emit_one is not None:
                parts.append(emit_one(node))
        return "\n".join(parts)

    def _enum_header(self, node: Enum, in_class: bool = False) -> str:
        enumerators = ",\n".join(f"  {e.name} = {e.value:#x}" for e in node.enumerators)
        text = t.ENUM_DECL.substitute(name=node.name, enumerators=enumerators)
        text += t.ENUM_FAMILY_DECL.substitute(
            name=node.name, static="static " if in_class else "", friend="friend " if in_class else "")
        if not in_class:
            text += "\n" + self._enum_classes(node)
        return text

    def _enum_classes(self, node: Enum) -> str:
        owner = node.enclosing_class
        return t.ENUM_CLASSES_DECL.substitute(
            name=node.name, qualified=_relative(node), scope=f"{owner.name}::" if owner else "")

    def _value_params(self, node: Value) -> dict:
        name = node.name
        members = "\n".join(f"  {f.type.cpp} {f.name}_ = {{}};" for f in node.fields)
        field_rows = _rows(
            f'Zel::Runtime::Field<&{name}::{f.name}_, "{f.name}", {f.attribute_id}, {str(f.settable).lower()}>'
            for f in node.fields)
        alias_rows = _rows(
            f'Zel::Runtime::Alias<&{name}::{a.field.name}_, "{a.name}", {a.attribute_id}>' for a in node.aliases)
        constant_rows = _rows(
            f'Zel::Runtime::Constant<{c.type.cpp}, {c.value:#x}, "{c.name}", {c.attribute_id}>'
            for c in node.constants)
        keyed_rows = _rows(
            f'Zel::Runtime::Keyed<{k.type.cpp}, "{k.name}", {k.attribute_id}, &{k.key}::_fwkType>'
            for k in node.keyed)
        return dict(
            name=name, members=members, field_rows=field_rows, constant_rows=constant_rows,
            keyed_rows=keyed_rows, alias_rows=alias_rows, lists_attributes=str(self.module.imported).lower(),
            text_form=node.text_form, full_name=node.full_name,
            limit_message=_cpp_string(node.limit_message()) if node.bounded is not None else "nullptr",
            read_limit_message=(_cpp_string(node.read_limit_message())
                                if node.read_limit is not None else "nullptr"),
            limit=f"{node.bounded:#x}" if node.bounded is not None else "~0ull",
            read_limit=f"{node.read_limit:#x}" if node.read_limit is not None else "~0ull",
            # A one-field wrapper passes by value, a structure of fields by reference.
            param=name if len(node.fields) == 1 else f"{name} const&")

    def _value_header(self, node: Value) -> str:
        p = self._value_params(node)
        # A bounded type takes any number and refuses it before it could be cut to the field's width.
        wide = "unsigned long long" if node.bounded is not None else None
        args = ", ".join(f"{wide or f.type.cpp} {f.name}" for f in node.fields)
        # Only a one-field constructor converts; it does so implicitly only when the schema says so.
        explicit = "explicit " if len(node.fields) == 1 and not node.implicit else ""
        if wide:
            first = node.first_field
            constructors = (f"  {explicit}{node.name}({args})\n"
                            f"      : {first.name}_(Zel::Runtime::checkLimit<{node.name}>({first.name})) {{}}\n")
        else:
            inits = ", ".join(f"{f.name}_({f.name})" for f in node.fields)
            constructors = f"  {explicit}{node.name}({args}) : {inits} {{}}\n"
            if len(constructors) > 110:  # the initialisers on a line of their own
                constructors = f"  {explicit}{node.name}({args})\n      : {inits} {{}}\n"
        accessors = []
        for f in node.fields:
            accessors.append(f"  {f.type.cpp} {f.name}() const {{ return {f.name}_; }}")
            if wide:
                accessors.append(f"  void {f.name}Is({wide} {f.name}) {{ {f.name}_ = Zel::Runtime::checkLimit<{node.name}>({f.name}); }}")
            else:
                accessors.append(f"  void {f.name}Is({f.type.cpp} {f.name}) {{ {f.name}_ = {f.name}; }}")
        for c in node.constants:
            accessors.append(f"  static constexpr {c.type.cpp} {c.name} = {c.value:#x};")
        order = t.VALUE_ORDER.substitute(param=p["param"]) if node.ordered else ""
        extras = "".join(f"  {d}\n" for d in node.declarations)
        if extras:
            extras = "\n  // Hand-written, defined beside the schema.\n" + extras
        text = t.VALUE_CLASS_OPEN.substitute(
            p, constructors=constructors, accessors="\n".join(accessors) + "\n", order=order, extras=extras)
        text += "\n" + t.VALUE_FREE_DECL.substitute(name=node.name, param=p["param"])
        if node.enclosing_class is None:
            text += "\n" + t.HANDLE_CLASSES_DECL.substitute(
                name=node.name, qualified=node.name, param=p["param"], handle="ValueHandle", type="ValueType")
        return text

    def _record_header(self, node: Record) -> str:
        nested = [_indent(self._enum_header(member, in_class=True), 1)
                  for member in node.members if isinstance(member, Enum)]
        text = emit_records.record_header(node, "\n".join(nested))
        for member in node.members:
            if isinstance(member, Enum):
                text += "\n" + self._enum_classes(member)
        return text

    def _entity_header(self, node: Entity) -> str:
        nested = []
        for member in node.members:
            if isinstance(member, Enum):
                nested.append(_indent(self._enum_header(member, in_class=True), 1))
        text = t.ENTITY_CLASS.substitute(
            name=node.name, base=node.base, lower=node.name[:1].lower() + node.name[1:], full_name=node.full_name,
            nested=("\n" + "\n".join(nested)) if nested else "")
        text += "\n" + t.ENTITY_CLASSES_DECL.substitute(name=node.name, qualified=node.name)
        for member in node.members:
            if isinstance(member, Enum):
                text += "\n" + self._enum_classes(member)
        return text

    def _imports_used(self) -> list[str]:
        """The imported modules whose records, values or enumerations this module's records name,
        in import order."""
        used = set()
        by_path = {}
        for module in self.module.imports:
            for node in module.walk():
                by_path.setdefault(node.full_name, module)
        for record in self.module.walk(Record):
            if record.base_record is not None and record.base_record.module is not self.module:
                used.add(record.base_record.module.name)
            for a in record.attributes:
                owner = by_path.get(a.type_path)
                if owner is not None:
                    used.add(owner.name)
        return [m.name for m in self.module.imports if m.name in used and m.name != self.module.name]

    # --- source -----------------------------------------------------------------------------

    def source_text(self) -> str:
        out = [t.SOURCE_PROLOGUE.substitute(schema=self._schema_name(), header=self.header)]
        out.append(self._scope_source(self.module))
        out.append(emit_registration.registration_function(self.module))
        out.append(emit_registration.load_time(self.module, static=not self.external_loader))
        out.append(emit_registration.type_list(self.module))
        return "\n".join(part.rstrip("\n") + "\n" for part in out if part)

    def _scope_source(self, scope) -> str:
        registration = _registration(self.module)
        return self._scope_text(scope, self._scope_source, (
            (Enum, self._enum_source),
            (Value, self._value_source),
            (Entity, self._entity_source),
            (Layout, lambda node: emit_layouts.layout_source(node, registration)),
            (Record, lambda node: self._record_source(node, registration)),
        ))

    def _record_source(self, node: Record, registration: str) -> str:
        text = emit_records.record_source(node, registration)
        for member in node.members:
            if isinstance(member, Enum):
                text += "\n" + self._enum_source(member)
        return text

    def _enum_source(self, node: Enum) -> str:
        owner = node.enclosing_class
        qualified = _relative(node)
        prefix = f"{owner.name}::" if owner else ""
        rows = ",\n".join(f'    {{"{e.name}", {prefix}{e.name}}}' for e in node.enumerators)
        sorted_rows = ",\n".join(f'    {{"{e.name}", {prefix}{e.name}}}' for e in node.by_value)
        return t.ENUM_FAMILY_DEF.substitute(
            name=node.name, flat=_flat(node), qualified=qualified, scope=prefix, rows=rows, sorted_rows=sorted_rows,
            lists_attributes=str(self.module.imported).lower(),
            registration=_registration(self.module))

    def _value_source(self, node: Value) -> str:
        p = self._value_params(node)
        return t.VALUE_FREE_DEF.substitute(
            qualified=_relative(node), param=p["param"].replace(node.name, _relative(node)),
            flat=_flat(node), registration=_registration(self.module))

    def _entity_source(self, node: Entity) -> str:
        text = t.ENTITY_DEF.substitute(
            qualified=node.name, flat=_flat(node), registration=_registration(self.module))
        for member in node.members:
            if isinstance(member, Enum):
                text += "\n" + self._enum_source(member)
        return text

    def _schema_name(self) -> str:
        import os
        return os.path.basename(self.module.file)


def emit(module: Module, header_name: str, external_loader: bool = False) -> tuple[str, str]:
    """Returns (header text, source text); header_name is how the source includes the header.
    With external_loader, the library's loader runs the module's load-time set-up."""
    emitter = _Emitter(module, header_name, external_loader)
    return emitter.header_text(), emitter.source_text()
