// Enumerations compiled from schemas/GenTest.schema: conversions, names, text form and parser.
#include <GenTest.h>
#include <Tiny.h>

#include <Zel/Text.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Gen::Test;
using Zel::Testing::messageOf;

// A conversion from a number is checked, unlike a cast: an unnamed number throws RangeException,
// whose message is the enumeration's bare name.
TEST(GeneratedEnum, NumbersConvertOnlyWhenTheyNameAnEnumerator) {
  EXPECT_EQ(AddressInstance(0x80008018u), xgxsLaneControl);
  EXPECT_EQ(AddressInstance(0x1c841u), microConfig);
  EXPECT_EQ(AddressInstance(0x8164u), phaseInterpolationEnable);
  // Near misses: 0x8018 is the low half of xgxsLaneControl's 0x80008018, and 0x1c840 and 0x1c842
  // sit on either side of microConfig, so neither a truncated nor a range comparison would pass.
  for (unsigned bad : {0u, 0x8018u, 0x1c840u, 0x1c842u, 0xffffffffu}) {
    EXPECT_EQ(messageOf<Zel::RangeException>([&] { AddressInstance(bad); }), "Address") << bad;
  }
  EXPECT_EQ(SideInstance(1u), Side::system);
  EXPECT_EQ(messageOf<Zel::RangeException>([] { SideInstance(2u); }), "Side");
}

// The compile-time test the reader uses for a value it already holds names the numbers the tables
// name: each enumerator's, and none beside them or at the ends of the range.
template <class E>
void expectTheCompileTimeTestAgrees() {
  std::vector<std::uint32_t> numbers = {0u, 1u, 0xffffffffu};
  for (auto const& e : Zel::Runtime::enumInfo<E>().declared) {
    auto const number = static_cast<std::uint32_t>(e.value);
    // The arithmetic is unsigned, so an enumerator of 0 contributes 0xffffffff as its lower
    // neighbour; numbers listed twice are merely tested twice.
    numbers.insert(numbers.end(), {number - 1, number, number + 1});
  }
  for (std::uint32_t number : numbers) {
    // The table lookup answers null for an unnamed number, which turns both sides into booleans.
    EXPECT_EQ(zelEnumerates(E{}, number), Zel::Runtime::enumeratorOf<E>(number) != nullptr) << number;
  }
}
TEST(GeneratedEnum, TheCompileTimeTestNamesTheNumbersTheTablesName) {
  // Inside static_assert both calls must be constant expressions; the comparison with the tables
  // below runs only at run time.
  static_assert(zelEnumerates(Address{}, 0x1c841u) && !zelEnumerates(Address{}, 0x1c840u));
  expectTheCompileTimeTestAgrees<Address>();
  expectTheCompileTimeTestAgrees<Side>();
}

TEST(GeneratedEnum, NamesConvertOnlyWhenExact) {
  EXPECT_EQ(SideInstance(Zel::String8("system")), Side::system);
  // Nothing is trimmed or case-folded, and the quotes belong to the text form, not to the name.
  for (char const* bad : {"System", " line", "'line'", "", "line "}) {
    EXPECT_EQ(messageOf<Zel::RangeException>([&] { SideInstance(Zel::String8(bad)); }), "Side") << bad;
  }
}

TEST(GeneratedEnum, UnnamedValuesPrintTheirSignedNumber) {
  EXPECT_EQ(stringValue(microConfig), "microConfig");
  // The number is printed as a signed 32-bit value: 0x80000000 has only the top bit set, giving
  // -2147483648, while 0x10001 stays positive as 65537.
  EXPECT_EQ(stringValue(static_cast<Address>(0x80000000u)), "Address(-2147483648)");
  EXPECT_EQ(stringValue(static_cast<Address>(0x10001u)), "Address(65537)");
  EXPECT_EQ(stringValue(static_cast<Side>(2)), "Side(2)");
  EXPECT_EQ(valueToStrep(static_cast<Side>(9)), "'Side(9)'");
}

TEST(GeneratedEnum, TextFormIsTheQuotedNameAndParsesBack) {
  for (Address a : {xgxsLaneControl, phaseInterpolationEnable, microConfig}) {
    EXPECT_EQ(Zel::strepToValue<Address>(valueToStrep(a)), a);
  }
  EXPECT_EQ(valueToStrep(phaseInterpolationEnable), "'phaseInterpolationEnable'");
  // An unnamed value can be written but not read back: 'Side(9)' is well-formed text, yet it names
  // no enumerator.
  EXPECT_EQ(messageOf<Zel::RangeException>([] { Zel::strepToValue<Side>(valueToStrep(static_cast<Side>(9))); }), "Side");
  // Columns count from 0: 'line' with its quotes fills 0 to 5, so the x is at 6.
  EXPECT_EQ(messageOf<Zel::RangeException>([] { Zel::strepToValue<Side>("'line'x"); }), "junk at column 6 deserializing 'line'x");
  // The parser leaves the position after the token, also when the name is unknown.
  Zel::String8 const text("'nope' rest");
  Zel::String8::IteratorConst position = text.begin();
  // The null pointer only carries the type to parse.
  EXPECT_THROW(sequenceToValue(position, text.end(), static_cast<Side*>(nullptr)), Zel::RangeException);
  // Two quotes and four letters make 6, which leaves the position on the space before rest.
  EXPECT_EQ(position - text.begin(), 6);
}

TEST(GeneratedEnum, StreamOutputIsTheBareNameUnformatted) {
  std::ostringstream stream;
  // A formatted insertion would pad the six letters of system to ten characters.
  stream.width(10);
  stream << Side::system;
  EXPECT_EQ(stream.str(), "system");
  std::ostringstream unnamed;
  unnamed << static_cast<Side>(3);
  EXPECT_EQ(unnamed.str(), "Side(3)");
}

TEST(GeneratedEnum, AnEnumerationNestedInAClassHasTheSameFamily) {
  EXPECT_EQ(Device::StateInstance(1u), Device::busy);
  // The message holds the bare name State, without the enclosing class.
  EXPECT_EQ(messageOf<Zel::RangeException>([] { Device::StateInstance(2u); }), "State");
  EXPECT_EQ(Device::stringValue(Device::idle), "idle");
  EXPECT_EQ(valueToStrep(Device::busy), "'busy'");
  EXPECT_EQ(Zel::strepToValue<Device::State>("'idle'"), Device::idle);
  static_assert(sizeof(Device::State) == 4 && sizeof(Address) == 4);
}

TEST(GeneratedEnum, ClassesMayNestEnumerationsOfTheSameName) {
  EXPECT_EQ(Shop::Crate::LidInstance(1u), Shop::Crate::shut);
  EXPECT_EQ(Shop::Pallet::LidInstance(0u), Shop::Pallet::none);
  // The number 1 is shut in Crate but names nothing in Pallet, so a table shared by bare name
  // would wrongly accept it.
  EXPECT_THROW(Shop::Pallet::LidInstance(1u), Zel::RangeException);
  EXPECT_NE(Shop::Crate::_fwkType_Lid(), Shop::Pallet::_fwkType_Lid());
  EXPECT_EQ(valueToStrep(Shop::Pallet::none), "'none'");
  // Declaration order is not value order.
  EXPECT_EQ(Shop::ColourInstance(0u), Shop::blue);
  EXPECT_EQ(Shop::ColourInstance(Zel::String8("red")), Shop::red);
}

} // namespace
