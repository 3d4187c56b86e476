// The GZIP pipeline over a folder of files, one member per file, as a
// folder backup runs it: the chain prepared and started, every file pushed,
// finished, stopped and cleaned up, in real time.
//
//   ORVANDEL_BENCH_GZIP_DIR   the files to compress (bench/gzip.sh makes 1,000)
//   ORVANDEL_BENCH_GZIP_OUT   where the .gz files go

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kiln/gzip/gzip_pipeline.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> SourceFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void BM_GZipPipeline(benchmark::State& state) {
  const char* input = std::getenv("ORVANDEL_BENCH_GZIP_DIR");
  const char* output = std::getenv("ORVANDEL_BENCH_GZIP_OUT");
  if (!input || !output) {
    state.SkipWithError("ORVANDEL_BENCH_GZIP_DIR and _OUT not set (bench/gzip.sh sets them)");
    return;
  }
  const std::vector<fs::path> files = SourceFiles(input);
  std::uintmax_t bytes = 0;
  for (const fs::path& file : files) bytes += fs::file_size(file);
  for (auto _ : state) {
    kiln::gzip::GZipBuilder builder;
    kiln::gzip::GZipDeflater deflater;
    kiln::gzip::GZipWriter writer;
    if (!kiln::gzip::PrepareGZipPipeline(builder, deflater, writer) || !builder.Start()) {
      state.SkipWithError("the pipeline did not start");
      return;
    }
    std::uint64_t tag = 0;
    for (const fs::path& file : files) {
      kiln::gzip::GZIPQUEUEITEM* item = builder.CreateItem();
      item->file_tag = ++tag;
      item->source_path = file.string();
      item->destination_path = (fs::path(output) / file.filename()).string() + ".gz";
      builder.Push(item);
    }
    builder.Finish();
    builder.Stop();
    if (builder.ErrorCount() + deflater.ErrorCount() + writer.ErrorCount() > 0)
      state.SkipWithError("a file failed");
    builder.Cleanup();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_GZipPipeline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
