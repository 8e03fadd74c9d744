// The library's side of the status record's cases (records_benchmark.cpp, and the work the code
// order is taken from), and the setup that every side of those cases is built from.
#pragma once

#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qurvelbench {

struct Setup {
  std::size_t records;
  int reactors;
};

namespace library {

using namespace Zel;
using Hardware::Qurvel::QurvelStatus;

inline Ptr<QurvelStatus> statusRecord(std::string const& name) {
  return new QurvelStatus(Name(name.c_str()), Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

struct Counter : QurvelStatus::Notifiee {
  unsigned long changes = 0;
  void onRxAlarm() override { ++changes; }
};

// `records` sender records on one connection, each published to the peer, whose demultiplexer
// makes the replica from its creation record; `reactors` counting reactors on every replica.
class LibraryPeer {
public:
  static constexpr char const* name = "library";

  explicit LibraryPeer(Setup const& setup) {
    for (std::size_t r = 0; r < setup.records; ++r) {
      senders_.push_back(statusRecord("s" + std::to_string(r)));
      Ptr<Entity::ZelNboAttrLogSa> const adapter =
          senders_.back()->zelNboAttrLogSaIs(pair_.a->defaultMask(), 0, pair_.outA, nullptr);
      adapter->doAssignEntityId();
      adapter->doSerializeOrphan();
      pair_.pump();
      Ptr<StreamAdapter> const copy = pair_.b->adapter(adapter->entityId());
      replicas_.emplace_back(copy ? dynamic_cast<QurvelStatus*>(copy->zelNotifierEntity()) : nullptr);
      if (!replicas_.back()) throw std::runtime_error("the peer made no replica");
      for (int i = 0; i < setup.reactors; ++i) {
        reactors_.emplace_back(new Counter);
        reactors_.back()->isRegisteredNotifieeIs(true);
        reactors_.back()->notifierIs(Ptr<PtrInterface const>(replicas_.back()));
      }
    }
  }

  void change(std::size_t record, std::uint16_t value) {
    senders_[record]->rxAlarmIs(value);
    pair_.b->processInput();
  }

  // Newly connected outputs, each with a fresh replica mounted at its peer and the first sender
  // mounted on it, its flow-out pass run from past the last attribute (which writes only the two
  // children's records), so that the resynchronisation is the next pass.
  void resyncPrepare(std::size_t count) {
    fresh_.clear();
    for (std::size_t k = 0; k < count; ++k) {
      auto& fresh = *fresh_.emplace_back(std::make_unique<FreshConnection>());
      fresh.pair.b->mountIs(Ptr<Entity>(fresh.replica));
      fresh.adapter = fresh.pair.a->mountIs(Ptr<Entity>(senders_.front()), INT_MAX);
      fresh.pair.b->processInput();
    }
  }
  void resync(std::size_t k) {
    Testing::ConnectedPair& pair = fresh_[k]->pair;
    pair.a->createFlowOut(Ptr<StreamAdapter>(fresh_[k]->adapter), ConnectDesc(), false, 0);
    pair.a->flowOutRun();
    pair.b->processInput();
  }

  std::uint64_t sentBytes() const {
    std::uint64_t sent = pair_.outA->sentBytes();
    for (auto const& fresh : fresh_) sent += fresh->pair.outA->sentBytes();
    return sent;
  }
  std::uint16_t replicaRxAlarm(std::size_t record) const { return replicas_[record]->rxAlarm(); }
  std::uint16_t resyncedRxAlarm(std::size_t k) const { return fresh_[k]->replica->rxAlarm(); }
  bool everyReactorCalled() const {
    for (auto const& reactor : reactors_) {
      if (reactor->changes == 0) return false;
    }
    return true;
  }

private:
  Testing::ConnectedPair pair_;
  std::vector<Ptr<QurvelStatus>> senders_;
  std::vector<Ptr<QurvelStatus>> replicas_;
  std::vector<Ptr<Counter>> reactors_;
  struct FreshConnection {
    Testing::ConnectedPair pair;
    Ptr<QurvelStatus> replica = statusRecord("replica");
    Ptr<Entity::ZelNboAttrLogSa> adapter;
  };
  std::vector<std::unique_ptr<FreshConnection>> fresh_;
};

} // namespace library

using library::LibraryPeer;

} // namespace qurvelbench
