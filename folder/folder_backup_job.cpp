#include "folder/folder_backup_job.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/job/run_times.h"
#include "engine/job/skipped_summary.h"
#include "engine/job/worker_thread.h"
#include "engine/job_window.h"
#include "folder/folder_output.h"
#include "folder/fs_helpers.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"
#include "tasks/password.h"

namespace folderjob {
namespace {

using plat::HRESULT;

constexpr char kNoPassword[] = "暗号化パスワードが設定されていません。";
constexpr char kCancelled[] = "処理はキャンセルされました。";
constexpr char kCompleted[] = "処理を完了しました。";

// Everything a folder run creates is for its owner only.
constexpr plat::security::SecurityAttributes kRunSecurity =
    plat::security::SecurityAttributes::OwnerOnly();

constexpr RunPolicy kFolderPolicy{
    .place = kFolderJobPlace,
    .create_working_folder = false,
    .empty_working_folder_before_release = true,
    .record_times_in_test_mode = false,
    .record_generation = true,
};

bool Replaced(const tasks::CCommandLine* command_line, int tasks::CCommandLine::*option,
              std::int32_t task_value) {
  return command_line ? (*command_line).*option != 0 : task_value != 0;
}

// Two runs within one second would name the same generation folder or
// archive; the second waits for the next second instead of writing into
// (or replacing) what the first wrote -- or what a run killed within that
// second left unfinished.
void WaitForNewRunTime(const std::atomic<bool>& cancel, const std::string& last_backup,
                       const FolderOutput& output) {
  while (!cancel.load()) {
    const plat::LocalTime now = LocalNow();
    if (plat::FormatLocalTime(now) != last_backup && !IsRunOutputTaken(output, now)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Only once the backup holding them is kept: a file skipped on the way (a
// copy that failed in a pipeline shows up late) or a run that failed or was
// cancelled leaves the marks, so that a task selecting by them takes the
// files up again next time.
void ClearArchiveMarks(FolderRunContext& context) {
  std::vector<std::string> skipped;
  skipped.reserve(context.skipped.size());
  for (const SkippedEntry& entry : context.skipped) skipped.push_back(entry.path);
  std::sort(skipped.begin(), skipped.end());
  for (const std::string& source : context.backed_up_sources)
    if (!std::binary_search(skipped.begin(), skipped.end(), source))
      plat::fs::ClearArchiveAttribute(source);
  context.backed_up_sources.clear();
}

}  // namespace

FolderBackupJob::FolderBackupJob(tasks::BackupTask& task, const tasks::CCommandLine* command_line)
    : BackupJob(kFolderPolicy),
      task_(task),
      from_command_line_(command_line != nullptr),
      run_(task, context_, *this, [this](std::string_view text) { ShowStatus(text); }) {
  using tasks::CCommandLine;
  const FolderTaskForm form = FolderTaskFormOf(task.Type);
  if (form.copies_streams)
    options_.copy_streams = Replaced(command_line, &CCommandLine::include_stream, task.IncludeStreams);
  options_.reset_archive = tasks::ResetsArchive(command_line, task.ResetArchiveAttr);
  if (form.links_generations)
    options_.no_hard_links = Replaced(command_line, &CCommandLine::nohardlink, task.NoHardLink);
  if (form.copies_acls)
    options_.copy_acls = Replaced(command_line, &CCommandLine::include_acl, task.IncludeACLs);
  options_.test_mode = command_line && command_line->test_mode != 0;
}

std::string FolderBackupJob::Caption() const {
  return std::string(FolderTaskFormOf(task_.Type).caption_prefix) + task_.Name;
}

FolderBackupJob::RunSummary FolderBackupJob::Run(JobWindow& window) {
  if (task_.Encryption == tasks::QveEncrypted && tasks::UnscramblePassword(task_.Password).empty()) {
    window.Ask({kNoPassword, Buttons::Ok, Icon::Warning});
    return {};
  }
  {
    std::lock_guard guard(lock_);
    current_text_.clear();
    processed_ = 0;
    position_ = 0;
    range_ = 1;
  }
  SetPrivilege("SeBackupPrivilege", true);
  SetPrivilege("SeRestorePrivilege", true);
  const WorkerRun run = RunOnWorkerThread(window, [&] {
    context_.output = MakeFolderOutput(run_, options_.test_mode);
    if (!options_.test_mode) WaitForNewRunTime(context_.cancel, task_.LastBackup, *context_.output);
    return RunBackup(context_, task_, window,
                     {options_.confirm, options_.reset_archive, options_.test_mode});
  });
  SetPrivilege("SeBackupPrivilege", false);
  SetPrivilege("SeRestorePrivilege", false);
  return EndOfRun(window, run.result, run.elapsed_ms);
}

FolderBackupJob::RunSummary FolderBackupJob::EndOfRun(JobWindow& window, HRESULT result,
                                                      std::int64_t elapsed_ms) {
  SetProgress(0, kProgressNone);
  ShowStatus({});
  window.RefreshLabels();

  RunSummary summary;
  summary.result = result;
  summary.files = CurrentStatus().processed;
  summary.bytes = context_.file_bytes;
  summary.elapsed_ms = elapsed_ms;
  summary.log_path = context_.log_path;
  summary.skipped = SortedUniqueSkipped(context_.skipped);
  summary.outcome = DecidedOutcome();
  // A press that came once the outcome was decided cancels no later run.
  context_.TakeCancel();
  switch (summary.outcome) {
    case Outcome::Cancelled:
      window.Ask({kCancelled, Buttons::Ok, Icon::Information});
      break;
    case Outcome::SourceMissing:
    case Outcome::OutputLeftOut:
    case Outcome::CompletedWithSkips:
      SetProgress(0, kProgressPaused);
      window.RefreshLabels();
      break;
    case Outcome::Completed:
      if (!from_command_line_) window.Ask({kCompleted, Buttons::Ok, Icon::Information});
      break;
    case Outcome::NothingSelected:  // not a completion: the window tells it
    case Outcome::Failed:
      break;
  }
  SetProgress(0, kProgressNone);
  std::lock_guard guard(lock_);
  processed_ = 0;
  return summary;
}

void FolderBackupJob::AddRunFacts(JobRunFacts& facts) const {
  facts.fatal_reported = context_.fatal_reported;
  facts.files = CurrentStatus().processed;
}

void FolderBackupJob::Cancel() { context_.cancel = true; }

FolderBackupJob::Status FolderBackupJob::CurrentStatus() const {
  std::lock_guard guard(lock_);
  return {current_text_, processed_, position_, range_};
}

void FolderBackupJob::SetProgress(int position, int range) {
  std::lock_guard guard(lock_);
  position_ = position;
  range_ = range;
}

void FolderBackupJob::ShowStatus(std::string_view text) {
  std::lock_guard guard(lock_);
  current_text_ = text;
}

HRESULT FolderBackupJob::OnRunOpened(BackupContext& /*context*/) {
  context_.output_folder = plat::JoinPath(task_.Destination, task_.Name);
  context_.copy_acls = options_.copy_acls;
  context_.copy_streams = options_.copy_streams;
  context_.no_hard_links = options_.no_hard_links;
  context_.security = &kRunSecurity;
  return plat::S_OK;
}

HRESULT FolderBackupJob::OnBeginBackup(BackupContext& /*context*/) {
  return context_.output->Begin();
}

// A test run backs nothing up, so it clears no mark.
HRESULT FolderBackupJob::OnEndBackup(BackupContext& /*context*/, HRESULT result) {
  result = context_.output->Finish(result);
  if (plat::SUCCEEDED(result) && context_.reset_archive && !context_.test_mode)
    ClearArchiveMarks(context_);
  return result;
}

HRESULT FolderBackupJob::OnEnterDirectory(BackupContext& /*context*/,
                                          const plat::fs::FileEntry& /*entry*/,
                                          const std::string& source_root,
                                          const std::string& folder_name,
                                          const std::string& path) {
  return context_.output->EnterFolder({source_root, folder_name, path});
}

HRESULT FolderBackupJob::OnLeaveDirectory(BackupContext& /*context*/,
                                          const plat::fs::FileEntry& /*entry*/,
                                          const std::string& source_root,
                                          const std::string& folder_name,
                                          const std::string& path) {
  return context_.output->LeaveFolder({source_root, folder_name, path});
}

HRESULT FolderBackupJob::OnFile(BackupContext& /*context*/, const plat::fs::FileEntry& entry,
                                const std::string& source_root, const std::string& folder_name,
                                const std::string& path) {
  {
    std::lock_guard guard(lock_);
    run_.file_sequence = static_cast<std::uint64_t>(++processed_);
  }
  context_.file_bytes += static_cast<std::int64_t>(entry.size);
  const WalkPlace place{source_root, folder_name, path};
  const std::string source = place.SourcePath();
  ShowStatus(source);
  const std::size_t skipped_before = context_.skipped.size();
  const HRESULT result = context_.output->AddFile(place);
  if (plat::FAILED(result)) return result;
  if (context_.reset_archive && context_.skipped.size() == skipped_before)
    context_.backed_up_sources.push_back(source);
  return result;
}

}  // namespace folderjob
