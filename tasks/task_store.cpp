#include "tasks/task_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/base/atomic_file.h"
#include "platform/base/error.h"
#include "platform/session/desktop_entry.h"
#include "platform/text/char_case.h"
#include "platform/text/encoding.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;

// Lock files beside the task files: one for saves, one per running task.
constexpr char kFolderLockName[] = ".orvandel-tasks.lock";
constexpr char kRunLockExtension[] = ".lock";

constexpr char kTaskExtension[] = ".task";
constexpr size_t kTaskExtensionSize = sizeof kTaskExtension - 1;

bool EndsWithTaskExtension(const std::string& name) {
  return name.size() > kTaskExtensionSize &&
         name.compare(name.size() - kTaskExtensionSize, kTaskExtensionSize, kTaskExtension) == 0;
}

// The name of the task file `file_name` of the folder ("Daily.task" -> "Daily").
std::string TaskNameOfFile(const std::string& file_name) {
  return file_name.substr(0, file_name.size() - kTaskExtensionSize);
}

}  // namespace

bool IsValidTaskName(const std::string& name) {
  // The task file "NAME.task" must fit the longest file name (255 bytes).
  constexpr std::size_t kLongestName = 255 - std::string_view(".task").size();
  return !name.empty() && name.size() <= kLongestName && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool IsDestinationFolder(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  return fs::path(path).lexically_normal().relative_path() != fs::path();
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

std::string Shown(const char* key, const std::string& value) {
  return std::string(key) + "=" + plat::EscapeControlCharacters(value);
}

}  // namespace

std::string FindInvalidTaskValue(const BackupTask& task) {
  if (!IsValidTaskName(task.Name)) return Shown("Name", task.Name);
  if (BackupTypeText(task.Type).empty()) return Shown("Type", std::to_string(task.Type));
  if (!IsEncodingAllowed(task.Type, task.Encryption))
    return Shown("Encryption", std::to_string(task.Encryption));
  // A relative source would be read from whatever folder the run was
  // started in (a timer's is the home folder).
  for (const std::string& source : task.Source)
    if (source.empty() || source.front() != '/' || source.find('\0') != std::string::npos)
      return Shown("Source", source);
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
  file_names_.clear();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code type_error;
    // A FIFO of that name would block; the open of a task file does not
    // wait either, should one take a file's place meanwhile.
    if (!EndsWithTaskExtension(name) || !it->is_regular_file(type_error)) continue;
    BackupTask task;
    LoadTask(it->path().string(), task);
    tasks_.push_back(std::move(task));
    file_names_.push_back(std::move(name));
  }
  return true;
}

std::string TaskStore::PathOf(const std::string& file_name) const { return folder_ + "/" + file_name; }

std::string TaskStore::TaskPath(const BackupTask& task) const {
  std::string path = PathOf(task.Name + kTaskExtension);
  size_t holders = 0;
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].Name == task.Name && holders++ == 0) path = PathOf(file_names_[i]);
  return holders > 1 ? std::string() : path;
}

std::string TaskStore::FolderLockPath() const { return PathOf(kFolderLockName); }

plat::Result<plat::fs::FileLock> TaskStore::LockFolder() const {
  return plat::fs::FileLock::Acquire(FolderLockPath(), plat::fs::FileLock::Wait::Yes);
}

namespace {

std::string Failure(const std::string& path, const plat::Error& error) {
  return path + ": " + plat::ErrorMessage(error);
}

std::string SeveralFilesHold(const std::string& name) {
  return "more than one task file holds the name \"" + plat::EscapeControlCharacters(name) + "\"";
}

}  // namespace

std::string TaskStore::WriteFields(const BackupTask& task, unsigned fields) {
  if (!IsValidTaskName(task.Name))
    return "the name \"" + plat::EscapeControlCharacters(task.Name) + "\" cannot be a file name";
  const std::string path = TaskPath(task);
  if (path.empty()) return SeveralFilesHold(task.Name);
  const plat::Result<plat::fs::FileLock> lock = LockFolder();
  if (!lock) return Failure(FolderLockPath(), lock.error());
  // A task whose file is gone is written whole, as loaded, never as a file
  // of a few keys.
  std::error_code error;
  const unsigned writing = fs::exists(path, error) ? fields : kAllFields;
  if (!SaveTask(path, task, writing)) return Failure(path, plat::LastError());
  return {};
}

bool TaskStore::SaveTaskFields(const BackupTask& task, unsigned fields) {
  const std::string failure = WriteFields(task, fields);
  if (!failure.empty()) Log("Task not saved: " + failure);
  return failure.empty();
}

std::string TaskStore::RecordRun(const BackupTask& task) { return WriteFields(task, kRunFields); }

std::string TaskStore::WhyRunCannotBeRecorded(const BackupTask& task) const {
  const std::string path = TaskPath(task);
  if (path.empty()) return SeveralFilesHold(task.Name);
  const plat::Result<plat::fs::FileLock> lock = LockFolder();
  if (!lock) return Failure(FolderLockPath(), lock.error());
  // The save replaces the file by one written beside it.
  if (!plat::CanReplaceFile(path)) return Failure(folder_, plat::LastError());
  return {};
}

bool TaskStore::ReloadTask(BackupTask& task) const {
  const std::string path = TaskPath(task);
  if (!IsValidTaskName(task.Name) || path.empty()) return false;
  // Read even when the lock cannot be taken.
  const plat::Result<plat::fs::FileLock> lock = LockFolder();
  return LoadTask(path, task);
}

plat::Result<plat::fs::FileLock> TaskStore::LockRun(const BackupTask& task) const {
  if (!IsValidTaskName(task.Name)) return plat::Error(plat::ERROR_INVALID_PARAMETER);
  return plat::fs::FileLock::Acquire(PathOf(task.Name + kRunLockExtension),
                                     plat::fs::FileLock::Wait::No);
}

bool TaskStore::IsNameAvailable(const std::string& name) const {
  if (!IsValidTaskName(name)) return false;
  const std::string lower = plat::CharLower(name);
  for (const BackupTask& task : tasks_)
    if (plat::CharLower(task.Name) == lower) return false;
  // Files other programs made since the store was opened count too, and so
  // does a file (or a link of any kind) whose own name is another spelling.
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const std::string file_name = it->path().filename().string();
    if (EndsWithTaskExtension(file_name) && plat::CharLower(TaskNameOfFile(file_name)) == lower) return false;
  }
  return true;
}

bool TaskStore::AddTask(const BackupTask& task) {
  {
    // Checked and written under the lock: two programs adding one name
    // at once make one task, not one overwriting the other.
    const plat::Result<plat::fs::FileLock> lock = LockFolder();
    if (!IsNameAvailable(task.Name) || !SaveTask(PathOf(task.Name + kTaskExtension), task)) return false;
  }
  tasks_.push_back(task);
  file_names_.push_back(task.Name + kTaskExtension);
  UpdateJumpList();
  return true;
}

bool TaskStore::DeleteTask(size_t index) {
  if (index >= tasks_.size()) return false;
  std::error_code error;
  if (!fs::remove(PathOf(file_names_[index]), error)) return false;
  // The run lock goes with the task, unless a run of it holds the lock now.
  if (plat::Result<plat::fs::FileLock> run_lock = LockRun(tasks_[index]))
    run_lock->Discard(PathOf(tasks_[index].Name + kRunLockExtension));
  tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
  file_names_.erase(file_names_.begin() + static_cast<std::ptrdiff_t>(index));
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

TaskMatch TaskStore::FindTask(const std::string& name) const {
  std::vector<size_t> exact, other_case;
  const std::string lower = plat::CharLower(name);
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i].Name == name) exact.push_back(i);
    else if (plat::CharLower(tasks_[i].Name) == lower) other_case.push_back(i);
  }
  const std::vector<size_t>& matches = exact.empty() ? other_case : exact;
  TaskMatch match;
  if (matches.size() == 1) match.index = static_cast<std::ptrdiff_t>(matches[0]);
  if (matches.size() < 2) return match;
  match.ambiguity = kAmbiguousTaskName;
  for (size_t i : matches) {
    if (i != matches.front()) match.ambiguity += ", ";
    match.ambiguity += plat::EscapeControlCharacters(tasks_[i].Name) + " (" +
                       plat::EscapeControlCharacters(file_names_[i]) + ")";
  }
  return match;
}

void TaskStore::Log(const std::string& line) const {
  if (log_) log_(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace tasks
