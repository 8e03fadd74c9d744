"""Emits register layouts: a class on its register type with one table row and two accessors per
field, its reflection handle and type object, and its free functions. The logic is the runtime's
(zel/include/Zel/Runtime/Register.h)."""

from __future__ import annotations

from . import emit_values
from .model import KeyedBit, Layout, Module, capitalised, cpp_type
from .printer import Printer
from .spelling import cpp_string, flat, registration_function

CLASS_OPENING = """
class $name$ : public $base$ {
public:
  using ZelBase = $base$;
  // Fields: type, name, attribute identifier, lowest bit, width.
"""

KEYED_LEGEND = "  // Keyed bits: name, attribute identifier, key type (the key is the bit number), delete error."
FIELD_ROW = '  using $row$ = Zel::Runtime::RegisterField<$type$, "$name$", $id$, $low$, $width$>;'
KEYED_ROW = '  using $row$ = Zel::Runtime::KeyedBit<"$name$", $id$, $key$, $message$>;'

CONSTRUCTORS = """
  using ZelRegisterFields = Zel::Runtime::RegisterFields<$field_rows$>;
  using ZelKeyedBits = Zel::Runtime::KeyedBits<$keyed_rows$>;
  static constexpr char const* zelBareName = "$name$";
  // The reading constructor is the register type's: the layout loads no bytes of its own.
  static constexpr bool zelReadsFields = false;

  $name$() = default;
  explicit $name$(std::uint16_t value) : $bare_base$(value) {}
  $name$(Zel::NboAttrLog::In* in, Zel::StreamBogon bogon) : $bare_base$(in, bogon) {}
  $name$(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end)
      : $bare_base$(Zel::Runtime::parseRegisterImage<$name$>(position, end)) {}

"""

FIELD_ACCESSORS = """
  $type$ $name$() const { return $row$::of(*this); }
  void $name$Is($type$ $name$) { $row$::set(*this, $name$); }
"""

KEYED_ACCESSORS = """
  $type$ $name$($key$ key) const { return $row$::of(*this, key); }
  void $name$Is($key$ key, $type$ $name$) { $row$::set(*this, key, $name$); }
  // Raises Zel::NoImplementationException: a bit cannot be deleted.
  void $name$Del($key$ key) { $row$::del(*this, key); }
"""

CLASS_CLOSING = """

  bool operator==($name$ other) const { return $bare_base$::operator==(other); }
  bool operator!=($name$ other) const { return !(*this == other); }

  class GenericIf_;
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const { return _fwkType(); }
};
"""

DEFINITIONS = """
namespace {
$name$::_Type* $flat$TypeObject = nullptr;
} // namespace

Zel::ZelType* $name$::_fwkType() { return Zel::Runtime::typeAccessor($flat$TypeObject, &$registration$); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, $name$ value) {
  return Zel::Runtime::writeRegister(out, value);
}

Zel::String8 valueToStrep($name$ const& value) { return Zel::Runtime::registerToText(value); }

std::ostream& operator<<(std::ostream& stream, $name$ const& value) {
  return Zel::Runtime::registerToStream(stream, value);
}

$name$ sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end, $name$*) {
  return $name$(position, end);
}
"""


def _row_name(f) -> str:
    return capitalised(f.name) + ("Bit" if isinstance(f, KeyedBit) else "Field")


def declaration(p: Printer, node: Layout, module: Module) -> None:
    bare_base = node.base.split("::")[-1]
    p.emit(CLASS_OPENING, name=node.name, base=node.base)
    if node.keyed_bits:
        p.emit(KEYED_LEGEND)
    for f in node.register_fields:
        if isinstance(f, KeyedBit):
            p.emit(KEYED_ROW, row=_row_name(f), name=f.name, id=f.attribute_id, key=cpp_type(f.key),
                   message=cpp_string(f.delete_message))
        else:
            p.emit(FIELD_ROW, row=_row_name(f), type=cpp_type(f.type_name), name=f.name, id=f.attribute_id,
                   low=f.low, width=f.width)
    p.emit(CONSTRUCTORS, name=node.name, bare_base=bare_base,
           field_rows=", ".join(_row_name(f) for f in node.fields),
           keyed_rows=", ".join(_row_name(f) for f in node.keyed_bits))
    for f in node.register_fields:
        if isinstance(f, KeyedBit):
            p.emit(KEYED_ACCESSORS, name=f.name, type=cpp_type(f.type_name), key=cpp_type(f.key), row=_row_name(f))
        else:
            p.emit(FIELD_ACCESSORS, name=f.name, type=cpp_type(f.type_name), row=_row_name(f))
    p.emit(CLASS_CLOSING, name=node.name, bare_base=bare_base)
    # The same free functions as every value type.
    p.blank()
    emit_values.free_declarations(p, node.name, node.name)
    # The list constructor's one argument is the image, as for the register type.
    p.blank()
    emit_values.handle_classes(p, qualified=node.name, name=node.name, param=node.name, handle="RegisterHandle",
                               type="RegisterType")


def definitions(p: Printer, node: Layout, module: Module) -> None:
    p.emit(DEFINITIONS, name=node.name, flat=flat(node), registration=registration_function(module))
