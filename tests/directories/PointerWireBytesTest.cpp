// What a reference costs on the wire: a pointer directory's element record carries the referenced
// record's identifier on the output and nothing else, so that it takes at most half the bytes of the
// insert record the owning directory of the same kind writes for the record itself (its name and
// every constructor argument), whether it goes out as a change or within a resynchronisation. Each
// reference measured also arrives: the receiver's pointer directory files the receiver's own copy.
// That identifier is the one the owning directory's insert gives the record, so a reference waits
// for that insert when the pointer directory goes out ahead of it.
#include <support/PointerDirectories.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qurveltest::directories {
namespace {

// Names of one length, so that every record's insert carries a name of the same size.
std::string recordName(unsigned k) { return "et" + std::to_string(100 + k); }

// The owning directories mounted on both ends of one connection (the receiver's synced from the
// start, so that it sends nothing of its own) and a pointer directory on the sending end. Side a's
// output counts the bytes and records that each step writes.
template <class Pointer>
class PointerWireBytes : public ::testing::Test {
public:
  using Owning = typename Pointer::Owning;
  using Record = typename Pointer::Record;

  void SetUp() override {
    bindDirectoryPaths();
    Zel::ZelType::typeNodeIs(Pointer::Dir::_fwkType(), Zel::Name(Pointer::Dir::zelFullName));
    pair.b->mountIs(Zel::Ptr<Zel::Entity>(receiver), -1);
    pair.a->mountIs(Zel::Ptr<Zel::Entity>(sender));
    pair.pump();
  }

  // What `step` writes on side a's output before any flow-out pass runs: bytes and records.
  struct Written {
    std::uint64_t bytes;
    std::uint64_t records;
  };
  template <class Step>
  Written written(Step&& step) {
    std::uint64_t const bytes = pair.outA->sentBytes();
    std::uint64_t const records = pair.outA->committedRecords();
    step();
    pair.a->flush();
    return {pair.outA->sentBytes() - bytes, pair.outA->committedRecords() - records};
  }

  // A pointer directory's first appearance on the output: its creation record, then its whole
  // collection between a begin and an end marker. The bytes of all of it.
  std::uint64_t attached(typename Pointer::Dir& refs) {
    std::uint64_t const bytes = pair.outA->sentBytes();
    refs.entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, true, true);
    pair.pump();
    return pair.outA->sentBytes() - bytes;
  }

  // The pointer directory that side b rebuilt from a creation record, of the given name.
  Zel::Ptr<typename Pointer::Dir> received(char const* name) { return receivedOn(*pair.b, name); }
  static Zel::Ptr<typename Pointer::Dir> receivedOn(Zel::NboAttrLog::Demuxer const& side, char const* name) {
    for (Zel::StreamAdapter* adapter : side.adapters()) {
      auto* dir = dynamic_cast<typename Pointer::Dir*>(adapter->zelNotifierEntity());
      if (dir && dir->name() == Zel::Name(name)) return Zel::Ptr<typename Pointer::Dir>(dir);
    }
    return Zel::Ptr<typename Pointer::Dir>();
  }

  // Whether the receiver's pointer directory holds, under `key`, the receiver's own copy of the
  // record: the object its owning directory files.
  static bool resolvesToTheCopy(typename Pointer::Dir& refs, typename Owning::Dir& owner, Zel::Name const& key) {
    Zel::Ptr<Record> const copy = Owning::find(owner, key);
    return copy && Pointer::find(refs, key).ptr() == copy.ptr();
  }

  Zel::Testing::ConnectedPair pair;
  Zel::Ptr<typename Owning::Dir> sender = Owning::make("dir");
  Zel::Ptr<typename Owning::Dir> receiver = Owning::make("dir");
};

TYPED_TEST_SUITE(PointerWireBytes, PointerDirectories, DirectoryCaseNames);

// A record filed in its owner goes out as one insert record; a reference to it, filed afterwards, as
// one element record of at most half its bytes, which the receiver resolves to its own copy.
TYPED_TEST(PointerWireBytes, AReferenceFiledTakesAtMostHalfTheRecordsInsert) {
  using Pointer = TypeParam;
  using Owning = typename Pointer::Owning;
  Zel::Ptr<typename TestFixture::Record> record;
  auto const insert = this->written([&] { record = Owning::file(*this->sender, Zel::Name(recordName(0).c_str())); });
  ASSERT_EQ(insert.records, 1u);
  this->pair.pump();

  Zel::Ptr<typename Pointer::Dir> const refs = Pointer::make("refs");
  this->attached(*refs);
  Zel::Ptr<typename Pointer::Dir> const copy = this->received("refs");
  ASSERT_TRUE(copy);
  auto const reference = this->written([&] { Pointer::refer(*refs, record); });
  ASSERT_EQ(reference.records, 1u);
  EXPECT_LE(2 * reference.bytes, insert.bytes) << "reference " << reference.bytes << " bytes, insert "
                                               << insert.bytes << " bytes";

  this->pair.pump();
  EXPECT_EQ(Pointer::members(*copy), 1u);
  EXPECT_TRUE(this->resolvesToTheCopy(*copy, *this->receiver, record->name()));
}

// A resynchronisation sends one element record per reference: what a pointer directory of many
// references costs beyond an empty one, per reference, is at most half a record's insert.
TYPED_TEST(PointerWireBytes, EachReferenceOfAResynchronisationTakesAtMostHalfTheRecordsInsert) {
  using Pointer = TypeParam;
  using Owning = typename Pointer::Owning;
  constexpr unsigned count = 64;
  std::uint64_t insertBytes = 0;
  Zel::Ptr<typename Pointer::Dir> const refs = Pointer::make("refs");
  for (unsigned k = 0; k < count; ++k) {
    auto const insert = this->written([&] {
      Pointer::refer(*refs, Owning::file(*this->sender, Zel::Name(recordName(k).c_str())));
    });
    ASSERT_EQ(insert.records, 1u);  // the pointer directory is on no output yet
    insertBytes += insert.bytes;
    this->pair.pump();
  }

  Zel::Ptr<typename Pointer::Dir> const none = Pointer::make("none");  // of a name as long as the other's
  std::uint64_t const empty = this->attached(*none);
  std::uint64_t const full = this->attached(*refs);
  ASSERT_GT(full, empty);
  EXPECT_LE(2 * (full - empty), insertBytes) << "references " << (full - empty) << " bytes, inserts " << insertBytes
                                             << " bytes, for " << count;

  Zel::Ptr<typename Pointer::Dir> const copy = this->received("refs");
  ASSERT_TRUE(copy);
  EXPECT_EQ(Pointer::members(*copy), count);
  for (unsigned k = 0; k < count; ++k) {
    EXPECT_TRUE(this->resolvesToTheCopy(*copy, *this->receiver, Zel::Name(recordName(k).c_str()))) << recordName(k);
  }
}

// The pointer directory goes out while its owner's resynchronisation is still going out in slices (an
// output of little room): its walk, which runs while the owner's waits for room, reaches references
// to records whose inserts have not gone out yet. Each waits for its record's insert and arrives as
// the receiver's own copy; no record goes as a creation record, which would make the receiver a
// second copy of its own outside its owning directory.
TYPED_TEST(PointerWireBytes, AReferenceAheadOfItsRecordsInsertWaitsForIt) {
  using Pointer = TypeParam;
  using Owning = typename Pointer::Owning;
  constexpr unsigned count = 200;
  // Side a's bytes reach side b through a link that holds at most 1 KB unread, as a socket's buffer
  // does, and its output takes 2 KB of them: the owner's walk soon stops for room.
  Zel::Testing::ConnectedPair pair;
  pair.outA->capacityIs(2048, 256);
  Zel::NboAttrLog::In* const peer = pair.outB->reverseLog().ptr();
  pair.outA->sinkIs([peer](std::uint8_t const* data, std::size_t size) {
    std::size_t const held = peer->buffered();
    std::size_t const taken = held < 1024 ? std::min<std::size_t>(size, 1024 - held) : 0;
    peer->feed(data, taken);
    return taken;
  });
  Zel::Ptr<typename Owning::Dir> const sender = Owning::make("dir");
  Zel::Ptr<typename Owning::Dir> const receiver = Owning::make("dir");
  Zel::Ptr<typename Pointer::Dir> const refs = Pointer::make("refs");
  for (unsigned k = 0; k < count; ++k) Pointer::refer(*refs, Owning::file(*sender, Zel::Name(recordName(k).c_str())));
  pair.b->mountIs(Zel::Ptr<Zel::Entity>(receiver), -1);
  pair.a->mountIs(Zel::Ptr<Zel::Entity>(sender));
  refs->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, true, true);
  for (int round = 0; round < 1000 && (pair.a->flowOutCount() != 0 || pair.outA->pendingBytes() != 0); ++round) {
    pair.pump();
  }
  pair.pump();

  Zel::Ptr<typename Pointer::Dir> const copy = this->receivedOn(*pair.b, "refs");
  ASSERT_TRUE(copy);
  EXPECT_EQ(Owning::members(*receiver), count);
  EXPECT_EQ(Pointer::members(*copy), count);
  for (unsigned k = 0; k < count; ++k) {
    EXPECT_TRUE(this->resolvesToTheCopy(*copy, *receiver, Zel::Name(recordName(k).c_str()))) << recordName(k);
  }
  for (Zel::StreamAdapter* adapter : pair.b->adapters()) {
    auto* const record = dynamic_cast<typename TestFixture::Record*>(adapter->zelNotifierEntity());
    if (record) {
      EXPECT_EQ(record->parentRaw(), receiver.ptr()) << record->name().string().stdString();
    }
  }
}

} // namespace
} // namespace qurveltest::directories
