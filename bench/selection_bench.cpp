// The file selection's listing-only pass: every folder and file of a tree
// walked through the default filters and recorded in a fresh catalog, as a
// run with confirmation does before it shows the file list.
//
// ORVANDEL_BENCH_SELECTION_TREE names the tree (bench/selection.sh makes
// one and compares with find); without it a small tree is made here. The
// counters give the files recorded and the process's peak resident memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/job/open_run.h"
#include "engine/selection/list_backup_file.h"
#include "tasks/settings.h"

namespace {

namespace fs = std::filesystem;

// The listing-only pass calls no job callbacks.
class ListingOnly : public CBackupRoutines {
 public:
  void SetProgress(int, int) override {}
  plat::HRESULT OnBeginBackup(BackupContext&) override { return plat::S_OK; }
  plat::HRESULT OnEndBackup(BackupContext&, plat::HRESULT result) override { return result; }
  plat::HRESULT OnEnterDirectory(BackupContext&, const plat::fs::FileEntry&,
                                 const std::string&, const std::string&,
                                 const std::string&) override {
    return plat::S_OK;
  }
  plat::HRESULT OnLeaveDirectory(BackupContext&, const plat::fs::FileEntry&,
                                 const std::string&, const std::string&,
                                 const std::string&) override {
    return plat::S_OK;
  }
  plat::HRESULT OnFile(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                       const std::string&, const std::string&) override {
    return plat::S_OK;
  }
};

// 20 folders of 50 files each.
std::string MakeSmallTree(const fs::path& base) {
  for (int folder = 0; folder < 20; ++folder) {
    const fs::path dir = base / "tree" / ("folder" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < 50; ++file)
      std::ofstream(dir / ("file" + std::to_string(file) + ".dat")) << file;
  }
  return (base / "tree").string();
}

// Peak resident memory of the process so far (VmHWM), in KiB.
double PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

void BM_ListingPass(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("orvandel-selection-bench-" +
                                                     std::to_string(std::rand()));
  setenv("ORVANDEL_HOME", home.c_str(), 1);
  tasks::InitializeSettings(tasks::ResolveProgramFolders());
  const char* given = std::getenv("ORVANDEL_BENCH_SELECTION_TREE");
  tasks::BackupTask task = tasks::NewTaskDefaults();
  task.Name = "Bench";
  task.Source = {given ? std::string(given) : MakeSmallTree(home)};

  ListingOnly routines;
  BackupContext context;
  std::int64_t files = 0;
  for (auto _ : state) {
    if (plat::FAILED(OpenRun(routines, &context, task, nullptr))) {
      state.SkipWithError("the run did not open");
      break;
    }
    context.executing_pass = false;
    if (plat::FAILED(ListBackupFile(routines, &context))) {
      state.SkipWithError("the listing pass failed");
      break;
    }
    files = context.catalog->CountFiles();
    context.ReleaseRun(true);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_rss_kib"] = PeakResidentKiB();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}
BENCHMARK(BM_ListingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
