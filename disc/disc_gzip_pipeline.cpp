/*
 * Sends one file at a time through the GZIP builder, deflater and writer stages, and hands each
 * finished compressed stream to that file's completion function. Compress stores the completion
 * and queues an item whose callback is the static OnProgress with this as user data. It then
 * blocks until the builder is idle and clears the completion, so a later event finds none.
 */
#include "disc/disc_gzip_pipeline.h"

#include <utility>

namespace discjob {

// Destruction while running drops any queued files; End returns at once when not running.
DiscGzipPipeline::~DiscGzipPipeline() { End(false); }

bool DiscGzipPipeline::Start() {
  failures_.clear();
  if (!kiln::gzip::PrepareGZipPipeline(builder_, deflater_, writer_)) return false;
  running_ = builder_.Start();
  return running_;
}

void DiscGzipPipeline::Compress(std::uint64_t tag, const std::string& source,
                                const std::string& destination, Completion completed) {
  completed_ = std::move(completed);
  kiln::gzip::GZIPQUEUEITEM* item = builder_.CreateItem();
  item->file_tag = tag;
  item->source_path = source;
  item->destination_path = destination;
  item->callback = &DiscGzipPipeline::OnProgress;
  item->user_data = this;
  builder_.Push(item);
  builder_.WaitIdle(true, kiln::stream::kNoTimeLimit);
  completed_ = nullptr;
}

void DiscGzipPipeline::OnProgress(std::uint32_t event, kiln::gzip::GZIPQUEUEITEM* item,
                                  void* self) {
  auto& pipeline = *static_cast<DiscGzipPipeline*>(self);
  if (event != kiln::stream::kProgressBeforeClose || !pipeline.completed_ ||
      !item->destination_stream)
    return;
  plat::IStream* compressed = item->destination_stream.Get();
  // Rewound so the completion reads the compressed data from its first byte.
  compressed->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  pipeline.completed_(compressed);
}

std::vector<kiln::stream::FileFailure> DiscGzipPipeline::TakeFailures() {
  kiln::stream::CollectFailures(failures_, builder_, deflater_, writer_);
  return std::exchange(failures_, {});
}

void DiscGzipPipeline::End(bool complete) {
  if (!running_) return;
  running_ = false;
  kiln::stream::EndChain(complete, failures_, builder_, deflater_, writer_);
}

}  // namespace discjob
