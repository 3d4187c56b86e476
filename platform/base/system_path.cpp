#include "platform/base/system_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

constexpr std::string_view kOpenFolders = "/proc/self/fd/";

bool SystemResolvesOpenFolders() {
  static const bool resolves = ::access(std::string(kOpenFolders).c_str(), X_OK) == 0;
  return resolves;
}

int OpenPiece(int folder_fd, const std::string& piece) {
  int fd;
  do {
    fd = ::openat(folder_fd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `folder` (absolute, of any length) for lookups, one piece shorter
// than PATH_MAX after the other; -1 with errno when a piece fails.
int OpenFolderInPieces(std::string_view folder) {
  int fd = OpenPiece(AT_FDCWD, "/");
  while (fd >= 0) {
    while (folder.starts_with('/')) folder.remove_prefix(1);
    if (folder.empty()) return fd;
    std::size_t length = folder.size();
    if (length >= PATH_MAX) {
      length = folder.rfind('/', PATH_MAX - 1);
      if (length == std::string_view::npos) {
        ::close(fd);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const int next = OpenPiece(fd, std::string(folder.substr(0, length)));
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
    folder.remove_prefix(length);
  }
  return -1;
}

}  // namespace

SystemPath::SystemPath(const char* path) : system_path_(path) {
  if (!path || std::strlen(path) < PATH_MAX || path[0] != '/' || !SystemResolvesOpenFolders())
    return;
  std::string_view entry(path);
  const bool names_folder = entry.ends_with('/');
  while (entry.ends_with('/')) entry.remove_suffix(1);
  const std::size_t slash = entry.rfind('/');
  folder_ = entry.substr(0, slash + 1);
  folder_fd_ = OpenFolderInPieces(entry.substr(0, slash));
  if (folder_fd_ < 0) {
    system_path_ = nullptr;
    return;
  }
  alias_ = std::string(kOpenFolders) + std::to_string(folder_fd_) + "/";
  alias_.append(entry.substr(slash + 1));
  if (names_folder) alias_ += '/';
  system_path_ = alias_.c_str();
}

SystemPath::~SystemPath() {
  if (folder_fd_ >= 0) {
    const int error = errno;
    ::close(folder_fd_);
    errno = error;
  }
}

std::string SystemPath::CallersForm(std::string_view filled_in) const {
  if (alias_.empty()) return std::string(filled_in);
  return folder_ + std::string(filled_in.substr(filled_in.rfind('/') + 1));
}

}  // namespace plat
