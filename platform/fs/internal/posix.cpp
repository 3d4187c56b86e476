#include "platform/fs/internal/posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/base/system_path.h"

namespace plat::fs::internal {

bool StatOf(const FileRef& file, struct statx& st) {
  constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
  if (!file.path) return statx(file.fd, "", AT_EMPTY_PATH, kMask, &st) == 0 || Fail();
  const SystemPath path(file.path);
  return (path && statx(AT_FDCWD, path.get(), 0, kMask, &st) == 0) || Fail();
}

FILETIME FileTimeOf(const struct statx_timestamp& t) {
  // Times before 1601 cannot be expressed; they read as the earliest FILETIME.
  if (t.tv_sec < -kUnixEpochInFileTimeSeconds) return 0;
  return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

FILETIME CreationTimeOf(const struct statx& st) {
  return FileTimeOf((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
}

namespace {

// getxattrat came with Linux 6.13; the C library of Debian 12 does not know
// it yet, and new system calls share one number on every architecture.
#ifdef SYS_getxattrat
constexpr long kGetXattrAt = SYS_getxattrat;
#else
constexpr long kGetXattrAt = 464;
#endif

// The kernel's struct xattr_args (first version).
struct XattrArgs {
  alignas(8) std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// Cleared once the kernel turned getxattrat down as unknown.
std::atomic<bool> get_xattr_at_known{true};

// getxattr of the entry `entry` of the folder `folder_fd`, links followed.
// A listing reads the mark of every file: by the folder's descriptor that is
// one lookup of a name instead of a walk down the whole path.
ssize_t GetAttributeAt(int folder_fd, const char* entry, const char* name, void* value,
                       std::size_t size) {
  XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
  return syscall(kGetXattrAt, folder_fd, entry, 0u, name, &args, sizeof args);
}

}  // namespace

ssize_t GetAttribute(const FileRef& file, const char* name, void* value, std::size_t size) {
  if (file.name && file.folder_fd >= 0 &&
      get_xattr_at_known.load(std::memory_order_relaxed)) {
    const ssize_t got = GetAttributeAt(file.folder_fd, file.name, name, value, size);
    // A sandbox may refuse an unknown call with EPERM instead of ENOSYS;
    // the path form answers for that file then.
    if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return got;
    if (errno == ENOSYS) get_xattr_at_known.store(false, std::memory_order_relaxed);
  }
  if (!file.path) return fgetxattr(file.fd, name, value, size);
  const SystemPath path(file.path);
  return path ? getxattr(path.get(), name, value, size) : -1;
}

int SetAttribute(const FileRef& file, const char* name, const void* value, std::size_t size) {
  if (!file.path) return fsetxattr(file.fd, name, value, size, 0);
  const SystemPath path(file.path);
  return path ? setxattr(path.get(), name, value, size, 0) : -1;
}

int RemoveAttribute(const FileRef& file, const char* name) {
  if (!file.path) return fremovexattr(file.fd, name);
  const SystemPath path(file.path);
  return path ? removexattr(path.get(), name) : -1;
}

namespace {

ssize_t ListAttributeBytes(const FileRef& file, char* list, std::size_t size) {
  if (!file.path) return flistxattr(file.fd, list, size);
  const SystemPath path(file.path);
  return path ? listxattr(path.get(), list, size) : -1;
}

bool AttributesUnsupported() { return errno == ENOTSUP; }

}  // namespace

bool ListAttributes(const FileRef& file, std::vector<std::string>& names) {
  // Most files have no attributes or a short list: one call with room for
  // it, and the size asked for only when the list is longer.
  std::string list(1024, '\0');
  for (ssize_t got = ListAttributeBytes(file, list.data(), list.size());;) {
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return AttributesUnsupported() || Fail();
    const ssize_t needed = ListAttributeBytes(file, nullptr, 0);
    if (needed < 0) return AttributesUnsupported() || Fail();
    list.resize(static_cast<std::size_t>(needed));
    got = ListAttributeBytes(file, list.data(), list.size());
    if (got < 0 && errno != ERANGE) return Fail();  // ERANGE: the list grew meanwhile
  }
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find('\0', start);
    const std::size_t stop = end == std::string::npos ? list.size() : end;
    names.emplace_back(list, start, stop - start);
    start = stop + 1;
  }
  return true;
}

bool ReadAttribute(const FileRef& file, const char* name, std::string& value) {
  for (;;) {
    const ssize_t needed = GetAttribute(file, name, nullptr, 0);
    if (needed < 0) return Fail();
    if (static_cast<std::size_t>(needed) > kMaxAttributeValue) {
      errno = E2BIG;  // never allocate more than any file system can hold
      return Fail();
    }
    value.resize(static_cast<std::size_t>(needed));
    const ssize_t got = GetAttribute(file, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return Fail();
  }
}

bool FailStoringAttribute() {
  const int error = errno;
  if (error == ENOTSUP) return SetLastErrorWithErrno(ERROR_EA_NOT_SUPPORTED, error), false;
  if (error == E2BIG || error == ENOSPC || error == ERANGE || error == EDQUOT)
    return SetLastErrorWithErrno(ERROR_EA_TABLE_FULL, error), false;
  return Fail();
}

bool IsStreamAttribute(const std::string& attribute) {
  return attribute.starts_with(kStreamAttributePrefix) &&
         attribute.size() > std::strlen(kStreamAttributePrefix) &&
         !attribute.starts_with(kMarkAttributePrefix);
}

bool RemoveUserAttributes(const FileRef& file) {
  std::vector<std::string> names;
  if (!ListAttributes(file, names)) return false;
  for (const std::string& name : names) {
    if (!name.starts_with(kStreamAttributePrefix)) continue;
    if (RemoveAttribute(file, name.c_str()) != 0 && errno != ENODATA) return Fail();
  }
  return true;
}

}  // namespace plat::fs::internal
