"""C++ spellings of model facts that several emitters print: names as a scope sees them, literals."""

from __future__ import annotations

from .model import Module


def cpp_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def relative(node) -> str:
    """The node's name as its namespace sees it (a class member keeps its class prefix)."""
    owner = node.enclosing_class
    return f"{owner.name}::{node.name}" if owner else node.name


def class_prefix(node) -> str:
    """`Owner::` for a class member, empty at namespace scope."""
    owner = node.enclosing_class
    return f"{owner.name}::" if owner else ""


def flat(node) -> str:
    """The node's full path as one identifier."""
    return "_".join(node.path)


def registration_function(module: Module) -> str:
    """The module's registration function, from the global namespace."""
    return f"::zelInit{module.name}"


def lower_first(name: str) -> str:
    return name[:1].lower() + name[1:]
