// The status directory (BcmStatusDir) against its peers, side by side in one run: filing, finding
// and removing records by name against std::unordered_map and absl::flat_hash_map (when the build
// finds it) of the names to owned records; the heap each side takes per filed record beyond the
// record; and a full resynchronisation of a directory of 1,000, 10,000 and 100,000 records into a
// fresh replica against protobuf (when the build finds it) serialising a map from name to status
// message and parsing it into a fresh replica.
//
// Every case goes over the same names, the same short ones a switch gives its PHYs, in one shuffled
// order. The library's keys are Zel::Names made before the run (a name keeps its hash), the maps'
// std::strings (each lookup hashes the text).
#include "DirectorySides.h"
#include "HeapUse.h"
#include "SideBySide.h"
#include "StatusPeers.h"

#include <HwQurvel.h>

#include <benchmark/benchmark.h>

#if QURVEL_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using namespace qurvelbench::directories;

// What the maps hold: a struct of the status record's size. The record itself is a counted entity,
// which only its counted pointers may own and free (a std::unique_ptr would free it under its other
// holders); a plain struct of its size makes every side allocate, touch and free the same memory per
// record, so that what differs is the container and the library's own work around it (the entity's
// construction, its parent, the notification of the directory's reactors).
struct PlainStatus {
  unsigned char bytes[sizeof(QurvelStatus)];
};

// A standard map of the names to owned plain records.
template <class Map>
class PeerMap {
public:
  explicit PeerMap(Names const& names) : names_(names) {}
  void clear() { map_ = std::make_unique<Map>(); }
  void insert(std::size_t k) { map_->emplace(names_.text[k], std::make_unique<PlainStatus>()); }
  void find(std::size_t k) {
    auto const found = map_->find(names_.text[k]);
    benchmark::DoNotOptimize(found != map_->end() ? found->second.get() : nullptr);
  }
  void erase(std::size_t k) { map_->erase(names_.text[k]); }
  std::size_t size() const { return map_ ? map_->size() : 0; }
  bool holds(std::size_t k) const { return map_->find(names_.text[k]) != map_->end(); }

private:
  Names const& names_;
  std::unique_ptr<Map> map_;
};

struct StdMap : PeerMap<std::unordered_map<std::string, std::unique_ptr<PlainStatus>>> {
  static constexpr char const* name = "std";
  using PeerMap::PeerMap;
};
#if QURVEL_BENCH_ABSL
struct AbslMap : PeerMap<absl::flat_hash_map<std::string, std::unique_ptr<PlainStatus>>> {
  static constexpr char const* name = "absl";
  using PeerMap::PeerMap;
};
#endif

using qurvelbench::counterName;
using qurvelbench::SideList;

using MapSides = SideList<LibraryMap, StdMap
#if QURVEL_BENCH_ABSL
                          ,
                          AbslMap
#endif
                          >;

// --- filing, finding and removing -------------------------------------------------------------------

void BM_StatusDirInsert(benchmark::State& state) { mapCase<MapSides>(state, MapOp::insert); }
void BM_StatusDirLookup(benchmark::State& state) { mapCase<MapSides>(state, MapOp::find); }
void BM_StatusDirDelete(benchmark::State& state) { mapCase<MapSides>(state, MapOp::erase); }
BENCHMARK(BM_StatusDirInsert)->ArgName("records")->Arg(1000)->Arg(100000);
BENCHMARK(BM_StatusDirLookup)->ArgName("records")->Arg(1000)->Arg(100000);
BENCHMARK(BM_StatusDirDelete)->ArgName("records")->Arg(1000)->Arg(100000);

// --- the heap per filed record ------------------------------------------------------------------------

// The live heap and the allocations that filing every record takes on each side, less those of the
// same records made alone (the library's records out of any directory, the maps' plain structs), per
// record: <side>_bytes and <side>_allocs. The library's buckets are a power of two that the member
// count passes at twice the bucket count, so its share moves with where the count falls between
// two powers.
void BM_StatusDirMemory(benchmark::State& state) {
  for (auto _ : state) {
  }
  Names const names(static_cast<std::size_t>(state.range(0)));
  double const count = static_cast<double>(names.size());
  struct Used {
    std::int64_t bytes;
    std::uint64_t allocs;
  };
  auto const used = [](auto&& work) {
    qurvelbench::HeapUse const before = qurvelbench::heapUse();
    work();
    qurvelbench::HeapUse const after = qurvelbench::heapUse();
    return Used{after.liveBytes - before.liveBytes, after.allocations - before.allocations};
  };
  std::vector<Ptr<QurvelStatus>> alone;
  std::vector<std::unique_ptr<PlainStatus>> plain;
  alone.reserve(names.size());
  plain.reserve(names.size());
  Used const aloneUse = used([&] {
    for (Name const& name : names.names) alone.push_back(madeAlone(name));
  });
  Used const plainUse = used([&] {
    for (std::size_t k = 0; k < names.size(); ++k) plain.push_back(std::make_unique<PlainStatus>());
  });
  MapSides sides(names);
  sides.forEach([&](auto& side) {
    bool const library = std::is_same_v<std::remove_reference_t<decltype(side)>, LibraryMap>;
    Used const filedUse = used([&] { filledAll(side, names); });
    Used const records = library ? aloneUse : plainUse;
    state.counters[counterName(side.name, "bytes")] = static_cast<double>(filedUse.bytes - records.bytes) / count;
    state.counters[counterName(side.name, "allocs")] =
        (static_cast<double>(filedUse.allocs) - static_cast<double>(records.allocs)) / count;
  });
  state.counters["library_record_bytes"] = static_cast<double>(aloneUse.bytes) / count;
}
BENCHMARK(BM_StatusDirMemory)->ArgName("records")->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1);

// --- the resynchronisation ---------------------------------------------------------------------------

#if QURVEL_BENCH_PROTOBUF
// Protobuf's side: the directory as a message of a map from name to status message, every field of
// each present (as the status case's sender has them), serialised whole into a buffer kept from
// round to round and parsed into a fresh replica message.
class ProtobufResync {
public:
  static constexpr char const* name = "protobuf";

  explicit ProtobufResync(Names const& names) : names_(names) {}

  void prepare() {
    sender_ = std::make_unique<peer_pb::BcmStatusDir>();
    replica_ = std::make_unique<peer_pb::BcmStatusDir>();
    auto& records = *sender_->mutable_phy_status();
    for (std::size_t k = 0; k < names_.size(); ++k) {
      peer_pb::QurvelStatus& record = records[names_.text[k]];
      qurvelbench::ProtobufCodec::fill(record);
      SentValues const values = sentValues(k);
      record.set_rx_alarm(values.rxAlarm);
      record.set_reset_count(values.resetCount);
      record.set_last_reset_time(values.lastResetTime);
    }
  }
  void resync() {
    size_ = sender_->ByteSizeLong();
    if (size_ > buffer_.size()) buffer_.resize(size_);
    sender_->SerializeWithCachedSizesToArray(buffer_.data());
    if (!replica_->ParseFromArray(buffer_.data(), static_cast<int>(size_))) throw std::runtime_error("protobuf parse");
  }
  std::uint64_t sentBytes() const { return size_; }
  bool complete() const {
    auto const& records = replica_->phy_status();
    if (records.size() != names_.size()) return false;
    for (std::size_t k = 0; k < names_.size(); ++k) {
      auto const found = records.find(names_.text[k]);
      SentValues const values = sentValues(k);
      if (found == records.end() || found->second.rx_alarm() != values.rxAlarm ||
          found->second.reset_count() != values.resetCount || found->second.last_reset_time() != values.lastResetTime) {
        return false;
      }
    }
    return true;
  }

private:
  Names const& names_;
  std::unique_ptr<peer_pb::BcmStatusDir> sender_;
  std::unique_ptr<peer_pb::BcmStatusDir> replica_;
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
};
#endif

using ResyncSides = SideList<LibraryResync
#if QURVEL_BENCH_PROTOBUF
                             ,
                             ProtobufResync
#endif
                             >;

// One resynchronisation per side and round, its sender state built just before (untimed) and no
// warming round: warm, the records come from where building them left them, the caches at 1,000
// records and memory at 100,000; cold, a sweep of the caches follows the building, so that every
// size finds its records in memory, as a resynchronisation after other work does. Reported per
// record: each side's
// time (<side>_ns), allocations (<side>_allocs) and bytes sent (<side>_bytes). Over more than 1,000
// records each side also runs its 1,000-record case in the same alternation (<side>_1000_ns), and
// the cost per record over many against 1,000 is <side>_over_1000.
constexpr std::size_t resyncBase = 1000;

void statusDirResync(benchmark::State& state, qurvelbench::Warmth warmth) {
  Names const names(static_cast<std::size_t>(state.range(0)));
  std::optional<Names> baseNames;
  if (names.size() > resyncBase) baseNames.emplace(resyncBase);
  ResyncSides sides(names);
  std::optional<ResyncSides> baseSides;
  if (baseNames) baseSides.emplace(*baseNames);
  qurvelbench::SideBySide compare(state, 1);
  resyncTimed(compare, sides, "", qurvelbench::SideBySide::Ratio::reported, warmth);
  if (baseSides) resyncTimed(compare, *baseSides, "_1000", qurvelbench::SideBySide::Ratio::none, warmth);
  compare.run();
  resyncPerRecord(state, sides, "", static_cast<double>(names.size()));
  if (baseSides) resyncPerRecord(state, *baseSides, "_1000", static_cast<double>(resyncBase));
  resyncBytes(state, sides, static_cast<double>(names.size()));
  sides.forEach([&](auto& side) {
    if (baseSides) {
      double const base = state.counters[counterName(side.name, "1000_ns")];
      double const many = state.counters[counterName(side.name, "ns")];
      state.counters[counterName(side.name, "over_1000")] = base > 0 ? many / base : 0;
    }
  });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
void BM_StatusDirResync(benchmark::State& state) { statusDirResync(state, qurvelbench::Warmth::warm); }
void BM_StatusDirResyncCold(benchmark::State& state) { statusDirResync(state, qurvelbench::Warmth::cold); }
BENCHMARK(BM_StatusDirResync)->ArgName("records")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusDirResyncCold)->ArgName("records")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
