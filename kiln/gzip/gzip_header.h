#pragma once
// The fixed parts of a gzip member as this program writes them (RFC 1952):
// a 10-byte header announcing deflate data and a file name, with the
// source's last-write time as local time, and the 8-byte trailer.

#include <array>
#include <cstdint>

#include "kiln/gzip/gzip_queue_item.h"
#include "platform/base/filetime.h"

namespace kiln::gzip {

inline constexpr std::size_t kGZipTrailerSize = 8;

// MTIME: the last-write time as local wall-clock seconds since 1970,
// limited to what the 32-bit field holds.
std::uint32_t GZipModificationTime(plat::FILETIME last_write);

// 1F 8B, method 8, flags FNAME, MTIME, XFL 0, OS 11.
std::array<std::uint8_t, kGZipHeaderSize> GZipHeaderImage(plat::FILETIME last_write);

// CRC-32 and ISIZE (the size modulo 2^32), little-endian.
std::array<std::uint8_t, kGZipTrailerSize> GZipTrailer(std::uint32_t crc32, std::uint64_t size);

}  // namespace kiln::gzip
