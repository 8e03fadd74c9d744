// The record the owned-child tests run on (records/schemas/ChildrenHolder.schema): one constructor
// argument, one settable attribute and two SerdesConfig children, whatever records the library's
// modules hold. Its reactor, its makers and the fixtures the tests share.
#pragma once

#include <ChildrenHolder.h>
#include <HwQurvelTypes.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qurveltest {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;
using Test::Holder;

inline SerdesDriveParams const p1{1, 2, 3};
inline SerdesDriveParams const p2{4, 5, 6};

// A client reactor that logs the attribute of every call.
struct Listener : Holder::Notifiee {
  std::vector<Zel::AttributeId> calls;
  void onFapId() override { calls.push_back(391); }
  void onLineSerdesConfig() override { calls.push_back(392); }
  void onSystemSerdesConfig() override { calls.push_back(393); }
  void listenTo(Zel::Ptr<Holder> const& record) {
    isRegisteredNotifieeIs(true);
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  }
};

inline Zel::Ptr<Holder> holder(Zel::Name name = "h0") { return new Holder(name, 7); }

// A record and a reactor on it, off any log.
struct HolderRecord : ::testing::Test {
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Listener> listener{new Listener};
  void SetUp() override { listener->listenTo(record); }
};

// The two ends of a connection in one process, under a policy scope.
struct HolderLog : ::testing::Test {
  Zel::Testing::PolicyScope policy;
  Zel::Testing::ConnectedPair pair;
};

// A record attached to side a's output, which is tapped; the records a peer sends it are delivered
// straight to its adapter.
struct HolderOnLog : HolderLog {
  static constexpr std::uint64_t receivedId = 0x4243u;  // bit 0: assigned

  Zel::Testing::RecordingTap tap;
  Zel::Ptr<Holder> record = holder();
  Zel::Ptr<Holder::ZelNboAttrLogSa> adapter;
  Zel::MsgChannel::Constrainer::ZelEntry channel;

  void SetUp() override {
    adapter = attach();
    pair.outA->tapIs(&tap);
  }
  void TearDown() override { pair.outA->tapIs(nullptr); }

  Zel::Ptr<Holder::ZelNboAttrLogSa> attach() {
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> made = record->zelNboAttrLogSaIs(
        Zel::Entity::Zel_BitSet(Zel::StreamAdapter::outputEnabledBit), 0, pair.outA, nullptr);
    record->entityId(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA), true, false, true);
    return Zel::Ptr<Holder::ZelNboAttrLogSa>(dynamic_cast<Holder::ZelNboAttrLogSa*>(made.ptr()));
  }
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> childAdapterOf(Zel::Ptr<SerdesConfig> const& child) const {
    return child->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(pair.outA));
  }
  // The owned-child record of lineSerdesConfig (p1, p2) as the tap shows it.
  std::vector<std::string> expectedChildRecord(std::uint64_t childId) const {
    auto const parent = std::to_string(adapter->entityId().value());
    auto const aux = std::to_string(Zel::NboAttrLog::MsgHeader::childAuxWord);
    return {"H{" + parent + ",392,1,0," + aux + ",0}", "T1", "bool:1", "bool:0", "u16:1", "u16:2", "u16:3",
            "u16:4", "u16:5", "u16:6", "eid:" + std::to_string(childId), "T3", "commit"};
  }

  // One record as the peer sends it, its payload written by `payload`.
  static std::vector<std::uint8_t> frame(Zel::AttributeId id,
                                         std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& payload) {
    Zel::Testing::CapturedOut captured;
    captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{5, id, 1, 0, Zel::NboAttrLog::MsgHeader::childAuxWord, 0});
    captured.out << Zel::Connection::Out::beginToken;
    payload(captured.out);
    captured.out << Zel::Connection::Out::endToken;
    return captured.bytes;
  }
  static void childPayload(Zel::Ptr<Zel::NboAttrLog::Out> const& out, bool tx, bool rx) {
    out << tx << rx;
    out << p1 << p2;
  }
  // An owned-child record of lineSerdesConfig with the received child identifier.
  std::vector<std::uint8_t> childRecord(bool tx = true, bool rx = false) const {
    return frame(392, [&](auto const& out) {
      childPayload(out, tx, rx);
      out << Zel::EntityId(receivedId);
    });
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
};

} // namespace qurveltest
