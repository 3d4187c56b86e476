#pragma once
// The number the system gives the calling thread, as logs name a worker.

#include <cstdint>

namespace plat {

// The kernel's id of the calling thread (the value `ps -L` shows).
std::uint32_t CurrentThreadId();

}  // namespace plat
