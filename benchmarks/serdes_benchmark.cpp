// One SerdesConfig change through the generated writer and reader, against the same bytes coded by
// hand: the mutator, the attribute record, the hand-over to the peer, decoding and applying it.
#include "Baseline.h"

#include <HwQurvelTypes.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Zel;
using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

Ptr<SerdesConfig> serdes() {
  return new SerdesConfig(true, false, SerdesDriveParams(1, 2, 3), SerdesDriveParams(4, 5, 6));
}

// A change on one side, written, moved and applied on the other: the whole road of one change.
void BM_SerdesChangeWriterToReader(benchmark::State& state) {
  Testing::ConnectedPair pair;
  Ptr<SerdesConfig> const a = serdes();
  Ptr<SerdesConfig> const b = serdes();
  pair.a->mountIs(Ptr<Entity>(a));
  pair.b->mountIs(Ptr<Entity>(b));
  pair.pump();
  bool value = false;
  for (auto _ : state) {
    value = !value;
    a->overrideAttenuationIs(value);
    pair.b->processInput();
  }
  if (b->overrideAttenuation() != value) state.SkipWithError("the change did not arrive");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerdesChangeWriterToReader);

// The writer side alone: mutator, notification pass, writer gate, record into the output.
void BM_SerdesChangeWriter(benchmark::State& state) {
  Testing::CapturedOut captured;
  std::size_t sent = 0;
  captured.out->sinkIs([&](std::uint8_t const*, std::size_t size) {
    sent += size;
    return size;
  });
  Ptr<NboAttrLog::Demuxer> const demux(new NboAttrLog::Demuxer(captured.out, 0));
  Ptr<SerdesConfig> const a = serdes();
  demux->mountIs(Ptr<Entity>(a));
  bool value = false;
  for (auto _ : state) {
    value = !value;
    a->overrideAttenuationIs(value);
  }
  benchmark::DoNotOptimize(sent);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerdesChangeWriter);

using qurvelbench::get32;
using qurvelbench::put32;

// The baseline: a plain bool changed, its record coded by hand into a buffer, copied to the peer's
// buffer, checked and decoded there and applied to the peer's bool.
void BM_HandChangeWriterToReader(benchmark::State& state) {
  std::vector<std::uint8_t> out(32);
  std::vector<std::uint8_t> in(32);
  bool mine = false;
  bool peers = false;
  std::uint64_t entityId = 3;
  std::uint64_t applied = 0;
  bool value = false;
  for (auto _ : state) {
    value = !value;
    benchmark::DoNotOptimize(entityId);
    if (mine == value) continue;
    mine = value;
    std::uint8_t* p = out.data();
    p = put32(p, 25);
    p = put32(p, std::uint32_t(entityId >> 32));
    p = put32(p, std::uint32_t(entityId));
    p = put32(p, 261);
    *p++ = 0;
    p = put32(p, 1);
    p = put32(p, 0);
    *p++ = 0;
    *p++ = 1;
    *p++ = mine ? 1 : 0;
    *p++ = 3;
    std::size_t const size = static_cast<std::size_t>(p - out.data());
    std::memcpy(in.data(), out.data(), size);
    benchmark::ClobberMemory();
    std::uint8_t const* q = in.data();
    std::uint32_t const length = get32(q);
    if (length + 4 != size || q[26] != 1 || q[4 + length - 1] != 3) state.SkipWithError("bad frame");
    std::uint64_t const entity = (std::uint64_t(get32(q + 4)) << 32) | get32(q + 8);
    auto const attrId = static_cast<std::int32_t>(get32(q + 12));
    if (entity == entityId && attrId == 261) {
      bool const received = q[27] != 0;
      if (received != peers) {
        peers = received;
        ++applied;
      }
    }
  }
  benchmark::DoNotOptimize(applied);
  if (peers != value) state.SkipWithError("the change did not arrive");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandChangeWriterToReader);

} // namespace
