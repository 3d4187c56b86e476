#pragma once
// FileLock: an exclusive advisory lock (flock) on a lock file, held while
// the object lives, for what several Orvandel processes must not do at once
// -- two saves of the task files, two runs of one task, a run folder in use.
//
// The lock file is made when missing (owner-only). Only a holder removes it
// (Discard), and a lock is taken only on the file its path names when the
// lock is granted: a process that waited on a file removed meanwhile opens
// the path again, so two holders never lock two files of one name. The lock
// ends with the process, so a killed run never leaves a task locked.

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

  // Removes the lock's file, `path` (the path it was acquired by), and
  // releases the lock: for a lock whose subject is gone, such as a deleted
  // task's run lock.
  void Discard(const std::string& path);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace plat::fs
