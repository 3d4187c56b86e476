// The file copy pipeline on real files: one large file through the two
// stages, and many small files pushed one by one, each copy a fresh
// destination. bench/copy.sh runs these side by side with cp; by themselves
// they copy data they make in a temporary folder.
//
//   ORVANDEL_BENCH_COPY_FILE=/src/big  ORVANDEL_BENCH_COPY_TO=/dst/big
//   ORVANDEL_BENCH_COPY_TREE=/src/dir  ORVANDEL_BENCH_COPY_TREE_TO=/dst/dir

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/stream/file_copy_reader.h"
#include "kiln/stream/file_copy_writer.h"
#include "platform/fs/file_operations.h"

namespace {

namespace fs = std::filesystem;
using kiln::stream::FILECOPYQUEUEITEM;

// The two stages with the pools the copy pipeline always has.
class CopyChain {
 public:
  CopyChain() {
    reader_.Prepare(kiln::stream::kFileCopyReaderBufferSize,
                    kiln::stream::kFileCopyReaderBufferCount, false);
    writer_.Prepare(kiln::stream::kFileCopyWriterBufferSize,
                    kiln::stream::kFileCopyWriterBufferCount, false);
    reader_.Connect(&writer_);
    reader_.Start();
  }
  ~CopyChain() {
    reader_.Stop();
    reader_.Cleanup();
  }

  void Push(const std::string& from, const std::string& to) {
    FILECOPYQUEUEITEM* item = reader_.CreateItem();
    item->source_path = from;
    item->destination_path = to;
    reader_.Push(item);
  }
  // Waits for every pushed copy; false when one failed.
  bool Finish() {
    reader_.Finish();
    return reader_.ErrorCount() == 0 && writer_.ErrorCount() == 0;
  }

 private:
  kiln::stream::FileCopyReader reader_;
  kiln::stream::FileCopyWriter writer_;
};

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

fs::path ScratchFolder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / "orvandel-copy-bench";
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

void WriteFile(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
  for (std::uint64_t left = size; left > 0;) {
    const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), piece);
    left -= static_cast<std::uint64_t>(piece);
  }
}

void BM_CopyOneFile(benchmark::State& state) {
  const fs::path made = ScratchFolder() / "one-file";
  const std::string source = EnvOr("ORVANDEL_BENCH_COPY_FILE", made.string());
  const std::string target = EnvOr("ORVANDEL_BENCH_COPY_TO", made.string() + ".copy");
  if (!fs::exists(source)) WriteFile(source, std::uint64_t{256} << 20);
  CopyChain chain;
  for (auto _ : state) {
    chain.Push(source, target);
    if (!chain.Finish()) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(source)));
}
BENCHMARK(BM_CopyOneFile)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A folder of small files is copied into a new folder, file by file.
void BM_CopyManyFiles(benchmark::State& state) {
  const fs::path made = ScratchFolder() / "many-files";
  const fs::path source = EnvOr("ORVANDEL_BENCH_COPY_TREE", made.string());
  const fs::path target = EnvOr("ORVANDEL_BENCH_COPY_TREE_TO", made.string() + ".copy");
  if (!fs::exists(source)) {
    fs::create_directories(source);
    for (int i = 0; i < 20000; ++i) WriteFile(source / std::string("f").append(std::to_string(i)), 4096);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(source)) names.push_back(entry.path().filename());
  CopyChain chain;
  for (auto _ : state) {
    plat::fs::CreateDirectory(target.string(), nullptr);
    for (const std::string& name : names) chain.Push(source / name, target / name);
    if (!chain.Finish()) state.SkipWithError("copy failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_CopyManyFiles)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
