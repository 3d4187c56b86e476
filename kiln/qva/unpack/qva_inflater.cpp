#include "kiln/qva/unpack/qva_inflater.h"

namespace kiln::qva::unpack {
namespace {

constexpr int kRawWindowBits = -15;

}  // namespace

QvaInflater::QvaInflater() { inflate_ready_ = inflateInit2(&inflate_, kRawWindowBits) == Z_OK; }

QvaInflater::~QvaInflater() {
  // The worker may still hold the inflate stream until the chain stops.
  Stop();
  if (inflate_ready_) inflateEnd(&inflate_);
}

plat::DWORD QvaInflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->entry_end) return ForwardCopy(*item);
  if (stream_in_progress_ != item->stream_number) BeginStream(item->stream_number);
  if (failed_) return 0;
  if (item->no_inflate) return ForwardCopy(*item);
  const plat::DWORD code = inflate_ready_ ? Inflate(*item) : plat::ERROR_NOT_ENOUGH_MEMORY;
  failed_ = code != 0;
  return code;
}

void QvaInflater::BeginStream(std::uint64_t stream_number) {
  inflateReset(&inflate_);
  stream_in_progress_ = stream_number;
  produced_ = 0;
  first_output_ = true;
  ended_ = false;
  last_sent_ = false;
  failed_ = false;
}

// Inflates the item's bytes into as many writer buffers as they fill; the
// output that ends the deflate stream within the stream's last item carries
// the last flag. Bytes after the end of the deflate stream are ignored.
plat::DWORD QvaInflater::Inflate(const Item& item) {
  inflate_.next_in = item.buffer;
  inflate_.avail_in = static_cast<uInt>(item.length);
  bool more = !ended_ && item.length > 0;
  while (more) {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    inflate_.next_out = out.data();
    inflate_.avail_out = static_cast<uInt>(out.size());
    const uInt input_before = inflate_.avail_in;
    const int result = inflate(&inflate_, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      return plat::ERROR_INVALID_PARAMETER;
    }
    const std::uint64_t produced = out.size() - inflate_.avail_out;
    produced_ += produced;
    if (produced_ > item.stream_record.uncompressed_size) return plat::ERROR_INVALID_DATA;
    ended_ = result == Z_STREAM_END;
    if (produced > 0) {
      last_sent_ = ended_ && item.last_chunk;
      PushChunk(item, std::move(out), produced, std::exchange(first_output_, false), last_sent_);
    }
    const bool progress = produced > 0 || inflate_.avail_in != input_before;
    more = !ended_ && progress && (inflate_.avail_out == 0 || inflate_.avail_in > 0);
  }
  return item.last_chunk ? EndStream(item) : 0;
}

plat::DWORD QvaInflater::EndStream(const Item& item) {
  if (!ended_) return plat::ERROR_INVALID_DATA;
  if (last_sent_) return 0;
  PooledBuffer out = AcquireOutputBuffer();
  if (!out) return plat::ERROR_REQUEST_ABORTED;
  PushChunk(item, std::move(out), 0, std::exchange(first_output_, false), true);
  return 0;
}

}  // namespace kiln::qva::unpack
