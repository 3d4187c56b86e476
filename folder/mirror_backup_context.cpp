/*
 * Resets the folder job's run state at both ends of a run, around the common BackupContext calls.
 */
#include "folder/mirror_backup_context.h"


MirrorBackupContext::MirrorBackupContext() = default;

MirrorBackupContext::~MirrorBackupContext() = default;

void MirrorBackupContext::ClearFolderState() {
  copy_acls = copy_streams = no_hard_links = false;
  security = nullptr;
  volume_features.Clear();
  archive_file_name.clear();
  archive_path.clear();
  archive_temp_path.clear();
  // The password bytes are zeroed before clear, so they do not stay in the string's buffer.
  qve_key.assign(qve_key.size(), '\0');
  qve_key.clear();
  fatal_reported = false;
  backed_up_sources.clear();
}

bool MirrorBackupContext::InitializeRun() {
  ClearFolderState();
  file_bytes = 0;
  return BackupContext::InitializeRun();
}

bool MirrorBackupContext::ReleaseRun(bool success) {
  // Both pipelines end without completing, dropping files under way, before the state is cleared.
  copy_pipeline.End(false);
  gzip_pipeline.End(false);
  archive.reset();
  qve.reset();
  ClearFolderState();
  return BackupContext::ReleaseRun(success);
}
