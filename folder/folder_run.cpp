/*
 * Decides what a failed file means for a folder run and carries it out. A fatal error is reported
 * at most once per run; a skipped source is listed in the context and logged. TakeFailures applies
 * the one verdict to a pipeline's collected failures. MakeBaseFolder builds the run's base folder
 * below the destination.
 */
#include "folder/folder_run.h"

#include <utility>

#include "engine/job/fatal_error.h"
#include "engine/log/backup_log.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace folderjob {
namespace {

using plat::DWORD;
using plat::HRESULT;

bool IsSkippableSource(DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_ACCESS_DENIED ||
         code == plat::ERROR_SHARING_VIOLATION || code == plat::ERROR_LOCK_VIOLATION ||
         code == plat::ERROR_FILE_INVALID ||      // the file changed while it was read
         code == plat::ERROR_CANT_ACCESS_FILE ||  // a socket, FIFO or device swapped in
         IsEntryError(code);
}

// A file denied (5) where its folder in the destination takes no new
// entries -- a destination the user may no longer write to, one mounted
// read-only -- failed for the destination's sake, not its source's.
bool IsDestinationFailure(DWORD code, const std::string& output_path) {
  // Only access denied with a known output path is tested against the destination; other codes and
  // unwritten files go straight to the source rules.
  if (code != plat::ERROR_ACCESS_DENIED || output_path.empty()) return false;
  // Keeps the file's error as the thread's last error across the folder probe, so callers that
  // read it afterwards still see the file's code.
  const plat::LastErrorKeeper keep;
  return !plat::fs::FolderTakesNewEntries(std::string(plat::FolderPart(output_path)));
}

}  // namespace

FileFailureVerdict JudgeFileFailure(DWORD code, const std::string& output_path) {
  // The destination is tested first, so a denied write into a read-only destination folder ends
  // the run instead of being left out as a denied source.
  if (IsDestinationFailure(code, output_path)) return FileFailureVerdict::kFailAtDestination;
  return IsSkippableSource(code) ? FileFailureVerdict::kLeaveOut : FileFailureVerdict::kFailAtSource;
}

bool IsEntryError(DWORD code) {
  return code == plat::ERROR_FILENAME_EXCED_RANGE || code == plat::ERROR_CANT_RESOLVE_FILENAME ||
         code == plat::ERROR_DIRECTORY || code == plat::ERROR_PATH_NOT_FOUND;
}

FolderRun::FolderRun(tasks::BackupTask& task, FolderRunContext& context,
                     CBackupRoutines& reporter, std::function<void(std::string_view)> show_status)
    : task(task), context(context), reporter_(reporter), show_status_(std::move(show_status)) {}

HRESULT FolderRun::Fatal(DWORD code, int site, std::string_view detail) {
  // Only the first call reports; later calls still return E_FAIL. Pipeline errors collected after
  // a fatal error therefore end the pass without a second report.
  if (!context.fatal_reported) {
    context.fatal_reported = true;
    ReportFatalError(reporter_, context, code, kFolderJobPlace, site, detail);
  }
  return plat::E_FAIL;
}

void FolderRun::Skip(const std::string& path, DWORD code) {
  context.skipped.push_back({path, code});
  LogSkippedFile(context.log, code, path);
}

void FolderRun::SkipWithLine(const std::string& path, DWORD code, const char* line_format,
                             const std::string& line_path) {
  context.skipped.push_back({path, code});
  LogLine(context.log, line_format, code, line_path.c_str());
}

HRESULT FolderRun::TakeFailures(const std::vector<FileFailure>& failures, int site) {
  for (const FileFailure& failure : failures) {
    switch (JudgeFileFailure(failure.code, failure.output_path)) {
      case FileFailureVerdict::kFailAtDestination:
        // Returns at the first run-ending failure. Failures listed after it are neither skipped
        // nor reported, while skips before it stay listed.
        return Fatal(failure.code, site, failure.output_path);
      case FileFailureVerdict::kFailAtSource:
        return Fatal(failure.code, site, failure.source_path);
      case FileFailureVerdict::kLeaveOut:
        Skip(failure.source_path, failure.code);
        break;
    }
  }
  return plat::S_OK;
}

HRESULT FolderRun::MakeBaseFolder() {
  std::string failing;
  // An empty further path makes the chain destination plus base folder. The error code is read
  // from the last error, which CreateFolderChain leaves; failing names the level that could not be
  // made.
  if (!CreateFolderChain(task.Destination, context.base_folder, {}, context.security, failing))
    return Fatal(plat::GetLastError(), kSiteBaseFolder, failing);
  return plat::S_OK;
}

}  // namespace folderjob
