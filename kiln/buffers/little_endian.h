#pragma once
// Little-endian integers in byte buffers, the byte order of every stored
// format the program writes (QVE, GZIP, ...), independent of the host's.

#include <cstddef>
#include <cstdint>

namespace kiln {

template <class T>
void StoreLittleEndian(std::uint8_t* at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <class T>
T LoadLittleEndian(const std::uint8_t* at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(static_cast<T>(at[i]) << (8 * i));
  return value;
}

}  // namespace kiln
