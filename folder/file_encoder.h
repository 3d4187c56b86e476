#pragma once
// FileEncoder: how a mirror or generation run writes each file -- a plain
// copy, a QVE file or a GZIP file, as the task's Encryption says, chosen
// once per run by MakeFileEncoder. The output names the file's place and
// the previous generation's file; the encoder adds its suffix (".qve",
// ".gz"), writes the file and, where it is unchanged, makes it a further
// name of the previous one instead.
//
// Threads: the job's worker calls everything. An encoder with a pipeline
// queues the file and returns; what fails later is listed and taken by
// TakeListedFailures, WaitIdle or End.

#include <memory>
#include <string>

#include "platform/base/error.h"

namespace folderjob {

class FolderRun;

// Where the output writes a file: over the mirror's earlier copy, which
// stays whole until the new one replaces it, or into a new generation
// folder, which holds no earlier copy.
enum class WriteMode { kReplaceEarlierCopy, kIntoNewGeneration };

class FileEncoder {
 public:
  virtual ~FileEncoder() = default;

  // Prepares the run's encoding; a negative result has been reported.
  virtual plat::HRESULT Start() = 0;
  // `source` written as `output` plus the encoder's suffix; `previous` is
  // the same file (without suffix) in the previous generation when it may
  // be linked to, else "". A negative result ends the run.
  virtual plat::HRESULT Encode(const std::string& source, const std::string& output,
                               const std::string& previous) = 0;
  // Waits until every file handed over is written (a folder is about to
  // take its times, which a later write would move).
  virtual void WaitIdle() = 0;
  // Meets the failures listed so far by the encoder's own threads.
  virtual plat::HRESULT TakeListedFailures() = 0;
  // Ends the run's encoding: with `complete` the files under way are
  // completed, else dropped. The result, or a failure met while ending.
  virtual plat::HRESULT End(plat::HRESULT result, bool complete) = 0;
};

std::unique_ptr<FileEncoder> MakeFileEncoder(FolderRun& run, WriteMode mode);

}  // namespace folderjob
