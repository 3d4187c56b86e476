#include "check/selected_files.h"

#include <cstdio>

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/selection/list_backup_file.h"
#include "engine/selection/selection_rules.h"
#include "folder/fs_helpers.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace check {
namespace {

using plat::HRESULT;

// A link to nothing: every form of backup reads what a link points to, so
// it skips such a link on every run.
bool IsDanglingLink(const plat::fs::FileEntry& entry, const std::string& source) {
  return (entry.attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         plat::fs::IsDanglingLink(source);
}

// An executing pass that only takes note of each selected file.
class FileCollector final : public CBackupRoutines {
 public:
  explicit FileCollector(Selection& selection, const std::atomic<bool>* cancel)
      : selection_(selection), cancel_(cancel) {}

  void SetProgress(int, int) override {}
  HRESULT OnBeginBackup(BackupContext&) override { return plat::S_OK; }
  HRESULT OnEndBackup(BackupContext&, HRESULT result) override { return result; }
  HRESULT OnEnterDirectory(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                           const std::string&, const std::string&) override {
    return Cancelled() ? plat::E_ABORT : plat::S_OK;
  }
  HRESULT OnLeaveDirectory(BackupContext&, const plat::fs::FileEntry&, const std::string&,
                           const std::string&, const std::string&) override {
    return plat::S_OK;
  }
  HRESULT OnFile(BackupContext&, const plat::fs::FileEntry& entry, const std::string& source_root,
                 const std::string& folder_name, const std::string& path) override {
    std::string source = plat::JoinPath(source_root, path);
    if (IsDanglingLink(entry, source)) {
      ++selection_.skipped_by_design;
    } else {
      selection_.files.push_back(
          {std::move(source), folder_name, path, entry.size, entry.last_write_time});
    }
    return Cancelled() ? plat::E_ABORT : plat::S_OK;
  }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  Selection& selection_;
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
  FileCollector collector(selection, cancel);
  BackupContext context;
  context.run_folder = run_folder;
  context.InitializeRun();
  context.task = &task;
  context.routines = &collector;
  // The folders a run leaves out: its working and log folders (set by the
  // initialisation) and the task's own output folder.
  context.output_folder = plat::JoinPath(task.Destination, task.Name);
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
  // The walk itself leaves out special files and pseudo file systems; any
  // other entry it lists is a folder it could not read.
  for (const SkippedEntry& skipped : context.skipped) {
    if (IsSkippedByDesign(skipped)) {
      ++selection.skipped_by_design;
    } else {
      selection.unread_folders.push_back(skipped.path);
    }
  }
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
