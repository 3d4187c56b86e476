// Hand-over cost of the stage machinery: items per second through a
// three-stage pass-through chain (each stage takes a buffer of the next
// stage's pool, copies the small payload and pushes the item on), and the
// bare take/give-back cost of a buffer pool.

#include <benchmark/benchmark.h>

#include <cstring>

#include "kiln/buffers/buffer_manager.h"
#include "kiln/stream/stream_filter.h"

namespace {

struct BENCHQUEUEITEM {
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  bool first_chunk = false;
  bool last_chunk = false;
};

using BenchFilter = kiln::stream::StreamFilter<kiln::stream::StreamFilterQueueItem<BENCHQUEUEITEM>>;

constexpr std::uint64_t kPayload = 64;

// Passes every item on in a buffer of the next stage's pool.
class PassThrough : public BenchFilter {
 protected:
  plat::DWORD Process(Item* item) override {
    kiln::PooledBuffer out = AcquireOutputBuffer();
    if (!out) return 0;
    if (item->buffer) std::memcpy(out.data(), item->buffer, item->length);
    PushDownstream(MakeChunk(*item, std::move(out), kPayload, true, true));
    return 0;
  }
};

// Consumes the items (the worker gives their buffers back).
class Drain : public BenchFilter {
 protected:
  plat::DWORD Process(Item* item) override {
    benchmark::DoNotOptimize(item->buffer[0]);
    return 0;
  }
};

void BM_ThreeStagePassThrough(benchmark::State& state) {
  const auto pool_count = static_cast<std::uint64_t>(state.range(0));
  constexpr int kItemsPerRound = 20000;
  PassThrough first, second;
  Drain third;
  first.Prepare(kPayload, 1, false);
  second.Prepare(kPayload, pool_count, false);
  third.Prepare(kPayload, pool_count, false);
  first.Connect(&second);
  second.Connect(&third);
  first.Start();
  for (auto _ : state) {
    for (int i = 0; i < kItemsPerRound; ++i) first.Push(first.CreateItem());
    first.Finish();
  }
  first.Stop();
  first.Cleanup();
  state.SetItemsProcessed(state.iterations() * kItemsPerRound);
}
BENCHMARK(BM_ThreeStagePassThrough)->Arg(4)->Arg(64)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolTakeAndGiveBack(benchmark::State& state) {
  kiln::BufferManager pool;
  pool.Initialize(65536, 512);
  std::uint8_t* buffer = nullptr;
  for (auto _ : state) {
    pool.AcquireBuffer(buffer);
    benchmark::DoNotOptimize(buffer);
    pool.ReturnBuffer(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTakeAndGiveBack);

}  // namespace
