#pragma once
// How many buffers of a pool are free right now: takes them all and gives
// them back. Used after a chain has stopped to see that every buffer is home.

#include <cstdint>
#include <vector>

#include "kiln/buffers/buffer_manager.h"

namespace orvtest {

inline std::uint64_t CountFreeBuffers(kiln::BufferManager& pool) {
  std::vector<std::uint8_t*> taken;
  std::uint8_t* buffer = nullptr;
  while (pool.AcquireBuffer(buffer)) taken.push_back(buffer);
  for (std::uint8_t* b : taken) pool.ReturnBuffer(b);
  return taken.size();
}

}  // namespace orvtest
