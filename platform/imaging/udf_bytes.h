#pragma once
// Little-endian field writers for on-disc structures. Every multi-byte
// integer in a UDF volume is little-endian; the callers pass the descriptor
// buffer and the field's byte offset.

#include <cstddef>
#include <cstdint>

namespace plat::imaging::udf {

inline void PutU8(std::uint8_t* d, std::size_t offset, std::uint8_t value) { d[offset] = value; }

inline void PutU16(std::uint8_t* d, std::size_t offset, std::uint16_t value) {
  d[offset] = static_cast<std::uint8_t>(value);
  d[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::uint8_t* d, std::size_t offset, std::uint32_t value) {
  PutU16(d, offset, static_cast<std::uint16_t>(value));
  PutU16(d, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void PutU64(std::uint8_t* d, std::size_t offset, std::uint64_t value) {
  PutU32(d, offset, static_cast<std::uint32_t>(value));
  PutU32(d, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace plat::imaging::udf
