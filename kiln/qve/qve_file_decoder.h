#pragma once
// Reads the streams of a QVE file (after its file header) as hostile input
// and writes them into a target file: the main stream as its content, each
// named stream as its named stream of the same name. Verify reads and checks
// the same way and keeps nothing: no byte of plain data leaves memory.
//
// Nothing is trusted before it is checked: a stream name must be the main
// stream's empty name or ":name:$DATA" (the name may itself hold colons)
// and may appear only once; a chunk's sizes must lie within the buffers
// (compressed 1 .. 4.5 MiB, plain 1 .. 4 MiB) and within the stream's
// stored size; the chunk must inflate to exactly its recorded size; the
// chunks and terminator must fill the stored size exactly and their plain
// sizes add up to the uncompressed size. No allocation depends on a size
// read from the file, and a file that ends early is malformed. Every
// violation is ERROR_INVALID_DATA.

#include <cstdint>
#include <set>
#include <string>

#include "kiln/crypto/blowfish.h"
#include "kiln/qve/qve_chunk_coder.h"
#include "kiln/qve/qve_format.h"
#include "kiln/qve/qve_result.h"
#include "platform/base/stream.h"
#include "platform/fs/file.h"

namespace kiln {

class QveFileDecoder {
 public:
  QveFileDecoder(QveChunkCoder& coder, const BlowfishKey& key, const QveProgressCallback& progress);

  // Decodes every stream from `qve` (positioned after the file header) to
  // the end of the file into `target`, an existing empty file. Returns a QVE
  // result; the last error says why when it is not kQveSuccess.
  int Decode(plat::fs::FileHandle qve, const std::string& target);
  // Decodes every stream from `qve` as Decode does and drops the plain bytes
  // once they are counted into the digest.
  int Verify(plat::fs::FileHandle qve);

 private:
  // Decode into `target`, or Verify when it is null.
  int DecodeStreams(plat::fs::FileHandle qve, const std::string* target);
  // Reads the next stream header and name; false at a clean end of the file.
  bool ReadStreamStart(QveStreamHeader& header, std::string& name, bool& ended);
  // `output` null: the plain bytes are only checked.
  int DecodeBody(const QveStreamHeader& header, plat::IStream* output);
  // One chunk whose compressed size was read; `remaining` = stored bytes
  // left after that size field.
  int DecodeChunk(std::uint32_t compressed_size, std::uint64_t& remaining, std::uint64_t& written,
                  const QveStreamHeader& header, plat::IStream* output, MD5Checksum& digest);
  // Exactly `size` bytes, or false (ERROR_INVALID_DATA when the file ends).
  bool ReadExactly(void* data, std::size_t size);

  QveChunkCoder& coder_;
  const BlowfishKey& key_;
  const QveProgressCallback& progress_;
  plat::fs::FileHandle qve_ = plat::fs::INVALID_HANDLE_VALUE;
  std::set<std::string> seen_names_;
};

}  // namespace kiln
