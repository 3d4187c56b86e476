#pragma once
// A folder run without the job around it, for driving one output or one
// file encoder directly: a task writing from "src" to "dst" in a scratch
// folder, the run's context, a reporter that only takes the progress, and
// a walk over the source tree in the order the file selection walks it.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job/backup_routines.h"
#include "folder/folder_output.h"
#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "support/scratch_dir.h"
#include "tasks/backup_task.h"
#include "tasks/password.h"

namespace folderjob {

// Fatal errors are reported with a progress state and a message box; the
// run's context has no window, so the box is answered at once.
class ProgressOnlyRoutines final : public CBackupRoutines {
 public:
  void SetProgress(int /*position*/, int /*range*/) override {}
  plat::HRESULT OnBeginBackup(BackupContext&) override { return plat::S_OK; }
  plat::HRESULT OnEndBackup(BackupContext&, plat::HRESULT result) override { return result; }
  plat::HRESULT OnEnterDirectory(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                                 const std::string&, const std::string&) override {
    return plat::S_OK;
  }
  plat::HRESULT OnLeaveDirectory(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                                 const std::string&, const std::string&) override {
    return plat::S_OK;
  }
  plat::HRESULT OnFile(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                       const std::string&, const std::string&) override {
    return plat::S_OK;
  }
};

class FolderRunFixture {
 public:
  FolderRunFixture(std::int32_t type, std::int32_t encryption) {
    task.Name = "Daily";
    task.Type = type;
    task.Encryption = encryption;
    if (encryption == tasks::QveEncrypted) task.Password = tasks::ScramblePassword("secret");
    task.Source = {scratch / "src"};
    task.Destination = scratch / "dst";
    task.SaveGeneration = 3;
    std::filesystem::create_directories(task.Destination);
    StartAt(6, 40, 0);
  }

  void StartAt(int hour, int minute, int second) {
    context.start_time = {2026, 12, 15, hour, minute, second, 0};
  }

  // Begin, the walk over "src" (named "src" in the backup), then Finish
  // with `result`, or with the first failure on the way.
  plat::HRESULT Run(FolderOutput& output, plat::HRESULT result = plat::S_OK) {
    plat::HRESULT walked = output.Begin();
    if (plat::SUCCEEDED(walked)) walked = WalkFolder(output, "");
    return output.Finish(plat::FAILED(walked) ? walked : result);
  }

  orvtest::ScratchDir scratch;
  tasks::BackupTask task;
  FolderRunContext context;
  ProgressOnlyRoutines routines;
  FolderRun run{task, context, routines, [](std::string_view) {}};

 private:
  plat::HRESULT WalkFolder(FolderOutput& output, const std::string& path) {
    const std::string root = task.Source.front();
    const std::string name = "src";
    plat::HRESULT result = output.EnterFolder({root, name, path});
    std::vector<std::filesystem::directory_entry> entries(
        std::filesystem::directory_iterator(root + path), {});
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      if (plat::FAILED(result)) return result;
      const std::string below = (path.empty() ? "/" : path) + entry.path().filename().string();
      if (entry.is_directory()) {
        result = WalkFolder(output, below + "/");
      } else {
        ++run.file_sequence;
        result = output.AddFile({root, name, below});
      }
    }
    if (plat::FAILED(result)) return result;
    return output.LeaveFolder({root, name, path});
  }
};

}  // namespace folderjob
