// Owned children received: the reader's owned-child and removal records on both paths, the
// re-creation of an equal child, and a child record wrapped in record 144.
#include "ChildrenHolderRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace childrentest {
namespace {

using Zel::StreamAdapter;
using Zel::Testing::PolicyScope;
using Zel::Testing::RecordingTap;

SerdesDriveParams const p1{1, 2, 3};
SerdesDriveParams const p2{4, 5, 6};
std::uint64_t const receivedId = 0x4243u;  // bit 0: assigned

struct ChildrenReader : ::testing::Test {
  PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
  RecordingTap tap;
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Holder::ZelNboAttrLogSa> adapter;
  Zel::MsgChannel::Constrainer::ZelEntry channel;

  void SetUp() override {
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> made =
        record->zelNboAttrLogSaIs(Zel::Entity::Zel_BitSet(StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
    record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
    adapter = Zel::Ptr<Holder::ZelNboAttrLogSa>(dynamic_cast<Holder::ZelNboAttrLogSa*>(made.ptr()));
    pair.outA->tapIs(&tap);
  }
  void TearDown() override { pair.outA->tapIs(nullptr); }

  // One record as the peer sends it, its payload written by `payload`.
  static std::vector<std::uint8_t> frame(Zel::AttributeId id, std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& payload) {
    Zel::Testing::CapturedOut captured;
    captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{5, id, 1, 0, 151, 0});
    captured.out << Zel::Connection::Out::beginToken;
    payload(captured.out);
    captured.out << Zel::Connection::Out::endToken;
    return captured.bytes;
  }
  static void childPayload(Zel::Ptr<Zel::NboAttrLog::Out> const& out, bool tx, bool rx) {
    out << tx << rx;
    out << p1 << p2;
  }
  // Delivers a record to the reader: with no stream the own-connection path reads it from the
  // adapter's return direction.
  void deliver(Zel::AttributeId id, std::vector<std::uint8_t> const& bytes, bool own = true) {
    Zel::Ptr<Zel::NboAttrLog::In> const input = own ? pair.outA->reverseLog() : Zel::Testing::scriptedIn(bytes, 256);
    if (own) input->feed(bytes.data(), bytes.size());
    input->frameBegin();
    adapter->handleAttrDeserialization(id, {}, 0, own ? Zel::Ptr<Zel::NboAttrLog::In>() : input);
    input->frameEnd();
  }
  std::vector<std::uint8_t> childRecord(bool tx = true, bool rx = false) const {
    return frame(392, [&](auto const& out) {
      childPayload(out, tx, rx);
      out << Zel::EntityId(receivedId);
    });
  }
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> childAdapterOf(Zel::Ptr<SerdesConfig> const& child) const {
    return child->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA));
  }
};

TEST_F(ChildrenReader, AReceivedChildIsMadeAndTakesTheReceivedIdentifier) {
  // The mutator runs with the received identifier announced.
  struct Watcher : Listener {
    Zel::EntityId seen;
    void onLineSerdesConfig() override { seen = Zel::MsgChannel::DeserializingEidAnchor::currentEid(); }
  };
  Zel::Ptr<Watcher> watcher(new Watcher);
  watcher->listenTo(record);
  adapter->msgChannelIs(&channel);
  deliver(392, childRecord());
  EXPECT_EQ(watcher->seen, Zel::EntityId(receivedId));
  EXPECT_EQ(Zel::MsgChannel::DeserializingEidAnchor::currentEid(), Zel::EntityId()) << "only while it runs";
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfig();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->txPolarityInverted());
  EXPECT_EQ(child->overrideSerdesParams(), p2);
  ASSERT_TRUE(childAdapterOf(child));
  EXPECT_EQ(childAdapterOf(child)->entityId(), Zel::EntityId(receivedId));
  EXPECT_EQ(pair.a->adapter(Zel::EntityId(receivedId)).ptr(), childAdapterOf(child).ptr());
  EXPECT_TRUE(tap.events.empty()) << "nothing is echoed";
  EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(channel.mode(), 1u);
  adapter->msgChannelIs(nullptr);
}

// An equal child notifies nobody: the demultiplexer decides whether it is made anew.
TEST_F(ChildrenReader, AnEqualChildIsKeptOrMadeAnew) {
  for (bool ephemeral : {false, true}) {
    SCOPED_TRACE(ephemeral);
    record->lineSerdesConfigDel();
    Zel::Ptr<SerdesConfig> const existing = record->lineSerdesConfigIs(true, false, p1, p2);
    policy->checkEphemeralEntityDeletion = [&](Zel::Entity const* entity, Zel::EntityId eid, bool) {
      EXPECT_EQ(entity, existing.ptr());
      EXPECT_EQ(eid, Zel::EntityId(receivedId));
      return ephemeral;
    };
    tap.clear();
    deliver(392, childRecord());
    Zel::Ptr<SerdesConfig> const now = record->lineSerdesConfig();
    ASSERT_TRUE(now);
    EXPECT_EQ(now == existing, !ephemeral);
    ASSERT_TRUE(childAdapterOf(now));
    EXPECT_EQ(childAdapterOf(now)->entityId(), Zel::EntityId(receivedId));
    EXPECT_TRUE(tap.events.empty());
    EXPECT_FALSE(adapter->flagsHave(StreamAdapter::echoBit));
  }
}

TEST_F(ChildrenReader, TheExplicitStreamPathAnswersWithTheLocalChild) {
  Zel::Ptr<SerdesConfig> const local = record->lineSerdesConfigIs(false, false, p2, p2);
  tap.clear();
  deliver(392, childRecord(), false);
  EXPECT_EQ(record->lineSerdesConfig(), local) << "the received child is not applied";
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);
  EXPECT_EQ(tap.events[2], "bool:0") << "the local child's arguments";
}

TEST_F(ChildrenReader, RemovalRecords) {
  std::vector<std::uint8_t> const removal = frame(-392, [](auto const&) {});
  record->lineSerdesConfigIs(true, false, p1, p2);
  tap.clear();
  deliver(-392, removal, false);
  EXPECT_TRUE(record->lineSerdesConfig()) << "the explicit stream path only writes";
  ASSERT_FALSE(tap.headers.empty());
  EXPECT_EQ(tap.headers.front().attrId, 392);

  tap.clear();
  deliver(-392, removal);
  EXPECT_FALSE(record->lineSerdesConfig());
  EXPECT_TRUE(tap.events.empty());
}

// A wrapped record names the child among other identifiers; the child's value ends at the value end,
// past bytes this reader does not know, and the child identifier follows.
TEST_F(ChildrenReader, AWrappedChildRecordSkipsToTheValueEnd) {
  std::vector<std::uint8_t> const wrapped = frame(144, [](auto const& out) {
    std::uint16_t const listEnd = 4 + 8;
    std::uint16_t const valueEnd = listEnd + 4 + 14 + 3;  // three unknown bytes after the arguments
    out << listEnd << valueEnd << int(5) << int(392) << 77u;
    childPayload(out, false, true);
    out << static_cast<unsigned char>(9) << static_cast<unsigned char>(9) << static_cast<unsigned char>(9);
    out << Zel::EntityId(receivedId);
  });
  deliver(144, wrapped);
  Zel::Ptr<SerdesConfig> const child = record->lineSerdesConfig();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->rxPolarityInverted());
  ASSERT_TRUE(childAdapterOf(child));
  EXPECT_EQ(childAdapterOf(child)->entityId(), Zel::EntityId(receivedId));
}

} // namespace
} // namespace childrentest
