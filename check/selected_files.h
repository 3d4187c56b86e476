#pragma once
// The files a run of a task would take today, found by the task's file
// selection in an executing pass that backs nothing up.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/filetime.h"
#include "tasks/backup_task.h"

namespace check {

struct SelectedFile {
  std::string source_path;
  std::string folder_name;  // the root's folder name in the backup
  std::string path;         // below the root, beginning with "/"
  std::uint64_t size = 0;
  plat::FILETIME last_write = 0;
};

struct Selection {
  std::vector<SelectedFile> files;  // in the order of the walk
  // Source folders that could not be read (a missing root included): what
  // lies in them is neither known to be backed up nor to be missing.
  std::vector<std::string> unread_folders;
  // What no backup holds by design although the selection lets it through:
  // sockets, FIFOs and devices, links with nothing behind them, folders of
  // pseudo file systems. They are neither compared nor missing.
  std::uint64_t skipped_by_design = 0;
};

// Walks `task`'s sources with the rules a run uses; `run_folder` holds the
// pass's catalog. False with `error` set when the pass failed (a pattern
// that does not compile, the catalog).
// `cancel` (may be null) ends the pass early, as a failure.
bool SelectFiles(const tasks::BackupTask& task, const std::string& run_folder,
                 const std::atomic<bool>* cancel, Selection& selection, std::string& error);

}  // namespace check
