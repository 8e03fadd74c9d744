"""Writing the generated files: only when their text changed, so that an unchanged schema does not
rebuild its dependents."""

from __future__ import annotations

import os


def write_if_changed(path: str, text: str) -> None:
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
