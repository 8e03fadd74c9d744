// A directory's main road in one process: a sending end files records, a receiving end that mounts
// later holds equal copies, and the changes that follow reach it.
#include <support/DirectoryCases.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

namespace qurveltest::directories {
namespace {

template <class Case>
class DirectorySmoke : public ::testing::Test {};
TYPED_TEST_SUITE(DirectorySmoke, DirectoryCases, DirectoryCaseNames);

TYPED_TEST(DirectorySmoke, AReceiverMountedLateHoldsTheSendersRecordsAndHearsTheirChanges) {
  using Case = TypeParam;
  Zel::Testing::ConnectedPair pair;
  auto const sender = Case::make();
  auto const receiver = Case::make();
  for (unsigned i = 0; i < 5; ++i) Case::file(*sender, Zel::Name(("r" + std::to_string(i)).c_str()), i);
  Case::file(*receiver, Zel::Name("stale"), 9);
  pair.a->mountIs(Zel::Ptr<Zel::Entity>(sender));
  // The receiving end sends nothing of its own: its collection is synced from the start.
  pair.b->mountIs(Zel::Ptr<Zel::Entity>(receiver), -1);
  pair.pump();
  EXPECT_EQ(Case::members(*receiver), 5u);
  EXPECT_EQ(Case::find(*receiver, "stale"), nullptr);
  for (auto at = Case::iter(*sender); at; at.advance()) {
    auto const copy = Case::find(*receiver, at->name());
    ASSERT_NE(copy, nullptr) << at->name().string().stdString();
    EXPECT_EQ(copy->lane(), at->lane());
  }
  Case::file(*sender, Zel::Name("late"), 2);
  Case::del(*sender, Zel::Name("r1"));
  pair.pump();
  EXPECT_NE(Case::find(*receiver, "late"), nullptr);
  EXPECT_EQ(Case::find(*receiver, "r1"), nullptr);
  EXPECT_EQ(Case::members(*receiver), 5u);
}

} // namespace
} // namespace qurveltest::directories
