#include "folder/mirror_dlg.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/job/backup_context.h"
#include "engine/job/delete_folder_tree.h"
#include "engine/job/fatal_error.h"
#include "engine/job/run_times.h"
#include "engine/job_window.h"
#include "engine/log/backup_log.h"
#include "folder/fs_helpers.h"
#include "folder/mirror_paths.h"
#include "engine/job/skipped_summary.h"
#include "engine/job/worker_thread.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/folder_tree.h"
#include "platform/text/path_text.h"
#include "tasks/password.h"

namespace {

using plat::HRESULT;

constexpr std::string_view kPlace = "MirrorDlg";
constexpr char kNoPassword[] = "暗号化パスワードが設定されていません。";
constexpr char kCancelled[] = "処理はキャンセルされました。";
constexpr char kCompleted[] = "処理を完了しました。";

// Everything a folder run creates is for its owner only.
constexpr plat::security::SecurityAttributes kRunSecurity =
    plat::security::SecurityAttributes::OwnerOnly();

constexpr RunPolicy kFolderPolicy{
    .place = kPlace,
    .create_working_folder = false,
    .empty_working_folder_before_release = true,
    .record_times_in_test_mode = false,
    .record_generation = true,
};

// Calls `visit` with the path of every entry of `folder` and whether it is
// a folder (a link to a folder counts as neither: it is never entered).
template <class Visit>
void ForEachFolderEntry(const std::string& folder, Visit visit) {
  plat::fs::FolderEnumerator entries;
  if (!entries.Open(folder)) return;
  std::vector<std::string> paths;
  std::vector<bool> folders;
  plat::fs::FileEntry entry;
  while (entries.Next(entry)) {
    const plat::DWORD attributes = entry.attributes;
    if (attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT) continue;
    paths.push_back(plat::JoinPath(folder, entry.name));
    folders.push_back((attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) != 0);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) visit(paths[i], folders[i]);
}

bool Replaced(const tasks::CCommandLine* command_line, int tasks::CCommandLine::*option,
              std::int32_t task_value) {
  return command_line ? (*command_line).*option != 0 : task_value != 0;
}

// Removes the dated levels ("YYYY/MM/DD") above a generation that was taken
// back, the deepest first, as long as they are empty, so that a failed first
// run of a day leaves no empty folders behind. The task folder stays.
void RemoveEmptyDateLevels(const std::string& generation, const std::string& task_folder) {
  for (std::string level = plat::ParentFolder(generation);
       level.size() > task_folder.size() && level.starts_with(task_folder);
       level = plat::ParentFolder(level))
    if (!plat::fs::RemoveDirectory(level)) return;
}

}  // namespace

CMirrorDlg::CMirrorDlg(tasks::BackupTask& task, const tasks::CCommandLine* command_line)
    : BackupJob(kFolderPolicy), task_(task), from_command_line_(command_line != nullptr) {
  using tasks::CCommandLine;
  const std::int32_t type = task.Type;
  if (type != tasks::ZipArchive)
    options_.copy_streams = Replaced(command_line, &CCommandLine::include_stream, task.IncludeStreams);
  options_.reset_archive = tasks::ResetsArchive(command_line, task.ResetArchiveAttr);
  if (type == tasks::MirrorGenerations)
    options_.no_hard_links = Replaced(command_line, &CCommandLine::nohardlink, task.NoHardLink);
  if (IsCopyType())
    options_.copy_acls = Replaced(command_line, &CCommandLine::include_acl, task.IncludeACLs);
  options_.test_mode = command_line && command_line->test_mode != 0;
}

bool CMirrorDlg::IsCopyType() const {
  return task_.Type == tasks::Mirror || task_.Type == tasks::MirrorGenerations;
}

std::string CMirrorDlg::Caption() const {
  switch (task_.Type) {
    case tasks::Mirror: return "ミラーリング - " + task_.Name;
    case tasks::MirrorGenerations: return "ミラーリング＋世代管理 - " + task_.Name;
    case tasks::ZipArchive: return "ZIPファイルの作成 - " + task_.Name;
    default: return "QVAファイルの作成 - " + task_.Name;
  }
}

CMirrorDlg::RunSummary CMirrorDlg::Run(JobWindow& window) {
  if (task_.Encryption == tasks::QveEncrypted && tasks::UnscramblePassword(task_.Password).empty()) {
    window.MessageBox(kNoPassword, MB_ICONWARNING);
    return {};
  }
  {
    std::lock_guard guard(lock_);
    current_text_.clear();
    processed_ = 0;
    position_ = 0;
    range_ = 1;
  }
  folderjob::SetPrivilege("SeBackupPrivilege", true);
  folderjob::SetPrivilege("SeRestorePrivilege", true);
  const WorkerRun run = RunOnWorkerThread(window, [&] { return Worker(window); });
  folderjob::SetPrivilege("SeBackupPrivilege", false);
  folderjob::SetPrivilege("SeRestorePrivilege", false);
  return EndOfRun(window, run.result, run.elapsed_ms);
}

HRESULT CMirrorDlg::Worker(JobWindow& window) {
  if (!options_.test_mode) WaitForNewRunTime();
  return RunBackup(context_, task_, window,
                   {options_.confirm, options_.reset_archive, options_.test_mode});
}

// Two runs within one second would name the same generation folder or
// archive; the second waits for the next second instead of writing into
// (or replacing) what the first wrote -- or what a run killed within that
// second left unfinished.
void CMirrorDlg::WaitForNewRunTime() const {
  while (!context_.cancel.load()) {
    const plat::LocalTime now = LocalNow();
    if (plat::FormatLocalTime(now) != task_.LastBackup && !RunOutputTaken(now)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string CMirrorDlg::RunOutputPath(const plat::LocalTime& start) const {
  using plat::JoinPath;
  if (task_.Type == tasks::MirrorGenerations)
    return JoinPath(task_.Destination, folderjob::BaseFolder(task_.Name, true, start));
  if (!IsArchiveType()) return {};
  return JoinPath(JoinPath(task_.Destination, task_.Name),
                  folderjob::ArchiveFileName(start, task_.Type == tasks::ZipArchive));
}

bool CMirrorDlg::RunOutputTaken(const plat::LocalTime& start) const {
  const std::string path = RunOutputPath(start);
  return !path.empty() && (plat::fs::PathFileExists(path) ||
                           plat::fs::PathFileExists(folderjob::UnfinishedName(path)));
}

CMirrorDlg::RunSummary CMirrorDlg::EndOfRun(JobWindow& window, HRESULT result,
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
      window.MessageBox(kCancelled, MB_ICONINFORMATION);
      break;
    case Outcome::SourceMissing:
    case Outcome::OutputLeftOut:
    case Outcome::CompletedWithSkips:
      SetProgress(0, kProgressPaused);
      window.RefreshLabels();
      break;
    case Outcome::Completed:
      if (!from_command_line_) window.MessageBox(kCompleted, MB_ICONINFORMATION);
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

void CMirrorDlg::AddRunFacts(JobRunFacts& facts) const {
  facts.fatal_reported = context_.fatal_reported;
  facts.files = CurrentStatus().processed;
}

void CMirrorDlg::Cancel() { context_.cancel = true; }

CMirrorDlg::Status CMirrorDlg::CurrentStatus() const {
  std::lock_guard guard(lock_);
  return {current_text_, processed_, position_, range_};
}

void CMirrorDlg::SetProgress(int position, int range) {
  std::lock_guard guard(lock_);
  position_ = position;
  range_ = range;
}

void CMirrorDlg::ShowStatus(std::string_view text) {
  std::lock_guard guard(lock_);
  current_text_ = text;
}

HRESULT CMirrorDlg::OnRunOpened(BackupContext& /*context*/) {
  context_.output_folder = plat::JoinPath(task_.Destination, task_.Name);
  context_.copy_acls = options_.copy_acls;
  context_.copy_streams = options_.copy_streams;
  context_.no_hard_links = options_.no_hard_links;
  context_.security = &kRunSecurity;
  return plat::S_OK;
}

HRESULT CMirrorDlg::Fatal(plat::DWORD code, int site, std::string_view detail) {
  if (!context_.fatal_reported) {
    context_.fatal_reported = true;
    ReportFatalError(*this, context_, code, kPlace, site, detail);
  }
  return plat::E_FAIL;
}

void CMirrorDlg::Skip(const std::string& path, plat::DWORD code) {
  context_.skipped.push_back({path, code});
  LogSkippedFile(context_.log, code, path);
}

void CMirrorDlg::SkipWithLine(const std::string& path, plat::DWORD code, const char* line_format,
                              const std::string& line_path) {
  context_.skipped.push_back({path, code});
  LogLine(context_.log, line_format, code, line_path.c_str());
}

HRESULT CMirrorDlg::OnBeginBackup(BackupContext& /*context*/) {
  const bool generations = task_.Type == tasks::MirrorGenerations;
  context_.base_folder = folderjob::BaseFolder(task_.Name, generations, context_.start_time);
  generation_created_ = false;
  rebuild_.reset();
  ReleaseHeldFolders();
  if (context_.test_mode) return plat::S_OK;
  if (IsCopyType()) {
    if (task_.Encryption != tasks::PlainFiles) {
      if (plat::FAILED(StartPerFileOutput())) return plat::E_FAIL;
    } else if (!context_.copy_pipeline.Start()) {
      return Fatal(plat::GetLastError(), kSiteCopyPipeline, task_.Name);
    }
  }

  RemoveUnfinishedOutputs();
  if (generations) {
    // A generation folder is only ever this run's own: one that exists
    // already belongs to another run and is neither written nor removed.
    if (RunOutputTaken(context_.start_time))
      return Fatal(plat::ERROR_ALREADY_EXISTS, kSiteGenerationExists,
                   RunOutputPath(context_.start_time));
    context_.base_folder = folderjob::UnfinishedName(context_.base_folder);
  }
  std::string failing;
  if (!folderjob::CreateFolderChain(task_.Destination, context_.base_folder, {},
                                    context_.security, failing))
    return Fatal(plat::GetLastError(), kSiteBaseFolder, failing);
  generation_created_ = generations;
  return IsArchiveType() ? OpenArchive() : plat::S_OK;
}

// What a killed run of this task left behind is safe to delete (its name
// says that it is unfinished) and would otherwise stay for good. A
// mirror's leftovers may lie in any of its folders, also in folders no
// longer in the source.
void CMirrorDlg::RemoveUnfinishedOutputs() {
  const std::string task_folder = plat::JoinPath(task_.Destination, task_.Name);
  if (IsArchiveType()) {
    ForEachFolderEntry(task_folder, [&](const std::string& path, bool folder) {
      if (!folder && folderjob::IsUnfinishedArchiveName(path.substr(path.rfind('/') + 1)))
        plat::fs::DeleteFile(path);
    });
  } else if (task_.Type == tasks::MirrorGenerations) {
    RemoveUnfinishedGenerations(task_folder, 0);
  } else {
    plat::fs::DeleteEntriesNamed(task_folder, folderjob::IsUnfinishedMirrorEntryName);
  }
}

// `folder` is the task folder (depth 0) or a level of the generation path
// "YYYY/MM/DD" below it.
void CMirrorDlg::RemoveUnfinishedGenerations(const std::string& folder, int depth) {
  constexpr int kGenerationDepth = 3;
  ForEachFolderEntry(folder, [&](const std::string& path, bool is_folder) {
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (!is_folder) return;
    if (depth == kGenerationDepth) {
      if (folderjob::IsUnfinishedGenerationName(name)) DeleteFolderTree(path, true);
    } else if (folderjob::IsGenerationLevelName(name)) {
      RemoveUnfinishedGenerations(path, depth + 1);
    }
  });
}

HRESULT CMirrorDlg::OnEndBackup(BackupContext& /*context*/, HRESULT result) {
  ReleaseHeldFolders();
  if (context_.test_mode) return result;
  // A mirror replaces each file as its copy completes, so nothing it wrote
  // can be taken back: once the walk has handed over every file, the
  // copies still under way complete and the run reports success.
  if (task_.Type == tasks::Mirror && plat::SUCCEEDED(result) && !context_.BeginPublishing())
    result = plat::E_ABORT;
  result = EndPipelines(result);
  if (generation_created_) result = FinishGeneration(result);
  if (IsArchiveType()) result = CloseArchive(result);
  if (plat::SUCCEEDED(result) && context_.reset_archive) ClearArchiveMarks();
  return result;
}

// Only once the backup holding them is kept: a file skipped on the way (a
// copy that failed in a pipeline shows up late) or a run that failed or was
// cancelled leaves the marks, so that a task selecting by them takes the
// files up again next time.
void CMirrorDlg::ClearArchiveMarks() {
  std::vector<std::string> skipped;
  skipped.reserve(context_.skipped.size());
  for (const SkippedEntry& entry : context_.skipped) skipped.push_back(entry.path);
  std::sort(skipped.begin(), skipped.end());
  for (const std::string& source : context_.backed_up_sources)
    if (!std::binary_search(skipped.begin(), skipped.end(), source)) plat::fs::ClearArchiveAttribute(source);
  context_.backed_up_sources.clear();
}

// A complete generation takes its own name; a failed one is removed, and
// so is one whose run was cancelled before it could take its name.
HRESULT CMirrorDlg::FinishGeneration(HRESULT result) {
  const std::string unfinished = plat::JoinPath(task_.Destination, context_.base_folder);
  if (plat::SUCCEEDED(result) && !context_.BeginPublishing()) result = plat::E_ABORT;
  if (plat::SUCCEEDED(result)) {
    const std::string generation = RunOutputPath(context_.start_time);
    if (plat::PublishDurably(unfinished, generation)) return result;
    result = Fatal(plat::GetLastError(), kSiteGenerationFinish, generation);
  }
  DeleteFolderTree(unfinished, true);
  RemoveEmptyDateLevels(unfinished, plat::JoinPath(task_.Destination, task_.Name));
  return result;
}

HRESULT CMirrorDlg::OnEnterDirectory(BackupContext& /*context*/,
                                     const plat::fs::FileEntry& /*entry*/,
                                     const std::string& source_root,
                                     const std::string& folder_name, const std::string& path) {
  if (context_.test_mode) return plat::S_OK;
  if (IsCopyType()) return CreateOutputFolder(folder_name, path);
  return AddToArchive(plat::JoinPath(source_root, path),
                      folderjob::ArchiveEntryName(folder_name, path), true);
}

HRESULT CMirrorDlg::OnLeaveDirectory(BackupContext& /*context*/,
                                     const plat::fs::FileEntry& /*entry*/,
                                     const std::string& source_root,
                                     const std::string& folder_name, const std::string& path) {
  if (context_.test_mode || !IsCopyType()) return plat::S_OK;
  // Copies still under way create and rename files inside the folder, and
  // so does settling a generation's ".gz" files: either would move its
  // times again.
  if (context_.copy_pipeline.IsRunning()) context_.copy_pipeline.WaitIdle();
  if (context_.gzip_pipeline.IsRunning()) context_.gzip_pipeline.WaitIdle();
  const HRESULT result = CopyFolderAttributes(source_root, folder_name, path);
  if (plat::FAILED(result)) return result;
  return EndRebuild(folder_name, path);
}

HRESULT CMirrorDlg::OnFile(BackupContext& /*context*/, const plat::fs::FileEntry& entry,
                           const std::string& source_root, const std::string& folder_name,
                           const std::string& path) {
  {
    std::lock_guard guard(lock_);
    file_sequence_ = static_cast<std::uint64_t>(++processed_);
  }
  context_.file_bytes += static_cast<std::int64_t>(entry.size);
  const std::string source = plat::JoinPath(source_root, path);
  if (context_.test_mode) return TestRead(source);

  const std::size_t skipped_before = context_.skipped.size();
  const std::string output =
      WrittenAt(folderjob::OutputPath(task_.Destination, context_.base_folder, folder_name, path));
  HRESULT result = plat::S_OK;
  ShowStatus(source);
  if (IsCopyType()) {
    result = BackUpFile(source, output,
                        task_.Type == tasks::Mirror
                            ? std::string()
                            : folderjob::PreviousPath(task_.Destination, task_.Name,
                                                      task_.LastGeneration, folder_name, path));
  } else {
    result = AddToArchive(source, folderjob::ArchiveEntryName(folder_name, path),
                          context_.copy_streams);
  }
  if (plat::FAILED(result)) return result;
  if (context_.reset_archive && context_.skipped.size() == skipped_before)
    context_.backed_up_sources.push_back(source);
  return result;
}
