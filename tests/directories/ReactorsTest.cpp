// A directory's reactors: how they attach, move, register and leave; the order of the directory's
// list (attribute-log adapters' reactors first, the last attached first, then the others in the
// order they came); and the notification passes, which go by the list as it stood when the pass
// began, give a throwing reactor its exception reactor and go on. The same for both kinds of
// directory.
#include <support/PointerDirectoryCases.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

// A reactor that writes what it hears into a log shared with other reactors, and can be told to
// throw from its reactors.
template <class Case>
struct Listener : Case::Reactor {
  // The parameters hide the members of the same names, and label has been moved from by the time
  // the body runs, so the callback reads both through this->. The callback captures this, so a
  // copied listener would carry a callback that still writes through the original.
  Listener(std::string label, std::vector<std::string>& log) : label(std::move(label)), log(&log) {
    this->then = [this](Zel::Name const& key) {
      this->log->push_back(this->label + ":" + key.string().stdString());
      // The entry is pushed before the throw, so a throwing call still shows in the log, while the
      // also action is skipped.
      if (throwsOnKey) throw std::runtime_error("reactor");
      if (also) also(key);
    };
  }
  // The flag belongs to the test and must outlive the listener, since it is written while the
  // listener is being destroyed.
  ~Listener() override {
    if (gone) *gone = true;
  }
  void onZeroReferences() override {
    log->push_back(label + ":zero");
    if (throwsOnZero) throw std::runtime_error("zero");
  }
  // The identifier is stored before the optional throw, so a test can count the calls even when
  // the exception reactor itself fails.
  void onNotificationException(Zel::AttributeId id) override {
    exceptions.push_back(id);
    if (throwsOnException) throw std::runtime_error("exception reactor");
  }

  std::string label;
  std::vector<std::string>* log;
  // Runs after the log entry is written, so whatever a nested pass logs comes behind the entry of
  // the call that started it.
  std::function<void(Zel::Name const&)> also;
  std::vector<Zel::AttributeId> exceptions;
  bool throwsOnKey = false;
  bool throwsOnZero = false;
  bool throwsOnException = false;
  bool* gone = nullptr;
};

// The listeners keep a raw pointer to the fixture's log. A test's own pointers go when its body
// ends, before the fixture's members do.
template <class Case>
class DirectoryReactors : public ::testing::Test {
protected:
  using Dir = typename Case::Dir;

  // The caller has to keep the result: the directory's list does not keep a listener alive, and
  // one nobody else holds is destroyed and drops out of the list.
  Zel::Ptr<Listener<Case>> attached(std::string label, Dir const& to) {
    return listening(Zel::Ptr<Listener<Case>>(new Listener<Case>(std::move(label), log)), to);
  }
  // Neither attached nor registered, so that a test can take the two steps in the order it wants
  // to examine.
  Zel::Ptr<Listener<Case>> detached(std::string label) {
    return Zel::Ptr<Listener<Case>>(new Listener<Case>(std::move(label), log));
  }
  // A null object is allowed and gives a null pointer, which notifierIs takes as a request to
  // detach.
  static Zel::Ptr<Zel::PtrInterface const> notifier(Zel::PtrInterface const* object) {
    return Zel::Ptr<Zel::PtrInterface const>(object);
  }

  // The directory's list, head to tail: the adapter each entry serves, or the client reactor itself.
  static std::vector<Zel::PtrInterface const*> listed(Dir const& dir) {
    std::vector<Zel::PtrInterface const*> entries;
    for (auto* at = dir.zelNotifiees().head(); at; at = at->zelListLink) {
      // The served pointer is null for a client's own reactor, and the entry then stands for
      // itself. For an adapter's reactor the adapter is recorded, because that is the object a
      // test has at hand to compare with.
      Zel::PtrInterface::NotifieeConst const* served = at->zelRawReactor();
      entries.push_back(served ? static_cast<Zel::PtrInterface const*>(served) : at);
    }
    // Checks the links walked against the list's own count. It has to be EXPECT: ASSERT returns
    // without a value and does not compile in a function that returns one.
    EXPECT_EQ(entries.size(), dir.zelNotifiees().memberCount());
    return entries;
  }

  // Declared before dir and therefore destroyed after it, so a listener called while the directory
  // goes would still find its log.
  std::vector<std::string> log;
  Zel::Ptr<Dir> dir = Case::make("dir");
};
TYPED_TEST_SUITE(DirectoryReactors, AllDirectoryCases, DirectoryCaseNames);

TYPED_TEST(DirectoryReactors, AdaptersReactorsHeadTheListTheLastAttachedFirst) {
  using Case = TypeParam;
  Zel::Testing::ConnectedPair first;
  Zel::Testing::ConnectedPair second;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const p = first.a->mountIs(Zel::Ptr<Zel::Entity>(this->dir));
  auto const c = this->attached("c", *this->dir);
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const q = second.a->mountIs(Zel::Ptr<Zel::Entity>(this->dir));
  ASSERT_TRUE(p && q);
  // The list grows as a b, then p a b, then p a b c, and the second mount puts q ahead of p.
  EXPECT_EQ(this->listed(*this->dir),
            (std::vector<Zel::PtrInterface const*>{q.ptr(), p.ptr(), a.ptr(), b.ptr(), c.ptr()}));
  Case::file(*this->dir, "r");
  // The adapters' reactors do not write to this log, so just the three clients show up, in list
  // order.
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "b:r", "c:r"}));
  // A reflection handle's reactor is no adapter's: it goes to the tail.
  Zel::Ptr<Zel::GenericIf> const handle = Case::Dir::_fwkType()->genericIf_(this->dir.ptr(), false);
  EXPECT_EQ(this->listed(*this->dir),
            (std::vector<Zel::PtrInterface const*>{q.ptr(), p.ptr(), a.ptr(), b.ptr(), c.ptr(), handle.ptr()}));
}

TYPED_TEST(DirectoryReactors, AttachingToTheSameDirectoryAgainKeepsTheReactorsPlace) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  // The count tells an attachment that left the list alone from one that took the reactor out and
  // put it back in the same place.
  std::uint32_t const changes = this->dir->zelNotifiees().modificationCount();
  std::uint32_t const references = this->dir->references();
  // The first of the two is attached again on purpose: had it been relinked at the tail, the order
  // would turn into b, a.
  a->notifierIs(this->notifier(this->dir.ptr()));
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{a.ptr(), b.ptr()}));
  EXPECT_EQ(this->dir->zelNotifiees().modificationCount(), changes) << "not unlinked and linked again";
  EXPECT_EQ(this->dir->references(), references);
  Case::file(*this->dir, "r");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "b:r"}));
}

TYPED_TEST(DirectoryReactors, MovingTakesTheReactorToTheOtherDirectorysTail) {
  using Case = TypeParam;
  auto const other = Case::make("other");
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  auto const c = this->attached("c", *other);
  a->notifierIs(this->notifier(other.ptr()));
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{b.ptr()}));
  EXPECT_EQ(this->listed(*other), (std::vector<Zel::PtrInterface const*>{c.ptr(), a.ptr()}));
  // A reactor answers with the name of the directory it is attached to, so the name changes with
  // the move.
  EXPECT_EQ(a->name(), Zel::Name("other"));
  Case::file(*this->dir, "r");
  Case::file(*other, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"b:r", "c:s", "a:s"}));
}

// A reactor that holds the last reference to its directory and moves away: the directory goes once
// the reactor has left its list, so the reactor hears none of its removals.
TYPED_TEST(DirectoryReactors, MovingAwayFromADirectoryOnlyTheReactorHeldLetsItGoAfterwards) {
  using Case = TypeParam;
  auto const other = Case::make("other");
  for (bool toOther : {true, false}) {
    SCOPED_TRACE(toOther);
    this->log.clear();
    auto const a = this->attached("a", *this->dir);
    // Holding the record lets the test look at its parent and its count after the directory has
    // gone.
    Zel::Ptr<typename Case::Record> const kept = Case::file(*this->dir, "r");
    std::uint32_t const references = kept->references();
    // From here the reactor's reference is the last one, so the directory goes inside the
    // notifierIs call below.
    this->dir = nullptr;
    a->notifierIs(this->notifier(toOther ? other.ptr() : nullptr));
    EXPECT_EQ(kept->parent().ptr(), Case::parentWhen(nullptr, false)) << "the directory went";
    // The one reference fewer is the one the directory held on its filed record.
    EXPECT_EQ(kept->references(), references - 1) << "the directory went";
    EXPECT_EQ(this->log, std::vector<std::string>{"a:r"}) << "only the filing, not the removal";
    EXPECT_EQ(this->listed(*other), toOther ? std::vector<Zel::PtrInterface const*>{a.ptr()}
                                            : std::vector<Zel::PtrInterface const*>{});
    a->notifierIs(this->notifier(nullptr));
    // The next round attaches to this->dir again and would otherwise dereference a null pointer.
    this->dir = Case::make("dir");
  }
}

TYPED_TEST(DirectoryReactors, AnythingButADirectoryOfItsClassDetachesTheReactor) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  EXPECT_EQ(a->name(), Zel::Name("dir"));
  Zel::Ptr<Zel::Entity> const plain(new Zel::Entity(Zel::Name("plain")));
  auto const record = Case::file(*this->dir, "record");
  // Directories of other classes: of the other kind, and pointer directories of the other record kind.
  std::vector<Zel::Ptr<Zel::Entity>> directories = {BcmConfigDirCase::make(), BcmConfigPtrDirDescription::make(),
                                                    BcmStatusPtrDirDescription::make()};
  // The condition is constexpr so that Case::Owning is not instantiated for an owning case, which
  // need not have one.
  if constexpr (!Case::owning) directories.push_back(Case::Owning::make());
  std::vector<Zel::PtrInterface const*> others = {plain.ptr(), record.ptr(), nullptr};
  for (auto const& directory : directories) {
    // The candidates are the same for every case, so the one of the case's own class has to be
    // dropped here. The directories vector keeps the objects alive behind these raw pointers.
    if (!dynamic_cast<typename Case::Dir*>(directory.ptr())) others.push_back(directory.ptr());
  }
  for (Zel::PtrInterface const* other : others) {
    // Attached anew in each round, so that each candidate is tried on a listed reactor. No
    // registration call is needed, because the registration outlasts the detachment.
    a->notifierIs(this->notifier(this->dir.ptr()));
    ASSERT_EQ(this->listed(*this->dir).size(), 1u);
    a->notifierIs(this->notifier(other));
    EXPECT_EQ(a->notifierRaw(), nullptr);
    EXPECT_EQ(a->name(), Zel::Name());
    EXPECT_TRUE(this->listed(*this->dir).empty());
    EXPECT_TRUE(a->isRegisteredNotifiee()) << "the registration waits for the next directory";
  }
  this->log.clear();
  Case::file(*this->dir, "r");
  EXPECT_TRUE(this->log.empty());
}

TYPED_TEST(DirectoryReactors, ARegisteredReactorTakesPartOnceItHasADirectoryInEitherOrder) {
  using Case = TypeParam;
  auto const early = this->detached("early");
  early->isRegisteredNotifieeIs(true);
  EXPECT_TRUE(early->isRegisteredNotifiee());
  EXPECT_EQ(early->name(), Zel::Name());
  auto const late = this->detached("late");
  late->notifierIs(this->notifier(this->dir.ptr()));
  EXPECT_TRUE(this->listed(*this->dir).empty()) << "attached, not registered: not listed";
  Case::file(*this->dir, "r");
  EXPECT_TRUE(this->log.empty());
  early->notifierIs(this->notifier(this->dir.ptr()));
  late->isRegisteredNotifieeIs(true);
  // A reactor is linked when the second of its two conditions is met. late was attached first but
  // registered last, so it stands behind early.
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{early.ptr(), late.ptr()}));
  Case::file(*this->dir, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"early:s", "late:s"}));
  // Unregistered, it stays attached and is not called.
  early->isRegisteredNotifieeIs(false);
  EXPECT_EQ(early->name(), Zel::Name("dir"));
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{late.ptr()}));
  Case::del(*this->dir, "s");
  // A removal calls the reactors with the name as a filing does, which gives the second late:s.
  EXPECT_EQ(this->log, (std::vector<std::string>{"early:s", "late:s", "late:s"}));
}

TYPED_TEST(DirectoryReactors, SwitchedOffAReactorLeavesTheListUntilSwitchedOnAgain) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  // Switching off takes the registration away and remembers it in a bit, from which switching on
  // restores it.
  a->hasNotificationActiveIs(false);
  EXPECT_FALSE(a->isRegisteredNotifiee());
  EXPECT_TRUE(a->zel_bitSet().has(Zel::PtrInterface::NotifieeConst::registeredWhenSwitchedOffBit));
  Case::file(*this->dir, "r");
  a->hasNotificationActiveIs(true);
  EXPECT_TRUE(a->isRegisteredNotifiee());
  // Coming back counts as a new attachment at the tail, so a has lost its place ahead of b.
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{b.ptr(), a.ptr()}));
  Case::file(*this->dir, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"b:r", "b:s", "a:s"}));
}

TYPED_TEST(DirectoryReactors, AReactorLeavesTheListWhenItGoesMarkedOrNot) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    auto gone = this->attached("gone", *this->dir);
    if (marked) gone->zelMarkedForDeletionIs(true);
    bool destroyed = false;
    gone->gone = &destroyed;
    // Drops the last reference, so the destructor runs here and has to unlink the reactor.
    gone = nullptr;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{a.ptr()}));
  }
  // One more pass walks the list, which must no longer lead to either of the destroyed reactors.
  Case::file(*this->dir, "r");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r"}));
}

// A weak reactor holds no reference to its directory, and gives none back when it goes.
TYPED_TEST(DirectoryReactors, AWeakReactorLeavesTheDirectorysCountAsItFoundIt) {
  using Case = TypeParam;
  std::uint32_t const held = this->dir->references();
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    auto weak = this->detached("weak");
    weak->isRegisteredNotifieeIs(registered);
    weak->notifierIs(this->notifier(this->dir.ptr()));
    // Made weak after attaching, so a reference taken by the attachment must be given back here,
    // and not a second time when the reactor goes.
    weak->isWeakReferenceIs(true);
    EXPECT_EQ(this->dir->references(), held);
    weak = nullptr;
    EXPECT_EQ(this->dir->references(), held);
    EXPECT_TRUE(this->listed(*this->dir).empty());
  }
  // The directory must still work after both rounds; one reference given back too often would have
  // destroyed it.
  Case::file(*this->dir, "r");
  EXPECT_EQ(Case::members(*this->dir), 1u);
}

// --- the notification pass ------------------------------------------------------------------------

TYPED_TEST(DirectoryReactors, AReactorLeftDuringAPassButHeldElsewhereIsStillCalledInIt) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  auto const c = this->attached("c", *this->dir);
  // Both ways of leaving are tried while the pass is still at a: b loses its registration and c
  // its directory. The test's own pointers keep the two alive.
  a->also = [&](Zel::Name const&) {
    b->isRegisteredNotifieeIs(false);
    c->notifierIs(Zel::Ptr<Zel::PtrInterface const>());
  };
  Case::file(*this->dir, "r");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "b:r", "c:r"}));
  Case::file(*this->dir, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "b:r", "c:r", "a:s"}));
}

TYPED_TEST(DirectoryReactors, AReactorWhoseLastOwnerLetGoDuringAPassIsSkippedAndGoes) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto b = this->attached("b", *this->dir);
  auto const c = this->attached("c", *this->dir);
  bool destroyed = false;
  b->gone = &destroyed;
  // Clears the test's own pointer to b through the capture, which is why b is not const. The pass
  // must get past the vanished entry and still reach c.
  a->also = [&](Zel::Name const&) { b = nullptr; };
  Case::file(*this->dir, "r");
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "c:r"}));
  EXPECT_EQ(this->listed(*this->dir), (std::vector<Zel::PtrInterface const*>{a.ptr(), c.ptr()}));
}

TYPED_TEST(DirectoryReactors, AReactorAttachedDuringAPassIsFirstCalledByTheNext) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  Zel::Ptr<Listener<Case>> late;
  a->also = [&](Zel::Name const&) {
    // Without the check, the second pass would attach another listener and let go of the first.
    if (!late) late = this->attached("late", *this->dir);
  };
  Case::file(*this->dir, "r");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r"}));
  Case::file(*this->dir, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "a:s", "late:s"}));
}

TYPED_TEST(DirectoryReactors, APassStartedInsideAReactorRunsToItsEndFirst) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  a->also = [&](Zel::Name const& key) {
    // The test for x ends the recursion: filing y calls this action again, which then does
    // nothing.
    if (key == Zel::Name("x")) Case::file(*this->dir, "y");
  };
  Case::file(*this->dir, "x");
  // The pass for y runs whole between a's and b's calls for x, so b hears of y before x.
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:x", "a:y", "b:y", "b:x"}));
  EXPECT_EQ(Case::members(*this->dir), 2u);
}

TYPED_TEST(DirectoryReactors, AThrowingReactorHearsItsExceptionAndThePassGoesOn) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  a->throwsOnKey = true;
  auto const filed = Case::file(*this->dir, "r");
  // The exception stays inside the pass: the caller gets its record back, both from filing and
  // from removing.
  EXPECT_TRUE(filed);
  EXPECT_EQ(Case::find(*this->dir, "r").ptr(), filed.ptr());
  EXPECT_EQ(Case::del(*this->dir, "r").ptr(), filed.ptr());
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "b:r", "a:r", "b:r"}));
  // One entry for the filing and one for the removal, both reported under the same attribute
  // identifier.
  EXPECT_EQ(a->exceptions, (std::vector<Zel::AttributeId>{258, 258}));
  EXPECT_TRUE(b->exceptions.empty());
  EXPECT_EQ(Case::members(*this->dir), 0u);
}

// Each reactor is called inside a scope of exception identifier 0; a scope that cannot open counts
// as a throwing reactor, which is then not called.
TYPED_TEST(DirectoryReactors, EachCallIsInsideAnExpectScopeOfIdentifierZero) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  std::vector<Zel::Exception::Id> opened;
  Zel::Expect::openHookIs([&](Zel::Exception::Id id) {
    opened.push_back(id);
    // Fails the first scope, which is a's. The identifier is recorded before the throw, so both
    // openings are counted.
    if (opened.size() == 1) throw std::runtime_error("no scope");
  });
  Case::file(*this->dir, "r");
  // The hook is set through a static call and captures the local vector by reference, so it must
  // be cleared before the test returns.
  Zel::Expect::openHookIs(nullptr);
  EXPECT_EQ(opened, (std::vector<Zel::Exception::Id>{Zel::Exception::Id(0), Zel::Exception::Id(0)}));
  // a has no entry although it receives the exception below: its scope failed before the call was
  // made.
  EXPECT_EQ(this->log, std::vector<std::string>{"b:r"});
  EXPECT_EQ(a->exceptions, std::vector<Zel::AttributeId>{258});
  EXPECT_EQ(Zel::Expect::depth(), 0u);
}

TYPED_TEST(DirectoryReactors, AThrowingExceptionReactorLeavesThePassAndTheChangeStands) {
  using Case = TypeParam;
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  a->throwsOnKey = true;
  a->throwsOnException = true;
  // With the exception reactor throwing as well, the exception reaches the caller of the filing,
  // and b is not called for r.
  EXPECT_THROW(Case::file(*this->dir, "r"), std::runtime_error);
  EXPECT_TRUE(Case::find(*this->dir, "r"));
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r"}));
  EXPECT_EQ(this->dir->writeCount(), 1u);
  // The pass gave back what it held: the next one runs normally.
  a->throwsOnKey = false;
  // throwsOnException is still set but has no effect, as a no longer throws from its key reactor.
  Case::file(*this->dir, "s");
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:r", "a:s", "b:s"}));
  // The one reference is the test's own pointer; what the abandoned pass held was released as the
  // exception left it.
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);
}

TYPED_TEST(DirectoryReactors, TheZeroReferencePassCallsEveryReactorWithItsOwnExceptionIdentifier) {
  auto const a = this->attached("a", *this->dir);
  auto const b = this->attached("b", *this->dir);
  a->throwsOnZero = true;
  // Either value of the flag starts a pass, so the two rounds give two entries per reactor.
  for (bool flag : {true, false}) this->dir->zeroReferencesIs(flag);
  EXPECT_EQ(this->log, (std::vector<std::string>{"a:zero", "b:zero", "a:zero", "b:zero"}));
  // Identifier 5 for both rounds, where the key passes report 258; b is still called after a has
  // thrown.
  EXPECT_EQ(a->exceptions, (std::vector<Zel::AttributeId>{5, 5}));
  EXPECT_TRUE(b->exceptions.empty());
}

} // namespace
} // namespace qurveltest::directories
