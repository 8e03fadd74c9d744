"""Emits enumerations: the enumeration, its free functions and its reflection handle and type object,
at namespace scope or nested in a class. The logic is the runtime's (Zel/Runtime/Enum.h, EnumHandle.h)."""

from __future__ import annotations

from .model import Enum, Module
from .printer import Printer
from .spelling import class_prefix, flat, registration_function, relative

ENUM = """
enum $name$ : std::uint32_t {
$enumerators$
};
"""

FAMILY_DECLARATIONS = """
$static$$name$ $name$Instance(unsigned int number);
$static$$name$ $name$Instance(Zel::String8 name);
$static$Zel::String8 stringValue($name$ value);
$friend$Zel::String8 valueToStrep($name$ const& value);
$friend$$name$ sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end,
    $name$*);
$friend$std::ostream& operator<<(std::ostream& stream, $name$ const& value);
$friend$Zel::Runtime::EnumInfo<$name$> const& zelEnumInfo($name$);
$friend$constexpr bool zelEnumerates($name$, std::uint32_t number) {
$enumerates$
}
class $name$_GenericIf_;
class $name$__Type;
$static$Zel::ZelType* _fwkType_$name$();
"""

CLASSES = """
class $scope$$name$_GenericIf_ : public Zel::Runtime::EnumHandle<$qualified$, $scope$$name$_GenericIf_> {
public:
  using EnumHandle::EnumHandle;
  static Zel::Ptr<$name$_GenericIf_> $name$_GenericIf_Is($qualified$ value, bool isConst) {
    return new $name$_GenericIf_(value, isConst);
  }
};

class $scope$$name$__Type : public Zel::Runtime::EnumType<$qualified$, $scope$$name$_GenericIf_> {
public:
  $name$__Type() : EnumType("$name$") {}
};
"""

DEFINITIONS = """
namespace {
Zel::Runtime::Enumerator<$qualified$> const $flat$Enumerators[] = {
$rows$
};
Zel::Runtime::Enumerator<$qualified$> const $flat$ByValue[] = {
$sorted_rows$
};
$scope$$name$__Type* $flat$TypeObject = nullptr;
} // namespace

Zel::Runtime::EnumInfo<$qualified$> const& zelEnumInfo($qualified$) {
  static Zel::Runtime::EnumInfo<$qualified$> const info{
      .bareName = "$name$",
      .fullName = "$full_name$",
      .declared = $flat$Enumerators,
      .byValue = $flat$ByValue,
      .typeAccessor = &$scope$_fwkType_$name$,
      .listsAttributes = $lists_attributes$,
  };
  return info;
}

$qualified$ $scope$$name$Instance(unsigned int number) {
  return Zel::Runtime::enumInstance<$qualified$>(number);
}

$qualified$ $scope$$name$Instance(Zel::String8 name) {
  return Zel::Runtime::enumInstance<$qualified$>(name);
}

Zel::String8 $scope$stringValue($qualified$ value) { return Zel::Runtime::enumStringValue(value); }

Zel::String8 valueToStrep($qualified$ const& value) { return Zel::Runtime::enumToStrep(value); }

$qualified$ sequenceToValue(Zel::String8::IteratorConst& position, Zel::String8::IteratorConst const& end,
    $qualified$*) {
  return Zel::Runtime::enumFromSequence<$qualified$>(position, end);
}

std::ostream& operator<<(std::ostream& stream, $qualified$ const& value) {
  return Zel::Runtime::enumToStream(stream, value);
}

Zel::ZelType* $scope$_fwkType_$name$() {
  return Zel::Runtime::typeAccessor($flat$TypeObject, &$registration$);
}
"""


def declaration(p: Printer, node: Enum, module: Module | None = None) -> None:
    """The enumeration and its functions; in a class they are static members and friends, and the
    handle and type object follow the class (classes)."""
    in_class = node.enclosing_class is not None

    def enumerators() -> None:
        for index, e in enumerate(node.enumerators):
            p.emit("  $name$ = $value$$comma$", name=e.name, value=f"{e.value:#x}",
                   comma="," if index < len(node.enumerators) - 1 else "")

    def enumerates() -> None:
        # Whether a number names an enumerator, told at compile time (Zel/Runtime/Enum.h).
        p.emit("  switch (number) {")
        for value in sorted({e.value for e in node.enumerators}):  # the schema refuses an empty one
            p.emit("    case $value$:", value=f"{value:#x}")
        p.emit("      return true;")
        p.emit("    default:")
        p.emit("      return false;")
        p.emit("  }")

    p.emit(ENUM, name=node.name, enumerators=enumerators)
    p.emit(FAMILY_DECLARATIONS, name=node.name, static="static " if in_class else "",
           friend="friend " if in_class else "", enumerates=enumerates)
    if not in_class:
        p.blank()
        classes(p, node)


def classes(p: Printer, node: Enum) -> None:
    """The reflection handle and the type object, at namespace scope."""
    p.emit(CLASSES, name=node.name, qualified=relative(node), scope=class_prefix(node))


def definitions(p: Printer, node: Enum, module: Module) -> None:
    prefix = class_prefix(node)

    def rows(enumerators) -> None:
        enumerators = list(enumerators)
        for index, e in enumerate(enumerators):
            p.emit('    {"$name$", $scope$$name$}$comma$', name=e.name, scope=prefix,
                   comma="," if index < len(enumerators) - 1 else "")

    p.emit(DEFINITIONS, name=node.name, full_name=node.full_name, flat=flat(node), qualified=relative(node),
           scope=prefix,
           rows=lambda: rows(node.enumerators), sorted_rows=lambda: rows(node.by_value),
           lists_attributes=str(module.imported).lower(), registration=registration_function(module))
