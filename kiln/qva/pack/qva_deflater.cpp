#include "kiln/qva/pack/qva_deflater.h"

namespace kiln::qva::pack {
namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

}  // namespace

QvaDeflater::QvaDeflater() {
  deflate_ready_ = deflateInit2(&deflate_, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
}

QvaDeflater::~QvaDeflater() {
  // The worker may still hold the deflate stream until the chain stops.
  Stop();
  if (deflate_ready_) deflateEnd(&deflate_);
}

plat::DWORD QvaDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->rollback) stream_in_progress_.reset();
  if (item->no_compress || item->rollback) {
    return ForwardCopy(*item, [](Item& copy) { copy.compressed_size = 0; });
  }
  if (!deflate_ready_) return plat::ERROR_NOT_ENOUGH_MEMORY;
  if (stream_in_progress_ != item->stream_number) BeginStream(item->stream_number);
  return Compress(*item);
}

void QvaDeflater::BeginStream(std::uint64_t stream_number) {
  deflateReset(&deflate_);
  stream_in_progress_ = stream_number;
  compressed_total_ = 0;
  first_output_ = true;
}

// Feeds the item's bytes to the deflate stream and sends on every filled
// output buffer; the last item finishes the stream, and exactly one output
// item -- with data or without -- carries the last flag.
plat::DWORD QvaDeflater::Compress(const Item& item) {
  deflate_.next_in = item.buffer;
  deflate_.avail_in = static_cast<uInt>(item.length);
  const int flush = item.last_chunk ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    deflate_.next_out = out.data();
    deflate_.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&deflate_, flush);
    if (result == Z_STREAM_ERROR) return plat::ERROR_INVALID_PARAMETER;
    const std::uint64_t produced = out.size() - deflate_.avail_out;
    const bool ended = result == Z_STREAM_END;
    const bool filled = deflate_.avail_out == 0;
    if (produced > 0 || ended) {
      compressed_total_ += produced;
      PushChunk(item, std::move(out), produced, std::exchange(first_output_, false), ended,
                [this](Item& chunk) { chunk.compressed_size = compressed_total_; });
    }
    if (ended || (!item.last_chunk && !filled)) return 0;
    // Finishing with room left must end the stream; anything else would
    // loop without progress.
    if (!filled) return plat::ERROR_INVALID_PARAMETER;
  }
}

}  // namespace kiln::qva::pack
