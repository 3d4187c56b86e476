#pragma once
// DiscGzipPipeline: the GZIP pipeline of a disc run (builder, deflater,
// writer) for the per-file mode that compresses every file. The worker
// hands over one file at a time and waits until the pipeline is idle, so
// exactly one file is under way: the writer's thread gives the finished
// compressed stream to the file's completion function (which places it on
// a disc) just before the file closes. A file that fails is listed with
// the other failures and its partial output deleted by the pipeline.
//
// Threads: Start, Compress, TakeFailures and End on the worker; the
// completion function on the writer's thread while the worker waits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiln/gzip/gzip_pipeline.h"
#include "kiln/stream/stage_chain.h"
#include "platform/base/stream.h"

namespace discjob {

class DiscGzipPipeline {
 public:
  // Gets the complete compressed file, rewound.
  using Completion = std::function<void(plat::IStream* compressed)>;

  DiscGzipPipeline() = default;
  ~DiscGzipPipeline();
  DiscGzipPipeline(const DiscGzipPipeline&) = delete;
  DiscGzipPipeline& operator=(const DiscGzipPipeline&) = delete;

  // Prepares and starts the three stages; false with the last error.
  bool Start();
  bool IsRunning() const { return running_; }
  // Compresses `source` into `destination` and waits until the pipeline is
  // idle; `completed` has run by then unless the file failed.
  void Compress(std::uint64_t tag, const std::string& source, const std::string& destination,
                Completion completed);
  // The failures listed since the last call; clears the lists.
  std::vector<kiln::stream::FileFailure> TakeFailures();
  // Ends the pipeline: with `complete` queued files are finished first,
  // otherwise dropped. The failures of the end are kept for TakeFailures.
  void End(bool complete);

 private:
  static void OnProgress(std::uint32_t event, kiln::gzip::GZIPQUEUEITEM* item, void* self);

  kiln::gzip::GZipBuilder builder_;
  kiln::gzip::GZipDeflater deflater_;
  kiln::gzip::GZipWriter writer_;
  bool running_ = false;
  Completion completed_;  // of the file under way
  std::vector<kiln::stream::FileFailure> failures_;
};

}  // namespace discjob
