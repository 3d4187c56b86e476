#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/base/error.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs {

using internal::RetryOnInterrupt;

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

// True when `path` still names the file open as `fd`: a holder may have
// removed it (Discard) while this process waited for its lock.
bool PathNamesOpenFile(const std::string& path, int fd) {
  struct stat open_file {}, named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, Wait wait) {
  for (;;) {
    const int fd = RetryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
    if (fd < 0) return Error::FromErrno("open");
    const int operation = LOCK_EX | (wait == Wait::No ? LOCK_NB : 0);
    if (RetryOnInterrupt([&] { return ::flock(fd, operation); }) != 0) {
      const Error error = errno == EWOULDBLOCK ? Error(ERROR_SHARING_VIOLATION, 0, "flock")
                                               : Error::FromErrno("flock");
      ::close(fd);
      return error;
    }
    if (PathNamesOpenFile(path, fd)) {
      FileLock lock;
      lock.fd_ = fd;
      return lock;
    }
    ::close(fd);  // locked a removed file: take the one the path names now
  }
}

void FileLock::Discard(const std::string& path) {
  if (fd_ < 0) return;
  ::unlink(path.c_str());
  Release();
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace plat::fs
