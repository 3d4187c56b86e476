#include "kiln/checksum/crc32.h"

#include <zlib.h>

namespace kiln {

std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t previous) {
  if (!data) return previous;
  return static_cast<std::uint32_t>(crc32_z(previous, static_cast<const Bytef*>(data), length));
}

}  // namespace kiln
