#pragma once
// Compresses a small entry in one piece: its bytes are gathered in a
// staging buffer and deflated with one whole-buffer call (libdeflate, level
// 6), which is several times faster than streaming them through zlib. The
// result is one complete raw deflate stream, the same format as the
// streamed one, so readers cannot tell the difference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kiln::zip::pack {

class WholeEntryCompressor {
 public:
  // Entries of up to `capacity` bytes fit; the buffers are committed on
  // first use only.
  explicit WholeEntryCompressor(std::size_t capacity);
  ~WholeEntryCompressor();
  WholeEntryCompressor(const WholeEntryCompressor&) = delete;
  WholeEntryCompressor& operator=(const WholeEntryCompressor&) = delete;

  std::size_t Capacity() const { return capacity_; }
  void Clear() { staged_ = 0; }
  // False (nothing taken) when the bytes would not fit.
  bool Append(const std::uint8_t* data, std::size_t length);
  std::span<const std::uint8_t> Staged() const { return {input_.get(), staged_}; }
  // The staged bytes as one raw deflate stream (valid until the next call).
  std::span<const std::uint8_t> Compress();

 private:
  struct Compressor;
  std::size_t capacity_;
  std::size_t staged_ = 0;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<std::uint8_t[]> output_;
  std::size_t output_capacity_ = 0;
  std::unique_ptr<Compressor> compressor_;
};

}  // namespace kiln::zip::pack
