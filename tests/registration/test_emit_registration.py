"""The registration emitter's pieces that the C++ tests cannot reach: the type-list entries' bytes,
the loader's order, and what an imported module gets."""

import ast
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "generator"))

from qurvelgen import emit_registration  # noqa: E402
from qurvelgen.schema import load_text  # noqa: E402

SCHEMA = """module Shop
namespace Shop
  namespace Till
    value Price
      field value U32
    enum Coin
      penny = 1
  value Box
    field value U8
"""


def literal_bytes(text: str) -> bytes:
    """The bytes of the array a run of adjacent string literals initialises (with its terminator)."""
    initialiser = text[text.index("[] =") :]
    literals = re.findall(r'"(?:[^"\\]|\\.)*"', initialiser)
    return b"".join(ast.literal_eval("b" + literal) for literal in literals) + b"\0"


class TypeList(unittest.TestCase):
    def test_entries_are_terminated_padded_and_last_declared_first(self):
        data = literal_bytes(emit_registration.type_list(load_text(SCHEMA, "x")))
        self.assertEqual(len(data) % emit_registration.ENTRY_ALIGNMENT, 0)
        entries = [(m.start(), m.group().decode()) for m in re.finditer(rb"[^\0]+", data)]
        self.assertEqual([e for _, e in entries], ["Shop::Box", "Shop::Till::Coin", "Shop::Till::Price"])
        for start, entry in entries:
            self.assertEqual(start % emit_registration.ENTRY_ALIGNMENT, 0, entry)
            self.assertEqual(data[start + len(entry)], 0, entry)

    def test_an_imported_module_has_no_entries_and_declares_nothing(self):
        module = load_text("module Shop imported\n" + SCHEMA.split("\n", 1)[1], "x")
        self.assertEqual(emit_registration.type_list(module), "")
        self.assertIn("void zelInitShop() {}", emit_registration.registration_function(module))


class Loader(unittest.TestCase):
    def test_modules_run_in_the_library_order_whatever_order_they_are_given(self):
        text = emit_registration.loader(["HalQurvel", "HwQurvelTypes", "HwQurvel", "QurvelAddress"])
        calls = re.findall(r"^    (zelLoad\w+)\(\);$", text, re.M)
        self.assertEqual(calls, ["zelLoadHwQurvel", "zelLoadHwQurvelTypes", "zelLoadQurvelAddress", "zelLoadHalQurvel"])

    def test_a_module_without_a_place_in_the_order_is_refused(self):
        with self.assertRaisesRegex(ValueError, "Shop"):
            emit_registration.loader(["HwQurvelTypes", "Shop"])


class LoadTime(unittest.TestCase):
    def test_the_static_initialiser_is_left_out_for_the_library_loader(self):
        module = load_text(SCHEMA, "x")
        self.assertIn("LoadTimeSetUp", emit_registration.load_time(module))
        external = emit_registration.load_time(module, static=False)
        self.assertNotIn("LoadTimeSetUp", external)
        bindings = re.findall(r'Zel::Name\("([\w:]+)"\)', external)
        self.assertEqual(bindings, ["Shop::Till::Price", "Shop::Till::Coin", "Shop::Box"])
        self.assertTrue(external.rstrip().endswith("zelInitShop();\n}"))


if __name__ == "__main__":
    unittest.main()
