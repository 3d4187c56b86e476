#pragma once
// A job for the engine's tests: records every callback as one line of text,
// forwards its progress to the window as the disc job does, and can be told
// to fail or cancel at a given file.

#include <string>
#include <vector>

#include "engine/job/backup_job.h"
#include "engine/job_window.h"

namespace orvtest {

class RecordingJob : public BackupJob {
 public:
  explicit RecordingJob(RunPolicy policy = {"TestDlg"}) : BackupJob(policy) {}

  // The window progress goes to; none keeps it in `progress` only.
  JobWindow* window = nullptr;
  // "begin", "enter <folder name>|<path>", "leave ...", "file <folder name>|<path>",
  // "end <result as %08x>".
  std::vector<std::string> calls;
  std::vector<std::string> statuses;
  std::vector<std::string> progress;  // "position/range"
  std::string run_folder;  // the context's run folder at OnBeginBackup

  plat::HRESULT begin_result = plat::S_OK;
  // OnFile of a path ending in this name answers `file_result`.
  std::string failing_file;
  plat::HRESULT file_result = plat::E_FAIL;
  // OnFile of a path ending in this name sets the run's cancel flag.
  std::string cancelling_file;

  void SetProgress(int position, int range) override;
  plat::HRESULT OnBeginBackup(BackupContext& context) override;
  plat::HRESULT OnEndBackup(BackupContext& context, plat::HRESULT result) override;
  plat::HRESULT OnEnterDirectory(BackupContext& context, const plat::fs::FileEntry& entry,
                                 const std::string& source_root, const std::string& folder_name,
                                 const std::string& path) override;
  plat::HRESULT OnLeaveDirectory(BackupContext& context, const plat::fs::FileEntry& entry,
                                 const std::string& source_root, const std::string& folder_name,
                                 const std::string& path) override;
  plat::HRESULT OnFile(BackupContext& context, const plat::fs::FileEntry& entry,
                       const std::string& source_root, const std::string& folder_name,
                       const std::string& path) override;

 protected:
  void ShowStatus(std::string_view text) override { statuses.emplace_back(text); }
};

// The files an executing pass handed over, as "<folder name>|<path>", sorted.
std::vector<std::string> FilesOf(const std::vector<std::string>& calls);

}  // namespace orvtest
