#include "kiln/qve/qve_file_decoder.h"

#include <array>

#include "kiln/buffers/little_endian.h"
#include "kiln/stream/file_streams.h"
#include "kiln/stream/stream_io.h"

namespace kiln {
namespace {

int Malformed() {
  plat::SetLastError(plat::ERROR_INVALID_DATA);
  return kQveFailed;
}

}  // namespace

QveFileDecoder::QveFileDecoder(QveChunkCoder& coder, const BlowfishKey& key,
                               const QveProgressCallback& progress)
    : coder_(coder), key_(key), progress_(progress) {}

int QveFileDecoder::Decode(plat::fs::FileHandle qve, const std::string& target) {
  return DecodeStreams(qve, &target);
}

int QveFileDecoder::Verify(plat::fs::FileHandle qve) { return DecodeStreams(qve, nullptr); }

int QveFileDecoder::DecodeStreams(plat::fs::FileHandle qve, const std::string* target) {
  qve_ = qve;
  for (;;) {
    QveStreamHeader header;
    std::string name;
    bool ended = false;
    if (!ReadStreamStart(header, name, ended)) return kQveFailed;
    if (ended) return kQveSuccess;
    plat::ComPtr<plat::IStream> output;
    if (target) {
      output = OpenStreamToWrite(*target, name, plat::fs::Access::Write);
      if (!output) return kQveFailed;
    }
    if (const int result = DecodeBody(header, output.Get()); result != kQveSuccess) return result;
  }
}

bool QveFileDecoder::ReadStreamStart(QveStreamHeader& header, std::string& name, bool& ended) {
  std::uint8_t bytes[kQveStreamHeaderSize];
  std::size_t got = 0;
  if (!plat::fs::ReadFile(qve_, bytes, sizeof bytes, &got)) return false;
  ended = got == 0;
  if (ended) return true;
  if (got != sizeof bytes) return Malformed(), false;
  header = LoadQveStreamHeader(bytes);
  if (header.name_size > kQveMaxNameSize) return Malformed(), false;
  std::array<char, kQveMaxNameSize> stored_name;
  if (!ReadExactly(stored_name.data(), header.name_size)) return false;
  if (!ParseQveStreamName({stored_name.data(), header.name_size}, name) ||
      !seen_names_.insert(name).second)
    return Malformed(), false;
  return true;
}

int QveFileDecoder::DecodeBody(const QveStreamHeader& header, plat::IStream* output) {
  MD5Checksum digest;
  std::uint64_t remaining = header.stored_size;
  std::uint64_t written = 0;
  for (;;) {
    std::uint8_t size_field[4];
    if (remaining < sizeof size_field) return Malformed();
    if (!ReadExactly(size_field, sizeof size_field)) return kQveFailed;
    remaining -= sizeof size_field;
    const auto compressed_size = LoadLittleEndian<std::uint32_t>(size_field);
    if (compressed_size == 0) break;
    const int result = DecodeChunk(compressed_size, remaining, written, header, output, digest);
    if (result != kQveSuccess) return result;
  }
  if (remaining != 0 || written != header.uncompressed_size) return Malformed();
  if (digest.Final() != header.digest) {
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    return kQveDigestMismatch;
  }
  return kQveSuccess;
}

int QveFileDecoder::DecodeChunk(std::uint32_t compressed_size, std::uint64_t& remaining,
                                std::uint64_t& written, const QveStreamHeader& header,
                                plat::IStream* output, MD5Checksum& digest) {
  std::uint8_t size_field[4];
  if (compressed_size > kQveCompressedBufferSize ||
      remaining < sizeof size_field + std::uint64_t{compressed_size})
    return Malformed();
  if (!ReadExactly(size_field, sizeof size_field)) return kQveFailed;
  const auto plain_size = LoadLittleEndian<std::uint32_t>(size_field);
  if (plain_size == 0 || plain_size > kQveMaxChunkSize ||
      plain_size > header.uncompressed_size - written)
    return Malformed();
  if (!ReadExactly(coder_.Compressed(), compressed_size)) return kQveFailed;
  if (!coder_.Decode(key_, compressed_size, plain_size)) return Malformed();
  if (output && !WriteStream(*output, coder_.Plain(), plain_size)) return kQveFailed;
  digest.Update(coder_.Plain(), plain_size);
  written += plain_size;
  remaining -= sizeof size_field + compressed_size;
  if (progress_ && progress_(written, header.uncompressed_size) == 0) {
    plat::SetLastError(plat::ERROR_REQUEST_ABORTED);
    return kQveCancelled;
  }
  return kQveSuccess;
}

bool QveFileDecoder::ReadExactly(void* data, std::size_t size) {
  std::size_t got = 0;
  if (!plat::fs::ReadFile(qve_, data, size, &got)) return false;
  if (got != size) return Malformed(), false;
  return true;
}

}  // namespace kiln
