// What a mount sends of a directory: its whole collection once, between one begin marker and one end
// marker, whether it goes out at once or in slices; and a receiver that mounted with start -1 ends
// with exactly the sender's records.
#include <support/DirectoryCases.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

// The collection's records on an output, in the order written: "begin", "end", or the name of an
// inserted element.
class CollectionRecords : public Zel::NboAttrLog::OutTap {
public:
  explicit CollectionRecords(Zel::AttributeId collection) : collection_(collection) {}
  std::vector<std::string> written;

  void onHeader(Zel::NboAttrLog::MsgHeader const& header) override {
    header_ = header;
    values_.clear();
  }
  void onToken(std::uint8_t) override {}
  void onSection(unsigned) override {}
  void onValue(Kind kind, std::uint64_t bits, std::string const& text) override {
    values_.push_back(kind == Kind::string ? text : std::to_string(bits));
  }
  void onCommit() override {
    using Transaction = Zel::StreamAdapter::AttrTransactionType;
    if (header_.attrId == Zel::NboAttrLog::Demuxer::transactionMarkerId && values_.size() >= 2 &&
        values_[0] == std::to_string(collection_)) {
      written.push_back(values_[1] == std::to_string(Transaction::begin) ? "begin"
                        : values_[1] == std::to_string(Transaction::end) ? "end"
                                                                        : "abort");
    } else if (header_.attrId == collection_ && header_.auxWord == Zel::NboAttrLog::MsgHeader::childAuxWord &&
               !values_.empty()) {
      written.push_back(values_[0]);
    }
  }

private:
  Zel::AttributeId collection_;
  Zel::NboAttrLog::MsgHeader header_;
  std::vector<std::string> values_;
};

// The collection's identifier, which its insert records and markers carry.
template <class Dir>
constexpr Zel::AttributeId collectionId() {
  if constexpr (requires { typename Dir::ZelTable::phyStatus; }) {
    return Dir::ZelTable::phyStatus::id;
  } else {
    return Dir::ZelTable::phyConfig::id;
  }
}

template <class Case>
class DirectoryMountWalk : public ::testing::Test {};
TYPED_TEST_SUITE(DirectoryMountWalk, DirectoryCases, DirectoryCaseNames);

TYPED_TEST(DirectoryMountWalk, SendsTheWholeCollectionOnceBetweenOneBeginAndOneEndMarker) {
  using Case = TypeParam;
  struct Shape {
    char const* what;
    unsigned records;
    unsigned slice;  // the output takes no more after every slice-th question; 0: it always does
  };
  for (Shape const shape : {Shape{"empty", 0, 0}, Shape{"at once", 5, 0}, Shape{"in slices", 300, 7}}) {
    SCOPED_TRACE(shape.what);
    Zel::Testing::PolicyScope policy;
    unsigned asked = 0;
    if (shape.slice != 0) {
      policy->continueFlowOut = [&](Zel::StreamAdapter const&) { return ++asked % shape.slice != 0; };
    }
    Zel::Testing::ConnectedPair pair;
    CollectionRecords tap(collectionId<typename Case::Dir>());
    pair.outA->tapIs(&tap);
    auto const sender = Case::make();
    auto const receiver = Case::make();
    for (unsigned i = 0; i < shape.records; ++i) {
      Case::file(*sender, Zel::Name(("r" + std::to_string(i)).c_str()), i % 4);
    }
    Case::file(*receiver, Zel::Name("stale"), 1);
    pair.a->mountIs(Zel::Ptr<Zel::Entity>(sender));
    pair.b->mountIs(Zel::Ptr<Zel::Entity>(receiver), -1);
    for (int round = 0; round < 100 && pair.a->flowOutCount() != 0; ++round) pair.pump();
    pair.pump();
    pair.outA->tapIs(nullptr);
    if (shape.slice != 0) {
      EXPECT_GT(asked / shape.slice, 10u) << "the output stopped the walk too few times";
    }

    ASSERT_FALSE(tap.written.empty());
    EXPECT_EQ(tap.written.front(), "begin");
    EXPECT_EQ(tap.written.back(), "end");
    std::map<std::string, unsigned> inserted;
    unsigned markers = 0;
    for (std::string const& record : tap.written) {
      if (record == "begin" || record == "end" || record == "abort") {
        ++markers;
      } else {
        ++inserted[record];
      }
    }
    EXPECT_EQ(markers, 2u);
    EXPECT_EQ(inserted.size(), shape.records);
    for (auto const& [name, times] : inserted) EXPECT_EQ(times, 1u) << name;
    EXPECT_EQ(Case::members(*receiver), shape.records);
    EXPECT_EQ(Case::find(*receiver, "stale"), nullptr);
  }
}

} // namespace
} // namespace qurveltest::directories
