#pragma once
// A small file system mounted for one test (ramfs: no xattrs and no ACLs;
// tmpfs with a size: a disk that fills up). Mounting needs root: when it
// cannot be done, Mounted() is false and Reason() says why, for GTEST_SKIP.
// The destructor always unmounts and removes the mount point.

#include <string>

namespace orvtest {

class ScratchMount {
 public:
  // Mounts `type` with `options` at a new folder `where`.
  ScratchMount(const std::string& where, const std::string& type, const std::string& options = "");
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
  std::string reason_;
  bool mounted_ = false;
};

}  // namespace orvtest

// Skips the current test when `mount` could not be made.
#define ORVTEST_REQUIRE_MOUNT(mount) \
  if (!(mount).Mounted()) GTEST_SKIP() << (mount).Reason()
