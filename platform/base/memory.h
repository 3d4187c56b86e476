#pragma once
// Committed memory regions for the buffer pools: page-aligned, read/write,
// obtained from the system in one piece and given back in one piece, so a
// pool never touches the general-purpose heap per buffer.

#include <cstddef>
#include <cstdint>

#include "platform/base/result.h"

namespace plat {

inline constexpr std::size_t kPageSize = 4096;

// A read/write region of `bytes` bytes (rounded up to whole pages) starting
// on a page boundary, or why the system refused it (8 for a size no region
// can have).
Result<void*> CommitRegion(std::size_t bytes);

// Gives back a region from CommitRegion; `bytes` is the size asked for.
void ReleaseRegion(void* region, std::size_t bytes);

}  // namespace plat
