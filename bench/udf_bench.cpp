// UDF image builder: streaming a finished image whose files are on warm
// cache, and building the image of a tree of many small files. The corpora
// come from ORVANDEL_UDF_STREAM_DIR / ORVANDEL_UDF_TREE_DIR (bench/udf.sh
// makes them and compares with cat and genisoimage); without them a smaller
// corpus is made in the temp folder. ORVANDEL_UDF_IMAGE_OUT names the file
// the tree's image is written to (default: discarded).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/fs/lazy_file_stream.h"
#include "platform/imaging/fs_image.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using namespace plat::imaging;

// A corpus folder: the one named by `variable`, or one made once by `make`.
fs::path Corpus(const char* variable, const char* name, void (*make)(const fs::path&)) {
  if (const char* given = std::getenv(variable)) return given;
  const fs::path made = fs::temp_directory_path() / name;
  if (!fs::exists(made / ".complete")) {
    fs::remove_all(made);
    make(made);
    std::ofstream(made / ".complete");
  }
  return made;
}

void MakeLargeFiles(const fs::path& folder) {
  fs::create_directories(folder);
  std::mt19937_64 random(1);
  std::vector<std::uint64_t> data((16 << 20) / 8);
  for (int file = 0; file < 16; ++file) {
    std::ofstream out(folder / (std::to_string(file) + ".bin"), std::ios::binary);
    for (auto& word : data) word = random();
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 8));
  }
}

void MakeSmallTree(const fs::path& folder) {
  std::mt19937 random(2);
  for (int f = 0; f < 10'000; ++f) {
    const fs::path dir = folder / (std::to_string(f / 100) + ".d");
    fs::create_directories(dir);
    std::ofstream(dir / (std::to_string(f) + ".dat")) << std::string(random() % 4096, 'x');
  }
}

// Adds every file below `source` under the same relative path.
void AddTree(UdfImage& image, const fs::path& source) {
  ImageFolder root = image.Root();
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = fs::relative(it->path(), source).string();
    if (path == ".complete") continue;
    if (it->is_directory()) {
      root.AddFolder(path);
      continue;
    }
    ComPtr<IStream> file;
    if (!plat::fs::OpenLazyFileStream(it->path().string(), file.Receive()) ||
        FAILED(root.AddFile(path, file.Get())))
      std::abort();
  }
}

// Reads the whole image; with `out` also writes it there.
std::uint64_t StreamImage(UdfImage& image, std::ofstream* out) {
  FinishedImage result;
  if (FAILED(image.Finish(&result))) std::abort();
  const ComPtr<IStream> stream = result.Stream();
  // The chunk size of cat's reads: a buffer that stays in the CPU cache.
  std::vector<char> buffer(128 << 10);
  std::uint64_t total = 0;
  for (std::uint32_t got = 0;; total += got) {
    if (FAILED(stream->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got))) std::abort();
    if (got == 0) break;
    if (out) out->write(buffer.data(), got);
  }
  return total;
}

void BM_StreamImage(benchmark::State& state) {
  const fs::path corpus = Corpus("ORVANDEL_UDF_STREAM_DIR", "orvandel-udf-stream", MakeLargeFiles);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UdfImage image;
    image.SetFreeMediaBlocks(INT32_MAX);
    image.SetStageFiles(false);
    AddTree(image, corpus);
    state.ResumeTiming();
    bytes += StreamImage(image, nullptr);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StreamImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildTreeImage(benchmark::State& state) {
  const fs::path corpus = Corpus("ORVANDEL_UDF_TREE_DIR", "orvandel-udf-tree", MakeSmallTree);
  const char* target = std::getenv("ORVANDEL_UDF_IMAGE_OUT");
  for (auto _ : state) {
    UdfImage image;
    image.SetFreeMediaBlocks(INT32_MAX);
    image.SetWorkingFolder(fs::temp_directory_path().string());
    AddTree(image, corpus);  // staging on: each file is copied when added
    std::ofstream out(target ? target : "/dev/null", std::ios::binary);
    state.counters["image_MiB"] = static_cast<double>(StreamImage(image, &out)) / (1 << 20);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_BuildTreeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
