#include "support/scratch_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

std::string FillDisk(const std::string& folder) {
  const std::string path = folder + "/filler";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return path;
  const std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
         std::fflush(file) == 0) {
  }
  // Whatever the last partial block left free goes too.
  while (std::fwrite(block.data(), 1, 1, file) == 1 && std::fflush(file) == 0) {
  }
  std::fclose(file);
  return path;
}

}  // namespace orvtest
