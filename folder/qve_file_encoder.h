#pragma once
// QveFileEncoder: each file encrypted into its own ".qve" with the task's
// password, on the worker's thread. In a new generation a ".qve" the same
// as the previous generation's is replaced by a further name of that one,
// and a source that cannot be read leaves the previous one in its place,
// so the generation still holds the file as it was last backed up.
//
// Threads: the job's worker only (a cancel from the window's thread stops
// the encoding of a large file part way).

#include <memory>
#include <string>

#include "folder/file_encoder.h"
#include "folder/generation_links.h"
#include "kiln/qve/qve_codec.h"

namespace folderjob {

class QveFileEncoder final : public FileEncoder {
 public:
  QveFileEncoder(FolderRun& run, WriteMode mode);
  ~QveFileEncoder() override;

  plat::HRESULT Start() override;
  plat::HRESULT Encode(const std::string& source, const std::string& output,
                       const std::string& previous) override;
  void WaitIdle() override {}
  plat::HRESULT TakeListedFailures() override { return plat::S_OK; }
  plat::HRESULT End(plat::HRESULT result, bool complete) override;

 private:
  plat::HRESULT EncryptionFailed(const std::string& source, const std::string& encrypted,
                                 const std::string& previous_encrypted);
  plat::HRESULT TakeFromPrevious(const std::string& output, const std::string& previous);

  FolderRun& run_;
  // A mirror's failure names only what failed; a generation's names the
  // source and its encrypted file too.
  const bool names_files_in_failure_;
  GenerationLinks links_;
  std::unique_ptr<kiln::QveCodec> codec_;
  std::string key_;  // the task's password bytes, wiped when the encoder goes
};

}  // namespace folderjob
