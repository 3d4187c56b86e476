// Stored passwords come from hand-editable task files: any text must
// unscramble to a password or to nothing, without reading past the block.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tasks/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stored(reinterpret_cast<const char*>(data), size);
  const std::string password = tasks::UnscramblePassword(stored, 0x5A37C2910E6BF438ull);
  if (password.size() > 3 * tasks::kMaxPasswordUnits) __builtin_trap();
  return 0;
}
