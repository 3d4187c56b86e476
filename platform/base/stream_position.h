#pragma once
// The position a Seek asks for, for streams that keep their own position
// (data in memory, a generated image, a file read with positioned reads).

#include <cstdint>

#include "platform/base/stream.h"

namespace plat {

// `distance` from the origin STREAM_SEEK_SET, _CUR (`current`) or _END
// (`size`). False for another origin or a position before the start.
inline bool SeekTarget(std::int64_t distance, std::uint32_t origin, std::uint64_t current,
                       std::uint64_t size, std::uint64_t* target) {
  std::int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: break;
    case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(current); break;
    case STREAM_SEEK_END: base = static_cast<std::int64_t>(size); break;
    default: return false;
  }
  if (base + distance < 0) return false;
  *target = static_cast<std::uint64_t>(base + distance);
  return true;
}

}  // namespace plat
