#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Zel::Ptr;
using Zel::PtrInterface;

// Records its own destruction and can run code from its zero-reference hook and its destructor.
class Probe : public PtrInterface {
public:
  explicit Probe(std::vector<std::string>* log, std::string name = "probe") : log_(log), name_(std::move(name)) {}
  ~Probe() override {
    if (onDestroy) onDestroy(*this);
    log_->push_back("~" + name_);
  }
  void zeroReferencesIs(bool zero) override {
    log_->push_back("zero " + name_);
    if (onZero) onZero(*this);
    PtrInterface::zeroReferencesIs(zero);
  }

  std::function<void(Probe&)> onZero;
  std::function<void(Probe&)> onDestroy;
  Ptr<Probe> next;

private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(ReferenceWord, CountsCopiesAndFreesAtZero) {
  std::vector<std::string> log;
  auto* raw = new Probe(&log);
  EXPECT_EQ(raw->referenceWord(), PtrInterface::notificationActiveBit);
  {
    Ptr<Probe> first(raw);
    EXPECT_EQ(raw->references(), 1u);
    Ptr<Probe> second = first;
    EXPECT_EQ(raw->references(), 2u);
    Ptr<PtrInterface> base = second;
    EXPECT_EQ(raw->references(), 3u);
    EXPECT_TRUE(raw->hasNotificationActive());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"zero probe", "~probe"}));
}

TEST(ReferenceWord, ActiveBitDoesNotCount) {
  std::vector<std::string> log;
  Ptr<Probe> probe(new Probe(&log));
  probe->hasNotificationActiveIs(false);
  EXPECT_FALSE(probe->hasNotificationActive());
  EXPECT_EQ(probe->referenceWord(), 1u);
  probe->hasNotificationActiveIs(true);
  EXPECT_EQ(probe->referenceWord(), PtrInterface::notificationActiveBit | 1u);
  probe = nullptr;
  EXPECT_EQ(log.back(), "~probe");
}

TEST(ReferenceWord, MarkForDeletionDoesNotFree) {
  std::vector<std::string> log;
  Ptr<Probe> probe(new Probe(&log));
  Ptr<Probe> other = probe;
  probe->zelMarkedForDeletionIs(true);
  EXPECT_TRUE(probe->zelMarkedForDeletion());
  EXPECT_EQ(probe->referenceWord() & PtrInterface::countMask, 2u);
  other = nullptr;
  EXPECT_TRUE(log.empty());
  probe->zelMarkedForDeletionIs(false);
  EXPECT_FALSE(probe->zelMarkedForDeletion());
  // Marked again, the last release still frees: the sign bit is outside the free test.
  probe->zelMarkedForDeletionIs(true);
  probe = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"zero probe", "~probe"}));
}

TEST(ReferenceWord, LeakedObjectIsNeverFreed) {
  std::vector<std::string> log;
  auto* raw = new Probe(&log);
  raw->referencesLeak();
  { Ptr<Probe> only(raw); }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(raw->references(), 0u);
  // Tidy up by hand for the leak checker.
  delete static_cast<PtrInterface*>(raw);
}

TEST(ReferenceWord, ReferenceTakenInZeroReferencesKeepsTheObject) {
  std::vector<std::string> log;
  Ptr<Probe> keeper;
  auto* raw = new Probe(&log);
  int passes = 0;
  raw->onZero = [&](Probe& self) {
    if (++passes == 1) keeper = Ptr<Probe>(&self);
  };
  { Ptr<Probe> only(raw); }
  EXPECT_EQ(log, (std::vector<std::string>{"zero probe"}));
  ASSERT_EQ(keeper.ptr(), raw);
  EXPECT_EQ(raw->references(), 1u);
  keeper = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"zero probe", "zero probe", "~probe"}));
}

TEST(ReferenceWord, CopiesMadeWhileDyingDoNotDestroyTwice) {
  std::vector<std::string> log;
  auto* raw = new Probe(&log);
  // A reactor that copies and drops a pointer to its notifier in the zero pass and in the destructor.
  raw->onZero = [](Probe& self) { Ptr<Probe> copy(&self); };
  raw->onDestroy = [](Probe& self) { Ptr<Probe> copy(&self); };
  { Ptr<Probe> only(raw); }
  EXPECT_EQ(log, (std::vector<std::string>{"zero probe", "~probe"}));
}

// The plain and the atomic counts keep the same word: switching the process to thread-safe
// pointers while objects are held changes neither the counts nor when an object goes. Each row
// switches at another point of the object's life.
TEST(ReferenceWord, AtomicAndPlainCountsAgree) {
  struct Case {
    bool whileCopying;
    bool whileReleasing;
  };
  for (Case const c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.whileCopying) + std::to_string(c.whileReleasing));
    std::vector<std::string> log;
    auto* raw = new Probe(&log);
    Zel::VFPtrInterface::enableThreadSafePointers = c.whileCopying;
    Ptr<Probe> first(raw);
    Ptr<Probe> second = first;
    EXPECT_EQ(raw->referenceWord(), PtrInterface::notificationActiveBit | 2u);
    Zel::VFPtrInterface::enableThreadSafePointers = c.whileReleasing;
    first = nullptr;
    EXPECT_EQ(raw->references(), 1u);
    EXPECT_TRUE(log.empty());
    second = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"zero probe", "~probe"}));

    // A leaked object outlives its last count in either form.
    auto* leaked = new Probe(&log, "leaked");
    leaked->referencesLeak();
    { Ptr<Probe> only(leaked); }
    EXPECT_EQ(leaked->references(), 0u);
    Zel::VFPtrInterface::enableThreadSafePointers = false;
    EXPECT_EQ(log.size(), 2u);
    delete static_cast<PtrInterface*>(leaked);
  }
}

TEST(PtrAssignment, TakesTheNewReferenceBeforeDroppingTheOld) {
  std::vector<std::string> log;
  // The old object owns the only other reference to the new one.
  Ptr<Probe> holder(new Probe(&log, "old"));
  holder->next = Ptr<Probe>(new Probe(&log, "new"));
  Probe* fresh = holder->next.ptr();
  holder = holder->next;
  EXPECT_EQ(holder.ptr(), fresh);
  EXPECT_EQ(fresh->references(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"zero old", "~old"}));
  holder = nullptr;
  EXPECT_EQ(log.back(), "~new");
}

TEST(PtrAssignment, SelfAssignmentKeepsTheObject) {
  std::vector<std::string> log;
  Ptr<Probe> probe(new Probe(&log));
  Ptr<Probe>& alias = probe;
  probe = alias;
  EXPECT_EQ(probe->references(), 1u);
  EXPECT_TRUE(log.empty());
}

TEST(ValidPtr, NullRaisesRangeException) {
  EXPECT_EQ(Zel::Testing::raised<Zel::RangeException>([] { Zel::ValidPtr<Probe> valid{Ptr<Probe>()}; }), "null ValidPtr");
}

// The exact-type cast agrees with dynamic_cast wherever the object's type is the target, derives
// from it, lies on another branch, or holds the target beside another base (an adjusted address).
struct CastBase {
  virtual ~CastBase() = default;
};
struct CastOther {
  virtual ~CastOther() = default;
  int tag = 0;
};
struct CastTarget : CastOther, CastBase {};
struct CastBelowTarget : CastTarget {};
struct CastSibling : CastBase {};

TEST(ExactFirstCast, AgreesWithDynamicCast) {
  CastTarget target;
  CastBelowTarget below;
  CastSibling sibling;
  for (CastBase* from : std::vector<CastBase*>{&target, &below, &sibling, nullptr}) {
    SCOPED_TRACE(from ? typeid(*from).name() : "null");
    EXPECT_EQ(Zel::exactFirstCast<CastTarget>(from), dynamic_cast<CastTarget*>(from));
    CastBase const* constFrom = from;
    EXPECT_EQ(Zel::exactFirstCast<CastTarget const>(constFrom), dynamic_cast<CastTarget const*>(constFrom));
  }
}

} // namespace
