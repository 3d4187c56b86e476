/*
 * Runs a disc or ISO-image backup of one task behind its job window. The constructor turns the
 * drive list, the UDF revisions and the command line into options_. Run checks the drive and the
 * password, runs the shared backup on a worker thread, and finishes with EndOfRun. During the run
 * the backup calls the hooks, which copy options_ into context_ and pass the disc work to
 * CreateImage, PlaceFolder and WriteSlots. lock_ guards status_, active_writer_ and the cancel
 * wait, because the window's thread reads the status and cancels while the worker writes.
 */
#include "disc/burn_dlg.h"

#include <algorithm>
#include <cstdio>

#include "disc/disc_media.h"
#include "disc/disc_writer.h"
#include "disc/recorder_messages.h"
#include "engine/job/fatal_error.h"
#include "engine/job/skipped_summary.h"
#include "engine/job/worker_thread.h"
#include "engine/job_window.h"
#include "engine/log/backup_log.h"
#include "kiln/qve/qve_codec.h"
#include "platform/disc/recorders.h"
#include "platform/imaging/fs_image.h"
#include "tasks/password.h"

namespace discjob {

namespace {

using plat::HRESULT;

constexpr char kSelectDrive[] = "ドライブを選択してください。";
constexpr char kNoPassword[] = "暗号化パスワードが設定されていません。";
constexpr char kCompleted[] = "処理を完了しました。";
constexpr char kGettingMediaInformation[] = "メディアの基本情報を取得中";
constexpr char kRegisteringFiles[] = "ファイルを登録中";
constexpr char kFinalPreparation[] = "書き込みの最終準備を実行中...";

// A disc run records no generation, keeps its working folder until the release, and records its
// times even as a test run.
constexpr RunPolicy kDiscPolicy{
    .place = kBurnDlgPlace,
    .create_working_folder = true,
    .empty_working_folder_before_release = false,
    .record_times_in_test_mode = true,
    .record_generation = false,
};

}  // namespace

CBurnDlg::CBurnDlg(tasks::BackupTask& task, const tasks::CCommandLine* command_line,
                   const DriveListWarning& window_warning)
    : BackupJob(kDiscPolicy), task_(task), command_line_(command_line) {
  UseRecorderMessages();
  // A null callback is replaced by one that does nothing, so the drive lookups can always call it.
  const DriveListWarning warn = window_warning ? window_warning : [](const std::string&) {};
  drives_ = BuildDriveList(warn);
  // Without a command line the drive index stays as options_ holds it; Run refuses any index
  // outside drives_.entries.
  if (command_line) options_.drive = FindDriveEntry(drives_, command_line->drive, warn);
  // When the last drive-list step failed, revisions_ stays empty, so no command-line revision can
  // be accepted.
  if (!drives_.last_step_failed) revisions_ = plat::imaging::SupportedUdfRevisions();
  // A command-line revision is used only if the platform lists it; an unlisted value leaves
  // options_.udf_revision unchanged.
  if (command_line && std::find(revisions_.begin(), revisions_.end(),
                                static_cast<std::int32_t>(command_line->revision)) != revisions_.end())
    options_.udf_revision = static_cast<std::int32_t>(command_line->revision);
  if (command_line) {
    options_.full_erase = command_line->erase != 0;
    options_.verification_level = command_line->verify;
    options_.staging = command_line->staging != 0;
    options_.test_mode = command_line->test_mode != 0;
  }
  options_.reset_archive = tasks::ResetsArchive(command_line, task.ResetArchiveAttr);
  // An ISO task always makes an image; a disc task does so only when the command line gives an
  // image folder.
  options_.create_image =
      task.Type == tasks::IsoImage || (command_line && !command_line->image_dir.empty());
  // Encrypted and compressed files are always staged.
  if (StagingFixed()) options_.staging = true;
}

CBurnDlg::~CBurnDlg() = default;

std::string CBurnDlg::Caption() const {
  return (task_.Type == tasks::IsoImage ? "ISOディスクイメージの作成 - " : "メディアへの書き込み - ") +
         task_.Name;
}

// Every encryption setting other than plain files forces staging.
bool CBurnDlg::StagingFixed() const { return task_.Encryption != tasks::PlainFiles; }

CBurnDlg::RunSummary CBurnDlg::Run(JobWindow& window) {
  // A bad drive index or a missing password ends Run with an empty summary before any run state is
  // touched.
  if (options_.drive < 0 || options_.drive >= static_cast<int>(drives_.entries.size())) {
    window.Ask({kSelectDrive, Buttons::Ok, Icon::Warning});
    return {};
  }
  if (task_.Encryption == tasks::QveEncrypted && tasks::UnscramblePassword(task_.Password).empty()) {
    window.Ask({kNoPassword, Buttons::Ok, Icon::Warning});
    return {};
  }
  ResetStatus();
  // Cleared so that a second run of the same dialog does not add to the first run's counts.
  run_files_ = run_bytes_ = 0;
  // window_ is set only while the run lasts; the forwarding methods do nothing without it, and Ask
  // then answers Cancel.
  window_ = &window;
  const WorkerRun run = RunOnWorkerThread(window, [&] { return Worker(window); });
  RunSummary summary = EndOfRun(window, run.result, run.elapsed_ms);
  window_ = nullptr;
  return summary;
}

HRESULT CBurnDlg::Worker(JobWindow& window) {
  return RunBackup(context_, task_, window,
                   {options_.confirm, options_.reset_archive, options_.test_mode});
}

CBurnDlg::RunSummary CBurnDlg::EndOfRun(JobWindow& window, HRESULT result,
                                        std::int64_t elapsed_ms) {
  RunSummary summary;
  summary.result = result;
  summary.files = run_files_;
  summary.bytes = run_bytes_;
  summary.elapsed_ms = elapsed_ms;
  summary.log_path = context_.log_path;
  // The skipped list is sorted and made unique before it goes into the summary.
  summary.skipped = SortedUniqueSkipped(context_.skipped);
  summary.outcome = DecidedOutcome();
  // A press that came once the outcome was decided cancels no later run.
  context_.TakeCancel();
  // Outcomes where something was left out pause the progress bar instead of announcing completion.
  // The completion message appears only for runs started from the window.
  switch (summary.outcome) {
    case Outcome::SourceMissing:
    case Outcome::OutputLeftOut:
    case Outcome::CompletedWithSkips:
      SetProgress(0, kProgressPaused);
      break;
    case Outcome::Completed:
      if (!command_line_) window.Ask({kCompleted, Buttons::Ok, Icon::Information});
      break;
    case Outcome::NothingSelected:  // not a completion: the window tells it
    case Outcome::Cancelled:
    case Outcome::Failed:
      break;
  }
  ResetStatus();
  window.RefreshLabels();
  SetProgress(0, kProgressNone);
  window.SetTimes(0, 0);
  window.SetBufferProgress(0, 0);
  window.SetOverallProgress(0, 0);
  return summary;
}

void CBurnDlg::ResetStatus() {
  std::lock_guard guard(lock_);
  status_ = Status{};
}

// While a write is active and the run is not cancelled, a press cancels only that write and
// returns false, leaving the run's cancel flag unset. Any other press cancels the whole run.
bool CBurnDlg::Cancel() {
  {
    std::lock_guard guard(lock_);
    if (active_writer_ && !context_.cancel.load()) {
      active_writer_->CancelWrite();
      return false;
    }
  }
  CancelRun();
  return true;
}

void CBurnDlg::CancelRun() {
  {
    std::lock_guard guard(lock_);
    // exchange makes a repeated cancel do nothing, so the active writer is cancelled and Pause is
    // woken only once.
    if (context_.cancel.exchange(true)) return;
    if (active_writer_) active_writer_->CancelWrite();
  }
  // Notified after the lock is released, so a Pause woken by it can take the lock at once.
  cancel_wake_.notify_all();
}

CBurnDlg::Status CBurnDlg::CurrentStatus() const {
  std::lock_guard guard(lock_);
  return status_;
}

void CBurnDlg::SetProgress(int position, int range) {
  if (window_) window_->SetProgress(position, range);
}

void CBurnDlg::ShowStatus(std::string_view text) { SetStatusText(std::string(text)); }

void CBurnDlg::SetStatusText(const std::string& text) {
  std::lock_guard guard(lock_);
  status_.status_text = text;
}

void CBurnDlg::SetDiscText(const std::string& text) {
  std::lock_guard guard(lock_);
  status_.disc_text = text;
}

void CBurnDlg::SetDiscStatusText(const std::string& text) {
  std::lock_guard guard(lock_);
  status_.disc_status_text = text;
}

void CBurnDlg::UpdateRatioText() {
  const std::int64_t read = context_.bytes_read;
  const std::int64_t written = context_.bytes_written;
  // Written bytes as a percentage of read bytes: 200 read and 50 written give "25.00%". With
  // nothing read it shows 0.00%.
  const double ratio = read > 0 ? static_cast<double>(written) * 100.0 / static_cast<double>(read) : 0.0;
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.2f%%", ratio);
  std::string text = "R " + tasks::FormatSize(read) + ",W " + tasks::FormatSize(written) + ",C " + percent;
  std::lock_guard guard(lock_);
  status_.ratio_text = std::move(text);
}

void CBurnDlg::SetTimes(int elapsed_seconds, int expected_seconds) {
  if (window_) window_->SetTimes(elapsed_seconds, expected_seconds);
}

void CBurnDlg::SetBufferProgress(std::int64_t used, std::int64_t total) {
  if (window_) window_->SetBufferProgress(used, total);
}

void CBurnDlg::RefreshLabels() {
  if (window_) window_->RefreshLabels();
}

void CBurnDlg::EnableCancel(bool enabled) {
  if (window_) window_->EnableCancel(enabled);
}

Answer CBurnDlg::Ask(const Question& question) {
  return window_ ? window_->Ask(question) : Answer::Cancel;
}

bool CBurnDlg::AskImagePath(const SaveFileRequest& request, std::string& path) {
  return window_ && window_->SaveFile(request, path);
}

// Sets fatal_reported before reporting, so AddRunFacts passes it on to the outcome. It returns the
// same code, so a caller can return Report(...) directly.
HRESULT CBurnDlg::Report(HRESULT code, int site, std::string_view detail) {
  context_.fatal_reported = true;
  const auto number = static_cast<std::uint32_t>(code);
  ReportFatalError(*this, context_, number, kBurnDlgPlace, site,
                   WithRecorderReason(number, std::string(detail)));
  return code;
}

// The media loop waits for a drive to become ready; a cancel of the run
// ends the wait at once.
void CBurnDlg::Pause(std::chrono::milliseconds duration) {
  std::unique_lock guard(lock_);
  // The predicate form also returns at once when the cancel came before the wait began.
  cancel_wake_.wait_for(guard, duration, [this] { return context_.cancel.load(); });
}

// A null writer clears the active writer, and from then on Cancel goes straight to cancelling the
// run.
void CBurnDlg::SetActiveWriter(plat::disc::DataWriter* writer) {
  std::lock_guard guard(lock_);
  active_writer_ = writer;
  // A cancel of the run that came before the write began still stops it.
  if (writer && context_.cancel.load()) writer->CancelWrite();
}

void CBurnDlg::Skip(const std::string& path, plat::DWORD code) {
  context_.skipped.push_back({path, code});
  LogSkippedFile(context_.log, code, path);
}

HRESULT CBurnDlg::OnRunOpened(BackupContext& /*context*/) {
  // Run checked options_.drive before the worker started, so this index is in range.
  const DriveEntry& drive = drives_.entries[static_cast<std::size_t>(options_.drive)];
  context_.recorder_id = drive.recorder_id;
  context_.full_erase = options_.full_erase;
  context_.verification_level = options_.verification_level;
  context_.udf_revision = options_.udf_revision;
  // Encrypted and compressed files are placed from temporary files that
  // are gone before the disc is written: they are always staged.
  context_.staging = options_.staging || StagingFixed();
  context_.create_image = options_.create_image;
  context_.unattended = command_line_ && command_line_->confirm == 0;
  context_.image_folder = command_line_ ? command_line_->image_dir : std::string();
  context_.placed_sources.Clear();
  network_probe_ = {};
  HRESULT result = plat::S_OK;
  // A test run writes nothing, so per-file encoding is started only for real runs. The options are
  // logged even when starting the encoding fails.
  if (!context_.test_mode) result = StartPerFileEncoding();
  LogRunOptions();
  return result;
}

void CBurnDlg::LogRunOptions() {
  BackupLog& log = context_.log;
  LogLine(log, "Drive: %s", drives_.entries[static_cast<std::size_t>(options_.drive)].text.c_str());
  LogLine(log, "Verify: %d", context_.verification_level);
  // Printed as four hex digits, so the automatic setting 0 logs as "0000".
  LogLine(log, "UDFRevision: %04x", static_cast<unsigned>(context_.udf_revision));
  LogLine(log, "FullErase: %d", context_.full_erase ? 1 : 0);
  LogLine(log, "CreateImage: %d", context_.create_image ? 1 : 0);
  LogLine(log, "Staging: %d", context_.staging ? 1 : 0);
  LogLine(log, "Reset Archive Attribute: %d", context_.reset_archive ? 1 : 0);
}

void CBurnDlg::AddRunFacts(JobRunFacts& facts) const {
  facts.fatal_reported = context_.fatal_reported;
  facts.output_left_out = context_.disc_left_out;
  facts.files = run_files_;
}

void CBurnDlg::OnPassesEnded(BackupContext& /*context*/, HRESULT result) {
  // A test run reads no file whole: it counts what it looked at. Any other
  // run counts what reached a disc it produced.
  run_files_ = context_.test_mode ? context_.file_counter : context_.files_on_discs;
  // The byte count follows the same choice as the file count.
  run_bytes_ = context_.test_mode ? context_.selected_bytes : context_.bytes_on_discs;
  // A run that failed or was cancelled before its end drops the file under way.
  gzip_.End(plat::SUCCEEDED(result));
  gzip_.TakeFailures();
  // The QVE codec and key are dropped at the end of every run.
  qve_.reset();
  qve_key_.clear();
}

HRESULT CBurnDlg::OnBeginBackup(BackupContext& /*context*/) {
  // Every placed file lies below one folder named after the task.
  context_.base_folder = task_.Name + "/";
  SetDiscText(kGettingMediaInformation);
  if (!context_.test_mode) {
    // A test run makes no image; it only walks and counts.
    const HRESULT result = CreateImage(*this, context_);
    if (plat::FAILED(result)) return result;
  }
  SetStatusText(kRegisteringFiles);
  EnableCancel(true);
  return plat::S_OK;
}

HRESULT CBurnDlg::OnEndBackup(BackupContext& /*context*/, HRESULT result) {
  SetStatusText(kFinalPreparation);
  // A failed walk or a test run stops here, so nothing is compressed or written.
  if (plat::FAILED(result) || context_.test_mode) return result;
  // Compression must be finished before any slot is written, or a slot could lack a file still
  // being compressed.
  result = FinishCompression(result);
  if (plat::FAILED(result)) return result;
  return WriteSlots(*this, context_);
}

HRESULT CBurnDlg::OnEnterDirectory(BackupContext& /*context*/,
                                   const plat::fs::FileEntry& /*entry*/,
                                   const std::string& /*source_root*/,
                                   const std::string& /*folder_name*/, const std::string& /*path*/) {
  return plat::S_OK;
}

// Folders are placed when the walk leaves them, after their contents; entering a folder does
// nothing.
HRESULT CBurnDlg::OnLeaveDirectory(BackupContext& /*context*/, const plat::fs::FileEntry& entry,
                                   const std::string& source_root, const std::string& folder_name,
                                   const std::string& path) {
  return PlaceFolder(entry, source_root, folder_name, path);
}

}  // namespace discjob
