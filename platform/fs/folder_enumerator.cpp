#include "platform/fs/folder_enumerator.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/system_path.h"
#include "platform/fs/internal/entry.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs {
namespace {

DIR* AsDir(void* stream) { return static_cast<DIR*>(stream); }

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

FolderEnumerator::~FolderEnumerator() { Close(); }

bool FolderEnumerator::Open(const std::string& folder) {
  Close();
  const SystemPath system_folder(folder);
  if (!system_folder) return internal::Fail();
  const int fd = internal::RetryOnInterrupt(
      [&] { return open(system_folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return internal::Fail();
  DIR* dir = fdopendir(fd);
  if (!dir) {
    internal::Fail();
    LastErrorKeeper keep;
    close(fd);
    return false;
  }
  stream_ = dir;
  path_ = folder;
  if (path_.empty() || path_.back() != '/') path_ += '/';
  folder_length_ = path_.size();
  return true;
}

bool FolderEnumerator::Next(FileEntry& entry) {
  if (!stream_) return internal::Fail(ERROR_INVALID_HANDLE);
  for (;;) {
    errno = 0;
    const dirent* next = readdir(AsDir(stream_));
    if (!next) return errno == 0 ? internal::Fail(ERROR_NO_MORE_FILES) : internal::Fail();
    if (IsDotOrDotDot(next->d_name)) continue;
    path_.resize(folder_length_);
    path_ += next->d_name;
    entry = {};
    if (!internal::DescribeEntry(dirfd(AsDir(stream_)), next->d_name, path_.c_str(), entry)) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // removed since it was listed
      return false;
    }
    entry.name = next->d_name;
    internal::CompleteAttributes(entry.name, entry);
    return true;
  }
}

void FolderEnumerator::Close() {
  if (stream_) closedir(AsDir(stream_));
  stream_ = nullptr;
}

}  // namespace plat::fs
