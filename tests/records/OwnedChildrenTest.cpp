// Owned children as a member kind of a record: the child mutator (an equal child kept, any other
// replacing it), removal, the factory, the destructor, the mutator as the one road the reader and
// reflection take; the members the generator writes for children made from arguments and from a
// name, and children that travel between the two ends of a connection.
#include <support/HolderRecord.h>

#include <ChildrenShelf.h>

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace qurveltest;
using Test::Shelf::Shelf;
using Test::Shelf::Tag;
using Zel::StreamAdapter;

using OwnedChildren = HolderRecord;
using OwnedChildrenOnLog = HolderLog;

// The first set has nothing to compare with, so it stores and is heard: one write counted, one
// notification under 392, which is also the id the child reports as its place in the parent.
TEST_F(OwnedChildren, FirstSetMakesAChildOwnedByTheRecord) {
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  EXPECT_EQ(record->lineSerdesConfig(), child);
  // The child's link to its parent is a raw pointer, so the record has to clear it whenever the
  // two part; the removal, replacement and destructor tests below check that.
  EXPECT_EQ(child->parentRaw(), record.ptr());
  EXPECT_EQ(child->parentAttrId(), 392);
  EXPECT_EQ(record->writeCount(), 1u);
  EXPECT_EQ(listener->calls, (std::vector<Zel::AttributeId>{392}));
  // Line and system children are separate attributes: setting one leaves the other empty.
  EXPECT_FALSE(record->systemSerdesConfig());
}

// An equal set keeps the child, reads every argument once, notifies nobody and still counts a write;
// any differing argument replaces the child.
TEST_F(OwnedChildren, EqualArgumentsKeepTheChildAnyDifferenceReplacesIt) {
  struct Case {
    char const* what;
    bool tx, rx;
    SerdesDriveParams params, overrides;
    bool kept;
  };
  // Each row after the first changes one argument of the base call (true, false, p1, p2), so a
  // comparison that skipped that argument would keep the child and fail its row.
  Case const cases[] = {
      {"all equal", true, false, p1, p2, true},
      {"tx differs", false, false, p1, p2, false},
      {"rx differs", true, true, p1, p2, false},
      {"params differ", true, false, SerdesDriveParams{1, 2, 4}, p2, false},
      {"overrides differ", true, false, p1, SerdesDriveParams{9, 5, 6}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record and listener per row, so no row starts from the child or the counts that the
    // row before left.
    Zel::Ptr<Holder> fresh = holder();
    Zel::Ptr<Listener> heard(new Listener);
    heard->listenTo(fresh);
    // Holding the first child in a Ptr keeps it alive after a replacement; its address cannot be
    // reused, so the pointer comparisons below really tell two children apart.
    Zel::Ptr<SerdesConfig> const first = fresh->lineSerdesConfigIs(true, false, p1, p2);
    // Baselines are taken after the first set, so the checks see only what the second call adds.
    std::uint32_t const reads = first->readCount();
    std::uint32_t const writes = fresh->writeCount();
    heard->calls.clear();
    Zel::Ptr<SerdesConfig> const second = fresh->lineSerdesConfigIs(c.tx, c.rx, c.params, c.overrides);
    // Four reads are expected in the replacing rows too: with tx different the answer is known
    // after one read, yet rx, params and overrides are still read. A comparison that stopped early
    // would give 1 here.
    EXPECT_EQ(first->readCount(), reads + 4) << "every argument is read through its accessor";
    if (c.kept) {
      EXPECT_EQ(second, first);
      EXPECT_TRUE(heard->calls.empty());
      // A kept child costs one write and a replaced one two, so the write count tells the outcomes
      // apart, though it does not count notifications.
      EXPECT_EQ(fresh->writeCount(), writes + 1);
      EXPECT_EQ(first->parentRaw(), fresh.ptr());
    } else {
      EXPECT_NE(second, first);
      // Listeners hear a replacement once, not once for the old child going and again for the new
      // one.
      EXPECT_EQ(heard->calls, (std::vector<Zel::AttributeId>{392}));
      EXPECT_EQ(fresh->writeCount(), writes + 2);
      EXPECT_EQ(first->parentRaw(), nullptr) << "the replaced child is detached";
      EXPECT_EQ(second->txPolarityInverted(), c.tx);
      EXPECT_EQ(second->serdesParams(), c.params);
      EXPECT_EQ(fresh->lineSerdesConfig(), second);
    }
  }
}

TEST_F(OwnedChildren, RemovalDetachesNotifiesAndReturnsTheChild) {
  // Removing from an empty attribute is allowed: it returns null and leaves both the listeners and
  // the write count alone.
  EXPECT_FALSE(record->lineSerdesConfigDel()) << "nothing to remove";
  EXPECT_TRUE(listener->calls.empty());
  EXPECT_EQ(record->writeCount(), 0u);

  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfigIs(true, false, p1, p2);
  listener->calls.clear();
  // The caller receives the removed child and may go on using it; only its tie to the record is
  // gone.
  Zel::Ptr<SerdesConfig> const removed = record->lineSerdesConfigDel();
  EXPECT_EQ(removed, child);
  EXPECT_EQ(removed->parentRaw(), nullptr);
  EXPECT_FALSE(record->lineSerdesConfig());
  // One write for the set and one for the removal.
  EXPECT_EQ(record->writeCount(), 2u);
  // A removal is heard under the same id as a set, so a reactor has to look at the record to learn
  // which one happened.
  EXPECT_EQ(listener->calls, (std::vector<Zel::AttributeId>{392}));
}

TEST_F(OwnedChildren, FactoryMakesAParentedChildWithoutStoringIt) {
  // rx is true here, unlike in the other tests' usual arguments, so the accessor check below shows
  // that the factory passes its arguments through in order.
  Zel::Ptr<SerdesConfig> const made = record->newLineSerdesConfig(false, true, p2, p1);
  // The factory already sets parent and attribute id, so having a parent does not mean that the
  // record stores the child.
  EXPECT_EQ(made->parentRaw(), record.ptr());
  EXPECT_EQ(made->parentAttrId(), 392);
  EXPECT_TRUE(made->rxPolarityInverted());
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_TRUE(listener->calls.empty());
}

TEST_F(OwnedChildren, AThrowingReactorDoesNotStopTheChildPass) {
  // Throws from the child's reaction and records the id handed to the exception hook, which shows
  // that the pass caught the exception and reported it to the reactor that threw.
  struct Thrower : Holder::Notifiee {
    std::vector<Zel::AttributeId> exceptions;
    void onLineSerdesConfig() override { throw Zel::RangeException("reactor"); }
    void onNotificationException(Zel::AttributeId id) override { exceptions.push_back(id); }
  };
  Zel::Ptr<Holder> fresh = holder();
  // Attached ahead of the plain listener, so a pass that runs in order of attachment meets the
  // throw first.
  Zel::Ptr<Thrower> first(new Thrower);
  first->isRegisteredNotifieeIs(true);
  first->notifierIs(Zel::Ptr<Zel::PtrInterface const>(fresh));
  Zel::Ptr<Listener> second(new Listener);
  second->listenTo(fresh);
  fresh->lineSerdesConfigIs(true, true, p1, p1);
  EXPECT_EQ(first->exceptions, (std::vector<Zel::AttributeId>{392}));
  EXPECT_EQ(second->calls, (std::vector<Zel::AttributeId>{392}));
  // The throw does not undo the set: the child stays stored.
  EXPECT_TRUE(fresh->lineSerdesConfig());
}

// A reactor holds its record, so the destructor is watched from the children that outlive it.
TEST_F(OwnedChildren, ChildrenThatOutliveTheRecordAreDetached) {
  // Declared outside the inner block so that these references outlive the record made there.
  Zel::Ptr<SerdesConfig> line;
  Zel::Ptr<SerdesConfig> system;
  {
    // This local hides the fixture's record; leaving the block drops the reference that the test
    // holds.
    Zel::Ptr<Holder> record = holder();
    line = record->lineSerdesConfigIs(true, false, p1, p2);
    system = record->systemSerdesConfigIs(false, false, p1, p2);
  }
  // Without the detaching these would still be the address of a destroyed record.
  EXPECT_EQ(line->parentRaw(), nullptr);
  EXPECT_EQ(system->parentRaw(), nullptr);
}

// A record whose child mutator is overridden, as a record built on a stand-in base may do.
struct OverridingHolder : Holder {
  OverridingHolder() : Holder(Zel::Name("over"), 7) {}
  // Counts the call, then delegates to the base mutator, which does the storing; without that the
  // child checks in the test below would find nothing.
  Zel::ValidPtr<SerdesConfig> lineSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                 SerdesDriveParams const& overrides) override {
    ++calls;
    return Holder::lineSerdesConfigIs(tx, rx, params, overrides);
  }
  int calls = 0;
};

TEST_F(OwnedChildrenOnLog, TheReaderAndReflectionGoThroughTheRecordsChildMutator) {
  Zel::Ptr<OverridingHolder> const record(new OverridingHolder);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter =
      record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
  record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);

  Zel::Testing::CapturedOut captured;
  // A child record for attribute 392 written by hand: the four creation arguments in the mutator's
  // order, then the child's identifier. 0x4243 has bit 0 set, which marks an assigned identifier.
  captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{5, 392, 1, 0, Zel::NboAttrLog::MsgHeader::childAuxWord, 0});
  captured.out << Zel::Connection::Out::beginToken << true << false << p1 << p2 << Zel::EntityId(0x4243u)
               << Zel::Connection::Out::endToken;
  Zel::Ptr<Zel::NboAttrLog::In> const input = pair.outA->reverseLog();
  input->feed(captured.bytes.data(), captured.bytes.size());
  input->frameBegin();
  // The null stream makes the reader take the value from the connection's own input and apply it.
  // Given an explicit stream, it would consume the value, keep the record and write back the local
  // one, and the mutator would not be counted.
  adapter->handleAttrDeserialization(392, {}, 0, Zel::Ptr<Zel::NboAttrLog::In>());
  input->frameEnd();
  EXPECT_EQ(record->calls, 1) << "the received child";
  ASSERT_TRUE(record->lineSerdesConfig());

  Zel::Ptr<Holder::GenericIf_> const handle = Holder::GenericIf_::make(record, false);
  // Used for both tx and rx: the received child had rx false, so the arguments differ and the last
  // check can tell the child set through reflection from the received one.
  bool const yes = true;
  Zel::GenericIf::List list;
  // The list is positional: tx, rx, params, overrides, as the mutator declares them.
  list.push(Zel::Builtin<bool>::_fwkType()->genericIf(&yes, false));
  list.push(Zel::Builtin<bool>::_fwkType()->genericIf(&yes, false));
  list.push(SerdesDriveParams::_fwkType()->genericIf(&p1, false));
  list.push(SerdesDriveParams::_fwkType()->genericIf(&p2, false));
  handle->attributeOp(Zel::GenericIf::AttributeOp(392, 128), {}, Zel::GenericIf::List_::List_Is(list));
  EXPECT_EQ(record->calls, 2) << "the child set through reflection";
  EXPECT_TRUE(record->lineSerdesConfig()->rxPolarityInverted());
}

// --- generated children (schemas/ChildrenShelf.schema) ----------------------------------------------

// A child made from a name takes it by value, as the record's constructor does; value types go by
// reference.
static_assert(std::is_same_v<decltype(&Shelf::tagIs), Zel::ValidPtr<Tag> (Shelf::*)(Zel::Name, std::uint16_t)>);
// The factory takes the mutator's arguments but returns a Ptr where the mutator returns a
// ValidPtr.
static_assert(std::is_same_v<decltype(&Shelf::newTag), Zel::Ptr<Tag> (Shelf::*)(Zel::Name, std::uint16_t)>);
static_assert(std::is_same_v<decltype(&Shelf::lineIs),
                             Zel::ValidPtr<SerdesConfig> (Shelf::*)(bool, bool, SerdesDriveParams const&,
                                                                    SerdesDriveParams const&)>);

TEST(GeneratedChildren, MembersOfTheChildAttributes) {
  Zel::Ptr<Shelf> shelf(new Shelf(Zel::Name("s"), 2));
  EXPECT_FALSE(shelf->line());
  Zel::Ptr<Tag> const tag = shelf->tagIs(Zel::Name("t"), 300);
  EXPECT_EQ(tag->name(), Zel::Name("t"));
  EXPECT_EQ(tag->weight(), 300);
  EXPECT_EQ(tag->parentRaw(), shelf.ptr());
  EXPECT_EQ(tag->parentAttrId(), 389);
  EXPECT_EQ(shelf->tagIs(Zel::Name("t"), 300), tag) << "equal name and weight keep the child";
  // Only the name differs, so a comparison of the weight alone would wrongly keep the tag.
  EXPECT_NE(shelf->tagIs(Zel::Name("u"), 300), tag) << "the name is a creation argument too";

  Zel::Ptr<SerdesConfig> const made = shelf->newLine(true, false, p1, p2);
  EXPECT_EQ(made->parentAttrId(), 388);
  EXPECT_FALSE(shelf->line());
  EXPECT_TRUE(shelf->lineIs(true, false, p1, p2));
  EXPECT_TRUE(shelf->lineDel());
  EXPECT_FALSE(shelf->line());

  EXPECT_EQ(shelf->attributeString(388), Zel::String8("line"));
  EXPECT_EQ(shelf->attributeString(389), Zel::String8("tag"));
}

// Two shelves mounted on the two ends of one connection: a child made on one end is made on the
// other, bound to the same identifier, and its own changes follow it there.
struct GeneratedChildrenPair : ::testing::Test {
  // Members are built in this order and destroyed in reverse: the policy is in place before the
  // connection exists and outlasts it, and the adapter references go before the shelves and the
  // pair.
  Zel::Testing::PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
  Zel::Ptr<Shelf> a{new Shelf(Zel::Name("s"), 1)};
  Zel::Ptr<Shelf> b{new Shelf(Zel::Name("s"), 1)};
  Zel::Ptr<Zel::StreamAdapter> adapterA;
  Zel::Ptr<Zel::StreamAdapter> adapterB;

  void SetUp() override {
    Zel::ZelType::typeNodeIs(Shelf::_fwkType(), Zel::Name(Shelf::zelFullName));
    adapterA = pair.a->mountIs(Zel::Ptr<Zel::Entity>(a));
    adapterB = pair.b->mountIs(Zel::Ptr<Zel::Entity>(b));
    // Carries across whatever the mounts wrote, so that a test starts with both ends mounted and
    // its own changes follow.
    pair.pump();
  }
};

TEST_F(GeneratedChildrenPair, AChildTravelsAndThenChangesThroughItsOwnAdapter) {
  a->lineIs(true, false, p1, p2);
  pair.pump();
  // Held from here to the end of the test, so the later checks look at this very object and not at
  // whatever b stores by then.
  Zel::Ptr<SerdesConfig> const copy = b->line();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->txPolarityInverted());
  EXPECT_EQ(copy->overrideSerdesParams(), p2);

  // A child's adapter is looked up by the output it writes to: outA for the original, outB for the
  // copy.
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const sent =
      a->line()->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA));
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const received =
      copy->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outB));
  ASSERT_TRUE(sent);
  ASSERT_TRUE(received);
  EXPECT_EQ(sent->entityId(), received->entityId());

  // Changes the child and not the shelf, so the value has to travel under the child's own
  // identifier.
  a->line()->overrideAttenuationIs(true);
  pair.pump();
  EXPECT_TRUE(copy->overrideAttenuation()) << "the child's own record reached the copy";

  // The lookups keep nothing per child.
  auto* shelfAdapter = dynamic_cast<Shelf::ZelNboAttrLogSa*>(adapterA.ptr());
  ASSERT_NE(shelfAdapter, nullptr);
  // Null although the child does have an adapter, as the lookup through the child above showed;
  // code that needs it has to ask the child, not the shelf's adapter.
  EXPECT_FALSE(shelfAdapter->lineNboAttrLogAdapter(Zel::Ptr<SerdesConfig const>(a->line())));

  a->lineDel();
  pair.pump();
  EXPECT_FALSE(b->line());
}

TEST_F(GeneratedChildrenPair, ANamedChildRecordTravels) {
  // The note is set before anything is pumped and is not a creation argument, so it has to reach
  // the other end in addition to the name and weight that make the tag there.
  a->tagIs(Zel::Name("n"), 12)->noteIs(4);
  pair.pump();
  ASSERT_TRUE(b->tag());
  EXPECT_EQ(b->tag()->name(), Zel::Name("n"));
  EXPECT_EQ(b->tag()->weight(), 12);
  EXPECT_EQ(b->tag()->note(), 4);
}

} // namespace
