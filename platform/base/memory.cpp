#include "platform/base/memory.h"

#include <sys/mman.h>

#include "platform/base/error.h"

namespace plat {
namespace {

std::size_t RoundUpToPages(std::size_t bytes) {
  return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

}  // namespace

Result<void*> CommitRegion(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kPageSize) return Error(ERROR_NOT_ENOUGH_MEMORY, 0, "mmap");
  void* region = mmap(nullptr, RoundUpToPages(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return Error::FromErrno("mmap");
  return region;
}

void ReleaseRegion(void* region, std::size_t bytes) {
  if (region) munmap(region, RoundUpToPages(bytes));
}

}  // namespace plat
