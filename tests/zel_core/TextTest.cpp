#include <Zel/Entity.h>
#include <Zel/Text.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using Zel::Name;
using Zel::Ptr;
using Zel::String8;
using Zel::TextPosition;
using Zel::Testing::messageOf;

TEST(Format, PrintfStyle) {
  EXPECT_EQ(Zel::format("ManagedPhy(%d)", -3), String8("ManagedPhy(-3)"));
  EXPECT_EQ(Zel::format("%s-%05u", "x", 42u), String8("x-00042"));
  EXPECT_EQ(Zel::format("%s", ""), String8(""));
  std::string const longText(5000, 'a');
  EXPECT_EQ(Zel::format("<%s>", longText.c_str()).size(), 5002u);
}

TEST(StrepToValue, JunkMessageNamesColumnAndWholeText) {
  EXPECT_EQ(messageOf<Zel::RangeException>([] { Zel::strepToValue<long long>("12x"); }), "junk at column 2 deserializing 12x");
  EXPECT_EQ(messageOf<Zel::RangeException>([] { Zel::strepToValue<String8>("'ab' c"); }), "junk at column 4 deserializing 'ab' c");
  EXPECT_EQ(Zel::strepToValue<long long>("-17"), -17);
  EXPECT_EQ(Zel::strepToValue<String8>("'it\\'s'"), String8("it's"));
}

TEST(SequenceToValue, IntegerReader) {
  struct Case {
    char const* text;
    long long value;
    std::ptrdiff_t stop;
  };
  for (Case const& c : {Case{"0", 0, 1}, Case{"160", 160, 3}, Case{"  -5,", -5, 4}, Case{"+7", 7, 2},
                        Case{"0x1F", 31, 4}, Case{"9223372036854775807", LLONG_MAX, 19},
                        Case{"-9223372036854775808", LLONG_MIN, 20}, Case{"0x", 0, 1}}) {
    String8 const text(c.text);
    TextPosition position = text.begin();
    EXPECT_EQ(Zel::sequenceToValue(position, text.end(), static_cast<long long*>(nullptr)), c.value) << c.text;
    EXPECT_EQ(position - text.begin(), c.stop) << c.text;
  }
}

TEST(SequenceToValue, IntegerErrorsLeaveThePosition) {
  for (char const* bad : {"", "  ", "-", "abc", "9223372036854775808", "-9223372036854775809",
                          "99999999999999999999999"}) {
    String8 const text(bad);
    TextPosition position = text.begin();
    EXPECT_THROW(Zel::sequenceToValue(position, text.end(), static_cast<long long*>(nullptr)), Zel::RangeException)
        << bad;
    EXPECT_EQ(position, text.begin()) << bad;
  }
}

TEST(SequenceToValue, QuotedStringReader) {
  String8 const text(" 'preEmphasis': 1");
  TextPosition position = text.begin();
  EXPECT_EQ(Zel::sequenceToValue(position, text.end(), static_cast<String8*>(nullptr)), String8("preEmphasis"));
  EXPECT_EQ(*position, ':');
  for (char const* bad : {"", "abc", "'open", "'trailing\\"}) {
    String8 const broken(bad);
    TextPosition at = broken.begin();
    EXPECT_THROW(Zel::sequenceToValue(at, broken.end(), static_cast<String8*>(nullptr)), Zel::RangeException) << bad;
    EXPECT_EQ(at, broken.begin());
  }
}

TEST(ValueToStrep, ParsesBackToTheSameValue) {
  EXPECT_EQ(Zel::valueToStrep(160ull), String8("160"));
  EXPECT_EQ(Zel::valueToStrep(static_cast<unsigned short>(65535)), String8("65535"));
  EXPECT_EQ(Zel::valueToStrep(static_cast<unsigned char>(7)), String8("7"));
  EXPECT_EQ(Zel::valueToStrep(true), String8("true"));
  EXPECT_EQ(Zel::valueToStrep(Name("X")), String8("'X'"));
  EXPECT_EQ(Zel::strepToValue<unsigned long long>(Zel::valueToStrep(18446744073709551615ull)),
            18446744073709551615ull);
  for (char const* text : {"", "plain", "it's", "back\\slash", "\"double\""}) {
    EXPECT_EQ(Zel::strepToValue<String8>(Zel::valueToStrep(String8(text))), String8(text)) << text;
    EXPECT_EQ(Zel::strepToValue<Name>(Zel::valueToStrep(Name(text))), Name(text)) << text;
  }
  EXPECT_FALSE(Zel::strepToValue<bool>(Zel::valueToStrep(false)));
  EXPECT_EQ(Zel::strepToValue<double>(Zel::valueToStrep(0.1)), 0.1);
}

TEST(NeedString, BlanksAreOptionalWhiteSpace) {
  struct Case {
    char const* text;
    char const* pattern;
    bool ok;
  };
  for (Case const& c : {Case{" ** {", " ** {", true}, Case{"**{", " ** {", true}, Case{"**   {", " ** {", true},
                        Case{": ", ": ", true}, Case{":", ": ", true}, Case{"Value('", "Value('", true},
                        Case{"Valu", "Value('", false}, Case{"*{", " ** {", false}}) {
    String8 const text(c.text);
    TextPosition position = text.begin();
    if (c.ok) {
      EXPECT_NO_THROW(Zel::needString(position, text.end(), c.pattern)) << c.text;
      EXPECT_EQ(position, text.end()) << c.text;
    } else {
      EXPECT_THROW(Zel::needString(position, text.end(), c.pattern), Zel::RangeException) << c.text;
      EXPECT_EQ(position, text.begin()) << c.text;
    }
  }
}

TEST(DeserializeAttr, KeepsLowBitsAndRenamesErrors) {
  struct Case {
    char const* text;
    unsigned short value;
  };
  for (Case const& c : {Case{"70000", 4464}, Case{"65536", 0}, Case{"65535", 65535}, Case{"-1", 65535}}) {
    String8 const text(c.text);
    TextPosition position = text.begin();
    unsigned short selector = 0;
    EXPECT_EQ(Zel::deserializeAttr(position, text.end(), &selector, "value"), c.value) << c.text;
    EXPECT_EQ(selector, 0);
  }
  String8 const bad("x");
  TextPosition position = bad.begin();
  std::string const message = messageOf<Zel::RangeException>([&] {
    Zel::deserializeAttr(position, bad.end(), static_cast<unsigned char*>(nullptr), "preEmphasis");
  });
  EXPECT_NE(message.find("preEmphasis"), std::string::npos) << message;
}

class Leaf : public Zel::Entity {
public:
  explicit Leaf(Name name) : Entity(std::move(name)) {}
};
class Other : public Zel::Entity {
public:
  explicit Other(Name name) : Entity(std::move(name)) {}
};

TEST(EntityReferences, TextFormResolvesBack) {
  Ptr<Zel::Dir> root(new Zel::Dir("root"));
  Ptr<Leaf> leaf(new Leaf("leaf"));
  Ptr<Other> other(new Other("other"));
  root->entryIs(leaf);
  root->entryIs(other);
  Zel::entityRootIs(root);

  String8 const text = Zel::valueToStrepOfRawPtr(leaf.ptr(), typeid(Leaf));
  EXPECT_EQ(text, String8("'/root/leaf'"));
  EXPECT_EQ(Zel::strepToValue<Ptr<Leaf>>(text), leaf);
  EXPECT_EQ(Zel::strepToValue<Ptr<Zel::Entity>>(text), leaf);
  EXPECT_EQ(Zel::strepToValue<Ptr<Leaf>>("'/root/missing'"), nullptr);
  EXPECT_EQ(Zel::strepToValue<Ptr<Leaf>>("null"), nullptr);
  EXPECT_EQ(Zel::valueToStrepOfRawPtr(nullptr, typeid(Leaf)), String8("null"));
  EXPECT_THROW(Zel::strepToValue<Ptr<Leaf>>("'/root/other'"), Zel::ConversionException);
  EXPECT_THROW(Zel::strepToValue<Ptr<Leaf>>("'/root/leaf'x"), Zel::RangeException);

  Zel::entityRootDel("root");
  EXPECT_EQ(Zel::strepToValue<Ptr<Leaf>>(text), nullptr);
}

} // namespace
