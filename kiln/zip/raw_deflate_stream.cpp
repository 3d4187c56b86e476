#include "kiln/zip/raw_deflate_stream.h"

#include <zlib.h>

#include <new>

namespace kiln::zip::pack {

namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;  // negative: no wrapper
constexpr int kMemoryLevel = 9;

}  // namespace

struct RawDeflateStream::State {
  z_stream stream{};
  bool ready = false;
};

RawDeflateStream::RawDeflateStream() : state_(std::make_unique<State>()) {
  state_->ready = deflateInit2(&state_->stream, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                               Z_DEFAULT_STRATEGY) == Z_OK;
  if (!state_->ready) throw std::bad_alloc();
}

RawDeflateStream::~RawDeflateStream() {
  if (state_->ready) deflateEnd(&state_->stream);
}

bool RawDeflateStream::Reset() { return deflateReset(&state_->stream) == Z_OK; }

void RawDeflateStream::SetInput(const std::uint8_t* data, std::size_t length) {
  state_->stream.next_in = const_cast<Bytef*>(data);
  state_->stream.avail_in = static_cast<uInt>(length);
}

RawDeflateStream::Output RawDeflateStream::Produce(std::uint8_t* buffer, std::size_t capacity,
                                                   bool finish) {
  z_stream& z = state_->stream;
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(capacity);
  const int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
  Output out;
  out.bytes = capacity - z.avail_out;
  // Z_BUF_ERROR only says no progress was possible, which a full buffer
  // or an empty input explains; it is not a failure.
  out.ok = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
  out.more = out.ok && (finish ? result != Z_STREAM_END : z.avail_out == 0);
  return out;
}

}  // namespace kiln::zip::pack
