// Value types compiled from schemas/GenTest.schema: text form and parser, encoding, comparisons,
// bounds.
#include <GenTest.h>

#include <Zel/NboAttrLog.h>
#include <Zel/Text.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Gen::Test;
using Zel::Testing::Bytes;
using Zel::Testing::decodedValue;
using Zel::Testing::encodedBytes;
using Zel::Testing::raised;

// Checks generated value types against their text form, byte encoding, comparisons and limits.
// Most tests send a value out through one form, read it back and compare, while the others pin
// exact spellings, bytes or error texts. Refusals are checked by the text of the raised range
// error, and a result of "no error" would mean that nothing was raised. The tests share no state,
// so each can be run or changed alone.
template <class V>
std::string rangeMessage(std::string const& text) {
  return Zel::Testing::messageOf<Zel::RangeException>([&] { Zel::strepToValue<V>(Zel::String8(text)); });
}

DriveParams drive(std::uint16_t pre, std::uint16_t current, std::uint16_t preDriver) {
  return DriveParams(pre, current, preDriver);
}

TEST(GeneratedValue, TextFormsParseBackToTheSameValue) {
  // 0x7fff and 0x8000 sit on either side of the sign bit, so a parser or printer that treated the
  // number as signed would fail at the second.
  for (std::uint16_t v : {0, 1, 160, 0x7fff, 0x8000, 65535}) {
    EXPECT_EQ(Zel::strepToValue<Version>(valueToStrep(Version(v))), Version(v)) << v;
  }
  for (DriveParams const& v : {drive(1, 2, 3), drive(0, 0, 0), drive(65535, 0, 65535)}) {
    EXPECT_EQ(Zel::strepToValue<DriveParams>(valueToStrep(v)), v) << valueToStrep(v);
  }
  // 0.1 has no exact binary form, so the round trip holds only if the text carries enough digits
  // to give back the same double.
  for (double v : {0.0, -12.5, 0.1, 1e300}) {
    EXPECT_EQ(Zel::strepToValue<Temperature>(valueToStrep(Temperature(v))), Temperature(v)) << v;
  }
  for (bool v : {false, true}) EXPECT_EQ(Zel::strepToValue<Flag>(valueToStrep(Flag(v))), Flag(v));
  // 0x3fffff is the largest number a Wide takes; 0x400000 is refused further down.
  EXPECT_EQ(Zel::strepToValue<Wide>(valueToStrep(Wide(0x3fffff))), Wide(0x3fffff));
}

TEST(GeneratedValue, TextFormsAreSpelledAsDocumented) {
  EXPECT_EQ(valueToStrep(Version(160)), "160");
  EXPECT_EQ(valueToStrep(drive(1, 2, 3)),
            "Value('Gen::Test::DriveParams', ** {'preEmphasis': 1, 'driverCurrent': 2, 'preDriverCurrent': 3})");
  std::ostringstream stream;
  // The width would pad a plain number to twelve characters. Expecting just "7" shows that the
  // value's output is not padded by the stream's setting.
  stream.width(12);
  stream << Version(7);
  EXPECT_EQ(stream.str(), "7");
  std::ostringstream record;
  record << drive(0, 5, 0);
  EXPECT_EQ(record.str(),
            "Value('Gen::Test::DriveParams', ** {'preEmphasis': 0, 'driverCurrent': 5, 'preDriverCurrent': 0})");
}

TEST(GeneratedValue, PlainParserKeepsTheLowBitsAndRefusesJunk) {
  // The number is cut to sixteen bits instead of being refused: 70000 - 65536 = 4464.
  EXPECT_EQ(Zel::strepToValue<Version>("70000"), Version(4464));
  // Columns count from 0, so the x after the two digits is at column 2.
  EXPECT_EQ(rangeMessage<Version>("12x"), "junk at column 2 deserializing 12x");
  EXPECT_NE(rangeMessage<Version>("x"), "no error");
  // The text parser alone stops after the number.
  Zel::String8 const text("42 rest");
  // The constructor moves this iterator past what it has read, so afterwards it stands on the
  // blank at index 2. Refusing the rest of the text is the work of strepToValue, not of the
  // constructor.
  Zel::String8::IteratorConst position = text.begin();
  EXPECT_EQ(Version(position, text.end()), Version(42));
  EXPECT_EQ(position - text.begin(), 2);
}

TEST(GeneratedValue, RecordParserTakesPairsInAnyOrder) {
  struct Case {
    char const* text;
    DriveParams expected;
  } const cases[] = {
      {"Value('Gen::Test::DriveParams', ** {'driverCurrent': 5})", drive(0, 5, 0)},
      {"Value('Gen::Test::DriveParams', ** {'preDriverCurrent': 3, 'preEmphasis': 1, 'driverCurrent': 2})",
       drive(1, 2, 3)},
      {"Value('Gen::Test::DriveParams', ** {'preEmphasis': 1, 'preEmphasis': 9})", drive(9, 0, 0)},
      {"Value('Gen::Test::DriveParams', ** {})", drive(0, 0, 0)},
      {"Value('Gen::Test::DriveParams', ** {   })", drive(0, 0, 0)},
      {"Value('Gen::Test::DriveParams',**{'preEmphasis':4})", drive(4, 0, 0)},
  };
  // Fields that are not named stay 0, and when a name comes twice the later pair wins, so
  // 'preEmphasis' 1 and then 9 gives 9. Blanks between the parts may be absent.
  for (Case const& c : cases) EXPECT_EQ(Zel::strepToValue<DriveParams>(c.text), c.expected) << c.text;
}

TEST(GeneratedValue, RecordParserErrors) {
  struct Case {
    char const* text;
    char const* message;
  } const cases[] = {
      {"Value('Gen::Test::DriveParams', ** {'PreEmphasis': 1})", "DriveParams has no such attribute: PreEmphasis"},
      {"Value('Gen::Test::DriveParams', ** {'preEmphasis': 1", "premature end of value type DriveParams"},
      {"Value('Gen::Test::DriveParams', ** {}) x", "junk at column 39 deserializing Value('Gen::Test::DriveParams', ** {}) x"},
  };
  // In the junk case the closing parenthesis is at column 37 and the blank at 38. The error names
  // column 39, the x, so blanks after the value are passed over before the check.
  for (Case const& c : cases) EXPECT_EQ(rangeMessage<DriveParams>(c.text), c.message) << c.text;
  // A missing fixed pattern is the pattern reader's error.
  EXPECT_NE(rangeMessage<DriveParams>("Value('Other', ** {})"), "no error");
}

TEST(GeneratedValue, EncodingIsTheFieldsInNetworkByteOrder) {
  EXPECT_EQ(encodedBytes(Version(258)), (Bytes{0x01, 0x02}));
  EXPECT_EQ(encodedBytes(drive(1, 2, 3)), (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x03}));
  EXPECT_EQ(encodedBytes(Small(5)), (Bytes{0x05}));
  // The value needs only 22 bits but takes four bytes, high byte first.
  EXPECT_EQ(encodedBytes(Wide(0x3fffff)), (Bytes{0x00, 0x3f, 0xff, 0xff}));
  // As an IEEE 754 double, -2.0 has the sign bit set, exponent field 0x400 and a zero fraction, so
  // just the first byte is nonzero.
  EXPECT_EQ(encodedBytes(Temperature(-2.0)), (Bytes{0xc0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(decodedValue<DriveParams>({0x00, 0x01, 0x00, 0x02, 0x00, 0x03}), drive(1, 2, 3));
  EXPECT_EQ(decodedValue<Temperature>(encodedBytes(Temperature(36.6))), Temperature(36.6));
  EXPECT_EQ(decodedValue<Flag>(encodedBytes(Flag(true))), Flag(true));
}

TEST(GeneratedValue, ComparisonsAreUnsignedAndBuiltFromEqualityAndLess) {
  // Read as signed 16-bit numbers, 0x8000 would be the smaller of the two.
  EXPECT_GT(Version(0x8000), Version(0x7fff));
  EXPECT_FALSE(Version(0xa0) <= Version(0x9f));
  EXPECT_TRUE(Version(0xa0) >= Version(0xa0));
  EXPECT_TRUE(Version(0xa0) != Version(0xb0));
  EXPECT_NE(drive(1, 2, 3), drive(1, 2, 4));
  EXPECT_EQ(drive(1, 2, 3), drive(1, 2, 3));
  EXPECT_LT(Temperature(-1.5), Temperature(0.0));
  EXPECT_EQ(Version::a0, 0xa0);
}

TEST(GeneratedValue, BoundedValuesRefuseNumbersAboveTheBound) {
  EXPECT_EQ(Small(15).value(), 15);
  // 0x105 has the low byte 5, which would fit. It is refused only if the bound is checked before
  // the number is narrowed to a byte.
  for (unsigned long long bad : {16ull, 0x105ull, ~0ull}) {
    EXPECT_EQ(raised<Zel::RangeException>([&] { static_cast<void>(Small(bad)); }),
              "Small::value < 0 or > 0x0f not allowed")
        << bad;
  }
  Small kept(3);
  // The check comes before the store, so a refused write leaves the old 3 in place.
  EXPECT_THROW(kept.valueIs(16), Zel::RangeException);
  EXPECT_EQ(kept, Small(3));
  EXPECT_THROW(Wide(0x400000), Zel::RangeException);
  EXPECT_EQ(rangeMessage<Small>("16"), "Small::value < 0 or > 0x0f not allowed");
}

TEST(GeneratedValue, ReadingConstructorsCheckTheirBoundsAfterReading) {
  EXPECT_EQ(raised<Zel::RangeException>([] { decodedValue<Small>({0x10}); }), "Small::value < 0 or > 0x0f not allowed");
  EXPECT_EQ(raised<Zel::RangeException>([] { decodedValue<Accel>({0x80}); }), "Accel::value > 0x7f not allowed");
  EXPECT_EQ(decodedValue<Accel>({0x7f}).value(), 0x7f);
  // Only the reader has the limit: a value is built from any byte.
  EXPECT_EQ(Accel(0xff).value(), 0xff);
  // A short input raises the stream's error instead of reading past the end.
  EXPECT_THROW(decodedValue<DriveParams>({0x00, 0x01, 0x00}), Zel::RangeException);
}

// A run's reader passes by a value the record holds only where reading its bytes would give that
// value and raise nothing.
TEST(GeneratedValue, HeldValuesAreKnownFromTheirBytesAsTheReaderWouldTakeThem) {
  // held is a plain function pointer, so the lambdas in the table can capture nothing and must
  // build the value to compare with themselves.
  struct Case {
    char const* name;
    Bytes bytes;
    bool (*held)(std::uint8_t const* bytes);
    bool equal;
  };
  // In the last row the byte and the value are both 0xff, yet the answer must be false: reading
  // that byte would raise, because Accel's reader stops at 0x7f.
  std::vector<Case> const cases = {
      {"the same fields", encodedBytes(drive(1, 2, 3)),
       [](std::uint8_t const* at) { return Zel::Runtime::receivedEquals(at, drive(1, 2, 3)); }, true},
      {"a later field differs", encodedBytes(drive(1, 2, 4)),
       [](std::uint8_t const* at) { return Zel::Runtime::receivedEquals(at, drive(1, 2, 3)); }, false},
      {"within the read limit", {0x7f}, [](std::uint8_t const* at) { return Zel::Runtime::receivedEquals(at, Accel(0x7f)); },
       true},
      {"past the read limit", {0xff}, [](std::uint8_t const* at) { return Zel::Runtime::receivedEquals(at, Accel(0xff)); },
       false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a pointer is passed, without a length, so each row must supply as many bytes as its
    // value type encodes to.
    EXPECT_EQ(c.held(c.bytes.data()), c.equal);
  }
}

} // namespace
