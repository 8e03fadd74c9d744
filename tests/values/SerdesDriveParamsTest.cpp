// SerdesDriveParams: three 16-bit drive settings; the record text form and its parser, the six-byte
// attribute-log encoding and equality.
#include "ValuesTesting.h"

#include <HwQurvelTypes.h>

#include <Zel/Testing/Values.h>
#include <Zel/Text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

using Hardware::Qurvel::SerdesDriveParams;
using ValuesTesting::raised;
using Zel::Testing::Bytes;

std::string fieldsOf(SerdesDriveParams const& value) {
  return std::to_string(value.preEmphasis()) + " " + std::to_string(value.driverCurrent()) + " " +
         std::to_string(value.preDriverCurrent());
}

// The three fields, or what the whole-text parse raised.
std::string parsed(std::string const& text) {
  std::string fields;
  std::string const error = raised([&] { fields = fieldsOf(Zel::strepToValue<SerdesDriveParams>(Zel::String8(text))); });
  return error == "nothing" ? fields : error;
}

std::string const prefix = "Value('Hardware::Qurvel::SerdesDriveParams', ** {";

TEST(SerdesDriveParamsText, TheTextFormNamesTheTypeAndEveryField) {
  EXPECT_EQ(valueToStrep(SerdesDriveParams(1, 2, 3)),
            "Value('Hardware::Qurvel::SerdesDriveParams', ** {'preEmphasis': 1, 'driverCurrent': 2, "
            "'preDriverCurrent': 3})");
  std::ostringstream stream;
  stream << SerdesDriveParams(1, 2, 3);
  EXPECT_EQ(stream.str(), valueToStrep(SerdesDriveParams(1, 2, 3)).stdString());
  EXPECT_EQ(SerdesDriveParams::GenericIf_::GenericIf_Is(SerdesDriveParams(1, 2, 3), false)->strRep(),
            valueToStrep(SerdesDriveParams(1, 2, 3)));
}

TEST(SerdesDriveParamsText, TextFormsReadBack) {
  for (SerdesDriveParams const& value :
       {SerdesDriveParams(), SerdesDriveParams(1, 2, 3), SerdesDriveParams(65535, 65535, 65535),
        SerdesDriveParams(0, 65535, 0), SerdesDriveParams(0x8000, 0x7fff, 1)}) {
    EXPECT_EQ(parsed(valueToStrep(value).stdString()), fieldsOf(value));
  }
}

struct ParseCase {
  std::string text;
  std::string expected;  // the three fields, or what is raised
};

ParseCase const parseCases[] = {
    {prefix + "'driverCurrent': 5})", "0 5 0"},
    {prefix + "'preDriverCurrent': 3, 'preEmphasis': 1, 'driverCurrent': 2})", "1 2 3"},
    {prefix + "'preEmphasis': 1, 'preEmphasis': 9})", "9 0 0"},
    {prefix + "})", "0 0 0"},
    {prefix + "   })", "0 0 0"},
    {prefix + "'preEmphasis': 70000})", "4464 0 0"},
    // The blanks the text form writes are optional.
    {"Value('Hardware::Qurvel::SerdesDriveParams',**{'preEmphasis':1,'driverCurrent':2,'preDriverCurrent':3})",
     "1 2 3"},
    {prefix + "'PreEmphasis': 1})", "range: SerdesDriveParams has no such attribute: PreEmphasis"},
    {prefix + "'value': 1})", "range: SerdesDriveParams has no such attribute: value"},
    {prefix + "'preEmphasis': 1", "range: premature end of value type SerdesDriveParams"},
    {prefix, "range: premature end of value type SerdesDriveParams"},
    {prefix + "'preEmphasis': 1}) x",
     "range: junk at column 68 deserializing " + prefix + "'preEmphasis': 1}) x"},
};

TEST(SerdesDriveParamsText, PairsInAnyOrderAndTheMessagesOfTheParser) {
  for (ParseCase const& c : parseCases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Faults whose message is the framework's reader's: each is a range error, and no value comes of it.
TEST(SerdesDriveParamsText, MalformedTextIsARangeError) {
  std::string const malformed[] = {
      "",
      "Value('Hardware::Qurvel::PhyChipId', ** {})",
      "Value('Hardware::Qurvel::SerdesDriveParams' ** {})",
      "Value('Hardware::Qurvel::SerdesDriveParams', {})",
      prefix + "}",
      prefix + "'preEmphasis': 1 'driverCurrent': 2})",
      prefix + "preEmphasis: 1})",
      prefix + "'preEmphasis' 1})",
      prefix + "'preEmphasis': x})",
      prefix + "'preEmphasis': })",
      prefix + "'preEmphasis",
      prefix + ", 'preEmphasis': 1})",
  };
  for (std::string const& text : malformed) {
    EXPECT_EQ(parsed(text).rfind("range: ", 0), 0u) << text << " gave " << parsed(text);
  }
}

TEST(SerdesDriveParamsText, ABadNumberNamesItsKey) {
  std::string const message = parsed(prefix + "'driverCurrent': x})");
  EXPECT_NE(message.find("driverCurrent"), std::string::npos) << message;
}

TEST(SerdesDriveParamsText, TheParserStopsAfterTheClosingParenthesis) {
  Zel::String8 const text(valueToStrep(SerdesDriveParams(4, 5, 6)).stdString() + ", next");
  Zel::String8::IteratorConst position = text.begin();
  SerdesDriveParams const value(position, text.end());
  EXPECT_EQ(fieldsOf(value), "4 5 6");
  EXPECT_EQ(std::string(position, text.end()), ", next");
}

struct EncodingCase {
  SerdesDriveParams value;
  Bytes bytes;
};

TEST(SerdesDriveParamsEncoding, SixBytesInFieldOrder) {
  EncodingCase const cases[] = {
      {SerdesDriveParams(1, 2, 3), {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}},
      {SerdesDriveParams(0xffff, 0, 0x8001), {0xff, 0xff, 0x00, 0x00, 0x80, 0x01}},
      {SerdesDriveParams(), {0, 0, 0, 0, 0, 0}},
  };
  for (EncodingCase const& c : cases) {
    EXPECT_EQ(Zel::Testing::encodedBytes(c.value), c.bytes) << fieldsOf(c.value);
    EXPECT_EQ(Zel::Testing::decodedValue<SerdesDriveParams>(c.bytes), c.value) << fieldsOf(c.value);
  }
}

TEST(SerdesDriveParamsEncoding, AShortRecordRaises) {
  EXPECT_THROW(Zel::Testing::decodedValue<SerdesDriveParams>(Bytes{0, 1, 0, 2, 0}), Zel::Exception);
}

TEST(SerdesDriveParamsEquality, EveryFieldCounts) {
  SerdesDriveParams const base(1, 2, 3);
  EXPECT_TRUE(base == SerdesDriveParams(1, 2, 3));
  EXPECT_FALSE(base != SerdesDriveParams(1, 2, 3));
  for (SerdesDriveParams const& other :
       {SerdesDriveParams(9, 2, 3), SerdesDriveParams(1, 9, 3), SerdesDriveParams(1, 2, 9)}) {
    EXPECT_FALSE(base == other) << fieldsOf(other);
    EXPECT_TRUE(base != other) << fieldsOf(other);
  }
}

} // namespace
