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
#include "HeapUse.h"
#include "SideBySide.h"
#include "StatusPeers.h"

#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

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

using namespace Zel;
using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::QurvelStatus;

// The names of `count` records and the order every case visits them in.
struct Names {
  std::vector<std::string> text;
  std::vector<Name> names;
  std::vector<std::size_t> order;

  explicit Names(std::size_t count) : order(count) {
    text.reserve(count);
    names.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      text.push_back("Ethernet" + std::to_string(k / 4 + 1) + "/" + std::to_string(k % 4 + 1));
      names.emplace_back(text.back());
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
  }
  std::size_t size() const { return order.size(); }
};

// The arguments every filed record is made with, as a status record on its own would be.
ValidPtr<QurvelStatus> filed(BcmStatusDir& dir, Name const& name) {
  return dir.phyStatusIs(name, Hardware::Phy::clause45, nullptr, nullptr, 0);
}
Ptr<QurvelStatus> madeAlone(Name const& name) {
  return new QurvelStatus(name, Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

// What the maps hold: a struct of the status record's size. The record itself is a counted entity,
// which only its counted pointers may own and free (a std::unique_ptr would free it under its other
// holders); a plain struct of its size makes every side allocate, touch and free the same memory per
// record, so that what differs is the container and the library's own work around it (the entity's
// construction, its parent, the notification of the directory's reactors).
struct PlainStatus {
  unsigned char bytes[sizeof(QurvelStatus)];
};

// The library's side of the map cases: a directory of the records.
class LibraryMap {
public:
  static constexpr char const* name = "library";

  explicit LibraryMap(Names const& names) : names_(names) {}
  void clear() { dir_ = Hardware::Qurvel::bcmStatusDirFactory(Name("dir")); }
  void insert(std::size_t k) { filed(*dir_, names_.names[k]); }
  void find(std::size_t k) { benchmark::DoNotOptimize(dir_->phyStatus(names_.names[k]).ptr()); }
  void erase(std::size_t k) { dir_->phyStatusDel(names_.names[k]); }
  std::size_t size() const { return dir_ ? dir_->phyStatusMembers() : 0; }
  bool holds(std::size_t k) const { return dir_->phyStatus(names_.names[k]).ptr() != nullptr; }

private:
  Names const& names_;
  Ptr<BcmStatusDir> dir_;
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

// A side's container with every record filed.
template <class Side>
void filledAll(Side& side, Names const& names) {
  side.clear();
  for (std::size_t k = 0; k < names.size(); ++k) side.insert(k);
}

// --- filing, finding and removing -------------------------------------------------------------------

enum class MapOp { insert, find, erase };

// One pass over every name per timed round. Filing starts from an empty container, made anew
// before each round (so that the round pays for the container's growth); removing from a container
// that holds every record, filled before each round. Finding goes over a container filled once,
// after an untimed pass of the same lookups, so that each side finds its own data in the caches as a
// process looking up through that side alone holds it (the other sides' rounds evict it).
void mapCase(benchmark::State& state, MapOp op) {
  Names const names(static_cast<std::size_t>(state.range(0)));
  MapSides sides(names);
  qurvelbench::SideBySide compare(state, static_cast<int>(names.size()));
  sides.forEach([&](auto& side) {
    auto const visit = [&side, &names, op](int i) {
      std::size_t const k = names.order[static_cast<std::size_t>(i)];
      switch (op) {
        case MapOp::insert: side.insert(k); break;
        case MapOp::find: side.find(k); break;
        case MapOp::erase: side.erase(k); break;
      }
    };
    if (op == MapOp::find) filledAll(side, names);
    compare.sideIs(side.name, visit, [&side, &names, op, visit] {
      switch (op) {
        case MapOp::insert: side.clear(); break;
        case MapOp::find:
          for (std::size_t i = 0; i < names.size(); ++i) visit(static_cast<int>(i));
          break;
        case MapOp::erase: filledAll(side, names); break;
      }
    });
  });
  compare.run();
  sides.forEach([&](auto& side) {
    std::size_t const expected = op == MapOp::erase ? 0 : names.size();
    bool const held = names.size() == 0 || side.holds(names.order.front());
    if (side.size() != expected || held != (op != MapOp::erase)) state.SkipWithError("a side did not do its work");
  });
}

void BM_StatusDirInsert(benchmark::State& state) { mapCase(state, MapOp::insert); }
void BM_StatusDirLookup(benchmark::State& state) { mapCase(state, MapOp::find); }
void BM_StatusDirDelete(benchmark::State& state) { mapCase(state, MapOp::erase); }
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

// The attributes every sender record carries beyond its defaults, which the replica is checked for.
struct SentValues {
  std::uint16_t rxAlarm;
  std::uint32_t resetCount;
  double lastResetTime;
};
SentValues sentValues(std::size_t k) {
  return {static_cast<std::uint16_t>(k % 65521 + 1), static_cast<std::uint32_t>(k + 1), static_cast<double>(k) + 0.5};
}

// The library's side: a connection in one process, a sender directory mounted on one end and a
// fresh receiving directory mounted on the other with its collection synced from the start (it sends
// nothing of its own), pumped until the replica holds every record and both ends are quiet. Timed
// from the first mount. The sender's bytes reach the receiver through a link that holds at most
// linkBytes unread, as a socket's buffer does: the in-process pipe takes everything at once, which
// a directory of 100,000 records outgrows (the input refuses more than its bound), and no
// connection between processes lets a sender run that far ahead of its reader.
constexpr std::size_t linkBytes = 256 * 1024;

class LibraryResync {
public:
  static constexpr char const* name = "library";

  explicit LibraryResync(Names const& names) : names_(names) {}

  void prepare() {
    ends_.reset();
    ends_ = std::make_unique<Ends>();
    NboAttrLog::In* const peer = ends_->pair.outB->reverseLog().ptr();
    ends_->pair.outA->sinkIs([peer](std::uint8_t const* data, std::size_t size) {
      std::size_t const held = peer->buffered();
      std::size_t const taken = held < linkBytes ? std::min(size, linkBytes - held) : 0;
      peer->feed(data, taken);
      return taken;
    });
    for (std::size_t k = 0; k < names_.size(); ++k) {
      ValidPtr<QurvelStatus> const record = filed(*ends_->sender, names_.names[k]);
      SentValues const values = sentValues(k);
      record->rxAlarmIs(values.rxAlarm);
      record->resetCountIs(values.resetCount);
      record->lastResetTimeIs(values.lastResetTime);
    }
  }
  void resync() {
    Testing::ConnectedPair& pair = ends_->pair;
    pair.a->mountIs(Ptr<Entity>(ends_->sender));
    pair.b->mountIs(Ptr<Entity>(ends_->receiver), -1);
    // Each pump moves and handles until both ends are quiet or a bound of rounds passes.
    for (std::size_t pumps = 0; pumps <= names_.size(); ++pumps) {
      pair.pump();
      if (ends_->receiver->phyStatusMembers() == names_.size() && quiet(pair)) return;
    }
  }
  std::uint64_t sentBytes() const { return ends_->pair.outA->sentBytes(); }
  bool complete() const {
    if (ends_->receiver->phyStatusMembers() != names_.size()) return false;
    for (std::size_t k = 0; k < names_.size(); ++k) {
      Ptr<QurvelStatus> const copy = ends_->receiver->phyStatus(names_.names[k]);
      SentValues const values = sentValues(k);
      if (!copy || copy->rxAlarm() != values.rxAlarm || copy->resetCount() != values.resetCount ||
          copy->lastResetTime() != values.lastResetTime) {
        return false;
      }
    }
    return true;
  }

private:
  static bool quiet(Testing::ConnectedPair const& pair) {
    return !pair.outA->reverseLog()->frameReady() && !pair.outB->reverseLog()->frameReady() &&
           pair.outA->pendingBytes() == 0 && pair.outB->pendingBytes() == 0 && pair.a->flowOutCount() == 0 &&
           pair.b->flowOutCount() == 0;
  }

  struct Ends {
    Testing::ConnectedPair pair;
    Ptr<BcmStatusDir> sender = Hardware::Qurvel::bcmStatusDirFactory(Name("sender"));
    Ptr<BcmStatusDir> receiver = Hardware::Qurvel::bcmStatusDirFactory(Name("receiver"));
  };
  Names const& names_;
  std::unique_ptr<Ends> ends_;
};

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
  auto const timed = [&](ResyncSides& timedSides, std::string const& suffix, qurvelbench::SideBySide::Ratio ratio) {
    timedSides.forEach([&](auto& side) {
      compare.sideIs(
          side.name + suffix, [&side](int) { side.resync(); },
          [&side, warmth] {
            side.prepare();
            if (warmth == qurvelbench::Warmth::cold) qurvelbench::evictCaches();
          },
          ratio);
    });
  };
  timed(sides, "", qurvelbench::SideBySide::Ratio::reported);
  if (baseSides) timed(*baseSides, "_1000", qurvelbench::SideBySide::Ratio::none);
  compare.run();
  auto const perRecord = [&](ResyncSides& timedSides, std::string const& suffix, double records) {
    timedSides.forEach([&](auto& side) {
      for (char const* what : {"_ns", "_allocs"}) state.counters[side.name + suffix + what].value /= records;
      if (!side.complete()) state.SkipWithError("a replica is not complete");
    });
  };
  perRecord(sides, "", static_cast<double>(names.size()));
  if (baseSides) perRecord(*baseSides, "_1000", static_cast<double>(resyncBase));
  sides.forEach([&](auto& side) {
    state.counters[counterName(side.name, "bytes")] = static_cast<double>(side.sentBytes()) / static_cast<double>(names.size());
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
