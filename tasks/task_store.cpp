#include "tasks/task_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/session/desktop_entry.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;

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
  UpdateJumpList();
  return true;
}

std::string TaskStore::TaskPath(const BackupTask& task) const {
  return folder_ + "/" + task.Name + ".task";
}

bool TaskStore::SaveStore() {
  bool all_saved = true;
  for (const BackupTask& task : tasks_) {
    if (!IsValidTaskName(task.Name)) {
      Log("Task not saved: the name \"" + task.Name + "\" cannot be a file name.");
      all_saved = false;
    } else if (!SaveTask(TaskPath(task), task)) {
      Log("Task not saved: " + TaskPath(task));
      all_saved = false;
    }
  }
  UpdateJumpList();
  return all_saved;
}

bool TaskStore::IsNameAvailable(const std::string& name) const {
  std::error_code error;
  return IsValidTaskName(name) && !fs::exists(fs::symlink_status(folder_ + "/" + name + ".task", error));
}

bool TaskStore::AddTask(const BackupTask& task) {
  if (!IsNameAvailable(task.Name)) return false;
  tasks_.push_back(task);
  SaveStore();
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
