#pragma once
// The per-file GZIP pipeline of a folder run (builder, deflater, writer):
// every selected file becomes its own ".gz". Started by OnBeginBackup and
// ended by OnEndBackup; the worker pushes one file at a time and waits only
// until the builder has read it, so compressing and writing one file
// overlaps reading the next.
//
// Each file is written beside its final name "name.gz", under a hidden
// temporary name (plat::OpenFileBeside), and settled once the writer has
// closed it, on the writer's thread: in a generation run, when it is
// identical to the previous generation's "name.gz" it becomes a further
// name of that file (and the temporary file goes); otherwise it replaces
// "name.gz" -- so a mirror's earlier copy stays whole until the new one is
// complete. A settlement that fails is listed with the other failures,
// since it leaves the backup without the file.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder/stage_chain.h"
#include "kiln/gzip/gzip_pipeline.h"
#include "platform/security/security_attributes.h"

class BackupLog;

namespace folderjob {

struct CompressRequest {
  std::uint64_t sequence = 0;
  std::string source_path;
  // The name the settled file gets ("name.gz"), and the previous
  // generation's file it may be linked to ("" for none).
  std::string final_path;
  std::string previous_path;
  bool copy_acl = false;
  bool copy_streams = false;  // the comparison with the previous file includes streams
  const plat::security::SecurityAttributes* security = nullptr;
};

class GZipFilePipeline {
 public:
  GZipFilePipeline() = default;
  ~GZipFilePipeline();
  GZipFilePipeline(const GZipFilePipeline&) = delete;
  GZipFilePipeline& operator=(const GZipFilePipeline&) = delete;

  // Prepares and starts the three stages; false with the last error on
  // failure. Links that cannot be made are noted in `log`.
  bool Start(BackupLog& log);
  bool IsRunning() const { return running_; }
  // Queues one file and waits until the builder has read it.
  void Compress(const CompressRequest& request);
  // Waits until every queued file is written and settled.
  void WaitIdle();
  // The failures listed since the last call; clears the lists.
  std::vector<FileFailure> TakeFailures();
  // Ends the pipeline: with `complete` every queued file is finished first,
  // otherwise the files under way are dropped (and deleted).
  void End(bool complete);

 private:
  struct Settlement {
    std::string source_path;
    std::string final_path;
    std::string previous_path;
    bool copy_streams = false;
    bool copy_acl = false;  // the rights must match too
  };

  static void OnProgress(std::uint32_t event, kiln::gzip::GZIPQUEUEITEM* item, void* self);
  void Settle(std::uint64_t file_tag, const std::string& temporary_path);
  bool LinkToPrevious(const Settlement& file, const std::string& temporary_path);

  kiln::gzip::GZipBuilder builder_;
  kiln::gzip::GZipDeflater deflater_;
  kiln::gzip::GZipWriter writer_;
  BackupLog* log_ = nullptr;
  bool running_ = false;

  std::mutex lock_;  // guards the two fields below (the writer's thread settles)
  // Files of a generation run not settled yet, by file tag. A file that
  // fails is never settled; its entry goes when the pipeline ends.
  std::unordered_map<std::uint64_t, Settlement> unsettled_;
  std::vector<FileFailure> failures_;
};

}  // namespace folderjob
