#include "folder/copy_pipeline.h"

#include <utility>

namespace folderjob {

using namespace kiln::stream;

FileCopyPipeline::~FileCopyPipeline() { End(false); }

bool FileCopyPipeline::Start() {
  failures_.clear();
  if (!reader_.Prepare(kFileCopyReaderBufferSize, kFileCopyReaderBufferCount, false) ||
      !writer_.Prepare(kFileCopyWriterBufferSize, kFileCopyWriterBufferCount, false))
    return false;
  reader_.Connect(&writer_);
  running_ = reader_.Start();
  return running_;
}

void FileCopyPipeline::Copy(const CopyRequest& request) {
  FILECOPYQUEUEITEM* item = reader_.CreateItem();
  item->file_tag = request.sequence;
  item->source_path = request.source_path;
  if (request.replace_when_complete) {
    item->final_path = request.destination_path;
  } else {
    item->destination_path = request.destination_path;
  }
  item->copy_streams = request.copy_streams;
  item->copy_dacl = request.copy_acl;
  item->security = request.security;
  reader_.Push(item);
  reader_.WaitIdle(false, kNoTimeLimit);
}

void FileCopyPipeline::WaitIdle() { reader_.WaitIdle(true, kNoTimeLimit); }

std::vector<FileFailure> FileCopyPipeline::TakeFailures() {
  CollectFailures(failures_, reader_, writer_);
  return std::exchange(failures_, {});
}

void FileCopyPipeline::End(bool complete) {
  if (!running_) return;
  running_ = false;
  EndChain(complete, failures_, reader_, writer_);
}

}  // namespace folderjob
