// QVA pack and unpack of a whole folder tree, for bench/qva.sh: one timed
// run each over the corpus named by ORVANDEL_QVA_CORPUS, the archive and
// the restored tree going to ORVANDEL_QVA_WORK. Throughput counts the
// corpus's bytes. The "Many" pair packs and restores one small file under
// a given number of names, to show that memory stays within the pools
// however many entries an archive has (the script reads the peak).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/unpack/qva_unpacker.h"

namespace {

namespace fs = std::filesystem;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::string Archive(const char* name) { return (fs::path(Setting("ORVANDEL_QVA_WORK")) / name).string(); }

// Packs every folder and file below `root` under "corpus/...", as a folder
// backup adds them; returns the bytes of file content.
std::uint64_t PackTree(const fs::path& root, const std::string& archive, benchmark::State& state) {
  kiln::qva::pack::QvaPacker packer;
  std::uint64_t bytes = 0;
  if (!packer.Open(archive, archive + ".temp", nullptr, "") || !packer.Start()) {
    state.SkipWithError("cannot open the archive");
    return 0;
  }
  packer.AddFile(root.string(), "corpus", false);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() && !entry.is_regular_file()) continue;
    const std::string name = "corpus/" + fs::relative(entry.path(), root).string();
    if (packer.AddFile(entry.path().string(), name, false) && entry.is_regular_file()) {
      bytes += entry.file_size();
    }
  }
  if (!packer.Finish()) state.SkipWithError("the archive is not complete");
  packer.Stop();
  packer.Close(false);
  return bytes;
}

void Unpack(const std::string& archive, const std::string& folder, benchmark::State& state) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
  if (!kiln::qva::unpack::ExtractArchive(archive, "", folder, false, failures) || !failures.empty()) {
    state.SkipWithError("extraction failed");
  }
}

bool HaveSettings(benchmark::State& state) {
  if (Setting("ORVANDEL_QVA_CORPUS") && Setting("ORVANDEL_QVA_WORK")) return true;
  state.SkipWithError("set ORVANDEL_QVA_CORPUS and ORVANDEL_QVA_WORK (bench/qva.sh does)");
  return false;
}

void BM_QvaPackTree(benchmark::State& state) {
  if (!HaveSettings(state)) return;
  std::uint64_t bytes = 0;
  for (auto _ : state) bytes = PackTree(Setting("ORVANDEL_QVA_CORPUS"), Archive("corpus.qva"), state);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_QvaUnpackTree(benchmark::State& state) {
  if (!HaveSettings(state)) return;
  for (auto _ : state) Unpack(Archive("corpus.qva"), Archive("restored"), state);
}

// One 4 KiB file under state.range(0) names, 1,000 to a folder.
void BM_QvaPackMany(benchmark::State& state) {
  if (!HaveSettings(state)) return;
  const fs::path source = fs::path(Setting("ORVANDEL_QVA_WORK")) / "many-source.txt";
  std::ofstream(source) << std::string(4096, 'm');
  const std::string archive = Archive("many.qva");
  for (auto _ : state) {
    kiln::qva::pack::QvaPacker packer;
    packer.Open(archive, archive + ".temp", nullptr, "");
    packer.Start();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      // Built by appending: g++ 12 -O3 warns falsely on "literal" + string.
      const std::string name =
          std::string("d").append(std::to_string(i / 1000)).append("/f").append(std::to_string(i));
      packer.AddFile(source.string(), name, false);
    }
    if (!packer.Finish()) state.SkipWithError("the archive is not complete");
    packer.Stop();
    packer.Close(false);
  }
}

void BM_QvaUnpackMany(benchmark::State& state) {
  if (!HaveSettings(state)) return;
  for (auto _ : state) Unpack(Archive("many.qva"), Archive("many-restored"), state);
}

BENCHMARK(BM_QvaPackTree)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvaUnpackTree)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvaPackMany)->Arg(700)->Arg(70000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvaUnpackMany)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
