#pragma once
// The Blowfish block cipher (16 rounds, 64-bit blocks, the standard key
// schedule), used in electronic codebook mode only: every 8-byte block is
// enciphered by itself. QVE files, QVA archives and the stored task
// passwords build on it.
//
// Each block is read as two big-endian 32-bit halves (bytes 0-3 the left,
// 4-7 the right) and written back the same way, so results match the
// published Blowfish test vectors byte for byte.
//
// Length errors are thrown as std::length_error ("Incorrect key length",
// "Incorrect buffer length"); callers prevent them by padding their data to
// whole blocks and refusing empty passwords.

#include <cstddef>
#include <cstdint>

namespace kiln {

inline constexpr std::size_t kBlowfishBlockSize = 8;
inline constexpr std::size_t kBlowfishMaxKeyLength = 56;

// The expanded key, filled by SetKey.
struct BlowfishKey {
  // The caller's initial value, twice, kept for chaining modes; the ECB
  // operations here do not read it.
  std::uint32_t initial_value[2];
  std::uint32_t saved_initial_value[2];
  std::uint32_t p[18];
  std::uint32_t s[4][256];
};

// Expands `length` key bytes (only the first 56 count) into `key`; the
// initial value's high 32 bits become the left word. Throws on length 0.
void SetKey(BlowfishKey& key, const std::uint8_t* bytes, std::size_t length,
            std::uint64_t initial_value = 0);

// Encipher / decipher `length` bytes in place. Throw, before touching a
// byte, when the length is 0 or not a multiple of 8.
void EncryptBlocks(const BlowfishKey& key, std::uint8_t* buffer, std::size_t length);
void DecryptBlocks(const BlowfishKey& key, std::uint8_t* buffer, std::size_t length);
// Deciphers `source` into `destination`; the two must not overlap.
void DecryptBlocksTo(const BlowfishKey& key, const std::uint8_t* source, std::uint8_t* destination,
                     std::size_t length);

}  // namespace kiln
