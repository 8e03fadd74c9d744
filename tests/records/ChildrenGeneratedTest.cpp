// Generated records with owned children (schemas/ChildrenShelf.schema): a child made from value
// types of an imported module and a child record of the same module made from a name. The members
// the generator writes, and a child that travels between two ends of a connection and keeps
// travelling through its own adapter afterwards.
#include <ChildrenShelf.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;
using Test::Shelf::Shelf;
using Test::Shelf::Tag;
using Zel::Ptr;

SerdesDriveParams const p1{1, 2, 3};
SerdesDriveParams const p2{4, 5, 6};

// A child made from a name takes it by value, as the record's constructor does; value types go by
// reference.
static_assert(std::is_same_v<decltype(&Shelf::tagIs), Zel::ValidPtr<Tag> (Shelf::*)(Zel::Name, std::uint16_t)>);
static_assert(std::is_same_v<decltype(&Shelf::newTag), Ptr<Tag> (Shelf::*)(Zel::Name, std::uint16_t)>);
static_assert(std::is_same_v<decltype(&Shelf::lineIs),
                             Zel::ValidPtr<SerdesConfig> (Shelf::*)(bool, bool, SerdesDriveParams const&,
                                                                    SerdesDriveParams const&)>);

TEST(ChildrenGenerated, MembersOfTheChildAttributes) {
  Ptr<Shelf> shelf(new Shelf(Zel::Name("s"), 2));
  EXPECT_FALSE(shelf->line());
  Ptr<Tag> const tag = shelf->tagIs(Zel::Name("t"), 300);
  EXPECT_EQ(tag->name(), Zel::Name("t"));
  EXPECT_EQ(tag->weight(), 300);
  EXPECT_EQ(tag->parentRaw(), shelf.ptr());
  EXPECT_EQ(tag->parentAttrId(), 389);
  EXPECT_EQ(shelf->tagIs(Zel::Name("t"), 300), tag) << "equal name and weight keep the child";
  EXPECT_NE(shelf->tagIs(Zel::Name("u"), 300), tag) << "the name is a creation argument too";

  Ptr<SerdesConfig> const made = shelf->newLine(true, false, p1, p2);
  EXPECT_EQ(made->parentAttrId(), 388);
  EXPECT_FALSE(shelf->line());
  EXPECT_TRUE(shelf->lineIs(true, false, p1, p2));
  EXPECT_TRUE(shelf->lineDel());
  EXPECT_FALSE(shelf->line());

  EXPECT_EQ(shelf->attributeString(388), Zel::String8("line"));
  EXPECT_EQ(shelf->attributeString(389), Zel::String8("tag"));
}

TEST(ChildrenGenerated, ReflectionOnAGeneratedChild) {
  Ptr<Shelf> shelf(new Shelf(Zel::Name("s"), 2));
  Ptr<Zel::GenericIf> const handle = Zel::ZelType::genericIf(shelf.ptr(), false);
  ASSERT_TRUE(handle);
  std::uint16_t const weight = 9;
  Zel::Name const name("w");
  Zel::GenericIf::List list;
  list.push(Zel::Builtin<Zel::Name>::_fwkType()->genericIf(&name, false));
  list.push(Zel::Builtin<unsigned short>::_fwkType()->genericIf(&weight, false));
  Ptr<Zel::GenericIf> const made = handle->attributeOp(Zel::GenericIf::AttributeOp(389, 128), {},
                                                        Zel::GenericIf::List_::List_Is(list));
  ASSERT_TRUE(shelf->tag());
  EXPECT_EQ(shelf->tag()->weight(), 9);
  EXPECT_EQ(shelf->tag()->name(), Zel::Name("w"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->voidPtrIs(Ptr<Zel::ZelType const>(Tag::_fwkType())), shelf->tag().ptr());
}

// Two shelves mounted on the two ends of one connection: a child made on one end is made on the
// other, bound to the same identifier, and its own changes follow it there.
struct ChildrenGeneratedPair : ::testing::Test {
  Zel::Testing::PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
  Ptr<Shelf> a{new Shelf(Zel::Name("s"), 1)};
  Ptr<Shelf> b{new Shelf(Zel::Name("s"), 1)};
  Ptr<Zel::StreamAdapter> adapterA;
  Ptr<Zel::StreamAdapter> adapterB;

  void SetUp() override {
    Zel::ZelType::typeNodeIs(Shelf::_fwkType(), Zel::Name(Shelf::zelFullName));
    adapterA = pair.a->mountIs(Ptr<Zel::Entity>(a));
    adapterB = pair.b->mountIs(Ptr<Zel::Entity>(b));
    pair.pump();
  }
};

TEST_F(ChildrenGeneratedPair, AChildTravelsAndThenChangesThroughItsOwnAdapter) {
  a->lineIs(true, false, p1, p2);
  pair.pump();
  Ptr<SerdesConfig> const copy = b->line();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->txPolarityInverted());
  EXPECT_EQ(copy->overrideSerdesParams(), p2);

  Ptr<Zel::Entity::ZelNboAttrLogSa> const sent = a->line()->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.outA));
  Ptr<Zel::Entity::ZelNboAttrLogSa> const received = copy->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.outB));
  ASSERT_TRUE(sent);
  ASSERT_TRUE(received);
  EXPECT_EQ(sent->entityId(), received->entityId());

  a->line()->overrideAttenuationIs(true);
  pair.pump();
  EXPECT_TRUE(copy->overrideAttenuation()) << "the child's own record reached the copy";

  // The lookups keep nothing per child.
  auto* shelfAdapter = dynamic_cast<Shelf::ZelNboAttrLogSa*>(adapterA.ptr());
  ASSERT_NE(shelfAdapter, nullptr);
  EXPECT_FALSE(shelfAdapter->lineNboAttrLogAdapter(Ptr<SerdesConfig const>(a->line())));

  a->lineDel();
  pair.pump();
  EXPECT_FALSE(b->line());
}

TEST_F(ChildrenGeneratedPair, ANamedChildRecordTravels) {
  a->tagIs(Zel::Name("n"), 12)->noteIs(4);
  pair.pump();
  ASSERT_TRUE(b->tag());
  EXPECT_EQ(b->tag()->name(), Zel::Name("n"));
  EXPECT_EQ(b->tag()->weight(), 12);
  EXPECT_EQ(b->tag()->note(), 4);
}

} // namespace
