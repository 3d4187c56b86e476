// QVE kernels and the whole encoder.
//
//   BM_QveChunkDeflate/zlib|libdeflate   one 4 MiB chunk of ciphertext, level 6: why the
//   BM_QveChunkInflate/zlib|libdeflate   codec compresses and inflates chunks with libdeflate
//   BM_QveEncodeFile                     EncodeFile of $ORVANDEL_BENCH_QVE_SOURCE (bench/qve.sh
//                                        makes a 256 MiB mixed file), real time
//   BM_QveDecodeFile                     DecodeFile of what BM_QveEncodeFile wrote

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kiln/crypto/blowfish.h"
#include "kiln/qve/qve_codec.h"

namespace {

constexpr std::size_t kChunk = 4 << 20;
const std::string kPassword = "benchmark password";

const std::uint8_t* KeyBytes() { return reinterpret_cast<const std::uint8_t*>(kPassword.data()); }

// Text, random bytes and zeros in runs, enciphered as a chunk is.
const std::vector<std::uint8_t>& Ciphertext() {
  static const std::vector<std::uint8_t> data = [] {
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(kChunk);
    const std::string text = "static inline int compare(const void *a, const void *b);\n";
    for (std::size_t at = 0, run = 0; at < bytes.size(); ++run) {
      const std::size_t length =
          std::min<std::size_t>(bytes.size() - at, 64 * 1024 + random() % 65536);
      for (std::size_t i = 0; i < length; ++i, ++at)
        bytes[at] = run % 3 == 0 ? text[i % text.size()] : run % 3 == 1 ? random() : 0;
    }
    kiln::BlowfishKey key;
    kiln::SetKey(key, KeyBytes(), kPassword.size());
    kiln::EncryptBlocks(key, bytes.data(), bytes.size());
    return bytes;
  }();
  return data;
}

std::size_t ZlibDeflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<std::uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  deflateEnd(&z);
  return produced;
}

std::size_t LibdeflateDeflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  static libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  return libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size());
}

void ZlibInflate(const std::vector<std::uint8_t>& in, std::size_t size,
                 std::vector<std::uint8_t>& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<std::uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
}

void LibdeflateInflate(const std::vector<std::uint8_t>& in, std::size_t size,
                       std::vector<std::uint8_t>& out) {
  static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  libdeflate_deflate_decompress(decompressor, in.data(), size, out.data(), out.size(), nullptr);
}

using Deflater = std::size_t (*)(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&);
using Inflater = void (*)(const std::vector<std::uint8_t>&, std::size_t,
                          std::vector<std::uint8_t>&);

void BM_QveChunkDeflate(benchmark::State& state, Deflater deflater) {
  std::vector<std::uint8_t> out(kChunk + kChunk / 8);
  for (auto _ : state) benchmark::DoNotOptimize(deflater(Ciphertext(), out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
  state.counters["ratio"] = static_cast<double>(deflater(Ciphertext(), out)) / kChunk;
}
BENCHMARK_CAPTURE(BM_QveChunkDeflate, zlib, &ZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QveChunkDeflate, libdeflate, &LibdeflateDeflate)
    ->Unit(benchmark::kMillisecond);

void BM_QveChunkInflate(benchmark::State& state, Inflater inflater) {
  std::vector<std::uint8_t> compressed(kChunk + kChunk / 8), out(kChunk);
  const std::size_t size = ZlibDeflate(Ciphertext(), compressed);
  for (auto _ : state) {
    inflater(compressed, size, out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK_CAPTURE(BM_QveChunkInflate, zlib, &ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QveChunkInflate, libdeflate, &LibdeflateInflate)
    ->Unit(benchmark::kMillisecond);

// The source named by the environment, or nothing (the benchmark skips).
std::string Source() {
  const char* source = std::getenv("ORVANDEL_BENCH_QVE_SOURCE");
  return source ? source : "";
}

void BM_QveEncodeFile(benchmark::State& state) {
  const std::string source = Source();
  if (source.empty()) {
    state.SkipWithError("ORVANDEL_BENCH_QVE_SOURCE not set (bench/qve.sh sets it)");
    return;
  }
  kiln::QveCodec codec;
  for (auto _ : state) {
    if (codec.EncodeFile(source, source + ".qve", KeyBytes(), kPassword.size()) != 0)
      state.SkipWithError("encoding failed");
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(source)));
}
BENCHMARK(BM_QveEncodeFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QveDecodeFile(benchmark::State& state) {
  const std::string source = Source();
  if (source.empty() || !std::filesystem::exists(source + ".qve")) {
    state.SkipWithError("run BM_QveEncodeFile first");
    return;
  }
  kiln::QveCodec codec;
  for (auto _ : state) {
    if (codec.DecodeFile(source + ".qve", source + ".decoded", KeyBytes(), kPassword.size()) != 0)
      state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(source)));
}
BENCHMARK(BM_QveDecodeFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
