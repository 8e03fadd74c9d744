"""Emits value types: the class with its field, alias, constant and keyed tables, its free functions,
reflection handle and type object. The logic is the runtime's (Zel/Runtime/Value.h, ValueHandle.h)."""

from __future__ import annotations

from .model import Module, Value
from .printer import Printer
from .spelling import cpp_string, flat, registration_function, relative

CLASS_OPENING = """
class $name$ {
  // The fields first: the field table below names them.
"""

TABLES = """
public:
"""

FIELD = "  $type$ $name$_ = {};"
FIELD_ROW = 'Zel::Runtime::Field<&$owner$::$name$_, "$name$", $id$, $settable$>'
ALIAS_ROW = 'Zel::Runtime::Alias<&$owner$::$field$_, "$name$", $id$>'
CONSTANT_ROW = 'Zel::Runtime::Constant<$type$, $value$, "$name$", $id$>'
KEYED_ROW = 'Zel::Runtime::Keyed<$type$, "$name$", $id$, &$key$::_fwkType>'

FACTS = """
  static constexpr bool zelListsAttributes = $lists_attributes$;
  static constexpr Zel::Runtime::TextForm zelTextForm = Zel::Runtime::TextForm::$text_form$;
  static constexpr bool zelPassedByValue = $passed_by_value$;
  // The reading constructor is Zel::Runtime::readValue: the value also loads from bytes in place.
  static constexpr bool zelReadsFields = true;
  static constexpr char const* zelBareName = "$name$";
  static constexpr char const* zelFullName = "$full_name$";
  static constexpr char const* zelLimitMessage = $limit_message$;
  static constexpr char const* zelReadLimitMessage = $read_limit_message$;
  static constexpr char const* zelTextLimitMessage = $text_limit_message$;
  static constexpr unsigned long long zelLimit = $limit$;
  static constexpr unsigned long long zelReadLimit = $read_limit$;
  static constexpr unsigned long long zelTextLimit = $text_limit$;

  $name$() = default;
"""

CHECKED_CONSTRUCTOR = """
  $explicit$$name$($args$)
      : $first$_(Zel::Runtime::checkLimit<$name$>($first$)) {}
"""

CONSTRUCTOR = "  $explicit$$name$($args$) : $initialisers$ {}"

LONG_CONSTRUCTOR = """
  $explicit$$name$($args$)
      : $initialisers$ {}
"""

READING_CONSTRUCTORS = """
  $name$(Zel::NboAttrLog::In* in, Zel::StreamBogon) { Zel::Runtime::readValue(in, *this); }
  $name$(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end) {
    Zel::Runtime::parseValue(position, end, *this);
  }
"""

ACCESSOR = "  $type$ $name$() const { return $name$_; }"
CHECKED_MUTATOR = "  void $name$Is($wide$ $name$) { $name$_ = Zel::Runtime::checkLimit<$owner$>($name$); }"
MUTATOR = "  void $name$Is($type$ $name$) { $name$_ = $name$; }"
CONSTANT = "  static constexpr $type$ $name$ = $value$;"

COMPARISONS = """
  bool operator==($param$ other) const { return Zel::Runtime::fieldsEqual(*this, other); }
  bool operator!=($param$ other) const { return !(*this == other); }
"""

ORDER = """
  bool operator<($param$ other) const { return Zel::Runtime::fieldLess(*this, other); }
  bool operator<=($param$ other) const { return !(other < *this); }
  bool operator>($param$ other) const { return !(*this <= other); }
  bool operator>=($param$ other) const { return !(*this < other); }
"""

CLASS_CLOSING = """
  class GenericIf_;
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const { return _fwkType(); }
"""

HAND_WRITTEN = """

  // Hand-written, defined beside the schema.
"""

FREE_DECLARATIONS = """
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                 $param$ value);
Zel::String8 valueToStrep($name$ const& value);
std::ostream& operator<<(std::ostream& stream, $name$ const& value);
$name$ sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end,
    $name$*);
"""

# The reflection handle and type object of a value type or a register layout: the logic is the
# runtime's pair, $handle$ (Zel::Runtime::ValueHandle, RegisterHandle) and $type$ (ValueType, RegisterType).
HANDLE_CLASSES = """
class $qualified$::GenericIf_
    : public Zel::Runtime::$handle$<$qualified$, $qualified$::GenericIf_> {
public:
  using $handle$::$handle$;
  static Zel::Ptr<GenericIf_> GenericIf_Is($param$ value, bool isConst) {
    return new GenericIf_(value, isConst);
  }
  static Zel::Ptr<Zel::GenericIf> genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& arguments) {
    return Zel::Runtime::valueFromList<$qualified$, GenericIf_>(arguments);
  }
};

class $qualified$::_Type : public Zel::Runtime::$type$<$qualified$, $qualified$::GenericIf_> {
public:
  _Type() : $type$("$name$") {}
};
"""

FREE_DEFINITIONS = """
Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                 $param$ value) {
  return Zel::Runtime::writeValue(out, value);
}

Zel::String8 valueToStrep($qualified$ const& value) { return Zel::Runtime::valueToText(value); }

std::ostream& operator<<(std::ostream& stream, $qualified$ const& value) {
  return Zel::Runtime::valueToStream(stream, value);
}

$qualified$ sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end,
    $qualified$*) {
  return $qualified$(position, end);
}

namespace {
$qualified$::_Type* $flat$TypeObject = nullptr;
} // namespace

Zel::ZelType* $qualified$::_fwkType() {
  return Zel::Runtime::typeAccessor($flat$TypeObject, &$registration$);
}
"""


def parameter(node: Value, name: str | None = None) -> str:
    """How comparisons, the encoder and the handle maker take the value: a one-field wrapper of an
    integer by value; a wrapper of a double, as a double mutator takes it, and a structure of
    fields by reference."""
    name = name or node.name
    return name if node.passed_by_value else f"{name} const&"


def _limit(number: int | None) -> str:
    return f"{number:#x}" if number is not None else "~0ull"


def _message(text: str | None) -> str:
    return cpp_string(text) if text is not None else "nullptr"


def declaration(p: Printer, node: Value, module: Module) -> None:
    name = node.name
    p.emit(CLASS_OPENING, name=name)
    for f in node.fields:
        p.emit(FIELD, type=f.type.cpp, name=f.name)
    p.emit(TABLES)
    with p.indented():
        p.emit_list("using ZelFields = Zel::Runtime::Fields<", [
            p_row(FIELD_ROW, owner=name, name=f.name, id=f.attribute_id, settable=str(f.settable).lower())
            for f in node.fields], ">;")
        p.emit_list("using ZelAliases = Zel::Runtime::Aliases<", [
            p_row(ALIAS_ROW, owner=name, field=a.field.name, name=a.name, id=a.attribute_id) for a in node.aliases],
            ">;")
        p.emit_list("using ZelConstants = Zel::Runtime::Constants<", [
            p_row(CONSTANT_ROW, type=c.type.cpp, value=f"{c.value:#x}", name=c.name, id=c.attribute_id)
            for c in node.constants], ">;")
        p.emit_list("using ZelKeyed = Zel::Runtime::KeyedAttributes<", [
            p_row(KEYED_ROW, type=k.type.cpp, name=k.name, id=k.attribute_id, key=k.key) for k in node.keyed], ">;")
    p.emit(FACTS, name=name, full_name=node.full_name, lists_attributes=str(module.imported).lower(),
           text_form=node.text_form, limit_message=_message(node.limit_message()),
           read_limit_message=_message(node.read_limit_message()), limit=_limit(node.bounded),
           read_limit=_limit(node.read_limit), text_limit_message=_message(node.text_limit_message()),
           text_limit=_limit(node.text_limit), passed_by_value=str(node.passed_by_value).lower())
    # A bounded type takes any number and refuses it before it could be cut to the field's width.
    wide = "unsigned long long" if node.bounded is not None else None
    args = ", ".join(f"{wide or f.type.cpp} {f.name}" for f in node.fields)
    # Only a one-field constructor converts; it does so implicitly only when the schema says so.
    explicit = "explicit " if len(node.fields) == 1 and not node.implicit else ""
    if wide:
        p.emit(CHECKED_CONSTRUCTOR, explicit=explicit, name=name, args=args, first=node.first_field.name)
    else:
        initialisers = ", ".join(f"{f.name}_({f.name})" for f in node.fields)
        one_line = f"  {explicit}{name}({args}) : {initialisers} {{}}"
        # The initialisers on a line of their own when the constructor does not fit on one.
        template = CONSTRUCTOR if len(one_line) + 1 <= 110 else LONG_CONSTRUCTOR
        p.emit(template, explicit=explicit, name=name, args=args, initialisers=initialisers)
    p.blank()
    p.emit(READING_CONSTRUCTORS, name=name)
    for f in node.fields:
        p.emit(ACCESSOR, type=f.type.cpp, name=f.name)
        if wide:
            p.emit(CHECKED_MUTATOR, name=f.name, wide=wide, owner=name)
        else:
            p.emit(MUTATOR, name=f.name, type=f.type.cpp)
    for c in node.constants:
        p.emit(CONSTANT, type=c.type.cpp, name=c.name, value=f"{c.value:#x}")
    p.blank()
    p.emit(COMPARISONS, param=parameter(node))
    if node.ordered:
        p.emit(ORDER, param=parameter(node))
    p.blank()
    p.emit(CLASS_CLOSING)
    if node.declarations:
        p.emit(HAND_WRITTEN)
        for text in node.declarations:
            p.emit("  $declaration$", declaration=text)
    p.emit("};")
    p.blank()
    p.emit(FREE_DECLARATIONS, name=name, param=parameter(node))
    if node.enclosing_class is None:
        p.blank()
        handle_classes(p, qualified=name, name=name, param=parameter(node), handle="ValueHandle", type="ValueType")


def handle_classes(p: Printer, **substitutions) -> None:
    """The reflection handle and type object of a copied value kind (value types, register layouts)."""
    p.emit(HANDLE_CLASSES, **substitutions)


def free_declarations(p: Printer, name: str, param: str) -> None:
    """The encoder, text form and parser every copied value kind declares beside its class."""
    p.emit(FREE_DECLARATIONS, name=name, param=param)


def definitions(p: Printer, node: Value, module: Module) -> None:
    qualified = relative(node)
    p.emit(FREE_DEFINITIONS, qualified=qualified, param=parameter(node, qualified), flat=flat(node),
           registration=registration_function(module))


def p_row(template: str, **substitutions) -> str:
    """One row of a table, as the printer spells it."""
    return Printer.line(template, **substitutions)
