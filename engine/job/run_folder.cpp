#include "engine/job/run_folder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/job/delete_folder_tree.h"
#include "platform/base/error.h"
#include "platform/fs/unique_file.h"
#include "tasks/settings.h"

namespace {

namespace fs = std::filesystem;
using plat::fs::FileLock;

constexpr char kRunFolderPrefix[] = "run-";
constexpr char kRunLockName[] = ".orvandel-run";

std::string LockPathOf(const std::string& run_folder) { return run_folder + "/" + kRunLockName; }

// A folder (not a link) of a run folder's name that holds a run lock file.
bool IsRunFolder(const fs::directory_entry& entry) {
  std::error_code error;
  const std::string name = entry.path().filename().string();
  return name.starts_with(kRunFolderPrefix) && entry.is_directory(error) &&
         !entry.is_symlink(error) &&
         fs::is_regular_file(fs::symlink_status(LockPathOf(entry.path().string()), error));
}

void RemoveAbandonedRunFolders(const std::string& working_folder) {
  std::error_code error;
  for (fs::directory_iterator it(working_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!IsRunFolder(*it)) continue;
    const std::string folder = it->path().string();
    const plat::Result<FileLock> lock = FileLock::Acquire(LockPathOf(folder), FileLock::Wait::No);
    if (lock) DeleteFolderTree(folder, true);
  }
}

}  // namespace

RunFolder::RunFolder(RunFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

bool RunFolder::Create(const std::string& working_folder) {
  Remove();
  const plat::Result<FileLock> guard =
      FileLock::Acquire(working_folder + "/" + tasks::kWorkingFolderMark, FileLock::Wait::Yes);
  if (!guard) return plat::FailWith(guard.error());
  RemoveAbandonedRunFolders(working_folder);
  std::string folder = plat::CreateUniqueFolder(working_folder, kRunFolderPrefix);
  if (folder.empty()) return false;
  plat::Result<FileLock> lock = FileLock::Acquire(LockPathOf(folder), FileLock::Wait::No);
  if (!lock) {
    DeleteFolderTree(folder, true);
    return plat::FailWith(lock.error());  // the lock's failure, not the clean-up's
  }
  lock_ = std::move(lock).value();
  path_ = std::move(folder);
  return true;
}

void RunFolder::Remove() {
  if (path_.empty()) return;
  DeleteFolderTree(path_, true);
  path_.clear();
  lock_.Release();
}
