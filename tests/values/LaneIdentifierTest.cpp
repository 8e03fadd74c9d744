// The 8-bit lane and quad identifiers: numbers of one byte whose range is held only where a value is built
// from text or from a reflection argument list; the attribute log, valIs, the handle makers and
// clones take any byte and keep it. One table of cases per behaviour, run on every identifier.
#include "ValuesTesting.h"

#include <HwQurvel10GBaseT.h>
#include <HwQurvel84328.h>

#include <Zel/Testing/Values.h>
#include <Zel/Text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ValuesTesting;
using Zel::Testing::Bytes;

// An identifier type with the highest number its text and argument lists accept.
template <class Id, unsigned highest>
struct LaneIdentifier {
  using Type = Id;
  static constexpr unsigned bound = highest;
  static std::string rangeMessage() {
    return "range: " + std::string(Id::zelBareName) + "::value < 0 or > " + std::to_string(highest) + " not allowed";
  }
};

template <class L>
class LaneIdentifiers : public ::testing::Test {};

using Identifiers = ::testing::Types<LaneIdentifier<Hardware::Qurvel::Bcm10GBaseTLaneId, 3>,
                                     LaneIdentifier<Hardware::Qurvel::Bcm84328QuadId, 1>,
                                     LaneIdentifier<Hardware::Qurvel::Bcm84328LaneId, 3>>;
TYPED_TEST_SUITE(LaneIdentifiers, Identifiers);

inline Zel::ZelType* u8Type() { return Zel::Builtin<unsigned char>::_fwkType(); }
inline HandlePtr u8Handle(std::uint8_t value) { return u8Type()->genericIf(&value, false); }
inline unsigned u8Of(HandlePtr const& handle) { return heldBy<std::uint8_t>(*handle, u8Type()); }

template <class Id>
std::string parsed(std::string const& text) {
  std::string value;
  std::string const error = raised([&] { value = std::to_string(Zel::strepToValue<Id>(Zel::String8(text)).value()); });
  return error == "nothing" ? value : error;
}

TYPED_TEST(LaneIdentifiers, TheParserHoldsTheRangeAfterKeepingTheLowEightBits) {
  using Id = typename TypeParam::Type;
  std::string const highest = std::to_string(TypeParam::bound);
  struct Case {
    std::string text, expected;
  };
  std::vector<Case> const cases = {
      {"0", "0"},
      {highest, highest},
      {std::to_string(TypeParam::bound + 1), TypeParam::rangeMessage()},
      // 260 keeps 4 and 257 keeps 1: the bound is tested on the stored byte.
      {"260", TypeParam::rangeMessage()},
      {"257", "1"},
      {"255", TypeParam::rangeMessage()},
      {highest + "x", "range: junk at column 1 deserializing " + highest + "x"},
  };
  for (Case const& c : cases) EXPECT_EQ(parsed<Id>(c.text), c.expected) << '"' << c.text << '"';
  // The integer reader's own error comes out under the attribute's name, not the bound's message.
  for (char const* text : {"", "x", "99999999999999999999"}) {
    std::string const message = parsed<Id>(text);
    EXPECT_NE(message.find("value"), std::string::npos) << '"' << text << "\": " << message;
    EXPECT_EQ(message.find("not allowed"), std::string::npos) << '"' << text << "\": " << message;
  }
  // The type object's text maker parses the same way.
  EXPECT_EQ(raised([] { Id::_fwkType()->genericIf(Zel::String8("4"), false); }), TypeParam::rangeMessage());
}

TYPED_TEST(LaneIdentifiers, AnyByteFromTheLogIsHeldPrintedComparedAndWrittenBack) {
  using Id = typename TypeParam::Type;
  Id const seven = Zel::Testing::decodedValue<Id>(Bytes{0x07});
  EXPECT_EQ(seven.value(), 7);
  EXPECT_EQ(valueToStrep(seven), "7");
  std::ostringstream stream;
  stream << seven;
  EXPECT_EQ(stream.str(), "7");
  EXPECT_EQ(Zel::Testing::encodedBytes(seven), Bytes{0x07});
  EXPECT_EQ(Zel::Testing::encodedBytes(Id(0xff)), Bytes{0xff});
  EXPECT_THROW(Zel::Testing::decodedValue<Id>(Bytes{}), Zel::Exception);
  // Unsigned: 0x80 is above 1.
  EXPECT_TRUE(Id(1) < Id(2));
  EXPECT_TRUE(Id(2) <= Id(2));
  EXPECT_FALSE(Id(2) > Id(2));
  EXPECT_TRUE(Id(0x80) > Id(1));
  EXPECT_TRUE(Id(2) >= Id(2) && Id(2) == Id(2) && Id(2) != Id(3));
}

TYPED_TEST(LaneIdentifiers, TheArgumentListIsCheckedInOrderItemsThenBound) {
  using Id = typename TypeParam::Type;
  using List = Zel::GenericIf::List;
  auto const listOf = [](List items) { return Zel::Ptr<Zel::GenericIf const>(Zel::GenericIf::List_::List_Is(std::move(items))); };
  std::string const bare = Id::zelBareName;
  struct Case {
    char const* what;
    Zel::Ptr<Zel::GenericIf const> arguments;
    std::string expected;  // the value made, or what is raised
  };
  std::vector<Case> const cases = {
      {"no list", Zel::Ptr<Zel::GenericIf const>(), "type: Zel::GenericIf::List_"},
      {"not a list", Zel::Ptr<Zel::GenericIf const>(u8Handle(1)), "type: Zel::GenericIf::List_"},
      {"empty", listOf({}), "0"},
      {"highest", listOf({u8Handle(std::uint8_t(TypeParam::bound))}), std::to_string(TypeParam::bound)},
      {"above", listOf({u8Handle(std::uint8_t(TypeParam::bound + 1))}), TypeParam::rangeMessage()},
      // The second item is refused before the first one's bound is looked at.
      {"two items", listOf({u8Handle(9), u8Handle(1)}), "unknown arg: " + bare},
      {"null item", listOf({Zel::Ptr<Zel::GenericIf const>()}), "type: value"},
      {"other type", listOf({u16Handle(1)}), "type: U16"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string made;
    std::string const error = raised([&] {
      HandlePtr const handle = Id::GenericIf_::genericIfListConstructor(c.arguments);
      EXPECT_FALSE(handle->isConst());
      made = std::to_string(heldBy<Id>(*handle, Id::_fwkType()).value());
    });
    EXPECT_EQ(error == "nothing" ? made : error, c.expected);
  }
}

TYPED_TEST(LaneIdentifiers, HandlesAndAddressesTakeAnyByte) {
  using Id = typename TypeParam::Type;
  Id const nine(9);
  std::vector<HandlePtr> const handles = {
      Id::GenericIf_::GenericIf_Is(nine, false),
      Id::_fwkType()->genericIf(&nine, true),
      Id::GenericIf_::GenericIf_Is(nine, true)->clone(),
  };
  for (HandlePtr const& handle : handles) EXPECT_EQ(heldBy<Id>(*handle, Id::_fwkType()), nine);
  auto const handle = Id::GenericIf_::GenericIf_Is(Id(0), true);
  handle->valIs(nine);  // the const flag does not guard the copy
  EXPECT_EQ(handle->value(), nine);
}

TYPED_TEST(LaneIdentifiers, ReflectionReadsValueAndHashAndWritesNeither) {
  using Id = typename TypeParam::Type;
  HandlePtr const handle = Id::GenericIf_::GenericIf_Is(Id(2), false);
  HandlePtr const constant = Id::GenericIf_::GenericIf_Is(Id(2), true);
  EXPECT_EQ(u8Of(handle->attributeOp(Op(2, Op::get), nullptr, nullptr)), 2u);
  EXPECT_EQ(u8Of(handle->attributeOp(Op(3, Op::get), nullptr, nullptr)), 2u);
  EXPECT_TRUE(constant->attributeOp(Op(3, Op::get), nullptr, nullptr)->isConst());
  struct Case {
    HandlePtr handle;
    Op op;
    Zel::Ptr<Zel::GenericIf const> key;
    std::string expected;
  };
  std::vector<Case> const cases = {
      {handle, Op(2, Op::set), {}, "not supported: value 128 false"},
      {constant, Op(2, Op::set), {}, "const: attempting to modify a const instance"},
      {handle, Op(3, Op::get), u8Handle(0), "bad index: hash"},
      {handle, Op(0, Op::equality), {}, "type: zelOpArg"},
      // A comparand of another type fails with its own type error.
      {handle, Op(0, Op::equality), u8Handle(2), "type: U8"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(raised([&] { c.handle->attributeOp(c.op, c.key, {}); }), c.expected)
        << c.op.attributeId << "/" << c.op.opId;
  }
  EXPECT_TRUE(boolOf(handle->attributeOp(Op(0, Op::equality), Id::GenericIf_::GenericIf_Is(Id(2), false), {})));
  EXPECT_FALSE(boolOf(handle->attributeOp(Op(0, Op::equality), Id::GenericIf_::GenericIf_Is(Id(3), false), {})));
}

} // namespace
