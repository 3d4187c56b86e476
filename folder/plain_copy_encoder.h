#pragma once
// PlainCopyEncoder: each file copied as it is, through the file copy
// pipeline (copy_pipeline.h). Over a mirror's earlier copy the new copy is
// written beside it and replaces it once complete; in a new generation an
// unchanged file becomes a further name of the previous generation's.
//
// Threads: the job's worker; the pipeline's stages on their own threads.

#include "folder/copy_pipeline.h"
#include "folder/generation_links.h"
#include "folder/pipelined_encoder.h"

namespace folderjob {

class PlainCopyEncoder final : public PipelinedEncoder<FileCopyPipeline> {
 public:
  PlainCopyEncoder(FolderRun& run, WriteMode mode);

  plat::HRESULT Start() override;
  plat::HRESULT Encode(const std::string& source, const std::string& output,
                       const std::string& previous) override;
  plat::HRESULT End(plat::HRESULT result, bool complete) override;

 private:
  plat::HRESULT Copy(const std::string& source, const std::string& output);

  const bool replaces_earlier_copy_;
  GenerationLinks links_;
};

}  // namespace folderjob
