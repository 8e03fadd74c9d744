"""Emits the members of owned child attributes: each function returns the text of one child
attribute's members for its record (declarations in the class, definitions in the source, the row
of the attribute table). The runtime of every member is in <Zel/Runtime/RecordChild.h>."""

from __future__ import annotations

from .model import BUILTINS, NAME_TYPE


def _child_class(a) -> str:
    """The child's class, spelled from the global namespace."""
    return "::" + a.type_path.lstrip(":")


def _param(p) -> str:
    """How the child's constructor takes one argument, spelled so that it reads the same from the
    parent's namespace (the child may come from another module). A name goes by value, as the
    record's own constructor takes it."""
    if p.type_path == NAME_TYPE:
        return "Zel::Name"
    if p.reference or p.type_name in BUILTINS or not p.type_path or "::" not in p.type_path:
        return p.param
    qualified = "::" + p.type_path.lstrip(":")
    return qualified if p.enumeration else f"{qualified} const&"


def _params(a) -> str:
    """The child's creation arguments, every level's, root first, as the child's constructor takes them."""
    return ", ".join(f"{_param(p)} {p.name}" for p in a.child_record.all_arguments())


def _args(a) -> str:
    return ", ".join(p.name for p in a.child_record.all_arguments())


def _descriptor(record, a) -> str:
    return record.descriptor_handle(a).split("::")[-1]


def child_record_members(record, a) -> str:
    child = _child_class(a)
    cap = a.capitalised
    return (f"  Zel::Ptr<{child}> {a.name}() const {{\n"
            f"    readCountInc();\n"
            f"    return {a.name}_;\n"
            f"  }}\n"
            f"  Zel::ValidPtr<{child}> {a.name}Is({_params(a)});\n"
            f"  Zel::Ptr<{child}> {a.name}Del();\n"
            f"  Zel::Ptr<{child}> new{cap}({_params(a)});\n")


def child_record_definitions(record, a) -> str:
    child = _child_class(a)
    name = record.name
    cap = a.capitalised
    args = _args(a)
    lead = f", {args}" if args else ""
    return (f"\nZel::ValidPtr<{child}> {name}::{a.name}Is({_params(a)}) {{\n"
            f"  return Zel::Runtime::childIs<ZelTable::{a.name}>(*this{lead});\n"
            f"}}\n"
            f"\nZel::Ptr<{child}> {name}::{a.name}Del() {{\n"
            f"  return Zel::Runtime::childDel<ZelTable::{a.name}>(*this);\n"
            f"}}\n"
            f"\nZel::Ptr<{child}> {name}::new{cap}({_params(a)}) {{\n"
            f"  return Zel::Runtime::childNew<ZelTable::{a.name}>(*this{lead});\n"
            f"}}\n")


def child_adapter_members(record, a) -> str:
    child = _child_class(a)
    return (f"  virtual void on{a.capitalised}();\n"
            f"  Zel::Ptr<{child}::ZelNboAttrLogSa> {a.name}NboAttrLogAdapterIs(\n"
            f"      Zel_BitSet mask, Zel::Ptr<{child}> const& child, unsigned int n,\n"
            f"      Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);\n"
            f"  Zel::Ptr<{child}::ZelNboAttrLogSa> {a.name}NboAttrLogAdapterDel(Zel::Ptr<{child}> const& child);\n"
            f"  // Nothing is kept per child: the lookups answer empty.\n"
            f"  Zel::Ptr<{child}::ZelNboAttrLogSa> {a.name}NboAttrLogAdapter(Zel::Ptr<{child} const> const&) {{\n"
            f"    return {{}};\n"
            f"  }}\n"
            f"  Zel::Ptr<{child}::ZelNboAttrLogSa const> {a.name}NboAttrLogAdapter(\n"
            f"      Zel::Ptr<{child} const> const&) const {{\n"
            f"    return {{}};\n"
            f"  }}\n")


def child_adapter_definitions(record, a) -> str:
    child = _child_class(a)
    name = record.name
    return (f"\nvoid {name}::ZelNboAttrLogSa::on{a.capitalised}() {{\n"
            f"  Zel::Runtime::writeChild<ZelTable::{a.name}>(*this, {_descriptor(record, a)});\n"
            f"}}\n"
            f"\nZel::Ptr<{child}::ZelNboAttrLogSa> {name}::ZelNboAttrLogSa::{a.name}NboAttrLogAdapterIs(\n"
            f"    Zel_BitSet mask, Zel::Ptr<{child}> const& child, unsigned int n,\n"
            f"    Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p) {{\n"
            f"  return Zel::Runtime::childAdapterIs<ZelTable::{a.name}>(*this, mask, child, n, out, p);\n"
            f"}}\n"
            f"\nZel::Ptr<{child}::ZelNboAttrLogSa> {name}::ZelNboAttrLogSa::{a.name}NboAttrLogAdapterDel(\n"
            f"    Zel::Ptr<{child}> const& child) {{\n"
            f"  return Zel::Runtime::childAdapterDel<ZelTable::{a.name}>(*this, child);\n"
            f"}}\n")


def child_table_row(record, a) -> str:
    name = record.name
    return (f"  using {a.name} =\n"
            f"      Zel::Runtime::RecordChild<&{name}::{a.name}_, \"{a.name}\", {a.attribute_id}, {a.dirty_bit},"
            f" &{name}::{a.name}Is,\n"
            f"                                &{name}::{a.name}Del, &{name}::ZelNboAttrLogSa::on{a.capitalised},"
            f" &{name}::NotifieeConst::on{a.capitalised}>;\n")
