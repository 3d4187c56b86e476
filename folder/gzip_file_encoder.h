#pragma once
// GzipFileEncoder: each file compressed into its own ".gz" through the
// per-file GZIP pipeline (gzip_file_pipeline.h), which writes it beside its
// final name and settles it there -- as a further name of the previous
// generation's ".gz" when the two are the same.
//
// Threads: the job's worker; the pipeline's stages on their own threads.

#include "folder/gzip_file_pipeline.h"
#include "folder/pipelined_encoder.h"

namespace folderjob {

class GzipFileEncoder final : public PipelinedEncoder<GZipFilePipeline> {
 public:
  explicit GzipFileEncoder(FolderRun& run) : PipelinedEncoder(run, kSiteGzip) {}

  plat::HRESULT Start() override;
  plat::HRESULT Encode(const std::string& source, const std::string& output,
                       const std::string& previous) override;
};

}  // namespace folderjob
