"""The command line of the schema compiler.

    python3 -m qurvelgen module SCHEMA --header-dir DIR --source-dir DIR [--import OTHER.schema]...
        writes <Module>.h into the header directory and <Module>.cpp into the source directory
    python3 -m qurvelgen loader OUT.cpp MODULE...
        writes the library's loader for the given modules (any order; they run in the load order)

Files are written only when their text changed. A schema fault prints "file:line: message" and
exits with status 1.
"""

from __future__ import annotations

import argparse
import os
import sys

from . import emit_registration
from .emit import emit
from .output import write_if_changed
from .printer import Printer
from .schema import SchemaError, load


def _load_or_report(path: str, unreadable: str, *args, **kwargs):
    """The schema's model, or None after printing why it cannot be had (`unreadable` leads an OS error)."""
    try:
        return load(path, *args, **kwargs)
    except SchemaError as error:
        print(error, file=sys.stderr)
    except OSError as error:
        print(f"{unreadable}: {error.strerror}", file=sys.stderr)
    return None


def _module(args) -> int:
    imports = []
    for path in args.imports:
        imported = _load_or_report(path, f"{path}: unknown import", imports=list(imports))
        if imported is None:
            return 1
        imports.append(imported)
    module = _load_or_report(args.schema, args.schema, args.name, imports)
    if module is None:
        return 1
    if args.module and module.name != args.module:
        print(f"{args.name or args.schema}:{module.line}: the schema declares module {module.name},"
              f" expected {args.module}", file=sys.stderr)
        return 1
    header, source = emit(module, f"{module.name}.h", args.external_loader)
    write_if_changed(os.path.join(args.header_dir, f"{module.name}.h"), header)
    write_if_changed(os.path.join(args.source_dir, f"{module.name}.cpp"), source)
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
    module.add_argument("schema")
    module.add_argument("--header-dir", required=True)
    module.add_argument("--source-dir", required=True)
    module.add_argument("--name", help="the schema's name in diagnostics (default: its path)")
    module.add_argument("--module", help="fail unless the schema declares this module")
    module.add_argument("--import", dest="imports", action="append", default=[], metavar="SCHEMA",
                        help="a schema read for its model only (base and child records, enumerations);"
                             " repeatable, each resolved against the ones before it")
    module.add_argument("--external-loader", action="store_true",
                        help="the library's loader runs the module's load-time set-up (no static initialiser)")
    module.set_defaults(run=_module)
    loader = commands.add_parser("loader", help="write the library's loader")
    loader.add_argument("output", help="the loader source to write")
    loader.add_argument("modules", nargs="*")
    loader.set_defaults(run=_loader)
    args = parser.parse_args(argv)
    return args.run(args)
