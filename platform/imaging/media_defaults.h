#pragma once
// Image defaults for a blank medium: how many 2048-byte blocks it takes and
// the ECC block size its recorder pads the session to.

#include <cstdint>

namespace plat::imaging {

// Physical media types, numbered as recorders report them.
inline constexpr int kMediaCdR = 2;
inline constexpr int kMediaCdRw = 3;
inline constexpr int kMediaDvdRam = 5;
inline constexpr int kMediaDvdPlusR = 6;
inline constexpr int kMediaDvdPlusRw = 7;
inline constexpr int kMediaDvdPlusRDualLayer = 8;
inline constexpr int kMediaDvdDashR = 9;
inline constexpr int kMediaDvdDashRw = 10;
inline constexpr int kMediaDvdDashRDualLayer = 11;
inline constexpr int kMediaDvdPlusRwDualLayer = 13;
inline constexpr int kMediaBdR = 18;
inline constexpr int kMediaBdRe = 19;

struct MediaDefaults {
  std::int32_t free_blocks = 0;
  std::uint32_t ecc_blocks = 1;
};

// Defaults for a blank medium of `physical_type`; false for a type without
// a known capacity.
bool DefaultsForMediaType(int physical_type, MediaDefaults* defaults);

// The ECC block of a medium type: 16 for DVD, 32 for BD, 1 otherwise.
std::uint32_t EccBlocksForMediaType(int physical_type);

}  // namespace plat::imaging
