#pragma once
// CBurnDlg: the disc job, for tasks of Type 0 (write to optical media) and
// 3 (ISO disc images). It holds the run options (the window's lists and
// boxes, taken from the command line where it gives them), runs the backup
// on a worker thread while the calling thread refreshes the window once a
// second, prepares and places every selected file on a disc slot
// (plain, QVE-encrypted or GZIP-compressed), writes the discs or saves
// them as images at the end of the executing pass, and ends with one
// outcome.
//
// The window is a JobWindow (Qt dialog, console, or a scripted one in
// tests). The four status texts it shows are kept under the job lock and
// read with CurrentStatus().
//
// Threads: the constructor, Drives, Run and Cancel on the window's thread;
// the callbacks and the DiscJobHost calls on the worker (placement also on
// the GZIP pipeline's thread while the worker waits for it).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "disc/burn_backup_context.h"
#include "disc/disc_job_host.h"
#include "disc/disc_gzip_pipeline.h"
#include "disc/disc_layout.h"
#include "disc/drive_list.h"
#include "disc/image_placement.h"
#include "engine/job/backup_job.h"
#include "engine/job/job_outcome.h"
#include "tasks/backup_task.h"
#include "tasks/command_line.h"

class JobWindow;
namespace kiln {
class QveCodec;
}

namespace discjob {

// Reporting sites of the disc job's own steps (place "BurnDlg").
enum BurnDlgSite : int {
  kBurnSiteTestOpen = 401,
  kBurnSiteEncrypt = 402,
  kBurnSitePlace = 403,
  kBurnSiteLogicError = 404,
  kBurnSiteRemoteCopy = 405,
  kBurnSiteGzip = 406,
};

class CBurnDlg : public BackupJob, public DiscJobHost {
 public:
  // The window's lists and boxes.
  struct Options {
    int drive = -1;                 // index into Drives().entries; -1 none selected
    bool full_erase = false;        // erase list: "クイック" / "完全"
    int verification_level = 1;     // verify list: "なし" / "クイック" / "完全"
    std::int32_t udf_revision = 0;  // 0 "自動", else a revision of UdfRevisions()
    bool confirm = false;           // 1029
    bool staging = true;            // 1033 (always on, and fixed, when Encryption != 0)
    bool create_image = false;      // 1031 (on for Type 3)
    bool reset_archive = false;     // 1032
    bool test_mode = false;         // 1036
  };

  using Outcome = JobOutcome;
  using RunSummary = JobRunSummary;

  // The four status texts, as the window's labels show them.
  struct Status {
    std::string status_text = "-";       // "状況："
    std::string disc_text = "-";         // "ディスク："
    std::string disc_status_text = "-";  // "ディスク状況："
    std::string ratio_text;              // right of the elapsed time
  };

  // `command_line` null: opened from the main window. Builds the drive list
  // (its warnings, and one for a drive= that names several drives, go to
  // `window_warning` when given) and sets the options from
  // the task and the command line.
  CBurnDlg(tasks::BackupTask& task, const tasks::CCommandLine* command_line,
           const DriveListWarning& window_warning = {});
  ~CBurnDlg() override;

  // "メディアへの書き込み - NAME" or "ISOディスクイメージの作成 - NAME".
  std::string Caption() const;
  const std::string& TaskName() const { return task_.Name; }
  const DriveList& Drives() const { return drives_; }
  // The revisions offered after "自動", in the imaging library's order
  // (none when the drive list's last step failed); shown as "%x.%02x".
  const std::vector<std::int32_t>& UdfRevisions() const { return revisions_; }
  // Staging may be changed only for plain files (Encryption 0).
  bool StagingFixed() const;
  Options& RunOptions() { return options_; }

  // Presses "作成": checks the drive and the password (a warning box and
  // no run when one is missing), runs the backup and waits for it,
  // refreshing `window` once a second; shows the end-of-run notice and
  // returns the outcome.
  RunSummary Run(JobWindow& window);
  // The Cancel button while a run is active. While a disc is being written
  // it stops that write alone: the abort / retry / ignore question follows,
  // and Retry writes the disc again. At any other time it cancels the run,
  // which then ends at its next step (within a second in the media loop,
  // whatever the drive says). True when the run is cancelled: later presses
  // do nothing. The window disables its button itself.
  bool Cancel();
  // A cancel of the run itself (a termination signal): it ends the run
  // whatever it is doing, a write in progress included.
  void CancelRun();
  Status CurrentStatus() const;

  // CBackupRoutines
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

  // DiscJobHost (and DiscProgressTarget), for the worker's disc steps.
  void SetTimes(int elapsed_seconds, int expected_seconds) override;
  void SetBufferProgress(std::int64_t used, std::int64_t total) override;
  void SetDiscStatusText(const std::string& text) override;
  void SetDiscText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void RefreshLabels() override;
  void EnableCancel(bool enabled) override;
  Answer Ask(const Question& question) override;
  bool AskImagePath(const SaveFileRequest& request, std::string& path) override;
  plat::HRESULT Report(plat::HRESULT code, int site, std::string_view detail) override;
  void Pause(std::chrono::milliseconds duration) override;
  void SetActiveWriter(plat::disc::DataWriter* writer) override;

 protected:
  void ShowStatus(std::string_view text) override;
  plat::HRESULT OnRunOpened(BackupContext& context) override;
  void OnPassesEnded(BackupContext& context, plat::HRESULT result) override;
  void AddRunFacts(JobRunFacts& facts) const override;

 private:
  plat::HRESULT Worker(JobWindow& window);
  RunSummary EndOfRun(JobWindow& window, plat::HRESULT result, std::int64_t elapsed_ms);
  void ResetStatus();
  void LogRunOptions();
  void UpdateRatioText();
  void Skip(const std::string& path, plat::DWORD code);

  // Preparing and placing one file (burn_files.cpp).
  plat::HRESULT TestOpen(const std::string& source);
  DiscFile MakeDiscFile(const plat::fs::FileEntry& entry, const std::string& source_root,
                        const std::string& folder_name, const std::string& path) const;
  plat::HRESULT PlacePlain(const std::string& source, const DiscFile& file);
  plat::HRESULT PlaceEncrypted(const std::string& source, DiscFile file);
  plat::HRESULT PlaceCompressed(const std::string& source, DiscFile file);
  // Places `file` with the data of `data_path`, or of `stream` when given;
  // the sources placed are recorded under `source`.
  plat::HRESULT PlaceFile(const std::string& source, const DiscFile& file,
                          const std::string& data_path, plat::IStream* stream);
  plat::HRESULT TakePlacement(const FilePlacement& placement, const std::string& source);
  plat::HRESULT PlaceFolder(const plat::fs::FileEntry& entry, const std::string& source_root,
                            const std::string& folder_name, const std::string& path);
  plat::HRESULT StartPerFileEncoding();
  plat::HRESULT FinishCompression(plat::HRESULT result);
  plat::HRESULT TakeCompressionFailures();
  bool OnNetworkFileSystem(const std::string& source);
  // The path to read a network source from when staging is off: a local
  // copy in the run's folder; "" with a report when the copy failed.
  std::string LocalCopyOfRemote(const std::string& source, plat::HRESULT* result);

  tasks::BackupTask& task_;
  const tasks::CCommandLine* const command_line_;
  DriveList drives_;
  std::vector<std::int32_t> revisions_;
  Options options_;
  BurnBackupContext context_;
  JobWindow* window_ = nullptr;  // during a run

  // The job lock: the status texts and the active writer; a cancel of the
  // run is set under it, so that a pause waiting on `cancel_wake_` never
  // misses one.
  mutable std::mutex lock_;
  Status status_;
  plat::disc::DataWriter* active_writer_ = nullptr;
  std::condition_variable cancel_wake_;

  // What the summary tells of the run, kept from before the context's
  // release clears it.
  std::int64_t run_files_ = 0;
  std::int64_t run_bytes_ = 0;

  // Per-file encoding of the run (worker only).
  std::unique_ptr<kiln::QveCodec> qve_;
  std::string qve_key_;
  DiscGzipPipeline gzip_;
  struct NetworkProbe {
    std::string folder;  // the folder last looked at
    bool network = false;
  } network_probe_;
};

}  // namespace discjob
