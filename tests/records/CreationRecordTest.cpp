// Creation records: a record that travels without its parent goes as a creation record naming its
// own and its base's type paths and carrying every level's constructor arguments; the peer's type
// object rebuilds the record from them and refuses an argument out of range.
#include <support/RecordCases.h>

#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;

// The creation records on the wire, in one process: both type paths, then every level's arguments.
TEST(CreationRecords, CreationRecordsNameOwnAndBasePathsAndCarryEveryLevelsArguments) {
  bindTypePaths();
  Testing::PolicyScope policy;
  Testing::ConnectedPair pair;
  Testing::RecordingTap tap;
  pair.outA->tapIs(&tap);
  Ptr<QurvelConfig> const phyConfig = config("cfg9");
  Ptr<QurvelStatus> const orphan = status("st9", phyConfig);
  std::uint64_t const statusId = orphan->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, true, true);
  pair.pump();
  pair.outA->tapIs(nullptr);
  std::uint64_t const configId = phyConfig->entityId(Ptr<NboAttrLog::Out const>(pair.outA), false, false, false);
  ASSERT_NE(configId, 0u);
  // Each creation record, from its header to its commit, keyed by its first type path. The record of
  // the configuration is made while the status record is open (its reference is being written), so
  // the tap sees it nested; on the wire it goes first.
  std::map<std::string, std::vector<std::string>> records;
  std::vector<std::vector<std::string>*> open;
  for (std::size_t i = 0; i < tap.events.size(); ++i) {
    if (tap.events[i] == "H{1,136,1,0,0,0}" && i + 3 < tap.events.size()) open.push_back(&records[tap.events[i + 3]]);
    if (!open.empty()) open.back()->push_back(tap.events[i]);
    if (tap.events[i] == "commit" && !open.empty()) open.pop_back();
  }
  EXPECT_EQ(records["type:Hardware::Qurvel::QurvelStatus"],
            (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", "type:Hardware::Qurvel::QurvelStatus",
                                      "type:Hardware::Phy::PhyStatus", "S3", "str:st9", "int:1",
                                      "u64:" + std::to_string(configId), "u64:0", "u8:2", "S4",
                                      "eid:" + std::to_string(statusId), "T3", "commit"}));
  EXPECT_EQ(records["type:Hardware::Qurvel::QurvelConfig"],
            (std::vector<std::string>{"H{1,136,1,0,0,0}", "T1", "S1", "type:Hardware::Qurvel::QurvelConfig",
                                      "type:Hardware::Phy::PhyConfig", "S3", "str:cfg9", "u64:0", "str:api-1",
                                      "str:blob-2", "u8:1", "u8:5", "u16:31", "u8:127", "u8:3", "S4",
                                      "eid:" + std::to_string(configId), "T3", "commit"}));
}

// Section 3 of a configuration record's creation record, as the peer's type object reads it.
std::vector<std::uint8_t> configArguments(std::uint8_t accel) {
  Testing::Bytes bytes = Testing::encodedBytes(String8("copy"));
  bytes.insert(bytes.end(), 8, 0);  // no ivolDesc
  for (char const* text : {"api-7", "blob-8"}) {
    Testing::Bytes const encoded = Testing::encodedBytes(String8(text));
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  bytes.insert(bytes.end(), {4, 6, 0x01, 0x02, accel, 9});  // lane, physicalLane, mdioAddr, accelId, busId
  return bytes;
}

// The base configuration record and the BCM84328's take the same arguments and the same check.
template <class Config>
void expectRebuiltAndRefusedAbove0x7f() {
  SCOPED_TRACE(Config::zelFullName);
  Ptr<NboAttrLog::In> const in = Testing::scriptedIn(configArguments(0x7f));
  // The mask, the number and the parent are not used.
  Ptr<Entity> const made = Config::_fwkType()->newEntity(in, Entity::Zel_BitSet(), 7, nullptr);
  auto* copy = dynamic_cast<Config*>(made.ptr());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), Name("copy"));
  EXPECT_FALSE(copy->ivolDesc());
  EXPECT_EQ(copy->api(), String8("api-7"));
  EXPECT_EQ(copy->minBlobVersion(), String8("blob-8"));
  EXPECT_EQ(copy->lane(), 4u);
  EXPECT_EQ(copy->physicalLane(), 6u);
  EXPECT_EQ(copy->mdioAddr(), 0x0102u);
  EXPECT_EQ(copy->accelId(), Hardware::OskulAccelId(0x7f));
  EXPECT_EQ(copy->busId(), Hardware::Mdio::BusId(9));
  EXPECT_FALSE(copy->parent());
  EXPECT_EQ(in->buffered(), 0u);

  Ptr<NboAttrLog::In> const refused = Testing::scriptedIn(configArguments(0x80));
  EXPECT_EQ(Testing::raised<RangeException>(
                [&] { Config::_fwkType()->newEntity(refused, Entity::Zel_BitSet(), 0, nullptr); }),
            "OskulAccelId::value > 0x7f not allowed");
  EXPECT_EQ(refused->buffered(), 1u);  // the busId byte is left unread
}

TEST(CreationRecords, NewEntityRebuildsAConfigAndRefusesAnAcceleratorAbove0x7f) {
  expectRebuiltAndRefusedAbove0x7f<QurvelConfig>();
  expectRebuiltAndRefusedAbove0x7f<Hardware::Qurvel::Bcm84328Config>();
}

} // namespace
