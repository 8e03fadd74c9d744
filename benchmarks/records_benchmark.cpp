// The base status record on the attribute log against its peers (StatusPeers.h), side by side in one
// run: one change end to end (with 0, 4 and 8 receiving reactors, and round robin over 10,000 record
// pairs, timed with each side's own one-record case), a full resynchronisation of one record into a
// fresh replica, and the heap a replicated pair takes. Besides the times and ratios each case reports
// each side's bytes on the wire (<side>_bytes) and allocations per call (<side>_allocs). Each case
// runs warm and cold: warm, a side's timed changes follow an untimed round over its own records, so
// that no side pays for fetching what the others' rounds evicted; cold, they follow the others'
// rounds straight away (and a resynchronisation a sweep of the caches), so that each side meets its
// records evicted, as a burst of changes does after other work.
//
// The library's side of a change: the sender's mutator compares and stores the value and notifies
// its reactors, its adapter among them, whose writer frames an attribute record (its head with the
// entity and attribute identifiers and the header's shape, the value, the closing token) into the
// output; the output hands the bytes to the receiver's input (an in-process pipe, counting them);
// the demultiplexer checks the frame and finds the replica's adapter by entity
// identifier, whose reader decodes the value and calls the replica's mutator, which compares,
// stores and notifies the replica's reactors, the replica's own adapter among them (which does not
// write the change back: echo suppression).
#include "HeapUse.h"
#include "SideBySide.h"
#include "LibraryPeer.h"
#include "StatusPeers.h"

#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using namespace Zel;
using Hardware::Qurvel::QurvelStatus;
using qurvelbench::LibraryPeer;
using qurvelbench::library::statusRecord;
using qurvelbench::Setup;

using qurvelbench::counterName;
using qurvelbench::SideList;

using StatusSides = SideList<LibraryPeer,
#if QURVEL_BENCH_PROTOBUF
                             qurvelbench::ProtobufPeer,
#endif
#if QURVEL_BENCH_THRIFT
                             qurvelbench::ThriftPeer,
#endif
                             qurvelbench::HandPeer>;

// The heap of one replicated pair on each side (the library's: record, replica, two adapters and the
// demultiplexers' entries), from the difference between 1,000 and 2,000 pairs; and of the library's
// record and adapter alone, each the mean of 1,000 made after those pairs went. An adapter's mean
// holds its share of the line blocks its slot comes from (LineBlocks.h), so it moves by some 60 bytes
// with where the 1,000 fall on block boundaries. First of the status cases: the process-wide tables
// that records enter have not grown yet.
void BM_StatusPairMemory(benchmark::State& state) {
  for (auto _ : state) {
  }
  constexpr std::size_t pairs = 1000;
  StatusSides::forEachType([&]<class Side>(std::type_identity<Side>) {
    auto heapOf = [](std::size_t records) {
      std::int64_t const before = qurvelbench::heapUse().liveBytes;
      auto const side = std::make_unique<Side>(Setup{records, 0});
      return qurvelbench::heapUse().liveBytes - before;
    };
    double const perPair = static_cast<double>(heapOf(2 * pairs) - heapOf(pairs)) / pairs;
    state.counters[counterName(Side::name, "pair_bytes")] = perPair;
  });
  Testing::ConnectedPair pair;
  std::vector<Ptr<QurvelStatus>> records;
  std::vector<Ptr<Entity::ZelNboAttrLogSa>> adapters;
  records.reserve(pairs);
  adapters.reserve(pairs);
  std::int64_t const before = qurvelbench::heapUse().liveBytes;
  for (std::size_t k = 0; k < pairs; ++k) records.push_back(statusRecord("s"));
  std::int64_t const recordsMade = qurvelbench::heapUse().liveBytes;
  for (auto const& record : records) {
    adapters.push_back(record->zelNboAttrLogSaIs(pair.a->defaultMask(), 0, pair.outA, nullptr));
  }
  state.counters["library_record_bytes"] = static_cast<double>(recordsMade - before) / pairs;
  state.counters["library_adapter_bytes"] =
      static_cast<double>(qurvelbench::heapUse().liveBytes - recordsMade) / pairs;
}
BENCHMARK(BM_StatusPairMemory)->Iterations(1);

// A side's round robin over its records; each round a new value, so that every change is one.
struct RoundRobin {
  std::size_t records;
  std::size_t record = 0;
  std::uint16_t value = 1;
  template <class Side>
  void next(Side& side) {
    side.change(record, value);
    if (++record == records) {
      record = 0;
      ++value;
    }
  }
};

using qurvelbench::Warmth;

void statusChange(benchmark::State& state, Warmth warmth) {
  int const reactors = static_cast<int>(state.range(0));
  auto const records = static_cast<std::size_t>(state.range(1));
  StatusSides sides(Setup{records, reactors});
  // A timed batch is a whole round over the records when there are more of them than one batch.
  qurvelbench::SideBySide compare(state, static_cast<int>(std::max<std::size_t>(64, records)));
  std::deque<RoundRobin> rounds;  // one per side, where its calls find it
  auto timed = [&](StatusSides& timedSides, std::size_t timedRecords, std::string const& suffix,
                   qurvelbench::SideBySide::Ratio ratio) {
    timedSides.forEach([&](auto& side) {
      RoundRobin& round = rounds.emplace_back(RoundRobin{timedRecords});
      // Warm, the untimed round first brings the side's own records back into the caches, where a
      // process replicating through that side alone holds them: the other sides' rounds in between
      // have evicted them, since all sides' records together outgrow the caches. Cold, they stay
      // evicted.
      compare.sideIs(
          side.name + suffix, [&side, &round](int) { round.next(side); },
          [&side, &round, warmth] {
            if (warmth == Warmth::cold) return;
            for (std::size_t k = 0; k < round.records; ++k) round.next(side);
          },
          ratio);
    });
  };
  timed(sides, records, "", qurvelbench::SideBySide::Ratio::reported);
  // Over many records every side also runs its one-record case in the same alternation
  // (<side>_one_ns), so that the cost of a change over many records against one
  // (<side>_over_one) holds no drift of the machine between two cases run apart.
  std::optional<StatusSides> oneRecord;
  if (records > 1) {
    timed(oneRecord.emplace(Setup{1, reactors}), 1, "_one", qurvelbench::SideBySide::Ratio::none);
  }
  compare.run();
  if (oneRecord) {
    StatusSides::forEachType([&]<class Side>(std::type_identity<Side>) {
      double const one = state.counters[counterName(Side::name, "one_ns")];
      double const many = state.counters[counterName(Side::name, "ns")];
      state.counters[counterName(Side::name, "over_one")] = one > 0 ? many / one : 0;
    });
  }
  sides.forEach([&](auto& side) {
    std::uint16_t const value = static_cast<std::uint16_t>(side.replicaRxAlarm(0) + 1);
    std::uint64_t const before = side.sentBytes();
    side.change(0, value);
    state.counters[counterName(side.name, "bytes")] = static_cast<double>(side.sentBytes() - before);
    if (side.replicaRxAlarm(0) != value) state.SkipWithError("a change did not arrive");
    if (!side.everyReactorCalled()) state.SkipWithError("a receiving reactor was not called");
  });
}
void BM_StatusChange(benchmark::State& state) { statusChange(state, Warmth::warm); }
void BM_StatusChangeCold(benchmark::State& state) { statusChange(state, Warmth::cold); }
// Both variants over the same cases.
void changeCases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"reactors", "records"})->Args({0, 1})->Args({4, 1})->Args({8, 1})->Args({0, 100})->Args({0, 10000});
}
BENCHMARK(BM_StatusChange)->Apply(changeCases);
BENCHMARK(BM_StatusChangeCold)->Apply(changeCases);

// All attributes of one record into a fresh replica, a batch of them in a row into replicas made
// beforehand (untimed); cold, the caches swept after making them.
void statusResync(benchmark::State& state, Warmth warmth) {
  constexpr int batch = 8;
  StatusSides sides(Setup{1, 0});
  qurvelbench::SideBySide compare(state, batch);
  constexpr std::uint16_t sent = 7;
  sides.forEach([&](auto& side) {
    side.change(0, sent);
    compare.sideIs(side.name, [&side](int k) { side.resync(std::size_t(k)); }, [&side, warmth] {
      side.resyncPrepare(batch);
      if (warmth == Warmth::cold) qurvelbench::evictCaches();
    });
  });
  compare.run();
  sides.forEach([&](auto& side) {
    side.resyncPrepare(1);
    std::uint64_t const before = side.sentBytes();
    side.resync(0);
    state.counters[counterName(side.name, "bytes")] = static_cast<double>(side.sentBytes() - before);
    if (side.resyncedRxAlarm(0) != sent) state.SkipWithError("the resynchronisation did not arrive");
  });
}
void BM_StatusResync(benchmark::State& state) { statusResync(state, Warmth::warm); }
void BM_StatusResyncCold(benchmark::State& state) { statusResync(state, Warmth::cold); }
BENCHMARK(BM_StatusResync);
BENCHMARK(BM_StatusResyncCold);

} // namespace
