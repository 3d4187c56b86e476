#include "platform/base/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/error.h"

namespace plat {

bool ReplaceFileContents(const std::string& path, std::string_view contents) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) SetLastErrorFromErrno();
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    SetLastErrorFromErrno();
    ok = false;
  }
  if (!ok) {
    LastErrorKeeper keep;
    ::unlink(temp.c_str());
  }
  return ok;
}

}  // namespace plat
