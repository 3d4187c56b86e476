#pragma once
// The QVA archive layout, shared by the pack and unpack pipelines and by
// anything that lists or checks an archive.
//
//   data area   per entry: file marker, then per stream a data marker and
//               the stream's stored data (raw deflate, Blowfish ECB over it
//               when encrypted, zero-padded to whole blocks)
//   index       per entry: file record + entry name, then per stream a
//               stream record + stream name (none for the main stream)
//   trailer     the last 36 bytes: where the index starts, the password
//               check and the entry and stream counts
//
// Every integer is little-endian; each magic is "QVA" followed by a kind
// byte. Records are decoded field by field, never overlaid on raw bytes, so
// the decoders below are the only place that knows the byte offsets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/filetime.h"

namespace kiln::qva {

inline constexpr std::uint32_t kFileMarkerMagic = 0x01415651;
inline constexpr std::uint32_t kDataMarkerMagic = 0x02415651;
inline constexpr std::uint32_t kFileRecordMagic = 0x03415651;
inline constexpr std::uint32_t kStreamRecordMagic = 0x04415651;
inline constexpr std::uint32_t kTrailerMagic = 0x05415651;
inline constexpr std::uint16_t kFormatVersion = 0x0100;

inline constexpr std::size_t kMarkerSize = 8;
inline constexpr std::size_t kRecordSize = 48;
inline constexpr std::size_t kTrailerSize = 36;

// Stream record flags.
inline constexpr std::uint16_t kStreamCompressed = 0x1;
inline constexpr std::uint16_t kStreamEncrypted = 0x2;

// Bit of the file record's folder flag (the folder bit of the attributes
// moved down to bit 0).
inline constexpr std::uint16_t kEntryIsFolder = 0x1;

struct QvaFileRecord {
  std::uint16_t folder_flag = 0;
  std::uint16_t stream_count = 0;
  std::uint64_t marker_offset = 0;  // of the entry's file marker
  std::uint16_t name_length = 0;
  std::uint32_t attributes = 0;
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;

  bool IsFolder() const { return (folder_flag & kEntryIsFolder) != 0; }
};

struct QvaStreamRecord {
  std::uint16_t flags = 0;
  std::uint16_t name_length = 0;  // 0 for the main stream
  std::uint32_t crc32 = 0;        // of the uncompressed bytes
  std::uint64_t uncompressed_size = 0;
  std::uint64_t compressed_size = 0;  // deflate output
  std::uint64_t stored_size = 0;      // after encryption; 0 when not encrypted
  std::uint64_t data_offset = 0;      // of the data marker

  bool IsCompressed() const { return (flags & kStreamCompressed) != 0; }
  bool IsEncrypted() const { return (flags & kStreamEncrypted) != 0; }
};

struct QvaTrailer {
  std::uint16_t version = kFormatVersion;
  std::uint64_t index_offset = 0;
  std::uint32_t password_check = 0;  // CRC-32 of the password bytes, 0 without
  std::uint64_t file_count = 0;      // entries: files and folders
  std::uint64_t stream_count = 0;
};

using MarkerBytes = std::array<std::uint8_t, kMarkerSize>;
using RecordBytes = std::array<std::uint8_t, kRecordSize>;
using TrailerBytes = std::array<std::uint8_t, kTrailerSize>;

MarkerBytes EncodeMarker(std::uint32_t magic);
bool IsMarker(const std::uint8_t* bytes, std::uint32_t magic);

RecordBytes EncodeFileRecord(const QvaFileRecord& record);
RecordBytes EncodeStreamRecord(const QvaStreamRecord& record);
TrailerBytes EncodeTrailer(const QvaTrailer& trailer);
// False when the bytes do not start with the record's magic.
bool DecodeFileRecord(const std::uint8_t* bytes, QvaFileRecord& record);
bool DecodeStreamRecord(const std::uint8_t* bytes, QvaStreamRecord& record);
bool DecodeTrailer(const std::uint8_t* bytes, QvaTrailer& trailer);

// Bytes of stored data that follow the stream's data marker: the stored
// size when encrypted, else the compressed size when compressed, else the
// uncompressed size.
std::uint64_t StoredDataSize(const QvaStreamRecord& record);
// What decryption must leave of the stored data: the deflate output of a
// compressed stream, the plain bytes of one that is not.
std::uint64_t DecryptedDataSize(const QvaStreamRecord& record);

// Whether a stream record read from an archive describes data a reader can
// take on trust: known flags only; encrypted data in whole cipher blocks and
// no shorter than what decryption must leave; and marker plus data inside
// the data area, which ends where the index begins.
bool IsStreamRecordSound(const QvaStreamRecord& record, std::uint64_t index_offset);

// The trailer's password check: CRC-32 of the password bytes, 0 for none.
std::uint32_t PasswordCheck(std::string_view password);

// CRC-32 (ISO 3309, reflected) continued over `length` more bytes.
std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace kiln::qva
