"""qurvelgen: compiles a module schema into one C++ header and one source."""

from .emit import emit
from .schema import SchemaError, load, load_text

__all__ = ["emit", "load", "load_text", "SchemaError"]
