// Reflection of the records: a replay delivers every level's notifying attributes in order (one table
// over the records) and redispatches before each reactor; owned children set, read and removed
// through the handle, with the errors of each wrong argument.
#include <support/HolderRecord.h>
#include <support/RecordCases.h>

#include <ChildrenShelf.h>

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Notifiee.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qurveltest;
using Test::Shelf::Shelf;
using Test::Shelf::Tag;

// The message of the exception of kind E that `call` raises. Unlike Zel::Testing::raised, another
// kind reads "other exception" without its message, so that a test that looks for a word in the
// message fails on the wrong kind.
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

template <class Case>
class RecordReflection : public ::testing::Test {};
TYPED_TEST_SUITE(RecordReflection, RecordCases, RecordCaseNames);

// A replay (-1, -2) on the reflection handle delivers every level's notifying attribute.
TYPED_TEST(RecordReflection, ReplayDeliversEveryLevelsAttributes) {
  using Case = TypeParam;
  Zel::Ptr<typename Case::Record> const record = Case::make();
  Zel::Ptr<Zel::GenericIf> const handle = Case::Record::_fwkType()->genericIf_(record.ptr(), true);
  std::vector<Zel::AttributeId> seen;
  Zel::GenericIf::onAttributeHookIs(
      [&](Zel::GenericIf const&, Zel::AttributeId id, Zel::GenericIf const*) { seen.push_back(id); });
  for (Zel::AttributeId pending : {-1, -2}) {
    SCOPED_TRACE(pending);
    seen.clear();
    Zel::NotificationGate::deliver(*handle, pending);
    EXPECT_EQ(seen.size(), Case::replayedAttributes);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
  Zel::NotificationGate::reset();
  Zel::GenericIf::onAttributeHookIs(nullptr);
}

// A handle made from an object of another class holds no record: every request on an own attribute,
// a get, a set or a delete, raises the type error with the record's class name, and reads nothing.
TYPED_TEST(RecordReflection, AHandleOnNoRecordRefusesEveryOwnAttribute) {
  using Case = TypeParam;
  using Op = Zel::GenericIf::AttributeOp;
  Zel::Ptr<SerdesConfig> const other(new SerdesConfig(true, false, p1, p2));
  Zel::Ptr<Zel::GenericIf> const handle = Case::Record::_fwkType()->genericIf_(other.ptr(), false);
  ASSERT_TRUE(handle);
  for (auto const& a : Case::own()) {
    for (int code : {int(Op::get), int(Op::set), int(Op::del)}) {
      SCOPED_TRACE(std::string(a.name) + " " + std::to_string(code));
      EXPECT_EQ(raised<Zel::TypeException>([&] { handle->attributeOp(Op(a.id, code), {}, {}); }),
                Case::Record::zelBareName);
    }
  }
}

TYPED_TEST(RecordReflection, ReplayRedispatchesOncePerReactor) {
  using Case = TypeParam;
  Zel::Ptr<typename Case::Record> const record = Case::make();
  Zel::Ptr<Zel::GenericIf> const handle = Case::Record::_fwkType()->genericIf_(record.ptr(), true);
  Zel::NotificationGate::deliver(*handle, -1);
  EXPECT_EQ(handle->redispatchCalls(), Case::replayedAttributes);
  Zel::NotificationGate::reset();
}

// A handle that counts its activity-state lookups.
struct CountingHandle : Holder::GenericIf_ {
  using Holder::GenericIf_::GenericIf_;
  Zel::ActivitySm* actsm() override {
    ++lookups;
    return Holder::GenericIf_::actsm();
  }
  unsigned long lookups = 0;
};

// A replay takes the activity state once and redispatches it before each reactor, in identifier
// order.
TEST(HolderReplay, EachReactorOfAReplayIsRedispatchedFirst) {
  for (Zel::AttributeId pending : {-1, -2}) {
    SCOPED_TRACE(pending);
    Zel::Ptr<Holder> const record = holder();
    Zel::Ptr<CountingHandle> const handle(new CountingHandle(record, true));
    handle->hasNotificationActiveIs(true);
    std::vector<std::pair<Zel::AttributeId, unsigned long>> seen;
    Zel::GenericIf::onAttributeHookIs([&](Zel::GenericIf const& h, Zel::AttributeId id, Zel::GenericIf const*) {
      seen.emplace_back(id, h.redispatchCalls());
    });
    Zel::NotificationGate::deliver(*handle, pending);
    Zel::GenericIf::onAttributeHookIs(nullptr);
    EXPECT_EQ(seen, (std::vector<std::pair<Zel::AttributeId, unsigned long>>{{391, 1}, {392, 2}, {393, 3}}));
    EXPECT_EQ(handle->redispatchCalls(), 3u);
    EXPECT_EQ(handle->lookups, 1u + 3u) << "one for the replay, one in each reactor";
  }
  Zel::NotificationGate::reset();
}

// --- owned children ---------------------------------------------------------------------------------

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

struct ChildReflection : ::testing::Test {
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Holder::GenericIf_> handle = Holder::GenericIf_::make(record, false);
};

TEST_F(ChildReflection, SetGetAndDeleteThroughTheHandle) {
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

TEST_F(ChildReflection, AConstHandleGivesConstChildHandles) {
  record->lineSerdesConfigIs(true, false, p1, p2);
  Zel::Ptr<Holder::GenericIf_> const constant = Holder::GenericIf_::make(record, true);
  Zel::Ptr<Zel::GenericIf> const got = op(constant, 392, 0);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->isConst());
  EXPECT_EQ(raised<Zel::ConstException>([&] { op(constant, 392, 129); }), "attempting to modify a const instance");
  EXPECT_TRUE(record->lineSerdesConfig());
}

// Every argument error names what is wrong and leaves the record's child as it was.
TEST_F(ChildReflection, ArgumentErrorsChangeNothing) {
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

TEST_F(ChildReflection, KeyAndUnsupportedCodesAreRefused) {
  EXPECT_NE(raised<Zel::BadIndexAttrException>([&] { op(handle, 392, 0, {}, boolHandle(true)); }).find("lineSerdesConfig"),
            std::string::npos);
  for (int code : {1, 2, 3, 100, 130}) {
    SCOPED_TRACE(code);
    EXPECT_NE(raised<Zel::Exception>([&] { op(handle, 392, code); }).find("lineSerdesConfig"), std::string::npos);
  }
}

TEST(GeneratedChildren, ReflectionOnAGeneratedChild) {
  Zel::Ptr<Shelf> shelf(new Shelf(Zel::Name("s"), 2));
  Zel::Ptr<Zel::GenericIf> const handle = Zel::ZelType::genericIf(shelf.ptr(), false);
  ASSERT_TRUE(handle);
  std::uint16_t const weight = 9;
  Zel::Name const name("w");
  Zel::GenericIf::List list;
  list.push(Zel::Builtin<Zel::Name>::_fwkType()->genericIf(&name, false));
  list.push(Zel::Builtin<unsigned short>::_fwkType()->genericIf(&weight, false));
  Zel::Ptr<Zel::GenericIf> const made = handle->attributeOp(Zel::GenericIf::AttributeOp(389, 128), {},
                                                        Zel::GenericIf::List_::List_Is(list));
  ASSERT_TRUE(shelf->tag());
  EXPECT_EQ(shelf->tag()->weight(), 9);
  EXPECT_EQ(shelf->tag()->name(), Zel::Name("w"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Tag::_fwkType())), shelf->tag().ptr());
}

// An entity reference through the handle: a get hands out the referee's own handle, a set takes a
// handle on an entity of the referenced class and nothing else, a null one clears; any other code is
// refused. A refused set leaves the reference as it was.
TEST(ReferenceReflection, SetGetAndClearThroughTheReferencedType) {
  using Op = Zel::GenericIf::AttributeOp;
  Zel::Ptr<Bcm84328Config> const record = bcm84328Config();
  auto const handle = Bcm84328Config::GenericIf_::make(record, false);
  auto const reactor = reactorOn<Bcm84328ConfigCase::Reactor>(record);
  auto const call = [&](int code, Zel::Ptr<Zel::GenericIf> const& value) {
    return handle->attributeOp(Op(397, code), {}, value);
  };
  Zel::Ptr<RegisterGpo> const sticky = RegisterGpo::registerGpoIs("sticky2");
  // An entity of a class without a handle of its own is reached through the entity base's handle.
  auto const entityHandle = [](Zel::Ptr<Zel::Entity> const& entity) {
    return Zel::Ptr<Zel::GenericIf>(Zel::GenericIfEntity::GenericIfEntityIs(entity, true));
  };
  Zel::Ptr<Zel::GenericIf> const stickyHandle = entityHandle(Zel::Ptr<Zel::Entity>(sticky));

  EXPECT_FALSE(call(Op::get, {})) << "nothing referred to";
  EXPECT_FALSE(call(Op::set, stickyHandle));
  EXPECT_EQ(record->interruptSticky(), sticky);
  Zel::Ptr<Zel::GenericIf> const got = call(Op::get, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->voidPtrIs(Zel::Ptr<Zel::ZelType const>(RegisterGpo::_fwkType())), sticky.ptr());

  struct Refused {
    char const* what;
    int code;
    Zel::Ptr<Zel::GenericIf> value;
  };
  Zel::Ptr<Fru::Gpo> const other = Fru::Gpo::gpoIs("gpo2");
  bool const yes = true;
  Refused const refused[] = {
      {"an entity of another class", Op::set, entityHandle(Zel::Ptr<Zel::Entity>(other))},
      {"a record", Op::set, Zel::Ptr<Zel::GenericIf>(Bcm84328Config::GenericIf_::make(bcm84328Config("b"), false))},
      {"a value", Op::set, Zel::Builtin<bool>::_fwkType()->genericIf(&yes, false)},
      {"deletion", Op::del, {}},
  };
  for (Refused const& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(call(c.code, c.value), Zel::Exception);
    EXPECT_EQ(record->interruptSticky(), sticky);
  }

  reactor->calls.clear();
  EXPECT_FALSE(call(Op::set, {}));
  EXPECT_FALSE(record->interruptSticky());
  EXPECT_EQ(reactor->calls, std::vector<Zel::AttributeId>{397});
}

} // namespace

namespace {

using Op = Zel::GenericIf::AttributeOp;

// "Kind: operand" of what a reflection request raises.
template <class Run>
std::string refusal(Run&& run) {
  try {
    run();
  } catch (Zel::ConstException const&) {
    return "const";
  } catch (Zel::OpNotSupportedException const& e) {
    return "not supported: " + e.operand() + " " + std::to_string(e.opId());
  } catch (Zel::BadIndexAttrException const& e) {
    return "bad index: " + e.message();
  } catch (Zel::TypeException const& e) {
    return "type: " + e.message();
  }
  return "nothing";
}

Zel::Ptr<Zel::GenericIf> u8Handle(std::uint8_t v) { return Zel::Builtin<unsigned char>::_fwkType()->genericIf(&v, false); }

// The configuration record's own attributes by identifier: a temperature reads and sets as a
// Units::Celsius handle, a sensor reference through the sensor's own handle, and a handle of
// another entity fails in that handle's own type test.
TEST(TenGBaseTReflection, TheConfigurationsTemperaturesAndSensorByIdentifier) {
  Zel::Ptr<Bcm10GBaseTConfig> const record = tenGConfig();
  Zel::Ptr<Zel::GenericIf> const handle = Bcm10GBaseTConfig::_fwkType()->genericIf_(record.ptr(), false);
  Zel::Ptr<Zel::GenericIf> const lower = handle->attributeOp(Op(394, Op::get), nullptr, nullptr);
  EXPECT_EQ(*static_cast<Units::Celsius const*>(lower->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Units::Celsius::_fwkType()))),
            Units::Celsius(1.0));
  Units::Celsius const hot(99.5);
  EXPECT_FALSE(handle->attributeOp(Op(395, Op::set), nullptr, Units::Celsius::_fwkType()->genericIf(&hot, false)));
  EXPECT_EQ(record->upperTempBound(), hot);

  Zel::Ptr<TempSensorConfig> const sensor = TempSensorConfig::tempSensorConfigIs("ts4");
  // The stand-in sensor's type object makes no handles of its own: an entity handle stands for it.
  Zel::Ptr<Zel::GenericIf> const sensorHandle = Zel::GenericIfEntity::GenericIfEntityIs(Zel::Ptr<Zel::Entity>(sensor), false);
  EXPECT_FALSE(handle->attributeOp(Op(398, Op::set), nullptr, sensorHandle));
  EXPECT_EQ(record->tempSensorConfig(), sensor);
  Zel::Ptr<Zel::GenericIf> const got = handle->attributeOp(Op(398, Op::get), nullptr, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->voidPtrIs(Zel::Ptr<Zel::ZelType const>(TempSensorConfig::_fwkType())), sensor.ptr());
  EXPECT_EQ(handle->attributeId(Zel::String8("upperTempBound")), 395);
  EXPECT_EQ(handle->attributeId(Zel::String8("preEmphaisis")), 391);

  Zel::Ptr<Bcm10GBaseTStatus> const other = tenGStatus();
  Zel::Ptr<Zel::GenericIf> const otherHandle = Bcm10GBaseTStatus::_fwkType()->genericIf_(other.ptr(), false);
  Zel::Ptr<Zel::GenericIf> const constant = Bcm10GBaseTConfig::_fwkType()->genericIf_(record.ptr(), true);
  struct Case {
    Zel::Ptr<Zel::GenericIf> on;
    Op op;
    Zel::Ptr<Zel::GenericIf const> key;
    Zel::Ptr<Zel::GenericIf> value;
    std::string expected;
  };
  std::vector<Case> const cases = {
      {handle, Op(398, Op::set), nullptr, otherHandle, "type: Bcm10GBaseTStatus"},
      {handle, Op(389, Op::set), nullptr, u8Handle(1), "not supported: mdiPairMap 128"},
      {handle, Op(387, 129), nullptr, u8Handle(1), "not supported: fapId 129"},
      {handle, Op(397, Op::get), u8Handle(0), nullptr, "bad index: busId"},
      {handle, Op(387, Op::set), nullptr, nullptr, "type: fapId"},
      {constant, Op(394, Op::set), nullptr, Units::Celsius::_fwkType()->genericIf(&hot, false), "const"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(refusal([&] { c.on->attributeOp(c.op, c.key, c.value); }), c.expected);
    EXPECT_EQ(record->tempSensorConfig(), sensor);
    EXPECT_EQ(record->fapId(), 0u);
  }
  // A null value empties the reference.
  EXPECT_FALSE(handle->attributeOp(Op(398, Op::set), nullptr, nullptr));
  EXPECT_FALSE(record->tempSensorConfig());
}

// A handle on no record refuses the own identifiers with the record's bare name.
TEST(TenGBaseTReflection, AHandleOnNoRecordRefusesTheOwnIdentifiers) {
  Zel::Ptr<Zel::GenericIf> const config = Bcm10GBaseTConfig::_fwkType()->genericIf_(nullptr, false);
  Zel::Ptr<Zel::GenericIf> const status = Bcm10GBaseTStatus::_fwkType()->genericIf_(nullptr, false);
  for (Zel::AttributeId id : {386, 387, 394, 398}) {
    EXPECT_EQ(refusal([&] { config->attributeOp(Op(id, Op::get), nullptr, nullptr); }), "type: Bcm10GBaseTConfig") << id;
  }
  for (Zel::AttributeId id : {386, 396, 397, 400}) {
    EXPECT_EQ(refusal([&] { status->attributeOp(Op(id, Op::get), nullptr, nullptr); }), "type: Bcm10GBaseTStatus") << id;
  }
}

} // namespace
