// ZIP packing: the deflate kernels the deflater uses (libdeflate for whole
// entries, zlib parts joined into one stream for large ones, both spread
// over every core by ParallelDeflate) on text and on incompressible data,
// and -- run as `zip_bench pack SOURCE ARCHIVE` -- a whole pack of a folder
// through the real pipeline, which bench/zip.sh times against zip and 7z.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kiln/stream/parallel_deflate.h"
#include "kiln/zip/zip_pipeline.h"
#include "platform/fs/folder_enumerator.h"

namespace {

using kiln::stream::ParallelDeflate;

constexpr std::size_t kSample = 4 << 20;
constexpr std::size_t kPart = 1 << 20;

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

// Compresses the sample as one whole stream (range 1: 0) or as a stream of
// 1 MiB parts (range 1: 1), waiting for the result.
void BM_ParallelDeflate(benchmark::State& state) {
  const std::vector<std::uint8_t> input = Sample(state.range(0) != 0);
  const bool parts = state.range(1) != 0;
  ParallelDeflate deflate(9, 16 << 20);
  for (auto _ : state) {
    for (std::size_t offset = 0; offset < input.size(); offset += parts ? kPart : kSample) {
      const std::size_t length = parts ? kPart : kSample;
      auto block = deflate.NewBlock();
      block->Input().Append(input.data() + offset, length);
      using Work = ParallelDeflate::Work;
      const Work work = !parts                                ? Work::kWholeStream
                        : offset == 0                         ? Work::kFirstPart
                        : offset + length == input.size()     ? Work::kLastPart
                                                              : Work::kNextPart;
      deflate.Submit(std::move(block), work);
    }
    while (auto done = deflate.TakeOldest(true)) {
      benchmark::DoNotOptimize(done->Output().size());
      deflate.Recycle(std::move(done));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSample));
}
BENCHMARK(BM_ParallelDeflate)
    ->ArgNames({"text", "parts"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Adds `folder` as `name` and everything below it, folders first; links to
// folders are not followed.
bool AddTree(kiln::zip::pack::ZipPipeline& zip, const std::string& folder,
             const std::string& name) {
  if (!zip.AddFile(folder, name) && zip.ArchiveFailure() != 0) return false;
  plat::fs::FolderEnumerator entries;
  if (!entries.Open(folder)) return true;
  plat::fs::FileEntry entry;
  while (entries.Next(entry)) {
    const std::string path = folder + "/" + entry.name;
    const std::string entry_name = name + "/" + entry.name;
    const bool is_folder = (entry.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) &&
                           !(entry.attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT);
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
