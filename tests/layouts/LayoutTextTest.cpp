// Text forms, parsers and attribute-log encodings of the register layouts: a layout is its image.
#include "LayoutTesting.h"

#include <Zel/Testing/Values.h>
#include <Zel/Text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace HalQurvel::Bcm84328Hal;
using namespace LayoutTesting;
using Zel::Testing::Bytes;
using Zel::Testing::decodedValue;
using Zel::Testing::encodedBytes;
using Zel::Testing::messageOf;

// The client operations of one layout, each on an image.
struct LayoutCodec {
  char const* name;
  std::function<std::string(std::uint16_t)> text;
  std::function<std::string(std::uint16_t)> streamed;
  std::function<std::uint16_t(std::string const&)> parse;  // the whole-text parse
  std::function<Bytes(std::uint16_t)> encode;
  std::function<std::uint16_t(Bytes const&)> decode;
};

template <class L>
LayoutCodec codec(char const* name) {
  return {name,
          [](std::uint16_t image) { return valueToStrep(L(image)).stdString(); },
          [](std::uint16_t image) {
            std::ostringstream stream;
            stream << L(image);
            return stream.str();
          },
          [](std::string const& text) { return Zel::strepToValue<L>(Zel::String8(text)).value(); },
          [](std::uint16_t image) { return encodedBytes(L(image)); },
          [](Bytes const& bytes) { return decodedValue<L>(bytes).value(); }};
}

std::vector<LayoutCodec> const& codecs() {
  static std::vector<LayoutCodec> const all = {
      codec<PmdControl>("PmdControl"),         codec<A0MdioWorkaround>("A0MdioWorkaround"),
      codec<SinglePmdCtrl>("SinglePmdCtrl"),   codec<InterruptEnable>("InterruptEnable"),
      codec<InterruptCtrl>("InterruptCtrl"),   codec<GlobalInterruptCtrl>("GlobalInterruptCtrl"),
      codec<MulticastCtrl>("MulticastCtrl"),   codec<MicroConfig>("MicroConfig"),
      codec<MicroStatus>("MicroStatus"),       codec<MicroReset>("MicroReset"),
  };
  return all;
}

std::uint16_t const images[] = {0, 1, 0x0080, 0x8000, 0x1234, 0xFFFE, 0xFFFF};

TEST(LayoutText, TheTextIsThePlainNumberAndParsesBack) {
  for (LayoutCodec const& c : codecs()) {
    SCOPED_TRACE(c.name);
    for (std::uint16_t image : images) {
      std::string const text = c.text(image);
      EXPECT_EQ(text, std::to_string(image));
      EXPECT_EQ(c.streamed(image), text);
      EXPECT_EQ(c.parse(text), image);
    }
  }
  PmdControl pmd(0);
  pmd.resetIs(1);
  EXPECT_EQ(valueToStrep(pmd), "32768");
  EXPECT_EQ(PmdControl::GenericIf_::GenericIf_Is(pmd, true)->strRep(), "32768");
}

TEST(LayoutText, ANumberKeepsItsLow16Bits) {
  struct Parsed {
    char const* text;
    std::uint16_t image;
  } const cases[] = {{"65536", 0}, {"70000", 4464}, {"65535", 0xFFFF}, {" 12", 12}, {"0x8000", 0x8000}};
  for (LayoutCodec const& c : codecs()) {
    for (Parsed const& p : cases) {
      SCOPED_TRACE(std::string(c.name) + " '" + p.text + "'");
      EXPECT_EQ(c.parse(p.text), p.image);
    }
  }
}

TEST(LayoutText, ParserErrors) {
  for (LayoutCodec const& c : codecs()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf<Zel::RangeException>([&] { c.parse("12x"); }), "junk at column 2 deserializing 12x");
    EXPECT_EQ(messageOf<Zel::RangeException>([&] { c.parse("7 8"); }), "junk at column 1 deserializing 7 8");
    // What the integer reader refuses comes back naming the attribute `value`.
    for (char const* bad : {"", "x12", "true", "-"}) {
      std::string const message = messageOf<Zel::RangeException>([&] { c.parse(bad); });
      EXPECT_NE(message.find("(deserializing attribute value)"), std::string::npos) << "'" << bad << "': " << message;
    }
  }
}

TEST(LayoutText, TheParserStopsAfterTheNumber) {
  Zel::String8 const text("12 34");
  Zel::String8::IteratorConst position = text.begin();
  MulticastCtrl const first(position, text.end());
  EXPECT_EQ(first.value(), 12);
  EXPECT_EQ(position - text.begin(), 2);
  MulticastCtrl const second(position, text.end());
  EXPECT_EQ(second.value(), 34);
  EXPECT_EQ(position, text.end());
}

TEST(LayoutEncoding, ALayoutTravelsAsItsRegisterImage) {
  for (LayoutCodec const& c : codecs()) {
    SCOPED_TRACE(c.name);
    for (std::uint16_t image : images) {
      Bytes const bytes = c.encode(image);
      EXPECT_EQ(bytes, encodedBytes(Hal::Reg16(image)));
      EXPECT_EQ(c.decode(bytes), image);
      EXPECT_EQ(decodedValue<Hal::Reg16>(bytes).value(), image);
    }
  }
}

TEST(LayoutEncoding, ShortInputFailsAsForTheRegisterType) {
  Bytes const one = encodedBytes(Hal::Reg16(0x1234));
  ASSERT_FALSE(one.empty());
  Bytes const shortInput(one.begin(), one.end() - 1);
  std::string const expected = messageOf([&] { decodedValue<Hal::Reg16>(shortInput); });
  ASSERT_NE(expected, "no error");
  for (LayoutCodec const& c : codecs()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf([&] { c.decode(shortInput); }), expected);
  }
}

} // namespace
