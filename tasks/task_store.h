#pragma once
// The task store: the ordered list of every task, loaded from the task
// folder at start-up and written back after every change and every run that
// ended with OK. Each task lives in <task folder>/<Name>.task; the name of
// the file a task came from is not remembered.
//
// A name that cannot be a file name here ("", ".", "..", or one holding '/'
// or NUL) is never used to build a path: such a task's save is skipped and
// reported to the log sink, so nothing is written outside the task folder.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tasks/backup_task.h"

namespace tasks {

// Whether `name` can name a task file in the task folder.
bool IsValidTaskName(const std::string& name);

// What the task editor shows for a name that is taken or cannot be used.
inline constexpr char kTaskNameRefused[] = "指定したタスク名は既に存在するか不正です。";

class TaskStore {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  // Where lines about skipped saves go (standard error by default).
  void SetLogSink(LogSink sink) { log_ = std::move(sink); }

  // Loads every *.task file of `folder` in the folder's own order; a file
  // that cannot be read still gives an entry. Always true.
  bool OpenStore(const std::string& folder);
  // Writes every task; false when any file could not be written.
  bool SaveStore();
  // Whether a new task may take `name`: a valid file name whose task file
  // does not exist yet (the editor shows kTaskNameRefused otherwise).
  bool IsNameAvailable(const std::string& name) const;
  // The store's part of creating a task: refuses a name that is not
  // available (false); otherwise appends the task and saves the store.
  bool AddTask(const BackupTask& task);
  // Deletes the task's file and then the task; false (task kept) when the
  // index is past the end or the file cannot be deleted.
  bool DeleteTask(size_t index);
  // Rebuilds the desktop launcher's task actions in store order.
  void UpdateJumpList() const;

  // Index of the task whose Name equals `name` without regard to case; the
  // last one when several match.
  std::ptrdiff_t FindTask(const std::string& name) const;
  std::string TaskPath(const BackupTask& task) const;

  size_t size() const { return tasks_.size(); }
  BackupTask& at(size_t index) { return tasks_.at(index); }
  const BackupTask& at(size_t index) const { return tasks_.at(index); }
  const std::vector<BackupTask>& tasks() const { return tasks_; }
  const std::string& folder() const { return folder_; }

 private:
  void Log(const std::string& line) const;

  std::string folder_;
  std::vector<BackupTask> tasks_;
  LogSink log_;
};

}  // namespace tasks
