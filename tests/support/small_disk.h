#pragma once
// A 1 MiB tmpfs mounted on a folder for disk-full tests. Mounting needs root:
// a test checks Mounted() and skips otherwise. The file system is always
// unmounted when the object goes away.

#include <string>

namespace orvtest {

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Why mounting failed, for the skip message.
  const std::string& Problem() const { return problem_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::string problem_;
  bool mounted_ = false;
};

// Writes a file in `folder` until the disk is full; returns its path.
std::string FillDisk(const std::string& folder);

}  // namespace orvtest
