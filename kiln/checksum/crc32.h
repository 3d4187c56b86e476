#pragma once
// CRC-32 as ZIP and gzip define it (reflected polynomial 0xEDB88320, register
// inverted before and after each call), so that successive calls over
// consecutive blocks give the CRC of the whole:
//   Crc32Update(b, nb, Crc32Update(a, na, 0)) == CRC-32 of a followed by b.
// zlib computes it; its values equal those of the one-byte table routine.

#include <cstddef>
#include <cstdint>

namespace kiln {

// Absent data leaves the previous CRC unchanged.
std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t previous);

}  // namespace kiln
