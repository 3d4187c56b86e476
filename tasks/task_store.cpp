#include "tasks/task_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/base/error.h"
#include "platform/session/desktop_entry.h"
#include "platform/text/encoding.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;

// Lock files beside the task files: one for saves, one per running task.
constexpr char kFolderLockName[] = ".orvandel-tasks.lock";
constexpr char kRunLockExtension[] = ".lock";

bool EndsWithTaskExtension(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".task") == 0;
}

// ASCII case folding, as task names are compared on the command line.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsValidTaskName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

namespace {

// Whether `text` has the shape of `pattern`, where '9' stands for a digit
// and every other character for itself.
bool HasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

bool IsArchiveName(const std::string& name) {
  return HasShape(name, "9999-99-99-99-99-99.zip") || HasShape(name, "9999-99-99-99-99-99.qva");
}

bool IsEncodingAllowed(std::int32_t type, std::int32_t encoding) {
  if (encoding < PlainFiles || encoding > GzipCompressed) return false;
  if (type == ZipArchive) return encoding == PlainFiles;
  if (type == QvaArchive) return encoding != GzipCompressed;
  return true;
}

// An absolute path that names a folder below "/" ("/.." is "/").
bool IsDestinationFolder(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  return fs::path(path).lexically_normal().relative_path() != fs::path();
}

std::string Shown(const char* key, const std::string& value) {
  return std::string(key) + "=" + plat::EscapeControlCharacters(value);
}

}  // namespace

std::string FindInvalidTaskValue(const BackupTask& task) {
  if (!IsValidTaskName(task.Name)) return Shown("Name", task.Name);
  if (BackupTypeText(task.Type).empty()) return Shown("Type", std::to_string(task.Type));
  if (!IsEncodingAllowed(task.Type, task.Encryption))
    return Shown("Encryption", std::to_string(task.Encryption));
  // Only the folder job builds paths from the destination; the disc job
  // never reads it (the editor does not even ask for one for ISO images).
  if (task.Type != MediaWrite && task.Type != IsoImage && !IsDestinationFolder(task.Destination))
    return Shown("Destination", task.Destination);
  if (!task.LastGeneration.empty() && !HasShape(task.LastGeneration, "9999/99/99/999999"))
    return Shown("LastGeneration", task.LastGeneration);
  for (const std::string& name : task.Generations)
    if (!IsArchiveName(name)) return Shown("Generations", name);
  return {};
}

bool TaskStore::OpenStore(const std::string& folder) {
  folder_ = folder;
  tasks_.clear();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!EndsWithTaskExtension(name)) continue;
    BackupTask task;
    LoadTask(it->path().string(), task);
    tasks_.push_back(std::move(task));
  }
  return true;
}

std::string TaskStore::TaskPath(const BackupTask& task) const {
  return folder_ + "/" + task.Name + ".task";
}

plat::fs::FileLock TaskStore::LockFolder() const {
  return plat::fs::FileLock::Acquire(folder_ + "/" + kFolderLockName, plat::fs::FileLock::Wait::Yes);
}

bool TaskStore::SaveTaskFields(const BackupTask& task, unsigned fields) {
  if (!IsValidTaskName(task.Name)) {
    Log("Task not saved: the name \"" + task.Name + "\" cannot be a file name.");
    return false;
  }
  const plat::fs::FileLock lock = LockFolder();
  // A task whose file is not (or no longer) under its Name's path is written
  // whole there, as loaded, never as a file of a few keys.
  std::error_code error;
  const unsigned writing = fs::exists(TaskPath(task), error) ? fields : kAllFields;
  if (!lock.held() || !SaveTask(TaskPath(task), task, writing)) {
    Log("Task not saved: " + TaskPath(task));
    return false;
  }
  return true;
}

bool TaskStore::ReloadTask(BackupTask& task) const {
  if (!IsValidTaskName(task.Name)) return false;
  const plat::fs::FileLock lock = LockFolder();
  return LoadTask(TaskPath(task), task);
}

plat::fs::FileLock TaskStore::LockRun(const BackupTask& task) const {
  if (!IsValidTaskName(task.Name)) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return {};
  }
  return plat::fs::FileLock::Acquire(folder_ + "/" + task.Name + kRunLockExtension,
                                     plat::fs::FileLock::Wait::No);
}

bool TaskStore::IsNameAvailable(const std::string& name) const {
  std::error_code error;
  return IsValidTaskName(name) && !fs::exists(fs::symlink_status(folder_ + "/" + name + ".task", error));
}

bool TaskStore::AddTask(const BackupTask& task) {
  {
    // Checked and written under the lock: two programs adding one name
    // at once make one task, not one overwriting the other.
    const plat::fs::FileLock lock = LockFolder();
    if (!IsNameAvailable(task.Name) || !SaveTask(TaskPath(task), task)) return false;
  }
  tasks_.push_back(task);
  UpdateJumpList();
  return true;
}

bool TaskStore::DeleteTask(size_t index) {
  if (index >= tasks_.size()) return false;
  const BackupTask& task = tasks_[index];
  std::error_code error;
  if (!IsValidTaskName(task.Name) || !fs::remove(TaskPath(task), error)) return false;
  tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
  UpdateJumpList();
  return true;
}

void TaskStore::UpdateJumpList() const {
  std::vector<plat::LauncherAction> actions;
  for (const BackupTask& task : tasks_) {
    plat::LauncherAction action;
    action.title = task.Description.empty() ? task.Name : task.Name + " - " + task.Description;
    // The quotes keep a name that itself begins and ends with a quote intact:
    // the parser removes exactly one pair.
    action.arguments = {"/p", "task=\"" + task.Name + "\""};
    actions.push_back(std::move(action));
  }
  if (!plat::WriteLauncherFile(actions)) Log("The desktop launcher file could not be written.");
}

std::ptrdiff_t TaskStore::FindTask(const std::string& name) const {
  std::ptrdiff_t found = -1;
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (EqualsNoCase(tasks_[i].Name, name)) found = static_cast<std::ptrdiff_t>(i);
  return found;
}

void TaskStore::Log(const std::string& line) const {
  if (log_) log_(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace tasks
