#pragma once
// FolderRunContext: the run state of a folder backup -- the run options
// read from the job, the run's rights for what it creates, the facts the
// run's summary needs, and the run's output.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job/backup_context.h"
#include "folder/volume_features.h"
#include "platform/security/security_attributes.h"

namespace folderjob {

class FolderOutput;

class FolderRunContext : public BackupContext {
 public:
  FolderRunContext();
  ~FolderRunContext() override;

  // Clears the folder job's paths, flags and rights, then initialises the
  // common run state. The output stays: it is made before the run opens.
  bool InitializeRun() override;
  // Lets go of the output (which ends whatever it still runs, before the
  // log closes), clears the folder job's state again and releases the
  // common run state.
  bool ReleaseRun(bool success) override;

  bool copy_acls = false;
  bool copy_streams = false;
  bool no_hard_links = false;
  VolumeFeatures volume_features;
  // Everything the run creates is owner-only (null: the system default).
  const plat::security::SecurityAttributes* security = nullptr;

  // What this run writes, chosen once from the task (folder_output.h).
  std::unique_ptr<FolderOutput> output;

  // A fatal error of this run has been reported; later failures of the
  // same run (for example pipeline errors collected at its end) are not
  // reported again.
  bool fatal_reported = false;
  // The bytes of the files handed to the output, for the run's summary.
  std::int64_t file_bytes = 0;
  // With reset-archive: the sources handed to the backup without a skip,
  // whose archive marks are cleared once the backup is kept.
  std::vector<std::string> backed_up_sources;

 private:
  void ClearFolderState();
};

}  // namespace folderjob
