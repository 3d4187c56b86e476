#include "kiln/gzip/gzip_deflater.h"

#include <new>

namespace kiln::gzip {
namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

}  // namespace

GZipDeflater::GZipDeflater() {
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

GZipDeflater::~GZipDeflater() {
  Stop();
  deflateEnd(&stream_);
}

plat::DWORD GZipDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (file_tag_ != item->file_tag) {
    file_tag_ = item->file_tag;
    file_failed_ = false;
    compressed_total_ = 0;
    deflateReset(&stream_);
  }
  if (file_failed_) return 0;
  stream_.next_in = item->buffer;
  stream_.avail_in = static_cast<uInt>(item->length);
  const int flush = item->last_chunk ? Z_FINISH : Z_NO_FLUSH;
  for (bool first = item->first_chunk;;) {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return 0;
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream_, flush);
    if (result == Z_STREAM_ERROR) {
      file_failed_ = true;
      return plat::ERROR_INVALID_PARAMETER;
    }
    const std::uint64_t produced = out.size() - stream_.avail_out;
    const bool ends = result == Z_STREAM_END;
    compressed_total_ += produced;
    if (produced > 0 || ends) {
      Item* chunk = MakeChunk(*item, std::move(out), produced, first, ends);
      chunk->compressed_size = compressed_total_;
      first = false;
      // The writer must hold the file's only reference when it closes it.
      if (ends) item->destination_stream.Reset();
      PushDownstream(chunk);
    }
    const bool input_taken = flush == Z_NO_FLUSH && stream_.avail_out != 0;
    if (ends || input_taken || IsStopping()) return 0;
  }
}

}  // namespace kiln::gzip
