#include "kiln/gzip/gzip_header.h"

#include <algorithm>

#include "kiln/buffers/little_endian.h"

namespace kiln::gzip {
namespace {

constexpr std::uint8_t kMethodDeflate = 8;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kOsNtfs = 11;

}  // namespace

std::uint32_t GZipModificationTime(plat::FILETIME last_write) {
  const auto seconds =
      static_cast<std::int64_t>(plat::ToLocalFileTime(last_write) / plat::kFileTimeTicksPerSecond) -
      plat::kUnixEpochInFileTimeSeconds;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, 0xFFFFFFFF));
}

std::array<std::uint8_t, kGZipHeaderSize> GZipHeaderImage(plat::FILETIME last_write) {
  std::array<std::uint8_t, kGZipHeaderSize> header = {0x1F, 0x8B, kMethodDeflate, kFlagName};
  StoreLittleEndian(header.data() + 4, GZipModificationTime(last_write));
  header[8] = 0;  // XFL
  header[9] = kOsNtfs;
  return header;
}

std::array<std::uint8_t, kGZipTrailerSize> GZipTrailer(std::uint32_t crc32, std::uint64_t size) {
  std::array<std::uint8_t, kGZipTrailerSize> trailer{};
  StoreLittleEndian(trailer.data(), crc32);
  StoreLittleEndian(trailer.data() + 4, static_cast<std::uint32_t>(size));
  return trailer;
}

}  // namespace kiln::gzip
