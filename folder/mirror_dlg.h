#pragma once
// CMirrorDlg: the folder backup job, for every task whose Type writes to a
// folder -- 1 mirror, 2 mirror with generations, 4 ZIP archive, 5 QVA
// archive. It holds the run options (the task's, replaced by the command
// line's where it gives them), runs the backup on a worker thread while the
// calling thread refreshes the window once a second, turns the file
// selection's callbacks into folders, copies, hard links and archive
// entries, and ends with one outcome.
//
// The window is a JobWindow (Qt dialog, console, or a scripted one in
// tests). The status it shows -- current text, processed count and
// progress -- is kept under the job lock and read with Status().
//
// Threads: Run and Cancel on the window's thread; the callbacks on the
// worker; pipeline stages on their own threads.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job/backup_job.h"
#include "engine/job/job_outcome.h"
#include "engine/log/skipped_list.h"
#include "folder/held_folder.h"
#include "folder/mirror_backup_context.h"
#include "tasks/backup_task.h"
#include "tasks/command_line.h"

class JobWindow;

// Reporting sites of the folder job's fatal errors (place "MirrorDlg").
enum MirrorDlgSite : int {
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

class CMirrorDlg : public BackupJob {
 public:
  // The check boxes of the window.
  struct Options {
    bool confirm = false;
    bool reset_archive = false;
    bool copy_acls = false;
    bool copy_streams = false;
    bool no_hard_links = false;
    bool test_mode = false;
  };

  using Outcome = JobOutcome;
  using RunFacts = JobRunFacts;
  using RunSummary = JobRunSummary;

  struct Status {
    std::string current_text;
    std::int64_t processed = 0;
    int position = 0;
    int range = 0;
  };

  // `command_line` null: opened from the main window, the task's options.
  CMirrorDlg(tasks::BackupTask& task, const tasks::CCommandLine* command_line);

  // The window's caption: the type's prefix and the task's name.
  std::string Caption() const;
  const std::string& TaskName() const { return task_.Name; }
  Options& RunOptions() { return options_; }

  // Presses OK: runs the backup and waits for it, refreshing `window` once
  // a second; shows the end-of-run notice and returns the outcome.
  RunSummary Run(JobWindow& window);
  // The Cancel button while a run is active.
  void Cancel();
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

 protected:
  void ShowStatus(std::string_view text) override;
  plat::HRESULT OnRunOpened(BackupContext& context) override;
  void AddRunFacts(JobRunFacts& facts) const override;

 private:
  bool IsCopyType() const;
  plat::HRESULT Worker(JobWindow& window);
  void WaitForNewRunTime() const;
  // The generation folder or the archive a run starting at `start` writes
  // ("" for a mirror), and whether it or its unfinished form exists.
  std::string RunOutputPath(const plat::LocalTime& start) const;
  bool RunOutputTaken(const plat::LocalTime& start) const;
  plat::HRESULT FinishGeneration(plat::HRESULT result);
  void RemoveUnfinishedOutputs();
  void RemoveUnfinishedGenerations(const std::string& folder, int depth);
  RunSummary EndOfRun(JobWindow& window, plat::HRESULT result, std::int64_t elapsed_ms);

  // Fatal error of this run, reported once.
  plat::HRESULT Fatal(plat::DWORD code, int site, std::string_view detail);
  void Skip(const std::string& path, plat::DWORD code);
  void SkipWithLine(const std::string& path, plat::DWORD code, const char* line_format,
                    const std::string& line_path);

  // Types 1 and 2 (mirror_copy.cpp).
  // The mirror's or the new generation's path of a source folder, without
  // a trailing "/".
  std::string OutputFolder(const std::string& folder_name, const std::string& path) const;
  // Where the run writes the output `path`: below the stand-in of a folder
  // being rebuilt that holds it, else at `path` itself.
  std::string WrittenAt(const std::string& path) const;
  plat::HRESULT CreateOutputFolder(const std::string& folder_name, const std::string& path);
  bool MakeOutputFolder(const std::string& output, const std::string& folder_name,
                        const std::string& path, std::string& failing);
  plat::HRESULT BeginRebuild(const std::string& folder);
  plat::HRESULT EndRebuild(const std::string& folder_name, const std::string& path);
  plat::HRESULT CopyFolderAttributes(const std::string& source_root,
                                     const std::string& folder_name, const std::string& path);
  plat::HRESULT TestRead(const std::string& source);
  plat::HRESULT MirrorCopy(const std::string& source, const std::string& output);
  plat::HRESULT GenerationStep(const std::string& source, const std::string& output,
                               const std::string& previous);
  // Makes `output` a further name of `previous`; false when no link could
  // be made (logged), so that the caller produces the file another way.
  bool LinkToPrevious(const std::string& output, const std::string& previous);
  bool SameAsPrevious(const std::string& source, const std::string& output,
                      const std::string& previous);
  void ReleaseHeldFolders();
  bool LinkNeedsEqualRights(const std::string& source, const std::string& output);
  // Lists each failure whose source may be skipped; any other ends the run
  // as a fatal error at `site`.
  plat::HRESULT TakeFailures(const std::vector<folderjob::FileFailure>& failures, int site);
  // Takes what the copy and GZIP pipelines listed so far.
  plat::HRESULT TakeListedFailures();
  // Ends the copy and GZIP pipelines of the run, keeping the queued work
  // when the run succeeded or writes a mirror.
  plat::HRESULT EndPipelines(plat::HRESULT result);
  // Missing, denied or locked sources, and sources that changed while they
  // were read (1006), are left out; anything else ends the run, and so does
  // any failure of the destination.
  static bool IsSkippableSource(plat::DWORD code);
  static bool IsDestinationFailure(plat::DWORD code, const std::string& output_path);
  static bool IsEntryError(plat::DWORD code);

  // Per-file QVE and GZIP for types 1 and 2 (per_file_encoding.cpp).
  plat::HRESULT StartPerFileOutput();
  plat::HRESULT EncryptFile(const std::string& source, const std::string& output,
                            const std::string& previous);
  plat::HRESULT EncryptionFailed(const std::string& source, const std::string& encrypted,
                                 const std::string& previous_encrypted, bool may_link);
  plat::HRESULT TakeFromPrevious(const std::string& output, const std::string& previous);
  plat::HRESULT CompressFile(const std::string& source, const std::string& output,
                             const std::string& previous);
  plat::HRESULT BackUpFile(const std::string& source, const std::string& output,
                           const std::string& previous);

  // Types 4 and 5 (archive_modes.cpp).
  bool IsArchiveType() const;
  plat::HRESULT OpenArchive();
  plat::HRESULT AddToArchive(const std::string& source, const std::string& entry_name,
                             bool include_streams);
  plat::HRESULT CloseArchive(plat::HRESULT result);
  void ClearArchiveMarks();

  tasks::BackupTask& task_;
  const bool from_command_line_;
  Options options_;
  MirrorBackupContext context_;
  bool generation_created_ = false;
  std::uint64_t file_sequence_ = 0;  // the processed count at the current file
  // The folders of the current file in the source, the previous generation
  // and the new one, held for the walk's thread during a run.
  folderjob::HeldFolder source_folder_, previous_folder_, output_folder_;
  // The mirror's folder built beside its name while that name still holds
  // the copy of a file (a source file that became a folder): it takes the
  // name once complete, and the copy goes only then. Never more than one at
  // a time, since a stand-in starts empty. Used by the walk's thread only.
  struct Rebuild {
    std::string folder;    // the mirror's path, without a trailing "/"
    std::string stand_in;  // where its entries are written meanwhile
  };
  std::optional<Rebuild> rebuild_;

  mutable std::mutex lock_;  // the job lock: the fields below
  std::string current_text_;
  std::int64_t processed_ = 0;
  int position_ = 0;
  int range_ = 0;
};
