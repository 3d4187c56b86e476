#pragma once
// FileLock: an exclusive advisory lock (flock) on a lock file, held while
// the object lives, for what several Orvandel processes must not do at once
// -- two saves of the task files, two runs of one task, a run folder in use.
//
// The lock file is made when missing (owner-only) and never removed by the
// lock: removing it while another process waits on it would let a third
// lock a new file of the same name. The lock ends with the process, so a
// killed run never leaves a task locked.

#include <string>

#include "platform/base/result.h"

namespace plat::fs {

class FileLock {
 public:
  enum class Wait { No, Yes };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks `path`. Without waiting, a lock another holder has fails with 32
  // (ERROR_SHARING_VIOLATION); other failures carry the open's code.
  static Result<FileLock> Acquire(const std::string& path, Wait wait);

  void Release();

 private:
  int fd_ = -1;
};

}  // namespace plat::fs
