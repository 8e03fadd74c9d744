// A pointer directory's main road in one process: the sending end references records of its owning
// directory, and the receiving end's pointer directory leads to the receiver's own copies.
#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

namespace qurveltest::directories {
namespace {

using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::BcmStatusPtrDir;
using Zel::NboAttrLog::Demuxer;

struct End {
  Zel::Ptr<BcmStatusDir> owner = Hardware::Qurvel::bcmStatusDirFactory("owner");
  Zel::Ptr<BcmStatusPtrDir> pointers = Hardware::Qurvel::bcmStatusPtrDirFactory("pointers");
  void mountOn(Demuxer& demuxer, Zel::AttributeId start = 0) {
    demuxer.mountIs(Zel::Ptr<Zel::Entity>(owner), start);
    demuxer.mountIs(Zel::Ptr<Zel::Entity>(pointers), start, 1);
  }
};

TEST(PointerDirectorySmoke, TheReceiversReferencesLeadToItsOwnCopies) {
  Zel::Testing::ConnectedPair pair;
  End sender;
  End receiver;
  for (unsigned i = 0; i < 4; ++i) {
    auto const record = sender.owner->phyStatusIs(Zel::Name(("r" + std::to_string(i)).c_str()),
                                                  Hardware::Phy::clause45, nullptr, nullptr, std::uint8_t(i));
    if (i % 2 == 0) sender.pointers->phyStatusIs(record);
  }
  sender.mountOn(*pair.a);
  receiver.mountOn(*pair.b, -1);
  pair.pump();
  ASSERT_EQ(receiver.owner->phyStatusMembers(), 4u);
  EXPECT_EQ(receiver.pointers->phyStatusMembers(), 2u);
  for (char const* name : {"r0", "r2"}) {
    auto const copy = receiver.pointers->phyStatus(Zel::Name(name));
    ASSERT_NE(copy, nullptr) << name;
    EXPECT_EQ(copy.ptr(), receiver.owner->phyStatus(Zel::Name(name)).ptr()) << name;
  }
  // A reference removed, and a referenced record re-pointed and deleted from its owner.
  sender.pointers->phyStatusDel(Zel::Name("r0"));
  sender.pointers->phyStatusIs(sender.owner->phyStatus(Zel::Name("r1")));
  pair.pump();
  EXPECT_EQ(receiver.pointers->phyStatus(Zel::Name("r0")), nullptr);
  EXPECT_EQ(receiver.pointers->phyStatus(Zel::Name("r1")).ptr(), receiver.owner->phyStatus(Zel::Name("r1")).ptr());
  EXPECT_EQ(receiver.pointers->phyStatusMembers(), 2u);
}

} // namespace
} // namespace qurveltest::directories
