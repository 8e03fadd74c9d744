// The enumerations ManagedPhy (HwQurvelTypes) and Bcm84328Address, Side, Bcm88650Address
// (QurvelAddress): every enumerator by name and number, the fallback text of unnamed values, the
// quoted text form and its parser, stream output and reflection. All four carry the same family of
// members, so every case runs on each, from its table of enumerators in declaration order.
#include "ValuesTesting.h"

#include <HwQurvelTypes.h>
#include <QurvelAddress.h>

#include <Zel/Text.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ValuesTesting;

struct EnumeratorRow {
  char const* name;
  std::uint32_t value;
};

struct ManagedPhyFamily {
  using E = Hardware::Qurvel::ManagedPhy;
  static constexpr char const* typeName = "ManagedPhy";
  static E instance(unsigned int number) { return Hardware::Qurvel::ManagedPhyInstance(number); }
  static E instance(Zel::String8 name) { return Hardware::Qurvel::ManagedPhyInstance(name); }
  static Zel::ZelType* type() { return Hardware::Qurvel::_fwkType_ManagedPhy(); }
  static HandlePtr handle(E value, bool isConst) {
    return Hardware::Qurvel::ManagedPhy_GenericIf_::ManagedPhy_GenericIf_Is(value, isConst);
  }
  static std::vector<EnumeratorRow> enumerators() {
    return {{"unknown", 0},  {"wc40", 1},     {"externallyManagedPhy", 2},
            {"bcm84328", 3}, {"bcm84848", 4}, {"bcm84858", 5}};
  }
  static std::vector<std::uint32_t> unnamed() { return {6, 9, 0x7fffffff, 0x80000000, 0xffffffff}; }
};

struct Bcm84328AddressFamily {
  using E = QurvelAddress::Bcm84328Address::Bcm84328Address;
  static constexpr char const* typeName = "Bcm84328Address";
  static E instance(unsigned int number) { return QurvelAddress::Bcm84328Address::Bcm84328AddressInstance(number); }
  static E instance(Zel::String8 name) { return QurvelAddress::Bcm84328Address::Bcm84328AddressInstance(name); }
  static Zel::ZelType* type() { return QurvelAddress::Bcm84328Address::_fwkType_Bcm84328Address(); }
  static HandlePtr handle(E value, bool isConst) {
    return QurvelAddress::Bcm84328Address::Bcm84328Address_GenericIf_::Bcm84328Address_GenericIf_Is(value, isConst);
  }
  static std::vector<EnumeratorRow> enumerators() {
    return {
        {"pmdControl", 0x10000},
        {"microConfig", 0x1c841},
        {"microStatus", 0x1c843},
        {"microControlEnableConfig", 0x1ca18},
        {"microControlEnableStatus", 0x1ca1a},
        {"microVersion", 0x1c1f0},
        {"microReset", 0x1ca10},
        {"uCodeDownloadAddr", 0x1ca12},
        {"microMsgOut", 0x1ca13},
        {"a0WorkaroundReg", 0x1ca19},
        {"chipRev", 0x1c801},
        {"multicastCtrl", 0x1c8fe},
        {"pmdAndLaneCtrl", 0x1ca86},
        {"interruptStatusSticky", 0x1c874},
        {"interruptEnable", 0x1c876},
        {"interruptValue", 0x1c878},
        {"interruptConfig", 0x1c87a},
        {"globalInterruptConfig", 0x1c87c},
        {"sideSelect", 0x1ffff},
    };
  }
  // Between, below and above the addresses; the register numbers without their device.
  static std::vector<std::uint32_t> unnamed() {
    return {0, 1, 0xc841, 0xffff, 0x10001, 0x1ca11, 0x1ca14, 0x1c842, 0x20000, 0x8001c841, 0xffffffff};
  }
};

struct SideFamily {
  using E = QurvelAddress::Bcm84328Address::Side;
  static constexpr char const* typeName = "Side";
  static E instance(unsigned int number) { return QurvelAddress::Bcm84328Address::SideInstance(number); }
  static E instance(Zel::String8 name) { return QurvelAddress::Bcm84328Address::SideInstance(name); }
  static Zel::ZelType* type() { return QurvelAddress::Bcm84328Address::_fwkType_Side(); }
  static HandlePtr handle(E value, bool isConst) {
    return QurvelAddress::Bcm84328Address::Side_GenericIf_::Side_GenericIf_Is(value, isConst);
  }
  static std::vector<EnumeratorRow> enumerators() { return {{"line", 0}, {"system", 1}}; }
  static std::vector<std::uint32_t> unnamed() { return {2, 0x80000000, 0xffffffff}; }
};

struct Bcm88650AddressFamily {
  using E = QurvelAddress::Bcm88650Address::Bcm88650Address;
  static constexpr char const* typeName = "Bcm88650Address";
  static E instance(unsigned int number) { return QurvelAddress::Bcm88650Address::Bcm88650AddressInstance(number); }
  static E instance(Zel::String8 name) { return QurvelAddress::Bcm88650Address::Bcm88650AddressInstance(name); }
  static Zel::ZelType* type() { return QurvelAddress::Bcm88650Address::_fwkType_Bcm88650Address(); }
  static HandlePtr handle(E value, bool isConst) {
    return QurvelAddress::Bcm88650Address::Bcm88650Address_GenericIf_::Bcm88650Address_GenericIf_Is(value, isConst);
  }
  static std::vector<EnumeratorRow> enumerators() {
    return {
        {"xgxsLaneControl", 0x80008018},
        {"ucDebugReg0", 0x800081ec},
        {"ucDebugReg1", 0x800081ed},
        {"phaseInterpolationEnable", 0x8164},
        {"phaseInterpolationRxMasterLaneSel", 0x8165},
        {"phaseInterpolationFrequencyOffset", 0x8166},
    };
  }
  // Bit 31 belongs to the first three addresses: without it, or on the others, nothing is named.
  static std::vector<std::uint32_t> unnamed() { return {0, 0x8018, 0x81ec, 0x80000000, 0x80008164, 0x8167, 0xffffffff}; }
};

template <class Family>
class Enumeration : public ::testing::Test {
protected:
  using E = typename Family::E;
  static E of(std::uint32_t number) { return static_cast<E>(number); }
  static std::string fallback(std::uint32_t number) {
    return std::string(Family::typeName) + "(" + std::to_string(static_cast<std::int32_t>(number)) + ")";
  }
  static E heldValue(HandlePtr const& handle) { return heldBy<E>(*handle, Family::type()); }
};

using Families = ::testing::Types<ManagedPhyFamily, Bcm84328AddressFamily, SideFamily, Bcm88650AddressFamily>;
TYPED_TEST_SUITE(Enumeration, Families);

TYPED_TEST(Enumeration, EveryEnumeratorConvertsByNumberAndByName) {
  for (EnumeratorRow const& row : TypeParam::enumerators()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<std::uint32_t>(TypeParam::instance(row.value)), row.value);
    EXPECT_EQ(static_cast<std::uint32_t>(TypeParam::instance(Zel::String8(row.name))), row.value);
    EXPECT_EQ(stringValue(this->of(row.value)), row.name);
  }
}

// The registry holds each enumerator as an attribute of its enumeration, in declaration order, its
// identifier the value's 32-bit pattern (negative with bit 31 set).
TYPED_TEST(Enumeration, TheRegistryListsTheEnumeratorsInDeclarationOrder) {
  std::vector<std::string> listed, expected;
  for (auto it = TypeParam::type()->attributeQIterator(); it; ++it) {
    listed.push_back(it->name().string().stdString() + " " + std::to_string(it->id()));
  }
  for (EnumeratorRow const& row : TypeParam::enumerators()) {
    expected.push_back(std::string(row.name) + " " + std::to_string(static_cast<std::int32_t>(row.value)));
  }
  EXPECT_EQ(listed, expected);
}

TYPED_TEST(Enumeration, TheTextFormIsTheQuotedNameAndReadsBack) {
  for (EnumeratorRow const& row : TypeParam::enumerators()) {
    SCOPED_TRACE(row.name);
    auto const value = this->of(row.value);
    Zel::String8 const text = valueToStrep(value);
    EXPECT_EQ(text, "'" + std::string(row.name) + "'");
    EXPECT_EQ(Zel::strepToValue<typename TypeParam::E>(text), value);
    EXPECT_EQ(TypeParam::handle(value, true)->strRep(), text);
    EXPECT_EQ(TypeParam::type()->genericIf(text, false)->strRep(), text);
  }
}

TYPED_TEST(Enumeration, StreamOutputIsTheBareNameUnformatted) {
  EnumeratorRow const first = TypeParam::enumerators().front();
  std::ostringstream stream;
  stream << std::setw(40) << std::setfill('*') << this->of(first.value);
  EXPECT_EQ(stream.str(), first.name);
}

TYPED_TEST(Enumeration, UnnamedNumbersAreRefusedAndPrintTheirSignedNumber) {
  for (std::uint32_t number : TypeParam::unnamed()) {
    SCOPED_TRACE(number);
    EXPECT_EQ(raised([&] { TypeParam::instance(number); }), std::string("range: ") + TypeParam::typeName);
    EXPECT_EQ(stringValue(this->of(number)), this->fallback(number));
    Zel::String8 const text = valueToStrep(this->of(number));
    EXPECT_EQ(text, "'" + this->fallback(number) + "'");
    // The fallback names no enumerator, so it does not read back.
    EXPECT_EQ(raised([&] { Zel::strepToValue<typename TypeParam::E>(text); }),
              std::string("range: ") + TypeParam::typeName);
    std::ostringstream stream;
    stream << this->of(number);
    EXPECT_EQ(stream.str(), this->fallback(number));
  }
}

TYPED_TEST(Enumeration, OnlyTheExactBareNameConverts) {
  std::string const name = TypeParam::enumerators().front().name;
  std::string capitalised = name;
  capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
  for (std::string const& bad :
       {capitalised, " " + name, name + " ", "'" + name + "'", name.substr(1), std::string(), std::string("value")}) {
    EXPECT_EQ(raised([&] { TypeParam::instance(Zel::String8(bad)); }), std::string("range: ") + TypeParam::typeName)
        << '"' << bad << '"';
  }
}

TYPED_TEST(Enumeration, TheParserReadsOneTokenAndStopsAfterIt) {
  EnumeratorRow const last = TypeParam::enumerators().back();
  std::string const quoted = "'" + std::string(last.name) + "'";
  Zel::String8 const text(quoted + ", next");
  Zel::String8::IteratorConst position = text.begin();
  auto const value = sequenceToValue(position, text.end(), static_cast<typename TypeParam::E*>(nullptr));
  EXPECT_EQ(static_cast<std::uint32_t>(value), last.value);
  EXPECT_EQ(std::string(position, text.end()), ", next");

  EXPECT_EQ(raised([&] { Zel::strepToValue<typename TypeParam::E>(Zel::String8(quoted + "x")); }),
            "range: junk at column " + std::to_string(quoted.size()) + " deserializing " + quoted + "x");
  // An unquoted name is not a token of the string reader.
  EXPECT_EQ(raised([&] { Zel::strepToValue<typename TypeParam::E>(Zel::String8(last.name)); }).rfind("range: ", 0),
            0u);
}

TYPED_TEST(Enumeration, TheHandleAnswersOnlyValue) {
  EnumeratorRow const row = TypeParam::enumerators().back();
  HandlePtr const handle = TypeParam::handle(this->of(row.value), true);
  EXPECT_EQ(handle->attributeId(Zel::String8("value")), 1);
  // Whatever the operation, identifier 1 gives a modifiable copy and changes nothing, const or not.
  for (Op::OpId code : {Op::get, Op::equality, Op::set, Op::del, -1}) {
    HandlePtr const copy = handle->attributeOp(Op(1, code), u16Handle(0), u16Handle(0));
    ASSERT_TRUE(copy) << code;
    EXPECT_NE(copy.ptr(), handle.ptr());
    EXPECT_FALSE(copy->isConst()) << code;
    EXPECT_EQ(copy->type(), TypeParam::type());
    EXPECT_EQ(static_cast<std::uint32_t>(this->heldValue(copy)), row.value);
  }
  EXPECT_TRUE(handle->isConst());
  EXPECT_EQ(static_cast<std::uint32_t>(this->heldValue(handle)), row.value);
  for (Op const& op : {Op(0, Op::equality), Op(0, Op::get), Op(2, Op::get), Op(-1, Op::set),
                        Op(Zel::Entity::zelHasAttrLogInterfaceId, Op::get)}) {
    EXPECT_EQ(raised([&] { handle->attributeOp(op, nullptr, nullptr); }),
              std::string("unknown attr: ") + TypeParam::typeName)
        << op.attributeId << "/" << op.opId;
  }
}

TYPED_TEST(Enumeration, TheHeldValueIsReachedOnlyWithTheOwnTypeObject) {
  HandlePtr const handle = TypeParam::handle(this->of(TypeParam::enumerators().front().value), false);
  EXPECT_NE(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(TypeParam::type())), nullptr);
  Zel::ZelType const* other = TypeParam::type() == Hardware::Qurvel::_fwkType_ManagedPhy()
                                  ? QurvelAddress::Bcm84328Address::_fwkType_Side()
                                  : Hardware::Qurvel::_fwkType_ManagedPhy();
  for (Zel::ZelType const* type : {other, static_cast<Zel::ZelType const*>(u16Type()),
                                   static_cast<Zel::ZelType const*>(nullptr)}) {
    EXPECT_EQ(raised([&] { handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(type)); }),
              std::string("type: ") + TypeParam::typeName);
  }
}

TYPED_TEST(Enumeration, TheTypeObjectMakesHandles) {
  Zel::ZelType* const type = TypeParam::type();
  EXPECT_EQ(TypeParam::type(), type);
  EXPECT_EQ(type->bareName(), Zel::Name(TypeParam::typeName));
  EXPECT_EQ(type->baseRaw(), nullptr);

  for (bool isConst : {false, true}) {
    HandlePtr const zero = type->genericIf(static_cast<void const*>(nullptr), isConst);
    EXPECT_EQ(zero->isConst(), isConst);
    EXPECT_EQ(static_cast<std::uint32_t>(this->heldValue(zero)), 0u);
    EXPECT_EQ(zero->strRep(), valueToStrep(this->of(0)));

    auto value = this->of(TypeParam::enumerators().back().value);
    HandlePtr const held = type->genericIf(&value, isConst);
    value = this->of(0);  // a copy
    EXPECT_EQ(static_cast<std::uint32_t>(this->heldValue(held)), TypeParam::enumerators().back().value);
    EXPECT_EQ(held->isConst(), isConst);
    EXPECT_EQ(held->type(), type);
  }
  EXPECT_EQ(raised([&] { type->genericIf(Zel::String8("'noSuchName'"), false); }),
            std::string("range: ") + TypeParam::typeName);
}

TYPED_TEST(Enumeration, ClonesKeepValueAndConstFlag) {
  for (bool isConst : {false, true}) {
    HandlePtr const handle = TypeParam::handle(this->of(TypeParam::enumerators().back().value), isConst);
    HandlePtr const copy = handle->clone();
    EXPECT_NE(copy.ptr(), handle.ptr());
    EXPECT_EQ(copy->isConst(), isConst);
    EXPECT_EQ(copy->strRep(), handle->strRep());
  }
}

// The edges where the value 0 names nothing, and the fallback's sign.
TEST(EnumerationFallback, TextsOfParticularValues) {
  using namespace QurvelAddress;
  EXPECT_EQ(stringValue(static_cast<Bcm88650Address::Bcm88650Address>(0x80000000u)), "Bcm88650Address(-2147483648)");
  EXPECT_EQ(stringValue(static_cast<Bcm84328Address::Bcm84328Address>(0x10001u)), "Bcm84328Address(65537)");
  EXPECT_EQ(stringValue(static_cast<Bcm84328Address::Side>(2u)), "Side(2)");
  EXPECT_EQ(stringValue(static_cast<Hardware::Qurvel::ManagedPhy>(0xffffffffu)), "ManagedPhy(-1)");
  EXPECT_EQ(Bcm84328Address::_fwkType_Bcm84328Address()->genericIf(static_cast<void const*>(nullptr), false)->strRep(),
            "'Bcm84328Address(0)'");
  EXPECT_EQ(Bcm88650Address::_fwkType_Bcm88650Address()->genericIf(static_cast<void const*>(nullptr), false)->strRep(),
            "'Bcm88650Address(0)'");
  EXPECT_EQ(Bcm84328Address::_fwkType_Side()->genericIf(static_cast<void const*>(nullptr), false)->strRep(), "'line'");
  EXPECT_EQ(Hardware::Qurvel::_fwkType_ManagedPhy()->genericIf(static_cast<void const*>(nullptr), false)->strRep(),
            "'unknown'");
}

} // namespace
