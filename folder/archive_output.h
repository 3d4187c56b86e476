#pragma once
// The archive a ZIP (type 4) or QVA (type 5) run writes, behind one face:
// opened by OnBeginBackup, fed by OnEnterDirectory and OnFile, finished and
// closed by OnEndBackup. Until it is published the archive is written
// under its unfinished name (mirror_paths.h); only a finished archive that
// its run decides to keep takes its final name, anything else is deleted
// together with its temporary file. Finishing and publishing are two steps
// so that a cancel that comes while the archive is being finished still
// takes it back (engine/job/backup_context.h, BeginPublishing).

#include <atomic>
#include <memory>
#include <string>

#include "platform/security/security_attributes.h"

namespace folderjob {

class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;
  // Creates the archive and its temporary file and starts the pipeline;
  // false with the last error set.
  virtual bool Open(const std::string& archive_path, const std::string& temporary_path,
                    const plat::security::SecurityAttributes* security) = 0;
  // A folder or a file; false with the last error set. After a false,
  // IsLost tells whether the source was left out (the archive goes on) or
  // the archive itself failed.
  virtual bool AddFile(const std::string& source_path, const std::string& entry_name,
                       bool include_streams) = 0;
  // The archive failed (a write, a compression error, a stop) and has been
  // deleted: the run cannot go on.
  virtual bool IsLost() const = 0;
  // Completes the archive under its unfinished name: every entry written,
  // the index or directory and the end records appended. False with the
  // last error set when it could not be (the archive is then deleted).
  virtual bool Finish() = 0;
  // Lets go of the archive: a finished one takes its final name when
  // `publish`, any other is deleted. True when it was published.
  virtual bool Close(bool publish) = 0;
};

// `cancel` (the run's cancel flag, which outlives the archive) is looked at
// while a file is added, so that a cancel ends even a large entry at once.
std::unique_ptr<ArchiveOutput> MakeZipOutput(const std::atomic<bool>& cancel);
// An empty password writes an archive without encryption.
std::unique_ptr<ArchiveOutput> MakeQvaOutput(std::string password, const std::atomic<bool>& cancel);

}  // namespace folderjob
