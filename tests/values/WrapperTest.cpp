// The three 16-bit wrappers PhyChipId, Bcm84328Version and Bcm84848Version: text form and parser,
// attribute-log bytes and the six comparisons. They are built alike, so every case runs on all three.
#include "ValuesTesting.h"

#include <HwQurvelTypes.h>

#include <Zel/Testing/Values.h>
#include <Zel/Text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

using ValuesTesting::raised;
using Zel::Testing::Bytes;

// Runs one set of typed tests over the wrappers listed in Wrappers: gtest instantiates each test
// body per type, with TypeParam naming the wrapper and a fixture that holds no state. Text cases
// pass through valueToStrep, strepToValue or the iterator constructor, byte cases through
// encodedBytes and decodedValue. The case tables hold plain integers and strings, so one table
// serves all the types. A type added to Wrappers needs the whole interface used here, GenericIf_
// included.
template <class W>
class Wrapper : public ::testing::Test {};

using Wrappers = ::testing::Types<Hardware::Qurvel::PhyChipId, Hardware::Qurvel::Bcm84328Version,
                                  Hardware::Qurvel::Bcm84848Version>;
TYPED_TEST_SUITE(Wrapper, Wrappers);

TYPED_TEST(Wrapper, EveryValueReadsBackFromItsTextForm) {
  // The counter is wider than the value: a 16-bit one would wrap from 0xffff to 0 and the loop
  // would never end.
  for (unsigned number = 0; number <= 0xffff; ++number) {
    TypeParam const value(static_cast<std::uint16_t>(number));
    Zel::String8 const text = valueToStrep(value);
    // ASSERT ends the test at the first bad number instead of reporting up to 65536 of them.
    ASSERT_EQ(text, std::to_string(number));
    ASSERT_EQ(Zel::strepToValue<TypeParam>(text), value) << text;
  }
}

TYPED_TEST(Wrapper, StreamHandleAndTextFormAgree) {
  // 0xa0 is 160 in decimal, so hexadecimal output would show at once.
  TypeParam const value(0xa0);
  std::ostringstream stream;
  // The text's characters only: no field width, no fill.
  stream << std::setw(8) << std::setfill('*') << value;
  EXPECT_EQ(stream.str(), "160");
  EXPECT_EQ(TypeParam::GenericIf_::GenericIf_Is(value, true)->strRep(), "160");
}

struct WholeTextCase {
  char const* text;
  char const* expected;  // the value in decimal, or what is raised
};

// Numbers keep their low 16 bits; characters after the number are junk.
WholeTextCase const wholeTextCases[] = {
    {"0", "0"},
    {"65535", "65535"},
    {"70000", "4464"},
    {"65536", "0"},
    {"-1", "65535"},
    {"0x8000", "32768"},
    {" 17", "17"},
    {"12x", "range: junk at column 2 deserializing 12x"},
    {"7 ", "range: junk at column 1 deserializing 7 "},
    {"1 2", "range: junk at column 1 deserializing 1 2"},
};

// The value in decimal, or what the parse raised.
template <class W>
std::string wholeTextParse(char const* text) {
  std::string value;
  // The assignment runs only if the parse returns, so value stays empty when it raises, and raised
  // answers "nothing" when it does not. "70000" gives 70000 - 65536 = 4464; "12x" gives the
  // message.
  std::string const error = raised([&] { value = std::to_string(Zel::strepToValue<W>(Zel::String8(text)).value()); });
  return error == "nothing" ? value : error;
}

TYPED_TEST(Wrapper, WholeTextParse) {
  for (WholeTextCase const& c : wholeTextCases) {
    EXPECT_EQ(wholeTextParse<TypeParam>(c.text), c.expected) << '"' << c.text << '"';
  }
}

TYPED_TEST(Wrapper, TextTheIntegerReaderRefusesNamesTheAttribute) {
  // No digits at all, a sign without digits, a quote, and a number past 64 bits: that last one is
  // refused, not cut to its low 16 bits as 70000 is.
  for (char const* text : {"", "x", "-", "'5'", "99999999999999999999"}) {
    std::string const message = Zel::Testing::messageOf<Zel::RangeException>(
        [&] { Zel::strepToValue<TypeParam>(Zel::String8(text)); });
    EXPECT_NE(message.find("value"), std::string::npos) << '"' << text << "\": " << message;
    // Without "junk" in the message, the refusal came from reading the number and not from the
    // check for characters after it.
    EXPECT_EQ(message.find("junk"), std::string::npos) << '"' << text << "\": " << message;
  }
}

TYPED_TEST(Wrapper, TheParserStopsAfterTheNumber) {
  Zel::String8 const text("258, rest");
  Zel::String8::IteratorConst position = text.begin();
  // The constructor advances position itself and leaves the rest to its caller, where strepToValue
  // would raise. Here it stops at index 3, on the comma.
  TypeParam const value(position, text.end());
  EXPECT_EQ(value.value(), 258);
  EXPECT_EQ(position - text.begin(), 3);
}

struct EncodingCase {
  std::uint16_t value;
  Bytes bytes;
};

// 258 is 0x0102; with its bytes swapped it would read as 513. 0 and 0xffff look the same in either
// order and only cover the ends of the range.
EncodingCase const encodingCases[] = {
    {0, {0x00, 0x00}}, {258, {0x01, 0x02}}, {0x00ff, {0x00, 0xff}}, {0x8000, {0x80, 0x00}}, {0xffff, {0xff, 0xff}},
};

TYPED_TEST(Wrapper, TwoBytesMostSignificantFirst) {
  for (EncodingCase const& c : encodingCases) {
    // Both directions are held against literal bytes, so the same mistake in writer and reader
    // cannot cancel out.
    EXPECT_EQ(Zel::Testing::encodedBytes(TypeParam(c.value)), c.bytes) << c.value;
    EXPECT_EQ(Zel::Testing::decodedValue<TypeParam>(c.bytes), TypeParam(c.value)) << c.value;
  }
}

TYPED_TEST(Wrapper, ReadingPastTheEndOfTheLogRaises) {
  EXPECT_THROW(Zel::Testing::decodedValue<TypeParam>(Bytes{0x01}), Zel::Exception);
  EXPECT_THROW(Zel::Testing::decodedValue<TypeParam>(Bytes{}), Zel::Exception);
}

struct ComparisonCase {
  std::uint16_t a, b;
  bool eq, ne, lt, le, gt, ge;
};

// Unsigned: the top bit makes a value larger, never negative.
ComparisonCase const comparisonCases[] = {
    {0x8000, 0x7fff, false, true, false, false, true, true},
    {0x7fff, 0x8000, false, true, true, true, false, false},
    {0xffff, 0x0000, false, true, false, false, true, true},
    {0x0000, 0xffff, false, true, true, true, false, false},
    {0xffff, 0xffff, true, false, false, true, false, true},
    {0x0000, 0x0000, true, false, false, true, false, true},
    {0x00b0, 0x00a0, false, true, false, false, true, true},
    {0x00a0, 0x009f, false, true, false, false, true, true},
};

// Read as signed, 0x8000 would be -32768 and less than 0x7fff. Each operator has its own expected
// answer, so one that disagrees with the others is found.
TYPED_TEST(Wrapper, ComparisonsAreUnsigned) {
  for (ComparisonCase const& c : comparisonCases) {
    TypeParam const a(c.a), b(c.b);
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " against " << c.b);
    EXPECT_EQ(a == b, c.eq);
    EXPECT_EQ(a != b, c.ne);
    EXPECT_EQ(a < b, c.lt);
    EXPECT_EQ(a <= b, c.le);
    EXPECT_EQ(a > b, c.gt);
    EXPECT_EQ(a >= b, c.ge);
  }
}

TYPED_TEST(Wrapper, AValueMadeWithoutArgumentsIsZero) {
  EXPECT_EQ(TypeParam().value(), 0);
}

} // namespace
