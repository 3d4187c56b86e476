#include "kiln/qva/pack/qva_deflater.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kiln::qva::pack {
namespace {

constexpr int kMemoryLevel = 8;

}  // namespace

// In flight: up to the whole-stream capacity of input (and one block more),
// so two cores have work even when every stream is of the largest size.
QvaDeflater::QvaDeflater() : deflate_(kMemoryLevel, kWholeStreamCapacity) {}

// The worker may still be sending until the chain stops.
QvaDeflater::~QvaDeflater() { Stop(); }

bool QvaDeflater::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  Forget();
  return QvaStage::Prepare(buffer_size, buffer_count, recursive);
}

plat::DWORD QvaDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  plat::DWORD code = 0;
  if (item->no_compress || item->rollback) {
    if (item->rollback) {
      deflate_.Recycle(std::move(staged_));
      stream_in_progress_.reset();
    }
    std::unique_ptr<Block> block = deflate_.NewBlock();
    block->Input().Append(item->buffer, item->length);
    code = Submit(std::move(block), Work::kCopy, Pending{*item, true, item->last_chunk});
  } else {
    code = Stage(*item);
  }
  if (code == 0) code = deflate_.SendFinished(IsQueueEmpty(), Sender(), Stopping());
  if (code != 0) Forget();
  return code;
}

// Gathers the stream's bytes; a block that would overflow goes as a part of
// the stream, and the stream's last chunk submits what is left.
plat::DWORD QvaDeflater::Stage(const Item& item) {
  if (stream_in_progress_ != item.stream_number) {
    stream_in_progress_ = item.stream_number;
    deflate_.Recycle(std::move(staged_));
    parts_submitted_ = false;
    block_capacity_ = kWholeStreamCapacity;
  }
  if (staged_ && staged_->Input().size() + item.length > block_capacity_) {
    if (const plat::DWORD code = SubmitStaged(item, false)) return code;
  }
  if (!staged_) staged_ = deflate_.NewBlock();
  staged_->Input().Append(item.buffer, item.length);
  return item.last_chunk ? SubmitStaged(item, true) : 0;
}

plat::DWORD QvaDeflater::SubmitStaged(const Item& record, bool last) {
  Work work = Work::kWholeStream;
  if (parts_submitted_) {
    work = last ? Work::kLastPart : Work::kNextPart;
  } else if (!last) {
    work = Work::kFirstPart;
  }
  // Once cut, the stream goes on in parts of the part size.
  parts_submitted_ = !last;
  block_capacity_ = kPartSize;
  return Submit(std::move(staged_), work, Pending{record, false, last});
}

plat::DWORD QvaDeflater::Submit(std::unique_ptr<Block> block, Work work, Pending pending) {
  pending.record.buffer = nullptr;
  pending.record.length = 0;
  return deflate_.Submit(std::move(block), work, std::move(pending), Sender(), Stopping());
}

plat::DWORD QvaDeflater::Send(const Pending& pending, const Block& block) {
  if (!block.Ok()) return plat::ERROR_INVALID_PARAMETER;
  if (!pending.copy) return SendCompressed(pending.record, block, pending.last);
  Item item = pending.record;
  const std::span<const std::uint8_t> bytes = block.Output();
  item.buffer = const_cast<std::uint8_t*>(bytes.data());
  item.length = bytes.size();
  return ForwardCopy(item, [](Item& copy) { copy.compressed_size = 0; });
}

// Sends a block of the stream's deflate output in buffers of the next
// stage; exactly one item -- with data or without -- carries the stream's
// last flag, and the stream's first item the first flag.
plat::DWORD QvaDeflater::SendCompressed(const Item& record, const Block& block, bool last) {
  if (stream_sending_ != record.stream_number) {
    stream_sending_ = record.stream_number;
    compressed_total_ = 0;
    first_output_ = true;
  }
  const std::span<const std::uint8_t> bytes = block.Output();
  std::size_t offset = 0;
  do {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    const std::size_t piece = std::min<std::size_t>(out.size(), bytes.size() - offset);
    if (piece > 0) std::memcpy(out.data(), bytes.data() + offset, piece);
    offset += piece;
    compressed_total_ += piece;
    const bool ends = last && offset == bytes.size();
    if (piece > 0 || ends) {
      PushChunk(record, std::move(out), piece, std::exchange(first_output_, false), ends,
                [this](Item& chunk) { chunk.compressed_size = compressed_total_; });
    }
  } while (offset < bytes.size());
  if (last) stream_sending_.reset();
  return 0;
}

// Drops every block in flight and the stream in progress (a stop, a
// failure or a new archive).
void QvaDeflater::Forget() {
  deflate_.Discard();
  deflate_.Recycle(std::move(staged_));
  stream_in_progress_.reset();
  stream_sending_.reset();
  parts_submitted_ = false;
}

}  // namespace kiln::qva::pack
