// Reflection of the types compiled from schemas/GenTest.schema: handles, type objects, accessors.
#include <GenTest.h>

#include <Zel/GenericIf.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace Gen::Test;
using Op = Zel::GenericIf::AttributeOp;
using HandlePtr = Zel::Ptr<Zel::GenericIf>;

// The static_cast is unchecked, so T has to be the C++ type that the type object describes. The
// value is returned by copy, so a caller may pass a temporary handle and keep the result.
template <class T>
T valueOf(Zel::Ptr<Zel::GenericIf> const& handle, Zel::ZelType const* type) {
  return *static_cast<T const*>(handle->voidPtrIs(type));
}

// Doubles as a type check: voidPtrIs throws TypeException for any type object but the handle's
// own, so a result that is not an unsigned short handle fails the test here instead of being
// misread.
std::uint16_t u16Of(Zel::Ptr<Zel::GenericIf> const& handle) {
  return valueOf<std::uint16_t>(handle, Zel::Builtin<unsigned short>::_fwkType());
}

// The address passed is that of the parameter, which ends with this call; tests that read the
// handle later depend on it holding its own value.
HandlePtr u16Handle(std::uint16_t v) { return Zel::Builtin<unsigned short>::_fwkType()->genericIf(&v, false); }

using Zel::Testing::raised;

Zel::Ptr<Zel::GenericIf> versionHandle(std::uint16_t v, bool isConst) {
  return Version::GenericIf_::GenericIf_Is(Version(v), isConst);
}

// 300 does not fit in one byte, so a read cut to eight bits would show up as 44.
TEST(GeneratedReflection, FieldsAndConstantsReadAsBuiltinHandles) {
  HandlePtr handle = versionHandle(300, true);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(2, Op::get), nullptr, nullptr)), 300);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(4, Op::get), nullptr, nullptr)), 0xa0);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(5, Op::get), nullptr, nullptr)), 0xb0);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(3, Op::get), nullptr, nullptr)), 0);
  // A get on a const handle hands back a const handle too.
  EXPECT_TRUE(handle->attributeOp(Op(2, Op::get), nullptr, nullptr)->isConst());
  EXPECT_EQ(handle->strRep(), "300");
  // attributeId turns a name into the number Op takes: 4 is the id that read 0xa0 above.
  EXPECT_EQ(handle->attributeId("a0"), 4);
}

// Ids 2 and 3 both read the one stored 300. The alias refuses a set even though this handle is
// modifiable, and the last read shows the field kept its value.
TEST(GeneratedReflection, AnAliasReadsItsField) {
  HandlePtr handle = ChipId::GenericIf_::GenericIf_Is(ChipId(300), false);
  EXPECT_EQ(handle->attributeId("hash"), 3);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(3, Op::get), nullptr, nullptr)), 300);
  EXPECT_THROW(handle->attributeOp(Op(3, Op::set), nullptr, u16Handle(1)), Zel::OpNotSupportedException);
  EXPECT_EQ(u16Of(handle->attributeOp(Op(2, Op::get), nullptr, nullptr)), 300);
}

// The same set on id 2 gives OpNotSupportedException on the modifiable handle but ConstException
// on the const one, so constness is decided before whether the attribute can be set.
TEST(GeneratedReflection, RefusalsComeInTheDocumentedOrder) {
  HandlePtr modifiable = versionHandle(1, false);
  HandlePtr fixed = versionHandle(1, true);
  // The expected text comes from the library's own thrower, so the test follows any rewording
  // there but still pins the arguments that go into it.
  EXPECT_EQ(raised<Zel::OpNotSupportedException>([&] { modifiable->attributeOp(Op(2, Op::set), nullptr, u16Handle(2)); }),
            raised<Zel::OpNotSupportedException>([] { Zel::GenericIf::throwOpNotSupportedException("value", 128, false); }));
  EXPECT_EQ(raised<Zel::ConstException>([&] { fixed->attributeOp(Op(2, Op::set), nullptr, u16Handle(2)); }),
            "attempting to modify a const instance");
  EXPECT_EQ(raised<Zel::ConstException>([&] { fixed->attributeOp(Op(9, Op::del), nullptr, nullptr); }),
            "attempting to modify a const instance");
  // The first handle after the Op is an index here; a plain attribute takes none, and the message
  // names the attribute.
  EXPECT_NE(raised<Zel::BadIndexAttrException>([&] { modifiable->attributeOp(Op(2, Op::get), u16Handle(0), nullptr); })
                .find("value"),
            std::string::npos);
  EXPECT_EQ(u16Of(modifiable->attributeOp(Op(2, Op::get), nullptr, nullptr)), 1) << "refusals change nothing";
}

// Equality passes its comparand in the argument that serves as the index for a get. The answer
// comes back as a bool handle, and a const comparand may be compared with a modifiable handle.
TEST(GeneratedReflection, EqualityTakesAComparandOfTheSameType) {
  HandlePtr handle = versionHandle(7, false);
  HandlePtr same = handle->attributeOp(Op(0, Op::equality), versionHandle(7, true), nullptr);
  EXPECT_TRUE(valueOf<bool>(same, Zel::Builtin<bool>::_fwkType()));
  HandlePtr other = handle->attributeOp(Op(0, Op::equality), versionHandle(8, true), nullptr);
  EXPECT_FALSE(valueOf<bool>(other, Zel::Builtin<bool>::_fwkType()));
  HandlePtr drive = DriveParams::GenericIf_::GenericIf_Is(DriveParams(), false);
  EXPECT_NE(raised<Zel::TypeException>([&] { handle->attributeOp(Op(0, Op::equality), drive, nullptr); })
                .find("DriveParams"),
            std::string::npos);
  // A null comparand is an error naming the argument, not an answer of false.
  EXPECT_NE(raised<Zel::TypeException>([&] { handle->attributeOp(Op(0, Op::equality), nullptr, nullptr); })
                .find("zelOpArg"),
            std::string::npos);
}

// Id 3 is the second field, so setting 7 turns (1, 2, 3) into (1, 7, 3) inside the handle while
// the source object stays as it was. A successful set returns a null handle.
TEST(GeneratedReflection, RecordFieldsAreSetOnTheHandlesCopy) {
  DriveParams const original(1, 2, 3);
  HandlePtr handle = DriveParams::GenericIf_::GenericIf_Is(original, false);
  EXPECT_FALSE(handle->attributeOp(Op(3, Op::set), nullptr, u16Handle(7)));
  EXPECT_EQ(valueOf<DriveParams>(handle, DriveParams::_fwkType()), DriveParams(1, 7, 3));
  EXPECT_EQ(original, DriveParams(1, 2, 3));
  EXPECT_NE(raised<Zel::TypeException>([&] { handle->attributeOp(Op(4, Op::set), nullptr, nullptr); })
                .find("preDriverCurrent"),
            std::string::npos);
  // A new value of another type fails with that handle's own type error.
  bool const falseValue = false;
  HandlePtr flag = Zel::Builtin<bool>::_fwkType()->genericIf(&falseValue, false);
  EXPECT_THROW(handle->attributeOp(Op(4, Op::set), nullptr, flag), Zel::TypeException);
  EXPECT_EQ(valueOf<DriveParams>(handle, DriveParams::_fwkType()), DriveParams(1, 7, 3));
}

TEST(GeneratedReflection, BoundedFieldsRefuseOutOfRangeSets) {
  // Small's one field is its identity: not settable. Its bound is also checked on every other path.
  HandlePtr handle = Small::GenericIf_::GenericIf_Is(Small(3), false);
  // The new value is null, yet the refusal is not the TypeException a settable field gives for
  // null: whether the attribute can be set is decided before the value is looked at.
  EXPECT_THROW(handle->attributeOp(Op(2, Op::set), nullptr, nullptr), Zel::OpNotSupportedException);
  EXPECT_THROW(Small::_fwkType()->genericIf(Zel::String8("16"), false), Zel::RangeException);
}

TEST(GeneratedReflection, TypeObjectsMakeHandles) {
  Zel::ZelType* type = Version::_fwkType();
  // Repeated calls must return the same object, because voidPtrIs compares type objects by
  // identity.
  EXPECT_EQ(type, Version::_fwkType());
  EXPECT_EQ(Version(1).fwkType(), type);
  EXPECT_EQ(type->bareName(), Zel::Name("Version"));
  // The cast selects the raw pointer overload; genericIf also takes text or a list handle, so a
  // bare nullptr would not say which. A null pointer yields the type's zero value.
  HandlePtr zero = type->genericIf(static_cast<void const*>(nullptr), true);
  EXPECT_TRUE(zero->isConst());
  EXPECT_EQ(valueOf<Version>(zero, type), Version(0));
  Version const v(42);
  HandlePtr copy = type->genericIf(&v, false);
  EXPECT_EQ(valueOf<Version>(copy, type), v);
  EXPECT_EQ(copy->type(), type);
  // Text too large for the 16-bit field wraps instead of being refused: 70000 - 65536 = 4464.
  // Contrast the bounded Small, which refuses "16".
  EXPECT_EQ(valueOf<Version>(type->genericIf(Zel::String8("70000"), true), type), Version(4464));
  // Columns count from zero: the digits sit at 0 and 1, the stray x at 2.
  EXPECT_EQ(raised<Zel::RangeException>([&] { type->genericIf(Zel::String8("12x"), true); }),
            "junk at column 2 deserializing 12x");
  // voidPtrIs tests the identity of the type object: not even the field's built-in type passes.
  EXPECT_NE(raised<Zel::TypeException>([&] { copy->voidPtrIs(Zel::Builtin<unsigned short>::_fwkType()); })
                .find("Version"),
            std::string::npos);
  HandlePtr cloned = copy->clone();
  EXPECT_NE(cloned, copy);
  EXPECT_EQ(valueOf<Version>(cloned, type), v);
}

TEST(GeneratedReflection, ListConstructor) {
  using List = Zel::GenericIf::List;
  using ListHandle = Zel::GenericIf::List_;
  Zel::ZelType* type = Version::_fwkType();
  // The list handle is a temporary that lives until the end of the full expression, so the raw
  // pointer from ptr() stays valid for the whole genericIf call. Both flags ask for const, which
  // the result ignores.
  auto fromList = [&](List list) { return type->genericIf(ListHandle::List_Is(std::move(list), true).ptr(), true); };
  HandlePtr empty = fromList(List());
  EXPECT_EQ(valueOf<Version>(empty, type), Version(0));
  EXPECT_FALSE(empty->isConst()) << "a handle made from a list is always modifiable";
  EXPECT_EQ(valueOf<Version>(fromList(List{u16Handle(9)}), type), Version(9));
  // Version takes at most one element, for its single field; a second is refused with the type's
  // name, while a null element is reported under the field's name.
  EXPECT_NE(raised<Zel::UnknownArgException>([&] { fromList(List{u16Handle(1), u16Handle(2)}); }).find("Version"),
            std::string::npos);
  EXPECT_NE(raised<Zel::TypeException>([&] { fromList(List{nullptr}); }).find("value"), std::string::npos);
  EXPECT_NE(raised<Zel::TypeException>([&] { type->genericIf(versionHandle(1, false).ptr(), false); })
                .find("Zel::GenericIf::List_"),
            std::string::npos);
  Zel::ZelType* driveType = DriveParams::_fwkType();
  EXPECT_EQ(valueOf<DriveParams>(driveType->genericIf(ListHandle::List_Is(List()).ptr(), false), driveType),
            DriveParams());
  // DriveParams accepts only the empty list, which gives its default value. Even one element is
  // refused, although the record has several fields.
  EXPECT_NE(raised<Zel::UnknownArgException>(
                [&] { driveType->genericIf(ListHandle::List_Is(List{u16Handle(1)}).ptr(), false); })
                .find("DriveParams"),
            std::string::npos);
}

TEST(GeneratedReflection, EnumerationHandlesAnswerOnlyValue) {
  HandlePtr handle = Address_GenericIf_::Address_GenericIf_Is(microConfig, true);
  EXPECT_EQ(handle->attributeId("value"), 1);
  // On an enumeration, set writes nothing: it returns a modifiable copy, which is why it works on
  // a const handle and with a null new value. The original still reads microConfig afterwards.
  HandlePtr copy = handle->attributeOp(Op(1, Op::set), nullptr, nullptr);
  EXPECT_FALSE(copy->isConst());
  EXPECT_EQ(valueOf<Address>(copy, _fwkType_Address()), microConfig);
  EXPECT_EQ(valueOf<Address>(handle, _fwkType_Address()), microConfig);
  // Equality is refused here as an unknown attribute, unlike on Version handles, so enumeration
  // values have to be read out and compared directly.
  for (Op op : {Op(2, Op::get), Op(0, Op::equality), Op(0, Op::get)}) {
    EXPECT_NE(raised<Zel::UnknownAttrException>([&] { handle->attributeOp(op, nullptr, nullptr); }).find("Address"),
              std::string::npos);
  }
  EXPECT_NE(raised<Zel::TypeException>([&] { handle->voidPtrIs(_fwkType_Side()); }).find("Address"),
            std::string::npos);
  EXPECT_EQ(handle->strRep(), "'microConfig'");
}

TEST(GeneratedReflection, EnumerationTypeObjects) {
  Zel::ZelType* type = _fwkType_Address();
  EXPECT_EQ(type->bareName(), Zel::Name("Address"));
  HandlePtr zero = type->genericIf(static_cast<void const*>(nullptr), false);
  // Zero matches no enumerator of Address, so the text falls back to the type name and number; in
  // Side, zero is line and prints by name.
  EXPECT_EQ(zero->strRep(), "'Address(0)'");
  EXPECT_EQ(_fwkType_Side()->genericIf(static_cast<void const*>(nullptr), false)->strRep(), "'line'");
  // The text form includes the single quotes, as strRep prints it, and must match to the end: one
  // trailing space is refused.
  EXPECT_EQ(valueOf<Side>(_fwkType_Side()->genericIf(Zel::String8("'system'"), true), _fwkType_Side()), Side::system);
  EXPECT_THROW(_fwkType_Side()->genericIf(Zel::String8("'system' "), true), Zel::RangeException);
  EXPECT_EQ(Device::_fwkType_State()->genericIf(Zel::String8("'busy'"), false)->strRep(), "'busy'");
}

TEST(GeneratedReflection, EntityTypesMakeEntitiesByNameAndDeriveFromEntity) {
  Zel::ZelType* type = Device::_fwkType();
  EXPECT_EQ(type->baseRaw(), Zel::Entity::_fwkType());
  Zel::Ptr<Zel::Entity> made = type->newEntity(Zel::Name("dev0"), nullptr);
  ASSERT_TRUE(made);
  // newEntity returns a plain Entity pointer, so the cast is what proves that the object made is a
  // Device.
  EXPECT_TRUE(dynamic_cast<Device*>(made.ptr()));
  EXPECT_EQ(made->name(), Zel::Name("dev0"));
  EXPECT_EQ(made->fwkType(), type);
}

} // namespace
