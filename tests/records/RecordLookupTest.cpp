// Finding a row of a record's table by identifier: the direct table of dense numbering (one range
// per sign, for the removal records' negated identifiers), the search of scattered ones, and the
// rule that of equal identifiers the first row answers, each checked against a plain scan.
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/RowTable.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <vector>

namespace {

using Zel::AttributeId;
using Zel::Runtime::KeyLookup;

template <std::size_t N>
std::size_t firstByScan(std::array<AttributeId, N> const& keys, AttributeId key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return i;
  }
  return N;
}

// Every key, its neighbours, the ends of each range and the extremes of the identifier type.
template <auto const& keys>
void expectSameAsScan() {
  std::vector<AttributeId> probes{INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
  for (AttributeId key : keys) {
    if (key > INT_MIN) probes.push_back(key - 1);
    probes.push_back(key);
    if (key < INT_MAX) probes.push_back(key + 1);
  }
  for (AttributeId probe : probes) {
    EXPECT_EQ((KeyLookup<keys>::find(probe)), firstByScan(keys, probe)) << "identifier " << probe;
  }
}

constexpr std::array<AttributeId, 6> levelWithChildren{261, 262, 297, -297, 298, -262};
constexpr std::array<AttributeId, 5> duplicates{5, 3, 5, 4, 3};
constexpr std::array<AttributeId, 6> scattered{1000000, 7, -2000000000, 7, INT_MAX, INT_MIN};
constexpr std::array<AttributeId, 3> onlyRemovals{-40, -41, -39};
constexpr std::array<AttributeId, 1> single{0};
constexpr std::array<AttributeId, 0> none{};

TEST(RecordLookup, DenseNumberingIsIndexedDirectly) {
  static_assert(KeyLookup<levelWithChildren>::dense);
  static_assert(KeyLookup<duplicates>::dense);
  static_assert(KeyLookup<onlyRemovals>::dense);
  static_assert(!KeyLookup<scattered>::dense);
  EXPECT_EQ((KeyLookup<levelWithChildren>::find(-297)), 3u);
  EXPECT_EQ((KeyLookup<levelWithChildren>::find(-261)), 6u);
  EXPECT_EQ((KeyLookup<levelWithChildren>::find(263)), 6u);
}

TEST(RecordLookup, AnswersAsAScanInEveryLayout) {
  expectSameAsScan<levelWithChildren>();
  expectSameAsScan<duplicates>();
  expectSameAsScan<scattered>();
  expectSameAsScan<onlyRemovals>();
  expectSameAsScan<single>();
  expectSameAsScan<none>();
}

template <AttributeId attrId, int tag>
struct Row {
  static constexpr AttributeId id = attrId;
  static constexpr int which = tag;
};

TEST(RecordLookup, DispatchCallsTheFirstRowOfTheIdentifierOnly) {
  using Table = Zel::Runtime::RowList<Row<0, 0>, Row<386, 1>, Row<388, 2>, Row<386, 3>, Row<-5, 4>>;
  struct Case {
    AttributeId id;
    bool found;
    int which;
  };
  for (Case const c : {Case{386, true, 1}, Case{388, true, 2}, Case{0, true, 0}, Case{-5, true, 4},
                       Case{387, false, -1}, Case{5, false, -1}, Case{-386, false, -1}}) {
    std::vector<int> called;
    bool const found = Zel::Runtime::dispatchById<Table>(c.id, [&]<class A>(A) { called.push_back(A::which); });
    EXPECT_EQ(found, c.found) << "identifier " << c.id;
    EXPECT_EQ(called, c.found ? std::vector<int>{c.which} : std::vector<int>{}) << "identifier " << c.id;
  }
}

} // namespace
