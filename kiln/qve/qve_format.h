#pragma once
// The QVE file layout: one source file, its main stream and its named
// streams, each enciphered, compressed in chunks and protected by a digest.
//
//   file header    64 bytes: "BrightwaterlabEncryption", version 1 (32-bit), zeros
//   per stream     stream header (36 bytes), the UTF-16 name with its terminating
//                  zero (the main stream: the terminator only), the chunks, and a
//                  4-byte terminator of value 0
//   stream header  name size in bytes, stored size (chunks + terminator),
//                  uncompressed size, MD5 of the uncompressed bytes
//   chunk          compressed size c (never 0), plain size u (1 .. 4 MiB), then c
//                  bytes: one complete raw deflate stream of the Blowfish-ECB
//                  ciphertext of the u bytes padded to whole cipher blocks
//
// Integers are little-endian. The streams follow one another to the end of
// the file, without a count or an index. Everything here describes bytes
// only; the codec reads and writes them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiln/crypto/blowfish.h"
#include "kiln/crypto/md5.h"

namespace kiln {

inline constexpr std::size_t kQveFileHeaderSize = 64;
inline constexpr std::size_t kQveStreamHeaderSize = 36;
inline constexpr std::size_t kQveChunkHeaderSize = 8;
inline constexpr std::size_t kQveTerminatorSize = 4;
inline constexpr std::uint32_t kQveVersion = 1;

// The most plain bytes one chunk holds, and the size of the buffer its
// compressed form must fit in.
inline constexpr std::uint32_t kQveMaxChunkSize = 0x400000;
inline constexpr std::uint32_t kQveCompressedBufferSize = 0x480000;

// A stream name is ":name:$DATA" with at most 255 characters of name, as
// the file systems that report such names allow; with the terminator that
// bounds the stored name size.
inline constexpr std::size_t kQveMaxStreamNameChars = 255;
inline constexpr std::uint32_t kQveMaxNameSize =
    static_cast<std::uint32_t>((1 + kQveMaxStreamNameChars + 6 + 1) * 2);

// The length a chunk of `size` plain bytes is enciphered and compressed at.
constexpr std::size_t QveCipherLength(std::size_t size) {
  return (size + kBlowfishBlockSize - 1) / kBlowfishBlockSize * kBlowfishBlockSize;
}

std::array<std::uint8_t, kQveFileHeaderSize> QveFileHeader();
// True when the magic and the version match; the reserved bytes are not read.
bool IsQveFileHeader(const std::uint8_t* bytes);

struct QveStreamHeader {
  std::uint32_t name_size = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t uncompressed_size = 0;
  MD5Checksum::Digest digest{};
};

void StoreQveStreamHeader(const QveStreamHeader& header, std::uint8_t* bytes);
QveStreamHeader LoadQveStreamHeader(const std::uint8_t* bytes);

// The stored form of a stream name ("" for the main stream, else
// ":name:$DATA"): UTF-16LE with the terminating zero.
std::string QveStreamNameBytes(std::string_view name);

// Reads a stored name whose size the stream header gave: even, with the
// terminator as its last character and no zero before, and either the main
// stream's empty name or ":name:$DATA" with a name of 1 to 255 characters,
// colons included (the name is what lies between the first colon and the
// final ":$DATA"). False for anything else; `name` is then unspecified.
bool ParseQveStreamName(std::string_view bytes, std::string& name);

}  // namespace kiln
