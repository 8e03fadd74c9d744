// Owned children on the record: the mutator, removal, factory and destructor, and reflection.
#include "ChildrenHolderRecord.h"

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace childrentest {
namespace {

SerdesDriveParams const p1{1, 2, 3};
SerdesDriveParams const p2{4, 5, 6};

struct ChildrenRecord : ::testing::Test {
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Listener> listener{new Listener};
  void SetUp() override { listener->listenTo(record); }
};

TEST_F(ChildrenRecord, FirstSetMakesAChildOwnedByTheRecord) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  EXPECT_EQ(record->lineSerdesConfig(), child);
  EXPECT_EQ(child->parentRaw(), record.ptr());
  EXPECT_EQ(child->parentAttrId(), 392);
  EXPECT_EQ(record->writeCount(), 1u);
  EXPECT_EQ(listener->calls, (std::vector<Zel::AttributeId>{392}));
  EXPECT_FALSE(record->systemSerdesConfig());
}

// An equal set keeps the child, reads every argument once, notifies nobody and still counts a write;
// any differing argument replaces the child.
TEST_F(ChildrenRecord, EqualArgumentsKeepTheChildAnyDifferenceReplacesIt) {
  struct Case {
    char const* what;
    bool tx, rx;
    SerdesDriveParams params, overrides;
    bool kept;
  };
  Case const cases[] = {
      {"all equal", true, false, p1, p2, true},
      {"tx differs", false, false, p1, p2, false},
      {"rx differs", true, true, p1, p2, false},
      {"params differ", true, false, SerdesDriveParams{1, 2, 4}, p2, false},
      {"overrides differ", true, false, p1, SerdesDriveParams{9, 5, 6}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Zel::Ptr<Holder> fresh = holder();
    Zel::Ptr<Listener> heard(new Listener);
    heard->listenTo(fresh);
    Zel::Ptr<SerdesConfig> const first = fresh->lineSerdesConfigIs(true, false, p1, p2);
    std::uint32_t const reads = first->readCount();
    std::uint32_t const writes = fresh->writeCount();
    heard->calls.clear();
    Zel::Ptr<SerdesConfig> const second = fresh->lineSerdesConfigIs(c.tx, c.rx, c.params, c.overrides);
    EXPECT_EQ(first->readCount(), reads + 4) << "every argument is read through its accessor";
    if (c.kept) {
      EXPECT_EQ(second, first);
      EXPECT_TRUE(heard->calls.empty());
      EXPECT_EQ(fresh->writeCount(), writes + 1);
      EXPECT_EQ(first->parentRaw(), fresh.ptr());
    } else {
      EXPECT_NE(second, first);
      EXPECT_EQ(heard->calls, (std::vector<Zel::AttributeId>{392}));
      EXPECT_EQ(fresh->writeCount(), writes + 2);
      EXPECT_EQ(first->parentRaw(), nullptr) << "the replaced child is detached";
      EXPECT_EQ(second->txPolarityInverted(), c.tx);
      EXPECT_EQ(second->serdesParams(), c.params);
      EXPECT_EQ(fresh->lineSerdesConfig(), second);
    }
  }
}

TEST_F(ChildrenRecord, RemovalDetachesNotifiesAndReturnsTheChild) {
  EXPECT_FALSE(record->lineSerdesConfigDel()) << "nothing to remove";
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_EQ(record->writeCount(), 0u);

  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  listener->calls.clear();
  Zel::Ptr<SerdesConfig> const removed = record->lineSerdesConfigDel();
  EXPECT_EQ(removed, child);
  EXPECT_EQ(removed->parentRaw(), nullptr);
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_EQ(record->writeCount(), 2u);
  EXPECT_EQ(listener->calls, (std::vector<Zel::AttributeId>{392}));
}

TEST_F(ChildrenRecord, FactoryMakesAParentedChildWithoutStoringIt) {
  Zel::Ptr<SerdesConfig> const made = record->newLineSerdesConfig(false, true, p2, p1);
  EXPECT_EQ(made->parentRaw(), record.ptr());
  EXPECT_EQ(made->parentAttrId(), 392);
  EXPECT_TRUE(made->rxPolarityInverted());
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_TRUE(listener->calls.empty());
}

TEST_F(ChildrenRecord, AThrowingReactorDoesNotStopTheChildPass) {
  struct Thrower : Holder::Notifiee {
    std::vector<Zel::AttributeId> exceptions;
    void onLineSerdesConfig() override { throw Zel::RangeException("reactor"); }
    void onNotificationException(Zel::AttributeId id) override { exceptions.push_back(id); }
  };
  Zel::Ptr<Holder> fresh = holder();
  Zel::Ptr<Thrower> first(new Thrower);
  first->isRegisteredNotifieeIs(true);
  first->notifierIs(Zel::Ptr<Zel::PtrInterface const>(fresh));
  Zel::Ptr<Listener> second(new Listener);
  second->listenTo(fresh);
  fresh->lineSerdesConfigIs(true, true, p1, p1);
  EXPECT_EQ(first->exceptions, (std::vector<Zel::AttributeId>{392}));
  EXPECT_EQ(second->calls, (std::vector<Zel::AttributeId>{392}));
  EXPECT_TRUE(fresh->lineSerdesConfig());
}

// A reactor holds its record, so the destructor is watched from the children that outlive it.
TEST(ChildrenDestructor, ChildrenThatOutliveTheRecordAreDetached) {
  Zel::Ptr<SerdesConfig> line;
  Zel::Ptr<SerdesConfig> system;
  {
    Zel::Ptr<Holder> record = holder();
    line = record->lineSerdesConfigIs(true, false, p1, p2);
    system = record->systemSerdesConfigIs(false, false, p1, p2);
  }
  EXPECT_EQ(line->parentRaw(), nullptr);
  EXPECT_EQ(system->parentRaw(), nullptr);
}

// --- reflection -------------------------------------------------------------------------------------

Zel::Ptr<Zel::GenericIf const> boolHandle(bool v) {
  return Zel::Builtin<bool>::_fwkType()->genericIf(&v, false);
}
Zel::Ptr<Zel::GenericIf const> paramsHandle(SerdesDriveParams const& v) {
  return SerdesDriveParams::_fwkType()->genericIf(&v, false);
}
Zel::Ptr<Zel::GenericIf> listOf(Zel::GenericIf::List list) { return Zel::GenericIf::List_::List_Is(std::move(list)); }

Zel::Ptr<Zel::GenericIf> op(Zel::Ptr<Holder::GenericIf_> const& handle, Zel::AttributeId id, int code,
                            Zel::Ptr<Zel::GenericIf> const& value = {}, Zel::Ptr<Zel::GenericIf const> const& key = {}) {
  return handle->attributeOp(Zel::GenericIf::AttributeOp(id, code), key, value);
}

template <class E>
std::string raised(std::function<void()> const& call) {
  try {
    call();
  } catch (E const& e) {
    return e.what();
  } catch (...) {
    return "other exception";
  }
  return "nothing raised";
}

struct ChildrenReflection : ::testing::Test {
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Holder::GenericIf_> handle = Holder::GenericIf_::make(record, false);
};

TEST_F(ChildrenReflection, SetGetAndDeleteThroughTheHandle) {
  Zel::Ptr<Zel::GenericIf> const made =
      op(handle, 393, 128, listOf({boolHandle(true), boolHandle(false), paramsHandle(p1), paramsHandle(p2)}));
  ASSERT_TRUE(made);
  Zel::Ptr<SerdesConfig> const child = record->systemSerdesConfig();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->txPolarityInverted());
  EXPECT_EQ(child->overrideSerdesParams(), p2);
  EXPECT_EQ(made->voidPtrIs(Zel::Ptr<Zel::ZelType const>(SerdesConfig::_fwkType())), child.ptr());

  // The same values keep the child; a change replaces it.
  op(handle, 393, 128, listOf({boolHandle(true), boolHandle(false), paramsHandle(p1), paramsHandle(p2)}));
  EXPECT_EQ(record->systemSerdesConfig(), child);
  op(handle, 393, 128, listOf({boolHandle(true), boolHandle(true), paramsHandle(p1), paramsHandle(p2)}));
  EXPECT_NE(record->systemSerdesConfig(), child);

  Zel::Ptr<Zel::GenericIf> const got = op(handle, 393, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->voidPtrIs(Zel::Ptr<Zel::ZelType const>(SerdesConfig::_fwkType())), record->systemSerdesConfig().ptr());

  Zel::Ptr<SerdesConfig> const before = record->systemSerdesConfig();
  Zel::Ptr<Zel::GenericIf> const removed = op(handle, 393, 129);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->voidPtrIs(Zel::Ptr<Zel::ZelType const>(SerdesConfig::_fwkType())), before.ptr());
  EXPECT_FALSE(record->systemSerdesConfig());
  EXPECT_FALSE(op(handle, 393, 0)) << "an absent child is passed on as null";
}

TEST_F(ChildrenReflection, AConstHandleGivesConstChildHandles) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Holder::GenericIf_> const constant = Holder::GenericIf_::make(record, true);
  Zel::Ptr<Zel::GenericIf> const got = op(constant, 392, 0);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->isConst());
  EXPECT_EQ(raised<Zel::ConstException>([&] { op(constant, 392, 129); }), "attempting to modify a const instance");
  EXPECT_TRUE(record->lineSerdesConfig());
}

// Every argument error names what is wrong and leaves the record's child as it was.
TEST_F(ChildrenReflection, ArgumentErrorsChangeNothing) {
  using List = Zel::GenericIf::List;
  struct Case {
    char const* what;
    std::function<Zel::Ptr<Zel::GenericIf>()> value;
    std::string text;
    bool unknownArg = false;
  };
  Case const cases[] = {
      {"no value", [] { return Zel::Ptr<Zel::GenericIf>(); }, "Zel::GenericIf::List_"},
      {"not a list", [] { return Zel::Ptr<Zel::GenericIf>(const_cast<Zel::GenericIf*>(boolHandle(true).ptr())); },
       "Zel::GenericIf::List_"},
      {"null second item", [] { return listOf(List{boolHandle(true), nullptr, paramsHandle(p1), paramsHandle(p2)}); },
       "rxPolarityInverted"},
      {"short list", [] { return listOf(List{boolHandle(true), boolHandle(true)}); }, "serdesParams"},
      {"empty list", [] { return listOf(List{}); }, "txPolarityInverted"},
      {"wrong type first", [] { return listOf(List{paramsHandle(p1), boolHandle(true), paramsHandle(p1), paramsHandle(p2)}); },
       "SerdesDriveParams"},
      {"five items",
       [] { return listOf(List{boolHandle(true), boolHandle(true), paramsHandle(p1), paramsHandle(p2), boolHandle(true)}); },
       "lineSerdesConfig", true},
  };
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(false, false, p2, p2);
  std::uint32_t const writes = record->writeCount();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Zel::Ptr<Zel::GenericIf> const value = c.value();
    std::string const text = c.unknownArg ? raised<Zel::UnknownArgException>([&] { op(handle, 392, 128, value); })
                                          : raised<Zel::TypeException>([&] { op(handle, 392, 128, value); });
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(record->lineSerdesConfig(), child);
    EXPECT_EQ(record->writeCount(), writes);
  }
}

TEST_F(ChildrenReflection, KeyAndUnsupportedCodesAreRefused) {
  EXPECT_NE(raised<Zel::BadIndexAttrException>([&] { op(handle, 392, 0, {}, boolHandle(true)); }).find("lineSerdesConfig"),
            std::string::npos);
  for (int code : {1, 2, 3, 100, 130}) {
    SCOPED_TRACE(code);
    EXPECT_NE(raised<Zel::Exception>([&] { op(handle, 392, code); }).find("lineSerdesConfig"), std::string::npos);
  }
}

} // namespace
} // namespace childrentest
