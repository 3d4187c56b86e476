#pragma once
// The byte images of the ZIP records this archive writer produces, and the
// entry descriptor that carries one entry's header through the chain.
//
// Layout of an archive: per entry a local header (30 bytes, the name, and a
// 20-byte zip64 extra field when one was reserved) followed by the entry's
// data; then the central directory (one record per entry); then, when
// counts, sizes or offsets need it, the zip64 end record and its locator;
// last the end-of-central-directory record. No data descriptors: the local
// header is rewritten in place once the entry's sizes and CRC are known.
//
// zip64: a 32-bit field holding 0xFFFFFFFF (a 16-bit count holding 0xFFFF)
// tells a reader to look for the value in the zip64 records. A value that
// does not fit *or that equals the marker* therefore goes to zip64 --
// writing the marker as a real value would send readers looking for a
// zip64 field that is not there.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace kiln::zip::pack {

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kZip64ExtraSize = 20;
inline constexpr std::size_t kCentralHeaderSize = 46;

inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kEndSize = 22;

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kEndSignature = 0x06054B50;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr std::uint8_t kUnicodePathVersion = 1;

inline constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64CountMarker = 0xFFFF;
// A file larger than this when added gets room for a zip64 extra field in
// its local header: 4 GiB less 4 MiB leaves room for deflate's expansion of
// incompressible data, so a smaller file's sizes always fit in 32 bits.
inline constexpr std::uint64_t kZip64ReserveAbove = 0xFFC00000;

inline constexpr std::uint16_t kVersionNeededDefault = 20;
inline constexpr std::uint16_t kVersionNeededZip64 = 45;
inline constexpr std::uint16_t kVersionMadeBy = 10;
inline constexpr std::uint16_t kFlagUtf8Names = 0x0800;
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// What every item of an entry carries about it. The header image holds the
// CRC so far (the builder refreshes it with every data item); the sizes are
// filled in when the entry is finalised.
struct ZipEntryDescriptor {
  plat::DWORD attributes = 0;             // the source's Windows attributes
  bool zip64_final = false;               // the final sizes need the zip64 extra field
  bool zip64_reserved = false;            // the local header carries a 20-byte extra field
  std::uint64_t size_when_added = 0;      // the source's size when it was opened
  std::array<std::uint8_t, kLocalHeaderSize> local_header{};
  std::array<std::uint8_t, kZip64ExtraSize> zip64_extra{};
  std::uint64_t uncompressed_size = 0;    // bytes read so far
  std::uint64_t compressed_size = 0;      // bytes of entry data produced so far
};

struct LocalHeaderFields {
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodDeflated;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t name_length = 0;
  bool zip64_reserved = false;
  std::uint16_t name_extra_length = 0;  // the Unicode Path extra field after the zip64 one
};

// The Info-ZIP Unicode Path extra field (0x7075, version 1): the CRC-32 of
// `stored_name` -- the name as the header stores it -- then `utf8_name`.
// Readers that know it take the UTF-8 name when the CRC still matches the
// header's name; readers that do not ignore it.
std::string UnicodePathExtra(std::string_view stored_name, std::string_view utf8_name);

// The local header as written when the entry starts: CRC and sizes 0 (the
// sizes 0xFFFFFFFF and version 45 when zip64 is reserved).
std::array<std::uint8_t, kLocalHeaderSize> LocalHeaderImage(const LocalHeaderFields& fields);

std::uint32_t EntryCrc(const ZipEntryDescriptor& entry);
void SetEntryCrc(ZipEntryDescriptor& entry, std::uint32_t crc);
std::uint16_t EntryNameLength(const ZipEntryDescriptor& entry);

// Puts the final sizes into the header image (and, for zip64, into the
// extra image) and sets the final flag. False when the sizes need zip64 but
// the header has no room reserved for it; the images are left alone then.
bool FinalizeEntrySizes(ZipEntryDescriptor& entry);

// The central directory record of a finalised entry.
// The central directory record of a finalised entry; `name_extra` (the
// Unicode Path field, or empty) follows the zip64 extra field.
std::vector<std::uint8_t> CentralDirectoryRecord(const ZipEntryDescriptor& entry,
                                                 std::string_view name,
                                                 std::uint64_t local_header_offset,
                                                 std::string_view name_extra = {});

// What follows the central directory: zip64 end record and locator when
// needed, then the end-of-central-directory record.
std::vector<std::uint8_t> EndOfArchiveRecords(std::uint64_t entries, std::uint64_t directory_size,
                                              std::uint64_t directory_offset);

}  // namespace kiln::zip::pack
