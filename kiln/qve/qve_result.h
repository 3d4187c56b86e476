#pragma once
// Results and progress reports of the QVE operations.

#include <cstdint>
#include <functional>

namespace kiln {

inline constexpr int kQveSuccess = 0;
inline constexpr int kQveCancelled = 1;  // the progress callback said stop (decoding)
inline constexpr int kQveFailed = 2;     // I/O, malformed file, (de)compression; cancelled encoding
inline constexpr int kQveDigestMismatch = 3;

// Called after each chunk with the bytes of the current stream done so far
// and the stream's size; returning 0 cancels.
using QveProgressCallback = std::function<int(std::uint64_t done, std::uint64_t total)>;

}  // namespace kiln
