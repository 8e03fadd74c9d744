"""qurvelgen: compiles a module schema into C++, a header and sources."""

from .emit import emit
from .schema import SchemaError, load, load_text

__all__ = ["emit", "load", "load_text", "SchemaError"]
