#include "disc/burn_backup_context.h"

namespace discjob {

BurnBackupContext::BurnBackupContext() = default;

BurnBackupContext::~BurnBackupContext() { ReleaseDiscState(); }

void BurnBackupContext::ReleaseDiscObjects() {
  data_writer.reset();
  recorder.reset();
  recorder_list.reset();
}

// The slots copy the template's settings and the layout refers to it, so
// the layout goes first.
void BurnBackupContext::ReleaseDiscState() {
  ReleaseDiscObjects();
  layout.reset();
  template_image.reset();
  first_media_type = 0;
  media_type_name.clear();
  current_slot = 0;
  disc_count = disc_number = 0;
  file_counter = bytes_read = bytes_written = 0;
  files_on_discs = bytes_on_discs = 0;
  placed_sources.Clear();
}

bool BurnBackupContext::InitializeRun() {
  ReleaseDiscState();
  fatal_reported = disc_left_out = false;
  return BackupContext::InitializeRun();
}

bool BurnBackupContext::ReleaseRun(bool success) {
  ReleaseDiscState();
  recorder_id.clear();
  return BackupContext::ReleaseRun(success);
}

}  // namespace discjob
