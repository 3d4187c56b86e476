#pragma once
// Internal to platform/: a path in the form the system calls take it.
//
// The kernel refuses a path of PATH_MAX (4096) bytes or more with
// ENAMETOOLONG, although a file system holds entries at any depth. Such an
// absolute path is reached through its folder, opened piece by piece (each
// piece shorter than PATH_MAX, relative to the one before), and handed to
// the system as "/proc/self/fd/N/<last component>", which the kernel
// resolves through that open folder. Shorter paths pass unchanged, at the
// cost of measuring them.
//
//   const SystemPath system_path(path);
//   if (!system_path) return Fail();     // the long path's folder cannot be reached
//   unlink(system_path.get());
//
// A system without /proc refuses long paths as before (ENAMETOOLONG).

#include <string>
#include <string_view>

namespace plat {

class SystemPath {
 public:
  explicit SystemPath(const char* path);
  explicit SystemPath(const std::string& path) : SystemPath(path.c_str()) {}
  // A short path is handed on as it is: the text must outlive this object.
  explicit SystemPath(std::string&&) = delete;
  ~SystemPath();
  SystemPath(const SystemPath&) = delete;
  SystemPath& operator=(const SystemPath&) = delete;

  // The path to give the system: null for a null path, and when the
  // folder of a long path could not be opened (errno then says why).
  const char* get() const { return system_path_; }
  explicit operator bool() const { return system_path_ != nullptr; }
  // The path the system made of get() by filling in its last component (a
  // unique name, as mkstemp makes it), in the caller's own form.
  std::string CallersForm(std::string_view filled_in) const;

 private:
  const char* system_path_ = nullptr;
  std::string folder_;  // the caller's folder of a long path, with its "/"
  std::string alias_;   // "/proc/self/fd/N/name" for a long path
  int folder_fd_ = -1;
};

}  // namespace plat
