#include "check/selected_files.h"

#include <cstdio>

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/selection/list_backup_file.h"
#include "engine/selection/selection_rules.h"
#include "folder/fs_helpers.h"

namespace check {
namespace {

using plat::HRESULT;

// An executing pass that only takes note of each selected file.
class FileCollector final : public CBackupRoutines {
 public:
  FileCollector(std::vector<SelectedFile>& files, const std::atomic<bool>* cancel)
      : files_(files), cancel_(cancel) {}

  void SetProgress(int, int) override {}
  HRESULT OnBeginBackup(BackupContext&) override { return plat::S_OK; }
  HRESULT OnEndBackup(BackupContext&, HRESULT result) override { return result; }
  HRESULT OnEnterDirectory(BackupContext&, const plat::fs::WIN32_FIND_DATAW&, const std::string&,
                           const std::string&, const std::string&) override {
    return Cancelled() ? plat::E_ABORT : plat::S_OK;
  }
  HRESULT OnLeaveDirectory(BackupContext&, const plat::fs::WIN32_FIND_DATAW&, const std::string&,
                           const std::string&, const std::string&) override {
    return plat::S_OK;
  }
  HRESULT OnFile(BackupContext&, const plat::fs::WIN32_FIND_DATAW& entry, const std::string& source_root,
                 const std::string& folder_name, const std::string& path) override {
    files_.push_back({fshelpers::JoinPath(source_root, path), folder_name, path, entry.nFileSize,
                      entry.ftLastWriteTime});
    return Cancelled() ? plat::E_ABORT : plat::S_OK;
  }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  std::vector<SelectedFile>& files_;
  const std::atomic<bool>* cancel_;
};

// The task as a full run sees it: a check asks whether the backup holds
// every file, so the filters that pick only what changed since the last
// run (ModifiedOnly, the archive attribute alone) do not apply.
tasks::BackupTask AsFullRun(tasks::BackupTask task) {
  task.ModifiedOnly = false;
  if (task.IncludeAttributes == 0 || task.IncludeAttributes == tasks::kArchiveAttributeOnly)
    task.IncludeAttributes = tasks::kAllAttributes;
  return task;
}

}  // namespace

bool SelectFiles(const tasks::BackupTask& original, const std::string& run_folder,
                 const std::atomic<bool>* cancel, Selection& selection, std::string& error) {
  tasks::BackupTask task = AsFullRun(original);
  FileCollector collector(selection.files, cancel);
  BackupContext context;
  context.run_folder = run_folder;
  context.InitializeRun();
  context.task = &task;
  context.routines = &collector;
  // The folders a run leaves out: its working and log folders (set by the
  // initialisation) and the task's own output folder.
  context.output_folder = fshelpers::JoinPath(task.Destination, task.Name);
  context.executing_pass = true;
  std::string bad_pattern;
  std::unique_ptr<SelectionRules> rules = SelectionRules::Build(
      task, {context.working_folder, context.log_folder, context.output_folder}, bad_pattern);
  if (!rules) {
    error = "not a valid regular expression: " + bad_pattern;
    context.ReleaseRun(false);
    return false;
  }
  context.SetRules(std::move(rules));
  const HRESULT result = ListBackupFile(collector, &context);
  for (const SkippedEntry& skipped : context.skipped) selection.unread_folders.push_back(skipped.path);
  context.ReleaseRun(plat::SUCCEEDED(result));
  if (plat::FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(result));
    error = std::string("the file selection failed (") + code + ")";
    return false;
  }
  return true;
}

}  // namespace check
