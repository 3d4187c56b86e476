#pragma once
// The entries of a file system that are no files: a socket, a FIFO and a
// device. A device node needs root to make, so a link to /dev/null stands
// for one (a source reads what a link points to).

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace orvtest {

// A socket file at `path`: bound, then closed (the file stays behind, as a
// program's socket does after it ended). False when it cannot be made.
inline bool MakeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// "sock", "pipe" and "device" in `folder`; their names, sorted. Empty when
// one of them cannot be made.
inline std::vector<std::string> MakeSpecialFiles(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_symlink("/dev/null", folder / "device", error);
  if (error || !MakeSocketFile(folder / "sock") || ::mkfifo((folder / "pipe").c_str(), 0600) != 0)
    return {};
  return {"device", "pipe", "sock"};
}

}  // namespace orvtest
