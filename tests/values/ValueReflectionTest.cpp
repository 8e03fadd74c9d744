// Reflection of the four value types of HwQurvelTypes: the handles (GenericIf_), the type objects
// (_Type) and the accessors. Requests are served in a fixed order: the const test, equality, the
// type's own attributes, then the framework's base handler.
#include "ValuesTesting.h"

#include <HwQurvelTypes.h>

#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ValuesTesting;
using Hardware::Qurvel::Bcm84328Version;
using Hardware::Qurvel::Bcm84848Version;
using Hardware::Qurvel::PhyChipId;
using Hardware::Qurvel::SerdesDriveParams;
using List = Zel::GenericIf::List;

// The handles every table row starts from: the wrappers hold 300, SerdesDriveParams 11, 22, 33.
struct Subject {
  char const* name;
  std::function<HandlePtr(bool isConst)> handle;
};

Subject const phyChipId{"PhyChipId", [](bool c) { return PhyChipId::GenericIf_::GenericIf_Is(PhyChipId(300), c); }};
Subject const bcm84328Version{
    "Bcm84328Version", [](bool c) { return Bcm84328Version::GenericIf_::GenericIf_Is(Bcm84328Version(300), c); }};
Subject const bcm84848Version{
    "Bcm84848Version", [](bool c) { return Bcm84848Version::GenericIf_::GenericIf_Is(Bcm84848Version(300), c); }};
Subject const serdesDriveParams{"SerdesDriveParams", [](bool c) {
                                  return SerdesDriveParams::GenericIf_::GenericIf_Is(SerdesDriveParams(11, 22, 33), c);
                                }};
Subject const subjects[] = {phyChipId, bcm84328Version, bcm84848Version, serdesDriveParams};

struct AttributeRow {
  Subject const& subject;
  Zel::AttributeId id;
  char const* name;
  std::uint16_t reads;
  bool settable;
};

AttributeRow const attributeRows[] = {
    {phyChipId, 2, "value", 300, false},
    {phyChipId, 3, "hash", 300, false},
    {bcm84328Version, 2, "value", 300, false},
    {bcm84328Version, 3, "unknown", 0, false},
    {bcm84328Version, 4, "a0", 0xa0, false},
    {bcm84328Version, 5, "b0", 0xb0, false},
    {bcm84848Version, 2, "value", 300, false},
    {bcm84848Version, 3, "unknown", 0, false},
    {bcm84848Version, 4, "a0", 0xa0, false},
    {bcm84848Version, 5, "b0", 0xb0, false},
    {serdesDriveParams, 2, "preEmphasis", 11, true},
    {serdesDriveParams, 3, "driverCurrent", 22, true},
    {serdesDriveParams, 4, "preDriverCurrent", 33, true},
};

std::string describe(AttributeRow const& row) { return std::string(row.subject.name) + "." + row.name; }

TEST(ValueReflection, EveryAttributeReadsAsAU16HandleWithTheHandlesConstFlag) {
  for (AttributeRow const& row : attributeRows) {
    for (bool isConst : {false, true}) {
      HandlePtr const handle = row.subject.handle(isConst);
      HandlePtr const result = handle->attributeOp(Op(row.id, Op::get), nullptr, nullptr);
      ASSERT_TRUE(result) << describe(row);
      EXPECT_EQ(result->type(), u16Type()) << describe(row);
      EXPECT_EQ(u16Of(result), row.reads) << describe(row);
      EXPECT_EQ(result->isConst(), isConst) << describe(row);
    }
  }
}

TEST(ValueReflection, NamedConstantsReadTheSameWhateverTheValue) {
  HandlePtr const handle = Bcm84328Version::GenericIf_::GenericIf_Is(Bcm84328Version(0xffff), false);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(4, Op::get), nullptr, nullptr)), 0xa0);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(5, Op::get), nullptr, nullptr)), 0xb0);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(3, Op::get), nullptr, nullptr)), 0);
}

TEST(ValueReflection, AttributeIdentifiersByName) {
  for (AttributeRow const& row : attributeRows) {
    EXPECT_EQ(row.subject.handle(true)->attributeId(Zel::String8(row.name)), row.id) << describe(row);
  }
}

// The registry's attribute table of each type, in declaration order; the wrappers name `value` as
// the attribute that carries their value.
TEST(ValueReflection, TheRegistryListsEachTypesAttributesInOrder) {
  for (Subject const& subject : subjects) {
    Zel::ZelType const* type = subject.handle(false)->type();
    std::vector<std::string> listed, expected;
    for (auto it = type->attributeQIterator(); it; ++it) {
      listed.push_back(it->name().string().stdString() + " " + std::to_string(it->id()));
    }
    for (AttributeRow const& row : attributeRows) {
      if (std::string(row.subject.name) == subject.name) expected.push_back(std::string(row.name) + " " + std::to_string(row.id));
    }
    EXPECT_EQ(listed, expected) << subject.name;
    bool const wrapper = type != SerdesDriveParams::_fwkType();
    ASSERT_EQ(type->valAttr() != nullptr, wrapper) << subject.name;
    if (wrapper) {
      EXPECT_EQ(type->valAttr()->id(), 2) << subject.name;
    }
  }
}

TEST(ValueReflection, AnIndexIsRefusedWithTheAttributesName) {
  for (AttributeRow const& row : attributeRows) {
    HandlePtr const handle = row.subject.handle(false);
    EXPECT_EQ(raised([&] { handle->attributeOp(Op(row.id, Op::get), u16Handle(0), nullptr); }),
              std::string("bad index: ") + row.name)
        << describe(row);
  }
}

TEST(ValueReflection, UnservedOperationsOnOwnAttributes) {
  for (AttributeRow const& row : attributeRows) {
    std::vector<Op::OpId> codes = {Op::memberCount, Op::changeCounter, Op::equality, Op::del, 200, -1};
    if (!row.settable) codes.push_back(Op::set);
    for (Op::OpId code : codes) {
      HandlePtr const modifiable = row.subject.handle(false);
      EXPECT_EQ(raised([&] { modifiable->attributeOp(Op(row.id, code), nullptr, u16Handle(7)); }),
                std::string("not supported: ") + row.name + " " + std::to_string(code) + " false")
          << describe(row) << " code " << code;
      // A const handle refuses every modifying code first; a negative code reads.
      HandlePtr const fixed = row.subject.handle(true);
      std::string const expected = code >= Op::set ? std::string("const: attempting to modify a const instance")
                                                   : std::string("not supported: ") + row.name + " " +
                                                         std::to_string(code) + " false";
      EXPECT_EQ(raised([&] { fixed->attributeOp(Op(row.id, code), nullptr, u16Handle(7)); }), expected)
          << describe(row) << " code " << code;
    }
  }
}

struct BaseCase {
  Subject const& subject;
  bool isConst;
  Zel::AttributeId id;
  Op::OpId code;
  std::string expected;
};

// Identifiers outside a type's table, and identifier 0 with any code but equality, reach the base.
BaseCase const baseCases[] = {
    {bcm84328Version, false, 1, Op::get, "unknown attr: 1"},
    {bcm84328Version, false, 6, Op::get, "unknown attr: 6"},
    {bcm84328Version, true, 6, Op::get, "unknown attr: 6"},
    {phyChipId, false, 4, Op::get, "unknown attr: 4"},
    {phyChipId, false, 9, Op::del, "unknown attr: 9"},
    {phyChipId, true, 9, Op::del, "const: attempting to modify a const instance"},
    {phyChipId, true, 0, Op::set, "const: attempting to modify a const instance"},
    {phyChipId, false, 0, Op::get, "unknown attr: 0"},
    {phyChipId, false, 0, 101, "unknown attr: 0"},
    {phyChipId, false, -2, Op::get, "unknown attr: -2"},
    {serdesDriveParams, false, 1, Op::get, "unknown attr: 1"},
    {serdesDriveParams, false, 5, Op::set, "unknown attr: 5"},
    {serdesDriveParams, true, 5, Op::set, "const: attempting to modify a const instance"},
};

TEST(ValueReflection, OtherRequestsGoToTheBaseAfterTheConstTest) {
  for (BaseCase const& c : baseCases) {
    HandlePtr const handle = c.subject.handle(c.isConst);
    EXPECT_EQ(raised([&] { handle->attributeOp(Op(c.id, c.code), nullptr, nullptr); }), c.expected)
        << c.subject.name << " id " << c.id << " code " << c.code << (c.isConst ? " const" : "");
  }
}

struct EqualityCase {
  Subject const& subject;
  std::function<HandlePtr()> comparand;
  std::string expected;
};

EqualityCase const equalityCases[] = {
    {phyChipId, [] { return PhyChipId::GenericIf_::GenericIf_Is(PhyChipId(300), true); }, "true"},
    {phyChipId, [] { return PhyChipId::GenericIf_::GenericIf_Is(PhyChipId(301), false); }, "false"},
    {phyChipId, [] { return Bcm84328Version::GenericIf_::GenericIf_Is(Bcm84328Version(300), false); },
     "type: Bcm84328Version"},
    {phyChipId, [] { return u16Handle(300); }, "type: U16"},
    {phyChipId, [] { return HandlePtr(); }, "type: zelOpArg"},
    {bcm84848Version, [] { return Bcm84848Version::GenericIf_::GenericIf_Is(Bcm84848Version(300), false); }, "true"},
    {bcm84848Version, [] { return Bcm84328Version::GenericIf_::GenericIf_Is(Bcm84328Version(300), false); },
     "type: Bcm84328Version"},
    {serdesDriveParams,
     [] { return SerdesDriveParams::GenericIf_::GenericIf_Is(SerdesDriveParams(11, 22, 33), false); }, "true"},
    {serdesDriveParams,
     [] { return SerdesDriveParams::GenericIf_::GenericIf_Is(SerdesDriveParams(11, 22, 34), false); }, "false"},
};

TEST(ValueReflection, EqualityTakesAComparandOfTheSameType) {
  for (EqualityCase const& c : equalityCases) {
    for (bool isConst : {false, true}) {
      HandlePtr const handle = c.subject.handle(isConst);
      std::string got;
      std::string const error = raised([&] {
        HandlePtr const result = handle->attributeOp(Op(0, Op::equality), c.comparand(), nullptr);
        EXPECT_EQ(result->isConst(), isConst);
        got = boolOf(result) ? "true" : "false";
      });
      EXPECT_EQ(error == "nothing" ? got : error, c.expected) << c.subject.name;
    }
  }
}

std::string fieldsHeldBy(HandlePtr const& handle) {
  auto const& v = heldBy<SerdesDriveParams>(*handle, SerdesDriveParams::_fwkType());
  return std::to_string(v.preEmphasis()) + " " + std::to_string(v.driverCurrent()) + " " +
         std::to_string(v.preDriverCurrent());
}

TEST(ValueReflection, SerdesDriveParamsSetsOneFieldOfItsCopy) {
  struct {
    Zel::AttributeId id;
    char const* after;
  } const cases[] = {{2, "7 22 33"}, {3, "11 7 33"}, {4, "11 22 7"}};
  for (auto const& c : cases) {
    HandlePtr const handle = serdesDriveParams.handle(false);
    EXPECT_FALSE(handle->attributeOp(Op(c.id, Op::set), nullptr, u16Handle(7))) << c.id;
    EXPECT_EQ(fieldsHeldBy(handle), c.after) << c.id;
  }
}

TEST(ValueReflection, AFailedSetChangesNothing) {
  struct {
    bool isConst;
    Zel::AttributeId id;
    std::function<HandlePtr()> newValue;
    std::string expected;
  } const cases[] = {
      {false, 3, [] { return HandlePtr(); }, "type: driverCurrent"},
      {false, 2, [] { return boolHandle(true); }, "type: bool"},
      {false, 4, [] { return PhyChipId::GenericIf_::GenericIf_Is(PhyChipId(7), false); }, "type: PhyChipId"},
      {true, 3, [] { return u16Handle(7); }, "const: attempting to modify a const instance"},
      {false, 3, [] { return u16Handle(7); }, "nothing"},
  };
  for (auto const& c : cases) {
    HandlePtr const handle = serdesDriveParams.handle(c.isConst);
    EXPECT_EQ(raised([&] { handle->attributeOp(Op(c.id, Op::set), nullptr, c.newValue()); }), c.expected);
    std::string const after = c.expected == "nothing" ? "11 7 33" : "11 22 33";
    EXPECT_EQ(fieldsHeldBy(handle), after) << c.expected;
  }
}

TEST(ValueReflection, TheHeldValueIsReachedOnlyWithTheOwnTypeObject) {
  for (Subject const& subject : subjects) {
    HandlePtr const handle = subject.handle(true);
    EXPECT_NE(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(handle->type())), nullptr) << subject.name;
    for (Zel::ZelType const* other : {static_cast<Zel::ZelType const*>(u16Type()),
                                      static_cast<Zel::ZelType const*>(PhyChipId::_fwkType() == handle->type()
                                                                           ? Bcm84328Version::_fwkType()
                                                                           : PhyChipId::_fwkType()),
                                      static_cast<Zel::ZelType const*>(nullptr)}) {
      EXPECT_EQ(raised([&] { handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(other)); }),
                std::string("type: ") + subject.name);
    }
  }
  EXPECT_EQ(heldBy<PhyChipId>(*phyChipId.handle(false), PhyChipId::_fwkType()), PhyChipId(300));
}

TEST(ValueReflection, AccessorsGiveOneTypeObjectEach) {
  struct {
    Zel::ZelType* (*accessor)();
    char const* name;
    Zel::ZelType const* fromValue;
  } const cases[] = {
      {&PhyChipId::_fwkType, "PhyChipId", PhyChipId().fwkType()},
      {&Bcm84328Version::_fwkType, "Bcm84328Version", Bcm84328Version().fwkType()},
      {&Bcm84848Version::_fwkType, "Bcm84848Version", Bcm84848Version().fwkType()},
      {&SerdesDriveParams::_fwkType, "SerdesDriveParams", SerdesDriveParams().fwkType()},
  };
  for (auto const& c : cases) {
    Zel::ZelType* const type = c.accessor();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(c.accessor(), type);
    EXPECT_EQ(c.fromValue, type);
    EXPECT_EQ(type->bareName(), Zel::Name(c.name));
    EXPECT_EQ(type->baseRaw(), nullptr) << c.name;
  }
  for (Subject const& subject : subjects) {
    EXPECT_EQ(subject.handle(false)->type()->bareName(), Zel::Name(subject.name));
  }
}

TEST(ValueReflection, TypeObjectsMakeHandlesFromAnAddress) {
  PhyChipId chip(300);
  HandlePtr const fromValue = PhyChipId::_fwkType()->genericIf(&chip, true);
  chip = PhyChipId(1);  // the handle holds a copy
  EXPECT_EQ(heldBy<PhyChipId>(*fromValue, PhyChipId::_fwkType()), PhyChipId(300));
  EXPECT_TRUE(fromValue->isConst());

  for (Subject const& subject : subjects) {
    Zel::ZelType const* type = subject.handle(false)->type();
    HandlePtr const zero = type->genericIf(static_cast<void const*>(nullptr), true);
    EXPECT_TRUE(zero->isConst()) << subject.name;
    EXPECT_EQ(zero->strRep(), type == SerdesDriveParams::_fwkType()
                                  ? valueToStrep(SerdesDriveParams())
                                  : Zel::String8("0"))
        << subject.name;
  }
}

TEST(ValueReflection, TypeObjectsMakeHandlesFromText) {
  HandlePtr const chip = PhyChipId::_fwkType()->genericIf(Zel::String8("70000"), true);
  EXPECT_EQ(heldBy<PhyChipId>(*chip, PhyChipId::_fwkType()), PhyChipId(4464));
  EXPECT_TRUE(chip->isConst());
  HandlePtr const params = SerdesDriveParams::_fwkType()->genericIf(valueToStrep(SerdesDriveParams(4, 5, 6)), false);
  EXPECT_EQ(fieldsHeldBy(params), "4 5 6");
  EXPECT_FALSE(params->isConst());
  EXPECT_EQ(raised([] { Bcm84328Version::_fwkType()->genericIf(Zel::String8("12x"), false); }),
            "range: junk at column 2 deserializing 12x");
  EXPECT_EQ(raised([] { SerdesDriveParams::_fwkType()->genericIf(Zel::String8("Value('x')"), false); }).rfind(
                "range: ", 0),
            0u);
}

HandlePtr listOf(std::initializer_list<HandlePtr> items) {
  List list;
  for (HandlePtr const& item : items) list.push(item);
  return Zel::GenericIf::List_::List_Is(list, true);
}

struct ListCase {
  Zel::ZelType* (*accessor)();
  std::function<HandlePtr()> arguments;
  std::string expected;  // strRep of the new handle, or what is raised
};

ListCase const listCases[] = {
    {&PhyChipId::_fwkType, [] { return listOf({}); }, "0"},
    {&PhyChipId::_fwkType, [] { return listOf({u16Handle(7)}); }, "7"},
    {&PhyChipId::_fwkType, [] { return listOf({u16Handle(7), u16Handle(8)}); }, "unknown arg: PhyChipId"},
    {&PhyChipId::_fwkType, [] { return listOf({HandlePtr()}); }, "type: value"},
    {&PhyChipId::_fwkType, [] { return listOf({HandlePtr(), u16Handle(8)}); }, "type: value"},
    {&PhyChipId::_fwkType, [] { return listOf({boolHandle(true)}); }, "type: bool"},
    {&PhyChipId::_fwkType, [] { return u16Handle(7); }, "type: Zel::GenericIf::List_"},
    {&Bcm84328Version::_fwkType, [] { return listOf({u16Handle(0xa0)}); }, "160"},
    {&Bcm84328Version::_fwkType, [] { return listOf({u16Handle(1), u16Handle(2)}); }, "unknown arg: Bcm84328Version"},
    {&Bcm84848Version::_fwkType, [] { return listOf({u16Handle(1), HandlePtr()}); }, "unknown arg: Bcm84848Version"},
    {&SerdesDriveParams::_fwkType, [] { return listOf({}); }, valueToStrep(SerdesDriveParams()).stdString()},
    {&SerdesDriveParams::_fwkType, [] { return listOf({u16Handle(1)}); }, "unknown arg: SerdesDriveParams"},
    {&SerdesDriveParams::_fwkType, [] { return u16Handle(1); }, "type: Zel::GenericIf::List_"},
};

TEST(ValueReflection, ArgumentListsBuildModifiableHandles) {
  for (ListCase const& c : listCases) {
    HandlePtr const arguments = c.arguments();
    std::string text;
    std::string const error = raised([&] {
      HandlePtr const made = c.accessor()->genericIf(arguments.ptr(), true);
      EXPECT_FALSE(made->isConst());
      text = made->strRep().stdString();
    });
    EXPECT_EQ(error == "nothing" ? text : error, c.expected) << c.accessor()->bareName().string().stdString();
  }
  EXPECT_EQ(raised([] { PhyChipId::GenericIf_::genericIfListConstructor(nullptr); }),
            "type: Zel::GenericIf::List_");
  EXPECT_EQ(raised([] { SerdesDriveParams::GenericIf_::genericIfListConstructor(nullptr); }),
            "type: Zel::GenericIf::List_");
}

TEST(ValueReflection, ClonesAreIndependentCopies) {
  for (bool isConst : {false, true}) {
    Zel::Ptr<PhyChipId::GenericIf_> const handle = PhyChipId::GenericIf_::GenericIf_Is(PhyChipId(5), isConst);
    HandlePtr const copy = handle->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.ptr(), handle.ptr());
    EXPECT_EQ(copy->isConst(), isConst);
    // valIs does not look at the const flag.
    handle->valIs(PhyChipId(6));
    EXPECT_EQ(handle->strRep(), "6");
    EXPECT_EQ(copy->strRep(), "5");
  }
}

} // namespace
