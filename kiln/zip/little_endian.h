#pragma once
// Little-endian integers in byte images of the ZIP records: every integer
// in the format is stored least significant byte first, whatever the host.

#include <cstddef>
#include <cstdint>

namespace kiln::zip::pack {

inline void PutLittleEndian(std::uint8_t* at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutU16(std::uint8_t* at, std::uint16_t value) { PutLittleEndian(at, value, 2); }
inline void PutU32(std::uint8_t* at, std::uint32_t value) { PutLittleEndian(at, value, 4); }
inline void PutU64(std::uint8_t* at, std::uint64_t value) { PutLittleEndian(at, value, 8); }

inline std::uint64_t GetLittleEndian(const std::uint8_t* at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | at[i];
  return value;
}
inline std::uint16_t GetU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(GetLittleEndian(at, 2));
}
inline std::uint32_t GetU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(GetLittleEndian(at, 4));
}

}  // namespace kiln::zip::pack
