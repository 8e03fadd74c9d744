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
    def test_modules_run_in_the_library_order_whatever_order_they_are_given(self):
        text = loader(["HalQurvel", "HwQurvelTypes", "HwQurvel", "QurvelAddress"])
        calls = re.findall(r"^    (zelLoad\w+)\(\);$", text, re.M)
        self.assertEqual(calls, ["zelLoadHwQurvel", "zelLoadHwQurvelTypes", "zelLoadQurvelAddress", "zelLoadHalQurvel"])

    def test_a_module_without_a_place_in_the_order_is_refused(self):
        with self.assertRaisesRegex(ValueError, "Shop"):
            loader(["HwQurvelTypes", "Shop"])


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
    base = load(os.path.join(SCHEMAS, "ShopBase.schema"))
    return base, load(os.path.join(SCHEMAS, "Shop.schema"), imports=[base])


def describe(step):
    """A plan step as one line, attributes by name, kind and identifier."""
    parts = [step[0]]
    for item in step[1:]:
        if isinstance(item, registration.Attribute):
            parts.append(f"{item.name}:{item.kind}:{item.attribute_id}")
            if item.instantiating:
                parts.append(repr(list(item.instantiating)))
        else:
            parts.append(str(item))
    return " ".join(parts)


class RecordPlan(unittest.TestCase):
    def test_a_derived_record_declares_every_level_of_arguments_the_base_copies_then_its_own(self):
        _, module = derived_module()
        steps = [describe(s) for s in registration.plan(module)]
        start = steps.index("handleType Shop::Store::Rack Shop::Base::Shelf")
        end = steps.index("handleScopeExit Shop::Store::Rack")
        bin_args = "[('name', 'Zel::Name'), ('size', 'U8')]"
        self.assertEqual(steps[start:end + 1], [
            "handleType Shop::Store::Rack Shop::Base::Shelf",
            "sizeIs Shop::Store::Rack None",
            "isEntityIs Shop::Store::Rack",
            "hasGenericIfSupportIs Shop::Store::Rack",
            # Root level first; a reference by its entity's path, a string as the framework names it.
            "constructorArgNameQEnq name", "constructorArgTypeQEnq Zel::Name",
            "constructorArgNameQEnq owner", "constructorArgTypeQEnq Shop::Base::Bin",
            "constructorArgNameQEnq label", "constructorArgTypeQEnq Zel::String",
            "constructorArgNameQEnq lane", "constructorArgTypeQEnq U8",
            "cloneBaseAttributes Shop::Store::Rack Shop::Base::Shelf",
            "defNoninstantiatingAttr Shop::Store::Rack zelHasAttrLogInterface:attr log interface:154",
            "defNoninstantiatingAttr Shop::Store::Rack lane:constructor value:386",
            "defNoninstantiatingAttr Shop::Store::Rack fap:settable:391",
            f"ownedChild Shop::Store::Rack left:owned child:392 {bin_args}",
            f"ownedChild Shop::Store::Rack right:owned child:393 {bin_args}",
            "handleScopeExit Shop::Store::Rack",
        ])

    def test_flag_words_by_kind(self):
        _, module = derived_module()
        kinds = {a.name: a.attr_kind for node in registration.own_types(module) for a in registration.attributes(node)}
        self.assertEqual(kinds["zelHasAttrLogInterface"], "attrLogInterface")
        self.assertEqual(kinds["lane"], "constructorValue")
        self.assertEqual(kinds["fap"], "settable")
        self.assertEqual(kinds["left"], "ownedChild")

    def test_a_root_record_names_the_entity_base_and_declares_no_name_attribute(self):
        _, module = derived_module()
        till = next(n for n in registration.own_types(module) if n.name == "Till")
        self.assertEqual(registration.base_of(till), "Zel::Entity")
        self.assertEqual(registration.constructor_arguments(till), [("name", "Zel::Name"), ("drawer", "U16")])
        self.assertEqual([a.name for a in registration.attributes(till)], ["zelHasAttrLogInterface", "drawer", "open"])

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

    def test_the_owned_child_fetches_its_type_inside_the_call_after_removing_the_old_attribute(self):
        _, module = derived_module()
        text = registration_function(module)
        # The accessor goes in as a function: the runtime calls it between attrDel and attrIs.
        self.assertIn('registration.ownedChild("left", &Shop::Base::Bin::_fwkType, 392,', text)
        self.assertIn('{{"name", "Zel::Name"}, {"size", "U8"}}', text)
        self.assertNotIn("Bin::_fwkType()", text)


class ImportedRecords(unittest.TestCase):
    def test_an_imported_module_lists_its_records_only_without_any_declaration(self):
        base, _ = derived_module()
        text = registration_function(base)
        self.assertIn("Registration::selfListing", text)
        self.assertNotIn("forcePointerAccess", text)
        # Its enumeration lists its enumerators itself; only the two records are listed here.
        self.assertEqual(re.findall(r"registration\.type\((\w+),", text), ["binType", "shelfType"])
        self.assertIn('registration.attr("colour", Shop::Base::_fwkType_Colour(), nullptr', text)
        self.assertIn('registration.attr("label", Zel::Builtin<Zel::String8>::_fwkType(), nullptr', text)
        self.assertIn('registration.attr("owner", binType, nullptr', text)
        self.assertEqual(type_list(base), "")


class RecordLoadTime(unittest.TestCase):
    def test_each_types_handles_follow_its_binding_before_the_next_binding(self):
        _, module = derived_module()
        text = load_time(module, static=False)
        lines = [line.strip() for line in text.splitlines() if "typeNodeIs" in line or "attributeHandle" in line]
        self.assertEqual([re.sub(r"\(.*?\(\), ", "(", line) for line in lines], [
            'Zel::ZelType::typeNodeIs(Zel::Name("Shop::Store::Rack"));',
            'Shop::Store::rackFapDescriptor = Zel::Runtime::attributeHandle("fap");',
            'Shop::Store::rackLeftDescriptor = Zel::Runtime::attributeHandle("left");',
            'Shop::Store::rackRightDescriptor = Zel::Runtime::attributeHandle("right");',
            'Zel::ZelType::typeNodeIs(Zel::Name("Shop::Store::Till"));',
            'Shop::Store::tillOpenDescriptor = Zel::Runtime::attributeHandle("open");',
        ])


if __name__ == "__main__":
    unittest.main()
