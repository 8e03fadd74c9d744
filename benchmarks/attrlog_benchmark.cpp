// Attribute-log records against a hand-written big-endian coder of the same bytes, and the
// notification pass over 0, 1, 4 and 16 reactors.
#include "Baseline.h"

#include <Zel/NboAttrLog.h>
#include <Zel/Notifiee.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace Zel;

NboAttrLog::MsgHeader const header{5, 261, 0, 4, 0, 0};

// A sink that takes everything and counts the bytes.
auto countingSink(std::size_t& sent) {
  return [&sent](std::uint8_t const*, std::size_t size) {
    sent += size;
    return size;
  };
}

// Every encoder takes its header through DoNotOptimize each round, so that no side can fold the
// header into constant stores; the value is a counter. Both are then runtime data on either side.

// One attribute record (header, token 1, u32, token 3) through Out; the sink takes everything.
// Batched, the output is flushed every 64 records instead of after each one.
template <bool batched>
void encodeRecords(benchmark::State& state) {
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("bench");
  if constexpr (batched) out->autoFlushIs(false);
  std::size_t sent = 0;
  out->sinkIs(countingSink(sent));
  NboAttrLog::MsgHeader h = header;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    out->nextHeaderIs(h);
    out << Connection::Out::beginToken << ++value << Connection::Out::endToken;
    if constexpr (batched) {
      if ((value & 63) == 0) out->flush();
    }
  }
  benchmark::DoNotOptimize(sent);
  state.SetItemsProcessed(state.iterations());
}

void BM_AttrLogEncodeRecord(benchmark::State& state) { encodeRecords<false>(state); }
BENCHMARK(BM_AttrLogEncodeRecord);

void BM_AttrLogEncodeRecordBatched(benchmark::State& state) { encodeRecords<true>(state); }
BENCHMARK(BM_AttrLogEncodeRecordBatched);

using qurvelbench::frameAt;
using qurvelbench::get32;
using qurvelbench::putAttribute;

// The same bytes by hand into a growing buffer that is drained after each record.
void BM_HandEncodeRecord(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  std::size_t sent = 0;
  NboAttrLog::MsgHeader h = header;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    std::size_t const at = buffer.size();
    buffer.resize(at + 32);
    putAttribute(buffer.data() + at, h.entityId, h.attrId, ++value);
    sent += buffer.size();
    buffer.clear();
  }
  benchmark::DoNotOptimize(sent);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandEncodeRecord);

// The same, each record handed to a sink function as the Out does: framing and hand-over cost included.
void BM_HandEncodeRecordToSink(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(32);
  std::size_t sent = 0;
  std::function<std::size_t(std::uint8_t const*, std::size_t)> sink = countingSink(sent);
  NboAttrLog::MsgHeader h = header;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    std::size_t const size = putAttribute(buffer.data(), h.entityId, h.attrId, ++value);
    benchmark::ClobberMemory();
    sink(buffer.data(), size);
  }
  benchmark::DoNotOptimize(sent);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandEncodeRecordToSink);

std::vector<std::uint8_t> oneRecord() {
  std::vector<std::uint8_t> bytes;
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("bench");
  out->sinkIs([&](std::uint8_t const* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return size;
  });
  out->nextHeaderIs(header);
  out << Connection::Out::beginToken << 77u << Connection::Out::endToken;
  return bytes;
}

// Receiving one record: into the input buffer, frame and header checks, the value, the record end.
void BM_AttrLogDecodeRecord(benchmark::State& state) {
  std::vector<std::uint8_t> const bytes = oneRecord();
  Ptr<NboAttrLog::In> in(new NboAttrLog::In());
  std::uint64_t sum = 0;
  for (auto _ : state) {
    in->feed(bytes.data(), bytes.size());
    NboAttrLog::MsgHeader const h = in->frameBegin();
    sum += in->nextU32() + std::uint64_t(h.attrId);
    in->frameEnd();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttrLogDecodeRecord);

// The same by hand: copy into a buffer, check the head and the tokens, read the identifiers and the value.
void BM_HandDecodeRecord(benchmark::State& state) {
  std::vector<std::uint8_t> const bytes = oneRecord();
  std::vector<std::uint8_t> buffer(bytes.size());
  std::uint64_t sum = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
    qurvelbench::Frame frame;
    if (!frameAt(buffer.data(), buffer.size(), frame)) {
      state.SkipWithError("bad frame");
      break;
    }
    sum += get32(frame.payload) + std::uint64_t(frame.attrId) + frame.entityId;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandDecodeRecord);

class BenchReactor : public PtrInterface::NotifieeConst {
public:
  BenchReactor* zelListLink = nullptr;
  unsigned long hits = 0;
};

// One notification pass (snapshot, Expect scope per reactor) over n registered reactors.
void BM_NotificationPass(benchmark::State& state) {
  std::vector<Ptr<BenchReactor>> reactors;
  ListRaw<BenchReactor> list;
  for (int i = 0; i < state.range(0); ++i) {
    reactors.emplace_back(new BenchReactor);
    list.append(reactors.back().ptr());
  }
  for (auto _ : state) {
    notificationPass(list, 261, [](BenchReactor& reactor) { ++reactor.hits; });
  }
  unsigned long total = 0;
  for (auto const& r : reactors) total += r->hits;
  benchmark::DoNotOptimize(total);
  list.deleteAll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotificationPass)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

} // namespace
