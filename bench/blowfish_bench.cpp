// Blowfish ECB throughput in place over buffers of the sizes the formats use
// (16 KiB as `openssl speed` reports, 1 MiB as QVA chunks), and the cost of
// a key schedule, which QVE and QVA pay per chunk.

#include <benchmark/benchmark.h>

#include <vector>

#include "kiln/crypto/blowfish.h"

namespace {

kiln::BlowfishKey BenchKey() {
  const std::uint8_t bytes[] = "a password of some length";
  kiln::BlowfishKey key;
  kiln::SetKey(key, bytes, sizeof bytes - 1);
  return key;
}

using BlockCipher = void (*)(const kiln::BlowfishKey&, std::uint8_t*, std::size_t);

void BM_BlowfishEcb(benchmark::State& state, BlockCipher cipher) {
  const kiln::BlowfishKey key = BenchKey();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    cipher(key, buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_BlowfishEcb, encrypt, &kiln::EncryptBlocks)->Arg(16384)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_BlowfishEcb, decrypt, &kiln::DecryptBlocks)->Arg(16384)->Arg(1 << 20);

void BM_BlowfishSetKey(benchmark::State& state) {
  const std::uint8_t bytes[] = "a password of some length";
  kiln::BlowfishKey key;
  for (auto _ : state) {
    kiln::SetKey(key, bytes, sizeof bytes - 1);
    benchmark::DoNotOptimize(key.p[0]);
  }
}
BENCHMARK(BM_BlowfishSetKey);

}  // namespace
