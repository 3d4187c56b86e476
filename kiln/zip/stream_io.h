#pragma once
// Small helpers for the ZIP stages' stream calls: a write that counts only
// when every byte went out, and the code a failed call left behind.

#include <cstddef>
#include <cstdint>

#include "platform/base/error.h"
#include "platform/base/stream.h"

namespace kiln::zip::pack {

inline bool WriteAll(plat::IStream& stream, const void* data, std::size_t length) {
  std::uint32_t written = 0;
  return plat::SUCCEEDED(stream.Write(data, static_cast<std::uint32_t>(length), &written)) &&
         written == length;
}

// The thread's last error, or `fallback` when a call failed without one.
inline plat::DWORD LastErrorOr(plat::DWORD fallback) {
  const plat::DWORD code = plat::GetLastError();
  return code != 0 ? code : fallback;
}

}  // namespace kiln::zip::pack
