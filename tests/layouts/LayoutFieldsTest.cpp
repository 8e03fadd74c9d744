// The fields of the ten BCM84328 register layouts: bit positions, widths as limits, the keyed lane
// bits and the inherited `value` and `bits`, through the named operations and through reflection.
#include "LayoutTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace {

using namespace HalQurvel::Bcm84328Hal;
using namespace LayoutTesting;

// Drives the layout tests from one table of fields, where each row pairs the expected bit position
// with functions that read and write the field through its named operations. The tests compute the
// expected image from low, width and mask, then compare it with the named operations and with
// reflection on a handle. Small converters turn plain numbers into each field's own type and back,
// so one loop can serve bool, byte and bounded fields. Later tests leave the table and cover the
// keyed lane bits and the image attributes that layouts inherit.
template <class T>
unsigned numberOf(T value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t>) {
    return value;
  } else {
    return value.value();
  }
}

// Gives n the exact type that the field's setter works with. The bool and byte branches cannot
// refuse a number: 2 becomes true and 256 becomes 0, so only the bounded types can show a range
// error.
template <class T>
T fieldValue(unsigned n) {
  if constexpr (std::is_same_v<T, bool>) {
    return n != 0;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return static_cast<std::uint8_t>(n);
  } else {
    return T(n);  // a bounded type refuses what does not fit
  }
}

// One row of the layouts' field table; read and write go through the layout's named operations.
struct FieldCase {
  char const* layout;
  char const* field;
  // Attribute number used by reflection. It is unique only within one layout, and 130 appears in
  // every layout of the table.
  Zel::AttributeId id;
  unsigned low;
  unsigned width;
  // Written out by hand in the table although it follows from low and width, so that the two
  // statements of the position can be checked against each other.
  std::uint16_t mask;
  Zel::ZelType* layoutType;
  Zel::ZelType* fieldType;
  // Builds a layout from the image and returns the field as a plain number.
  std::function<unsigned(std::uint16_t)> read;
  // Writes the number into a layout built from the image and returns the resulting image. The
  // caller's image is untouched, so calls do not build on each other.
  std::function<std::uint16_t(std::uint16_t, unsigned)> write;
};

// The layout and field names must be known at compile time, so a macro pastes them into two
// lambdas. For PmdControl and reset, the write lambda calls layout.resetIs with a U1 made from n.
// The type of the argument is taken from what the getter returns.
#define LAYOUT_FIELD(L, field, id, low, width, mask, fieldType)                                                \
  FieldCase {                                                                                                 \
    #L, #field, id, low, width, mask, L::_fwkType(), fieldType,                                               \
        [](std::uint16_t image) { return numberOf(L(image).field()); },                                       \
        [](std::uint16_t image, unsigned n) {                                                                 \
          L layout(image);                                                                                    \
          layout.field##Is(fieldValue<decltype(layout.field())>(n));                                          \
          return layout.value();                                                                              \
        }                                                                                                     \
  }

// The table is built on the first call and shared by later ones. A new row needs the position, the
// mask and the type object of the field, and the tests that loop over the table then cover it.
std::vector<FieldCase> const& fieldCases() {
  Zel::ZelType* const u1 = U1::_fwkType();
  Zel::ZelType* const u2 = U2::_fwkType();
  Zel::ZelType* const u5 = U5::_fwkType();
  Zel::ZelType* const flag = Zel::Builtin<bool>::_fwkType();
  Zel::ZelType* const u8 = Zel::Builtin<unsigned char>::_fwkType();
  static std::vector<FieldCase> const cases = {
      LAYOUT_FIELD(PmdControl, reset, 130, 15, 1, 0x8000, u1),
      LAYOUT_FIELD(A0MdioWorkaround, microTimeout, 130, 8, 8, 0xFF00, u8),
      LAYOUT_FIELD(A0MdioWorkaround, doOneShot, 131, 5, 1, 0x0020, flag),
      LAYOUT_FIELD(A0MdioWorkaround, workaroundEnabled, 132, 4, 1, 0x0010, flag),
      LAYOUT_FIELD(SinglePmdCtrl, laneToAccess, 130, 4, 2, 0x0030, u2),
      LAYOUT_FIELD(InterruptEnable, microMsgOut, 130, 9, 1, 0x0200, u1),
      LAYOUT_FIELD(InterruptCtrl, microMsgOut, 130, 9, 1, 0x0200, u1),
      LAYOUT_FIELD(GlobalInterruptCtrl, write0ToClearIntrSel, 130, 5, 1, 0x0020, u1),
      LAYOUT_FIELD(GlobalInterruptCtrl, intrEnable, 131, 4, 1, 0x0010, u1),
      LAYOUT_FIELD(MulticastCtrl, multicastPortAddr, 130, 2, 5, 0x007C, u5),
      LAYOUT_FIELD(MulticastCtrl, multicastAddressingEnable, 131, 1, 1, 0x0002, u1),
      LAYOUT_FIELD(MulticastCtrl, broadcastModeEnable, 132, 0, 1, 0x0001, u1),
      LAYOUT_FIELD(MicroConfig, finishChanges, 130, 7, 1, 0x0080, u1),
      LAYOUT_FIELD(MicroStatus, changesFinished, 130, 7, 1, 0x0080, flag),
      LAYOUT_FIELD(MicroReset, softReset, 130, 2, 1, 0x0004, u1),
  };
  return cases;
}

#undef LAYOUT_FIELD

// A handle of the field's type holding n, made from its text (a bool reads "true" / "false").
Handle fieldHandle(Zel::ZelType* fieldType, unsigned n) {
  // A bool goes through its own helper because its text is a word, not a digit.
  if (fieldType == Zel::Builtin<bool>::_fwkType()) return boolHandle(n != 0);
  // The number goes through the type's own text parser, so one that does not fit is refused there.
  // The false asks for a modifiable handle.
  return fieldType->genericIf(Zel::String8(std::to_string(n)), false);
}

// Chooses the C++ type by comparing type objects by address. Whatever is not matched earlier is
// read as a U5, so a field of a further type needs its own branch before the last line.
unsigned fieldNumberOf(ConstHandle const& handle, Zel::ZelType* fieldType) {
  if (fieldType == Zel::Builtin<bool>::_fwkType()) return valueOf<bool>(handle, fieldType);
  if (fieldType == Zel::Builtin<unsigned char>::_fwkType()) return valueOf<std::uint8_t>(handle, fieldType);
  if (fieldType == U1::_fwkType()) return valueOf<U1>(handle, fieldType).value();
  if (fieldType == U2::_fwkType()) return valueOf<U2>(handle, fieldType).value();
  return valueOf<U5>(handle, fieldType).value();
}

// All bits clear, all bits set, and two patterns that are each other's complement. Every bit is
// thus seen both as 0 and as 1, which shows a write that disturbs its neighbours.
std::uint16_t const images[] = {0x0000, 0xFFFF, 0xA5A5, 0x5A5A, 0x1234};

TEST(LayoutFields, TheTableIsTheOneOfTheRegisterMap) {
  for (FieldCase const& c : fieldCases()) {
    SCOPED_TRACE(std::string(c.layout) + "::" + c.field);
    // For multicastPortAddr, width 5 and low 2 give (32 - 1) << 2 = 0x7C, the mask in its row.
    EXPECT_EQ(c.mask, ((1u << c.width) - 1u) << c.low);
  }
}

TEST(LayoutFields, EveryValueLandsOnItsBitsAndNowhereElse) {
  for (FieldCase const& c : fieldCases()) {
    SCOPED_TRACE(std::string(c.layout) + "::" + c.field);
    for (std::uint16_t image : images) {
      // Reading has to shift as well as mask: microTimeout in 0x1234 is 0x1200 after the mask and
      // 0x12 after the shift.
      EXPECT_EQ(c.read(image), (image & c.mask) >> c.low) << "image " << image;
      // Runs through every number the width can hold, up to 256 for the eight-bit field.
      for (unsigned n = 0; n < (1u << c.width); ++n) {
        // Clears the field in the image and puts n in its place. With image 0xFFFF,
        // multicastPortAddr and n = 0 this gives 0xFFFF & ~0x007C = 0xFF83.
        auto const expected = static_cast<std::uint16_t>((image & ~c.mask) | (n << c.low));
        std::uint16_t const written = c.write(image, n);
        // ASSERT leaves the whole test at the first wrong image, so the remaining combinations and
        // rows are not reported.
        ASSERT_EQ(written, expected) << "image " << image << " value " << n;
        EXPECT_EQ(c.read(written), n);
      }
    }
    EXPECT_EQ(c.write(0, (1u << c.width) - 1u), c.mask) << "the largest value fills exactly the field";
  }
}

TEST(LayoutFields, ReflectionReadsAndWritesTheSameBits) {
  for (FieldCase const& c : fieldCases()) {
    SCOPED_TRACE(std::string(c.layout) + "::" + c.field);
    for (std::uint16_t image : images) {
      // Fields of one or two bits are tried with every value, wider ones with every seventh: 0, 7,
      // 14, 21 and 28 for five bits. The largest value, 31 or 255, is not reached here but in the
      // test of the named operations.
      for (unsigned n = 0; n < (1u << c.width); n += (c.width > 2 ? 7 : 1)) {
        // A new handle for each value, so that a bit left behind by one write cannot hide in the
        // next.
        Handle layout = layoutHandle(c.layoutType, image);
        // A set answers with a null handle. A get must give a real one, which is asserted below
        // before it is used.
        EXPECT_EQ(layout->attributeOp(Op(c.id, Op::set), nullptr, fieldHandle(c.fieldType, n)), nullptr);
        // The expected image comes from the named setter, which ties both ways of writing to the
        // same result.
        EXPECT_EQ(imageOf(layout), c.write(image, n)) << "image " << image << " value " << n;
        Handle read = layout->attributeOp(Op(c.id, Op::get), nullptr, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->type(), c.fieldType) << "a read gives a handle of the field's type";
        EXPECT_EQ(fieldNumberOf(read, c.fieldType), n);
      }
    }
    // A value read through a const handle is itself handed out as const.
    EXPECT_TRUE(constLayoutHandle(c.layoutType, 0)->attributeOp(Op(c.id, Op::get), nullptr, nullptr)->isConst());
  }
}

TEST(LayoutFields, AFieldTakesOnlyValuesThatFitItsWidth) {
  for (FieldCase const& c : fieldCases()) {
    // Such fields would raise nothing here, as fieldValue cuts 256 to a byte of 0 and turns 2 into
    // true.
    if (c.width == 8 || c.fieldType == Zel::Builtin<bool>::_fwkType()) continue;  // the type is the width
    SCOPED_TRACE(std::string(c.layout) + "::" + c.field);
    // The smallest number that does not fit: 2 for one bit, 4 for two and 32 for five.
    unsigned const tooWide = 1u << c.width;
    EXPECT_THROW(c.write(0, tooWide), Zel::RangeException);
    // Reflection takes only a handle of the field's own type: a wider number has no way in.
    Handle layout = layoutHandle(c.layoutType, 0x1234);
    // After the skip above the widths are 1, 2 or 5, so the number still fits a byte.
    auto const wide = static_cast<unsigned char>(tooWide);
    Handle u8 = Zel::Builtin<unsigned char>::_fwkType()->genericIf(&wide, false);
    // The error is about the type, not the range. The byte handle is turned away before its number
    // matters.
    EXPECT_THROW(layout->attributeOp(Op(c.id, Op::set), nullptr, u8), Zel::TypeException);
    EXPECT_EQ(imageOf(layout), 0x1234);
  }
  // A layout refused a value keeps its image.
  MulticastCtrl multicast(0x0001);
  EXPECT_THROW(multicast.multicastPortAddrIs(32), Zel::RangeException);
  EXPECT_EQ(multicast.value(), 0x0001);
}

TEST(LayoutFields, WorkedExamplesOfTheRegisterMap) {
  PmdControl pmd(0);
  pmd.resetIs(1);
  EXPECT_EQ(pmd.value(), 0x8000);

  MulticastCtrl multicast(0);
  multicast.multicastPortAddrIs(31);
  EXPECT_EQ(multicast.value(), 0x007C);
  EXPECT_EQ(multicast.multicastPortAddr().value(), 31);
  EXPECT_EQ(multicast.multicastAddressingEnable().value(), 0);
  EXPECT_EQ(multicast.broadcastModeEnable().value(), 0);
  MulticastCtrl full(0xFFFF);
  // Clearing the field in a full image shows that a write removes old bits instead of only adding
  // new ones.
  full.multicastPortAddrIs(0);
  EXPECT_EQ(full.value(), 0xFF83);

  A0MdioWorkaround workaround(0x1234);
  // 0x1234 splits into 0x12 for the timeout byte and 0x34, binary 0011 0100, in which bits 5 and 4
  // are the two flags.
  EXPECT_EQ(workaround.microTimeout(), 0x12);
  EXPECT_TRUE(workaround.doOneShot());
  EXPECT_TRUE(workaround.workaroundEnabled());
  workaround.microTimeoutIs(0xAB);
  EXPECT_EQ(workaround.value(), 0xAB34);

  GlobalInterruptCtrl global(0xFFFF);
  global.intrEnableIs(0);
  EXPECT_EQ(global.value(), 0xFFEF);
  EXPECT_EQ(global.write0ToClearIntrSel().value(), 1);
}

// --- the keyed lane bits of SinglePmdCtrl ---------------------------------------------------------

TEST(LayoutLaneBits, EachLaneIsItsOwnBit) {
  for (std::uint16_t image : images) {
    for (unsigned lane = 0; lane < 4; ++lane) {
      SCOPED_TRACE("image " + std::to_string(image) + " lane " + std::to_string(lane));
      auto const bit = static_cast<std::uint16_t>(1u << lane);
      SinglePmdCtrl named(image);
      EXPECT_EQ(named.laneEnabled(lane), (image & bit) != 0);
      // Setting and then clearing on the same object must end at the image with just this bit
      // cleared, whichever way the bit stood at the start.
      named.laneEnabledIs(lane, true);
      EXPECT_EQ(named.value(), image | bit);
      named.laneEnabledIs(lane, false);
      EXPECT_EQ(named.value(), image & ~bit);

      Handle reflected = layoutHandle(SinglePmdCtrl::_fwkType(), image);
      // The lane travels as the key, the second argument of attributeOp, and the written value as
      // the third.
      EXPECT_EQ(valueOf<bool>(reflected->attributeOp(Op(131, Op::get), u2Handle(lane), nullptr),
                              Zel::Builtin<bool>::_fwkType()),
                (image & bit) != 0);
      EXPECT_EQ(reflected->attributeOp(Op(131, Op::set), u2Handle(lane), boolHandle(true)), nullptr);
      EXPECT_EQ(imageOf(reflected), image | bit);
      reflected->attributeOp(Op(131, Op::set), u2Handle(lane), boolHandle(false));
      EXPECT_EQ(imageOf(reflected), image & ~bit);
    }
  }
}

TEST(LayoutLaneBits, LaneBitsAndLaneToAccessLeaveEachOtherAlone) {
  SinglePmdCtrl pmd(0);
  pmd.laneEnabledIs(3, true);
  EXPECT_EQ(pmd.value(), 0x0008);
  // Lane 3 holds 0x08 and laneToAccess puts 2 << 4 = 0x20 beside it, giving 0x28.
  pmd.laneToAccessIs(2);
  EXPECT_EQ(pmd.value(), 0x0028);
  for (unsigned lane = 0; lane < 3; ++lane) EXPECT_FALSE(pmd.laneEnabled(lane)) << lane;
  EXPECT_TRUE(pmd.laneEnabled(3));
  EXPECT_THROW(pmd.laneEnabled(4), Zel::RangeException) << "the key is a U2";
}

TEST(LayoutLaneBits, ALaneBitCannotBeDeleted) {
  SinglePmdCtrl pmd(0x002F);
  // Deletion is a callable operation that raises by design, and the image must come through it
  // unchanged.
  EXPECT_EQ(raised<Zel::NoImplementationException>([&] { pmd.laneEnabledDel(2); }), "Bcm84328Hal::SinglePmdCtrl");
  EXPECT_EQ(pmd.value(), 0x002F);
  Handle reflected = layoutHandle(SinglePmdCtrl::_fwkType(), 0x002F);
  EXPECT_EQ(raised<Zel::NoImplementationException>(
                [&] { reflected->attributeOp(Op(131, Op::del), u2Handle(2), nullptr); }),
            "Bcm84328Hal::SinglePmdCtrl");
  EXPECT_EQ(imageOf(reflected), 0x002F);
}

// --- the inherited image attributes -------------------------------------------------------------

TEST(LayoutImage, ValueReadsAndReplacesTheWholeImage) {
  Handle pmd = layoutHandle(PmdControl::_fwkType(), 0x8000);
  // Reads the inherited attribute 2 and the field 130 from one image: 0x8000 is 32768 as a whole
  // and 1 in bit 15.
  EXPECT_EQ(u16Of(pmd->attributeOp(Op(2, Op::get), nullptr, nullptr)), 32768);
  EXPECT_EQ(fieldNumberOf(pmd->attributeOp(Op(130, Op::get), nullptr, nullptr), U1::_fwkType()), 1);
  // 0x7FFF has every bit but 15, so after this write the field must read 0.
  EXPECT_EQ(pmd->attributeOp(Op(2, Op::set), nullptr, u16Handle(0x7FFF)), nullptr);
  EXPECT_EQ(imageOf(pmd), 0x7FFF);
  EXPECT_EQ(fieldNumberOf(pmd->attributeOp(Op(130, Op::get), nullptr, nullptr), U1::_fwkType()), 0);
}

// Both ends of the range belong to it: 4 to 7 is four bits, and 15 to 15 is one.
struct BitsCase {
  std::uint16_t image;
  std::uint16_t from;
  std::uint16_t to;
  std::uint16_t read;      // what the range reads
  std::uint16_t written;   // written into the range...
  std::uint16_t after;     // ...gives this image
};

TEST(LayoutImage, BitsReadAndWriteAnyRangeInPlace) {
  // In the third row bits 8 to 15 of 0x1234 read 0x12, and writing 0xAB gives 0xAB34 with the low
  // byte kept.
  BitsCase const cases[] = {
      {0x00F0, 4, 7, 15, 0, 0x0000},
      {0x0000, 0, 15, 0, 0xBEEF, 0xBEEF},
      {0x1234, 8, 15, 0x12, 0xAB, 0xAB34},
      {0x8001, 15, 15, 1, 0, 0x0001},
      {0x8001, 0, 0, 1, 0, 0x8000},
      {0xFFFF, 2, 6, 31, 0, 0xFF83},
      // Above bit 15 the image has no bits: they read as 0 and writes to them are lost.
      {0xC000, 14, 17, 3, 0xF, 0xC000},
  };
  for (BitsCase const& c : cases) {
    SCOPED_TRACE("image " + std::to_string(c.image) + " bits " + std::to_string(c.from) + ".." + std::to_string(c.to));
    // Ranges take no notice of field borders: 0 to 15 spans every field of this layout, while 2 to
    // 6 happens to be multicastPortAddr.
    Handle layout = layoutHandle(MulticastCtrl::_fwkType(), c.image);
    EXPECT_EQ(u16Of(layout->attributeOp(Op(3, Op::get), rangeHandle(c.from, c.to), nullptr)), c.read);
    EXPECT_EQ(layout->attributeOp(Op(3, Op::set), rangeHandle(c.from, c.to), u16Handle(c.written)), nullptr);
    EXPECT_EQ(imageOf(layout), c.after);
  }
}

TEST(LayoutImage, BitsOutsideTheirLimitsAreRefusedAndChangeNothing) {
  // The refusals are a reversed range, 16 in four bits, 2 in one bit, a range that starts above
  // bit 15, and 4 in two bits. The last range starts at bit 15 and is refused for its value, not
  // for reaching past the image, which is allowed.
  struct Refused {
    std::uint16_t from;
    std::uint16_t to;
    std::uint16_t written;
  } const cases[] = {{7, 4, 0}, {4, 7, 16}, {0, 0, 2}, {16, 16, 0}, {15, 16, 4}};
  for (Refused const& c : cases) {
    SCOPED_TRACE("bits " + std::to_string(c.from) + ".." + std::to_string(c.to) + " = " + std::to_string(c.written));
    Handle layout = layoutHandle(MicroReset::_fwkType(), 0x1234);
    EXPECT_THROW(layout->attributeOp(Op(3, Op::set), rangeHandle(c.from, c.to), u16Handle(c.written)),
                 Zel::RangeException);
    EXPECT_EQ(imageOf(layout), 0x1234);
  }
  Handle layout = layoutHandle(MicroReset::_fwkType(), 0x1234);
  // Reading checks the order of the ends too.
  EXPECT_THROW(layout->attributeOp(Op(3, Op::get), rangeHandle(7, 4), nullptr), Zel::RangeException);
}

TEST(LayoutImage, BitsCannotBeDeleted) {
  // The operation is inherited, so the message names Reg16 whichever layout the handle holds.
  for (auto* type : {PmdControl::_fwkType(), SinglePmdCtrl::_fwkType(), MicroStatus::_fwkType()}) {
    Handle layout = layoutHandle(type, 0x00F0);
    EXPECT_EQ(raised<Zel::NoImplementationException>(
                  [&] { layout->attributeOp(Op(3, Op::del), rangeHandle(4, 7), nullptr); }),
              "Unexpected Reg16::bitsDel call");
    EXPECT_EQ(imageOf(layout), 0x00F0);
  }
  MicroStatus status(0x00F0);
  EXPECT_EQ(raised<Zel::NoImplementationException>([&] { status.bitsDel(Hal::BitRange(4, 7)); }),
            "Unexpected Reg16::bitsDel call");
  EXPECT_EQ(status.value(), 0x00F0);
}

TEST(LayoutImage, UncoveredBitsBelongToNoField) {
  // Bit 0 of MicroConfig is in no field: field writes keep it, and it tells two images apart.
  MicroConfig config(0x0001);
  config.finishChangesIs(1);
  config.finishChangesIs(0);
  EXPECT_EQ(config.value(), 0x0001);
  EXPECT_NE(config, MicroConfig(0x0000));
  EXPECT_EQ(config, MicroConfig(0x0001));
  MicroConfig reached(0);
  reached.finishChangesIs(1);
  EXPECT_EQ(reached, MicroConfig(0x0080)) << "a layout is its image, however it was reached";
  EXPECT_FALSE(reached != MicroConfig(0x0080));
}

} // namespace
