#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/base/error.h"
#include "platform/base/system_path.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs {
namespace {

using internal::Fail;
using internal::RetryOnInterrupt;

// A single read or write moves at most this much (the kernel's own limit).
constexpr std::size_t kMaxTransfer = 0x7ffff000;

int AccessFlags(Access access) {
  switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

int DispositionFlags(Disposition disposition) {
  switch (disposition) {
    case Disposition::CreateNew: return O_CREAT | O_EXCL;
    case Disposition::CreateAlways:
    case Disposition::OpenAlways: return O_CREAT;
    case Disposition::OpenExisting:
    case Disposition::TruncateExisting: return 0;
  }
  return 0;
}

bool Truncates(Disposition disposition) {
  return disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
}

// The lock that stands for the sharing mode, or 0 for none.
int ShareLock(Access access, Share share) {
  if (share == Share::ReadWrite) return 0;
  if (share == Share::Read && access == Access::Read) return LOCK_SH;
  return LOCK_EX;
}

// Sets the last error for a failed open(), with the codes a Windows caller
// expects where the plain errno mapping differs.
void SetOpenError(int error, Disposition disposition) {
  if (error == EISDIR) {
    SetLastErrorWithErrno(ERROR_ACCESS_DENIED, error);
  } else if (error == ENOENT && (DispositionFlags(disposition) & O_CREAT)) {
    SetLastErrorWithErrno(ERROR_PATH_NOT_FOUND, error);
  } else if (error == EEXIST) {
    SetLastErrorWithErrno(ERROR_FILE_EXISTS, error);
  } else if (error == EWOULDBLOCK) {  // a lease held by another program
    SetLastErrorWithErrno(ERROR_SHARING_VIOLATION, error);
  } else if (error == ENXIO) {  // a socket, or a device without its hardware
    SetLastErrorWithErrno(ERROR_CANT_ACCESS_FILE, error);
  } else {
    errno = error;
    SetLastErrorFromErrno();
  }
}

// `path` relative to `folder` (AT_FDCWD: the path alone); `flags` takes
// the flags the descriptor was opened with.
int OpenDescriptor(int folder, const std::string& path, int& flags, std::uint32_t mode) {
  const SystemPath system_path(path);
  if (!system_path) return -1;
  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again below.
  flags |= O_CLOEXEC | O_NONBLOCK;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    const int fd = RetryOnInterrupt(
        [&] { return openat(folder, system_path.get(), flags | O_NOATIME, mode); });
    if (fd >= 0) flags |= O_NOATIME;
    if (fd >= 0 || errno != EPERM) return fd;  // O_NOATIME needs ownership
  }
  return RetryOnInterrupt([&] { return openat(folder, system_path.get(), flags, mode); });
}

// Only regular files and folders are opened: a socket, FIFO or device has
// no content to back up and reading one could block or have side effects.
// The look is a full one, so that a caller who needs the file's details
// takes them from here rather than asking again.
bool CheckOpenedType(int fd, struct statx& st) {
  if (!internal::StatOf(internal::FileRef::Of(fd), st)) return false;
  if (S_ISREG(st.stx_mode) || S_ISDIR(st.stx_mode)) return true;
  return internal::FailNotRegular(st.stx_mode);
}

// The open flags are known, so they are set back without asking for them.
bool ClearNonBlocking(int fd, int open_flags) {
  return fcntl(fd, F_SETFL, open_flags & ~O_NONBLOCK) == 0 || Fail();
}

bool TakeShareLock(int fd, int lock) {
  if (lock == 0 || RetryOnInterrupt([&] { return flock(fd, lock | LOCK_NB); }) == 0) return true;
  if (errno == EWOULDBLOCK) return Fail(ERROR_SHARING_VIOLATION);
  return true;  // a file system without flock: nothing to respect
}

// A file that is empty already -- a new one above all -- is not truncated:
// on ext4 a truncation to zero makes the close write the file's new data out
// at once (its guard for files replaced by rewriting), which costs a new
// file dearly and gives it nothing. The size is read under the share lock.
bool EmptyFile(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail();
  if (st.st_size > 0 && ftruncate(fd, 0) != 0) return Fail();
  return internal::RemoveUserAttributes(internal::FileRef::Of(fd));
}

}  // namespace

namespace internal {

void AdviseReading(int fd, std::uint32_t flags) {
  if (flags & (FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_NO_BUFFERING))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  else if (flags & FILE_FLAG_RANDOM_ACCESS)
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

int OpenPrepared(const std::string& path, Access access, Share share,
                 const security::SecurityAttributes* security, Disposition disposition,
                 struct statx& st) {
  if (Truncates(disposition) && access == Access::Read) {  // emptying needs write access
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int open_flags = AccessFlags(access) | DispositionFlags(disposition);
  const int fd = OpenDescriptor(AT_FDCWD, path, open_flags, security::FileModeOf(security));
  if (fd < 0) {
    SetOpenError(errno, disposition);
    return INVALID_HANDLE_VALUE;
  }
  ScopedHandle handle(fd);
  if (!CheckOpenedType(fd, st) || !ClearNonBlocking(fd, open_flags) ||
      !TakeShareLock(fd, ShareLock(access, share)))
    return INVALID_HANDLE_VALUE;
  if (Truncates(disposition) && !EmptyFile(fd)) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle.Release();
}

}  // namespace internal

namespace {

// The kernel's default read-ahead serves files up to this size well; a
// larger one is worth the call that asks for more.
constexpr std::uint64_t kAdviseReadingFrom = 1 << 20;

// Runs a transfer call until `bytes` moved, the file ended (0) or it failed.
template <class Transfer>
bool TransferAll(std::size_t bytes, std::size_t* done, Transfer transfer) {
  std::size_t total = 0;
  bool ok = true;
  while (total < bytes) {
    const std::size_t piece = std::min(bytes - total, kMaxTransfer);
    const ssize_t moved = RetryOnInterrupt([&] { return transfer(total, piece); });
    if (moved < 0) {
      ok = Fail();
      break;
    }
    if (moved == 0) break;
    total += static_cast<std::size_t>(moved);
  }
  if (done) *done = total;
  return ok;
}

// A write that moved nothing without an error means the device is full.
bool CheckWriteComplete(bool ok, std::size_t bytes, std::size_t* written) {
  if (!ok || *written == bytes) return ok;
  return Fail(ERROR_DISK_FULL);
}

bool CopyByReading(FileHandle from, FileHandle to, std::uint64_t* copied) {
  constexpr std::size_t kPiece = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFile(from, buffer.get(), kPiece, &got)) return false;
    if (got == 0) return true;
    std::size_t put = 0;
    const bool ok = WriteFile(to, buffer.get(), got, &put);
    *copied += put;
    if (!ok) return false;
  }
}

// copy_file_range cannot serve this pair (other file system types, pseudo
// files); the caller falls back to reading and writing.
bool CopyRangeUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF;
}

}  // namespace

FileHandle CreateFile(const std::string& path, Access access, Share share,
                      const security::SecurityAttributes* security, Disposition disposition,
                      std::uint32_t flags) {
  struct statx st {};
  const FileHandle handle =
      internal::OpenPrepared(path, access, share, security, disposition, st);
  if (handle != INVALID_HANDLE_VALUE) internal::AdviseReading(handle, flags);
  return handle;
}

FileHandle OpenFolderForLookups(const std::string& path) {
  const SystemPath system_path(path);
  int fd = -1;
  if (system_path)
    fd = RetryOnInterrupt(
        [&] { return open(system_path.get(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) Fail();
  return fd;
}

FileHandle OpenFileForComparison(const std::string& path, ComparedFileDetails& details) {
  return OpenFileForComparison(AT_FDCWD, path, details);
}

FileHandle OpenFileForComparison(FileHandle folder, const std::string& name,
                                 ComparedFileDetails& details) {
  // The open stays non-blocking: reads of a regular file ignore the flag,
  // and anything else is refused below.
  int flags = O_RDONLY;
  const int fd = OpenDescriptor(folder, name, flags, 0);
  if (fd < 0) {
    SetOpenError(errno, Disposition::OpenExisting);
    return INVALID_HANDLE_VALUE;
  }
  ScopedHandle handle(fd);
  struct statx st {};
  if (!internal::StatOf(internal::FileRef::Of(fd), st)) return INVALID_HANDLE_VALUE;
  if (!S_ISREG(st.stx_mode)) {
    internal::FailNotRegular(st.stx_mode);
    return INVALID_HANDLE_VALUE;
  }
  details = {.last_write_time = internal::FileTimeOf(st.stx_mtime),
             .size = st.stx_size,
             .volume_id = makedev(st.stx_dev_major, st.stx_dev_minor),
             .mode = st.stx_mode & 07777u,
             .owner = st.stx_uid,
             .group = st.stx_gid};
  if (details.size >= kAdviseReadingFrom) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  SetLastError(ERROR_SUCCESS);
  return handle.Release();
}

bool CloseHandle(FileHandle handle) {
  // Linux releases the descriptor even when close reports an error.
  return close(handle) == 0 || errno == EINTR || Fail();
}

bool ReadFile(FileHandle handle, void* buffer, std::size_t bytes, std::size_t* read) {
  char* out = static_cast<char*>(buffer);
  return TransferAll(bytes, read, [&](std::size_t done, std::size_t piece) {
    return ::read(handle, out + done, piece);
  });
}

bool WriteFile(FileHandle handle, const void* buffer, std::size_t bytes, std::size_t* written) {
  const char* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  const bool ok = TransferAll(bytes, &done, [&](std::size_t offset, std::size_t piece) {
    return ::write(handle, in + offset, piece);
  });
  if (written) *written = done;
  return CheckWriteComplete(ok, bytes, &done);
}

bool ReadFileAt(FileHandle handle, void* buffer, std::size_t bytes, std::uint64_t offset,
                std::size_t* read) {
  char* out = static_cast<char*>(buffer);
  return TransferAll(bytes, read, [&](std::size_t done, std::size_t piece) {
    return pread(handle, out + done, piece, static_cast<off_t>(offset + done));
  });
}

bool WriteFileAt(FileHandle handle, const void* buffer, std::size_t bytes, std::uint64_t offset,
                 std::size_t* written) {
  const char* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  const bool ok = TransferAll(bytes, &done, [&](std::size_t at, std::size_t piece) {
    return pwrite(handle, in + at, piece, static_cast<off_t>(offset + at));
  });
  if (written) *written = done;
  return CheckWriteComplete(ok, bytes, &done);
}

bool SetFilePointerEx(FileHandle handle, std::int64_t distance, std::uint64_t* new_position,
                      std::uint32_t move_method) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (move_method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  const off_t position = lseek(handle, distance, kWhence[move_method]);
  if (position < 0) return Fail();
  if (new_position) *new_position = static_cast<std::uint64_t>(position);
  return true;
}

bool SetEndOfFile(FileHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return Fail();
  return RetryOnInterrupt([&] { return ftruncate(handle, position); }) == 0 || Fail();
}

bool FlushFileBuffers(FileHandle handle) { return fsync(handle) == 0 || Fail(); }

Result<std::uint64_t> FileSize(FileHandle handle) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return Error::FromErrno("fstat");
  return static_cast<std::uint64_t>(st.st_size);
}

bool CopyFileContents(FileHandle from, FileHandle to, std::uint64_t* copied) {
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    std::uint64_t moved = 0;
    if (!CopyFileRange(from, to, std::uint64_t{1} << 30, &moved)) {
      ok = total == 0 && GetLastError() == ERROR_NOT_SUPPORTED && CopyByReading(from, to, &total);
      break;
    }
    // Files that report no size (as in /proc) also copy nothing at first.
    if (moved == 0) {
      if (total == 0) ok = CopyByReading(from, to, &total);
      break;
    }
    total += moved;
  }
  if (copied) *copied = total;
  return ok;
}

bool CopyFileRange(FileHandle from, FileHandle to, std::uint64_t bytes, std::uint64_t* copied) {
  *copied = 0;
  const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kMaxTransfer));
  const ssize_t moved =
      RetryOnInterrupt([&] { return copy_file_range(from, nullptr, to, nullptr, piece, 0); });
  if (moved >= 0) {
    *copied = static_cast<std::uint64_t>(moved);
    return true;
  }
  if (CopyRangeUnsupported(errno)) return SetLastErrorWithErrno(ERROR_NOT_SUPPORTED, errno), false;
  return Fail();
}

bool NextDataExtent(FileHandle handle, std::uint64_t offset, std::uint64_t* data_start,
                    std::uint64_t* data_end) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return Fail();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  *data_start = *data_end = size;
  if (offset >= size) return true;
  // SEEK_DATA and SEEK_HOLE move the pointer: it goes back afterwards.
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return Fail();
  const off_t data = lseek(handle, static_cast<off_t>(offset), SEEK_DATA);
  const int data_error = errno;
  const off_t hole = data < 0 ? -1 : lseek(handle, data, SEEK_HOLE);
  const int hole_error = errno;
  if (lseek(handle, position, SEEK_SET) < 0) return Fail();
  if (data < 0) {
    if (data_error == ENXIO) return true;  // only a hole up to the end
    if (data_error != EINVAL && data_error != EOPNOTSUPP) {
      errno = data_error;
      return Fail();
    }
    *data_start = offset;  // no hole information here: all of it is data
    return true;
  }
  if (hole < 0) {
    errno = hole_error;
    return Fail();
  }
  *data_start = static_cast<std::uint64_t>(data);
  *data_end = std::min(size, static_cast<std::uint64_t>(hole));
  return true;
}

void ScopedHandle::Reset(FileHandle handle) {
  if (handle_ != INVALID_HANDLE_VALUE) {
    LastErrorKeeper keep;
    CloseHandle(handle_);
  }
  handle_ = handle;
}

}  // namespace plat::fs
