#pragma once
// A raw deflate stream (no zlib or gzip wrapper) as ZIP entries hold it:
// zlib at level 6, a 15-bit window and memory level 9, default strategy.
// Input is given piece by piece; output goes into the caller's buffers.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kiln::zip::pack {

class RawDeflateStream {
 public:
  RawDeflateStream();
  ~RawDeflateStream();
  RawDeflateStream(const RawDeflateStream&) = delete;
  RawDeflateStream& operator=(const RawDeflateStream&) = delete;

  // Starts a new stream (the next entry). False on a stream error.
  bool Reset();
  // The bytes the next Produce calls compress; the caller keeps them alive
  // until Produce has taken them all.
  void SetInput(const std::uint8_t* data, std::size_t length);

  struct Output {
    bool ok = false;        // false: the stream failed
    std::size_t bytes = 0;  // produced into the buffer
    bool more = false;      // the buffer was filled: call again with a new one
  };
  // Compresses the pending input into `buffer`; with `finish`, also ends
  // the stream (the final block) once all input is taken.
  Output Produce(std::uint8_t* buffer, std::size_t capacity, bool finish);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kiln::zip::pack
