// A pointer directory's resynchronisation end to end, in one process: a producer's owning directory
// files records and its pointer directory refers to some of them; a consumer that mounts late, or
// mounts again on a new connection after the producer changed, ends with the producer's names, each
// referring to the consumer's own copy, the one its owning directory's copy files; whatever order the
// output takes the two directories' records in, and with nothing left over.
#include <support/PointerCases.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Ptr;
using Zel::StreamAdapter;

template <class Case>
class PointerResync : public ::testing::Test {
protected:
  using Dir = typename Case::Dir;
  using OwnerDir = typename Case::Owning::Dir;
  using Record = typename Case::Record;

  // One connection from the producer to the consumer: the owning directory connected on the
  // producer's output, the pointer directories mounted (the consumer's sends nothing of its own).
  struct Connection {
    explicit Connection(PointerResync& test) : test_(test) {}
    void open(bool ownerFirst = true) {
      if (ownerFirst) connectOwner();
      pair.b->mountIs(Ptr<Zel::Entity>(test_.consumer), -1);
      pair.a->mountIs(Ptr<Zel::Entity>(test_.producer));
      if (!ownerFirst) connectOwner();
    }
    void connectOwner() {
      test_.owner->entityId(Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, true, true);
    }
    // Pumps until no flow-out is left on the producer's side.
    void settle() {
      for (int round = 0; round < 200 && pair.a->flowOutCount() != 0; ++round) pair.pump();
      pair.pump();
      EXPECT_EQ(pair.a->flowOutCount(), 0u);
    }
    // The consumer's copy of the owning directory on this connection.
    OwnerDir* ownerCopy() const {
      auto const adapter = test_.owner->zelNboAttrLogSa(Ptr<Zel::NboAttrLog::Out const>(pair.outA));
      if (!adapter) return nullptr;
      Ptr<StreamAdapter> const bound = pair.b->adapter(adapter->entityId());
      return bound ? dynamic_cast<OwnerDir*>(bound->zelNotifierEntity()) : nullptr;
    }
    // The consumer holds the producer's names, each referring to the record of that name that the
    // owning directory's copy files; nothing else.
    void expectEqual() const {
      EXPECT_EQ(sortedNames(*test_.consumer), sortedNames(*test_.producer));
      OwnerDir* const copies = ownerCopy();
      ASSERT_NE(copies, nullptr);
      for (auto at = Case::iter(*test_.consumer); at; at.advance()) {
        Zel::Name const name = at->name();
        SCOPED_TRACE(name.string().stdString());
        Ptr<Record> const copy = Case::Owning::find(*copies, name);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(at->record(), copy.ptr());
        EXPECT_EQ(copy->parentRaw(), copies);
        EXPECT_EQ(copy->lane(), Case::find(*test_.producer, name)->lane());
      }
    }

    Zel::Testing::ConnectedPair pair;

  private:
    PointerResync& test_;
  };

  void SetUp() override {
    bindDirectoryPaths();
    Zel::ZelType::typeNodeIs(Dir::_fwkType(), Zel::Name(Dir::zelFullName));
  }
  static std::vector<std::string> sortedNames(Dir const& dir) {
    std::vector<std::string> names = filedNames<Case>(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Records r0 .. r<n-1> in the owning directory; the producer refers to every one `every` picks.
  void filed(unsigned n, unsigned every) {
    for (unsigned i = 0; i < n; ++i) {
      auto const record = Case::Owning::file(*owner, Zel::Name(("r" + std::to_string(i)).c_str()), i % 5);
      if (i % every == 0) Case::refer(*producer, record);
    }
  }
  // The output takes no more after every `slice`-th question.
  void slices(unsigned slice) {
    policy->continueFlowOut = [this, slice](StreamAdapter const&) { return ++asked % slice != 0; };
  }

  Zel::Testing::PolicyScope policy;
  unsigned asked = 0;
  Ptr<OwnerDir> owner = Case::Owning::make("owner");
  Ptr<Dir> producer = Case::make("refs");
  Ptr<Dir> consumer = Case::make("refs");
};
TYPED_TEST_SUITE(PointerResync, PointerCases, DirectoryCaseNames);

// A consumer that held other entries (a name the producer lacks, a name it refers to elsewhere) ends
// with the producer's entries, whether the output takes the passes at once or in slices.
TYPED_TEST(PointerResync, ALateConsumerEndsWithTheProducersEntries) {
  using Case = TypeParam;
  for (unsigned const slice : {0u, 3u}) {
    SCOPED_TRACE(slice);
    this->owner = Case::Owning::make("owner");
    this->producer = Case::make("refs");
    this->consumer = Case::make("refs");
    if (slice != 0) this->slices(slice);
    this->filed(40, 3);
    Case::file(*this->consumer, "stale", 1);
    Case::file(*this->consumer, "r0", 2);
    typename PointerResync<Case>::Connection connection(*this);
    connection.open();
    connection.settle();
    connection.expectEqual();
    this->policy->continueFlowOut = nullptr;
  }
}

// The owning directory connected after the pointer directory mounted: the references may reach the
// output before the owner's inserts; the consumer still refers to its owning directory's copies.
TYPED_TEST(PointerResync, ReferencesAheadOfTheirOwnersInsertsStillReachTheOwnersCopies) {
  this->slices(2);
  this->filed(30, 1);
  typename PointerResync<TypeParam>::Connection connection(*this);
  connection.open(false);
  connection.settle();
  connection.expectEqual();
}

// A consumer mounted again on a new connection, after the producer added, replaced and removed
// entries and its owner removed a record: it ends equal again, referring to the new connection's
// copies, and keeps nothing of the old one's.
TYPED_TEST(PointerResync, AReconnectingConsumerEndsEqualOnTheNewConnection) {
  using Case = TypeParam;
  this->filed(20, 2);
  {
    typename PointerResync<Case>::Connection first(*this);
    first.open();
    first.settle();
    first.expectEqual();
  }
  Case::del(*this->producer, "r0");
  Case::refer(*this->producer, Case::Owning::find(*this->owner, "r1"));
  Case::Owning::del(*this->owner, "r2");  // still referred to: the producer keeps it
  auto const others = Case::Owning::make("others");
  auto const replacement = Case::Owning::file(*others, "r4", 3);
  Case::refer(*this->producer, replacement);
  // The replacement's owner is not connected: the record reaches the consumer by its creation record.
  this->slices(3);
  typename PointerResync<Case>::Connection second(*this);
  second.open();
  second.settle();
  EXPECT_EQ(this->sortedNames(*this->consumer), this->sortedNames(*this->producer));
  auto const replaced = Case::find(*this->consumer, "r4");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->lane(), replacement->lane());
  EXPECT_EQ(replaced->parentRaw(), nullptr);
  // The others refer to the owning directory's copies on this connection.
  auto* const copies = second.ownerCopy();
  ASSERT_NE(copies, nullptr);
  for (auto at = Case::iter(*this->consumer); at; at.advance()) {
    Zel::Name const name = at->name();
    if (name == Zel::Name("r4") || name == Zel::Name("r2")) continue;
    EXPECT_EQ(at->record(), Case::Owning::find(*copies, name).ptr()) << name.string().stdString();
  }
  // The record the owner let go of is still the producer's, and reaches the consumer as a record of
  // no directory's.
  auto const kept = Case::find(*this->consumer, "r2");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Case::Owning::find(*copies, "r2"), nullptr);
  EXPECT_EQ(kept->lane(), Case::find(*this->producer, "r2")->lane());
}

} // namespace
} // namespace qurveltest::directories
