// Reflection of the record: requests by attribute identifier, the handle's reactor and its makers.
#include "Serdes.h"

#include <support/Raised.h>

#include <Zel/GenericIf.h>

#include <gtest/gtest.h>

namespace {

using namespace Zel;
using namespace serdestest;
using Op = GenericIf::AttributeOp;

// The handle has to hold the record by itself: some tests pass a temporary, which is released at
// the end of the statement that makes the handle.
Ptr<GenericIf> handleOn(Ptr<SerdesConfig> const& record, bool isConst) {
  return SerdesConfig::_fwkType()->genericIf_(record.ptr(), isConst);
}

// The parameter is gone once this returns, so the handle must carry the value and not the address
// it was given.
Ptr<GenericIf> boolHandle(bool v) { return Builtin<bool>::_fwkType()->genericIf(&v, false); }

template <class T>
T valueOf(Ptr<GenericIf> const& handle, ZelType* type) {
  // The compiler cannot check that T and type agree; the caller must pass a matching pair. A type
  // that the handle does not accept throws before the cast. The result is a copy, so it stays
  // valid after a temporary handle is gone.
  return *static_cast<T const*>(handle->voidPtrIs(Ptr<ZelType const>(type)));
}

TEST(SerdesReflection, GetsCopyEachAttribute) {
  Ptr<SerdesConfig> const record = serdes(true, false, {1, 2, 3}, {4, 5, 6});
  Ptr<GenericIf> const handle = handleOn(record, true);
  EXPECT_TRUE(valueOf<bool>(handle->attributeOp(Op(258, Op::get), nullptr, nullptr), Builtin<bool>::_fwkType()));
  EXPECT_FALSE(valueOf<bool>(handle->attributeOp(Op(259, Op::get), nullptr, nullptr), Builtin<bool>::_fwkType()));
  EXPECT_FALSE(valueOf<bool>(handle->attributeOp(Op(261, Op::get), nullptr, nullptr), Builtin<bool>::_fwkType()));
  Ptr<GenericIf> const params = handle->attributeOp(Op(260, Op::get), nullptr, nullptr);
  EXPECT_EQ(valueOf<SerdesDriveParams>(params, SerdesDriveParams::_fwkType()), SerdesDriveParams(1, 2, 3));
  // A const handle's get is a const handle on a copy: later changes do not reach it.
  Ptr<GenericIf> const overrides = handle->attributeOp(Op(262, Op::get), nullptr, nullptr);
  EXPECT_TRUE(overrides->isConst());
  record->overrideAttenuationIs(true);
  EXPECT_EQ(valueOf<SerdesDriveParams>(overrides, SerdesDriveParams::_fwkType()), SerdesDriveParams(4, 5, 6));
  // Five attribute gets, for 258 to 262, count one read each. Reading the values out of the
  // returned handles adds none.
  EXPECT_EQ(record->readCount(), 5u);
}

TEST(SerdesReflection, SetStoresThroughTheMutator) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<Reactor> const reactor = reactorOn(record);
  Ptr<GenericIf> const handle = handleOn(record, false);
  // A successful set returns a null handle, unlike a get, which returns the value.
  EXPECT_FALSE(handle->attributeOp(Op(261, Op::set), nullptr, boolHandle(true)));
  EXPECT_TRUE(record->overrideAttenuation());
  // The set notifies just as a direct call of the mutator does, so reactors need not care which
  // way a change came.
  EXPECT_EQ(reactor->changes, 1u);
}

TEST(SerdesReflection, ErrorsChangeNothing) {
  struct Case {
    char const* what;
    AttributeId id;
    // Plain codes such as 3 and 200 stand beside the named operations in the table, to try
    // requests that have no name.
    Op::OpId op;
    bool isConst;
    bool withKey;
    bool withValue;
    enum { constError, notSupported, badIndex, typeError } expected;
  };
  // The rows also fix the order of the checks. Identifier 999 on a const handle expects a
  // ConstException, not an UnknownAttrException, so constness is tested before the identifier is
  // looked up.
  Case const cases[] = {
      {"set of a constructor argument", 258, Op::set, false, false, true, Case::notSupported},
      {"delete of the settable attribute", 261, Op::del, false, false, false, Case::notSupported},
      {"an unknown read code", 262, 3, false, false, false, Case::notSupported},
      {"any modifying code on a const handle", 261, Op::set, true, false, true, Case::constError},
      {"a framework identifier on a const handle", Entity::zelHasAttrLogInterfaceId, Op::set, true, false, true,
       Case::constError},
      {"an unknown identifier on a const handle", 999, 200, true, false, false, Case::constError},
      {"a key on a scalar attribute", 260, Op::get, false, true, false, Case::badIndex},
      {"a set without a value", 261, Op::set, false, false, false, Case::typeError},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each row keeps the write count at 0 and the attribute at false, so one
    // failing row cannot spoil the next.
    Ptr<SerdesConfig> const record = serdes();
    Ptr<GenericIf> const handle = handleOn(record, c.isConst);
    Ptr<GenericIf const> const key = c.withKey ? Ptr<GenericIf const>(boolHandle(true)) : nullptr;
    Ptr<GenericIf> const value = c.withValue ? boolHandle(true) : nullptr;
    // Wrapped in a lambda because EXPECT_THROW needs the exception type at compile time: the
    // switch picks the type and each branch makes the same call.
    auto const call = [&] { handle->attributeOp(Op(c.id, c.op), key, value); };
    switch (c.expected) {
      case Case::constError: EXPECT_THROW(call(), ConstException); break;
      case Case::notSupported: EXPECT_THROW(call(), OpNotSupportedException); break;
      case Case::badIndex: EXPECT_THROW(call(), BadIndexAttrException); break;
      case Case::typeError: EXPECT_THROW(call(), TypeException); break;
    }
    EXPECT_FALSE(record->overrideAttenuation());
    EXPECT_EQ(record->writeCount(), 0u);
  }
}

TEST(SerdesReflection, NotSupportedNamesTheAttributeAndCode) {
  Ptr<GenericIf> const handle = handleOn(serdes(), false);
  // The callback looks at the exception's fields, while the value that raised returns is compared
  // with the attribute's name.
  EXPECT_EQ(qurveltest::raised<OpNotSupportedException>(
                [&] { handle->attributeOp(Op(258, Op::set), nullptr, boolHandle(true)); },
                [](OpNotSupportedException const& e) {
                  EXPECT_EQ(e.operand(), "txPolarityInverted");
                  EXPECT_EQ(e.opId(), Op::set);
                  EXPECT_FALSE(e.isConst());
                }),
            "txPolarityInverted");
  // A value handle of another type fails in its own type test.
  std::uint16_t const number = 1;
  Ptr<GenericIf> const wrong = Builtin<unsigned short>::_fwkType()->genericIf(&number, false);
  EXPECT_THROW(handle->attributeOp(Op(261, Op::set), nullptr, wrong), TypeException);
}

TEST(SerdesReflection, OtherIdentifiersGoToTheEntityBase) {
  Ptr<GenericIf> const handle = handleOn(serdes(), true);
  EXPECT_TRUE(valueOf<bool>(handle->attributeOp(Op(Entity::zelHasAttrLogInterfaceId, Op::get), nullptr, nullptr),
                            Builtin<bool>::_fwkType()));
  // 263 is one past the record's last attribute and the base does not know it either. The get
  // passes the const check, so the identifier itself is what fails.
  EXPECT_THROW(handle->attributeOp(Op(263, Op::get), nullptr, nullptr), UnknownAttrException);
  EXPECT_EQ(handle->attributeId(String8("overrideSerdesParams")), 262);
  // A name that is not among the record's own is looked up in the base, which gives 1 here.
  EXPECT_EQ(handle->attributeId(String8("name")), 1);
  EXPECT_THROW(handle->attributeId(String8("noSuch")), UnknownAttrException);
}

TEST(SerdesReflection, TypeTestAndObject) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<GenericIf> const handle = handleOn(record, false);
  EXPECT_EQ(handle->type(), SerdesConfig::_fwkType());
  // The handle answers to its own type and to the bases listed, with the same address each time.
  for (ZelType* t : {SerdesConfig::_fwkType(), Entity::_fwkType(), PtrInterface::_fwkType()}) {
    EXPECT_EQ(handle->voidPtrIs(Ptr<ZelType const>(t)), record.ptr());
  }
  // The exception's text names the type of the handle's object, not the type that was asked for.
  EXPECT_EQ(Testing::raised<TypeException>([&] { handle->voidPtrIs(Ptr<ZelType const>(Builtin<bool>::_fwkType())); }),
            "SerdesConfig");
  auto* typed = dynamic_cast<SerdesConfig::GenericIf_*>(handle.ptr());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->obj(), record);
  Ptr<GenericIf> const copy = handle->clone();
  // Cloning makes a second handle on the same record; the record itself is not copied.
  EXPECT_EQ(dynamic_cast<SerdesConfig::GenericIf_*>(copy.ptr())->obj(), record);
  EXPECT_FALSE(copy->isConst());

  // An object of another type gives a handle on no record; it reads nothing through.
  Ptr<Dir> const dir(new Dir(Name("d")));
  Ptr<GenericIf> const none = SerdesConfig::_fwkType()->genericIf_(dir.ptr(), false);
  EXPECT_FALSE(dynamic_cast<SerdesConfig::GenericIf_*>(none.ptr())->obj());
  // Every request on the record's own attributes, with a key or with an unsupported code too.
  EXPECT_THROW(none->attributeOp(Op(261, Op::get), nullptr, nullptr), TypeException);
  // With a record, a key gives BadIndexAttrException and a set of 258 gives
  // OpNotSupportedException. Here both give TypeException, so the missing record is noticed before
  // the key and the code are examined.
  EXPECT_THROW(none->attributeOp(Op(261, Op::get), boolHandle(true), nullptr), TypeException);
  EXPECT_THROW(none->attributeOp(Op(258, Op::set), nullptr, boolHandle(true)), TypeException);
}

TEST(SerdesReflection, HandleReactorFeedsTheGenericReactorWhileTheHandleLives) {
  std::vector<AttributeId> seen;
  // The hook is static and captures a local vector by reference, so it must be cleared before this
  // test returns.
  GenericIf::onAttributeHookIs([&](GenericIf const&, AttributeId id, GenericIf const*) { seen.push_back(id); });
  Ptr<SerdesConfig> const record = serdes();
  {
    Ptr<GenericIf> const handle = handleOn(record, true);
    // Making the handle is enough to put its reactor on the record's list, and a const handle
    // listens too.
    EXPECT_EQ(record->zelNotifiees().memberCount(), 1u);
    record->overrideAttenuationIs(true);
    EXPECT_EQ(seen, std::vector<AttributeId>{261});

    // A held-back notification arrives later through handleNotification.
    NotificationGate::holdIs(true);
    // The attribute is true at this point, so false is a real change; an equal value would leave
    // nothing to hold back.
    record->overrideAttenuationIs(false);
    EXPECT_EQ(seen.size(), 1u);
    NotificationGate::holdIs(false);
    NotificationGate::deliverHeld();
    EXPECT_EQ(seen, (std::vector<AttributeId>{261, 261}));
    // Replay all: the framework's base step, then every attribute.
    NotificationGate::deliver(*handle, -1);
    // The replay takes the count from 2 to 3: it reports overrideAttenuation again although the
    // value did not change.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(handle->redispatchCalls(), 1u);

    // Switching the handle off takes its reactor off the record, and back.
    handle->hasNotificationActiveIs(false);
    EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);
    handle->hasNotificationActiveIs(true);
    EXPECT_EQ(record->zelNotifiees().memberCount(), 1u);
  }
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);  // the handle's destructor detached it
  record->overrideAttenuationIs(true);
  // The last write is a real change, from false to true, but no handle is left to pass it on, so
  // the count stays at 3.
  EXPECT_EQ(seen.size(), 3u);
  // The gate's state is shared as well; resetting it keeps this test's holding and delivering from
  // reaching later ones.
  NotificationGate::reset();
  GenericIf::onAttributeHookIs(nullptr);
}

TEST(SerdesReflection, HandleFromTextNamesTheRecord) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<Dir> const dir(new Dir(Name("d")));
  // The resolver stays installed until it is replaced and refers to this test's locals, hence the
  // reset to null at the end. A path it does not know gives null.
  entityPathResolverIs([&](String8 const& path, Entity const*) -> Ptr<Entity> {
    if (path.stdString() == "/x") return Ptr<Entity>(record);
    if (path.stdString() == "/d") return Ptr<Entity>(dir);
    return nullptr;
  });
  // The text form wraps the path in single quotes, which are removed before the resolver is asked:
  // '/x' arrives there as /x.
  Ptr<GenericIf> const handle = SerdesConfig::_fwkType()->genericIf(String8("'/x'"), true);
  ASSERT_TRUE(handle);
  EXPECT_EQ(dynamic_cast<SerdesConfig::GenericIf_*>(handle.ptr())->obj(), record);
  EXPECT_TRUE(handle->isConst());
  // A text naming an entity of another type fails before a handle is made.
  EXPECT_THROW(SerdesConfig::_fwkType()->genericIf(String8("'/d'"), true), ConversionException);
  entityPathResolverIs(nullptr);
}

} // namespace
