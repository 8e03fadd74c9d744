// Times the library's work and a baseline's in alternating batches, so that both see the same caches
// and clock, and reports library_ns, baseline_ns and their ratio (library over baseline) per call.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace qurvelbench {

// `library(i)` and `baseline(i)` run `batch` times each per iteration, with i from 0.
template <class Library, class Baseline>
void compareSideBySide(benchmark::State& state, int batch, Library&& library, Baseline&& baseline) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{}, baselineTime{};
  for (auto _ : state) {
    auto const t0 = Clock::now();
    for (int i = 0; i < batch; ++i) library(i);
    auto const t1 = Clock::now();
    for (int i = 0; i < batch; ++i) baseline(i);
    auto const t2 = Clock::now();
    libraryTime += t1 - t0;
    baselineTime += t2 - t1;
  }
  double const calls = static_cast<double>(state.iterations()) * batch;
  double const libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count() / calls;
  double const baselineNs = std::chrono::duration<double, std::nano>(baselineTime).count() / calls;
  state.counters["library_ns"] = libraryNs;
  state.counters["baseline_ns"] = baselineNs;
  state.counters["ratio"] = baselineNs > 0 ? libraryNs / baselineNs : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}

} // namespace qurvelbench
