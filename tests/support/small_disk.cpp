#include "support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orvtest {

SmallDisk::SmallDisk(const std::string& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  if (geteuid() != 0) {
    problem_ = "mounting a small tmpfs needs root";
    return;
  }
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1M") != 0) {
    problem_ = std::string("mount tmpfs failed: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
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
