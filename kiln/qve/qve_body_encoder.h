#pragma once
// The body of one stream of a QVE file -- its chunks and the terminator --
// encoded from a source stream, with the sizes and digest that its stream
// header records.
//
// The calling thread reads, digests and writes, always in chunk order. A
// full chunk is enciphered and compressed on a helper thread while the next
// one is read, one chunk in flight per coder; a short chunk (the source's
// last) is done on the calling thread, as there is nothing left to overlap
// it with. The bytes written do not depend on the number of coders.

#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "kiln/crypto/blowfish.h"
#include "kiln/crypto/md5.h"
#include "kiln/qve/qve_chunk_coder.h"
#include "kiln/qve/qve_format.h"
#include "kiln/qve/qve_result.h"
#include "platform/base/stream.h"

namespace kiln {

class QveBodyEncoder {
 public:
  // `total` is the source's size, reported with the progress.
  QveBodyEncoder(std::span<const std::unique_ptr<QveChunkCoder>> coders, const BlowfishKey& key,
                 const QveProgressCallback& progress, std::uint64_t total);
  // Waits for chunks still in flight after a failure.
  ~QveBodyEncoder() = default;

  // Reads `source` to its end and writes the body at the output's position;
  // fills the header's stored size, uncompressed size and digest. False with
  // the last error after a read, write or compression failure or a cancel
  // (ERROR_REQUEST_ABORTED).
  bool Encode(plat::IStream& source, plat::IStream& output, QveStreamHeader& header);

 private:
  struct InFlight {
    std::future<std::size_t> compressed_size;
    std::uint32_t plain_size = 0;
  };

  void Launch(std::size_t slot, std::uint32_t plain_size);
  // Writes the chunk in `slot`, if there is one, once it is compressed.
  bool WriteChunk(std::size_t slot, plat::IStream& output, QveStreamHeader& header);
  bool ReportProgress();

  std::span<const std::unique_ptr<QveChunkCoder>> coders_;
  const BlowfishKey& key_;
  const QveProgressCallback& progress_;
  const std::uint64_t total_;
  std::uint64_t done_ = 0;
  MD5Checksum digest_;
  std::vector<InFlight> in_flight_;
};

}  // namespace kiln
