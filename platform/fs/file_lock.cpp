#include "platform/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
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

Result<FileLock> FileLock::Acquire(const std::string& path, Wait wait) {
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
  FileLock lock;
  lock.fd_ = fd;
  return lock;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace plat::fs
