#include "engine/job/backup_job.h"

#include "engine/job/backup_context.h"
#include "engine/job/fatal_error.h"
#include "engine/job/open_run.h"
#include "engine/job/run_times.h"
#include "engine/job_window.h"
#include "engine/selection/list_backup_file.h"
#include "platform/fs/file_operations.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

namespace {

using plat::HRESULT;

constexpr char kWorkingFolderNotCreated[] = "ワーキングフォルダを作成できませんでした。";
constexpr char kLogFailed[] = "ログファイルに書き込めません。ログなしで処理を続けます。";

// Warns once per run that the log could not be created or written; the run
// goes on without it.
void ReportLogFailure(BackupContext& context) {
  const plat::DWORD code = context.log_failure.load();
  if (code == 0 || context.log_failure_reported) return;
  context.log_failure_reported = true;
  std::string message = kLogFailed;
  message.append("\r\n").append(context.log_path).append("\r\n").append(ResultMessageText(code));
  AskRunWindow(context, {message, Buttons::Ok, Icon::Warning});
}

}  // namespace

HRESULT BackupJob::RunBackup(BackupContext& context, tasks::BackupTask& task, JobWindow& window,
                             const RunOptions& options) {
  window.HideMainWindow();
  // Failures before the run opens reach the window too.
  context.owner_window = &window;
  context.working_folder = tasks::GetWorkingFolder();
  HRESULT result = CheckTask(context, task);
  if (plat::SUCCEEDED(result)) result = PrepareWorkingFolder(context);
  if (plat::SUCCEEDED(result)) {
    result = OpenAndRun(context, task, window, options);
    CloseRun(context, result);
  }
  outcome_ = DecideOutcome(context, result);
  RecordRunEnd(context, task);
  window.ShowMainWindow();
  return result;
}

// Task files are outside input: a value no path or mode may be built from
// stops the run before anything is made.
HRESULT BackupJob::CheckTask(BackupContext& context, const tasks::BackupTask& task) {
  const std::string invalid = tasks::FindInvalidTaskValue(task);
  if (invalid.empty()) return plat::S_OK;
  ReportFatalError(*this, context, static_cast<std::uint32_t>(plat::E_INVALIDARG), policy_.place,
                   kSiteInvalidTask, tasks::kInvalidTaskValue + invalid);
  return plat::E_INVALIDARG;
}

HRESULT BackupJob::PrepareWorkingFolder(BackupContext& context) {
  ShowStatus(kStatusPreparingWorkingFolder);
  const std::string& folder = context.working_folder;
  // Staged and decrypted copies pass through it: only the user may look in.
  constexpr auto kOwnerOnly = plat::security::SecurityAttributes::OwnerOnly();
  if (policy_.create_working_folder && !plat::fs::CreateDirectory(folder, &kOwnerOnly) &&
      plat::GetLastError() != plat::ERROR_ALREADY_EXISTS) {
    ReportFatalError(*this, context,
                     static_cast<std::uint32_t>(plat::HRESULT_FROM_WIN32(plat::GetLastError())),
                     policy_.place, kSiteWorkingFolderNotCreated, kWorkingFolderNotCreated);
    return plat::E_FAIL;
  }
  // A folder the program did not make or take over is never used, so
  // that nothing in it can be lost.
  if (const std::string refusal = tasks::TakeWorkingFolder(folder); !refusal.empty()) {
    ReportFatalError(*this, context, static_cast<std::uint32_t>(plat::E_ACCESSDENIED),
                     policy_.place, kSiteWorkingFolderRefused, refusal + "\r\n" + folder);
    return plat::E_ACCESSDENIED;
  }
  if (!run_folder_.Create(folder)) {
    ReportFatalError(*this, context,
                     static_cast<std::uint32_t>(plat::HRESULT_FROM_WIN32(plat::GetLastError())), policy_.place,
                     kSiteWorkingFolderNotCreated, kWorkingFolderNotCreated);
    return plat::E_FAIL;
  }
  context.run_folder = run_folder_.path();
  return plat::S_OK;
}

HRESULT BackupJob::OpenAndRun(BackupContext& context, tasks::BackupTask& task, JobWindow& window,
                              const RunOptions& options) {
  HRESULT result = OpenRun(*this, &context, task, &window);
  context.confirm = options.confirm;
  context.reset_archive = options.reset_archive;
  context.test_mode = options.test_mode;
  context.executing_pass = !options.confirm;
  ReportLogFailure(context);
  if (plat::SUCCEEDED(result)) result = OnRunOpened(context);
  if (plat::SUCCEEDED(result)) {
    SetProgress(0, kProgressIndeterminate);
    ShowStatus(kStatusPreparingBackup);
    result = RunPasses(context, window);
  }
  OnPassesEnded(context, result);
  ReportLogFailure(context);
  return result;
}

HRESULT BackupJob::RunPasses(BackupContext& context, JobWindow& window) {
  if (!context.confirm) return RunExecutingPass(context, window);
  window.EnableCancel(true);
  HRESULT result = ListBackupFile(*this, &context);
  window.EnableCancel(false);
  if (plat::FAILED(result)) return result;
  if (!window.ConfirmFileList({*context.catalog, context.selected_bytes})) return plat::E_FAIL;
  // The executing pass walks again and meets again whatever still cannot
  // be read; what the listing pass missed but this pass reads is no skip.
  context.skipped.clear();
  context.source_root_unread = false;
  context.executing_pass = true;
  result = RunExecutingPass(context, window);
  context.executing_pass = false;
  return result;
}

HRESULT BackupJob::RunExecutingPass(BackupContext& context, JobWindow& window) {
  window.SetMarquee(true);
  window.EnableCancel(true);
  const HRESULT result = ListBackupFile(*this, &context);
  window.EnableCancel(false);
  window.SetMarquee(false);
  SetProgress(1, 1);
  return result;
}

void BackupJob::CleanWorkingFolder(BackupContext& context) {
  ShowStatus(kStatusCleaningWorkingFolder);
  run_folder_.Remove();
  context.run_folder.clear();
}

void BackupJob::CloseRun(BackupContext& context, HRESULT result) {
  if (policy_.empty_working_folder_before_release) CleanWorkingFolder(context);
  LogLine(context.log, "Backup Context Release");
  context.ReleaseRun(plat::SUCCEEDED(result));
  if (!policy_.empty_working_folder_before_release) CleanWorkingFolder(context);
}

// Everything the log, the task, the summary and the exit status say of the
// run follows from this one outcome.
JobOutcome BackupJob::DecideOutcome(BackupContext& context, HRESULT result) const {
  JobRunFacts facts;
  facts.result = result;
  facts.cancelled = context.TakeCancel();
  facts.source_missing = context.source_root_unread;
  facts.skipped = !context.skipped.empty();
  AddRunFacts(facts);
  return OutcomeOf(facts);
}

void BackupJob::RecordRunEnd(BackupContext& context, tasks::BackupTask& task) {
  if (!ReachedItsEnd(outcome_)) return;
  DeleteLogAfterCleanRun(context.log_path, plat::S_OK, context.skipped, tasks::DeleteLogIfSuccess());
  // A run that holds less than the task asks for (a source unread, a disc
  // left out) is no base for the next one: a "modified only" run after it
  // must still take up what it missed.
  if (!RecordsRunTimes(outcome_)) return;
  if (!context.test_mode || policy_.record_times_in_test_mode)
    UpdateTaskTimes(task, context.start_time, LocalNow(), policy_.record_generation);
}
