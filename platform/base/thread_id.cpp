#include "platform/base/thread_id.h"

#include <unistd.h>

namespace plat {

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(gettid()); }

}  // namespace plat
