#pragma once
// PipelinedEncoder: the part the encoders share whose files go through a
// pipeline (the copy and the GZIP pipelines): waiting for it, taking what
// it listed as failed, and ending it. Failures end the run at `site`.
//
// Threads: the job's worker only (the pipeline's stages list on theirs).

#include "folder/file_encoder.h"
#include "folder/folder_run.h"

namespace folderjob {

template <class Pipeline>
class PipelinedEncoder : public FileEncoder {
 public:
  void WaitIdle() override {
    if (pipeline_.IsRunning()) pipeline_.WaitIdle();
  }
  plat::HRESULT TakeListedFailures() override {
    if (!pipeline_.IsRunning()) return plat::S_OK;
    return run_.TakeFailures(pipeline_.TakeFailures(), site_);
  }
  plat::HRESULT End(plat::HRESULT result, bool complete) override {
    if (!pipeline_.IsRunning()) return result;
    pipeline_.End(complete);
    if (plat::FAILED(run_.TakeFailures(pipeline_.TakeFailures(), site_))) return plat::E_FAIL;
    return result;
  }

 protected:
  PipelinedEncoder(FolderRun& run, int site) : run_(run), site_(site) {}

  FolderRun& run_;
  Pipeline pipeline_;

 private:
  const int site_;
};

}  // namespace folderjob
