/*
 * Resets the folder job's state before the common run initialisation, and again on release once
 * the output is gone.
 */
#include "folder/folder_run_context.h"

#include "folder/folder_output.h"

namespace folderjob {

FolderRunContext::FolderRunContext() = default;

FolderRunContext::~FolderRunContext() = default;

void FolderRunContext::ClearFolderState() {
  copy_acls = copy_streams = no_hard_links = false;
  security = nullptr;
  volume_features.Clear();
  fatal_reported = false;
  backed_up_sources.clear();
}

bool FolderRunContext::InitializeRun() {
  ClearFolderState();
  // Cleared only here, not in ReleaseRun, so the total stays readable after release.
  file_bytes = 0;
  return BackupContext::InitializeRun();
}

bool FolderRunContext::ReleaseRun(bool success) {
  output.reset();
  ClearFolderState();
  return BackupContext::ReleaseRun(success);
}

}  // namespace folderjob
