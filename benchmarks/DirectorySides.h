// What the directory benchmarks share: the names every case goes over, the owning directory's side of
// the map cases and of the resynchronisation (a BcmStatusDir of status records), the map cases'
// timing and the resynchronisation's connection, timing and counters. directories_benchmark.cpp
// measures the owning directory against its peers, pointer_directories_benchmark.cpp the pointer
// directory against the owning directory.
#pragma once

#include "SideBySide.h"

#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace qurvelbench::directories {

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
inline ValidPtr<QurvelStatus> filed(BcmStatusDir& dir, Name const& name) {
  return dir.phyStatusIs(name, Hardware::Phy::clause45, nullptr, nullptr, 0);
}
inline Ptr<QurvelStatus> madeAlone(Name const& name) {
  return new QurvelStatus(name, Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

// A directory's side of the map cases, by name: the k-th name's lookup and removal. The side makes
// the directory (clear) and files the k-th record in it (insert).
template <class Dir>
class DirectoryMap {
public:
  explicit DirectoryMap(Names const& names) : names_(names) {}
  void find(std::size_t k) { benchmark::DoNotOptimize(dir_->phyStatus(names_.names[k]).ptr()); }
  void erase(std::size_t k) { dir_->phyStatusDel(names_.names[k]); }
  std::size_t size() const { return dir_ ? dir_->phyStatusMembers() : 0; }
  bool holds(std::size_t k) const { return dir_->phyStatus(names_.names[k]).ptr() != nullptr; }

protected:
  Names const& names_;
  Ptr<Dir> dir_;
};

// The library's side of the map cases: a directory of the records.
class LibraryMap : public DirectoryMap<BcmStatusDir> {
public:
  static constexpr char const* name = "library";

  using DirectoryMap::DirectoryMap;
  void clear() { dir_ = Hardware::Qurvel::bcmStatusDirFactory(Name("dir")); }
  void insert(std::size_t k) { filed(*dir_, names_.names[k]); }
};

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
template <class Sides>
void mapCase(benchmark::State& state, MapOp op) {
  Names const names(static_cast<std::size_t>(state.range(0)));
  Sides sides(names);
  SideBySide compare(state, static_cast<int>(names.size()));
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

// --- the resynchronisation ---------------------------------------------------------------------------

// The attributes every sender record carries beyond its defaults, which the replica is checked for.
struct SentValues {
  std::uint16_t rxAlarm;
  std::uint32_t resetCount;
  double lastResetTime;
};
inline SentValues sentValues(std::size_t k) {
  return {static_cast<std::uint16_t>(k % 65521 + 1), static_cast<std::uint32_t>(k + 1), static_cast<double>(k) + 0.5};
}

// The resynchronisations run over a connection in one process. The sender's bytes reach the
// receiver through a link that holds at most linkBytes unread, as a socket's buffer does: the
// in-process pipe takes everything at once, which a directory of 100,000 records outgrows (the input
// refuses more than its bound), and no connection between processes lets a sender run that far ahead
// of its reader.
constexpr std::size_t linkBytes = 256 * 1024;

// Side a of the pair feeds side b through such a link.
inline void linkedThroughSocketSizedBuffer(Testing::ConnectedPair& pair) {
  NboAttrLog::In* const peer = pair.outB->reverseLog().ptr();
  pair.outA->sinkIs([peer](std::uint8_t const* data, std::size_t size) {
    std::size_t const held = peer->buffered();
    std::size_t const taken = held < linkBytes ? std::min(size, linkBytes - held) : 0;
    peer->feed(data, taken);
    return taken;
  });
}

// Whether both ends are quiet: nothing unread, nothing unsent, no flow-out pass left.
inline bool quiet(Testing::ConnectedPair const& pair) {
  return !pair.outA->reverseLog()->frameReady() && !pair.outB->reverseLog()->frameReady() &&
         pair.outA->pendingBytes() == 0 && pair.outB->pendingBytes() == 0 && pair.a->flowOutCount() == 0 &&
         pair.b->flowOutCount() == 0;
}

// Pumps until `done` holds and both ends are quiet, or `rounds` pumps have passed: each pump moves and
// handles until both ends are quiet or its own bound of rounds passes.
inline void pumpedUntil(Testing::ConnectedPair& pair, std::size_t rounds, std::function<bool()> const& done) {
  for (std::size_t pumps = 0; pumps <= rounds; ++pumps) {
    pair.pump();
    if (done() && quiet(pair)) return;
  }
}

// A sender's and a receiver's owning directory on the two ends of a connection through such a link.
struct OwnersLinked {
  OwnersLinked() { linkedThroughSocketSizedBuffer(pair); }
  OwnersLinked(OwnersLinked const&) = delete;
  OwnersLinked& operator=(OwnersLinked const&) = delete;

  // Mounts both, the receiver with its collection synced from the start (it sends nothing of its
  // own), and pumps until the receiver holds `records` records and both ends are quiet.
  void synchronised(std::size_t records) {
    pair.a->mountIs(Ptr<Entity>(sender));
    pair.b->mountIs(Ptr<Entity>(receiver), -1);
    pumpedUntil(pair, records, [&] { return receiver->phyStatusMembers() == records; });
  }

  Testing::ConnectedPair pair;
  Ptr<BcmStatusDir> sender = Hardware::Qurvel::bcmStatusDirFactory(Name("sender"));
  Ptr<BcmStatusDir> receiver = Hardware::Qurvel::bcmStatusDirFactory(Name("receiver"));
};

// The owning directory's side: a sender directory of records with their attributes set, synchronised
// into a fresh receiving directory. Timed from the first mount.
class LibraryResync {
public:
  static constexpr char const* name = "library";

  explicit LibraryResync(Names const& names) : names_(names) {}

  void prepare() {
    ends_.reset();
    ends_ = std::make_unique<OwnersLinked>();
    for (std::size_t k = 0; k < names_.size(); ++k) {
      ValidPtr<QurvelStatus> const record = filed(*ends_->sender, names_.names[k]);
      SentValues const values = sentValues(k);
      record->rxAlarmIs(values.rxAlarm);
      record->resetCountIs(values.resetCount);
      record->lastResetTimeIs(values.lastResetTime);
    }
  }
  void resync() { ends_->synchronised(names_.size()); }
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
  Names const& names_;
  std::unique_ptr<OwnersLinked> ends_;
};

// Each side of a resynchronisation case, timed once per round with its sender state built just
// before (untimed), under its name and `suffix`; cold, a sweep of the caches follows the building.
template <class Sides>
void resyncTimed(SideBySide& compare, Sides& sides, std::string const& suffix, SideBySide::Ratio ratio,
                 Warmth warmth = Warmth::warm) {
  sides.forEach([&](auto& side) {
    compare.sideIs(
        side.name + suffix, [&side](int) { side.resync(); },
        [&side, warmth] {
          side.prepare();
          if (warmth == Warmth::cold) evictCaches();
        },
        ratio);
  });
}

// Each side's time and allocations per record (<side><suffix>_ns, _allocs); a side whose replica is
// not complete fails the case.
template <class Sides>
void resyncPerRecord(benchmark::State& state, Sides& sides, std::string const& suffix, double records) {
  sides.forEach([&](auto& side) {
    for (char const* what : {"_ns", "_allocs"}) state.counters[side.name + suffix + what].value /= records;
    if (!side.complete()) state.SkipWithError("a replica is not complete");
  });
}

// Each side's bytes sent per record (<side>_bytes).
template <class Sides>
void resyncBytes(benchmark::State& state, Sides& sides, double records) {
  sides.forEach([&](auto& side) {
    state.counters[counterName(side.name, "bytes")] = static_cast<double>(side.sentBytes()) / records;
  });
}

} // namespace qurvelbench::directories
