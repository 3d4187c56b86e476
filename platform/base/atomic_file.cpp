#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/system_path.h"
#include "platform/fs/unique_file.h"
#include "platform/text/path_text.h"

namespace plat {
namespace {

constexpr std::string_view kBesidePrefix = ".orvandel-";
constexpr std::string_view kBesideSuffix = ".tmp";

// Opens `folder` or the file `path` only to flush it; -1 with the last error.
int OpenForFlush(const std::string& path, int flags) {
  const SystemPath system_path(path);
  const int fd = system_path ? ::open(system_path.get(), O_RDONLY | O_CLOEXEC | flags) : -1;
  if (fd < 0) SetLastErrorFromErrno();
  return fd;
}

bool WriteAll(int fd, std::string_view contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) SetLastError(ERROR_DISK_FULL);
      else SetLastErrorFromErrno();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The open beside file and its path; -1 and "" with the last error.
int OpenBeside(const std::string& final_path, std::string& beside_path) {
  std::string pattern = ParentFolder(final_path);
  if (pattern.back() != '/') pattern += '/';
  pattern.append(kBesidePrefix).append("XXXXXX").append(kBesideSuffix);
  const SystemPath system_pattern(pattern);
  std::vector<char> name;
  int fd = -1;
  if (system_pattern) {
    const std::string_view system_form(system_pattern.get());
    name.assign(system_form.begin(), system_form.end());
    name.push_back('\0');
    // mkostemps creates the file with O_EXCL and mode 0600.
    fd = ::mkostemps(name.data(), static_cast<int>(kBesideSuffix.size()), O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else SetLastErrorFromErrno();
    return -1;
  }
  beside_path = system_pattern.CallersForm(name.data());
  return fd;
}

}  // namespace

int OpenFileBeside(const std::string& final_path, std::string& beside_path) {
  beside_path.clear();
  return OpenBeside(final_path, beside_path);
}

bool CreateFolderBeside(const std::string& final_path, std::string& beside_path) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kUniqueLength = 6;  // as mkostemps fills in "XXXXXX"
  constexpr int kTries = 100;
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  std::string folder = ParentFolder(final_path);
  if (folder.back() != '/') folder += '/';
  for (int tries = 0; tries < kTries; ++tries) {
    std::string path = folder;
    path.append(kBesidePrefix);
    for (int i = 0; i < kUniqueLength; ++i) path += kLetters[letter(random)];
    path.append(kBesideSuffix);
    const SystemPath system_path(path);
    if (system_path && ::mkdir(system_path.get(), S_IRWXU) == 0) {
      beside_path = std::move(path);
      return true;
    }
    if (errno != EEXIST) {
      if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
      else SetLastErrorFromErrno();
      return false;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool IsBesideName(std::string_view name) { return IsUniqueFileName(name, kBesidePrefix); }

bool CommitFileBeside(const std::string& beside_path, const std::string& final_path) {
  const SystemPath system_beside(beside_path), system_final(final_path);
  if (system_beside && system_final && ::rename(system_beside.get(), system_final.get()) == 0)
    return true;
  SetLastErrorFromErrno();
  return false;
}

bool ReplaceFileContents(const std::string& path, std::string_view contents) {
  std::string beside;
  const int fd = OpenBeside(path, beside);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (ok && ::fsync(fd) != 0) {
    SetLastErrorFromErrno();
    ok = false;
  }
  ::close(fd);
  if (ok) ok = CommitFileBeside(beside, path);
  if (!ok) {
    LastErrorKeeper keep;
    const SystemPath system_beside(beside);
    if (system_beside) ::unlink(system_beside.get());
  }
  return ok;
}

bool CanReplaceFile(const std::string& path) {
  std::string beside;
  const int fd = OpenBeside(path, beside);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(beside.c_str());
  return true;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const SystemPath system_from(from), system_to(to);
  if (!system_from || !system_to) return false;
  if (::renameat2(AT_FDCWD, system_from.get(), AT_FDCWD, system_to.get(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL) return false;
  // A file system without RENAME_NOREPLACE: test, then rename.
  struct stat status {};
  if (::lstat(system_to.get(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(system_from.get(), system_to.get()) == 0;
}

bool PublishDurably(const std::string& unfinished_path, const std::string& final_path) {
  if (!FlushFileSystem(unfinished_path)) return false;
  if (!RenameWithoutReplacing(unfinished_path, final_path)) {
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    else SetLastErrorFromErrno();
    return false;
  }
  // The name is in place now; a folder that cannot be flushed does not
  // undo it (the next flush of that file system writes the entry out).
  FlushFolder(ParentFolder(final_path));
  return true;
}

bool FlushFileSystem(const std::string& path) {
  const int fd = OpenForFlush(path, 0);
  if (fd < 0) return false;
  const bool flushed = ::syncfs(fd) == 0;
  if (!flushed) SetLastErrorFromErrno();
  ::close(fd);
  return flushed;
}

bool FlushFolder(const std::string& folder) {
  const int fd = OpenForFlush(folder, O_DIRECTORY);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  if (!flushed) SetLastErrorFromErrno();
  ::close(fd);
  return flushed;
}

}  // namespace plat
