// A directory on each end of one connection in one process, for the typed tests of a directory's
// attribute log (tests/directories): the sending end on side a, a receiving end on side b that sends
// nothing of its own, both outputs tapped (TappedPair); and the records a peer writes to side b's directory,
// made by hand so that a test can make them malformed.
#pragma once

#include <support/AttrLogReading.h>
#include <support/DirectoryLog.h>
#include <support/TappedPair.h>

#include <Zel/Demuxer.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qurveltest::directories {

template <class Case>
class DirectoryEnds : public ::testing::Test, public TappedPair {
public:
  using Dir = typename Case::Dir;
  using Record = typename Case::Record;
  using Log = DirectoryLog<Case>;
  using Adapter = typename Log::Adapter;
  using ElementAdapter = typename Log::ElementAdapter;
  using FlowOut = typename Log::FlowOut;
  using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;
  static constexpr std::uint64_t mountId = Zel::NboAttrLog::Demuxer::mountEntityId;
  // An element identifier as the peer's side a hands them out (odd: assigned).
  static constexpr std::uint64_t peerElementId = 0x4241;

  void SetUp() override {
    bindDirectoryPaths();
    Zel::ZelType::typeNodeIs(MdioIvol::IvolDesc::_fwkType(), Zel::Name("MdioIvol::IvolDesc"));
    Zel::ZelType::typeNodeIs(Interface::EthPhyIntfStatus::_fwkType(), Zel::Name("Interface::EthPhyIntfStatus"));
  }

  // Mounts the receiving end, then the sending end, and lets the mount passes run; clears the taps
  // and the policy's log.
  void mount() {
    mountReceiver();
    adapterA = pair.a->mountIs(Zel::Ptr<Zel::Entity>(sender));
    pair.pump();
    quiet();
  }
  // The receiving end only: its collection starts synced, so that it sends nothing of its own.
  void mountReceiver() { adapterB = pair.b->mountIs(Zel::Ptr<Zel::Entity>(receiver), -1); }
  void quiet() {
    tapA.clear();
    tapB.clear();
    policy->log.clear();
  }

  // Nothing went back to the peer of the records applied.
  void expectNothingBack() const {
    EXPECT_TRUE(writes(tapB, 258).empty());
    EXPECT_TRUE(writes(tapB, -258).empty());
    EXPECT_FALSE(receiving().flagsHave(Zel::StreamAdapter::echoBit));
  }
  // The bytes of one record to side b's directory as a peer writes it: `payload` between the tokens.
  static std::vector<std::uint8_t> peerRecord(Zel::AttributeId id,
                                              std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& payload) {
    Zel::Testing::CapturedOut captured;
    captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{mountId, id, 1, 0, 0, 0});
    captured.out << Zel::Connection::Out::beginToken;
    payload(captured.out);
    captured.out << Zel::Connection::Out::endToken;
    return captured.bytes;
  }

  Adapter& sending() const { return static_cast<Adapter&>(*adapterA); }
  Adapter& receiving() const { return static_cast<Adapter&>(*adapterB); }
  FlowOut* sendingFlowOut() const { return sending().flowOut(); }

  // The element adapter of a record for side a's or side b's output, of the record's own class.
  static ElementAdapter* elementAdapterOf(Zel::Ptr<Record> const& record, Zel::Ptr<Zel::NboAttrLog::Out> const& out) {
    if (!record) return nullptr;
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const found = record->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(out));
    return dynamic_cast<ElementAdapter*>(found.ptr());
  }

  // The insert records (258) and delete records (-258) side a's tap shows, by name.
  std::vector<std::string> inserts() const { return named(258); }
  std::vector<std::string> deletes() const { return named(-258); }
  std::vector<std::string> named(Zel::AttributeId id) const {
    std::vector<std::string> names;
    for (std::string const& value : writes(tapA, id)) names.push_back(value.substr(4));  // "str:"
    return names;
  }
  // The transaction markers side a's tap shows for the collection, as "begin", "abort" and "end".
  std::vector<std::string> markers() const {
    using Type = Zel::StreamAdapter::AttrTransactionType;
    std::string const marker = "," + std::to_string(Zel::NboAttrLog::Demuxer::transactionMarkerId) + ",";
    auto const type = [](int t) { return "u8:" + std::to_string(t); };
    std::vector<std::string> seen;
    auto const& e = tapA.events;
    for (std::size_t i = 0; i + 3 < e.size(); ++i) {
      if (e[i].rfind("H{", 0) != 0 || e[i].find(marker) == std::string::npos || e[i + 2] != "int:258") continue;
      seen.push_back(e[i + 3] == type(Type::begin)   ? "begin"
                     : e[i + 3] == type(Type::abort) ? "abort"
                     : e[i + 3] == type(Type::end)   ? "end"
                                                     : "?");
    }
    return seen;
  }
  // The records of side a's tap, each as its events from the header to the commit.
  std::vector<std::vector<std::string>> records() const {
    std::vector<std::vector<std::string>> all;
    for (std::string const& e : tapA.events) {
      if (e.rfind("H{", 0) == 0) all.emplace_back();
      if (!all.empty()) all.back().push_back(e);
    }
    return all;
  }

  // The events of the first record of side a's tap whose header is `head`, without those of the
  // records written ahead of it while it was open (the creation record of an entity it names).
  std::vector<std::string> recordEvents(std::string const& head) const {
    std::vector<std::string> events;
    auto const& e = tapA.events;
    auto at = std::find(e.begin(), e.end(), head);
    for (bool nested = false; at != e.end(); ++at) {
      if (!events.empty() && at->rfind("H{", 0) == 0) nested = true;
      if (!nested) events.push_back(*at);
      if (*at == "commit") {
        if (!nested) break;
        nested = false;
      }
    }
    return events;
  }

  // A record to side b's directory as a peer writes it on side a's output, flushed to side b.
  void sent(Zel::AttributeId id, std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& payload,
            std::uint32_t aux = 151) {
    Zel::Ptr<Zel::NboAttrLog::Out> const& out = pair.outA;
    out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{mountId, id, 1, 0, id == 258 ? aux : 0, 0});
    out << Zel::Connection::Out::beginToken;
    payload(out);
    out << Zel::Connection::Out::endToken;
    pair.a->flush();
  }
  // An insert record of a record filed with file(dir, key, variant), with the given element identifier.
  void insertSent(char const* key, PeerArguments const& arguments = {}, std::uint64_t elementId = peerElementId) {
    sent(258, [&](auto const& out) {
      out << Zel::String8(key);
      Log::argumentsWrite(out, arguments);
      out << Zel::EntityId(elementId);
    });
  }
  void deleteSent(char const* key) {
    sent(-258, [&](auto const& out) { out << Zel::String8(key); });
  }
  // Side b reads what side a sent; the number of records handled.
  unsigned received() { return pair.b->processInput(); }

  Zel::Testing::PolicyScope policy;
  Zel::Ptr<Dir> sender = Case::make("dir");
  Zel::Ptr<Dir> receiver = Case::make("dir");
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterA;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> adapterB;
};

} // namespace qurveltest::directories
