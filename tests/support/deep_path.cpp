/*
 * Creates and reads files whose path exceeds PATH_MAX by never passing the whole path to the
 * kernel. OpenFolderOf walks the path from "/" one component at a time with openat, and the writer
 * and reader create or open the final name inside the folder descriptor it returns.
 */
#include "support/deep_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvtest {
namespace {

// The folder `path` leads to, opened component by component; -1 on failure.
int OpenFolderOf(const std::string& path) {
  // The path is taken as absolute: the walk starts at the root and skips the first character. The
  // name after the last slash is never opened, so "/a/b/c" gives a descriptor for "/a/b". A failed
  // openat sets fd to -1, which ends the walk.
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 1;
  for (std::size_t slash = path.find('/', start); fd >= 0 && slash != std::string::npos;
       slash = path.find('/', start)) {
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string WriteDeepFile(const std::string& base, const std::string& name,
                          const std::string& content, std::size_t length) {
  const std::string level(200, 'd');
  std::string path = base;
  mkdir(base.c_str(), 0755);
  // Each level adds 201 characters. With a limit of 4096, a 10-character base and a 5-character
  // name, 20 levels leave 4036, which is still within the limit, so a 21st is made and the file's
  // path is 4237 long.
  while (path.size() + 1 + name.size() <= std::max<std::size_t>(length, PATH_MAX)) {
    const int folder = OpenFolderOf(path + "/");
    mkdirat(folder, level.c_str(), 0755);
    close(folder);
    path += "/" + level;
  }
  path += "/" + name;
  const int folder = OpenFolderOf(path);
  const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(folder);
  // A failed create or a short write returns an empty string.
  if (file < 0 || write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    path.clear();
  if (file >= 0) close(file);
  return path;
}

std::string ReadDeepFile(const std::string& path) {
  const int folder = OpenFolderOf(path);
  const int file = folder < 0 ? -1 : openat(folder, NameOf(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (folder >= 0) close(folder);
  if (file < 0) return "(unreadable)";
  std::string content;
  char buffer[4096];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) content.append(buffer, got);
  close(file);
  return content;
}

}  // namespace orvtest
