"""The schema language: one statement a line, blocks by indentation, '#' comments.

    module PlatformValues
    include <Hal/BitRange.h>
    namespace Hal
      value Reg16
        field value U16
      enum Side
        line = 0
        system = 1
    value U1 bounded=0x01 implicit
      field value U8

Statements and where they may stand:
    module NAME [imported|part] first statement, once; imported: the types stand for another
                                library's, which nobody registers, so their type objects list
                                their attributes themselves; part: the schema holds part of module
                                NAME, read where that module's schema names it (`part PATH`)
    import MODULE               top level; a module whose records, values and enumerations this one
                                names (bases, children, attribute types), with every module that one
                                imports in turn; its schema is MODULE.schema, in the importing
                                schema's folder or on the schema path
    include HEADER              top level; a header the generated header includes
    part PATH                   top level; more of this module's declarations, in the schema at
                                PATH (relative to this one), which begins `module NAME part`
                                with this module's name; read here, as if written in its place
    namespace NAME              top level or in a namespace; opens a block
    enum NAME                   in a namespace or an entity; a block of `NAME = NUMBER`
    value NAME OPTION...        in a namespace or an entity; a block of fields and constants
      field NAME TYPE [ctor] [settable|readonly]
      alias NAME of FIELD       a read-only reflection attribute that reads the field
      const NAME TYPE = NUMBER
      keyed NAME TYPE key=VALUE a reflection attribute keyed by an own value type
      declare "MEMBER;"        a hand-written member, defined in a source beside the schema
    declare "DECLARATION;"      in a namespace: a hand-written function, defined beside the schema
    entity NAME [base=TYPE]     in a namespace; a block of nested enums and values
    record NAME [base=TYPE] [size=N] [factory]   in a namespace; an entity record on Zel::Entity
                                (the default) or on a record of this module or of an imported
                                schema (full path); size: the object size the registration
                                declares (else the compiler's); factory: a record on Zel::Entity
                                made from its name alone (a directory), with a factory function
                                nameFactory(name), a type object that makes one from a name and
                                a handle's list constructor
      enum NAME                 an enumeration nested in the record's class
      attribute NAME Zel::Name name       the entity's name: first, no identifier, only on a
                                record whose base is Zel::Entity; given to Zel::Entity
      attribute NAME TYPE id=N ROLE [FLAG...] [dirty=N] [initial=NUMBER]
                                TYPE a framework value, Zel::String8, a value type, an
                                enumeration, an entity type (ref) or a record (child).
                                ROLE ctor: a constructor argument, in order after the base's;
                                settable: a mutator that notifies; child: an owned child record
                                made from its constructor arguments; collection: records of
                                TYPE made from their constructor arguments and held by their
                                names (an owning directory's); references: counted references
                                to records of TYPE owned elsewhere, held by the records' names
                                (a pointer directory's; flag default: its type's default
                                collection). Settable, child, collection and references
                                attributes notify and have a dirty bit (by default their place
                                among the record's own). FLAG enum: TYPE is an imported
                                enumeration (the module's own are known); ref: an entity
                                reference, Zel::Ptr<TYPE>; counter: a settable U16/U32 with
                                an increment xInc(delta); rare: a settable framework value
                                or string seldom set, held in the level's side object that its first
                                store makes (a record that never sets it does not carry its
                                bytes). initial: the value a settable
                                framework value or one-field value type starts at (else 0)
    layout NAME base=TYPE       in a namespace; a register layout: an image of the register type
                                TYPE (as Hal::Reg16) with named fields at fixed bits, ids from 130
      field NAME TYPE bits=HIGH[..LOW]   TYPE bounds the values to the width: U8, bool or an
                                imported bounded type (U1, U2, U5)
      keyed NAME bool key=TYPE delete=TEXT   one bit per key, the key's number is the bit; a
                                delete raises Zel::NoImplementationException with TEXT

Imported schemas are read for their model only: base records, child records, enumerations and
value types, named by full path.

Value options: order (the four order comparisons), implicit (built implicitly from its one field),
bounded=N (every construction refuses values above N), readlimit=N (the reading constructor does),
textbound=N (only the text parser and the argument-list constructor do, with the bound in decimal),
text=plain|record (the text form; record is the default for more than one field), size=N (the
object size the registration declares, else the compiler's).
"""

from __future__ import annotations

import os
import re
import shlex

from .model import (BUILTINS, FRAMEWORK_REACTOR_MEMBERS, NAME_TYPE, STRING_TYPE, Alias, Argument, Collection, Constant, Counter, Declaration, Entity, EntityName,
                    Enum, Enumerator, Field, Keyed, KeyedBit, OwnedChild, Reference, Settable, StringSettable,
                    Layout, Module, Namespace, Record, RecordAttribute, References, RegisterField, Scope, Value, capitalised)

ROLES = ("name", "ctor", "settable", "child", "collection", "references")
# A level's dirty set is as wide as its highest bit needs; this bounds it.
MAX_DIRTY_BITS = 1024
# The lines of a part are numbered from here on, a stride a part, so that one number tells the file
# and the line of every node (_Loader.fail).
PART_LINE_STRIDE = 1 << 24
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
QUALIFIED = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*\Z")
VALUE_OPTIONS = {"order", "implicit", "bounded", "readlimit", "textbound", "text", "size"}


class SchemaError(Exception):
    """A schema fault, reported as "file:line: message"."""

    def __init__(self, file: str, line: int, message: str):
        super().__init__(f"{file}:{line}: {message}")
        self.file = file
        self.line = line
        self.message = message


class ImportCycle(Exception):
    """An import that comes back to a module still loading."""


class _Line:
    def __init__(self, number: int, indent: int, words: list[str]):
        self.number = number
        self.indent = indent
        self.words = words


class _Loader:
    def __init__(self, text: str, file: str, imports: list[Module] | None = None, resolve=None, read_part=None):
        self.file = file
        # The files of the module's schema and its parts, by the number their lines start from.
        self.files = [file]
        self.imports = list(imports or [])
        # The module of an imported name (loaded once, its own imports first), or None when no schema
        # declares it.
        self.resolve = resolve
        # The text and the shown name of a part's schema, given its path as the schema writes it and
        # the file that names it.
        self.read_part = read_part
        self.lines = self._split(text, 0)
        self.module: Module | None = None

    def fail(self, line: int, message: str):
        raise SchemaError(self.files[line // PART_LINE_STRIDE], line % PART_LINE_STRIDE, message)

    def _split(self, text: str, base: int) -> list[_Line]:
        lines = []
        for number, raw in enumerate(text.splitlines(), start=base + 1):
            if "\t" in raw[: len(raw) - len(raw.lstrip())]:
                self.fail(number, "indent with spaces, not tabs")
            try:
                words = shlex.split(raw, comments=True)
            except ValueError as error:
                self.fail(number, f"cannot split the line: {error}")
            if words:
                lines.append(_Line(number, len(raw) - len(raw.lstrip(" ")), words))
        return lines

    # Blocks: a statement that opens one may be followed by lines indented deeper than itself.
    def load(self) -> Module:
        if not self.lines:
            self.fail(1, "empty schema: expected 'module NAME'")
        first = self.lines[0]
        if first.words[0] != "module" or first.indent != 0:
            self.fail(first.number, "the schema must begin with 'module NAME'")
        self.module = Module(self._name(first, 1, "module"), first.number, file=self.file, imports=self.imports)
        for flag in first.words[2:]:
            if flag == "part":
                self.fail(first.number, f"the schema holds part of module {self.module.name}: its own schema"
                                        " reads it (part PATH)")
            if flag != "imported":
                self.fail(first.number, f"unknown module option '{flag}'")
            self.module.imported = True
        self._statements(self.lines[1:])
        for node in self.module.walk((Enum, Value)):
            if isinstance(node, Enum) and not node.enumerators:
                self.fail(node.line, f"enum {node.name} has no enumerators")
            if isinstance(node, Value):
                self._finish_value(node)
        for node in self.module.walk(Layout):
            self._finish_layout(node)
        for node in self.module.walk(Record):
            self._resolve_base(node)
        for node in self.module.walk(Record):
            self._finish_record(node)
        return self.module

    def _statements(self, lines: list[_Line]) -> None:
        """A block of statements at the top level, each opening the block of the lines indented below it."""
        # Stack of (indent of the block's statements, node that owns them).
        stack: list[tuple[int, object]] = [(0, self.module)]
        opened: object | None = None  # the node the previous statement opened
        previous_indent = 0
        for line in lines:
            if line.indent > stack[-1][0]:
                if opened is None or line.indent <= previous_indent:
                    self.fail(line.number, "unexpected indent")
                stack.append((line.indent, opened))
            else:
                while line.indent < stack[-1][0]:
                    stack.pop()
                if line.indent != stack[-1][0]:
                    self.fail(line.number, "indent does not match any open block")
            opened = self._statement(line, stack[-1][1])
            previous_indent = line.indent

    def _part(self, line, owner):
        if owner is not self.module:
            self.fail(line.number, "part stands at the top level")
        if len(line.words) != 2:
            self.fail(line.number, "part takes the path of one schema, as ../directories/Module.schema")
        naming = self.files[line.number // PART_LINE_STRIDE]
        try:
            text, shown = self.read_part(line.words[1], naming) if self.read_part else (None, None)
        except OSError as error:
            self.fail(line.number, f"cannot read part {line.words[1]}: {error.strerror}")
        if text is None:
            self.fail(line.number, f"no part schema {line.words[1]} here")
        if shown in self.files:
            self.fail(line.number, f"part {line.words[1]} is read already")
        base = len(self.files) * PART_LINE_STRIDE
        self.files.append(shown)
        lines = self._split(text, base)
        expected = ["module", self.module.name, "part"]
        if not lines or lines[0].words != expected or lines[0].indent != 0:
            self.fail(lines[0].number if lines else base + 1,
                      f"a part of module {self.module.name} begins with '{' '.join(expected)}'")
        self._statements(lines[1:])
        return None

    def _name(self, line: _Line, index: int, what: str) -> str:
        if len(line.words) <= index:
            self.fail(line.number, f"{what} needs a name")
        name = line.words[index]
        if not IDENTIFIER.match(name):
            self.fail(line.number, f"'{name}' is not a valid name")
        return name

    def _number(self, line: _Line, text: str, what: str) -> int:
        try:
            return int(text, 0)
        except ValueError:
            self.fail(line.number, f"{what} '{text}' is not a number")

    def _declare(self, line: _Line, scope: Scope, node) -> None:
        if scope.find(node.name) is not None:
            self.fail(line.number, f"'{node.name}' is already declared in this scope")
        scope.add(node)

    def _statement(self, line: _Line, owner):
        keyword = line.words[0]
        if isinstance(owner, Enum):
            return self._enumerator(line, owner)
        if isinstance(owner, Layout):
            return self._layout_member(line, owner)
        if isinstance(owner, Record):
            return self._record_attribute(line, owner)
        if isinstance(owner, Value):
            if keyword == "field":
                return self._field(line, owner)
            if keyword == "const":
                return self._constant(line, owner)
            if keyword == "keyed":
                return self._keyed(line, owner)
            if keyword == "alias":
                return self._alias(line, owner)
            if keyword == "declare":
                if len(line.words) != 2:
                    self.fail(line.number, "declare takes one quoted member declaration")
                owner.declarations.append(line.words[1])
                return None
            self.fail(line.number,
                      f"'{keyword}' cannot stand in value {owner.name}: expected field, alias, const, keyed or declare")
        if keyword == "declare" and isinstance(owner, Namespace):
            if len(line.words) != 2:
                self.fail(line.number, "declare takes one quoted declaration")
            owner.add(Declaration(line.words[1], line.number))
            return None
        handler = {
            "module": self._module_again,
            "import": self._import,
            "include": self._include,
            "part": self._part,
            "namespace": self._namespace,
            "enum": self._enum,
            "value": self._value,
            "entity": self._entity,
            "layout": self._layout,
            "record": self._record,
        }.get(keyword)
        if handler is None:
            if keyword in ("field", "const", "keyed", "alias"):
                self.fail(line.number, f"'{keyword}' stands only in a value")
            if keyword == "declare":
                self.fail(line.number, "declare stands in a value or a namespace")
            self.fail(line.number, f"unknown statement '{keyword}'")
        return handler(line, owner)

    def _module_again(self, line, owner):
        self.fail(line.number, "a schema declares one module")

    def _import(self, line, owner):
        if owner is not self.module:
            self.fail(line.number, "import stands at the top level")
        name = self._name(line, 1, "import")
        self._no_options(line, 2)
        try:
            imported = self.resolve(name) if self.resolve else None
        except ImportCycle as cycle:
            self.fail(line.number, str(cycle))
        if imported is None:
            self.fail(line.number, f"no schema declares module {name}")
        # The imported module's own imports come before it, each once.
        for module in imported.imports + [imported]:
            if all(module is not known for known in self.imports):
                self.imports.append(module)
        return None

    def _include(self, line, owner):
        if owner is not self.module:
            self.fail(line.number, "include stands at the top level")
        if len(line.words) != 2:
            self.fail(line.number, "include takes one header, as <Dir/Name.h>")
        self.module.includes.append(line.words[1])
        return None

    def _namespace(self, line, owner):
        if not isinstance(owner, (Module, Namespace)):
            self.fail(line.number, "a namespace stands at the top level or in a namespace")
        name = self._name(line, 1, "namespace")
        self._no_options(line, 2)
        existing = owner.find(name)
        if isinstance(existing, Namespace):
            return existing  # reopened
        node = Namespace(name, line.number)
        self._declare(line, owner, node)
        return node

    def _enum(self, line, owner):
        node = Enum(self._name(line, 1, "enum"), line.number)
        self._no_options(line, 2)
        self._declare(line, owner, node)
        return node

    def _entity(self, line, owner):
        return self._based_type(line, owner, Entity, "an entity")

    def _based_type(self, line, owner, kind, spelled):
        """An entity or record statement: `KEYWORD NAME [base=TYPE]`, in a namespace."""
        if not isinstance(owner, Namespace):
            self.fail(line.number, f"{spelled} stands in a namespace")
        node = kind(self._name(line, 1, line.words[0]), line.number)
        allowed = {"base", "size", "factory"} if kind is Record else {"base"}
        for option, value in self._options(line, 2, allowed).items():
            if option == "size":
                node.declared_size = self._size(line, value)
                continue
            if option == "factory":
                if value is not None:
                    self.fail(line.number, "option factory takes no value")
                node.factory = True
                continue
            if value is None or not QUALIFIED.match(value):
                self.fail(line.number, "base needs a qualified type name, as base=Zel::Entity")
            node.base = value
        self._declare(line, owner, node)
        return node

    def _size(self, line, text) -> int:
        """A declared object size: what the registration tells the framework, not what the compiler lays out."""
        if text is None:
            self.fail(line.number, "size needs a number of bytes, as size=280")
        size = self._number(line, text, "size")
        if not 0 < size <= 0xFFFFFFFF:
            self.fail(line.number, f"size {text} is not in 1..0xffffffff")
        return size

    def _value(self, line, owner):
        node = Value(self._name(line, 1, "value"), line.number)
        options = self._options(line, 2, VALUE_OPTIONS)
        if "size" in options:
            node.declared_size = self._size(line, options["size"])
        for flag in ("order", "implicit"):
            if flag in options and options[flag] is not None:
                self.fail(line.number, f"option {flag} takes no value")
        node.ordered = "order" in options
        node.implicit = "implicit" in options
        for limit in ("bounded", "readlimit", "textbound"):
            if limit in options and options[limit] is None:
                self.fail(line.number, f"option {limit} needs a limit, as {limit}=0x7f")
        if "bounded" in options:
            node.bounded = self._number(line, options["bounded"], "bounded")
        if "readlimit" in options:
            node.read_limit = self._number(line, options["readlimit"], "readlimit")
        if "textbound" in options:
            if "bounded" in options:
                self.fail(line.number, f"value {node.name}: bounded already checks every construction, textbound"
                                       " only text and argument lists: give one")
            node.text_limit = self._number(line, options["textbound"], "textbound")
        if "text" in options:
            if options["text"] not in ("plain", "record"):
                self.fail(line.number, "text is plain or record")
            node.text_form = options["text"]
            node.text_given = True
        self._declare(line, owner, node)
        return node

    def _enumerator(self, line, owner: Enum):
        words = line.words
        if len(words) != 3 or words[1] != "=":
            self.fail(line.number, f"expected 'NAME = NUMBER' in enum {owner.name}")
        name = self._name(line, 0, "an enumerator")
        value = self._number(line, words[2], "enumerator value")
        if not 0 <= value <= 0xFFFFFFFF:
            self.fail(line.number, f"enumerator {name} = {words[2]} does not fit in 32 unsigned bits")
        for other in owner.enumerators:
            if other.name == name:
                self.fail(line.number, f"enumerator '{name}' is already declared in enum {owner.name}")
            if other.value == value:
                self.fail(line.number, f"enumerator {name} repeats the value of {other.name}")
        node = Enumerator(name, line.number, value=value)
        node.parent = owner
        owner.enumerators.append(node)
        return None

    def _type(self, line, text):
        builtin = BUILTINS.get(text)
        if builtin is None:
            known = ", ".join(BUILTINS)
            self.fail(line.number, f"unknown field type '{text}' (known: {known})")
        return builtin

    def _field(self, line, owner: Value):
        name = self._name(line, 1, "field")
        if len(line.words) < 3:
            self.fail(line.number, f"field {name} needs a type")
        node = Field(name, line.number, type=self._type(line, line.words[2]))
        for flag in line.words[3:]:
            if flag == "ctor":
                node.constructor_arg = True
            elif flag == "readonly":
                node.settable = False
            elif flag == "settable":
                node.settable = True
            else:
                self.fail(line.number, f"unknown field option '{flag}'")
        if owner.constants:
            self.fail(line.number, "fields come before the constants")
        return self._member_added(line, owner, node, owner.fields)

    def _constant(self, line, owner: Value):
        name = self._name(line, 1, "const")
        words = line.words
        if len(words) != 5 or words[3] != "=":
            self.fail(line.number, "expected 'const NAME TYPE = NUMBER'")
        node = Constant(name, line.number, type=self._type(line, words[2]),
                        value=self._number(line, words[4], "constant"))
        return self._member_added(line, owner, node, owner.constants)

    def _alias(self, line, owner: Value):
        name = self._name(line, 1, "alias")
        words = line.words
        if len(words) != 4 or words[2] != "of":
            self.fail(line.number, "expected 'alias NAME of FIELD'")
        target = next((f for f in owner.fields if f.name == words[3]), None)
        if target is None:
            self.fail(line.number, f"alias {name}: value {owner.name} has no field '{words[3]}'")
        return self._member_added(line, owner, Alias(name, line.number, field=target), owner.aliases)

    def _keyed(self, line, owner: Value):
        name = self._name(line, 1, "keyed")
        words = line.words
        if len(words) != 4 or not words[3].startswith("key="):
            self.fail(line.number, "expected 'keyed NAME TYPE key=VALUE'")
        key = words[3][len("key="):]
        if not IDENTIFIER.match(key):
            self.fail(line.number, f"'{key}' is not a valid key type")
        return self._member_added(line, owner, Keyed(name, line.number, type=self._type(line, words[2]), key=key),
                                  owner.keyed)

    def _member_added(self, line, owner: Value, node, members: list) -> None:
        """A field, alias, constant or keyed attribute of a value, its name not taken in the value."""
        if any(m.name == node.name for m in owner.fields + owner.aliases + owner.constants + owner.keyed):
            self.fail(line.number, f"'{node.name}' is already declared in value {owner.name}")
        node.parent = owner
        members.append(node)
        return None

    def _options(self, line, start, allowed) -> dict:
        options = {}
        for word in line.words[start:]:
            key, _, value = word.partition("=")
            if key not in allowed:
                self.fail(line.number, f"unknown option '{key}'")
            options[key] = value if "=" in word else None
        return options

    def _no_options(self, line, start):
        if len(line.words) > start:
            self.fail(line.number, f"unexpected '{line.words[start]}'")

    def _finish_value(self, node: Value) -> None:
        """Checks what needs the whole block, and derives identifiers and defaults."""
        if not node.fields:
            self.fail(node.line, f"value {node.name} has no fields")
        # A value type's first field is 2; further fields and the constants follow from 3.
        next_id = 2
        for member in node.fields + node.aliases + node.constants + node.keyed:
            member.attribute_id = next_id
            next_id += 1
        single = len(node.fields) == 1
        if not node.text_given:
            node.text_form = "plain" if single else "record"
        if node.text_form == "plain" and not single:
            self.fail(node.line, f"value {node.name}: text=plain needs exactly one field")
        if single and not any(f.constructor_arg for f in node.fields):
            node.fields[0].constructor_arg = True  # the one field is the constructor argument
        for f in node.fields:
            # Reflection sets the fields of a record-form value; a wrapper's one field is its identity.
            if f.settable is None:
                f.settable = not single
        for spelled, given in (("implicit", node.implicit), ("bounded", node.bounded is not None),
                               ("readlimit", node.read_limit is not None), ("textbound", node.text_limit is not None),
                               ("order", node.ordered)):
            if given and not single:
                self.fail(node.line, f"value {node.name}: option {spelled} needs exactly one field")
        field = node.fields[0]
        for limit, spelled in ((node.bounded, "bounded"), (node.read_limit, "readlimit"),
                               (node.text_limit, "textbound")):
            if limit is None:
                continue
            if field.type.schema_name not in ("U8", "U16", "U32"):
                self.fail(node.line, f"value {node.name}: {spelled} needs an unsigned field")
            if not 0 <= limit < (1 << (8 * field.type.size)):
                self.fail(node.line, f"value {node.name}: {spelled}={limit:#x} does not fit {field.type.schema_name}")

    # --- register layouts ---------------------------------------------------------------------

    def _layout(self, line, owner):
        if not isinstance(owner, Namespace):
            self.fail(line.number, "a layout stands in a namespace")
        node = Layout(self._name(line, 1, "layout"), line.number)
        node.base = self._options(line, 2, {"base"}).get("base") or ""
        if not QUALIFIED.match(node.base):
            self.fail(line.number, "a layout needs its register type, as base=Hal::Reg16")
        self._declare(line, owner, node)
        return node

    def _layout_member(self, line, owner: Layout):
        keyword = line.words[0]
        if keyword not in ("field", "keyed"):
            self.fail(line.number, f"'{keyword}' cannot stand in layout {owner.name}: expected field or keyed")
        name = self._name(line, 1, keyword)
        if any(f.name == name for f in owner.register_fields):
            self.fail(line.number, f"'{name}' is already declared in layout {owner.name}")
        if len(line.words) < 3:
            self.fail(line.number, f"{keyword} {name} needs a type")
        type_name = line.words[2]
        if type_name not in BUILTINS and not QUALIFIED.match(type_name):
            self.fail(line.number, f"'{type_name}' is not a valid type")
        if keyword == "field":
            options = self._options(line, 3, {"bits"})
            if not options.get("bits"):
                self.fail(line.number, f"field {name} needs its bits, as bits=15..8 or bits=4")
            high, _, low = options["bits"].partition("..")
            high = self._number(line, high, "bit")
            low = self._number(line, low, "bit") if low else high
            if not 0 <= low <= high <= 15:
                self.fail(line.number, f"field {name}: bits {options['bits']} are not HIGH..LOW inside 15..0")
            node = RegisterField(name, line.number, type_name=type_name, low=low, width=high - low + 1)
            # A framework value holds exactly its own width; a bounded type's bound the compiler checks.
            widths = {"bool": 1, "U8": 8, "U16": 16}
            if type_name in BUILTINS and widths.get(type_name) != node.width:
                fits = ", ".join(f"{t} {w}" for t, w in widths.items())
                self.fail(line.number, f"field {name}: a {type_name} field cannot be {node.width} bits wide ({fits})")
        else:
            options = self._options(line, 3, {"key", "delete"})
            if type_name != "bool":
                self.fail(line.number, f"keyed {name}: a keyed field is one bool per key")
            if not options.get("key") or not QUALIFIED.match(options["key"]):
                self.fail(line.number, f"keyed {name} needs its key type, as key=U2")
            if not options.get("delete"):
                self.fail(line.number, f"keyed {name} needs the text its delete raises, as delete=\"Layout\"")
            node = KeyedBit(name, line.number, type_name=type_name, key=options["key"],
                            delete_message=options["delete"])
        node.parent = owner
        owner.register_fields.append(node)
        return None

    def _finish_layout(self, node: Layout) -> None:
        if not node.register_fields:
            self.fail(node.line, f"layout {node.name} has no fields")
        covered = {}
        for f in node.fields:
            for bit in range(f.low, f.high + 1):
                if bit in covered:
                    self.fail(f.line, f"field {f.name}: bit {bit} is already in field {covered[bit]}")
                covered[bit] = f.name
        # A layout's own attributes follow the register base's, from 130 in declaration order.
        for number, f in enumerate(node.register_fields, start=130):
            f.attribute_id = number


    # --- entity records -----------------------------------------------------------------------

    def _record(self, line, owner):
        return self._based_type(line, owner, Record, "a record")

    def _record_attribute(self, line, owner: Record):
        if line.words[0] == "enum":
            return self._enum(line, owner)
        if line.words[0] != "attribute":
            self.fail(line.number,
                      f"'{line.words[0]}' cannot stand in record {owner.name}: expected attribute or enum")
        name = self._name(line, 1, "attribute")
        if any(a.name == name for a in owner.attributes) or owner.find(name) is not None:
            self.fail(line.number, f"'{name}' is already declared in record {owner.name}")
        if len(line.words) < 3 or not QUALIFIED.match(line.words[2]):
            self.fail(line.number, f"attribute {name} needs a type")
        type_name = line.words[2]
        roles = [w for w in line.words[3:] if w in ROLES]
        if len(roles) != 1:
            self.fail(line.number, f"attribute {name} has one role: name, ctor, settable, child, collection or"
                                    " references")
        role = roles[0]
        options = self._options(line, 3, {"id", "dirty", "initial", "enum", "ref", "counter", "rare", "default"} | set(ROLES))
        for flag in ("enum", "ref", "counter", "rare", "default") + ROLES:
            if flag in options and options[flag] is not None:
                self.fail(line.number, f"attribute {name}: {flag} takes no value")
        kind = self._member_kind(role, type_name, "ref" in options, "counter" in options)
        node = kind(name, line.number, type_name=type_name, enumeration="enum" in options)
        node.reference = node.reference or "ref" in options
        if "default" in options:
            if not kind.may_be_default:
                self.fail(line.number, f"attribute {name}: default is for a collection of references")
            node.default_collection = True
        if kind is EntityName:
            self._check_entity_name(line, owner, node, options)
        else:
            self._check_identified(line, owner, node, options)
        node.parent = owner
        owner.attributes.append(node)
        return None

    @staticmethod
    def _member_kind(role: str, type_name: str, reference: bool, counter: bool):
        """The member kind of a record attribute, from its role word, its type and its flags."""
        if role == "name":
            return EntityName
        if role == "ctor":
            return Argument
        if role == "child":
            return OwnedChild
        if role == "collection":
            return Collection
        if role == "references":
            return References
        if counter:
            return Counter
        if reference:
            return Reference
        if type_name == STRING_TYPE:
            return StringSettable
        return Settable

    def _check_entity_name(self, line, owner: Record, node: EntityName, options: dict) -> None:
        name = node.name
        if options.get("id") is not None:
            self.fail(line.number, f"attribute {name}: the entity's name has no identifier")
        if node.type_name != NAME_TYPE:
            self.fail(line.number, f"attribute {name}: the entity's name is a {NAME_TYPE}")
        if owner.attributes:
            self.fail(line.number, f"attribute {name}: the entity's name is the first attribute")
        if owner.base != "Zel::Entity":
            self.fail(line.number, f"attribute {name}: only a record on Zel::Entity takes the entity's name")
        if node.enumeration or any(flag in options for flag in ("ref", "counter", "rare", "dirty", "initial")):
            self.fail(line.number, f"attribute {name}: the entity's name takes no flags")
        node.attribute_id = None

    def _check_identified(self, line, owner: Record, node: RecordAttribute, options: dict) -> None:
        name = node.name
        if not options.get("id"):
            self.fail(line.number, f"attribute {name} needs its identifier, as id=261")
        node.attribute_id = self._number(line, options["id"], "identifier")
        # Identifier 0 means "none" to the flow-out pass; attribute identifiers are signed 32-bit.
        if not 0 < node.attribute_id <= 0x7FFFFFFF:
            self.fail(line.number, f"attribute {name}: identifier {node.attribute_id} is not in 1..0x7fffffff")
        if "dirty" in options:
            if not node.notifying:
                self.fail(line.number, f"attribute {name}: a constructor argument has no dirty bit")
            if options.get("dirty") is None:
                self.fail(line.number, f"attribute {name}: dirty needs a bit, as dirty=3")
            node.dirty_bit = self._number(line, options["dirty"], "dirty bit")
            if not 0 <= node.dirty_bit < MAX_DIRTY_BITS:
                self.fail(line.number, f"attribute {name}: dirty bit {node.dirty_bit} is not in 0..{MAX_DIRTY_BITS - 1}")
        if "counter" in options and (not isinstance(node, Counter) or node.type_name not in ("U16", "U32")):
            self.fail(line.number, f"attribute {name}: counter is for a settable U16 or U32")
        if "ref" in options:
            if not isinstance(node, (Argument, Settable)):
                self.fail(line.number, f"attribute {name}: ref is for a ctor or settable attribute")
            if node.type_name in BUILTINS or node.type_name in (NAME_TYPE, STRING_TYPE):
                self.fail(line.number, f"attribute {name}: ref needs an entity type, not {node.type_name}")
        if node.holds_records and (node.enumeration or "ref" in options or "counter" in options):
            what = "collection" if node.keyed else "child"
            self.fail(line.number, f"attribute {name}: a {what} takes no enum, ref or counter flag")
        if "rare" in options:
            if type(node) not in (Settable, StringSettable) or node.enumeration or (
                    node.type_name not in BUILTINS and node.type_name != STRING_TYPE):
                self.fail(line.number, f"attribute {name}: rare is for a settable framework value or string, not a"
                                        " ctor, child, counter, reference, enumeration or value type")
            node.rare = True
        if any(a.attribute_id == node.attribute_id for a in owner.attributes):
            self.fail(line.number, f"attribute {name} repeats identifier {node.attribute_id}")
        if "initial" in options:
            if type(node) not in (Settable, Counter) or node.enumeration:
                self.fail(line.number, f"attribute {name}: initial is for a settable value, not a ctor, child, string,"
                                        " reference or enumeration")
            if options["initial"] is None:
                self.fail(line.number, f"attribute {name}: initial needs a value, as initial=1.0")
            node.initial_text = options["initial"]

    def _find_record(self, path: str, here: Record) -> Record | None:
        """A record by full path, in this module or an imported one; this module's also by a path
        relative to the record's namespaces."""
        modules = [self.module] + self.imports
        for depth in range(len(here.namespace_path), -1, -1):
            wanted = "::".join(here.namespace_path[:depth] + [path])
            for module in modules if depth == 0 else [self.module]:
                for record in module.walk(Record):
                    if record.full_name == wanted:
                        return record
        return None

    def _find_node(self, path: str, kinds, here: Record):
        """A type by name in this module (bare or full path), or by full path in an imported module."""
        for node in self.module.walk(kinds):
            if node.name == path or node.full_name == path:
                return node
        for module in self.imports:
            for node in module.walk(kinds):
                if node.full_name == path:
                    return node
        return None

    def _resolve_base(self, node: Record) -> None:
        if node.base == "Zel::Entity":
            return
        base = self._find_record(node.base, node)
        if base is None:
            other = self._find_node(node.base, (Value, Enum, Entity, Layout), node)
            if other is not None:
                self.fail(node.line, f"record {node.name}: base {node.base} is not a record")
            self.fail(node.line, f"record {node.name}: unknown base {node.base}")
        if base is node or self._derives_from(base, node):
            self.fail(node.line, f"record {node.name}: base {node.base} derives from {node.name}")
        node.base_record = base
        node.base = base.full_name

    @staticmethod
    def _derives_from(record: Record, other: Record) -> bool:
        seen = set()
        while record is not None and id(record) not in seen:
            if record is other:
                return True
            seen.add(id(record))
            record = record.base_record
        return False

    def _finish_record(self, node: Record) -> None:
        if not node.notifying:
            self.fail(node.line, f"record {node.name} has no settable attribute")
        ids = [a.attribute_id for a in node.notifying]
        if ids != sorted(ids):
            self.fail(node.line, f"record {node.name}: settable attributes go in identifier order")
        below = {a.attribute_id: level for level in node.levels()[:-1] for a in level.attributes if a.attribute_id}
        for a in node.attributes:
            if a.attribute_id in below:
                self.fail(a.line, f"attribute {a.name} repeats identifier {a.attribute_id} of record {below[a.attribute_id].name}")
        # A derived level's mutator of a base attribute's name would override the base's: the base's
        # rows take a value through the base's mutator, which the generated code trusts to be its own.
        names_below = {a.name: level for level in node.levels()[:-1] for a in level.attributes}
        for a in node.attributes:
            if a.name in names_below:
                self.fail(a.line, f"attribute {a.name} repeats the name of an attribute of record {names_below[a.name].name}")
        for a in node.notifying:
            if f"on{capitalised(a.name)}" in FRAMEWORK_REACTOR_MEMBERS:
                self.fail(a.line, f"attribute {a.name}: its reactor on{capitalised(a.name)} would take the place of the"
                                  " framework's reactor member of that name")
        taken = {}
        for position, a in enumerate(node.notifying):
            if a.dirty_bit is None:
                a.dirty_bit = position
            if a.dirty_bit >= MAX_DIRTY_BITS:
                self.fail(a.line, f"attribute {a.name}: dirty bit {a.dirty_bit} is not in 0..{MAX_DIRTY_BITS - 1}")
            if a.dirty_bit in taken:
                self.fail(a.line, f"attribute {a.name} repeats the dirty bit of {taken[a.dirty_bit]}")
            taken[a.dirty_bit] = a.name
        if node.factory:
            if node.base_record is not None or [type(a) for a in node.arguments] != [EntityName]:
                self.fail(node.line, f"record {node.name}: factory is for a record on Zel::Entity made from its name alone")
        for a in node.attributes:
            if a.holds_records:
                held = self._find_record(a.type_name, node)
                if held is None:
                    self.fail(a.line, f"attribute {a.name}: unknown record {a.type_name}")
                if a.keyed and not isinstance((held.all_arguments() or [None])[0], EntityName):
                    self.fail(a.line, f"attribute {a.name}: a collection holds records by their names, and"
                                      f" {held.name} has none")
                a.held_record = held
                a.type_path = held.full_name
                continue
            if a.type_name in BUILTINS or a.type_name in (NAME_TYPE, STRING_TYPE):
                a.type_path = a.type_name
            elif (value := self._find_node(a.type_name, Value, node)) is not None:
                a.type_path = value.full_name
                a.value_type = value
            elif (enum := self._find_node(a.type_name, Enum, node)) is not None:
                a.type_path = enum.full_name
                a.enumeration = True
            elif (other := self._find_node(a.type_name, (Entity, Record), node)) is not None:
                a.type_path = other.full_name
            else:
                a.type_path = a.type_name
            if a.enumeration and (a.type_name in BUILTINS or a.type_name in (NAME_TYPE, STRING_TYPE)
                                  or self._find_node(a.type_name, Value, node) is not None):
                self.fail(a.line, f"attribute {a.name}: {a.type_name} is no enumeration")
            if a.enumeration and a.reference:
                self.fail(a.line, f"attribute {a.name}: an enumeration is no entity reference")
            if getattr(a, "initial_text", None) is not None:
                a.initial = self._initial(a)

    def _initial(self, a) -> str:
        """The C++ literal of a settable's initial value: a number of the attribute's framework
        type, or of the one field of its value type."""
        builtin = BUILTINS.get(a.type_name)
        if builtin is None and a.value_type is not None and len(a.value_type.fields) == 1:
            builtin = a.value_type.first_field.type
        if builtin is None:
            self.fail(a.line, f"attribute {a.name}: initial needs a framework value or a one-field value type,"
                              f" not {a.type_name}")
        text = a.initial_text
        if builtin.schema_name == "bool":
            if text not in ("true", "false"):
                self.fail(a.line, f"attribute {a.name}: initial of a bool is true or false, not '{text}'")
            return text
        if builtin.schema_name == "double":
            try:
                number = float(text)
            except ValueError:
                self.fail(a.line, f"attribute {a.name}: initial '{text}' is not a number")
            if number != number or number in (float("inf"), float("-inf")):
                self.fail(a.line, f"attribute {a.name}: initial '{text}' is not a finite number")
            return repr(number)
        try:
            number = int(text, 0)
        except ValueError:
            self.fail(a.line, f"attribute {a.name}: initial '{text}' is not a number")
        bound = a.value_type.bounded if a.value_type is not None else None
        if not 0 <= number < (1 << (8 * builtin.size)) or (bound is not None and number > bound):
            self.fail(a.line, f"attribute {a.name}: initial {text} does not fit {a.type_name}")
        return str(number)


def load_text(text: str, file: str, imports: list[Module] | None = None, resolve=None, read_part=None) -> Module:
    """The module of `text`. `imports` are modules it sees without naming them; `resolve` finds the
    module of an import statement (None when none is declared); `read_part(path, naming)` gives the
    text of a part and the name it is shown by, for the path a part statement of the file `naming`
    gives (None when there is no such file)."""
    return _Loader(text, file, imports, resolve, read_part).load()


class SchemaPath:
    """Where the schemas of imported modules are found: MODULE.schema in the importing schema's
    folder, then in each folder of the path. Each module loads once; an import that comes back to a
    module still loading is a cycle."""

    def __init__(self, folders: list[str] | None = None):
        self.folders = list(folders or [])
        self.modules: dict[str, Module] = {}
        self.loading: list[tuple[str, str]] = []  # (name, absolute path) of each schema being read
        self.files: list[str] = []  # every schema read, in the order read

    def find(self, name: str, near: str) -> str | None:
        for folder in [os.path.dirname(near) or "."] + self.folders:
            candidate = os.path.join(folder, f"{name}.schema")
            if os.path.isfile(candidate):
                return candidate
        return None

    def load(self, path: str, display_name: str | None = None) -> Module:
        with open(path, "rb") as stream:
            data = stream.read()
        file = display_name or path
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise SchemaError(file, data.count(b"\n", 0, error.start) + 1, "not UTF-8 text") from None
        self.files.append(os.path.abspath(path))
        self.loading.append((os.path.splitext(os.path.basename(path))[0], os.path.abspath(path)))
        # Parts are named relative to the schema that names them, as that one is shown.
        shown_folder = os.path.dirname(file)
        real_folder = os.path.dirname(path)

        def read_part(written: str, naming: str):
            relative = os.path.relpath(os.path.join(os.path.dirname(naming), written), shown_folder)
            part = os.path.normpath(os.path.join(real_folder, relative))
            if not os.path.isfile(part):
                return None, None
            with open(part, "rb") as stream:
                data = stream.read()
            shown = os.path.normpath(os.path.join(shown_folder, relative))
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError as error:
                raise SchemaError(shown, data.count(b"\n", 0, error.start) + 1, "not UTF-8 text") from None
            self.files.append(os.path.abspath(part))
            return text, shown

        try:
            return load_text(text, file, resolve=lambda name: self._imported(name, path), read_part=read_part)
        finally:
            self.loading.pop()

    def _imported(self, name: str, near: str) -> Module | None:
        if name in self.modules:
            return self.modules[name]
        path = self.find(name, near)
        if path is None:
            return None
        if any(os.path.abspath(path) == loading for _, loading in self.loading):
            chain = " -> ".join([n for n, _ in self.loading] + [name])
            raise ImportCycle(f"module {name} imports itself: {chain}")
        module = self.load(path)
        if module.name != name:
            raise SchemaError(path, module.line, f"the schema declares module {module.name}, expected {name}")
        self.modules[name] = module
        return module


def load(path: str, display_name: str | None = None, folders: list[str] | None = None) -> Module:
    """The module of the schema at `path`, its import statements resolved beside it and in `folders`."""
    return SchemaPath(folders).load(path, display_name)
