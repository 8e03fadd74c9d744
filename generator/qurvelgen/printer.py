"""The one way C++ text is written: templates with named substitutions, as protobuf's io::Printer.

A template is plain C++ text in which `$name$` stands for a substitution (`$$` for a dollar sign):

    printer.emit(ACCESSOR, type=attribute.cpp, name=attribute.name)

A substitution is a string without a line break, or a function. A function stands alone on its
line: it is called there, and what it prints takes that line's indentation. A function that prints
nothing leaves no line. Every substitution a template names must be given, and every one given must
be named, so that a misspelt name fails the generator rather than the C++ build.
"""

from __future__ import annotations

import re
from contextlib import contextmanager
from typing import Callable

_VARIABLE = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")


class Printer:
    def __init__(self) -> None:
        self._lines: list[str] = []
        self._indent = ""

    @contextmanager
    def indented(self, by: str = "  "):
        """Everything printed inside is indented by `by` more."""
        outer = self._indent
        self._indent = outer + by
        try:
            yield self
        finally:
            self._indent = outer

    def emit(self, template: str, **substitutions) -> None:
        """Prints the template's lines. A leading line break is dropped, so that a template may
        start on the line after its opening quotes."""
        if template.startswith("\n"):
            template = template[1:]
        used: set[str] = set()
        for line in template.splitlines():
            self._emit_line(line, substitutions, used)
        unused = set(substitutions) - used
        if unused:
            raise KeyError(f"substitutions the template does not name: {', '.join(sorted(unused))}")

    def emit_list(self, opening: str, items: list[str], closing: str, indent: str = "    ",
                  wrap: bool | None = None, **substitutions) -> None:
        """A list on the opening line, or one item a line below it, each but the last followed by a
        comma: `opening` is a one-line template, the items and `closing` plain text. By default the
        list wraps when it has more than one item."""
        if wrap is None:
            wrap = len(items) > 1
        if not wrap:
            self.emit(opening + "$zel_items$$zel_closing$", zel_items=", ".join(items), zel_closing=closing,
                      **substitutions)
            return
        self.emit(opening, **substitutions)
        with self.indented(indent):
            for item in items[:-1]:
                self.emit("$item$,", item=item)
            self.emit("$item$$closing$", item=items[-1], closing=closing)

    @staticmethod
    def line(template: str, **substitutions) -> str:
        """A one-line template's text, for a list item or a parameter that goes into another template."""
        printer = Printer()
        printer.emit(template, **substitutions)
        text = printer.text()
        if text.count("\n") != 1:
            raise ValueError("a line template prints one line")
        return text[:-1]

    def blank(self) -> None:
        """One empty line."""
        self._lines.append("")

    def text(self) -> str:
        return "".join(line + "\n" for line in self._lines)

    def _emit_line(self, line: str, substitutions: dict, used: set[str]) -> None:
        stripped = line.strip()
        whole = _VARIABLE.fullmatch(stripped)
        if whole and whole.group(1) and callable(substitutions.get(whole.group(1))):
            name = whole.group(1)
            used.add(name)
            with self.indented(line[: len(line) - len(line.lstrip())]):
                substitutions[name]()
            return

        def replace(match: re.Match) -> str:
            name = match.group(1)
            if name is None:
                return "$"
            if name not in substitutions:
                raise KeyError(f"no substitution for ${name}$")
            used.add(name)
            value = substitutions[name]
            if callable(value):
                raise ValueError(f"${name}$ is printed by a function: it stands alone on its line")
            value = str(value)
            if "\n" in value:
                raise ValueError(f"${name}$: a substitution holds one line")
            return value

        text = _VARIABLE.sub(replace, line)
        self._lines.append(self._indent + text if text else "")


def each(items, call: Callable) -> Callable[[], None]:
    """A substitution that prints call(item) for each item, in order."""
    items = list(items)

    def print_each() -> None:
        for item in items:
            call(item)

    return print_each


def printed(function: Callable[[Printer], None]) -> str:
    """The text one printing function writes on a printer of its own."""
    printer = Printer()
    function(printer)
    return printer.text()
