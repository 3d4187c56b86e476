#include "kiln/crypto/blowfish.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "kiln/crypto/blowfish_tables.h"

namespace kiln {
namespace {

// Blocks enciphered side by side in the bulk loop. One block is a chain of
// 16 dependent rounds of table loads; interleaving independent blocks lets
// the processor overlap those loads. Four still fits the x86-64 registers.
constexpr std::size_t kLanes = 4;

std::uint32_t LoadBigEndian(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

void StoreBigEndian(std::uint32_t word, std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  std::memcpy(bytes, &word, sizeof word);
}

inline std::uint32_t Feistel(const BlowfishKey& key, std::uint32_t x) {
  return ((key.s[0][x >> 24] + key.s[1][(x >> 16) & 0xFF]) ^ key.s[2][(x >> 8) & 0xFF]) +
         key.s[3][x & 0xFF];
}

// The 16 rounds on kCount independent blocks, given as their left and right
// halves and replaced by the result. Deciphering is the same network with
// the P-array read backwards. Written without the per-round swap: the odd
// rounds update the right half, the even ones the left.
template <bool kDecrypt, std::size_t kCount>
inline void CipherLanes(const BlowfishKey& key, std::uint32_t (&left)[kCount],
                        std::uint32_t (&right)[kCount]) {
  const auto subkey = [&key](std::size_t i) { return key.p[kDecrypt ? 17 - i : i]; };
  for (std::size_t lane = 0; lane < kCount; ++lane) left[lane] ^= subkey(0);
#pragma GCC unroll 8
  for (std::size_t round = 1; round < 17; round += 2) {
    for (std::size_t lane = 0; lane < kCount; ++lane) {
      right[lane] ^= Feistel(key, left[lane]) ^ subkey(round);
    }
    for (std::size_t lane = 0; lane < kCount; ++lane) {
      left[lane] ^= Feistel(key, right[lane]) ^ subkey(round + 1);
    }
  }
  for (std::size_t lane = 0; lane < kCount; ++lane) {
    right[lane] ^= subkey(17);
    std::swap(left[lane], right[lane]);
  }
}

template <bool kDecrypt, std::size_t kCount>
inline void CipherGroup(const BlowfishKey& key, const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t left[kCount];
  std::uint32_t right[kCount];
  for (std::size_t lane = 0; lane < kCount; ++lane) {
    left[lane] = LoadBigEndian(in + lane * kBlowfishBlockSize);
    right[lane] = LoadBigEndian(in + lane * kBlowfishBlockSize + 4);
  }
  CipherLanes<kDecrypt>(key, left, right);
  for (std::size_t lane = 0; lane < kCount; ++lane) {
    StoreBigEndian(left[lane], out + lane * kBlowfishBlockSize);
    StoreBigEndian(right[lane], out + lane * kBlowfishBlockSize + 4);
  }
}

// Whole groups of kLanes blocks first, then the remaining single blocks.
// `in` and `out` are either the same buffer or do not overlap.
template <bool kDecrypt>
void CipherBlocks(const BlowfishKey& key, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t length) {
  if (length == 0 || length % kBlowfishBlockSize != 0) {
    throw std::length_error("Incorrect buffer length");
  }
  constexpr std::size_t kGroupBytes = kLanes * kBlowfishBlockSize;
  std::size_t offset = 0;
  for (; offset + kGroupBytes <= length; offset += kGroupBytes) {
    CipherGroup<kDecrypt, kLanes>(key, in + offset, out + offset);
  }
  for (; offset < length; offset += kBlowfishBlockSize) {
    CipherGroup<kDecrypt, 1>(key, in + offset, out + offset);
  }
}

}  // namespace

void SetKey(BlowfishKey& key, const std::uint8_t* bytes, std::size_t length,
            std::uint64_t initial_value) {
  if (length == 0) throw std::length_error("Incorrect key length");
  length = std::min(length, kBlowfishMaxKeyLength);

  key.initial_value[0] = key.saved_initial_value[0] = static_cast<std::uint32_t>(initial_value >> 32);
  key.initial_value[1] = key.saved_initial_value[1] = static_cast<std::uint32_t>(initial_value);
  std::memcpy(key.p, blowfish_tables::kInitialP, sizeof key.p);
  std::memcpy(key.s, blowfish_tables::kInitialS, sizeof key.s);

  // The key bytes, cycled from the start, as big-endian words into the P-array.
  std::size_t next = 0;
  for (std::uint32_t& subkey : key.p) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      word = (word << 8) | bytes[next];
      next = (next + 1) % length;
    }
    subkey ^= word;
  }

  // Enciphering a running block, starting from zero, replaces the subkeys two
  // words at a time: the P-array, then the S-boxes in order (521 blocks).
  std::uint32_t left[1] = {0};
  std::uint32_t right[1] = {0};
  const auto replace = [&](std::uint32_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 2) {
      CipherLanes<false>(key, left, right);
      words[i] = left[0];
      words[i + 1] = right[0];
    }
  };
  replace(key.p, 18);
  for (auto& box : key.s) replace(box, 256);
}

void EncryptBlocks(const BlowfishKey& key, std::uint8_t* buffer, std::size_t length) {
  CipherBlocks<false>(key, buffer, buffer, length);
}

void DecryptBlocks(const BlowfishKey& key, std::uint8_t* buffer, std::size_t length) {
  CipherBlocks<true>(key, buffer, buffer, length);
}

void DecryptBlocksTo(const BlowfishKey& key, const std::uint8_t* source, std::uint8_t* destination,
                     std::size_t length) {
  CipherBlocks<true>(key, source, destination, length);
}

}  // namespace kiln
