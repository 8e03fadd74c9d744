// The work whose code the libraries lay out together (scripts/code-order): a status record's
// changes heard by reactors on a replica, one record resynchronised into fresh replicas, and a
// status directory resynchronised into a fresh one. Everything is made first; the work proper runs
// inside workBegins(), where the script starts to note the functions in the order they first run.
//
// Usage: qurvel_code_order_workload <file>: writes this process's memory map to <file> at the end,
// for the script to find where each library lies.
#include "../DirectorySides.h"

#include <HwQurvel.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace Zel;
using Hardware::Qurvel::QurvelStatus;
using qurvelbench::directories::LibraryResync;
using qurvelbench::directories::Names;

Ptr<QurvelStatus> statusRecord(char const* name) {
  return new QurvelStatus(Name(name), Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

struct Counter : QurvelStatus::Notifiee {
  unsigned long changes = 0;
  void onRxAlarm() override { ++changes; }
};

// A sender's record and its replica on a connected pair, with reactors on the replica.
struct Changes {
  explicit Changes(int reactors) {
    Ptr<Entity::ZelNboAttrLogSa> const adapter = sender->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr);
    adapter->doAssignEntityId();
    adapter->doSerializeOrphan();
    pair.pump();
    Ptr<StreamAdapter> const copy = pair.b->adapter(adapter->entityId());
    replica = Ptr<QurvelStatus>(dynamic_cast<QurvelStatus*>(copy->zelNotifierEntity()));
    for (int k = 0; k < reactors; ++k) {
      counters.emplace_back(new Counter);
      counters.back()->isRegisteredNotifieeIs(true);
      counters.back()->notifierIs(Ptr<PtrInterface const>(replica));
    }
  }
  void run(int changes) {
    for (int k = 0; k < changes; ++k) {
      sender->rxAlarmIs(static_cast<std::uint16_t>(k + 1));
      pair.b->processInput();
    }
  }
  bool heard(int changes) const { return !counters.empty() && counters.front()->changes == unsigned(changes); }

  Testing::ConnectedPair pair;
  Ptr<QurvelStatus> sender = statusRecord("changed");
  Ptr<QurvelStatus> replica;
  std::vector<Ptr<Counter>> counters;
};

// One record, mounted on fresh connections whose replicas are bound already.
struct RecordResyncs {
  struct Fresh {
    Testing::ConnectedPair pair;
    Ptr<QurvelStatus> replica = statusRecord("replica");
    Ptr<Entity::ZelNboAttrLogSa> adapter;
  };
  explicit RecordResyncs(std::size_t count) {
    sender->rxAlarmIs(7);
    for (std::size_t k = 0; k < count; ++k) {
      Fresh& fresh = *connections.emplace_back(std::make_unique<Fresh>());
      fresh.pair.b->mountIs(Ptr<Entity>(fresh.replica));
      fresh.adapter = fresh.pair.a->mountIs(Ptr<Entity>(sender), INT_MAX);
      fresh.pair.b->processInput();
    }
  }
  void run() {
    for (auto& fresh : connections) {
      fresh->pair.a->createFlowOut(Ptr<StreamAdapter>(fresh->adapter), ConnectDesc(), false, 0);
      fresh->pair.a->flowOutRun();
      fresh->pair.b->processInput();
    }
  }
  bool arrived() const { return connections.front()->replica->rxAlarm() == 7; }

  Ptr<QurvelStatus> sender = statusRecord("resynchronised");
  std::vector<std::unique_ptr<Fresh>> connections;
};

constexpr int changeCount = 64;

// Where the script starts to note functions: kept out of line, under a name of its own.
[[gnu::noinline]] bool workBegins(Changes& changes, RecordResyncs& records, LibraryResync& directory) {
  changes.run(changeCount);
  records.run();
  directory.resync();
  return changes.heard(changeCount) && records.arrived() && directory.complete();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <memory map file>\n", argv[0]);
    return 2;
  }
  Changes changes(8);
  RecordResyncs records(4);
  Names const names(64);
  LibraryResync directory(names);
  directory.prepare();
  if (!workBegins(changes, records, directory)) {
    std::fprintf(stderr, "the work did not arrive\n");
    return 1;
  }
  std::ifstream map("/proc/self/maps");
  std::ofstream(argv[1]) << map.rdbuf();
  return 0;
}
