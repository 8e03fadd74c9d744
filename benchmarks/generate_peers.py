"""Writes the peers' form of one record for the side-by-side benchmarks, read from the record's schema
through the schema compiler's loader, so that the peers always carry the record's attributes:

    python3 generate_peers.py SCHEMA [--schema-path DIR]... --record Full::Path
        [--directory Full::Path] --proto OUT.proto --thrift OUT.thrift --fields OUT.h

Every notifying attribute (settable or child, the base levels' first) becomes an optional field
whose number is the attribute's identifier: a proto3 message, a Thrift struct, and an X-macro list
in OUT.h that the benchmark's hand-written coder and observers are built from. A child record
becomes a nested message of its own notifying attributes. Each value keeps the kind the attribute
log writes it as (bool, u8, u16, u32, i32 for an enumeration, u64 for an entity reference, double,
string); protobuf carries every integer as a varint, Thrift as the narrowest of its types that holds it.
A directory that holds the records by name becomes a message after the record's, whose collection
is a map from the record's name to the record's message, numbered as the collection's attribute.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generator"))

# The schema compiler's own writer: an unchanged output keeps its time, so nothing rebuilds.
from qurvelgen.output import write_if_changed  # noqa: E402
from qurvelgen.model import BUILTINS, STRING_TYPE, Collection, OwnedChild, Record, Value  # noqa: E402
from qurvelgen.schema import SchemaError, load  # noqa: E402

# kind: (C++ type of the hand-written coder, protobuf type, Thrift type)
KINDS = {
    "bool": ("bool", "bool", "bool"),
    "U8": ("std::uint8_t", "uint32", "i8"),
    "U16": ("std::uint16_t", "uint32", "i16"),
    "U32": ("std::uint32_t", "uint32", "i32"),
    "i32": ("std::int32_t", "int32", "i32"),
    "u64": ("std::uint64_t", "uint64", "i64"),
    "double": ("double", "double", "double"),
    "string": ("std::string", "string", "string"),
}


def snake(name: str) -> str:
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).lower()


class Fields:
    def __init__(self, modules):
        self.values = {v.full_name: v for m in modules for v in m.walk(Value)}
        self.records = {r.full_name: r for m in modules for r in m.walk(Record)}

    def kind(self, attribute) -> str:
        if attribute.reference:
            return "u64"
        if attribute.enumeration:
            return "i32"
        if attribute.type_path == STRING_TYPE:
            return "string"
        if attribute.type_path in BUILTINS:
            return attribute.type_path
        value = self.values.get(attribute.type_path)
        if value is None or len(value.fields) != 1:
            raise SystemExit(f"{attribute.name}: no attribute-log kind for {attribute.type_path}")
        return value.first_field.type.schema_name

    def notifying(self, record: Record) -> list:
        attributes = record.inherited_notifying() + record.notifying
        names = [snake(a.name) for a in attributes]
        if len(set(names)) != len(names):
            raise SystemExit(f"{record.full_name}: two attributes share a field name")
        return attributes


# Per peer: its opening lines, how a message opens, how a field reads, how a map of records by name
# reads, and the column of KINDS.
PEERS = {
    "proto": (['syntax = "proto3";', "package peer_pb;", ""], "message {name} {{",
              "  optional {type} {field} = {id};", "  map<string, {type}> {field} = {id};", 1),
    "thrift": (["namespace cpp peer_thrift", ""], "struct {name} {{", "  {id}: optional {type} {field}",
               "  {id}: optional map<string, {type}> {field}", 2),
}


def peer_schema(fields: Fields, record: Record, directory: Record | None, peer: str) -> str:
    """The record as one message of the peer, each child record as a message before it, then the
    directory's message when there is one."""
    preamble, opening, field_line, map_line, column = PEERS[peer]

    def message(node: Record) -> list:
        lines, body = [], []
        for a in fields.notifying(node):
            if isinstance(a, OwnedChild):
                lines += message(a.held_record)
                kind = a.held_record.name
            else:
                kind = KINDS[fields.kind(a)][column]
            body.append(field_line.format(type=kind, field=snake(a.name), id=a.attribute_id))
        return lines + [opening.format(name=node.name)] + body + ["}", ""]

    def directory_message(node: Record) -> list:
        body = [map_line.format(type=record.name, field=snake(a.name), id=a.attribute_id)
                for a in fields.notifying(node) if isinstance(a, Collection) and a.held_record is record]
        if not body:
            raise SystemExit(f"{node.full_name}: no collection of {record.full_name}")
        return [opening.format(name=node.name)] + body + ["}", ""]

    return "\n".join(preamble + message(record) + (directory_message(directory) if directory else []))


def header(fields: Fields, record: Record) -> str:
    attributes = fields.notifying(record)
    values = [f"  X({snake(a.name)}, {a.attribute_id}, {KINDS[fields.kind(a)][0]})"
              for a in attributes if not isinstance(a, OwnedChild)]
    children = [f"  X({snake(a.name)}, {a.attribute_id}, {a.held_record.name})"
                for a in attributes if isinstance(a, OwnedChild)]
    stem = snake(record.name).upper()
    return "\n".join([
        f"// The notifying attributes of {record.full_name}, in identifier order, the base levels' first.",
        f"// {stem}_VALUES(X): X(field, attribute identifier, C++ type as the attribute log writes it).",
        f"// {stem}_CHILDREN(X): X(field, attribute identifier, child message).",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <string>",
        "",
        f"#define {stem}_VALUES(X) \\",
        " \\\n".join(values),
        f"#define {stem}_CHILDREN(X) \\",
        " \\\n".join(children),
        "",
    ])


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="generate_peers")
    parser.add_argument("schema")
    parser.add_argument("--schema-path", action="append", default=[], metavar="DIR",
                        help="a folder of the schemas of imported modules; repeatable")
    parser.add_argument("--record", required=True)
    parser.add_argument("--directory", help="a directory that holds the records by name")
    parser.add_argument("--proto", required=True)
    parser.add_argument("--thrift", required=True)
    parser.add_argument("--fields", required=True)
    args = parser.parse_args(argv)
    try:
        module = load(args.schema, folders=args.schema_path)
    except SchemaError as error:
        print(error, file=sys.stderr)
        return 1
    modules = module.imports + [module]
    fields = Fields(modules)
    record = fields.records.get(args.record)
    if record is None:
        print(f"{args.schema}: no record {args.record}", file=sys.stderr)
        return 1
    directory = None
    if args.directory:
        directory = fields.records.get(args.directory)
        if directory is None:
            print(f"{args.schema}: no record {args.directory}", file=sys.stderr)
            return 1
    write_if_changed(args.proto, peer_schema(fields, record, directory, "proto"))
    write_if_changed(args.thrift, peer_schema(fields, record, directory, "thrift"))
    write_if_changed(args.fields, header(fields, record))
    return 0


if __name__ == "__main__":
    sys.exit(main())
