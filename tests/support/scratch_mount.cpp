#include "support/scratch_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvtest {

ScratchMount::ScratchMount(const std::string& where, const std::string& type,
                           const std::string& options)
    : path_(where) {
  if (geteuid() != 0) {
    reason_ = "mounting " + type + " needs root";
    return;
  }
  if (mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) {
    reason_ = "cannot make " + path_ + ": " + std::strerror(errno);
    return;
  }
  if (mount(type.c_str(), path_.c_str(), type.c_str(), 0, options.c_str()) != 0) {
    reason_ = "cannot mount " + type + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScratchMount::~ScratchMount() {
  if (mounted_ && umount2(path_.c_str(), 0) != 0) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

}  // namespace orvtest
