#pragma once
// The file copy pipeline of a folder run: FileCopyReader then
// FileCopyWriter, started by OnBeginBackup and finished by OnEndBackup.
// The worker queues one file after the other without waiting for them, so
// walking, reading and writing overlap; it waits only when kMaxQueuedCopies
// are queued (memory stays bounded however fast the walk is) and before a
// folder takes its times (WaitIdle), since every file written into it
// would move them again. A copy that fails shows up later in TakeFailures.
//
// Failures of both stages are collected by TakeFailures (stage_chain.h).

#include <string>
#include <vector>

#include "kiln/stream/file_copy_reader.h"
#include "kiln/stream/file_copy_writer.h"
#include "folder/stage_chain.h"
#include "platform/security/security_attributes.h"

namespace folderjob {

struct CopyRequest {
  std::uint64_t sequence = 0;
  std::string source_path;
  std::string destination_path;
  // Written beside destination_path, which it replaces only once complete
  // (a mirror's earlier copy is never lost to a failed update).
  bool replace_when_complete = false;
  // With replace_when_complete: a folder in its place (the copy of a source
  // folder that became a file) is replaced as well, and goes.
  bool replace_folder = false;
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
  // Queues one copy; waits first for the queue to empty when it is full.
  void Copy(const CopyRequest& request);
  // Waits until every queued copy is done (the chain is idle).
  void WaitIdle();
  // The failures listed since the last call, oldest first; clears the lists.
  std::vector<FileFailure> TakeFailures();
  // Ends the pipeline: with `complete` every queued copy is finished first,
  // otherwise the copies under way are dropped. Failures stay readable.
  void End(bool complete);

 private:
  kiln::stream::FileCopyReader reader_;
  kiln::stream::FileCopyWriter writer_;
  std::vector<FileFailure> failures_;
  std::size_t queued_since_idle_ = 0;
  bool running_ = false;
};

}  // namespace folderjob
