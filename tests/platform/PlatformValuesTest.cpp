// The stand-ins' value types and enumerations, as the PHY records use them.
#include <PlatformValues.h>

#include <Zel/GenericIf.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Text.h>
#include <Zel/Type.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zel::Testing::Bytes;
using Zel::Testing::decodedValue;
using Zel::Testing::encodedBytes;
using Zel::Testing::messageOf;

struct BoundedCase {
  char const* name;
  unsigned long long limit;
  std::function<void(unsigned long long)> make;
  std::function<void(Bytes const&)> read;
  std::size_t bytes;
  char const* message;
};

template <class V>
BoundedCase boundedCase(char const* name, unsigned long long limit, std::size_t bytes, char const* message) {
  return {name, limit, [](unsigned long long n) { V v(n); }, [](Bytes const& b) { decodedValue<V>(b); }, bytes, message};
}

TEST(PlatformBounded, LimitsAndMessages) {
  BoundedCase const cases[] = {
      boundedCase<U1>("U1", 0x01, 1, "U1::value < 0 or > 0x01 not allowed"),
      boundedCase<U2>("U2", 0x03, 1, "U2::value < 0 or > 0x03 not allowed"),
      boundedCase<U4>("U4", 0x0f, 1, "U4::value < 0 or > 0x0f not allowed"),
      boundedCase<U5>("U5", 0x1f, 1, "U5::value < 0 or > 0x1f not allowed"),
      boundedCase<U6>("U6", 0x3f, 1, "U6::value < 0 or > 0x3f not allowed"),
      boundedCase<U22>("U22", 0x3fffff, 4, "U22::value < 0 or > 0x003fffff not allowed"),
  };
  for (BoundedCase const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf([&] { c.make(c.limit); }), "no error");
    EXPECT_EQ(messageOf([&] { c.make(0); }), "no error");
    EXPECT_EQ(messageOf([&] { c.make(c.limit + 1); }), c.message);
    // A number that would wrap to a small one in the field's width is refused too.
    EXPECT_EQ(messageOf([&] { c.make(c.bytes == 1 ? 0x100 : 0x100000000ull); }), c.message);
    // Received values are checked after their bytes were read.
    Bytes over(c.bytes, 0);
    Bytes atLimit(c.bytes, 0);
    for (std::size_t i = 0; i < c.bytes; ++i) {
      over[c.bytes - 1 - i] = static_cast<std::uint8_t>((c.limit + 1) >> (8 * i));
      atLimit[c.bytes - 1 - i] = static_cast<std::uint8_t>(c.limit >> (8 * i));
    }
    EXPECT_EQ(messageOf([&] { c.read(over); }), c.message);
    EXPECT_EQ(messageOf([&] { c.read(atLimit); }), "no error");
  }
}

TEST(PlatformBounded, EncodingWidthsAndPlainAliases) {
  EXPECT_EQ(encodedBytes(U1(1)), (Bytes{0x01}));
  EXPECT_EQ(encodedBytes(U6(0x3f)), (Bytes{0x3f}));
  EXPECT_EQ(encodedBytes(U22(0x123456)), (Bytes{0x00, 0x12, 0x34, 0x56}));
  static_assert(std::is_same_v<U8, std::uint8_t> && std::is_same_v<U16, std::uint16_t> &&
                std::is_same_v<U32, std::uint32_t>);
  EXPECT_EQ(Zel::strepToValue<U22>(valueToStrep(U22(0x3fffff))), U22(0x3fffff));
  EXPECT_LT(U5(3), U5(31));
}

TEST(PlatformValues, OneByteIdentifiersAndTheAcceleratorLimit) {
  EXPECT_EQ(encodedBytes(Hardware::OskulAccelId(0x7f)), (Bytes{0x7f}));
  EXPECT_EQ(encodedBytes(Hardware::Mdio::BusId(0xff)), (Bytes{0xff}));
  EXPECT_EQ(decodedValue<Hardware::Mdio::BusId>({0xff}), Hardware::Mdio::BusId(0xff));
  EXPECT_TRUE(Hardware::OskulAccelId(1) != Hardware::OskulAccelId(2));
  EXPECT_EQ(messageOf([] { decodedValue<Hardware::OskulAccelId>({0x80}); }), "OskulAccelId::value > 0x7f not allowed");
  EXPECT_EQ(Hardware::valueToStrep(Hardware::OskulAccelId(9)), "9");
  EXPECT_EQ(Hardware::Mdio::valueToStrep(Hardware::Mdio::BusId(3)), "3");
}

TEST(PlatformValues, CelsiusIsOneDouble) {
  Units::Celsius const warm(41.25);
  EXPECT_EQ(encodedBytes(warm).size(), 8u);
  EXPECT_EQ(decodedValue<Units::Celsius>(encodedBytes(warm)), warm);
  EXPECT_EQ(Zel::strepToValue<Units::Celsius>(Units::valueToStrep(warm)), warm);
  EXPECT_LT(Units::Celsius(-40.0), warm);
}

TEST(PlatformValues, IntfIdReadsWhatItWrites) {
  Imvex::IntfId const id(0x01020304);
  EXPECT_EQ(encodedBytes(id), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(decodedValue<Imvex::IntfId>(encodedBytes(id)), id);
}

TEST(PlatformReg16, BitRangesReadAndReplaceInPlace) {
  struct Case {
    std::uint16_t image;
    Hal::BitRange range;
    std::uint16_t read;
    std::uint16_t written;
    std::uint16_t after;
  } const cases[] = {
      {0x00f0, {4, 7}, 15, 0, 0x0000},
      {0x0000, {0, 15}, 0, 0xbeef, 0xbeef},
      {0x8001, {15, 15}, 1, 0, 0x0001},
      {0x1234, {8, 11}, 2, 0xf, 0x1f34},
      // Bits above 15 are not in the image: they read as 0 and writes to them are lost.
      {0xf000, {12, 19}, 0xf, 0x35, 0x5000},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.image);
    Hal::Reg16 reg(c.image);
    EXPECT_EQ(reg.bits(c.range), c.read);
    EXPECT_EQ(Hal::bits(c.image, c.range), c.read);
    reg.bitsIs(c.range, c.written);
    EXPECT_EQ(reg.value(), c.after);
  }
}

TEST(PlatformReg16, OutOfLimitRequestsAreRefusedAndChangeNothing) {
  Hal::Reg16 reg(0x1234);
  EXPECT_THROW(reg.bits({5, 4}), Zel::RangeException);
  EXPECT_THROW(reg.bits({16, 20}), Zel::RangeException);
  EXPECT_THROW(reg.bitsIs({5, 4}, 0), Zel::RangeException);
  EXPECT_THROW(reg.bitsIs({4, 7}, 0x10), Zel::RangeException);
  EXPECT_EQ(messageOf([&] { reg.bitsDel({0, 3}); }), "Unexpected Reg16::bitsDel call");
  EXPECT_THROW(reg.bitsDel({0, 3}), Zel::NoImplementationException);
  EXPECT_EQ(reg.value(), 0x1234);
}

TEST(PlatformReg16, ImageEqualityEncodingAndText) {
  Hal::Reg16 reg;
  reg.valueIs(0xabcd);
  EXPECT_EQ(reg, Hal::Reg16(0xabcd));
  EXPECT_EQ(encodedBytes(reg), (Bytes{0xab, 0xcd}));
  EXPECT_EQ(decodedValue<Hal::Reg16>({0xab, 0xcd}), reg);
  EXPECT_EQ(Zel::strepToValue<Hal::Reg16>("65536"), Hal::Reg16(0));
  EXPECT_EQ(Zel::strepToValue<Hal::Reg16>("70000"), Hal::Reg16(4464));
}

TEST(PlatformEnums, InstanceConversionsRefuseUnnamedNumbers) {
  struct Case {
    char const* type;
    std::function<void(unsigned)> fromNumber;
    unsigned named;
    unsigned unnamed;
  } const cases[] = {
      {"MdioClause", [](unsigned n) { Hardware::Phy::MdioClauseInstance(n); }, 1, 2},
      {"DiagsMode", [](unsigned n) { Hardware::Phy::DiagsModeInstance(n); }, 2, 3},
      {"DriverRunMode", [](unsigned n) { Hardware::Phy::DriverRunModeInstance(n); }, 2, 3},
      {"Loopback", [](unsigned n) { Hardware::Phy::LoopbackInstance(n); }, 3, 4},
      {"EthSpeed", [](unsigned n) { Interface::EthSpeedInstance(n); }, 7, 8},
      {"LinkUpDown", [](unsigned n) { HalClause45::LinkUpDownInstance(n); }, 1, 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(messageOf([&] { c.fromNumber(c.named); }), "no error");
    EXPECT_EQ(messageOf([&] { c.fromNumber(c.unnamed); }), c.type);
    EXPECT_EQ(messageOf([&] { c.fromNumber(0xffffffffu); }), c.type);
  }
  EXPECT_EQ(Hardware::Phy::MdioClauseInstance(1u), Hardware::Phy::clause45);
  EXPECT_EQ(Interface::EthSpeedInstance(Zel::String8("speed10Gbps")), Interface::speed10Gbps);
}

TEST(PlatformEnums, TextRoundTripsAndFallbacks) {
  EXPECT_EQ(Hardware::Phy::valueToStrep(Hardware::Phy::clause22), "'clause22'");
  EXPECT_EQ(Zel::strepToValue<Hardware::Phy::Loopback>("'loopbackMac'"), Hardware::Phy::loopbackMac);
  EXPECT_EQ(Interface::stringValue(static_cast<Interface::EthSpeed>(99)), "EthSpeed(99)");
  EXPECT_EQ(Zel::strepToValue<HalClause45::LinkUpDown>(HalClause45::valueToStrep(HalClause45::linkUp)),
            HalClause45::linkUp);
  // Numbers that name no enumerator are kept: the type holds every 32-bit value.
  auto const kept = static_cast<Hardware::Phy::DiagsMode>(0xdeadbeefu);
  EXPECT_EQ(static_cast<std::uint32_t>(kept), 0xdeadbeefu);
}

TEST(PlatformTypeObjects, BoundToTheirFullPathsAtLoadTime) {
  struct Case {
    char const* path;
    Zel::ZelType* (*accessor)();
  } const cases[] = {
      {"U1", &U1::_fwkType},
      {"U22", &U22::_fwkType},
      {"Hal::Reg16", &Hal::Reg16::_fwkType},
      {"Hal::BitRange", &Hal::BitRange::_fwkType},
      {"Units::Celsius", &Units::Celsius::_fwkType},
      {"Hardware::OskulAccelId", &Hardware::OskulAccelId::_fwkType},
      {"Hardware::Mdio::BusId", &Hardware::Mdio::BusId::_fwkType},
      {"Imvex::IntfId", &Imvex::IntfId::_fwkType},
      {"Hardware::Phy::MdioClause", &Hardware::Phy::_fwkType_MdioClause},
      {"Interface::EthSpeed", &Interface::_fwkType_EthSpeed},
      {"HalClause45::LinkUpDown", &HalClause45::_fwkType_LinkUpDown},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Zel::ZelType::typeNode(Zel::Name(c.path)), c.accessor());
    EXPECT_EQ(c.accessor()->fullPath(), Zel::Name(c.path));
  }
}

TEST(PlatformTypeObjects, Reg16ListsValueAndKeyedBits) {
  Zel::ZelType* type = Hal::Reg16::_fwkType();
  ASSERT_EQ(type->attributeQ().members(), 2u);
  Zel::Ptr<Zel::ZelAttr> value = type->attributeQ().at(0);
  Zel::Ptr<Zel::ZelAttr> bits = type->attributeQ().at(1);
  EXPECT_EQ(value->name(), Zel::Name("value"));
  EXPECT_EQ(value->id(), 2);
  EXPECT_EQ(value->type().ptr(), Zel::Builtin<unsigned short>::_fwkType());
  EXPECT_FALSE(value->keyType());
  EXPECT_EQ(bits->name(), Zel::Name("bits"));
  EXPECT_EQ(bits->id(), 3);
  EXPECT_EQ(bits->type().ptr(), Zel::Builtin<unsigned short>::_fwkType());
  EXPECT_EQ(bits->keyType().ptr(), Hal::BitRange::_fwkType());
  EXPECT_TRUE(type->type_Attr()->attr(Zel::Name("bits")));
  // A handle on a range gives the range back through its own type object only.
  Hal::BitRange const range(4, 7);
  Zel::Ptr<Zel::GenericIf> handle = Hal::BitRange::_fwkType()->genericIf(&range, true);
  EXPECT_EQ(*static_cast<Hal::BitRange const*>(handle->voidPtrIs(Hal::BitRange::_fwkType())), range);
  EXPECT_THROW(handle->voidPtrIs(Hal::Reg16::_fwkType()), Zel::TypeException);
}

TEST(PlatformTypeObjects, EnumerationsListTheirEnumeratorsByValue) {
  Zel::ZelType* type = Interface::_fwkType_EthSpeed();
  ASSERT_EQ(type->attributeQ().members(), 8u);
  EXPECT_EQ(type->attributeQ().at(4)->name(), Zel::Name("speed10Gbps"));
  EXPECT_EQ(type->attributeQ().at(4)->id(), 4);
  EXPECT_EQ(type->attributeQ().at(4)->type().ptr(), type);
  Interface::EthSpeed const speed = Interface::speed25Gbps;
  EXPECT_EQ(type->genericIf(&speed, false)->strRep(), "'speed25Gbps'");
}
} // namespace
