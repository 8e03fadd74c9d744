"""Command line: python3 -m qurvelgen SCHEMA --header-dir DIR --source-dir DIR [--import OTHER.schema]...

Writes <Module>.h into the header directory and <Module>.cpp into the source directory, only when
their text changed (so that an unchanged schema does not rebuild its dependents). A schema fault
prints "file:line: message" and exits with status 1.
"""

import argparse
import os
import sys

from .emit import emit
from .schema import SchemaError, load


def _write_if_changed(path: str, text: str) -> None:
    try:
        with open(path, encoding="utf-8") as stream:
            if stream.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    # Through a temporary file: an interrupted run must not leave a truncated output newer than its inputs.
    temporary = f"{path}.tmp"
    with open(temporary, "w", encoding="utf-8") as stream:
        stream.write(text)
    os.replace(temporary, path)


def _load_or_report(path: str, unreadable: str, *args, **kwargs):
    """The schema's model, or None after printing why it cannot be had (`unreadable` leads an OS error)."""
    try:
        return load(path, *args, **kwargs)
    except SchemaError as error:
        print(error, file=sys.stderr)
    except OSError as error:
        print(f"{unreadable}: {error.strerror}", file=sys.stderr)
    return None


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="qurvelgen")
    parser.add_argument("schema")
    parser.add_argument("--header-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--name", help="the schema's name in diagnostics (default: its path)")
    parser.add_argument("--module", help="fail unless the schema declares this module")
    parser.add_argument("--import", dest="imports", action="append", default=[], metavar="SCHEMA",
                        help="a schema read for its model only (base and child records, enumerations);"
                             " repeatable, each resolved against the ones before it")
    parser.add_argument("--external-loader", action="store_true",
                        help="the library's loader runs the module's load-time set-up (no static initialiser)")
    args = parser.parse_args(argv)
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
    _write_if_changed(os.path.join(args.header_dir, f"{module.name}.h"), header)
    _write_if_changed(os.path.join(args.source_dir, f"{module.name}.cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
