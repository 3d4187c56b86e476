#include "kiln/qva/pack/qva_deflater.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kiln::qva::pack {
namespace {

constexpr int kMemoryLevel = 8;

}  // namespace

QvaDeflater::QvaDeflater() : deflate_(kMemoryLevel, kWholeStreamCapacity, kPartSize) {}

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
      deflate_.DropStream();
      stream_in_progress_.reset();
    }
    code = deflate_.AddCopy(item->buffer, item->length, PendingOf(*item, true, item->last_chunk),
                            Sender(), Stopping());
  } else {
    if (stream_in_progress_ != item->stream_number) {
      stream_in_progress_ = item->stream_number;
      deflate_.BeginStream(false);
    }
    code = deflate_.AddToStream(item->buffer, item->length, item->last_chunk,
                                PendingOf(*item, false, item->last_chunk), Sender(), Stopping());
  }
  if (code == 0) code = deflate_.SendFinished(IsQueueEmpty(), Sender(), Stopping());
  if (code != 0) Forget();
  return code;
}

// The record sent with a block: the item without its buffer, which goes
// back to the pool when the item is done.
QvaDeflater::Pending QvaDeflater::PendingOf(const Item& item, bool copy, bool last) {
  Pending pending{item, copy, last};
  pending.record.buffer = nullptr;
  pending.record.length = 0;
  return pending;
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
  stream_in_progress_.reset();
  stream_sending_.reset();
}

}  // namespace kiln::qva::pack
