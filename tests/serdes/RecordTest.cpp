// The record: constructor arguments, the one mutator and its notification pass, the reactor list.
#include "Serdes.h"

#include <gtest/gtest.h>

namespace {

using namespace Zel;
using namespace serdestest;

TEST(SerdesRecord, ConstructorKeepsItsArgumentsAndCountsReads) {
  // The two flags differ and so do the two triples, so a constructor that mixed up either pair
  // would fail here.
  Ptr<SerdesConfig> const record = serdes(true, false, {1, 2, 3}, {0xffff, 0, 7});
  EXPECT_TRUE(record->txPolarityInverted());
  EXPECT_FALSE(record->rxPolarityInverted());
  EXPECT_EQ(record->serdesParams(), SerdesDriveParams(1, 2, 3));
  EXPECT_EQ(record->overrideSerdesParams(), SerdesDriveParams(0xffff, 0, 7));
  EXPECT_FALSE(record->overrideAttenuation());
  // The five getters above count one read each; a getter call added before this line would raise
  // the number.
  EXPECT_EQ(record->readCount(), 5u);
  EXPECT_EQ(record->name(), Name());
  EXPECT_FALSE(record->parent());
  EXPECT_TRUE(record->zelHasAttrLogInterface());
}

TEST(SerdesRecord, MutatorStoresAndCountsOnlyChanges) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<Reactor> const reactor = reactorOn(record);
  record->overrideAttenuationIs(false);  // the initial value
  EXPECT_EQ(record->writeCount(), 0u);
  EXPECT_EQ(reactor->changes, 0u);
  record->overrideAttenuationIs(true);
  // The second write finds true already stored, so it neither counts nor notifies and both
  // counters stay at 1.
  record->overrideAttenuationIs(true);
  EXPECT_EQ(record->writeCount(), 1u);
  EXPECT_EQ(reactor->changes, 1u);
  EXPECT_TRUE(record->overrideAttenuation());
}

TEST(SerdesRecord, AThrowingReactorGetsItsExceptionAndThePassGoesOn) {
  Ptr<SerdesConfig> const record = serdes();
  std::vector<std::string> calls;
  Ptr<Reactor> const first = reactorOn(record, "first", &calls);
  Ptr<Reactor> const second = reactorOn(record, "second", &calls);
  Ptr<Reactor> const third = reactorOn(record, "third", &calls);
  // The reactor logs its label before it runs onChange, so "second" still appears in calls
  // although it throws.
  second->onChange = [] { throw RangeException("reactor"); };
  record->overrideAttenuationIs(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
  // The exception goes back to the reactor that threw it, with the identifier of the attribute
  // being notified, 261 for overrideAttenuation. The mutator's caller sees nothing of it.
  EXPECT_EQ(second->exceptions, std::vector<AttributeId>{261});
  EXPECT_TRUE(first->exceptions.empty());
  EXPECT_TRUE(record->overrideAttenuation());
}

TEST(SerdesRecord, ReactorsDroppedOrAddedDuringAPassAreNotCalled) {
  Ptr<SerdesConfig> const record = serdes();
  std::vector<std::string> calls;
  Ptr<Reactor> const first = reactorOn(record, "first", &calls);
  Ptr<Reactor> later = reactorOn(record, "later", &calls);
  // Declared ahead of the callback, which captures it by reference. It also keeps the new reactor
  // alive for the second pass.
  Ptr<Reactor> added;
  first->onChange = [&] {
    later = nullptr;  // the snapshot holds the last reference now
    if (!added) added = reactorOn(record, "added", &calls);
  };
  record->overrideAttenuationIs(true);
  // One reactor was on the list when the pass began but lost its last outside reference; the other
  // joined after the snapshot was taken.
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  calls.clear();
  first->onChange = nullptr;
  // The value has to change back to false, since writing true again would start no pass. The list
  // now holds first and added, in the order they registered.
  record->overrideAttenuationIs(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(SerdesRecord, ReactorListRegistrationAndNotifierChanges) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<SerdesConfig> const other = serdes();
  Ptr<Reactor> const reactor(new Reactor);
  EXPECT_EQ(reactor->name(), Name());  // no notifier
  reactor->notifierIs(Ptr<PtrInterface const>(record));
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);  // not registered yet
  // Being on the list takes both a notifier and registration; the notifier alone left the count at
  // 0.
  reactor->isRegisteredNotifieeIs(true);
  EXPECT_EQ(record->zelNotifiees().memberCount(), 1u);
  EXPECT_EQ(reactor->name(), Name());  // the record's empty name

  reactor->notifierIs(Ptr<PtrInterface const>(other));  // moves, still registered
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);
  EXPECT_EQ(other->zelNotifiees().memberCount(), 1u);

  // An entity of another type counts as none: the reactor leaves its record.
  Ptr<Dir> const dir(new Dir(Name("d")));
  reactor->notifierIs(Ptr<PtrInterface const>(dir));
  EXPECT_EQ(other->zelNotifiees().memberCount(), 0u);
  EXPECT_FALSE(reactor->notifier());

  reactor->notifierIs(Ptr<PtrInterface const>(record));
  // The notifier stays set here, yet unregistering is enough to take the reactor off the list.
  reactor->isRegisteredNotifieeIs(false);
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);
  record->overrideAttenuationIs(true);
  EXPECT_EQ(reactor->changes, 0u);
}

TEST(SerdesRecord, ADestroyedReactorLeavesTheList) {
  Ptr<SerdesConfig> const record = serdes();
  {
    Ptr<Reactor> const reactor = reactorOn(record);
    EXPECT_EQ(record->zelNotifiees().memberCount(), 1u);
    // Clearing the notifier takes the reactor off the list while it is still alive; the second
    // half leaves the link in place and destroys the reactor instead.
    reactor->notifierIs(Ptr<PtrInterface const>());
  }
  Ptr<Reactor> reactor = reactorOn(record);
  reactor = nullptr;  // the record still holds its count: the destructor unlinks
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);
  record->overrideAttenuationIs(true);
}

// Marked for deletion or not, a reactor freed while on the list leaves it: the next pass must not
// reach freed memory.
TEST(SerdesRecord, AMarkedReactorLeavesTheListWhenDestroyed) {
  Ptr<SerdesConfig> const record = serdes();
  Ptr<Reactor> reactor = reactorOn(record);
  reactor->zelMarkedForDeletionIs(true);
  reactor = nullptr;
  EXPECT_EQ(record->zelNotifiees().memberCount(), 0u);
  record->overrideAttenuationIs(true);
}

TEST(SerdesRecord, LastReferenceGivesEveryReactorOnZeroReferences) {
  struct Zero : SerdesConfig::Notifiee {
    int* calls;
    void onZeroReferences() override {
      ++*calls;
      throw RangeException("zero");
    }
    void onNotificationException(AttributeId id) override { exception = id; }
    AttributeId exception = 0;
  };
  int calls = 0;
  // Held outside the block below, so the reactor outlives the record and can be inspected
  // afterwards.
  Ptr<Zero> const reactor(new Zero);
  // onZeroReferences writes through this pointer, so it must be set before the record loses its
  // last reference.
  reactor->calls = &calls;
  {
    Ptr<SerdesConfig> record = serdes();
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(Ptr<PtrInterface const>(record));
    reactor->isWeakReferenceIs(true);  // otherwise the reactor keeps the record alive
  }
  EXPECT_EQ(calls, 1);
  // What onZeroReferences throws is caught and handed to onNotificationException with identifier
  // 5, just as an attribute's notification reports its own identifier.
  EXPECT_EQ(reactor->exception, 5);
  EXPECT_FALSE(reactor->notifier());  // the record forgot its weak reactor
}

TEST(SerdesRecord, AttributeStringsAndTypeObject) {
  Ptr<SerdesConfig> const record = serdes();
  struct Row {
    AttributeId id;
    char const* name;
  };
  // The record's own identifiers run from 258 to 262. The rows 257 and 263 sit just outside that
  // range and expect an empty string, not an exception.
  for (Row const& row : {Row{258, "txPolarityInverted"}, Row{259, "rxPolarityInverted"}, Row{260, "serdesParams"},
                         Row{261, "overrideAttenuation"}, Row{262, "overrideSerdesParams"},
                         Row{Entity::zelHasAttrLogInterfaceId, "zelHasAttrLogInterface"}, Row{263, ""}, Row{257, ""}}) {
    EXPECT_EQ(record->attributeString(row.id).stdString(), row.name) << row.id;
  }
  ZelType* const type = SerdesConfig::_fwkType();
  ASSERT_NE(type, nullptr);
  // Repeated calls give the same object, so types can be compared by pointer, as the checks below
  // do.
  EXPECT_EQ(SerdesConfig::_fwkType(), type);
  EXPECT_EQ(record->fwkType(), type);
  EXPECT_EQ(type->bareName(), Name("SerdesConfig"));
  EXPECT_EQ(type->baseRaw(), Entity::_fwkType());
}

} // namespace
