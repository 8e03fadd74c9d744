// Reflection of the register layouts: type objects, the handle's refusals in their order, equality,
// the list constructor and attribute names.
#include "LayoutTesting.h"

#include <support/Raised.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace {

using namespace HalQurvel::Bcm84328Hal;
using namespace LayoutTesting;

// Checks what reflection says about the register layouts and what their handles refuse. A table of
// type objects feeds the checks that every layout must pass in the same way, such as names, base
// type and the ways to make a handle. Further tables hold attribute numbers and refused requests,
// each request with the exception and text it must give. Requests go through attributeOp with a
// key and a value, and the image is read back afterwards to show what changed. Const and
// modifiable handles are set against each other throughout, since constness decides which requests
// are turned away first.
struct LayoutType {
  char const* name;
  Zel::ZelType* type;
  Zel::ZelType const* memberType;  // what a layout's own fwkType() gives
};

// Collects both ways to reach the type object: the static function and the member called on an
// instance. They are kept apart so that a test can compare them.
template <class L>
LayoutType layoutType(char const* name) {
  // An added data member or a virtual function would make the layout larger than two bytes and
  // stop the build here.
  static_assert(sizeof(L) == sizeof(std::uint16_t), "a layout holds nothing but its image");
  static_assert(std::is_base_of_v<Hal::Reg16, L>);
  return {name, L::_fwkType(), L(0).fwkType()};
}

// Built once, on the first call. A layout left out of this list is not covered by the tests that
// loop over it.
std::vector<LayoutType> const& layoutTypes() {
  static std::vector<LayoutType> const types = {
      layoutType<PmdControl>("PmdControl"),
      layoutType<A0MdioWorkaround>("A0MdioWorkaround"),
      layoutType<SinglePmdCtrl>("SinglePmdCtrl"),
      layoutType<InterruptEnable>("InterruptEnable"),
      layoutType<InterruptCtrl>("InterruptCtrl"),
      layoutType<GlobalInterruptCtrl>("GlobalInterruptCtrl"),
      layoutType<MulticastCtrl>("MulticastCtrl"),
      layoutType<MicroConfig>("MicroConfig"),
      layoutType<MicroStatus>("MicroStatus"),
      layoutType<MicroReset>("MicroReset"),
  };
  return types;
}

TEST(LayoutTypes, EachLayoutHasOneTypeObjectOnTheRegisterType) {
  Zel::ZelType* const reg16 = Hal::Reg16::_fwkType();
  for (LayoutType const& t : layoutTypes()) {
    SCOPED_TRACE(t.name);
    // The bare name is the class alone, while the full path puts both namespaces before it.
    EXPECT_EQ(t.type->bareName().stdString(), t.name);
    EXPECT_EQ(t.type->fullPath().stdString(), std::string("HalQurvel::Bcm84328Hal::") + t.name);
    EXPECT_EQ(t.type->baseRaw(), reg16);
    // The flags are compared as a whole, so an extra flag fails just as a lacking one does.
    EXPECT_EQ(t.type->typeFlags(), Zel::ZelTypeFlags(Zel::ZelTypeFlags::isValueBit |
                                                      Zel::ZelTypeFlags::hasGenericIfSupportBit));
    EXPECT_EQ(t.memberType, t.type);
    EXPECT_EQ(layoutHandle(t.type, 0)->type(), t.type);
    unsigned entries = 0;
    // Walks the types derived from Reg16 and counts this one by address. A count of 0 would mean
    // it was not announced, and 2 that it was announced twice.
    for (auto it = reg16->derivedTypeQ().iterator(); it; ++it) entries += it.ptr() == t.type ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "announced once to the register type";
  }
}

TEST(LayoutTypes, HandleMakers) {
  for (LayoutType const& t : layoutTypes()) {
    SCOPED_TRACE(t.name);
    // The cast picks the overload that takes a plain pointer to a value, since a bare nullptr
    // could fit several. With no value to copy, the handle holds image 0. The second argument asks
    // for a const handle.
    Handle fromNothing = t.type->genericIf(static_cast<void const*>(nullptr), true);
    EXPECT_TRUE(fromNothing->isConst());
    EXPECT_EQ(imageOf(fromNothing), 0);

    // 4660 is 0x1234; text is read and written in decimal.
    Handle fromText = t.type->genericIf(Zel::String8("4660"), true);
    EXPECT_TRUE(fromText->isConst());
    EXPECT_EQ(imageOf(fromText), 4660);
    EXPECT_EQ(fromText->strRep(), "4660");
    EXPECT_THROW(t.type->genericIf(Zel::String8("12x"), false), Zel::RangeException);

    // A handle from an argument list is always modifiable.
    Handle empty = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{});
    // Asks for a const handle with true, yet must get a modifiable one. An empty list stands for
    // image 0.
    Handle fromEmptyList = t.type->genericIf(empty.ptr(), true);
    EXPECT_FALSE(fromEmptyList->isConst());
    EXPECT_EQ(imageOf(fromEmptyList), 0);
    Handle one = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{u16Handle(0x0080)});
    // A single U16 in the list becomes the image.
    EXPECT_EQ(imageOf(t.type->genericIf(one.ptr(), true)), 0x0080);

    Handle two = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{u16Handle(1), u16Handle(2)});
    // Too many arguments are reported under the layout's name.
    EXPECT_EQ(raised<Zel::UnknownArgException>([&] { t.type->genericIf(two.ptr(), false); }), t.name);
    Handle nullItem = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{nullptr});
    // A null item in the list is a type error that names the argument, not a default of 0 as a
    // null source pointer is.
    EXPECT_EQ(raised<Zel::TypeException>([&] { t.type->genericIf(nullItem.ptr(), false); }), "value");
    Handle wrongItem = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{boolHandle(true)});
    EXPECT_THROW(t.type->genericIf(wrongItem.ptr(), false), Zel::TypeException);
    Handle notAList = u16Handle(1);
    // A handle that is no list and a null handle give the same error, which names the list type
    // that was expected.
    EXPECT_EQ(raised<Zel::TypeException>([&] { t.type->genericIf(notAList.ptr(), false); }), "Zel::GenericIf::List_");
    EXPECT_EQ(raised<Zel::TypeException>([&] { t.type->genericIf(static_cast<Zel::GenericIf const*>(nullptr), false); }),
              "Zel::GenericIf::List_");
  }
  // Made from a list holding 0x0080, a MicroConfig reads finishChanges 1.
  Handle one = Zel::GenericIf::List_::List_Is(Zel::GenericIf::List{u16Handle(0x0080)});
  Handle config = MicroConfig::_fwkType()->genericIf(one.ptr(), false);
  // 0x0080 is bit 7, where finishChanges lies, so the list's number becomes the image itself and
  // is not taken as a field value.
  EXPECT_EQ(valueOf<U1>(config->attributeOp(Op(130, Op::get), nullptr, nullptr), U1::_fwkType()).value(), 1);
}

TEST(LayoutTypes, VoidPtrIsAnswersOnlyTheOwnTypeObject) {
  // The match must be exact. Even the base type Reg16 is refused, and the error names the type
  // that the handle holds, not the one asked for.
  for (LayoutType const& t : layoutTypes()) {
    SCOPED_TRACE(t.name);
    Handle layout = layoutHandle(t.type, 0x4321);
    // The pointer comes back untyped and is read as a Reg16. This works because each layout
    // derives from Reg16 and adds nothing to its size.
    EXPECT_EQ(static_cast<Hal::Reg16 const*>(layout->voidPtrIs(t.type))->value(), 0x4321);
    EXPECT_EQ(raised<Zel::TypeException>([&] { layout->voidPtrIs(Hal::Reg16::_fwkType()); }), t.name);
    EXPECT_EQ(raised<Zel::TypeException>([&] { layout->voidPtrIs(Zel::Builtin<unsigned short>::_fwkType()); }),
              t.name);
  }
  // Both layouts have one field of the same name at the same bit, so only the type object tells
  // them apart.
  EXPECT_EQ(raised<Zel::TypeException>([] { layoutHandle(InterruptEnable::_fwkType(), 0)->voidPtrIs(InterruptCtrl::_fwkType()); }),
            "InterruptEnable")
      << "twin layouts are different types";
}

TEST(LayoutHandles, CloneValIsAndTheHeldCopy) {
  MulticastCtrl original(0x0003);
  // Kept as a pointer to the layout's own handle class because valIs is called on it below.
  Zel::Ptr<MulticastCtrl::GenericIf_> handle = MulticastCtrl::GenericIf_::GenericIf_Is(original, true);
  // The clone takes over the const flag along with the image.
  Handle copy = handle->clone();
  EXPECT_TRUE(copy->isConst());
  EXPECT_EQ(imageOf(copy), 0x0003);
  Handle modifiable = MulticastCtrl::GenericIf_::GenericIf_Is(original, false);
  // 5 << 2 is 0x14, and the two low bits of 0x0003 stay, which gives 0x17.
  modifiable->attributeOp(Op(130, Op::set), nullptr, U5::_fwkType()->genericIf(Zel::String8("5"), false));
  EXPECT_EQ(imageOf(modifiable), 0x0017);
  EXPECT_EQ(original.value(), 0x0003) << "a handle changes only its copy";
  // valIs replaces the copy whatever the const flag.
  handle->valIs(MulticastCtrl(0x0100));
  // Constness guards requests made through attributeOp; this handle was made const and still takes
  // a new value through valIs.
  EXPECT_EQ(imageOf(handle), 0x0100);
}

TEST(LayoutHandles, EqualityComparesImages) {
  Handle status = layoutHandle(MicroStatus::_fwkType(), 0x0080);
  auto equal = [&](Handle const& other) {
    // For equality the other handle goes in the second argument, the place that otherwise carries
    // a key.
    return valueOf<bool>(status->attributeOp(Op(0, Op::equality), other, nullptr), Zel::Builtin<bool>::_fwkType());
  };
  EXPECT_TRUE(equal(layoutHandle(MicroStatus::_fwkType(), 0x0080)));
  // The images differ in bit 0 only, which changesFinished does not cover. Equality must still see
  // the difference.
  EXPECT_FALSE(equal(layoutHandle(MicroStatus::_fwkType(), 0x0081)));
  // Another layout with the same image is a type error, not an answer of false.
  EXPECT_EQ(raised<Zel::TypeException>([&] { equal(layoutHandle(MicroConfig::_fwkType(), 0x0080)); }), "MicroConfig");
  EXPECT_EQ(raised<Zel::TypeException>([&] { equal(nullptr); }), "zelOpArg");
  Handle constStatus = constLayoutHandle(MicroStatus::_fwkType(), 0x0080);
  // The result takes its constness from the handle that is asked: status is modifiable, but the
  // answer is const.
  EXPECT_TRUE(constStatus->attributeOp(Op(0, Op::equality), status, nullptr)->isConst());
}

// The type is part of each row because identifiers repeat: 130 is reset in one layout and
// softReset in another.
struct AttributeName {
  Zel::ZelType* type;
  char const* name;
  Zel::AttributeId id;
};

TEST(LayoutHandles, AttributeIdsByName) {
  AttributeName const cases[] = {
      {PmdControl::_fwkType(), "value", 2},
      {PmdControl::_fwkType(), "bits", 3},
      {PmdControl::_fwkType(), "reset", 130},
      {A0MdioWorkaround::_fwkType(), "microTimeout", 130},
      {A0MdioWorkaround::_fwkType(), "doOneShot", 131},
      {A0MdioWorkaround::_fwkType(), "workaroundEnabled", 132},
      {SinglePmdCtrl::_fwkType(), "laneToAccess", 130},
      {SinglePmdCtrl::_fwkType(), "laneEnabled", 131},
      {InterruptEnable::_fwkType(), "microMsgOut", 130},
      {InterruptCtrl::_fwkType(), "microMsgOut", 130},
      {GlobalInterruptCtrl::_fwkType(), "write0ToClearIntrSel", 130},
      {GlobalInterruptCtrl::_fwkType(), "intrEnable", 131},
      {MulticastCtrl::_fwkType(), "value", 2},
      {MulticastCtrl::_fwkType(), "bits", 3},
      {MulticastCtrl::_fwkType(), "multicastPortAddr", 130},
      {MulticastCtrl::_fwkType(), "multicastAddressingEnable", 131},
      {MulticastCtrl::_fwkType(), "broadcastModeEnable", 132},
      {MicroConfig::_fwkType(), "finishChanges", 130},
      {MicroStatus::_fwkType(), "changesFinished", 130},
      {MicroReset::_fwkType(), "softReset", 130},
  };
  for (AttributeName const& c : cases) {
    SCOPED_TRACE(c.name);
    // The inherited attributes keep 2 and 3 in the layouts tried here, while a layout's own fields
    // count up from 130.
    EXPECT_EQ(layoutHandle(c.type, 0)->attributeId(c.name), c.id);
  }
  EXPECT_EQ(raised<Zel::UnknownAttrException>([] { layoutHandle(MicroReset::_fwkType(), 0)->attributeId("reset"); }),
            "reset")
      << "a field of another layout";
}

// One reflection request and what it must raise; the handle's image must not change.
struct Refusal {
  char const* what;
  Zel::ZelType* type;
  bool isConst;
  Op op;
  // A function instead of a handle, so that key and value are made when the request runs, not when
  // the table is built.
  std::function<Handle()> key;
  std::function<Handle()> value;
  // Runs the request and returns the text of the expected exception. It hides the exception class,
  // so rows that expect different classes fit in one table.
  std::function<std::string(std::function<void()> const&)> expect;
  std::string message;
};

// Binds the exception class E into a function of one common type. The class is then fixed per row,
// and the loop needs to know nothing about it.
template <class E>
std::function<std::string(std::function<void()> const&)> kind() {
  return [](std::function<void()> const& run) { return raised<E>(run); };
}

// Gives a null handle, which stands for an absent key or value.
std::function<Handle()> none() {
  return [] { return Handle(); };
}

// The rows fix which check wins when a request is wrong in more than one way. Constness comes
// first, ahead of whether the attribute exists; then the operation code, then the key, then the
// value. Moving a check changes the exception that a caller sees.
TEST(LayoutHandles, RefusalsInTheirOrder) {
  auto const pmd = PmdControl::_fwkType();
  auto const lanes = SinglePmdCtrl::_fwkType();
  auto const multicast = MulticastCtrl::_fwkType();
  auto const u1 = [] { return U1::_fwkType()->genericIf(Zel::String8("1"), false); };
  auto const range = [] { return rangeHandle(4, 7); };
  auto const lane2 = [] { return u2Handle(2); };
  auto const u16 = [] { return u16Handle(1); };
  auto const flag = [] { return boolHandle(true); };
  char const* const constant = "attempting to modify a const instance";
  // Some rows differ in just one step. Code 5 on bits without a key is an unsupported operation, a
  // delete without a key is a type error about zel_index, and a delete with a key gets as far as
  // the inherited refusal. On a const handle, code 200 counts as modifying, while code -1 counts
  // as reading and fails only because attribute 9 is unknown.
  Refusal const cases[] = {
      // A modifying code on a const handle, whatever the attribute.
      {"const set of a field", pmd, true, Op(130, Op::set), none(), u1, kind<Zel::ConstException>(), constant},
      {"const set of value", pmd, true, Op(2, Op::set), none(), u16, kind<Zel::ConstException>(), constant},
      {"const delete of bits", pmd, true, Op(3, Op::del), range, none(), kind<Zel::ConstException>(), constant},
      {"const delete of laneEnabled", lanes, true, Op(131, Op::del), lane2, none(), kind<Zel::ConstException>(), constant},
      {"const code 200 on an unknown id", pmd, true, Op(9, 200), none(), none(), kind<Zel::ConstException>(), constant},
      // Keys where there are none, and none where one is needed.
      {"key for value", pmd, false, Op(2, Op::get), u16, none(), kind<Zel::BadIndexAttrException>(), "value"},
      {"key for a field", pmd, false, Op(130, Op::get), u16, none(), kind<Zel::BadIndexAttrException>(), "reset"},
      {"key for a field set", multicast, false, Op(131, Op::set), u16, u1, kind<Zel::BadIndexAttrException>(),
       "multicastAddressingEnable"},
      {"no key for bits", pmd, false, Op(3, Op::get), none(), none(), kind<Zel::TypeException>(), "zel_index"},
      {"no key for a bits delete", pmd, false, Op(3, Op::del), none(), none(), kind<Zel::TypeException>(), "zel_index"},
      {"no key for laneEnabled", lanes, false, Op(131, Op::get), none(), none(), kind<Zel::TypeException>(), "zel_index"},
      // The code is looked at before the key.
      {"code 5 on bits", pmd, false, Op(3, 5), none(), none(), kind<Zel::OpNotSupportedException>(), "bits"},
      {"code 1 on laneEnabled", lanes, false, Op(131, 1), none(), none(), kind<Zel::OpNotSupportedException>(),
       "laneEnabled"},
      // Writes without a value.
      {"set value without value", pmd, false, Op(2, Op::set), none(), none(), kind<Zel::TypeException>(), "value"},
      {"set bits without value", pmd, false, Op(3, Op::set), range, none(), kind<Zel::TypeException>(), "bits"},
      {"set laneEnabled without value", lanes, false, Op(131, Op::set), lane2, none(), kind<Zel::TypeException>(),
       "laneEnabled"},
      {"set a field without value", multicast, false, Op(130, Op::set), none(), none(), kind<Zel::TypeException>(),
       "multicastPortAddr"},
      // Handles of the wrong type: the handle's own type error.
      {"a U16 for a U1 field", pmd, false, Op(130, Op::set), none(), u16, kind<Zel::TypeException>(), "U16"},
      {"a bool for value", pmd, false, Op(2, Op::set), none(), flag, kind<Zel::TypeException>(), "bool"},
      {"a U16 as bits key", pmd, false, Op(3, Op::get), u16, none(), kind<Zel::TypeException>(), "U16"},
      {"a U16 as lane", lanes, false, Op(131, Op::get), u16, none(), kind<Zel::TypeException>(), "U16"},
      {"a U16 for laneEnabled", lanes, false, Op(131, Op::set), lane2, u16, kind<Zel::TypeException>(), "U16"},
      // Operations the attribute does not have.
      {"delete value", pmd, false, Op(2, Op::del), none(), none(), kind<Zel::OpNotSupportedException>(), "value"},
      {"delete a field", pmd, false, Op(130, Op::del), none(), none(), kind<Zel::OpNotSupportedException>(), "reset"},
      {"equality on a field", pmd, false, Op(130, Op::equality), none(), none(), kind<Zel::OpNotSupportedException>(),
       "reset"},
      {"code 1 on value", pmd, false, Op(2, 1), none(), none(), kind<Zel::OpNotSupportedException>(), "value"},
      {"delete bits", pmd, false, Op(3, Op::del), range, none(), kind<Zel::NoImplementationException>(),
       "Unexpected Reg16::bitsDel call"},
      {"delete laneEnabled", lanes, false, Op(131, Op::del), lane2, none(), kind<Zel::NoImplementationException>(),
       "Bcm84328Hal::SinglePmdCtrl"},
      // Everything else goes to the base.
      {"identifier 1", pmd, false, Op(1, Op::get), none(), none(), kind<Zel::UnknownAttrException>(), "1"},
      {"identifier 4", pmd, false, Op(4, Op::get), none(), none(), kind<Zel::UnknownAttrException>(), "4"},
      {"identifier 129", pmd, false, Op(129, Op::get), none(), none(), kind<Zel::UnknownAttrException>(), "129"},
      {"past the last field", multicast, false, Op(133, Op::get), none(), none(), kind<Zel::UnknownAttrException>(),
       "133"},
      {"PmdControl has no 131", pmd, false, Op(131, Op::get), lane2, none(), kind<Zel::UnknownAttrException>(), "131"},
      {"a negative identifier", pmd, false, Op(-130, Op::get), none(), none(), kind<Zel::UnknownAttrException>(),
       "-130"},
      {"identifier 0 without equality", pmd, false, Op(0, Op::get), none(), none(), kind<Zel::UnknownAttrException>(),
       "0"},
      {"a negative code reads", pmd, true, Op(9, -1), none(), none(), kind<Zel::UnknownAttrException>(), "9"},
  };
  for (Refusal const& c : cases) {
    SCOPED_TRACE(c.what);
    // 0x5A5A mixes set and clear bits, so a write that slipped through before the refusal would be
    // likely to show in the image.
    Handle layout = c.isConst ? constLayoutHandle(c.type, 0x5A5A) : layoutHandle(c.type, 0x5A5A);
    // The class is checked by expect and the text by the comparison, so a row fails if either is
    // different.
    EXPECT_EQ(c.expect([&] { layout->attributeOp(c.op, c.key(), c.value()); }), c.message);
    EXPECT_EQ(imageOf(layout), 0x5A5A);
  }
}

TEST(LayoutHandles, OperationNotSupportedNamesTheCode) {
  Handle pmd = layoutHandle(PmdControl::_fwkType(), 0);
  // This raised also takes a function that looks into the caught exception, which the plain
  // comparison of messages cannot do.
  EXPECT_EQ(qurveltest::raised<Zel::OpNotSupportedException>(
                [&] { pmd->attributeOp(Op(130, Op::del), nullptr, nullptr); },
                [](Zel::OpNotSupportedException const& error) {
                  EXPECT_EQ(error.operand(), "reset");
                  // 129 is the number behind Op::del, the operation that was asked for.
                  EXPECT_EQ(error.opId(), 129);
                  // The flag describes the handle that was asked, which is modifiable here.
                  EXPECT_FALSE(error.isConst());
                }),
            "reset");
}

TEST(LayoutHandles, WritesOfTheWorkedExamples) {
  Handle multicast = layoutHandle(MulticastCtrl::_fwkType(), 0);
  Handle five = U5::_fwkType()->genericIf(Zel::String8("5"), false);
  EXPECT_EQ(multicast->attributeOp(Op(130, Op::set), nullptr, five), nullptr);
  // 5 goes to bits 2 to 6: 5 << 2 = 0x14.
  EXPECT_EQ(imageOf(multicast), 0x0014);
  Handle fixed = constLayoutHandle(MulticastCtrl::_fwkType(), 0);
  // The same request with the same value is refused on a const handle, so the difference lies in
  // the handle alone.
  EXPECT_EQ(raised<Zel::ConstException>([&] { fixed->attributeOp(Op(130, Op::set), nullptr, five); }),
            "attempting to modify a const instance");
  EXPECT_EQ(imageOf(fixed), 0);
}

} // namespace
