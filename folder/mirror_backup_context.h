#pragma once
// MirrorBackupContext: the run state of a folder backup -- the run options
// read from the job, the run's rights for what it creates, the archive
// names and the pipelines the callbacks feed.

#include <memory>
#include <string>
#include <vector>

#include "engine/job/backup_context.h"
#include "folder/archive_output.h"
#include "folder/copy_pipeline.h"
#include "folder/gzip_file_pipeline.h"
#include "folder/volume_features.h"
#include "kiln/qve/qve_codec.h"
#include "platform/security/security_attributes.h"

class MirrorBackupContext : public BackupContext {
 public:
  MirrorBackupContext();
  ~MirrorBackupContext() override;

  // Clears the folder job's paths, flags and rights, then initialises the
  // common run state.
  bool InitializeRun() override;
  // Ends what is still running, clears the folder job's state again and
  // releases the common run state.
  bool ReleaseRun(bool success) override;

  bool copy_acls = false;
  bool copy_streams = false;
  bool no_hard_links = false;
  folderjob::VolumeFeatures volume_features;
  // Everything the run creates is owner-only (null: the system default).
  const plat::security::SecurityAttributes* security = nullptr;

  std::string archive_file_name;
  std::string archive_path;
  std::string archive_temp_path;

  folderjob::FileCopyPipeline copy_pipeline;
  std::unique_ptr<folderjob::ArchiveOutput> archive;
  folderjob::GZipFilePipeline gzip_pipeline;  // per-file GZIP (Encryption 2)
  std::unique_ptr<kiln::QveCodec> qve;        // per-file QVE (Encryption 1)
  std::string qve_key;                        // the task's password bytes

  // A fatal error of this run has been reported; later failures of the
  // same run (for example pipeline errors collected at its end) are not
  // reported again.
  bool fatal_reported = false;
  // Files handed to OnFile and their bytes, for the run's summary.
  std::int64_t file_bytes = 0;
  // With reset-archive: the sources handed to the backup without a skip,
  // whose archive marks are cleared once the backup is kept.
  std::vector<std::string> backed_up_sources;

 private:
  void ClearFolderState();
};
