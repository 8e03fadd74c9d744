/*
 * Files records named rec0, rec1 and so on in a Zel::HashMap and compares what lookup, iteration
 * and the counters give with results worked out from the names alone. expectedOrder computes the
 * order the map should have, walk reads the order it does have, and most tests set one against the
 * other. The fixture holds the map and the names that fileMany put in it; tests that call file
 * directly keep their own list. Two closing tests use maps of their own, for integer keys and for
 * the shared vtable.
 */
#include <Zel/Entity.h>
#include <Zel/HashMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Zel::AttributeId;
using Zel::Name;
using Zel::Ptr;
using Zel::PtrInterface;

// A record chained through its own link, keyed by its entity name.
class Record : public Zel::Entity {
public:
  explicit Record(Name name) : Entity(std::move(name)) {}
  // Null again once the record has left the map, whether by deleteMember or emptyAllBuckets.
  Ptr<Record> zelMapLink;
};

using RecordMap = Zel::HashMap<Record, Name, Record>;

// An entry that stores no key: the key is read through what it refers to.
class Abort : public PtrInterface {
public:
  explicit Abort(AttributeId id) : id_(id) {}
  AttributeId zelMapKey() const { return id_; }
  Ptr<Abort> zelMapLink;

private:
  AttributeId id_;
};

using AbortMap = Zel::HashMap<Abort, AttributeId, bool>;

std::string nameOf(int i) { return "rec" + std::to_string(i); }

// The map's documented order: reversed hash, then name.
std::vector<std::string> expectedOrder(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](std::string const& a, std::string const& b) {
    // A bucket is the top bits of the reversed hash, so sorting by the whole reversed hash lists
    // members bucket by bucket for any bucket count. The name settles ties between equal hashes.
    return std::make_tuple(Zel::bitReverse(Zel::stringHash(a)), a) <
           std::make_tuple(Zel::bitReverse(Zel::stringHash(b)), b);
  });
  return names;
}

std::vector<std::string> walk(RecordMap const& map) {
  std::vector<std::string> names;
  for (RecordMap::IteratorConst it(map); it; it.advance()) names.push_back(it->name().stdString());
  return names;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty map and no
// names.
class HashMapFixture : public ::testing::Test {
protected:
  // The map takes a count of its own, so a caller that drops the result leaves the record held by
  // the map alone.
  Ptr<Record> file(std::string const& name) {
    Ptr<Record> record(new Record(Name(name)));
    map.newMember(record.ptr());
    return record;
  }
  // Numbering starts at rec0 on each call, so a second call in one test would repeat names.
  void fileMany(int count) {
    for (int i = 0; i < count; ++i) {
      file(nameOf(i));
      names.push_back(nameOf(i));
    }
  }

  RecordMap map;
  std::vector<std::string> names;
};

TEST_F(HashMapFixture, FileFindRemove) {
  Ptr<Record> a = file("a");
  // One count is the local pointer's, the other the map's.
  EXPECT_EQ(a->references(), 2u);
  EXPECT_EQ(map.find("a"), a.ptr());
  EXPECT_EQ(map["b"], nullptr);
  EXPECT_EQ(map.memberCount(), 1u);
  EXPECT_TRUE(map.deleteMember(a.ptr()));
  EXPECT_FALSE(map.deleteMember(a.ptr()));
  EXPECT_EQ(a->references(), 1u);
  EXPECT_EQ(map.find("a"), nullptr);
  EXPECT_EQ(map.memberCount(), 0u);
}

TEST_F(HashMapFixture, BucketIsTopBitsOfReversedHash) {
  EXPECT_EQ(map.bucketCount(), 4u);
  Ptr<Record> a = file("a");
  // Four buckets need two bits: 32 - 2 = 30, and the shift leaves 0 to 3.
  EXPECT_EQ(map.bucketOf(a.ptr()), static_cast<int>(Zel::bitReverse(Zel::stringHash("a")) >> 30));
  Zel::HashMap<Record, Name, Record> single(1);
  EXPECT_EQ(single.bucketCount(), 1u);
  // With one bucket the same formula would shift a 32-bit value by 32, which C++ leaves undefined,
  // so this case is checked with every bit set.
  EXPECT_EQ(single.bucketOfReversedHash(0xffffffffu), 0);
}

TEST_F(HashMapFixture, ChangeCounterMovesOnFileRemoveAndRehash) {
  std::uint32_t last = map.changeCount();
  std::uint32_t rehashes = 0;
  for (int i = 0; i < 100; ++i) {
    std::uint32_t const bucketsBefore = map.bucketCount();
    file(nameOf(i));
    std::uint32_t const moved = map.changeCount() - last;
    bool const grew = map.bucketCount() != bucketsBefore;
    // Filing counts one change, and a rehash during the same call counts one more.
    EXPECT_EQ(moved, grew ? 2u : 1u) << i;
    rehashes += grew;
    last = map.changeCount();
  }
  // Shows that the loop did pass through growth, so the two-change case above was really tried.
  EXPECT_GT(rehashes, 2u);
  map.deleteMember(map.find(nameOf(5)));
  EXPECT_EQ(map.changeCount(), last + 1);
  // A failed removal and a lookup leave it alone.
  map.deleteMember(map.find(nameOf(5)));
  // The second find gives null, so deleteMember was handed null and still counted nothing.
  EXPECT_EQ(map.changeCount(), last + 1);
}

TEST_F(HashMapFixture, OrderIsTheSameWhateverTheBucketCount) {
  std::vector<std::string> filed;
  for (int i = 0; i < 200; ++i) {
    file(nameOf(i));
    filed.push_back(nameOf(i));
    if (i % 17 == 0) {
      EXPECT_EQ(walk(map), expectedOrder(filed)) << i;
    }
  }
  EXPECT_EQ(walk(map), expectedOrder(filed));
}

TEST_F(HashMapFixture, SuccessorOfARemovedMember) {
  fileMany(50);
  std::vector<std::string> const order = expectedOrder(names);
  for (std::size_t at : {std::size_t{0}, std::size_t{17}, order.size() - 1}) {
    // Holds the record past its removal, since findNextG needs it afterwards.
    Ptr<Record> removed(map.find(Name(order[at])));
    ASSERT_TRUE(map.deleteMember(removed.ptr()));
    EXPECT_EQ(removed->zelMapLink, nullptr);
    int bucket = -1;
    // The record's link is already null, so its successor has to be found from its place in the
    // order, not by following the chain.
    PtrInterface* next = map.findNextG(removed.ptr(), &bucket);
    if (at + 1 == order.size()) {
      EXPECT_EQ(next, nullptr);
    } else {
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(static_cast<Record*>(next)->name(), Name(order[at + 1]));
      EXPECT_EQ(bucket, map.bucketOf(next));
    }
    // Filed again so that the next round starts from all 50 members and order still applies.
    map.newMember(removed.ptr());
  }
}

TEST_F(HashMapFixture, StartAtHashOnAbsentKeyGivesTheFollowingMember) {
  fileMany(40);
  for (std::string const absent : {"zz-absent", "another", "x"}) {
    std::vector<std::string> withAbsent = names;
    // Sorting the absent key in among the real names makes the entry after it the expected answer.
    withAbsent.push_back(absent);
    std::vector<std::string> const order = expectedOrder(withAbsent);
    auto const place = std::find(order.begin(), order.end(), absent) - order.begin();
    Name const key(absent);
    int bucket = -1;
    PtrInterface* found = map.startAtHash(&key, Zel::bitReverse(key.hash()), &bucket);
    if (static_cast<std::size_t>(place) + 1 == order.size()) {
      EXPECT_EQ(found, nullptr);
      // With nothing after the key, the bucket reported is one past the last.
      EXPECT_EQ(bucket, static_cast<int>(map.bucketCount()));
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(static_cast<Record*>(found)->name(), Name(order[static_cast<std::size_t>(place) + 1]));
    }
  }
  // A filed key gives its own member.
  Name const filedKey(nameOf(7));
  int bucket = -1;
  EXPECT_EQ(map.startAtHash(&filedKey, Zel::bitReverse(filedKey.hash()), &bucket), map.find(filedKey));
}

TEST_F(HashMapFixture, RemovingUnderAnIteratorVisitsEveryMemberOnce) {
  fileMany(60);
  // A multiset, because a plain set would hide a member visited twice.
  std::multiset<std::string> removed;
  for (RecordMap::Iterator it(map); it; it.advance()) {
    removed.insert(it->name().stdString());
    // fileMany kept no pointers, so the test itself holds nothing on this record, yet the advance
    // that follows must still find the next one.
    map.deleteMember(it.ptr());
  }
  EXPECT_EQ(removed, std::multiset<std::string>(names.begin(), names.end()));
  EXPECT_EQ(map.memberCount(), 0u);
}

TEST_F(HashMapFixture, IteratorSurvivesRehashAndRemovalOfOthers) {
  fileMany(10);
  std::vector<std::string> const before = expectedOrder(names);
  RecordMap::Iterator it(map);
  it.advance();
  it.advance();
  // Grow the map several times under the iterator; the members after it are still reached in order.
  for (int i = 100; i < 200; ++i) file(nameOf(i));
  std::vector<std::string> all = names;
  for (int i = 100; i < 200; ++i) all.push_back(nameOf(i));
  std::vector<std::string> const order = expectedOrder(all);
  // Two steps from the start put the iterator on before[2]. Names filed later may sort ahead of
  // it, and those are not expected in seen.
  auto at = std::find(order.begin(), order.end(), before[2]);
  ASSERT_NE(at, order.end());
  std::vector<std::string> seen;
  for (; it; it.advance()) seen.push_back(it->name().stdString());
  EXPECT_EQ(seen, std::vector<std::string>(at, order.end()));
}

// following() names the member advance() steps to, across empty buckets and chains of several,
// and nothing at the end or once the map has changed under the iterator.
TEST_F(HashMapFixture, FollowingIsWhereTheNextStepGoes) {
  fileMany(40);
  RecordMap::Iterator it(map);
  std::size_t steps = 0;
  while (it) {
    // Asked before the step, as it must name the member that advance() then reaches, or null at
    // the end.
    Record* const following = it.following();
    it.advance();
    EXPECT_EQ(following, it.ptr()) << steps;
    ++steps;
  }
  EXPECT_EQ(steps, names.size());
  RecordMap::Iterator changed(map);
  ASSERT_NE(changed.following(), nullptr);
  file("late");
  // Only the prediction is withdrawn after a change; advance() still moves on to a member.
  EXPECT_EQ(changed.following(), nullptr);
  changed.advance();
  EXPECT_TRUE(changed);
}

TEST_F(HashMapFixture, KeyedIteratorStartsAtTheKeysPlace) {
  fileMany(30);
  std::vector<std::string> const order = expectedOrder(names);
  RecordMap::Iterator it(map, Name(order[10]));
  std::vector<std::string> seen;
  for (; it; it.advance()) seen.push_back(it->name().stdString());
  EXPECT_EQ(seen, std::vector<std::string>(order.begin() + 10, order.end()));
}

TEST_F(HashMapFixture, EveryLinkWriteCountsOnTheMember) {
  Ptr<Record> a = file("a");
  std::uint32_t const writes = a->writeCount();
  // The exact number of writes is left open: filing must count at least one and removal must add
  // to it.
  EXPECT_GE(writes, 1u);
  map.deleteMember(a.ptr());
  EXPECT_GT(a->writeCount(), writes);
}

TEST_F(HashMapFixture, EmptyAllBucketsReleasesEveryMember) {
  fileMany(5000);
  Ptr<Record> kept(map.find(Name(nameOf(3))));
  map.emptyAllBuckets();
  EXPECT_EQ(map.memberCount(), 0u);
  // The map's count is gone and only kept's remains.
  EXPECT_EQ(kept->references(), 1u);
  EXPECT_EQ(kept->zelMapLink, nullptr);
  EXPECT_EQ(walk(map), std::vector<std::string>{});
}

TEST(HashMapOfIds, FilesAndFindsByAttributeId) {
  AbortMap map;
  for (AttributeId id : {258, -258, 391, 0, 7}) map.newMember(new Abort(id));
  EXPECT_EQ(map.memberCount(), 5u);
  ASSERT_NE(map.find(-258), nullptr);
  EXPECT_EQ(map.find(-258)->zelMapKey(), -258);
  EXPECT_EQ(map.find(5), nullptr);
  std::set<AttributeId> seen;
  for (AbortMap::Iterator it(map); it; it.advance()) seen.insert(it->zelMapKey());
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(seen, (std::set<AttributeId>{258, -258, 391, 0, 7}));
}

TEST(HashMapVTable, SharedByEveryMapOfTheClass) {
  RecordMap first;
  RecordMap second;
  EXPECT_EQ(first.vtable(), second.vtable());
  EXPECT_EQ(first.vtable(), (Zel::HashMapVTable<Record, Name>::instance()));
}

} // namespace
