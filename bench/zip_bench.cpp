// ZIP packing: the deflate kernels the deflater chooses between (libdeflate
// for whole entries, zlib streaming for large ones) on text and on
// incompressible data, and -- run as `zip_bench pack SOURCE ARCHIVE` -- a
// whole pack of a folder through the real pipeline, which bench/zip.sh
// times against zip and 7z.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kiln/zip/raw_deflate_stream.h"
#include "kiln/zip/whole_entry_compressor.h"
#include "kiln/zip/zip_pipeline.h"
#include "platform/fs/folder_enumerator.h"

namespace {

using kiln::zip::pack::RawDeflateStream;
using kiln::zip::pack::WholeEntryCompressor;

constexpr std::size_t kSample = 4 << 20;

std::vector<std::uint8_t> Sample(bool text) {
  std::vector<std::uint8_t> bytes(kSample);
  std::mt19937 random(7);
  const std::string words[] = {"buffer ", "stream ", "return ", "const ", "std::string ", "if (",
                               ") {\n", "  ", "int ", "value", "++i", ";\n", "}\n", "// "};
  for (std::size_t i = 0; i < bytes.size();) {
    if (!text) {
      bytes[i++] = static_cast<std::uint8_t>(random());
      continue;
    }
    for (char c : words[random() % std::size(words)]) {
      if (i < bytes.size()) bytes[i++] = static_cast<std::uint8_t>(c);
    }
  }
  return bytes;
}

void BM_WholeEntryDeflate(benchmark::State& state) {
  const std::vector<std::uint8_t> input = Sample(state.range(0) != 0);
  WholeEntryCompressor compressor(kSample);
  for (auto _ : state) {
    compressor.Clear();
    compressor.Append(input.data(), input.size());
    benchmark::DoNotOptimize(compressor.Compress().size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSample));
}
BENCHMARK(BM_WholeEntryDeflate)->ArgName("text")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StreamingDeflate(benchmark::State& state) {
  const std::vector<std::uint8_t> input = Sample(state.range(0) != 0);
  RawDeflateStream stream;
  std::vector<std::uint8_t> out(4096);
  for (auto _ : state) {
    stream.Reset();
    for (std::size_t offset = 0; offset < input.size(); offset += 32768) {
      const bool last = offset + 32768 >= input.size();
      stream.SetInput(input.data() + offset, 32768);
      while (stream.Produce(out.data(), out.size(), last).more) {
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSample));
}
BENCHMARK(BM_StreamingDeflate)->ArgName("text")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Adds `folder` as `name` and everything below it, folders first; links to
// folders are not followed.
bool AddTree(kiln::zip::pack::ZipPipeline& zip, const std::string& folder,
             const std::string& name) {
  if (!zip.AddFile(folder, name) && zip.ArchiveFailure() != 0) return false;
  plat::fs::FolderEnumerator entries;
  if (!entries.Open(folder)) return true;
  plat::fs::WIN32_FIND_DATAW entry;
  while (entries.Next(entry)) {
    const std::string path = folder + "/" + entry.cFileName;
    const std::string entry_name = name + "/" + entry.cFileName;
    const bool is_folder = (entry.dwFileAttributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) &&
                           !(entry.dwFileAttributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT);
    if (is_folder ? !AddTree(zip, path, entry_name)
                  : !zip.AddFile(path, entry_name) && zip.ArchiveFailure() != 0) {
      return false;
    }
  }
  return true;
}

int Pack(const std::string& source, const std::string& archive) {
  kiln::zip::pack::ZipPipeline zip;
  if (!zip.Open(archive, archive + ".temp", nullptr) || !zip.Start()) return 1;
  const std::string root_name = source.substr(source.find_last_of('/') + 1);
  const bool added = AddTree(zip, source, root_name);
  const bool written = added && zip.Finish();
  zip.Stop();
  zip.Close(!written);
  if (!written) std::fprintf(stderr, "pack failed: %u\n", plat::GetLastError());
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "pack") return Pack(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
