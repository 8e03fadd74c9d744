"""The registration emitter's pieces that the C++ tests cannot reach: the type-list entries' bytes,
the loader's order, what an imported module gets, and the plan of records with bases and children
on schemas of every shape (the library's own schemas have one each)."""

import ast
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "generator"))

from qurvelgen import emit_registration  # noqa: E402
from qurvelgen import registration  # noqa: E402
from qurvelgen.printer import printed  # noqa: E402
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


def type_list(module) -> str:
    return printed(lambda p: emit_registration.type_list(p, module))


def registration_function(module) -> str:
    return printed(lambda p: emit_registration.registration_function(p, module))


def load_time(module, static=True) -> str:
    return printed(lambda p: emit_registration.load_time(p, module, static))


def loader(modules) -> str:
    return printed(lambda p: emit_registration.loader(p, modules))


def literal_bytes(text: str) -> bytes:
    """The bytes of the array a run of adjacent string literals initialises (with its terminator)."""
    initialiser = text[text.index("[] =") :]
    literals = re.findall(r'"(?:[^"\\]|\\.)*"', initialiser)
    return b"".join(ast.literal_eval("b" + literal) for literal in literals) + b"\0"


class TypeList(unittest.TestCase):
    def test_entries_are_terminated_padded_and_last_declared_first(self):
        data = literal_bytes(type_list(load_text(SCHEMA, "x")))
        self.assertEqual(len(data) % emit_registration.ENTRY_ALIGNMENT, 0)
        entries = [(m.start(), m.group().decode()) for m in re.finditer(rb"[^\0]+", data)]
        self.assertEqual([e for _, e in entries], ["Shop::Box", "Shop::Till::Coin", "Shop::Till::Price"])
        for start, entry in entries:
            self.assertEqual(start % emit_registration.ENTRY_ALIGNMENT, 0, entry)
            self.assertEqual(data[start + len(entry)], 0, entry)

    def test_an_imported_module_has_no_entries_and_declares_nothing(self):
        module = load_text("module Shop imported\n" + SCHEMA.split("\n", 1)[1], "x")
        self.assertEqual(type_list(module), "")
        self.assertIn("void zelInitShop() {}", registration_function(module))


class Loader(unittest.TestCase):
    def test_modules_run_in_the_order_given_which_is_the_library_order(self):
        text = loader(["HwQurvel", "HwQurvelTypes", "QurvelAddress", "HalQurvel"])
        calls = re.findall(r"^    (zelLoad\w+)\(\);$", text, re.M)
        self.assertEqual(calls, ["zelLoadHwQurvel", "zelLoadHwQurvelTypes", "zelLoadQurvelAddress", "zelLoadHalQurvel"])
        self.assertIn("// HwQurvel, HwQurvelTypes, QurvelAddress, HalQurvel.", text)

    def test_a_module_given_twice_is_refused(self):
        with self.assertRaisesRegex(ValueError, "twice"):
            loader(["HwQurvelTypes", "Shop", "HwQurvelTypes"])


class LoadTime(unittest.TestCase):
    def test_the_static_initialiser_is_left_out_for_the_library_loader(self):
        module = load_text(SCHEMA, "x")
        self.assertIn("LoadTimeSetUp", load_time(module))
        external = load_time(module, static=False)
        self.assertNotIn("LoadTimeSetUp", external)
        bindings = re.findall(r'Zel::Name\("([\w:]+)"\)', external)
        self.assertEqual(bindings, ["Shop::Till::Price", "Shop::Till::Coin", "Shop::Box"])
        self.assertTrue(external.rstrip().endswith("zelInitShop();\n}"))


# A stand-in base library and a module whose record derives from its record, one attribute of each
# kind: the name, a reference, a string, an enumeration, a counter, owned children. The C++ tests
# build the same pair.
SCHEMAS = os.path.join(os.path.dirname(__file__), "schemas")


def derived_module():
    from qurvelgen.schema import load
    module = load(os.path.join(SCHEMAS, "Shop.schema"))
    return module.imports[0], module


def describe(step):
    """A plan step as one line, attributes by name, kind and identifier."""
    parts = [step[0]]
    for item in step[1:]:
        if isinstance(item, registration.Attribute):
            parts.append(f"{item.name}:{item.kind}:{item.attribute_id}")
        else:
            parts.append(str(item))
    return " ".join(parts)


class RecordPlan(unittest.TestCase):
    def test_a_record_declares_its_arguments_and_attributes_from_its_own_table(self):
        _, module = derived_module()
        steps = [describe(s) for s in registration.plan(module)]
        start = steps.index("handleType Shop::Store::Rack Shop::Base::Shelf")
        end = steps.index("handleScopeExit Shop::Store::Rack")
        # Every level's constructor arguments, the base's copies, zelHasAttrLogInterface and the own
        # rows: the record runtime's, from the table (the C++ registration tests read them).
        self.assertEqual(steps[start:end + 1], [
            "handleType Shop::Store::Rack Shop::Base::Shelf",
            "sizeIs Shop::Store::Rack None",
            "isEntityIs Shop::Store::Rack",
            "hasGenericIfSupportIs Shop::Store::Rack",
            "recordDeclarations Shop::Store::Rack",
            "handleScopeExit Shop::Store::Rack",
        ])
        text = registration_function(module)
        self.assertIn("  Zel::Runtime::recordRegistered<Shop::Store::Rack>(registration);", text)
        # The child's type object is fetched inside the runtime's declaration, not before it.
        self.assertNotIn("Bin::_fwkType()", text)

    def test_flag_words_by_kind(self):
        module = load_text(SCHEMA + "  value Span\n    field low U16\n    field high U16\n", "x")
        kinds = {(node.name, a.name): a.attr_kind for node in registration.own_types(module)
                 for a in registration.attributes(node)}
        self.assertEqual(kinds[("Price", "value")], "constructorValue")
        self.assertEqual(kinds[("Coin", "penny")], "enumerator")
        self.assertEqual(kinds[("Span", "low")], "recordField")
        entity = load_text("module M\nnamespace N\n  entity Gpo\n", "x")
        steps = [s[0] for s in registration.plan(entity) if len(s) > 1 and s[1] == "N::Gpo"]
        self.assertEqual(steps[-3:], ["cloneBaseAttributes", "attrLogInterface", "handleScopeExit"])

    def test_a_declared_size_is_passed_as_written_and_the_compilers_otherwise(self):
        module = load_text("module M\nnamespace N\n  value Lane size=4\n    field value U8\n"
                           "  value Plain\n    field value U8\n  record Chip size=280\n"
                           "    attribute name Zel::Name name\n    attribute fapId U8 id=387 settable\n", "x")
        sizes = {s[1]: s[2] for s in registration.plan(module) if s[0] == "sizeIs"}
        self.assertEqual(sizes, {"N::Lane": 4, "N::Plain": None, "N::Chip": 280})
        text = registration_function(module)
        self.assertIn("registration.type(laneType, nullptr, 4, TypeKind::value);", text)
        self.assertIn("registration.type(plainType, nullptr, sizeof(N::Plain), TypeKind::value);", text)
        self.assertIn("registration.type(chipType, entityType, 280, TypeKind::entity);", text)

    def test_a_root_record_names_the_entity_base(self):
        _, module = derived_module()
        till = next(n for n in registration.own_types(module) if n.name == "Till")
        self.assertEqual(registration.base_of(till), "Zel::Entity")
        self.assertEqual(registration.attributes(till), [])

    def test_accessors_run_in_byte_order_with_the_imported_base_and_pointer_accesses_for_entities(self):
        _, module = derived_module()
        head = [describe(s) for s in registration.plan(module) if s[0] in ("accessor", "forcePointerAccessH")]
        self.assertEqual(head, [
            "accessor Shop::Base::Shelf",
            "forcePointerAccessH Shop::Base::Shelf operator*", "forcePointerAccessH Shop::Base::Shelf operator->",
            "accessor Shop::Store::Rack",
            "forcePointerAccessH Shop::Store::Rack operator*", "forcePointerAccessH Shop::Store::Rack operator->",
            "accessor Shop::Store::Till",
            "forcePointerAccessH Shop::Store::Till operator*", "forcePointerAccessH Shop::Store::Till operator->",
            "accessor Zel::Entity",
            "forcePointerAccessH Zel::Entity operator*", "forcePointerAccessH Zel::Entity operator->",
        ])


class ImportedRecords(unittest.TestCase):
    def test_an_imported_module_lists_its_records_only_without_any_declaration(self):
        base, _ = derived_module()
        text = registration_function(base)
        self.assertIn("Registration::selfListing", text)
        self.assertNotIn("forcePointerAccess", text)
        # Its enumeration lists its enumerators itself; only the two records are listed here.
        self.assertEqual(re.findall(r"registration\.type\((\w+),", text), ["binType", "shelfType"])
        self.assertEqual(re.findall(r"recordRegistered<([\w:]+)>", text), ["Shop::Base::Bin", "Shop::Base::Shelf"])
        self.assertEqual(type_list(base), "")


class RecordLoadTime(unittest.TestCase):
    def test_each_types_descriptors_follow_its_binding_before_the_next_binding(self):
        _, module = derived_module()
        text = load_time(module, static=False)
        lines = [line.strip() for line in text.splitlines() if "typeNodeIs" in line or "descriptorsBound" in line]
        self.assertEqual([re.sub(r"\(.*?\(\), ", "(", line) for line in lines], [
            'Zel::ZelType::typeNodeIs(Zel::Name("Shop::Store::Rack"));',
            "Zel::Runtime::descriptorsBound<Shop::Store::Rack>();",
            'Zel::ZelType::typeNodeIs(Zel::Name("Shop::Store::Till"));',
            "Zel::Runtime::descriptorsBound<Shop::Store::Till>();",
        ])


if __name__ == "__main__":
    unittest.main()
