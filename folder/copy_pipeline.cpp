#include "folder/copy_pipeline.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace folderjob {

using namespace kiln::stream;

namespace {
constexpr std::uint32_t kNoTimeLimit = std::numeric_limits<std::uint32_t>::max();
}  // namespace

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
  item->destination_path = request.destination_path;
  item->copy_streams = request.copy_streams;
  item->copy_dacl = request.copy_acl;
  item->security = request.security;
  reader_.Push(item);
  reader_.WaitIdle(false, kNoTimeLimit);
}

void FileCopyPipeline::WaitIdle() { reader_.WaitIdle(true, kNoTimeLimit); }

void FileCopyPipeline::CollectFailures(FileCopyStage& stage) {
  for (const auto& error : stage.Errors())
    failures_.push_back({error.item ? error.item->source_path : std::string(), error.code});
  stage.ClearErrors();
}

std::vector<CopyFailure> FileCopyPipeline::TakeFailures() {
  CollectFailures(reader_);
  CollectFailures(writer_);
  return std::exchange(failures_, {});
}

void FileCopyPipeline::End(bool complete) {
  if (!running_) return;
  running_ = false;
  if (complete) {
    reader_.Finish();
  } else {
    reader_.Cancel();
  }
  reader_.Stop();
  CollectFailures(reader_);
  CollectFailures(writer_);
  reader_.Cleanup();
  writer_.Cleanup();
}

}  // namespace folderjob
