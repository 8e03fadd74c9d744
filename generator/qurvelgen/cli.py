"""The command line of the schema compiler.

    python3 -m qurvelgen module SCHEMA --header-dir DIR --source-dir DIR [--schema-path DIR]...
        writes <Module>.h into the header directory, and <Module>.cpp and one <Module>.<Record>.cpp
        per record into the source directory
    python3 -m qurvelgen outputs SCHEMA [--schema-path DIR]...
        lists what `module` writes and reads, for the build to know at configure time:
        "module NAME", "source FILE" a source, "schema PATH" each schema read (SCHEMA first)
    python3 -m qurvelgen loader OUT.cpp MODULE...
        writes the library's loader for the given modules, run in the order given

A schema's imports are MODULE.schema beside it or in a --schema-path folder.

Files are written only when their text changed. A schema fault prints "file:line: message" and
exits with status 1.
"""

from __future__ import annotations

import argparse
import os
import sys

from . import emit_registration
from .emit import emit, source_names
from .output import write_if_changed
from .printer import Printer
from .schema import SchemaError, SchemaPath


def _load_or_report(args, schemas: SchemaPath):
    """The schema's model, or None after printing why it cannot be had."""
    try:
        module = schemas.load(args.schema, args.name)
    except SchemaError as error:
        print(error, file=sys.stderr)
        return None
    except OSError as error:
        print(f"{error.filename}: {error.strerror}", file=sys.stderr)
        return None
    if args.module and module.name != args.module:
        print(f"{args.name or args.schema}:{module.line}: the schema declares module {module.name},"
              f" expected {args.module}", file=sys.stderr)
        return None
    return module


def _module(args) -> int:
    module = _load_or_report(args, SchemaPath(args.schema_path))
    if module is None:
        return 1
    header, sources = emit(module, f"{module.name}.h", args.external_loader)
    write_if_changed(os.path.join(args.header_dir, f"{module.name}.h"), header)
    for name, text in sources.items():
        write_if_changed(os.path.join(args.source_dir, name), text)
    return 0


def _outputs(args) -> int:
    schemas = SchemaPath(args.schema_path)
    module = _load_or_report(args, schemas)
    if module is None:
        return 1
    print(f"module {module.name}")
    for *_, name in source_names(module):
        print(f"source {name}")
    for path in schemas.files:
        print(f"schema {path}")
    return 0


def _loader(args) -> int:
    printer = Printer()
    try:
        emit_registration.loader(printer, args.modules)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    write_if_changed(args.output, printer.text())
    return 0


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="qurvelgen")
    commands = parser.add_subparsers(dest="command", required=True)
    module = commands.add_parser("module", help="compile one module schema")
    outputs = commands.add_parser("outputs", help="list what compiling one module schema writes and reads")
    for command in (module, outputs):
        command.add_argument("schema")
        command.add_argument("--name", help="the schema's name in diagnostics (default: its path)")
        command.add_argument("--module", help="fail unless the schema declares this module")
        command.add_argument("--schema-path", action="append", default=[], metavar="DIR",
                             help="a folder of the schemas of imported modules; repeatable")
    module.add_argument("--header-dir", required=True)
    module.add_argument("--source-dir", required=True)
    module.add_argument("--external-loader", action="store_true",
                        help="the library's loader runs the module's load-time set-up (no static initialiser)")
    module.set_defaults(run=_module)
    outputs.set_defaults(run=_outputs)
    loader = commands.add_parser("loader", help="write the library's loader")
    loader.add_argument("output", help="the loader source to write")
    loader.add_argument("modules", nargs="*")
    loader.set_defaults(run=_loader)
    args = parser.parse_args(argv)
    return args.run(args)
