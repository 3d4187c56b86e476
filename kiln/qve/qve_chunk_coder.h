#pragma once
// One QVE chunk in either direction: plain bytes enciphered (Blowfish ECB)
// and compressed as one complete raw deflate stream, and back. A chunk is
// always whole in memory, so libdeflate's whole-buffer deflate (level 6)
// and inflate do the work; its output is ordinary raw deflate.
//
// Each coder owns the buffers of one chunk in flight: the plain buffer of
// 4 MiB and the compressed buffer of 4.5 MiB. A codec keeps several so
// that chunks can be encoded side by side.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kiln/crypto/blowfish.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace kiln {

class QveChunkCoder {
 public:
  // Allocates both buffers and the (de)compressor; throws std::bad_alloc.
  QveChunkCoder();
  ~QveChunkCoder();
  QveChunkCoder(const QveChunkCoder&) = delete;
  QveChunkCoder& operator=(const QveChunkCoder&) = delete;

  // kQveMaxChunkSize bytes.
  std::uint8_t* Plain() { return plain_.get(); }
  // kQveCompressedBufferSize bytes.
  std::uint8_t* Compressed() { return compressed_.get(); }

  // Enciphers the first `size` plain bytes (1 .. 4 MiB, padded with zeros
  // to whole cipher blocks) in place and compresses them into Compressed().
  // Returns the compressed size, or 0 when it would not fit the buffer.
  std::size_t Encode(const BlowfishKey& key, std::size_t size);

  // Inflates the first `compressed_size` bytes of Compressed() into Plain()
  // and deciphers them. False unless those bytes are exactly one complete
  // raw deflate stream that gives QveCipherLength(plain_size) bytes
  // (plain_size 1 .. 4 MiB).
  bool Decode(const BlowfishKey& key, std::size_t compressed_size, std::uint32_t plain_size);

 private:
  struct Deleter {
    void operator()(libdeflate_compressor* compressor) const;
    void operator()(libdeflate_decompressor* decompressor) const;
  };

  std::unique_ptr<std::uint8_t[]> plain_;
  std::unique_ptr<std::uint8_t[]> compressed_;
  std::unique_ptr<libdeflate_compressor, Deleter> compressor_;
  std::unique_ptr<libdeflate_decompressor, Deleter> decompressor_;
};

}  // namespace kiln
