#pragma once
// RunFolder: a run's own working folder, made inside the working folder for
// this run alone and removed with everything in it at the run's end, so
// that runs at the same time never touch each other's catalog or staged
// files.
//
// A run folder ("run-" + six random characters) carries a lock file that
// its run holds while it lives. A run folder whose lock is free belongs to
// a run that ended without removing it (a killed one): the next run
// removes it. Nothing else in the working folder is ever deleted. Runs make
// and clean up run folders under the lock of the working folder's mark, so
// a folder being made is never taken for an abandoned one.

#include <string>

#include "platform/fs/file_lock.h"

class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder() { Remove(); }
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;

  // Removes abandoned run folders, then makes this run's folder inside
  // `working_folder` (which TakeWorkingFolder has accepted and marked).
  // False, with the thread's last error set, when it cannot be made.
  bool Create(const std::string& working_folder);
  // Removes the folder and everything in it, and lets its lock go.
  void Remove();
  // Empty before Create and after Remove.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  plat::fs::FileLock lock_;
};
