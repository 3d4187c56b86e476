#include "kiln/qve/qve_body_encoder.h"

#include <system_error>

#include "kiln/buffers/little_endian.h"
#include "kiln/stream/stream_io.h"

namespace kiln {
namespace {

template <class Work>
std::future<std::size_t> Run(bool on_helper_thread, Work work) {
  if (on_helper_thread) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      // No thread to be had: the calling thread does the work instead.
    }
  }
  return std::async(std::launch::deferred, work);
}

}  // namespace

QveBodyEncoder::QveBodyEncoder(std::span<const std::unique_ptr<QveChunkCoder>> coders,
                               const BlowfishKey& key, const QveProgressCallback& progress,
                               std::uint64_t total)
    : coders_(coders), key_(key), progress_(progress), total_(total), in_flight_(coders.size()) {}

bool QveBodyEncoder::Encode(plat::IStream& source, plat::IStream& output, QveStreamHeader& header) {
  header.stored_size = 0;
  header.uncompressed_size = 0;
  std::size_t slot = 0;
  for (;; slot = (slot + 1) % coders_.size()) {
    if (!WriteChunk(slot, output, header)) return false;
    std::size_t size = 0;
    if (!ReadStream(source, coders_[slot]->Plain(), kQveMaxChunkSize, size)) return false;
    if (size == 0) break;
    digest_.Update(coders_[slot]->Plain(), size);
    header.uncompressed_size += size;
    Launch(slot, static_cast<std::uint32_t>(size));
  }
  // The slot after the empty one holds the oldest chunk still in flight.
  for (std::size_t i = 1; i <= coders_.size(); ++i) {
    if (!WriteChunk((slot + i) % coders_.size(), output, header)) return false;
  }
  const std::uint8_t terminator[kQveTerminatorSize] = {};
  if (!WriteStream(output, terminator, sizeof terminator)) return false;
  header.stored_size += kQveTerminatorSize;
  header.digest = digest_.Final();
  return true;
}

void QveBodyEncoder::Launch(std::size_t slot, std::uint32_t plain_size) {
  QveChunkCoder* coder = coders_[slot].get();
  const BlowfishKey& key = key_;
  in_flight_[slot].plain_size = plain_size;
  in_flight_[slot].compressed_size = Run(plain_size == kQveMaxChunkSize, [coder, &key, plain_size] {
    return coder->Encode(key, plain_size);
  });
}

bool QveBodyEncoder::WriteChunk(std::size_t slot, plat::IStream& output, QveStreamHeader& header) {
  InFlight& chunk = in_flight_[slot];
  if (!chunk.compressed_size.valid()) return true;
  const std::size_t compressed_size = chunk.compressed_size.get();
  if (compressed_size == 0) {
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    return false;
  }
  std::uint8_t chunk_header[kQveChunkHeaderSize];
  StoreLittleEndian(chunk_header, static_cast<std::uint32_t>(compressed_size));
  StoreLittleEndian(chunk_header + 4, chunk.plain_size);
  if (!WriteStream(output, chunk_header, sizeof chunk_header) ||
      !WriteStream(output, coders_[slot]->Compressed(), compressed_size))
    return false;
  header.stored_size += kQveChunkHeaderSize + compressed_size;
  done_ += chunk.plain_size;
  return ReportProgress();
}

bool QveBodyEncoder::ReportProgress() {
  if (!progress_ || progress_(done_, total_) != 0) return true;
  plat::SetLastError(plat::ERROR_REQUEST_ABORTED);
  return false;
}

}  // namespace kiln
