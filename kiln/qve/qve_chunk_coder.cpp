#include "kiln/qve/qve_chunk_coder.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

#include "kiln/qve/qve_format.h"

namespace kiln {
namespace {

constexpr int kDeflateLevel = 6;

template <class T>
T* Allocated(T* object) {
  if (!object) throw std::bad_alloc();
  return object;
}

}  // namespace

void QveChunkCoder::Deleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

void QveChunkCoder::Deleter::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

QveChunkCoder::QveChunkCoder()
    : plain_(std::make_unique_for_overwrite<std::uint8_t[]>(kQveMaxChunkSize)),
      compressed_(std::make_unique_for_overwrite<std::uint8_t[]>(kQveCompressedBufferSize)),
      compressor_(Allocated(libdeflate_alloc_compressor(kDeflateLevel))),
      decompressor_(Allocated(libdeflate_alloc_decompressor())) {}

QveChunkCoder::~QveChunkCoder() = default;

std::size_t QveChunkCoder::Encode(const BlowfishKey& key, std::size_t size) {
  const std::size_t length = QveCipherLength(size);
  // The padding is not significant to a reader; zeros keep the output
  // reproducible.
  std::memset(plain_.get() + size, 0, length - size);
  EncryptBlocks(key, plain_.get(), length);
  return libdeflate_deflate_compress(compressor_.get(), plain_.get(), length, compressed_.get(),
                                     kQveCompressedBufferSize);
}

bool QveChunkCoder::Decode(const BlowfishKey& key, std::size_t compressed_size,
                           std::uint32_t plain_size) {
  if (compressed_size == 0 || compressed_size > kQveCompressedBufferSize || plain_size == 0 ||
      plain_size > kQveMaxChunkSize)
    return false;
  const std::size_t length = QveCipherLength(plain_size);
  std::size_t consumed = 0, produced = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor_.get(), compressed_.get(), compressed_size,
                                       plain_.get(), length, &consumed, &produced);
  if (result != LIBDEFLATE_SUCCESS || consumed != compressed_size || produced != length)
    return false;
  DecryptBlocks(key, plain_.get(), length);
  return true;
}

}  // namespace kiln
