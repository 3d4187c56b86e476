#pragma once
// The file copy pipeline of a folder run: FileCopyReader then
// FileCopyWriter, started by OnBeginBackup and finished by OnEndBackup.
// The worker pushes one file at a time and waits only until the reader has
// taken it, so reading the next source overlaps writing the last one.
//
// Failures of both stages are collected by TakeFailures with the source
// path of the failed file; a write failure (disk full, I/O error) may
// therefore surface one or more files after the file it belongs to.

#include <string>
#include <vector>

#include "kiln/stream/file_copy_reader.h"
#include "kiln/stream/file_copy_writer.h"
#include "platform/security/security_attributes.h"

namespace folderjob {

struct CopyFailure {
  std::string source_path;
  plat::DWORD code = 0;
};

struct CopyRequest {
  std::uint64_t sequence = 0;
  std::string source_path;
  std::string destination_path;
  bool copy_streams = false;
  bool copy_acl = false;
  const plat::security::SecurityAttributes* security = nullptr;
};

class FileCopyPipeline {
 public:
  FileCopyPipeline() = default;
  ~FileCopyPipeline();
  FileCopyPipeline(const FileCopyPipeline&) = delete;
  FileCopyPipeline& operator=(const FileCopyPipeline&) = delete;

  // Prepares and starts both stages; false with the last error on failure.
  bool Start();
  bool IsRunning() const { return running_; }
  // Queues one copy and waits until the reader has taken it.
  void Copy(const CopyRequest& request);
  // Waits until every queued copy is done (the chain is idle).
  void WaitIdle();
  // The failures listed since the last call, oldest first; clears the lists.
  std::vector<CopyFailure> TakeFailures();
  // Ends the pipeline: with `complete` every queued copy is finished first,
  // otherwise the copies under way are dropped. Failures stay readable.
  void End(bool complete);

 private:
  void CollectFailures(kiln::stream::FileCopyStage& stage);

  kiln::stream::FileCopyReader reader_;
  kiln::stream::FileCopyWriter writer_;
  std::vector<CopyFailure> failures_;
  bool running_ = false;
};

}  // namespace folderjob
