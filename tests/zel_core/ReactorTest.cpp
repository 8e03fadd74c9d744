#include <Zel/Entity.h>
#include <Zel/Notifiee.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zel::AttributeId;
using Zel::Entity;
using Zel::Expect;
using Zel::ListRaw;
using Zel::Name;
using Zel::NotificationGate;
using Zel::Ptr;
using Zel::PtrInterface;
using Bits = PtrInterface::NotifieeConst::Zel_BitSet;

class Reactor;

// A notifier with a reactor list, as the generated entities keep one.
class Source : public Entity {
public:
  explicit Source(Name name) : Entity(std::move(name)) {}
  ~Source() override { reactors.deleteAll(); }

  void notify(AttributeId id, std::function<void(Reactor&)> const& call) {
    Zel::notificationPass(reactors, id, [&](Reactor& reactor) { call(reactor); });
  }

  ListRaw<Reactor> reactors;
};

// Registers the way the generated reactors do: linked once it has a notifier and is registered.
class Reactor : public Entity::NotifieeConst {
public:
  explicit Reactor(std::vector<std::string>* log, std::string name, bool front = false)
      : log_(log), name_(std::move(name)), front_(front) {}
  ~Reactor() override {
    if (onGone) onGone();
    if (notifierRaw() && isWeakReference()) notifierRaw()->referencesInc();
    if (auto* source = currentSource(); source && isRegisteredNotifiee()) source->reactors.unlink(this);
  }

  void isRegisteredNotifieeIs(bool registered) const override {
    if (registered == isRegisteredNotifiee()) return;
    registeredFlagIs(registered);
    Source* source = currentSource();
    if (!source) return;
    auto* self = const_cast<Reactor*>(this);
    if (registered) {
      link(source, self);
    } else {
      source->reactors.unlink(self);
    }
  }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override {
    Ptr<Source> fresh(const_cast<Source*>(dynamic_cast<Source const*>(notifier.ptr())));
    if (fresh.ptr() == currentSource()) return;
    Ptr<Source> old(currentSource());
    Entity::NotifieeConst::notifierIs(fresh);
    if (isWeakReference()) {
      if (old) old->referencesInc();
      if (fresh) fresh->referencesDec();
    }
    if (!isRegisteredNotifiee()) return;
    if (old) old->reactors.unlink(this);
    if (fresh) link(fresh.ptr(), this);
  }

  void onNotificationException(AttributeId id) override {
    log_->push_back(name_ + " exception " + std::to_string(id));
    if (throwFromException) throw std::runtime_error("again");
  }

  void handle(AttributeId id) {
    log_->push_back(name_ + " " + std::to_string(id));
    if (action) action();
  }

  std::function<void()> action;
  std::function<void()> onGone;
  bool throwFromException = false;
  Reactor* zelListLink = nullptr;

private:
  Source* currentSource() const { return const_cast<Source*>(dynamic_cast<Source const*>(notifierRaw())); }
  void link(Source* source, Reactor* self) const {
    if (front_) {
      source->reactors.linkAtHead(self);
    } else {
      source->reactors.append(self);
    }
  }

  std::vector<std::string>* log_;
  std::string name_;
  bool front_;
};

class ReactorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Expect::countersReset();
    Expect::openHookIs(nullptr);
    NotificationGate::reset();
  }
  void TearDown() override {
    Expect::openHookIs(nullptr);
    NotificationGate::reset();
  }

  Ptr<Reactor> listening(std::string name, bool front = false) {
    Ptr<Reactor> reactor(new Reactor(&log, std::move(name), front));
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(source);
    return reactor;
  }

  // A listed reactor that nobody counts (freed by the release of a count taken on it), which logs
  // "<name> gone" as it goes.
  void listedUncounted(std::string const& name) {
    auto* reactor = new Reactor(&log, name);
    reactor->onGone = [this, name] { log.push_back(name + " gone"); };
    reactor->isRegisteredNotifieeIs(true);
    reactor->notifierIs(source);
    ASSERT_EQ(reactor->references(), 0u);
  }

  void notify(AttributeId id = 7) {
    source->notify(id, [&](Reactor& reactor) { reactor.handle(id); });
  }

  std::vector<std::string> log;
  Ptr<Source> source{new Source("source")};
};

TEST_F(ReactorFixture, NewReactorState) {
  Ptr<Reactor> reactor(new Reactor(&log, "r"));
  EXPECT_EQ(reactor->zel_bitSet(), Bits(0x04000000u));
  EXPECT_TRUE(reactor->hasNotificationActive());
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
  EXPECT_FALSE(reactor->isWeakReference());
  EXPECT_EQ(reactor->notifierRaw(), nullptr);
  EXPECT_EQ(reactor->pendingAttributeId(), 0);
  EXPECT_EQ(reactor->zelReactor(), nullptr);
  EXPECT_TRUE(reactor->name().empty());
  reactor->notifierIs(source);
  EXPECT_EQ(reactor->name(), Name("source"));
}

TEST_F(ReactorFixture, NotificationFlagsKeepFrameworkBits) {
  Ptr<Reactor> reactor(new Reactor(&log, "r"));
  EXPECT_EQ(Bits::notificationBitMask(), Bits(0xfa8fffffu));
  reactor->notificationFlagsIs(Bits(0xffffffffu));
  EXPECT_EQ(reactor->zel_bitSet(), Bits(0xfa8fffffu | 0x04000000u));
  reactor->notificationFlagsIs(Bits(0x10u));
  EXPECT_EQ(reactor->zel_bitSet(), Bits(0x04000010u));
  reactor->zel_bitSetIs(Bits(0x00100000u));
  reactor->notificationFlagsIs(Bits(0));
  EXPECT_EQ(reactor->zel_bitSet(), Bits(0x00100000u));
}

TEST_F(ReactorFixture, HeadTailRuleAndListCounters) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  Ptr<Reactor> log1 = listening("log1", true);
  Ptr<Reactor> log2 = listening("log2", true);
  Ptr<Reactor> c = listening("c");
  EXPECT_EQ(source->reactors.memberCount(), 5u);
  EXPECT_EQ(source->reactors.modificationCount(), 5u);
  EXPECT_EQ(source->reactors.tail(), c.ptr());
  notify();
  EXPECT_EQ(log, (std::vector<std::string>{"log2 7", "log1 7", "a 7", "b 7", "c 7"}));

  // Unlinking the tail moves the tail back; unlinking a stranger changes nothing.
  EXPECT_TRUE(source->reactors.unlink(c.ptr()));
  EXPECT_EQ(source->reactors.tail(), b.ptr());
  EXPECT_FALSE(source->reactors.unlink(c.ptr()));
  EXPECT_EQ(source->reactors.memberCount(), 4u);
  EXPECT_EQ(source->reactors.modificationCount(), 6u);
  c->isRegisteredNotifieeIs(false);

  source->reactors.deleteAll();
  EXPECT_EQ(source->reactors.memberCount(), 0u);
  EXPECT_EQ(source->reactors.modificationCount(), 7u);
  EXPECT_EQ(source->reactors.head(), nullptr);
  EXPECT_EQ(a->zelListLink, nullptr);
  for (auto* r : {a.ptr(), b.ptr(), log1.ptr(), log2.ptr()}) r->isRegisteredNotifieeIs(false);
}

TEST_F(ReactorFixture, RegistrationInEitherOrderLinksOnce) {
  Ptr<Reactor> first(new Reactor(&log, "first"));
  first->notifierIs(source);
  EXPECT_EQ(source->reactors.memberCount(), 0u);
  first->isRegisteredNotifieeIs(true);
  first->isRegisteredNotifieeIs(true);
  EXPECT_EQ(source->reactors.memberCount(), 1u);
  first->notifierIs(source);
  EXPECT_EQ(source->reactors.modificationCount(), 1u);
  first = nullptr;
  EXPECT_EQ(source->reactors.memberCount(), 0u);
}

TEST_F(ReactorFixture, ReactorDroppedDuringPassIsSkippedUnlessHeldElsewhere) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  Ptr<Reactor> c = listening("c");
  a->action = [&] {
    b->isRegisteredNotifieeIs(false);
    b = nullptr;  // Only the snapshot holds b now.
    c->isRegisteredNotifieeIs(false);  // c is still held by the test.
  };
  notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a 7", "c 7"}));
}

// Lists shorter than, as long as and longer than the snapshot's room in place: the same pass over
// each. The first reactor drops the last one (only the snapshot holds it then) and unregisters the
// one before it (still held); every other reactor is called once, in list order, and the pass gives
// back every count it took.
TEST_F(ReactorFixture, ThePassIsTheSameWhateverTheListsLength) {
  constexpr std::size_t room = Zel::SnapshotIterator<Reactor>::inlineCapacity;
  for (std::size_t const length : {std::size_t{3}, room, room + 1, 2 * room + 3}) {
    SCOPED_TRACE(length);
    log.clear();
    std::vector<Ptr<Reactor>> reactors;
    for (std::size_t i = 0; i < length; ++i) reactors.push_back(listening("r" + std::to_string(i)));
    reactors.front()->action = [&] {
      reactors[length - 1]->isRegisteredNotifieeIs(false);
      reactors[length - 1] = nullptr;
      reactors[length - 2]->isRegisteredNotifieeIs(false);
    };
    notify();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i + 2 < length; ++i) expected.push_back("r" + std::to_string(i) + " 7");
    expected.push_back("r" + std::to_string(length - 2) + " 7");
    EXPECT_EQ(log, expected);
    for (std::size_t i = 0; i + 1 < length; ++i) EXPECT_EQ(reactors[i]->references(), 1u) << i;
    reactors.front()->action = nullptr;
    for (auto& reactor : reactors) {
      if (reactor) reactor->isRegisteredNotifieeIs(false);
    }
  }
}

TEST_F(ReactorFixture, FirstEntryIsVisitedEvenWhenOnlyTheSnapshotHoldsIt) {
  // Two listed reactors that nobody but the snapshot will hold.
  auto* first = new Reactor(&log, "first");
  auto* second = new Reactor(&log, "second");
  source->reactors.append(first);
  source->reactors.append(second);
  first->action = [&] {
    log.push_back("refs " + std::to_string(first->references()));
    source->reactors.unlink(first);
    source->reactors.unlink(second);
  };
  second->action = [&] { log.push_back("second called"); };
  notify();
  // The skip rule applies only after the first entry; both were freed when the snapshot let go.
  EXPECT_EQ(log, (std::vector<std::string>{"first 7", "refs 1"}));
  EXPECT_EQ(source->reactors.memberCount(), 0u);
}

TEST_F(ReactorFixture, ReactorAddedDuringPassIsNotCalled) {
  Ptr<Reactor> late;
  Ptr<Reactor> a = listening("a");
  a->action = [&] { late = listening("late"); };
  notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a 7"}));
  EXPECT_EQ(source->reactors.memberCount(), 2u);
  log.clear();
  a->action = nullptr;
  notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a 7", "late 7"}));
}

// The first reactor changes the list under the pass in ways that free nothing: every reactor the
// list held as the pass started is called once, in that order, and none that came since.
TEST_F(ReactorFixture, APassGoesByTheListAsItWasWhenItStarted) {
  struct Case {
    char const* name;
    std::function<void(std::vector<Ptr<Reactor>>&, std::vector<Ptr<Reactor>>&)> firstAction;
  };
  std::vector<Case> const cases = {
      {"one further ahead unlisted", [](auto& r, auto&) { r[3]->isRegisteredNotifieeIs(false); }},
      {"one further ahead moved to the back",
       [](auto& r, auto&) {
         r[2]->isRegisteredNotifieeIs(false);
         r[2]->isRegisteredNotifieeIs(true);
       }},
      {"the one called moved to the back",
       [](auto& r, auto&) {
         r[0]->isRegisteredNotifieeIs(false);
         r[0]->isRegisteredNotifieeIs(true);
       }},
      {"new ones at the head and the back",
       [this](auto&, auto& late) {
         late.push_back(listening("late"));
         late.push_back(listening("early", true));
       }},
      {"the whole list cleared", [this](auto&, auto&) { source->reactors.deleteAll(); }},
  };
  std::vector<std::string> const everyOne = {"r0 7", "r1 7", "r2 7", "r3 7", "r4 7"};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    source->reactors.deleteAll();
    std::vector<Ptr<Reactor>> reactors;
    std::vector<Ptr<Reactor>> late;
    for (int i = 0; i < 5; ++i) reactors.push_back(listening("r" + std::to_string(i)));
    bool first = true;
    reactors[0]->action = [&] {
      if (std::exchange(first, false)) c.firstAction(reactors, late);
    };
    notify();
    EXPECT_EQ(log, everyOne);
    for (auto const& reactor : reactors) EXPECT_EQ(reactor->references(), 1u);
    for (auto const& reactor : late) EXPECT_EQ(reactor->references(), 1u);
    for (auto& reactor : reactors) reactor->isRegisteredNotifieeIs(false);
    for (auto& reactor : late) reactor->isRegisteredNotifieeIs(false);
  }
}

// A listed reactor that nobody counts is passed over as a counted copy of the list would pass it
// (its only count the copy's): freed as the pass leaves the reactor before it, and so when a throw
// leaves the pass there.
TEST_F(ReactorFixture, AReactorNobodyCountsIsFreedAsThePassComesToIt) {
  struct Case {
    char const* name;
    bool throwsOut;
    std::vector<std::string> expected;
  };
  std::vector<Case> const cases = {
      {"the pass goes on", false, {"a 7", "b gone", "c 7"}},
      {"a throw leaves the pass", true, {"a 7", "a exception 7", "b gone"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Ptr<Reactor> a = listening("a");
    listedUncounted("b");
    Ptr<Reactor> last = listening("c");
    if (c.throwsOut) a->action = [] { throw std::runtime_error("boom"); };
    a->throwFromException = c.throwsOut;
    if (c.throwsOut) {
      EXPECT_THROW(notify(), std::runtime_error);
    } else {
      notify();
    }
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(source->reactors.memberCount(), 2u);
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(last->references(), 1u);
    a->isRegisteredNotifieeIs(false);
    last->isRegisteredNotifieeIs(false);
  }
}

TEST_F(ReactorFixture, ThrowingReactorGetsExceptionCallAndPassGoesOn) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  a->action = [] { throw std::runtime_error("boom"); };
  notify(391);
  EXPECT_EQ(log, (std::vector<std::string>{"a 391", "a exception 391", "b 391"}));
  EXPECT_EQ(Expect::openedCount(Zel::Exception::Id(0)), 2u);
  EXPECT_EQ(Expect::closedCount(), 2u);
  EXPECT_EQ(Expect::depth(), 0u);
}

// A pass's scopes count as any scope of identifier 0, whether a hook is set or not, for a lone
// reactor and for a snapshot: each reactor runs one scope deeper than the pass's caller.
TEST_F(ReactorFixture, PassScopesCountAsAnyScopeOfIdentifierZero) {
  struct Case {
    std::size_t length;
    bool hooked;
  };
  for (Case const c : {Case{1, false}, Case{3, false}, Case{1, true}, Case{3, true}}) {
    SCOPED_TRACE(std::to_string(c.length) + (c.hooked ? " hooked" : ""));
    Expect::countersReset();
    unsigned long hookCalls = 0;
    Expect::openHookIs(c.hooked ? Expect::OpenHook([&](Zel::Exception::Id) { ++hookCalls; }) : nullptr);
    std::vector<Ptr<Reactor>> reactors;
    std::vector<unsigned long> depths;
    for (std::size_t i = 0; i < c.length; ++i) {
      reactors.push_back(listening("r" + std::to_string(i)));
      reactors.back()->action = [&] { depths.push_back(Expect::depth()); };
    }
    {
      Expect outer(Zel::Exception::Id(0));
      notify();
    }
    EXPECT_EQ(depths, std::vector<unsigned long>(c.length, 2));
    EXPECT_EQ(hookCalls, c.hooked ? c.length + 1 : 0);
    EXPECT_EQ(Expect::openedCount(Zel::Exception::Id(0)), c.length + 1);
    EXPECT_EQ(Expect::openedCount(), c.length + 1);
    EXPECT_EQ(Expect::closedCount(), c.length + 1);
    EXPECT_EQ(Expect::depth(), 0u);
    for (auto& reactor : reactors) reactor->isRegisteredNotifieeIs(false);
  }
}

// A hook set by a reactor during a pass sees the scopes of the calls after it; every scope counts
// once, and a reactor that throws has left its scope when it hears of it.
TEST_F(ReactorFixture, AHookSetDuringAPassSeesTheLaterScopes) {
  Expect::countersReset();
  unsigned long hookCalls = 0;
  std::vector<unsigned long> depths;
  std::vector<Ptr<Reactor>> reactors;
  for (std::size_t i = 0; i < 4; ++i) {
    reactors.push_back(listening("r" + std::to_string(i)));
    reactors.back()->action = [&, i] {
      depths.push_back(Expect::depth());
      if (i == 1) Expect::openHookIs([&](Zel::Exception::Id) { ++hookCalls; });
      if (i == 2) throw std::runtime_error("refused");
    };
  }
  notify();
  EXPECT_EQ(depths, std::vector<unsigned long>(4, 1));
  EXPECT_EQ(hookCalls, 2u);
  EXPECT_EQ(Expect::openedCount(Zel::Exception::Id(0)), 4u);
  EXPECT_EQ(Expect::closedCount(), 4u);
  EXPECT_EQ(Expect::depth(), 0u);
  Expect::openHookIs(nullptr);
  for (auto& reactor : reactors) reactor->isRegisteredNotifieeIs(false);
}

TEST_F(ReactorFixture, ExpectOpeningThatThrowsCountsAsAThrowingReactor) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  int opens = 0;
  Expect::openHookIs([&](Zel::Exception::Id) {
    if (++opens == 1) throw std::runtime_error("no scope");
  });
  notify(258);
  EXPECT_EQ(log, (std::vector<std::string>{"a exception 258", "b 258"}));
  EXPECT_EQ(Expect::openedCount(), 1u);
  EXPECT_EQ(Expect::depth(), 0u);
}

TEST_F(ReactorFixture, ThrowFromExceptionHandlerLeavesThePass) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  a->action = [] { throw std::runtime_error("boom"); };
  a->throwFromException = true;
  EXPECT_THROW(notify(5), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"a 5", "a exception 5"}));
  // The snapshot was released.
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);
}

// When a reactor that a pass has still ahead loses its last other holder, it goes as the pass leaves
// it: skipped, unless somebody took it again meanwhile. The one being called goes right after its
// call; one that its destructor lets go is skipped in turn. Each logs when it goes.
TEST_F(ReactorFixture, AReactorLetGoDuringAPassGoesWhenThePassLeavesIt) {
  struct Case {
    char const* name;
    std::function<void(std::vector<Ptr<Reactor>>&)> firstAction;
    std::vector<std::string> expected;
  };
  auto const drop = [](Ptr<Reactor>& reactor) {
    reactor->isRegisteredNotifieeIs(false);
    reactor = nullptr;
  };
  Ptr<Reactor> keeper;
  std::vector<Case> const cases = {
      {"a later one", [&](auto& r) { drop(r[2]); }, {"r0 7", "r1 7", "r2 gone", "r3 7"}},
      {"the one called", [&](auto& r) { drop(r[0]); }, {"r0 7", "r0 gone", "r1 7", "r2 7", "r3 7"}},
      {"one taken again",
       [&](auto& r) {
         keeper = r[1];
         drop(r[1]);
       },
       {"r0 7", "r1 7", "r2 7", "r3 7"}},
      {"one whose end lets go of another",
       [&](auto& r) {
         r[1]->onGone = [&r, drop] {
           r[1] = nullptr;  // already going
           drop(r[2]);
         };
         drop(r[1]);
       },
       {"r0 7", "r2 gone", "r3 7"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    keeper = nullptr;
    std::vector<Ptr<Reactor>> reactors;
    for (int i = 0; i < 4; ++i) {
      std::string const name = "r" + std::to_string(i);
      reactors.push_back(listening(name));
      if (i != 1 || std::string(c.name) != "one whose end lets go of another") {
        reactors.back()->onGone = [this, name] { log.push_back(name + " gone"); };
      }
    }
    reactors[0]->action = [&] { c.firstAction(reactors); };
    notify();
    EXPECT_EQ(log, c.expected);
    for (auto const& reactor : reactors) {
      if (!reactor) continue;
      EXPECT_EQ(reactor->references(), 1u);
      reactor->onGone = nullptr;
      reactor->action = nullptr;
      reactor->isRegisteredNotifieeIs(false);
    }
    if (keeper) {
      EXPECT_EQ(keeper->references(), 1u);
      keeper->onGone = nullptr;
      keeper->isRegisteredNotifieeIs(false);
    }
  }
  keeper = nullptr;
}

// A pass inside a pass over the same reactors: the outer one still holds what it has ahead, so that
// the inner one calls a reactor let go during it and the outer one skips it.
TEST_F(ReactorFixture, APassInsideAPassSeesTheOuterPassHoldItsReactors) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  Ptr<Reactor> c = listening("c");
  c->onGone = [&] { log.push_back("c gone"); };
  bool inner = false;
  a->action = [&] {
    if (inner) return;
    inner = true;
    notify(8);
  };
  b->action = [&] {
    if (!c) return;
    c->isRegisteredNotifieeIs(false);
    c = nullptr;
  };
  notify(7);
  EXPECT_EQ(log, (std::vector<std::string>{"a 7", "a 8", "b 8", "c 8", "b 7", "c gone"}));
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);
}

// A pass left by an exception lets go of what it held, and the passes after it run as before.
TEST_F(ReactorFixture, APassLeftByAnExceptionLetsGoOfWhatItHeld) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  Ptr<Reactor> c = listening("c");
  c->onGone = [&] { log.push_back("c gone"); };
  a->action = [&] {
    c->isRegisteredNotifieeIs(false);
    c = nullptr;
    throw std::runtime_error("boom");
  };
  a->throwFromException = true;
  EXPECT_THROW(notify(5), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"a 5", "a exception 5", "c gone"}));
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);

  // A later pass, and a reactor that goes after it, owe nothing to the pass that was left.
  log.clear();
  a->action = nullptr;
  a->throwFromException = false;
  b->onGone = [&] { log.push_back("b gone"); };
  b->action = [&] {
    b->isRegisteredNotifieeIs(false);
    b = nullptr;
  };
  notify(6);
  EXPECT_EQ(log, (std::vector<std::string>{"a 6", "b 6", "b gone"}));
}

// Links that end before the list's count (written past ListRaw) end the pass with them.
TEST_F(ReactorFixture, APassEndsWhereTheLinksEnd) {
  Ptr<Reactor> a = listening("a");
  Ptr<Reactor> b = listening("b");
  Ptr<Reactor> c = listening("c");
  b->zelListLink = nullptr;
  notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a 7", "b 7"}));
  b->zelListLink = c.ptr();
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(b->references(), 1u);
}

// A reactor that a pass has still ahead loses its last other holder where this thread's last
// release of a count never runs: a leaked reactor's count (which frees nothing, leaked before the
// pass or during it), or a count dropped on another thread once counts are thread-safe. The pass
// skips it all the same, and the reactor goes (when it goes at all) before the next call.
TEST_F(ReactorFixture, AReactorLetGoOutOfThePassesSightIsSkipped) {
  enum class Leak { no, beforeThePass, duringIt };
  struct Case {
    char const* name;
    Leak leak;
    bool otherThread;
    std::vector<std::string> expected;
  };
  std::vector<Case> const cases = {
      {"leaked before the pass", Leak::beforeThePass, false, {"a 7", "c 7"}},
      {"leaked during the pass", Leak::duringIt, false, {"a 7", "c 7"}},
      {"let go on another thread", Leak::no, true, {"a 7", "b gone", "c 7"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Ptr<Reactor> a = listening("a");
    Ptr<Reactor> b = listening("b");
    Ptr<Reactor> last = listening("c");
    Reactor* const leaked = c.leak != Leak::no ? b.ptr() : nullptr;
    if (c.leak == Leak::beforeThePass) leaked->referencesLeak();
    b->onGone = [this] { log.push_back("b gone"); };
    a->action = [&] {
      if (c.leak == Leak::duringIt) leaked->referencesLeak();
      b->isRegisteredNotifieeIs(false);
      if (!c.otherThread) {
        b = nullptr;
        return;
      }
      Zel::VFPtrInterface::enableThreadSafePointers = true;
      std::thread([held = std::move(b)]() mutable { held = nullptr; }).join();
    };
    notify();
    Zel::VFPtrInterface::enableThreadSafePointers = false;
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(last->references(), 1u);
    a->action = nullptr;
    a->isRegisteredNotifieeIs(false);
    last->isRegisteredNotifieeIs(false);
    if (leaked) {
      EXPECT_EQ(leaked->references(), 0u);
      leaked->onGone = nullptr;
      delete leaked;
    }
  }
}

TEST_F(ReactorFixture, EmptyListTakesNoSnapshotAndOpensNoScope) {
  notify();
  EXPECT_EQ(Expect::openedCount(), 0u);
}

TEST_F(ReactorFixture, SwitchingNotificationOffAndOnRestoresRegistration) {
  Ptr<Reactor> a = listening("a");
  a->hasNotificationActiveIs(false);
  EXPECT_FALSE(a->hasNotificationActive());
  EXPECT_TRUE(a->zel_bitSet().has(PtrInterface::NotifieeConst::registeredWhenSwitchedOffBit));
  EXPECT_FALSE(a->isRegisteredNotifiee());
  EXPECT_EQ(source->reactors.memberCount(), 0u);
  a->hasNotificationActiveIs(false);  // Same value: nothing.
  EXPECT_TRUE(a->zel_bitSet().has(PtrInterface::NotifieeConst::registeredWhenSwitchedOffBit));
  a->hasNotificationActiveIs(true);
  EXPECT_TRUE(a->isRegisteredNotifiee());
  EXPECT_EQ(source->reactors.memberCount(), 1u);

  // Not registered when switched off: switching on does not register.
  Ptr<Reactor> b(new Reactor(&log, "b"));
  b->notifierIs(source);
  b->hasNotificationActiveIs(false);
  EXPECT_FALSE(b->zel_bitSet().has(PtrInterface::NotifieeConst::registeredWhenSwitchedOffBit));
  b->hasNotificationActiveIs(true);
  EXPECT_FALSE(b->isRegisteredNotifiee());
  EXPECT_EQ(source->reactors.memberCount(), 1u);
}

TEST_F(ReactorFixture, CountedNotifierIsReleasedByTheReactor) {
  Ptr<Reactor> a(new Reactor(&log, "a"));
  a->notifierIs(source);
  EXPECT_EQ(source->references(), 2u);
  Ptr<Source> other(new Source("other"));
  a->notifierIs(other);
  EXPECT_EQ(source->references(), 1u);
  EXPECT_EQ(other->references(), 2u);
  a = nullptr;
  EXPECT_EQ(other->references(), 1u);
}

TEST_F(ReactorFixture, WeakReactorHoldsNoCountAndBalancesOnDestruction) {
  Ptr<Reactor> a = listening("a");
  EXPECT_EQ(source->references(), 2u);
  a->isWeakReferenceIs(true);
  EXPECT_EQ(source->references(), 1u);
  a->isWeakReferenceIs(true);
  EXPECT_EQ(source->references(), 1u);
  // A weak move keeps both counts.
  Ptr<Source> other(new Source("other"));
  a->notifierIs(other);
  EXPECT_EQ(source->references(), 1u);
  EXPECT_EQ(other->references(), 1u);
  a->isWeakReferenceIs(false);
  EXPECT_EQ(other->references(), 2u);
  a->isWeakReferenceIs(true);
  a = nullptr;
  EXPECT_EQ(other->references(), 1u);
  EXPECT_EQ(other->reactors.memberCount(), 0u);
}

TEST_F(ReactorFixture, WeakReactorOutlivingItsNotifierForgetsIt) {
  Ptr<Reactor> a = listening("a");
  a->isWeakReferenceIs(true);
  Ptr<Reactor> b(new Reactor(&log, "b"));
  b->notifierIs(source);
  b->isWeakReferenceIs(true);
  source = nullptr;  // The last count: the reactors hold none.
  EXPECT_EQ(a->notifierRaw(), nullptr);
  EXPECT_EQ(b->notifierRaw(), nullptr);
  EXPECT_TRUE(a->name().empty());
  // Neither a later move nor the destructors touch the freed notifier.
  Ptr<Source> other(new Source("other"));
  a->notifierIs(other);
  EXPECT_EQ(other->references(), 1u);
  EXPECT_EQ(other->reactors.memberCount(), 1u);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(other->references(), 1u);
  EXPECT_EQ(other->reactors.memberCount(), 0u);
}

// An entity knows the weak reactors that name it only while they do: one that moved on, holds a
// count again or went first is not touched when the entity goes; the others forget it then.
TEST_F(ReactorFixture, AnEntityClearsOnlyTheWeakReactorsThatStillNameIt) {
  std::vector<Ptr<Reactor>> weak;
  for (int i = 0; i < 6; ++i) {
    weak.emplace_back(new Reactor(&log, "w" + std::to_string(i)));
    weak.back()->notifierIs(source);
    weak.back()->isWeakReferenceIs(true);
  }
  Ptr<Source> other(new Source("other"));
  weak[1]->notifierIs(other);
  weak[3]->isWeakReferenceIs(false);
  weak[0] = nullptr;
  weak[4] = nullptr;
  EXPECT_EQ(source->references(), 2u);  // the fixture's and the counted reactor's
  weak[3]->notifierIs(Ptr<Source>());
  source = nullptr;
  for (int i : {2, 5}) EXPECT_EQ(weak[i]->notifierRaw(), nullptr) << i;
  EXPECT_EQ(weak[1]->notifierRaw(), other.ptr());
  EXPECT_EQ(weak[3]->notifierRaw(), nullptr);
  // Weak again on the other entity, then gone before it: the entity's end touches nothing freed.
  weak[3]->notifierIs(other);
  weak[3]->isWeakReferenceIs(true);
  weak[3] = nullptr;
  other = nullptr;
  EXPECT_EQ(weak[1]->notifierRaw(), nullptr);
}

TEST_F(ReactorFixture, BaseNotifierIsCountsUnlessWeak) {
  struct Plain : PtrInterface::NotifieeConst {};
  Ptr<Plain> plain(new Plain);
  plain->notifierIs(source);
  EXPECT_EQ(source->references(), 2u);
  plain->isWeakReferenceIs(true);
  Ptr<Source> other(new Source("other"));
  plain->notifierIs(other);
  EXPECT_EQ(source->references(), 1u);
  EXPECT_EQ(other->references(), 1u);
  plain->isWeakReferenceIs(false);
  EXPECT_EQ(other->references(), 2u);
  plain = nullptr;
  EXPECT_EQ(other->references(), 1u);
}

// The gate: held-back notifications and later delivery.
class GatedReactor : public PtrInterface::NotifieeConst {
public:
  void handleNotification(Zel::ActivityConfig* config) override {
    delivered.push_back(pendingAttributeId());
    pendingAttributeIdIs(0);
    NotifieeConst::handleNotification(config);
  }
  std::vector<AttributeId> delivered;
};

TEST_F(ReactorFixture, GateDeliversAtOnceByDefault) {
  Ptr<GatedReactor> reactor(new GatedReactor);
  unsigned char count = 0;
  EXPECT_FALSE(reactor->zelOnAttribute(258, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(NotificationGate::heldCount(), 0u);
  EXPECT_EQ(NotificationGate::askedCount(), 1u);
}

TEST_F(ReactorFixture, GateHoldsBackAndDeliversOncePerReactorAndId) {
  Ptr<GatedReactor> reactor(new GatedReactor);
  NotificationGate::holdIs(true);
  EXPECT_TRUE(reactor->zelOnAttribute(391, nullptr));
  EXPECT_TRUE(reactor->zelOnAttribute(391, nullptr));
  EXPECT_TRUE(reactor->zelOnAttribute(392, nullptr));
  EXPECT_EQ(NotificationGate::heldCount(), 2u);
  EXPECT_TRUE(reactor->delivered.empty());
  NotificationGate::holdIs(false);
  NotificationGate::deliverHeld();
  EXPECT_EQ(reactor->delivered, (std::vector<AttributeId>{391, 392}));
  EXPECT_EQ(NotificationGate::heldCount(), 0u);
  NotificationGate::deliver(*reactor, -2);
  EXPECT_EQ(reactor->delivered.back(), -2);
  EXPECT_EQ(reactor->handleNotificationCalls(), 3u);
}

// The base calls are counted per reactor and go with it: a reactor made where a counted one was
// freed (the allocator hands the same block back as a rule) starts from zero.
TEST_F(ReactorFixture, BaseCallCountsBelongToOneReactor) {
  GatedReactor* first = new GatedReactor;
  Ptr<GatedReactor> held(first);
  Ptr<GatedReactor> other(new GatedReactor);
  NotificationGate::deliver(*held, 7);
  NotificationGate::deliver(*held, 8);
  held->redispatch(nullptr);
  EXPECT_EQ(held->handleNotificationCalls(), 2u);
  EXPECT_EQ(held->redispatchCalls(), 1u);
  EXPECT_EQ(other->handleNotificationCalls(), 0u);
  EXPECT_EQ(other->redispatchCalls(), 0u);
  held = nullptr;
  for (int i = 0; i < 4; ++i) {
    Ptr<GatedReactor> fresh(new GatedReactor);
    EXPECT_EQ(fresh->handleNotificationCalls(), 0u) << (fresh.ptr() == first ? "in the freed block" : "");
    EXPECT_EQ(fresh->redispatchCalls(), 0u);
  }
}

TEST_F(ReactorFixture, HeldBackCountSaturatesInsteadOfWrapping) {
  struct Case {
    int held;
    unsigned char expected;
  };
  for (Case const& c : {Case{1, 1}, Case{2, 2}, Case{255, 255}, Case{256, 255}, Case{300, 255}}) {
    NotificationGate::reset();
    NotificationGate::holdIs(true);
    Ptr<GatedReactor> reactor(new GatedReactor);
    unsigned char count = 0;
    for (int i = 0; i < c.held; ++i) EXPECT_TRUE(reactor->zelOnAttribute(258, &count));
    EXPECT_EQ(count, c.expected) << c.held;
    // Many held-back changes never read as "none" or as "one keyed change".
    EXPECT_EQ(count > 1, c.held > 1) << c.held;
    EXPECT_EQ(NotificationGate::heldCount(), 1u);
  }
}

TEST_F(ReactorFixture, DeciderChoosesPerReactorAndId) {
  Ptr<GatedReactor> reactor(new GatedReactor);
  NotificationGate::deciderIs([](PtrInterface::NotifieeConst&, AttributeId id) { return id == 258; });
  EXPECT_FALSE(reactor->zelOnAttribute(391, nullptr));
  EXPECT_TRUE(reactor->zelOnAttribute(258, nullptr));
  EXPECT_EQ(NotificationGate::heldBackCount(), 1u);
}

} // namespace
