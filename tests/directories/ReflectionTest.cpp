// A directory's reflection handle: what it holds and for how long, its type queries and clones, the
// keyed notifications it passes on (at once, or held back by the framework's gate and delivered
// later: one key as itself, more as the whole collection), and its iterators over the collection,
// which stay valid while records come and go under them. The same for both kinds of directory; at
// the end what only a pointer directory's handle shows, where records are replaced under a name.
#include <support/PointerDirectoryCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>
#include <Zel/GenericIf.h>
#include <Zel/Notifiee.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;

// One call of the framework's generic reactor on a handle: the attribute, and the key's name and
// const flag when it came with a key.
struct Delivered {
  Zel::AttributeId id;
  // Empty for a notification without a key, which is how one of the whole collection is recorded.
  // PrintTo tells the two apart by this as well.
  std::string key;
  // Stays false when no key came, even for a const handle: the hook then records the name as empty
  // and the flag as false.
  bool keyConst = false;
  friend bool operator==(Delivered const&, Delivered const&) = default;
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Delivered. A failed comparison then prints, for example, "258 key r0 (const)" instead of the
// raw bytes.
void PrintTo(Delivered const& d, std::ostream* os) {
  *os << d.id;
  if (!d.key.empty()) *os << " key " << d.key << (d.keyConst ? " (const)" : "");
}

// The void pointer is requested as a Zel::Name and cast back to that same type; the two must be
// changed together. The text is copied out, so the result does not depend on the key handle living
// on.
std::string nameOf(Zel::GenericIf const& key) {
  return static_cast<Zel::Name const*>(key.voidPtrIs(Zel::Ptr<Zel::ZelType const>(Zel::Name::_fwkType())))
      ->string()
      .stdString();
}

// An iterator of a handle, given back to its handle at the end of the scope.
class Walk {
public:
  explicit Walk(Zel::GenericIf::AttributeIteratorConst at) : at_(std::move(at)) {}
  // The cursor is given back in the body, while at_ still holds its handle; at_ itself is
  // destroyed afterwards. That order matters where the Walk is the last holder of the handle and,
  // through it, of the directory.
  ~Walk() {
    if (at_.handle) at_.handle->attributeIterator_iterDel(at_);
  }
  // Two Walks on one cursor would give it back twice, so copying is ruled out. A second cursor
  // comes from cloned(), which asks the handle for one of its own.
  Walk(Walk const&) = delete;
  Walk& operator=(Walk const&) = delete;

  Zel::GenericIf const& handle() const { return *at_.handle; }
  Zel::GenericIf::AttributeIteratorConst const& at() const { return at_; }
  bool more() const { return handle().attributeIterator_nonNull(at_); }
  // Const because at_ itself is only passed on; the position that moves lies behind it. A Walk
  // declared const can therefore still be stepped by the tests.
  void next() const { handle().attributeIterator_iterInc(at_); }
  // The current record's name, through the key handle; empty at the end.
  std::string key() const {
    Zel::Ptr<Zel::GenericIf const> const keyHandle = handle().attributeIterator_iterKey(at_);
    // The key handle is null at the end of the collection, and dereferencing it there would be an
    // error, hence the test before nameOf.
    return keyHandle ? nameOf(*keyHandle) : std::string();
  }
  Zel::Ptr<Zel::GenericIf const> object() const { return handle().attributeIterator_iterObj(at_); }
  // The names from here to the end.
  std::vector<std::string> rest() const {
    // This moves the Walk itself to its end: a second call returns an empty list, and key() is
    // empty afterwards. A test that needs the position again has to clone first.
    std::vector<std::string> names;
    for (; more(); next()) names.push_back(key());
    return names;
  }
  // A second cursor at the same place, on the same handle.
  Zel::GenericIf::AttributeIteratorConst cloned() const {
    // The result carries a cursor that nobody gives back yet. The caller wraps it in a Walk of its
    // own, whose destructor does that.
    return {at_.handle, at_.attributeId, handle().attributeIterator_iterClone(at_)};
  }

private:
  Zel::GenericIf::AttributeIteratorConst at_;
};

// Fixture of the handle tests. The constructor puts a process-wide hook into the framework that
// files each generic notification under the handle it came to; a test makes handles on dir,
// changes the directory and compares the list kept for its handle. Hook and gate are static state
// shared by all tests, so the destructor puts both back.
template <class Case>
class DirectoryHandle : public ::testing::Test {
protected:
  using Dir = typename Case::Dir;
  using Handle = typename Dir::GenericIf_;

  DirectoryHandle() {
    Zel::GenericIf::onAttributeHookIs([this](Zel::GenericIf const& handle, Zel::AttributeId id, Zel::GenericIf const* key) {
      // The handle's address is the map's key, so a handle made after another was destroyed can
      // meet the old one's entries. Tests that make handles in rounds clear the map between them.
      delivered[&handle].push_back(key ? Delivered{id, nameOf(*key), key->isConst()} : Delivered{id, "", false});
    });
  }
  ~DirectoryHandle() override {
    // The hook captured this fixture, so it is removed before any member goes. The destructor's
    // body runs before dir and delivered are destroyed, and a notification raised while dir goes
    // finds no hook pointing at a dying map.
    Zel::GenericIf::onAttributeHookIs(nullptr);
    // Changes still held back, or a gate left closed by a failed assertion, would otherwise reach
    // the next test.
    Zel::NotificationGate::reset();
  }

  static Zel::Ptr<Zel::GenericIf> handleOn(Zel::PtrInterface* object, bool isConst = false) {
    // The handle is made through the framework's type object, as generic code would make it, and
    // comes back as the general interface. Tests that need obj() go through typed(), whose
    // reference cast throws std::bad_cast if the handle is of another class.
    return Dir::_fwkType()->genericIf_(object, isConst);
  }
  static Handle& typed(Zel::GenericIf& handle) { return dynamic_cast<Handle&>(handle); }
  static Zel::Ptr<Zel::GenericIf const> nameHandle(char const* name) {
    Zel::Name const key(name);
    return Zel::Ptr<Zel::GenericIf const>(Zel::Name::_fwkType()->genericIf(&key, false));
  }
  // Looking up a handle that heard nothing adds an empty list, so the comparison with an empty
  // expectation works. The reference stays valid while other handles are added, but not past
  // delivered.clear().
  std::vector<Delivered> const& deliveredTo(Zel::GenericIf const& handle) { return delivered[&handle]; }

  std::map<Zel::GenericIf const*, std::vector<Delivered>> delivered;
  Zel::Ptr<Dir> dir = Case::make("dir");
};
TYPED_TEST_SUITE(DirectoryHandle, AllDirectoryCases, DirectoryCaseNames);

// --- lifecycle and type queries --------------------------------------------------------------------

TYPED_TEST(DirectoryHandle, AHandleListensThroughItsReactorAtTheTailOfTheList) {
  using Case = TypeParam;
  // The client is listed first and kept for the whole test. The list's head is then the client,
  // its link is the handle's reactor, and the one member left after the handle goes is the client
  // again.
  auto const client = listening<Case>(*this->dir);
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    std::uint32_t const references = this->dir->references();
    auto handle = this->handleOn(this->dir.ptr(), isConst);
    ASSERT_TRUE(handle);
    EXPECT_EQ(this->dir->references(), references + 1) << "the handle's reference, none of its reactor's";
    auto& typed = this->typed(*handle);
    EXPECT_EQ(typed.obj().ptr(), this->dir.ptr());
    EXPECT_EQ(handle->isConst(), isConst);
    EXPECT_EQ(handle->type(), Case::Dir::_fwkType());
    EXPECT_TRUE(handle->hasNotificationActive());
    EXPECT_FALSE(handle->isRegisteredNotifiee()) << "its reactor is listed, not the handle";
    EXPECT_EQ(handle->notifierRaw(), this->dir.ptr());
    auto const* tail = this->dir->zelNotifiees().head()->zelListLink;
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->zelRawReactor(), handle.ptr());
    EXPECT_TRUE(tail->isWeakReference()) << "the reactor holds no reference to the directory";
    handle = nullptr;
    EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 1u) << "the handle's reactor left with it";
    EXPECT_EQ(this->dir->references(), references);
  }
}

TYPED_TEST(DirectoryHandle, AHandleKeepsItsDirectoryAlive) {
  using Case = TypeParam;
  auto const record = Case::file(*this->dir, "r");
  // Taken while the directory holds the record. The local reference in record keeps it readable to
  // the end, so the count drops by exactly one, the directory's, and only once the handle has let
  // go.
  std::uint32_t const references = record->references();
  auto handle = this->handleOn(this->dir.ptr());
  this->dir = nullptr;
  EXPECT_TRUE(record->parent()) << "the directory lives on in its handle";
  EXPECT_EQ(record->references(), references) << "the directory lives on in its handle";
  EXPECT_EQ(this->typed(*handle).obj()->name(), Zel::Name("dir"));
  handle = nullptr;
  // Whether the record still has a parent afterwards depends on the kind of directory, so the
  // expectation comes from the case instead of being a plain null.
  EXPECT_EQ(record->parent().ptr(), Case::parentWhen(nullptr, false))
      << "with the handle the directory went, and took its records out";
  EXPECT_EQ(record->references(), references - 1) << "with the handle the directory went";
}

TYPED_TEST(DirectoryHandle, VoidPtrIsGivesTheDirectoryForItsOwnTypesOnly) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  // A braced list in a range-based for needs one element type, which the casts supply. The first
  // type is the directory's own class, the other two are its bases.
  for (Zel::ZelType const* type : {static_cast<Zel::ZelType const*>(Case::Dir::_fwkType()),
                                   static_cast<Zel::ZelType const*>(Zel::Entity::_fwkType()),
                                   static_cast<Zel::ZelType const*>(Zel::PtrInterface::_fwkType())}) {
    // The same address is expected for the class and both bases. A caller that casts the void
    // pointer back to Zel::Entity relies on the base part starting there.
    EXPECT_EQ(handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(type)), static_cast<void*>(this->dir.ptr()));
  }
  for (Zel::ZelType const* type : {static_cast<Zel::ZelType const*>(Case::Record::_fwkType()),
                                   static_cast<Zel::ZelType const*>(Zel::Name::_fwkType())}) {
    EXPECT_EQ(raised<Zel::TypeException>([&] { handle->voidPtrIs(Zel::Ptr<Zel::ZelType const>(type)); }),
              Case::name);
  }
}

TYPED_TEST(DirectoryHandle, AClonesIsANewHandleOnTheSameDirectoryWithTheSameConstFlag) {
  using Case = TypeParam;
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    this->delivered.clear();  // the handles of the round before may have left their places to these
    auto const handle = this->handleOn(this->dir.ptr(), isConst);
    Zel::Ptr<Zel::GenericIf> const clone = handle->clone();
    // The cast to a const reference selects the const overload of clone(), which returns a pointer
    // to a const handle. That constness of the C++ type is separate from isConst(), which both
    // clones take from the original.
    Zel::Ptr<Zel::GenericIf const> const constClone = static_cast<Zel::GenericIf const&>(*handle).clone();
    for (Zel::GenericIf const* made : {static_cast<Zel::GenericIf const*>(clone.ptr()), constClone.ptr()}) {
      ASSERT_NE(made, nullptr);
      EXPECT_NE(made, handle.ptr());
      EXPECT_EQ(made->isConst(), isConst);
      EXPECT_EQ(dynamic_cast<typename Case::Dir::GenericIf_ const&>(*made).obj().ptr(), this->dir.ptr());
      EXPECT_TRUE(made->hasNotificationActive());
    }
    // The rounds use different names because the first round's record is still filed. Filing an
    // equal record under "m" again would be no change, and the clone of the second round would
    // hear nothing.
    Case::file(*this->dir, isConst ? "c" : "m");
    EXPECT_EQ(this->deliveredTo(*clone).size(), 1u) << "a clone listens as its original does";
  }
  // The original goes, the clone listens on.
  this->delivered.clear();
  auto original = this->handleOn(this->dir.ptr(), true);
  Zel::Ptr<Zel::GenericIf> const clone = original->clone();
  original = nullptr;
  Case::file(*this->dir, "after");
  // One entry, with a const key: the flag came from the original, which is already gone when the
  // record is filed.
  EXPECT_EQ(this->deliveredTo(*clone), (std::vector<Delivered>{{258, "after", true}}));
}

TYPED_TEST(DirectoryHandle, SwitchedOffAHandleHearsNothingUntilSwitchedOnAgain) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  handle->hasNotificationActiveIs(false);
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 0u);
  Case::file(*this->dir, "r");
  handle->hasNotificationActiveIs(true);
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 1u);
  Case::file(*this->dir, "s");
  // Only "s" is there. The filing of "r" happened while the handle was off the list, and switching
  // it on does not make up for what it missed.
  EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "s", false}}));
  // Marked for deletion, it is switched off with its reactor.
  handle->zelDoZombieReactors(true);
  EXPECT_TRUE(handle->zelMarkedForDeletion());
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 0u);
  Case::del(*this->dir, "s");
  handle->zelDoZombieReactors(false);
  EXPECT_FALSE(handle->zelMarkedForDeletion());
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 1u);
  Case::del(*this->dir, "r");
  // The removal of "s" fell in the time the handle was marked for deletion and is missing; that of
  // "r" arrived. A removal is reported under the positive identifier 258, just as a filing is, so
  // the list alone does not tell them apart.
  EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "s", false}, {258, "r", false}}));
}

// Switched on again, the handle's reactor goes to the tail, behind the reactors linked meanwhile;
// the handle itself stays off the list.
TYPED_TEST(DirectoryHandle, SwitchedOnAgainAHandlesReactorGoesBehindThoseLinkedMeanwhile) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  handle->hasNotificationActiveIs(false);
  auto const client = listening<Case>(*this->dir);
  handle->hasNotificationActiveIs(true);
  auto const* head = this->dir->zelNotifiees().head();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head, client.ptr());
  ASSERT_NE(head->zelListLink, nullptr);
  EXPECT_EQ(head->zelListLink->zelRawReactor(), handle.ptr());
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 2u);
  EXPECT_FALSE(handle->isRegisteredNotifiee());
  // The same value again changes nothing.
  std::uint32_t const changes = this->dir->zelNotifiees().modificationCount();
  handle->hasNotificationActiveIs(true);
  // The member count would not show a reactor that was unlinked and linked again, since it would
  // still be 2. The list's modification count does show it.
  EXPECT_EQ(this->dir->zelNotifiees().modificationCount(), changes);
}

// The directory's zero-reference pass switches the handle's reactor off, and the handle with it.
TYPED_TEST(DirectoryHandle, TheZeroReferencePassSwitchesTheHandleOff) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  // The pass is started by hand while the test and the handle still hold references. The directory
  // therefore survives it, and a record can be filed afterwards to show that the handle stays
  // silent.
  this->dir->zeroReferencesIs(true);
  EXPECT_FALSE(handle->hasNotificationActive());
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 0u);
  Case::file(*this->dir, "r");
  EXPECT_TRUE(this->deliveredTo(*handle).empty());
}

TYPED_TEST(DirectoryHandle, MovingAHandleTakesItsReactorAlong) {
  using Case = TypeParam;
  auto const other = Case::make("other");
  auto const handle = this->handleOn(this->dir.ptr());
  handle->notifierIs(Zel::Ptr<Zel::PtrInterface const>(other));
  EXPECT_EQ(this->typed(*handle).obj().ptr(), other.ptr());
  EXPECT_EQ(this->dir->zelNotifiees().memberCount(), 0u);
  EXPECT_EQ(other->zelNotifiees().memberCount(), 1u);
  Case::file(*this->dir, "r");
  Case::file(*other, "s");
  // Only the record filed in the new directory is heard of. The change to the old one, made after
  // the move, must not arrive.
  EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "s", false}}));
  // Anything but a directory of its class detaches it.
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plain")));
  handle->notifierIs(Zel::Ptr<Zel::PtrInterface const>(plain));
  EXPECT_EQ(this->typed(*handle).obj(), nullptr);
  EXPECT_EQ(other->zelNotifiees().memberCount(), 0u);
}

// --- keyed notifications -------------------------------------------------------------------------------

TYPED_TEST(DirectoryHandle, EachChangeReachesTheHandleAtOnceWithAConstKeyOfItsFlag) {
  using Case = TypeParam;
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    this->delivered.clear();
    auto const handle = this->handleOn(this->dir.ptr(), isConst);
    Case::file(*this->dir, "r");
    Case::file(*this->dir, "r");  // equal: no change
    Case::del(*this->dir, "r");
    // Three calls, two notifications: the filing and the removal. The key's const flag follows the
    // handle here, unlike the keys an iterator gives, which are const for either handle.
    EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "r", isConst}, {258, "r", isConst}}));
  }
}

// The gate held back n changes of the collection: their delivery is one notification, with the key
// for a single change and of the whole collection for more, however many (the count saturates).
TYPED_TEST(DirectoryHandle, HeldBackChangesAreDeliveredAsOneNotification) {
  using Case = TypeParam;
  // The counts lie around the limit of one byte. A one-byte count that wrapped would read 0 at
  // 256, as if nothing were held back, and the delivery would be lost.
  for (int held : {1, 2, 255, 256, 300}) {
    SCOPED_TRACE(held);
    this->delivered.clear();
    auto const dir = Case::make();
    auto const handle = this->handleOn(dir.ptr(), true);
    Zel::NotificationGate::holdIs(true);
    // Each name is new, so each filing is a change that the gate sees.
    for (int i = 0; i < held; ++i) Case::file(*dir, Zel::Name(("r" + std::to_string(i)).c_str()));
    EXPECT_TRUE(this->deliveredTo(*handle).empty());
    // The gate counts what is waiting to be delivered, not the changes behind it: after 300
    // filings on this handle it is still 1.
    EXPECT_EQ(Zel::NotificationGate::heldCount(), 1u);
    // The gate has to be open before the delivery. While it is closed a single key would only be
    // held back again.
    Zel::NotificationGate::holdIs(false);
    Zel::NotificationGate::deliverHeld();
    // One change keeps its key, with the const flag of the const handle. From two on there is no
    // key, so the flag is false although the handle is const.
    std::vector<Delivered> const expected = {held == 1 ? Delivered{258, "r0", true} : Delivered{258, "", false}};
    EXPECT_EQ(this->deliveredTo(*handle), expected);
    EXPECT_EQ(handle->pendingAttributeId(), 0);
    // Nothing is left held back: another delivery brings nothing.
    Zel::NotificationGate::deliver(*handle, 258);
    EXPECT_EQ(this->deliveredTo(*handle), expected);
    Zel::NotificationGate::reset();
  }
}

// A key delivered later asks the gate again, which may hold it back once more.
TYPED_TEST(DirectoryHandle, ASingleHeldBackKeyIsHeldAgainWhileTheGateHolds) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  Zel::NotificationGate::holdIs(true);
  Case::file(*this->dir, "r");
  Zel::NotificationGate::deliverHeld();
  EXPECT_TRUE(this->deliveredTo(*handle).empty());
  // Still one: the failed delivery neither lost the key nor added a second entry for it.
  EXPECT_EQ(Zel::NotificationGate::heldCount(), 1u);
  Zel::NotificationGate::holdIs(false);
  Zel::NotificationGate::deliverHeld();
  EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "r", false}}));
}

// A replay (-1, -2) runs the framework's delivery and then what the collection held back: -2 the
// whole collection in any case, -1 only what was held back. Any other identifier is the framework's.
TYPED_TEST(DirectoryHandle, ReplaysDeliverWhatWasHeldBackOrTheWholeCollection) {
  using Case = TypeParam;
  struct Row {
    Zel::AttributeId pending;
    int held;
    std::vector<Delivered> expected;
  };
  // With -1 the outcome depends on what was held: nothing, the key "r0" for one change, the whole
  // collection for two. With -2 a single held change does not add its own key; one notification of
  // the whole collection covers it. Identifiers 5 and 259 leave the held change where it is, so
  // the handle hears nothing.
  std::vector<Row> const rows = {
      {-1, 0, {}},
      {-1, 1, {{258, "r0", false}}},
      {-1, 2, {{258, "", false}}},
      {-2, 0, {{258, "", false}}},
      {-2, 1, {{258, "", false}}},
      {5, 0, {}},
      {5, 1, {}},
      {259, 1, {}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::to_string(row.pending) + " after " + std::to_string(row.held));
    this->delivered.clear();
    auto const dir = Case::make();
    auto const handle = this->handleOn(dir.ptr());
    Zel::NotificationGate::holdIs(true);
    for (int i = 0; i < row.held; ++i) Case::file(*dir, Zel::Name(("r" + std::to_string(i)).c_str()));
    // Opened before the delivery, so that the key in the row {-1, 1} gets through instead of being
    // held back again.
    Zel::NotificationGate::holdIs(false);
    Zel::NotificationGate::deliver(*handle, row.pending);
    EXPECT_EQ(this->deliveredTo(*handle), row.expected);
    EXPECT_EQ(handle->handleNotificationCalls(), 1u) << "the framework's delivery runs once";
    bool const replay = row.pending == -1 || row.pending == -2;
    EXPECT_EQ(handle->redispatchCalls(), replay ? 1u : 0u);
    if (!replay) {
      EXPECT_EQ(handle->pendingAttributeId(), row.pending) << "restored for the framework";
    }
    // The rows for 5 and 259 end with a change still held back; without the reset it would be
    // carried into the next round.
    Zel::NotificationGate::reset();
  }
}

TYPED_TEST(DirectoryHandle, ThePendingCollectionIsDeliveredWithoutTheFrameworksDelivery) {
  auto const handle = this->handleOn(this->dir.ptr());
  // The collection's own identifier delivers only what was held back, here nothing. That differs
  // from -2, which announces the whole collection even then, and from the others in that the
  // framework's delivery is not run at all.
  Zel::NotificationGate::deliver(*handle, 258);
  EXPECT_TRUE(this->deliveredTo(*handle).empty()) << "nothing was held back";
  EXPECT_EQ(handle->handleNotificationCalls(), 0u);
  EXPECT_EQ(handle->pendingAttributeId(), 0);
}

// --- iteration ---------------------------------------------------------------------------------------

TYPED_TEST(DirectoryHandle, AnEmptyCollectionsIteratorIsAtItsEnd) {
  auto const handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorConst(258));
  EXPECT_FALSE(walk.more());
  EXPECT_FALSE(walk.object());
  EXPECT_FALSE(walk.handle().attributeIterator_iterKey(walk.at()));
  // A step at the end is allowed and leaves the iterator there.
  walk.next();
  EXPECT_FALSE(walk.more());
}

TYPED_TEST(DirectoryHandle, IterationVisitsEveryRecordOnceInTheCollectionsOrder) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c"}) Case::file(*this->dir, key);
  for (bool isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    auto const handle = this->handleOn(this->dir.ptr(), isConst);
    Walk const walk(handle->attributeIteratorConst(258));
    std::vector<std::string> names;
    for (; walk.more(); walk.next()) {
      Zel::Ptr<Zel::GenericIf const> const key = walk.handle().attributeIterator_iterKey(walk.at());
      ASSERT_TRUE(key);
      EXPECT_TRUE(key->isConst()) << "keys are const, whatever the handle";
      Zel::Ptr<Zel::GenericIf const> const object = walk.object();
      ASSERT_TRUE(object);
      EXPECT_EQ(object->isConst(), isConst);
      auto* record = static_cast<typename Case::Record*>(
          object->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())));
      ASSERT_NE(record, nullptr);
      // The key and the object are read by separate calls; this shows that both speak of the same
      // record.
      EXPECT_EQ(record->name().string().stdString(), nameOf(*key));
      // The non-const form gives the same record, as const as the handle.
      Zel::Ptr<Zel::GenericIf> const writable = handle->attributeIterator_iterObj(walk.at());
      ASSERT_TRUE(writable);
      EXPECT_EQ(writable->isConst(), isConst);
      EXPECT_EQ(writable->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())), record);
      names.push_back(nameOf(*key));
    }
    // The expected order is taken from the directory itself. The order in which records are filed
    // is not assumed to be the one in which they are kept.
    EXPECT_EQ(names, filedNames<Case>(*this->dir));
  }
}

TYPED_TEST(DirectoryHandle, RemovingTheCurrentRecordLeavesTheIteratorOnItUntilTheNextStep) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c", "d"}) Case::file(*this->dir, key);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto const handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorConst(258));
  walk.next();
  ASSERT_EQ(walk.key(), order[1]);
  // The returned reference keeps the removed record alive in the test, so its address can be
  // compared with what the iterator gives.
  auto const removed = Case::del(*this->dir, Zel::Name(order[1].c_str()));
  EXPECT_EQ(walk.key(), order[1]);
  EXPECT_EQ(walk.object()->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())),
            static_cast<void*>(removed.ptr()));
  walk.next();
  // Standing on order[1] when it is removed, the walk goes on with order[2]: the step neither
  // skips a record nor starts again.
  EXPECT_EQ(walk.rest(), (std::vector<std::string>{order[2], order[3]}));
}

// Records filed while an iteration runs, enough to grow the map: every record that was there
// throughout is still visited exactly once.
TYPED_TEST(DirectoryHandle, RecordsFiledDuringAnIterationLeaveItValid) {
  using Case = TypeParam;
  for (int i = 0; i < 10; ++i) Case::file(*this->dir, Zel::Name(("old" + std::to_string(i)).c_str()));
  auto const handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorConst(258));
  std::map<std::string, int> visits;
  for (int step = 0; walk.more(); walk.next(), ++step) {
    ++visits[walk.key()];
    if (step == 3) {
      // Done once, on the fourth record visited: 40 names join the 10 that are there, with the
      // iterator in the middle.
      for (int i = 0; i < 40; ++i) Case::file(*this->dir, Zel::Name(("new" + std::to_string(i)).c_str()));
    }
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(visits["old" + std::to_string(i)], 1) << i;
  // Whether a new record is met is left open, but one that is met must be met once. An old one
  // that was missed got a zero entry from the lookup above and fails here too.
  for (auto const& [name, count] : visits) EXPECT_EQ(count, 1) << name;
}

TYPED_TEST(DirectoryHandle, AKeyIteratorStartsAtItsRecordOrAtTheEnd) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c", "d", "e"}) Case::file(*this->dir, key);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto const handle = this->handleOn(this->dir.ptr());
  for (std::size_t i = 0; i < order.size(); ++i) {
    Walk const walk(handle->attributeIteratorKeyConst(258, this->nameHandle(order[i].c_str())));
    // For five records, i = 0 expects all five names and i = 4 only the last: the iterator starts
    // at its record and runs on to the end, not over that one record alone.
    EXPECT_EQ(walk.rest(), std::vector<std::string>(order.begin() + long(i), order.end()));
  }
  // A name between the others, or past them all: no record there.
  for (char const* absent : {"b2", "zzz", "", "0"}) {
    SCOPED_TRACE(absent);
    Walk const walk(handle->attributeIteratorKeyConst(258, this->nameHandle(absent)));
    // The key must match exactly; an absent name does not place the iterator on a neighbouring
    // record.
    EXPECT_FALSE(walk.more());
    EXPECT_FALSE(walk.object());
    walk.next();
    EXPECT_FALSE(walk.more());
  }
  // A null key handle and, below, a handle of a bool are both refused by an exception. No iterator
  // comes into being, so there is none to give back.
  EXPECT_EQ(raised<Zel::TypeException>([&] { handle->attributeIteratorKeyConst(258, {}); }), "name");
  bool const notAName = true;
  Zel::Ptr<Zel::GenericIf const> const boolean(Zel::Builtin<bool>::_fwkType()->genericIf(&notAName, false));
  EXPECT_THROW(handle->attributeIteratorKeyConst(258, boolean), Zel::TypeException);
}

TYPED_TEST(DirectoryHandle, AClonedIteratorMovesOnItsOwn) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c"}) Case::file(*this->dir, key);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto const handle = this->handleOn(this->dir.ptr());
  // Held by pointer so that it can be given back in the middle of the test, while the clone is
  // still in use.
  auto first = std::make_unique<Walk>(handle->attributeIteratorConst(258));
  first->next();
  Walk const second(first->cloned());
  first->next();
  EXPECT_EQ(first->key(), order[2]);
  // The clone was taken on order[1]; the original's later step to order[2] did not move it.
  EXPECT_EQ(second.key(), order[1]);
  first = nullptr;  // given back: the clone holds its own record
  EXPECT_EQ(second.rest(), (std::vector<std::string>{order[1], order[2]}));
}

TYPED_TEST(DirectoryHandle, AnIteratorKeepsItsHandleAndDirectoryAlive) {
  using Case = TypeParam;
  for (char const* key : {"a", "b"}) Case::file(*this->dir, key);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorConst(258));
  handle = nullptr;
  this->dir = nullptr;
  // The test has dropped both its references, so the walk's iterator is what keeps the handle, and
  // through it the directory and its records, alive for this read.
  EXPECT_EQ(walk.rest(), order);
}

TYPED_TEST(DirectoryHandle, OtherAttributesIterateAsTheEntitysDo) {
  using Case = TypeParam;
  Case::file(*this->dir, "a");
  auto const handle = this->handleOn(this->dir.ptr());
  // 257 and 259 are the neighbours of the collection's 258. The record filed above makes the check
  // count: an iterator that ignored the identifier would find it.
  for (Zel::AttributeId other : {1, 154, 257, 259}) {
    SCOPED_TRACE(other);
    Walk const walk(handle->attributeIteratorConst(other));
    EXPECT_FALSE(walk.more());
  }
}

// --- a pointer directory's handle ------------------------------------------------------------------

template <class Case>
class PointerHandle : public DirectoryHandle<Case> {};
TYPED_TEST_SUITE(PointerHandle, PointerDirectoryCases, DirectoryCaseNames);

TYPED_TEST(PointerHandle, AReplacedRecordReachesTheHandleWithItsKey) {
  using Case = TypeParam;
  auto const handle = this->handleOn(this->dir.ptr());
  Case::file(*this->dir, "r", 0);
  Case::file(*this->dir, "r", 0);  // the same record: no change
  Case::file(*this->dir, "r", 1);
  // Three filings, two notifications: the repeated record is none, and the replacement is a single
  // one, not a removal followed by a filing.
  EXPECT_EQ(this->deliveredTo(*handle), (std::vector<Delivered>{{258, "r", false}, {258, "r", false}}));
}

// The iterator reads the record from its entry when asked: one filed under the entry's name since
// is the one it gives.
TYPED_TEST(PointerHandle, AnIteratorGivesTheRecordFiledUnderItsNameNow) {
  using Case = TypeParam;
  for (char const* key : {"a", "b", "c"}) Case::file(*this->dir, key, 0);
  std::vector<std::string> const order = filedNames<Case>(*this->dir);
  auto const handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorConst(258));
  walk.next();
  // The last argument selects another record under the same name. With 0 again it would be the one
  // already filed, and nothing would be replaced.
  auto const replacement = Case::file(*this->dir, Zel::Name(order[1].c_str()), 1);
  EXPECT_EQ(walk.object()->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())),
            static_cast<void*>(replacement.ptr()));
  EXPECT_EQ(walk.rest(), (std::vector<std::string>{order[1], order[2]})) << "a replacement moves nothing";
}

// An iterator holds its entry, and the entry its record: a removed record that nothing else holds
// stays readable through the iterator until it moves on.
TYPED_TEST(PointerHandle, AnIteratorKeepsTheRecordOfARemovedEntryAlive) {
  using Case = TypeParam;
  // Made outside the directory and then referred to, so that the test controls every reference to
  // it and can let its own go.
  Zel::Ptr<typename Case::Record> record = Case::loose("r");
  Case::refer(*this->dir, record);
  Case::file(*this->dir, "s");
  auto const handle = this->handleOn(this->dir.ptr());
  Walk const walk(handle->attributeIteratorKeyConst(258, this->nameHandle("r")));
  ASSERT_EQ(walk.key(), "r");
  // Watches the record's life without prolonging it: notifierRaw() becomes null when the record
  // goes, as the last check expects.
  Zel::Ptr<typename Case::Record::Notifiee> const watch = listening(
      Zel::Ptr<typename Case::Record::Notifiee>(new typename Case::Record::Notifiee), *record, true);
  record = nullptr;
  // The removed record that the call returns is not kept. With record already null, the entry held
  // by the iterator is now the record's only holder.
  Case::del(*this->dir, "r");
  EXPECT_EQ(Case::members(*this->dir), 1u);
  EXPECT_NE(watch->notifierRaw(), nullptr) << "alive";
  EXPECT_EQ(walk.key(), "r");
  // A plain pointer, valid only while the iterator stands on this entry; it must not be used after
  // the loop below has moved on.
  auto* const read = static_cast<typename Case::Record*>(
      walk.object()->voidPtrIs(Zel::Ptr<Zel::ZelType const>(Case::Record::_fwkType())));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name(), Zel::Name("r"));
  while (walk.more()) walk.next();
  EXPECT_EQ(watch->notifierRaw(), nullptr) << "gone with the iterator's entry";
}

} // namespace
} // namespace qurveltest::directories
