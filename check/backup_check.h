#pragma once
// The check of a task's newest backup against its sources as they are now:
// every file the task's selection takes today (the same rules a run uses,
// its excluded folders and the program's own folders included) is looked
// up in the backup and compared -- by size and last-write time, and with
// `compare_data` byte by byte, reading the backup the way a restore would
// (copies directly, QVE and GZIP files decoded, ZIP entries inflated and
// CRC-checked, QVA archives decrypted and unpacked). Files the backup holds
// that the selection does not take are reported too.
//
//   CheckSummary summary = CheckBackup(task, {.compare_data = true}, observer);
//
// The newest backup: the mirror folder (type 1), the generation named by
// LastGeneration (type 2), the archive of the last recorded run, LastBackup
// (types 4 and 5). Disc and image tasks (types 0 and 3) cannot be checked.
// Nothing of the backup or the sources is changed; what decoding needs on
// disk lies in a run folder of its own inside the working folder and goes
// with it.
//
// Threads: everything runs on the caller's thread, the observer included.

#include <atomic>
#include <cstdint>
#include <string>

#include "tasks/backup_task.h"

namespace check {

enum class FindingKind {
  Missing,     // a selected source file the backup does not hold
  Extra,       // a file the backup holds that no selected source file matches
  Different,   // size, last-write time or content differ (the detail says which)
  Unreadable,  // the source or its backup could not be read or decoded (the detail says why)
};

struct Finding {
  FindingKind kind = FindingKind::Missing;
  std::string name;    // the file's name in the backup: root folder name, then the path below it
  std::string detail;  // "size", "time", "content", or why it could not be read
};

class CheckObserver {
 public:
  virtual ~CheckObserver() = default;
  virtual void OnFinding(const Finding& finding) = 0;
  // After each file: the bytes of the selected files looked at so far, of `total`.
  virtual void OnProgress(std::uint64_t done, std::uint64_t total, const std::string& name) = 0;
};

struct CheckOptions {
  bool compare_data = false;
  // Set from another thread (a signal watcher) to end the check at the
  // next file; it then ends as failed, "cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

struct CheckSummary {
  std::uint64_t files = 0;  // selected source files
  std::uint64_t missing = 0;
  std::uint64_t extra = 0;
  std::uint64_t different = 0;
  std::uint64_t unreadable = 0;
  // Selected entries no backup holds by design (sockets, FIFOs, devices,
  // dangling links, pseudo file systems): counted apart, never a difference.
  std::uint64_t skipped_by_design = 0;
  // What stopped the check before it compared anything (no backup, a
  // wrong password, an unreadable archive, a type that cannot be checked).
  std::string error;
};

// The outcome as an exit status: 0 the backup holds every selected file
// unchanged, 1 something is missing, extra or different, 2 the check
// failed or something could not be read.
int CheckExitStatus(const CheckSummary& summary);

// `task` as loaded from its file.
CheckSummary CheckBackup(const tasks::BackupTask& task, const CheckOptions& options,
                         CheckObserver& observer);

}  // namespace check
