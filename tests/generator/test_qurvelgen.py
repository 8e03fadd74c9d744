"""Tests of the schema compiler: diagnostics with file and line, derived facts, emitted code.

Each diagnostics/NAME.schema has the one diagnostic it must give in diagnostics/NAME.err.
Run with QURVELGEN_UPDATE_GOLDEN=1 to rewrite the .err files from the compiler's answers.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "generator")
sys.dont_write_bytecode = True
sys.path.insert(0, GENERATOR)

from qurvelgen import SchemaError, emit, load_text  # noqa: E402
from qurvelgen.schema import SchemaPath, load  # noqa: E402
from qurvelgen.model import Argument, Counter, EntityName, Enum, Record, Reference, Value  # noqa: E402
from qurvelgen.registration import accessor_order, plan  # noqa: E402

DIAGNOSTICS = os.path.join(HERE, "diagnostics")
GOLDEN = os.path.join(HERE, "golden")
UPDATE = os.environ.get("QURVELGEN_UPDATE_GOLDEN") == "1"


def run_generator(schema_path, name, out_dir):
    env = dict(os.environ, PYTHONPATH=GENERATOR, PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run(
        [sys.executable, "-m", "qurvelgen", "module", schema_path, "--name", name,
         "--header-dir", out_dir, "--source-dir", out_dir],
        env=env, capture_output=True, text=True)


class GoldenDiagnostics(unittest.TestCase):
    def test_every_faulty_schema_gives_its_diagnostic(self):
        schemas = sorted(f for f in os.listdir(DIAGNOSTICS) if f.endswith(".schema"))
        self.assertGreater(len(schemas), 10)
        for schema in schemas:
            with self.subTest(schema=schema), tempfile.TemporaryDirectory() as out:
                result = run_generator(os.path.join(DIAGNOSTICS, schema), schema, out)
                golden = os.path.join(DIAGNOSTICS, schema[: -len(".schema")] + ".err")
                if UPDATE:
                    with open(golden, "w") as stream:
                        stream.write(result.stderr)
                with open(golden) as stream:
                    expected = stream.read()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, expected)
                self.assertEqual(os.listdir(out), [], "a faulty schema must write nothing")


class GoldenOutput(unittest.TestCase):
    """The emitted text of golden/Tiny.schema, kept beside it in golden/Tiny.h, golden/Tiny.cpp and
    golden/Tiny.<Record>.cpp and golden/Tiny.<Record>.Adapter.cpp per record: a change to a template
    shows up here as a reviewable difference. The other tests look for emitted text only where
    Tiny.schema has nothing like it (an import, an imported module, nested namespaces, kinds of
    attribute it does not hold, the spreading of many writers over sources)."""

    def test_emitted_text_matches_the_golden_files(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_generator(os.path.join(GOLDEN, "Tiny.schema"), "Tiny.schema", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            emitted_names = sorted(os.listdir(out))
            golden_names = sorted(f for f in os.listdir(GOLDEN) if f.startswith("Tiny.") and f != "Tiny.schema")
            if UPDATE:
                for name in golden_names:
                    os.remove(os.path.join(GOLDEN, name))
                golden_names = emitted_names
            self.assertEqual(emitted_names, golden_names)
            self.assertEqual(emitted_names, ["Tiny.Aisle.Adapter.cpp", "Tiny.Aisle.cpp", "Tiny.Bin.Adapter.cpp",
                                             "Tiny.Bin.cpp", "Tiny.Shelf.Adapter.cpp", "Tiny.Shelf.cpp",
                                             "Tiny.Tray.Adapter.cpp", "Tiny.Tray.cpp", "Tiny.cpp", "Tiny.h"])
            for name in emitted_names:
                with self.subTest(file=name):
                    with open(os.path.join(out, name)) as stream:
                        emitted = stream.read()
                    golden = os.path.join(GOLDEN, name)
                    if UPDATE:
                        with open(golden, "w") as stream:
                            stream.write(emitted)
                    with open(golden) as stream:
                        self.assertEqual(emitted, stream.read())


class Diagnostics(unittest.TestCase):
    def fault(self, text):
        with self.assertRaises(SchemaError) as caught:
            load_text(text, "x.schema")
        return caught.exception

    def test_positions_count_comment_and_blank_lines(self):
        error = self.fault("# heading\n\nmodule M\n\n# a comment\nnamespace A\n  enum E\n    a = 1\n    b = 1\n")
        self.assertEqual((error.file, error.line), ("x.schema", 9))
        self.assertEqual(str(error), "x.schema:9: enumerator b repeats the value of a")

    def test_a_check_of_the_whole_block_names_the_block_line(self):
        error = self.fault("module M\nvalue V order\n  field a U8\n  field b U8\n")
        self.assertEqual(str(error), "x.schema:2: value V: option order needs exactly one field")

    def test_module_name_mismatch_is_reported_at_the_module_line(self):
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "Other.schema")
            with open(path, "w") as stream:
                stream.write("# x\nmodule Mine\n")
            env = dict(os.environ, PYTHONPATH=GENERATOR)
            result = subprocess.run(
                [sys.executable, "-m", "qurvelgen", "module", path, "--name", "Other.schema", "--module", "Other",
                 "--header-dir", out, "--source-dir", out], env=env, capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "Other.schema:2: the schema declares module Mine, expected Other\n")


class Derivations(unittest.TestCase):
    def test_identifiers_start_at_two_and_constants_follow_the_fields(self):
        module = load_text("module M\nnamespace A\n  value Version\n    field value U16\n"
                           "    const unknown U16 = 0\n    const a0 U16 = 0xa0\n", "x")
        value = next(module.walk(Value))
        self.assertEqual([f.attribute_id for f in value.fields], [2])
        self.assertEqual([(c.name, c.attribute_id, c.value) for c in value.constants],
                         [("unknown", 3, 0), ("a0", 4, 0xa0)])
        self.assertTrue(value.fields[0].constructor_arg)
        self.assertEqual(value.full_name, "A::Version")
        self.assertEqual(value.size, 2)

    def test_aliases_take_identifiers_after_the_fields(self):
        module = load_text("module M\nvalue ChipId\n  field value U16\n  alias hash of value\n"
                           "  const top U16 = 9\n", "x")
        value = next(module.walk(Value))
        self.assertEqual([(a.name, a.attribute_id, a.field.name) for a in value.aliases], [("hash", 3, "value")])
        self.assertEqual(value.constants[0].attribute_id, 4)
        with self.assertRaises(SchemaError) as caught:
            load_text("module M\nvalue ChipId\n  field value U16\n  alias hash of nothing\n", "x")
        self.assertEqual(str(caught.exception), "x:4: alias hash: value ChipId has no field 'nothing'")

    def test_text_form_follows_the_field_count(self):
        module = load_text("module M\nvalue One\n  field value U16\nvalue Three\n  field a U16\n"
                           "  field b U16\n  field c U16\n", "x")
        one, three = list(module.walk(Value))
        self.assertEqual((one.text_form, three.text_form), ("plain", "record"))
        self.assertFalse(any(f.constructor_arg for f in three.fields))
        self.assertEqual([f.settable for f in one.fields + three.fields], [False, True, True, True])
        self.assertEqual([f.attribute_id for f in three.fields], [2, 3, 4])

    def test_limit_messages_spell_the_limit_in_the_width_of_the_field(self):
        module = load_text("module M\nvalue U1 bounded=1\n  field value U8\nvalue U22 bounded=0x3fffff\n"
                           "  field value U32\nvalue Accel readlimit=0x7f\n  field value U8\n", "x")
        u1, u22, accel = list(module.walk(Value))
        self.assertEqual(u1.limit_message(), "U1::value < 0 or > 0x01 not allowed")
        self.assertEqual(u22.limit_message(), "U22::value < 0 or > 0x003fffff not allowed")
        self.assertIsNone(accel.limit_message())
        self.assertEqual(accel.read_limit_message(), "Accel::value > 0x7f not allowed")

    def test_a_text_bound_is_spelt_in_decimal_and_refused_with_a_bound_of_every_construction(self):
        module = load_text("module M\nvalue LaneId textbound=3\n  field value U8\n", "x")
        lane = next(module.walk(Value))
        self.assertEqual(lane.text_limit_message(), "LaneId::value < 0 or > 3 not allowed")
        self.assertIsNone(lane.limit_message())
        with self.assertRaises(SchemaError) as caught:
            load_text("module M\nvalue LaneId textbound=3 bounded=3\n  field value U8\n", "x")
        self.assertIn("give one", str(caught.exception))

    def test_enumerators_keep_declaration_order_and_sort_by_value_for_lookups(self):
        module = load_text("module M\nnamespace N\n  enum Address\n    high = 0x80008018\n"
                           "    low = 0x8164\n    middle = 0x1c841\n", "x")
        enum = next(module.walk(Enum))
        self.assertEqual([e.name for e in enum.enumerators], ["high", "low", "middle"])
        self.assertEqual([e.name for e in enum.by_value], ["low", "middle", "high"])
        self.assertEqual(enum.fallback_format, "Address(%d)")
        self.assertEqual(enum.enumerators[0].attribute_id, 0x80008018)

    def test_a_reopened_namespace_is_one_scope(self):
        module = load_text("module M\nnamespace A\n  enum E\n    a = 0\nnamespace A\n  enum F\n    b = 0\n", "x")
        self.assertEqual(len(module.members), 1)
        self.assertEqual([m.name for m in module.members[0].members], ["E", "F"])

    def test_an_enumeration_nested_in_an_entity_is_a_class_member(self):
        module = load_text("module M\nnamespace Hw\n  entity Status\n    enum State\n      up = 1\n", "x")
        enum = next(module.walk(Enum))
        self.assertEqual(enum.full_name, "Hw::Status::State")
        self.assertEqual(enum.namespace_path, ["Hw"])
        self.assertEqual(enum.enclosing_class.name, "Status")


class RecordLevels(unittest.TestCase):
    """A record on a record base, the base in an imported schema: the model the emitters and the
    registration read."""

    BASE = ("module Base imported\nnamespace Hw\n  namespace Phy\n    entity Gpo\n    record PhyConfig\n"
            "      attribute name Zel::Name name\n      attribute api Zel::String8 id=259 ctor\n"
            "      attribute model Zel::String8 id=261 settable\n      attribute epoch U32 id=263 settable counter\n"
            "      attribute reset Gpo id=264 settable ref\n")
    DERIVED = ("module Chip\nnamespace Hw\n  namespace Chip\n    record ChipConfig base=Hw::Phy::PhyConfig\n"
               "      enum Phase\n        cold = 0\n      attribute lane U8 id=386 ctor\n"
               "      attribute phase Phase id=390 settable\n      attribute fapId U8 id=391 settable dirty=4\n")

    def load(self):
        base = load_text(self.BASE, "base.schema")
        return base, load_text(self.DERIVED, "chip.schema", [base])

    def test_the_base_resolves_through_the_import_and_the_levels_stack_root_first(self):
        base, chip = self.load()
        record = next(chip.walk(Record))
        phy = next(base.walk(Record))
        self.assertIs(record.base_record, phy)
        self.assertIs(phy.module, base)
        self.assertIs(record.module, chip)
        self.assertEqual(record.base, "Hw::Phy::PhyConfig")
        self.assertEqual([a.name for a in record.all_arguments()], ["name", "api", "lane"])
        self.assertEqual([a.name for a in record.arguments], ["lane"])
        self.assertEqual([a.name for a in record.inherited_notifying()], ["model", "epoch", "reset"])
        self.assertEqual([a.name for a in record.notifying], ["phase", "fapId"])
        self.assertEqual([a.dirty_bit for a in record.notifying], [0, 4])
        self.assertEqual((phy.dirty_set_level, record.dirty_set_level), (0, 1))

    def test_member_kinds_flags_and_spellings(self):
        base, chip = self.load()
        phy = next(base.walk(Record))
        by_name = {a.name: a for a in phy.attributes}
        self.assertEqual((type(by_name["name"]), by_name["name"].attribute_id, by_name["name"].constructor_arg),
                         (EntityName, None, True))
        self.assertEqual((type(by_name["api"]), type(by_name["epoch"]), type(by_name["reset"])),
                         (Argument, Counter, Reference))
        self.assertTrue(by_name["reset"].reference)
        self.assertEqual(by_name["reset"].cpp, "Zel::Ptr<Hw::Phy::Gpo>")
        self.assertEqual(by_name["reset"].type_path, "Hw::Phy::Gpo")
        self.assertEqual(by_name["api"].param, "Zel::String8 const&")
        phase = next(a for a in next(chip.walk(Record)).attributes if a.name == "phase")
        self.assertTrue(phase.enumeration)
        self.assertEqual(phase.type_path, "Hw::Chip::ChipConfig::Phase")
        self.assertEqual(phase.param, "Phase")

    def test_the_header_includes_the_import_its_record_base_comes_from(self):
        _, chip = self.load()
        header, sources = emit(chip, "Chip.h")
        self.assertEqual(sorted(sources), ["Chip.ChipConfig.Adapter.cpp", "Chip.ChipConfig.cpp", "Chip.cpp"])
        self.assertIn("#include <Base.h>", header)

    def test_a_record_with_many_writers_spreads_them_over_adapter_sources_each_instantiation_in_one(self):
        many = "".join(f"      attribute v{k} U32 id={400 + k} settable dirty={8 + k}\n" for k in range(41))
        chip = load_text(self.DERIVED + many, "chip.schema", [load_text(self.BASE, "base.schema")])
        header, sources = emit(chip, "Chip.h")
        self.assertEqual(sorted(sources), ["Chip.ChipConfig.Adapter.cpp", "Chip.ChipConfig.Adapter2.cpp",
                                           "Chip.ChipConfig.Adapter3.cpp", "Chip.ChipConfig.cpp", "Chip.cpp"])
        first, second, third = (sources[f"Chip.ChipConfig.Adapter{n}.cpp"] for n in ("", "2", "3"))
        record = sources["Chip.ChipConfig.cpp"]
        # Every writer once, in order: none beside the instantiations, the second source's 40 (phase,
        # fapId, v0 to v37), the third's the rest; the mutators and the adapter's other members each
        # in one source.
        writers = [f"void ChipConfig::ZelNboAttrLogSa::on{n}() {{" for n in ["Phase", "FapId"] + [f"V{k}" for k in range(41)]]
        for k, writer in enumerate(writers):
            self.assertEqual([writer in text for text in (record, first, second, third)], [False, False, k < 40, k >= 40],
                             writer)
        self.assertIn("void ChipConfig::v40Is(std::uint32_t v40) {", record)
        self.assertNotIn("v40Is", first + second + third)
        self.assertIn("ChipConfig::ZelNboAttrLogSa::ZelNboAttrLogSa(", first)
        self.assertNotIn("ZelNboAttrLogSa::ZelNboAttrLogSa(", record + second + third)
        # Each runtime class instantiated in exactly one source, all declared extern in the header.
        for runtime, holder in (("RecordAdapter", first), ("RecordFlowOut", first), ("RecordHandle", record),
                                ("RecordType", record)):
            definition = f"template class Zel::Runtime::{runtime}<Hw::Chip::ChipConfig,"
            self.assertEqual([text.count(definition) for text in sources.values()],
                             [int(text is holder) for text in sources.values()], runtime)
            self.assertIn("extern " + definition, header)

    def test_how_constructors_and_mutators_take_their_arguments(self):
        values = load_text("module Vals imported\nnamespace Hw\n  value Accel\n    field value U8\n"
                           "  value Span\n    field low U16\n    field high U16\n", "vals.schema")
        base = load_text(self.BASE.replace("attribute reset Gpo id=264 settable ref\n",
                                           "attribute reset Gpo id=264 settable ref\n"
                                           "      attribute poll double id=268 settable\n"
                                           "      attribute steps U16 id=270 settable counter\n"),
                         "base.schema", [values])
        chip = load_text(self.DERIVED + "      attribute accel Hw::Accel id=387 ctor\n"
                         "      attribute span Hw::Span id=388 ctor\n      attribute rate double id=389 ctor\n"
                         "      attribute gpo Hw::Phy::Gpo id=392 settable ref\n"
                         "      attribute width Hw::Span id=393 settable\n",
                         "chip.schema", [values, base])
        base_header, _ = emit(base, "Base.h")
        header, _ = emit(chip, "Chip.h")
        # Names, strings, builtins, enumerations and one-byte values by value; the rest by reference.
        self.assertIn("ChipConfig(Zel::Name name, Zel::String8 api, std::uint8_t lane, Hw::Accel accel, "
                      "Hw::Span const& span, double rate);", header.replace("\n    ", " ").replace("( ", "("))
        for declaration in ("  void gpoIs(Zel::Ptr<Hw::Phy::Gpo> const& gpo);", "  void widthIs(Hw::Span const& width);"):
            self.assertIn(declaration, header)
        # An imported module's mutators are virtual; a counter adds a delta of its own width.
        for declaration in ("  virtual void modelIs(Zel::String8 model);", "  virtual void pollIs(double const& poll);",
                            "  virtual void resetIs(Zel::Ptr<Hw::Phy::Gpo> const& reset);",
                            "  virtual std::uint32_t epochInc(std::uint32_t delta);",
                            "  virtual std::uint16_t stepsInc(std::uint16_t delta);"):
            self.assertIn(declaration, base_header)

    def test_a_wrapper_of_a_double_goes_by_reference(self):
        module = load_text("module Vals\nnamespace Hw\n  value Temp\n    field value double\n", "vals.schema")
        header, _ = emit(module, "Vals.h")
        for declaration in ("bool operator==(Temp const& other) const",
                            "                                                 Temp const& value);",
                            "static Zel::Ptr<GenericIf_> GenericIf_Is(Temp const& value, bool isConst)"):
            self.assertIn(declaration, header)

    def test_initial_values_are_the_fields_initialisers_in_the_types_own_spelling(self):
        values = load_text("module Vals imported\nnamespace Units\n  value Celsius\n    field value double\n",
                           "vals.schema")
        base = load_text(self.BASE, "base.schema")
        chip = load_text(self.DERIVED.replace("settable dirty=4", "settable dirty=4 initial=0x10")
                         + "      attribute low Units::Celsius id=392 settable initial=1\n"
                         "      attribute high double id=393 settable initial=254.0\n"
                         "      attribute hot bool id=394 settable dirty=5 initial=true\n"
                         "      attribute misses U32 id=395 settable counter dirty=6 initial=7\n",
                         "chip.schema", [values, base])
        header, _ = emit(chip, "Chip.h")
        for field in ("  std::uint8_t fapId_{16};", "  Units::Celsius low_{1.0};", "  double high_{254.0};",
                      "  bool hot_{true};", "  std::uint32_t misses_{7};"):
            self.assertIn(field, header)

    def test_an_unknown_import_is_reported_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            schema = os.path.join(out, "Chip.schema")
            with open(schema, "w") as stream:
                stream.write(self.DERIVED.replace("module Chip\n", "module Chip\nimport Base\n"))
            result = run_generator(schema, "Chip.schema", out)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "Chip.schema:2: no schema declares module Base\n")
            self.assertEqual(sorted(os.listdir(out)), ["Chip.schema"])

    def test_imports_are_found_beside_the_schema_and_on_the_schema_path_each_module_once(self):
        with tempfile.TemporaryDirectory() as here, tempfile.TemporaryDirectory() as path:
            write = lambda folder, name, text: open(os.path.join(folder, name), "w").write(text)
            write(path, "Vals.schema", "module Vals imported\nnamespace Hw\n  value Accel\n    field value U8\n")
            write(here, "Base.schema", "module Base imported\nimport Vals\n" + self.BASE.split("\n", 1)[1])
            write(here, "Chip.schema", "module Chip\nimport Base\nimport Vals\n" + self.DERIVED.split("\n", 1)[1]
                  + "      attribute accel Hw::Accel id=387 ctor\n")
            schemas = SchemaPath([path])
            chip = schemas.load(os.path.join(here, "Chip.schema"))
            # Every module imported in turn, in dependency order, each once.
            self.assertEqual([m.name for m in chip.imports], ["Vals", "Base"])
            self.assertIs(chip.imports[1].imports[0], chip.imports[0])
            self.assertEqual([os.path.basename(f) for f in schemas.files], ["Chip.schema", "Base.schema", "Vals.schema"])
            record = next(chip.walk(Record))
            self.assertIs(record.base_record.module, chip.imports[1])
            accel = next(a for a in record.attributes if a.name == "accel")
            self.assertEqual((accel.type_path, accel.passed()), ("Hw::Accel", "Hw::Accel"))

    def test_an_import_cycle_and_a_misnamed_schema_are_refused(self):
        with tempfile.TemporaryDirectory() as here:
            write = lambda name, text: open(os.path.join(here, name), "w").write(text)
            write("A.schema", "module A\nimport B\n")
            write("B.schema", "module B\n\nimport A\n")
            with self.assertRaises(SchemaError) as caught:
                load(os.path.join(here, "A.schema"), "A.schema")
            self.assertEqual((os.path.basename(caught.exception.file), caught.exception.line), ("B.schema", 3))
            self.assertEqual(caught.exception.message, "module A imports itself: A -> B -> A")
            write("C.schema", "module C\nimport D\n")
            write("D.schema", "module Other\n")
            with self.assertRaises(SchemaError) as caught:
                load(os.path.join(here, "C.schema"))
            self.assertEqual(caught.exception.message, "the schema declares module Other, expected D")

    def test_without_the_import_the_base_is_unknown(self):
        with self.assertRaises(SchemaError) as caught:
            load_text(self.DERIVED, "chip.schema")
        self.assertEqual(caught.exception.message, "record ChipConfig: unknown base Hw::Phy::PhyConfig")


class Emission(unittest.TestCase):
    SCHEMA = ("module Demo\nnamespace Outer\n  namespace Inner\n    value Id order\n      field value U16\n"
              "    enum Mode\n      off = 0\n      on = 1\n  entity Thing\n    enum State\n      idle = 0\n")

    def test_output_is_deterministic_and_namespaces_nest_as_in_the_schema(self):
        first = emit(load_text(self.SCHEMA, "demo.schema"), "Demo.h")
        second = emit(load_text(self.SCHEMA, "demo.schema"), "Demo.h")
        self.assertEqual(first, second)
        header, sources = first
        # A module without records: only the module's own source.
        self.assertEqual(list(sources), ["Demo.cpp"])
        for expected in ("namespace Outer {", "namespace Inner {",
                         'static constexpr char const* zelFullName = "Outer::Inner::Id";'):
            self.assertIn(expected, header)

    def test_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "Demo.schema")
            with open(path, "w") as stream:
                stream.write(self.SCHEMA)
            self.assertEqual(run_generator(path, "Demo.schema", out).returncode, 0)
            header = os.path.join(out, "Demo.h")
            os.utime(header, (1, 1))
            self.assertEqual(run_generator(path, "Demo.schema", out).returncode, 0)
            self.assertEqual(os.stat(header).st_mtime, 1)


class RegistrationPlan(unittest.TestCase):
    SCHEMA = ("module Types\nnamespace Hardware\n  namespace Qurvel\n    value Version\n      field value U16\n"
              "      const a0 U16 = 0xa0\n    enum Kind\n      none = 0\n      some = 5\n"
              "    value Drive\n      field a U16\n      field b U16\n    entity Serdes\n"
              "  namespace Phy\n    enum Clause\n      c22 = 0\n")

    def test_accessors_run_in_byte_order_of_full_paths_with_the_entity_base_last(self):
        module = load_text(self.SCHEMA, "x")
        self.assertEqual(accessor_order(module), [
            "Hardware::Phy::Clause", "Hardware::Qurvel::Drive", "Hardware::Qurvel::Kind",
            "Hardware::Qurvel::Serdes", "Hardware::Qurvel::Version", "Zel::Entity"])

    def test_declarations_follow_the_frame(self):
        steps = plan(load_text(self.SCHEMA, "x"))
        names = [s[0] for s in steps]
        # Pointer accesses only after entity accessors.
        self.assertEqual(names.count("forcePointerAccessH"), 4)
        scopes = [s for s in steps if s[0] in ("handleNameSpace", "handleScopeExit") and s[1] in
                  ("Hardware", "Qurvel", "Phy")]
        self.assertEqual(scopes, [("handleNameSpace", "Hardware"), ("handleNameSpace", "Qurvel"),
                                  ("handleScopeExit", "Qurvel"), ("handleNameSpace", "Phy"),
                                  ("handleScopeExit", "Phy"), ("handleScopeExit", "Hardware")])
        version = [s for s in steps if len(s) > 1 and s[1] == "Hardware::Qurvel::Version"][1:]
        self.assertEqual([s[0] for s in version], [
            "handleType", "sizeIs", "isValueIs", "hasGenericIfSupportIs", "defNoninstantiatingAttr",
            "defNoninstantiatingAttr", "valAttrIs", "handleScopeExit"])
        self.assertEqual(version[4][2].attr_kind, "constructorValue")
        self.assertEqual(version[5][2].attr_kind, "constant")
        kind = [s for s in steps if s[0] == "defNoninstantiatingAttr" and s[1] == "Hardware::Qurvel::Kind"]
        self.assertEqual([(s[2].name, s[2].attribute_id, s[2].type) for s in kind],
                         [("none", 0, "Hardware::Qurvel::Kind"), ("some", 5, "Hardware::Qurvel::Kind")])
        self.assertIn(("constructorArgNameQEnq", "value"), steps)
        self.assertNotIn(("valAttrIs", "Hardware::Qurvel::Drive", "value"), steps)
        self.assertIn(("cloneBaseAttributes", "Hardware::Qurvel::Serdes", "Zel::Entity"), steps)


if __name__ == "__main__":
    unittest.main()
