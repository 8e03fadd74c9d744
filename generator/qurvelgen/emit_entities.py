"""Emits entity types held by reference: the class with its name, type object, type test, creation
and creation-record adapter, and its nested enumerations. The logic is the runtime's
(Zel/Runtime/EntityType.h, RecordEntityAdapter.h)."""

from __future__ import annotations

from . import emit_enums
from .model import Entity, Enum, Module
from .printer import Printer
from .spelling import flat, lower_first, registration_function

CLASS = """
class $name$ : public $base$ {
public:
  class _Type;
  static constexpr char const* zelFullName = "$full_name$";
  explicit $name$(Zel::Name const& name) : $base$(name) {}
  // Makes a new one of that name.
  static Zel::Ptr<$name$> $lower$Is(Zel::Name const& name) { return new $name$(name); }
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const override { return _fwkType(); }
  // Its adapter writes its creation record, so that a reference to it resolves on the peer.
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                               Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                               Zel::PtrInterface* p) override {
    return Zel::Runtime::namedEntityAdapterIs(*this, mask, n, out, p);
  }
$nested$
};

class $name$::_Type : public Zel::Runtime::EntityType<$name$> {
public:
  _Type() : EntityType("$name$") {}
};
"""

DEFINITIONS = """
namespace {
$name$::_Type* $flat$TypeObject = nullptr;
} // namespace

Zel::ZelType* $name$::_fwkType() { return Zel::Runtime::typeAccessor($flat$TypeObject, &$registration$); }
"""


def nested_enums(node) -> list[Enum]:
    return [member for member in node.members if isinstance(member, Enum)]


def print_nested_enums(p: Printer, node) -> None:
    """A class's nested enumerations, each after a blank line."""
    for member in nested_enums(node):
        p.blank()
        with p.indented():
            emit_enums.declaration(p, member)


def print_nested_enum_classes(p: Printer, node) -> None:
    """The handles and type objects of a class's nested enumerations, after the class."""
    for member in nested_enums(node):
        p.blank()
        emit_enums.classes(p, member)


def print_nested_enum_definitions(p: Printer, node, module: Module) -> None:
    for member in nested_enums(node):
        p.blank()
        emit_enums.definitions(p, member, module)


def declaration(p: Printer, node: Entity, module: Module) -> None:
    p.emit(CLASS, name=node.name, base=node.base, lower=lower_first(node.name), full_name=node.full_name,
           nested=lambda: print_nested_enums(p, node))
    print_nested_enum_classes(p, node)


def definitions(p: Printer, node: Entity, module: Module) -> None:
    p.emit(DEFINITIONS, name=node.name, flat=flat(node), registration=registration_function(module))
    print_nested_enum_definitions(p, node, module)
