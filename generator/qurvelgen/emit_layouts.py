"""Emits register layouts: a class on its register type with one table row and two accessors per
field, its reflection handle and type object, and its free functions. The logic is the runtime's
(zel/include/Zel/Runtime/Register.h)."""

from __future__ import annotations

from string import Template

from . import templates as t
from .model import KeyedBit, Layout, capitalised, cpp_type

LAYOUT_CLASS = Template("""\
class $name : public $base {
public:
  using ZelBase = $base;
$rows
  using ZelRegisterFields = Zel::Runtime::RegisterFields<$field_rows>;
  using ZelKeyedBits = Zel::Runtime::KeyedBits<$keyed_rows>;
  static constexpr char const* zelBareName = "$name";

  $name() = default;
  explicit $name(std::uint16_t value) : $bare_base(value) {}
  $name(Zel::NboAttrLog::In* in, Zel::StreamBogon bogon) : $bare_base(in, bogon) {}
  $name(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end)
      : $bare_base(Zel::Runtime::parseRegisterImage<$name>(position, end)) {}

$accessors
  bool operator==($name other) const { return $bare_base::operator==(other); }
  bool operator!=($name other) const { return !(*this == other); }

  class GenericIf_;
  class _Type;
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const { return _fwkType(); }
};
""")

FIELD_ACCESSORS = Template("""\
  $type $name() const { return $row::of(*this); }
  void ${name}Is($type $name) { $row::set(*this, $name); }
""")

KEYED_ACCESSORS = Template("""\
  $type $name($key key) const { return $row::of(*this, key); }
  void ${name}Is($key key, $type $name) { $row::set(*this, key, $name); }
  // Raises Zel::NoImplementationException: a bit cannot be deleted.
  void ${name}Del($key key) { $row::del(*this, key); }
""")

LAYOUT_FREE_DEF = Template("""\
namespace {
${name}::_Type* ${flat}TypeObject = nullptr;
} // namespace

Zel::ZelType* ${name}::_fwkType() { return Zel::Runtime::typeAccessor(${flat}TypeObject, &$registration); }

Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& out, $name value) {
  return Zel::Runtime::writeRegister(out, value);
}

Zel::String8 valueToStrep($name const& value) { return Zel::Runtime::registerToText(value); }

std::ostream& operator<<(std::ostream& stream, $name const& value) {
  return Zel::Runtime::registerToStream(stream, value);
}

$name sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end, $name*) {
  return $name(position, end);
}
""")


def _row_name(f) -> str:
    return capitalised(f.name) + ("Bit" if isinstance(f, KeyedBit) else "Field")


def _row(f) -> str:
    if isinstance(f, KeyedBit):
        message = f.delete_message.replace("\\", "\\\\").replace('"', '\\"')
        return f'Zel::Runtime::KeyedBit<"{f.name}", {f.attribute_id}, {cpp_type(f.key)}, "{message}">'
    return f'Zel::Runtime::RegisterField<{cpp_type(f.type_name)}, "{f.name}", {f.attribute_id}, {f.low}, {f.width}>'


def _list(names: list[str]) -> str:
    return ", ".join(names)


def layout_header(node: Layout) -> str:
    rows = ["  // Fields: type, name, attribute identifier, lowest bit, width."]
    if node.keyed_bits:
        rows.append("  // Keyed bits: name, attribute identifier, key type (the key is the bit number), delete error.")
    rows += [f"  using {_row_name(f)} = {_row(f)};" for f in node.register_fields]
    accessors = []
    for f in node.register_fields:
        if isinstance(f, KeyedBit):
            accessors.append(KEYED_ACCESSORS.substitute(
                name=f.name, type=cpp_type(f.type_name), key=cpp_type(f.key), row=_row_name(f)))
        else:
            accessors.append(FIELD_ACCESSORS.substitute(name=f.name, type=cpp_type(f.type_name), row=_row_name(f)))
    text = LAYOUT_CLASS.substitute(
        name=node.name, base=node.base, bare_base=node.base.split("::")[-1], rows="\n".join(rows),
        field_rows=_list([_row_name(f) for f in node.fields]),
        keyed_rows=_list([_row_name(f) for f in node.keyed_bits]),
        accessors="".join(accessors))
    # The same free functions as every value type.
    text += "\n" + t.VALUE_FREE_DECL.substitute(name=node.name, param=node.name)
    # The list constructor's one argument is the image, as for the register type.
    return text + "\n" + t.HANDLE_CLASSES_DECL.substitute(
        name=node.name, qualified=node.name, param=node.name, handle="RegisterHandle", type="RegisterType")


def layout_source(node: Layout, registration: str) -> str:
    return LAYOUT_FREE_DEF.substitute(name=node.name, flat="_".join(node.path), registration=registration)
