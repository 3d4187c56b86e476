#pragma once
// FolderRun: what the parts of one folder run share -- the task, the run's
// context, the walk's count at the current file, and the ways a failure is
// met: a fatal error reported once for the run, a source left out (listed
// and logged), and the one rule that decides between the two for a file
// that failed (JudgeFileFailure).
//
// Threads: the job's worker (the walk's thread) only. Pipeline threads
// list their failures in their pipelines; the worker takes them here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/stage_chain.h"
#include "platform/base/error.h"
#include "tasks/backup_task.h"

class CBackupRoutines;

namespace folderjob {

class FolderRunContext;

// The folder job's unit in error records.
inline constexpr std::string_view kFolderJobPlace = "MirrorDlg";

// Reporting sites of the folder job's fatal errors (under kFolderJobPlace).
enum FolderJobSite : int {
  kSiteBaseFolder = 701,
  kSiteGenerationExists = 702,
  kSiteGenerationFinish = 704,
  kSiteCopyPipeline = 703,
  kSiteEnterDirectory = 710,
  kSiteLeaveDirectory = 711,
  kSiteTestOpen = 720,
  kSiteCopy = 721,
  kSiteArchiveOpen = 730,
  kSiteArchiveAdd = 731,
  kSiteArchiveClose = 732,
  kSiteQve = 740,
  kSiteGzip = 741,
};

// What a file's failure means for the run.
enum class FileFailureVerdict {
  kLeaveOut,          // the source is listed as skipped and the run goes on
  kFailAtSource,      // the run ends, naming the source
  kFailAtDestination  // the run ends, naming where the file was written
};

// The one rule for a file that failed with `code` while it was written to
// `output_path` ("" when nothing was written): a denied file whose folder
// in the destination takes no new entries failed for the destination's
// sake; missing, denied or locked sources, sources that changed while they
// were read and errors of the entry alone are left out; anything else ends
// the run.
FileFailureVerdict JudgeFileFailure(plat::DWORD code, const std::string& output_path);

// Errors of one entry, not of the destination as a whole: a name too long
// for its output (with ".gz" or ".qve" added) or for the system, a link
// loop, a file that became a folder or a folder that went away meanwhile.
bool IsEntryError(plat::DWORD code);

class FolderRun {
 public:
  FolderRun(tasks::BackupTask& task, FolderRunContext& context, CBackupRoutines& reporter,
            std::function<void(std::string_view)> show_status);

  tasks::BackupTask& task;
  FolderRunContext& context;
  std::uint64_t file_sequence = 0;  // the walk's processed count at the current file

  // Reports the run's fatal error once; always a failed result.
  plat::HRESULT Fatal(plat::DWORD code, int site, std::string_view detail);
  // Lists `path` as skipped and logs the skipped line, or `line_format`
  // (code, then path) with `line_path`.
  void Skip(const std::string& path, plat::DWORD code);
  void SkipWithLine(const std::string& path, plat::DWORD code, const char* line_format,
                    const std::string& line_path);
  // Meets each failure a pipeline listed by JudgeFileFailure: the first
  // that ends the run ends it at `site`. A write failure of an earlier
  // file may show up late: each failure names its own source.
  plat::HRESULT TakeFailures(const std::vector<FileFailure>& failures, int site);
  // Makes the task's folder below the destination and the run's base
  // folder in it, with the run's rights.
  plat::HRESULT MakeBaseFolder();
  // The job's status text.
  void ShowStatus(std::string_view text) const { show_status_(text); }

 private:
  CBackupRoutines& reporter_;
  std::function<void(std::string_view)> show_status_;
};

}  // namespace folderjob
