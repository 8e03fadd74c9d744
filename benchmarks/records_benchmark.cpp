// The base status record on the attribute log, each against the hand-written big-endian coder of
// Baseline.h in the same run: one change from the sender's mutator through its writer, the bytes,
// the receiver's reader and the receiver's mutator (with 0 and 4 receiving reactors), and a full
// resynchronisation of one record.
#include "Baseline.h"
#include "SideBySide.h"

#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Zel;
using Hardware::Qurvel::QurvelStatus;

template <class Library, class Baseline>
void compare(benchmark::State& state, int batch, Library&& library, Baseline&& baseline) {
  qurvelbench::compareSideBySide(state, batch, [&](int) { library(); }, [&](int) { baseline(); });
}

Ptr<QurvelStatus> statusRecord(char const* name) {
  return new QurvelStatus(Name(name), Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

struct Counter : QurvelStatus::Notifiee {
  unsigned long changes = 0;
  void onRxAlarm() override { ++changes; }
};

// The baseline of `records` attribute records: each coded by hand into a buffer and handed on.
struct HandCoder {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(qurvelbench::handRecordSize);
  NboAttrLog::MsgHeader header{NboAttrLog::Demuxer::mountEntityId, 388, 0, 2, 0, 0};
  std::uint32_t value = 0;
  std::uint64_t sum = 0;

  void code(std::uint64_t records) {
    for (std::uint64_t r = 0; r < records; ++r) {
      benchmark::DoNotOptimize(header);
      qurvelbench::putRecord(buffer.data(), header, ++value);
      benchmark::ClobberMemory();
      sum += buffer[31];
    }
  }
};

// Two status records joined through a connected pair, both mounted and settled.
struct Joined {
  Testing::ConnectedPair pair;
  Ptr<QurvelStatus> sender = statusRecord("a");
  Ptr<QurvelStatus> receiver = statusRecord("b");
  Ptr<Entity::ZelNboAttrLogSa> senderAdapter;

  Joined() {
    senderAdapter = pair.a->mountIs(Ptr<Entity>(sender));
    pair.b->mountIs(Ptr<Entity>(receiver));
    pair.pump();
  }
};

void BM_StatusChangeSenderToReceiver(benchmark::State& state) {
  Joined joined;
  std::vector<Ptr<Counter>> reactors;
  for (int i = 0; i < state.range(0); ++i) {
    reactors.emplace_back(new Counter);
    reactors.back()->isRegisteredNotifieeIs(true);
    reactors.back()->notifierIs(Ptr<PtrInterface const>(joined.receiver));
  }
  std::uint16_t value = 0;
  HandCoder hand;
  compare(
      state, 64,
      [&] {
        joined.sender->rxAlarmIs(++value);
        joined.pair.b->processInput();
      },
      [&] { hand.code(1); });
  benchmark::DoNotOptimize(hand.sum);
  if (joined.receiver->rxAlarm() != value) state.SkipWithError("the change did not arrive");
  for (auto const& r : reactors) {
    if (r->changes == 0) state.SkipWithError("a receiving reactor was not called");
  }
}
BENCHMARK(BM_StatusChangeSenderToReceiver)->Arg(0)->Arg(4);

// Every attribute of the record written by one flow-out pass from identifier 0, carried and read;
// the baseline codes as many records by hand.
void BM_StatusFullResync(benchmark::State& state) {
  Joined joined;
  auto resync = [&] {
    joined.pair.a->createFlowOut(Ptr<StreamAdapter>(joined.senderAdapter), ConnectDesc(), false, 0);
    joined.pair.a->flowOutRun();
    joined.pair.a->flush();
    joined.pair.b->processInput();
  };
  auto const before = joined.pair.outA->committedRecords();
  resync();
  std::uint64_t const records = joined.pair.outA->committedRecords() - before;
  if (records < 17) state.SkipWithError("a resynchronisation wrote too few records");
  HandCoder hand;
  compare(state, 4, resync, [&] { hand.code(records); });
  benchmark::DoNotOptimize(hand.sum);
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_StatusFullResync);

} // namespace
