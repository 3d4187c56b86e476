#include "platform/fs/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/system_path.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs {
namespace {

void EmptyOpenFolder(int folder_fd, dev_t device);

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder goes with all it holds even where its rights forbid its owner
// to list it or to remove its entries (a copy that took the rights of a
// read-only source): the owner's read, write and search bits are added
// first, where they are missing.
constexpr mode_t kOwnerRights = S_IRWXU;

void AddOwnerRights(int parent_fd, const char* name) {
  struct stat st {};
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    fchmodat(parent_fd, name, (st.st_mode & 07777) | kOwnerRights, 0);
}

void AddOwnerRights(int folder_fd) {
  struct stat st {};
  if (faccessat(folder_fd, ".", W_OK | X_OK, AT_EACCESS) != 0 && fstat(folder_fd, &st) == 0)
    fchmod(folder_fd, (st.st_mode & 07777) | kOwnerRights);
}

int OpenFolderInside(int parent_fd, const char* name) {
  const auto open_folder = [&] {
    return internal::RetryOnInterrupt([&] {
      return openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
  };
  int fd = open_folder();
  if (fd < 0 && errno == EACCES) {
    AddOwnerRights(parent_fd, name);
    fd = open_folder();
  }
  return fd;
}

// Removes one entry of the folder `parent_fd`. Anything but a folder goes
// with one unlink, which removes a link itself; a folder is opened without
// following links, emptied and removed, unless it lies on another device.
void DeleteEntry(int parent_fd, const char* name, dev_t device) {
  if (unlinkat(parent_fd, name, 0) == 0 || errno != EISDIR) return;
  const int fd = OpenFolderInside(parent_fd, name);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_dev != device) {
    close(fd);
    return;
  }
  EmptyOpenFolder(fd, device);
  unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// Takes ownership of `folder_fd`.
void EmptyOpenFolder(int folder_fd, dev_t device) {
  AddOwnerRights(folder_fd);
  DIR* dir = fdopendir(folder_fd);
  if (!dir) {
    close(folder_fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (!IsDotOrDotDot(entry->d_name)) DeleteEntry(dirfd(dir), entry->d_name, device);
  }
  closedir(dir);
}

// Takes ownership of `folder_fd`.
void DeleteNamedBelow(int folder_fd, dev_t device,
                      const std::function<bool(std::string_view)>& matches) {
  DIR* dir = fdopendir(folder_fd);
  if (!dir) {
    close(folder_fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    if (matches(entry->d_name)) {
      DeleteEntry(dirfd(dir), entry->d_name, device);
      continue;
    }
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    // Anything but a folder of this file system is passed over: a file or
    // a link fails to open as a folder.
    const int fd = internal::RetryOnInterrupt([&] {
      return openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != device) {
      close(fd);
      continue;
    }
    DeleteNamedBelow(fd, device, matches);
  }
  closedir(dir);
}

// Whatever `path` names goes: a file or a link, or a folder with all it holds.
void DeletePath(const std::string& path) {
  const SystemPath system_path(path);
  if (!system_path || unlink(system_path.get()) == 0 || errno != EISDIR) return;
  DeleteFolderContents(path, true);
}

// renameat2 with RENAME_EXCHANGE, and rename; false with errno.
bool SwapNames(const std::string& first, const std::string& second) {
  const SystemPath system_first(first), system_second(second);
  return system_first && system_second &&
         renameat2(AT_FDCWD, system_first.get(), AT_FDCWD, system_second.get(),
                   RENAME_EXCHANGE) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  const SystemPath system_from(from), system_to(to);
  return system_from && system_to && rename(system_from.get(), system_to.get()) == 0;
}

// Opens `folder` for listing, with the device it lies on.
int OpenFolderToList(const std::string& folder, dev_t& device) {
  const SystemPath system_folder(folder);
  int fd = -1;
  if (system_folder)
    fd = internal::RetryOnInterrupt(
        [&] { return open(system_folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    internal::Fail();
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    internal::Fail();
    LastErrorKeeper keep;
    close(fd);
    return -1;
  }
  device = st.st_dev;
  return fd;
}

}  // namespace

bool DeleteEntriesNamed(const std::string& folder,
                        const std::function<bool(std::string_view)>& matches) {
  dev_t device = 0;
  const int fd = OpenFolderToList(folder, device);
  if (fd < 0) return false;
  DeleteNamedBelow(fd, device, matches);
  return true;
}

bool ReplaceEntry(const std::string& replacement, const std::string& path) {
  if (SwapNames(replacement, path)) {
    DeletePath(replacement);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return internal::Fail();
  // The file system cannot swap names: the old entry goes first.
  DeletePath(path);
  return RenameOver(replacement, path) || internal::Fail();
}

bool DeleteFolderContents(const std::string& folder, bool remove_folder) {
  dev_t device = 0;
  const int fd = OpenFolderToList(folder, device);
  if (fd < 0) return false;
  EmptyOpenFolder(fd, device);
  const SystemPath system_folder(folder);
  if (remove_folder && system_folder) rmdir(system_folder.get());
  return true;
}

}  // namespace plat::fs
