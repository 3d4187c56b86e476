#pragma once
// ZipOutput: the output of a ZIP task (Type 4): one ZIP archive per run,
// written by the ZIP pipeline (kiln/zip). Named streams are not stored.
//
// Threads: the job's worker; the pipeline's stages on their own threads.

#include <atomic>
#include <memory>

#include "folder/archive_output.h"

namespace folderjob {

class ZipOutput final : public ArchiveOutput {
 public:
  explicit ZipOutput(FolderRun& run);
};

// `cancel` (the run's cancel flag, which outlives the writer) is looked at
// while a file is added, so that a cancel ends even a large entry at once.
std::unique_ptr<ArchiveWriter> MakeZipWriter(const std::atomic<bool>& cancel);

}  // namespace folderjob
