// Times the library's work and its peers' in alternating batches, so that every side sees the same
// caches and clock, and reports per call each side's time (<side>_ns), the library's time over
// each other side's where its ratio is reported (lib/<side>) and each side's heap allocations
// (<side>_allocs).
#pragma once

#include "HeapUse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qurvelbench {

class SideBySide {
public:
  using Clock = std::chrono::steady_clock;

  SideBySide(benchmark::State& state, int batch) : state_(state), batch_(batch) {}

  // Whether the library's time is reported over a side's (lib/<side>).
  enum class Ratio { reported, none };

  // Each round runs `call(i)` for i from 0 to batch - 1, after an untimed `prepare()`. The first side
  // is the library, whose time the ratios take.
  template <class Call, class Prepare>
  void sideIs(std::string name, Call call, Prepare prepare, Ratio ratio = Ratio::reported) {
    // The preparation is a function of its own, so that a profile of the round sees only the calls.
    sides_.push_back(Side{std::move(name), ratio, prepare, [this, call]() mutable {
                            HeapUse const before = heapUse();
                            auto const start = Clock::now();
                            for (int i = 0; i < batch_; ++i) call(i);
                            auto const time = Clock::now() - start;
                            return std::make_pair(time, heapUse().allocations - before.allocations);
                          }});
  }
  template <class Call>
  void sideIs(std::string name, Call call) {
    sideIs(std::move(name), std::move(call), [] {});
  }

  void run() {
    for (auto _ : state_) {
      for (Side& side : sides_) {
        side.prepare();
        auto const [time, allocations] = side.round();
        side.time += time;
        side.allocations += allocations;
      }
    }
    double const calls = this->calls();
    double const libraryNs = nanoseconds(sides_.front()) / calls;
    for (Side const& side : sides_) {
      double const ns = nanoseconds(side) / calls;
      state_.counters[side.name + "_ns"] = ns;
      state_.counters[side.name + "_allocs"] = static_cast<double>(side.allocations) / calls;
      if (&side != &sides_.front() && side.ratio == Ratio::reported) {
        state_.counters["lib/" + side.name] = ns > 0 ? libraryNs / ns : 0;
      }
    }
    state_.SetItemsProcessed(static_cast<std::int64_t>(calls));
  }

  double calls() const { return static_cast<double>(state_.iterations()) * batch_; }

private:
  struct Side {
    std::string name;
    Ratio ratio;
    std::function<void()> prepare;
    std::function<std::pair<Clock::duration, std::uint64_t>()> round;
    Clock::duration time{};
    std::uint64_t allocations = 0;
  };
  static double nanoseconds(Side const& side) { return std::chrono::duration<double, std::nano>(side.time).count(); }

  benchmark::State& state_;
  int batch_;
  std::vector<Side> sides_;
};

// The library against one baseline: library_ns, baseline_ns and lib/baseline.
template <class Library, class Baseline>
void compareSideBySide(benchmark::State& state, int batch, Library&& library, Baseline&& baseline) {
  SideBySide compare(state, batch);
  compare.sideIs("library", [&](int i) { library(i); });
  compare.sideIs("baseline", [&](int i) { baseline(i); });
  compare.run();
}

// Every side of a case, the library first; each built from the same argument (a case's setup).
template <class... Side>
struct SideList {
  std::tuple<Side...> sides;

  // Each side is built in place: the library's may hold a connection whose sink points back at it.
  template <class Arg>
  explicit SideList(Arg const& arg) : sides(((void)sizeof(Side), arg)...) {}
  template <class F>
  void forEach(F&& f) {
    std::apply([&](auto&... side) { (f(side), ...); }, sides);
  }
  template <class F>
  static void forEachType(F&& f) {
    (f(std::type_identity<Side>()), ...);
  }
};

// Pushes every record out of the caches, as other work between two bursts does: writes a buffer of
// twice the last level's size, one line at a time.
inline void evictCaches() {
  constexpr std::size_t bytes = std::size_t(64) << 20;
  static std::vector<unsigned char> sweep(bytes);
  static unsigned char round = 0;
  ++round;
  for (std::size_t at = 0; at < bytes; at += 64) sweep[at] = static_cast<unsigned char>(sweep[at] + round);
  benchmark::DoNotOptimize(sweep.data());
  benchmark::ClobberMemory();
}

// Whether a side's timed round finds its records in the caches: after an untimed round of its own
// (warm), or after the other sides' rounds or a sweep have pushed them out (cold).
enum class Warmth { warm, cold };

// A side's counter: <side>_<what>.
inline std::string counterName(char const* side, char const* what) { return std::string(side) + "_" + what; }

} // namespace qurvelbench
