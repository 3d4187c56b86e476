#include "folder/copy_pipeline.h"

#include <utility>

namespace folderjob {

using namespace kiln::stream;

namespace {
// Copies queued before the worker waits for the reader to take them all: a
// queued copy costs a few hundred bytes, and waiting once per this many
// files costs the overlap of one file in as many.
constexpr std::size_t kMaxQueuedCopies = 256;
}  // namespace

FileCopyPipeline::~FileCopyPipeline() { End(false); }

bool FileCopyPipeline::Start() {
  failures_.clear();
  queued_since_idle_ = 0;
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
    item->replace_folder = request.replace_folder;
  } else {
    item->destination_path = request.destination_path;
  }
  item->copy_streams = request.copy_streams;
  item->copy_dacl = request.copy_acl;
  item->security = request.security;
  if (queued_since_idle_ == kMaxQueuedCopies) {
    reader_.WaitIdle(false, kNoTimeLimit);
    queued_since_idle_ = 0;
  }
  reader_.Push(item);
  ++queued_since_idle_;
}

void FileCopyPipeline::WaitIdle() {
  reader_.WaitIdle(true, kNoTimeLimit);
  queued_since_idle_ = 0;
}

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
