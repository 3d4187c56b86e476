// Kernels of the file-system layer: comparing two files on one volume
// (CompareOpenFiles), reading a file through FileHandleStream in 64 KiB
// pieces, and CRC-32. The files are ORVANDEL_BENCH_FS_A and _B when set
// (bench/fs.sh passes its 1 GiB pair, so the figures compare with cmp and
// cat on the same data), else two 64 MiB files made here.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "folder/fs_helpers.h"
#include "kiln/checksum/crc32.h"
#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/file.h"

namespace {

namespace fs = plat::fs;

struct BenchFiles {
  std::string a, b;
  std::uint64_t size = 0;
};

std::string MakeFile(const std::string& name, std::uint64_t size) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
  for (std::uint64_t done = 0; done < size; done += block.size()) out.write(block.data(), block.size());
  return path;
}

const BenchFiles& Files() {
  static const BenchFiles files = [] {
    BenchFiles made;
    const char* a = std::getenv("ORVANDEL_BENCH_FS_A");
    const char* b = std::getenv("ORVANDEL_BENCH_FS_B");
    made.a = a ? a : MakeFile("orvandel-fs-bench-a", 64 << 20);
    made.b = b ? b : MakeFile("orvandel-fs-bench-b", 64 << 20);
    made.size = std::filesystem::file_size(made.a);
    return made;
  }();
  return files;
}

fs::ScopedHandle OpenForReading(const std::string& path, std::uint32_t flags) {
  return fs::ScopedHandle(fs::CreateFile(path, fs::Access::Read, fs::Share::Read, nullptr,
                                         fs::Disposition::OpenExisting, flags));
}

void BM_CompareOpenFiles(benchmark::State& state) {
  const BenchFiles& files = Files();
  constexpr std::uint32_t kFlags = fs::FILE_FLAG_NO_BUFFERING | fs::FILE_FLAG_SEQUENTIAL_SCAN;
  for (auto _ : state) {
    fs::ScopedHandle a = OpenForReading(files.a, kFlags);
    fs::ScopedHandle b = OpenForReading(files.b, kFlags);
    if (!folderjob::CompareOpenFiles(a.Get(), b.Get())) state.SkipWithError("files differ");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.size));
}
BENCHMARK(BM_CompareOpenFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipelines read into page-aligned pool buffers; so does this.
void BM_FileHandleStreamRead64K(benchmark::State& state) {
  const BenchFiles& files = Files();
  constexpr std::uint32_t kPiece = 64 << 10;
  const std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char*>(std::aligned_alloc(4096, kPiece)), &std::free);
  for (auto _ : state) {
    plat::IStream* raw = nullptr;
    kiln::CreateHandleStream(OpenForReading(files.a, fs::FILE_FLAG_SEQUENTIAL_SCAN).Release(), &raw);
    const auto stream = plat::ComPtr<plat::IStream>::Adopt(raw);
    std::uint32_t read = 0;
    do {
      stream->Read(buffer.get(), kPiece, &read);
    } while (read != 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.size));
}
BENCHMARK(BM_FileHandleStreamRead64K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32(benchmark::State& state) {
  std::vector<char> data(2 << 20, 'c');
  std::uint32_t crc = 0;
  for (auto _ : state) crc = kiln::Crc32Update(data.data(), data.size(), crc);
  benchmark::DoNotOptimize(crc);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32);

}  // namespace
