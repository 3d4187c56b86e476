#include "no_access_override.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace orvtest {
namespace {

bool DropAccessOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective &= ~mask;
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool RunWithoutAccessOverride(const std::function<void()>& body) {
  bool dropped = false;
  std::thread worker([&] {
    dropped = DropAccessOverrides();
    if (dropped) body();
  });
  worker.join();
  return dropped;
}

}  // namespace orvtest
