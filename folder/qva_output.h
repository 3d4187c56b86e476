#pragma once
// QvaOutput: the output of a QVA task (Type 5): one QVA archive per run,
// written by the QVA packer (kiln/qva), encrypted with the task's password
// when the task asks for it. Named streams are stored where the run copies
// them.
//
// Threads: the job's worker; the packer's stages on their own threads.

#include <atomic>
#include <memory>
#include <string>

#include "folder/archive_output.h"

namespace folderjob {

class QvaOutput final : public ArchiveOutput {
 public:
  // An empty password writes an archive without encryption.
  QvaOutput(FolderRun& run, std::string password);
};

// `cancel` as for MakeZipWriter (zip_output.h).
std::unique_ptr<ArchiveWriter> MakeQvaWriter(std::string password,
                                             const std::atomic<bool>& cancel);

}  // namespace folderjob
