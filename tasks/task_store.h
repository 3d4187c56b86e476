#pragma once
// The task store: the ordered list of every task, loaded from the task
// folder at start-up and written back after every change and every run that
// ended with OK. A new task lives in <task folder>/<Name>.task; a task
// loaded from a file of another name (renamed by hand, or named in another
// case) is written back into that file, never into a second one.
//
// Task names are told apart by case, but two tasks whose names differ only
// in case would make every name typed by a person ambiguous: a new task may
// not take such a name, and a lookup takes the task of exactly the name
// given, else the only task whose name differs from it in case alone.
//
// A name that cannot be a file name here ("", ".", "..", or one holding '/'
// or NUL) is never used to build a path: such a task's save is skipped and
// reported to the log sink, so nothing is written outside the task folder.
//
// Several programs may use the task folder at once (runs started by a
// scheduler, orvandel-cli, the window). A save therefore writes only the
// fields its caller changed, into the file as it is now, read again under
// the task folder's lock; and a run holds its task's run lock, so that two
// runs of one task never write into one destination at once. Both locks are
// lock files in the task folder and end with the process that holds them.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/file_lock.h"
#include "tasks/backup_task.h"

namespace tasks {

// Whether `name` can name a task file in the task folder.
bool IsValidTaskName(const std::string& name);
// Whether `path` may be a folder job's destination: an absolute path that
// names a folder below "/" ("/.." is "/"). The editor and every run ask it.
bool IsDestinationFolder(const std::string& path);

// Task files are outside input. The first value of `task` that no run may
// be built from, as "Key=value" (control characters escaped), or an empty
// text when the task may run: a Name that cannot be a file name; a Type or
// Encryption no job has, or a pair the type cannot write (ZIP stores files
// as they are, QVA encrypts but does not compress); a Source that is not an
// absolute path; a Destination that is not an absolute folder below "/"
// (media writing has none); a
// LastGeneration that is not a generation path "YYYY/MM/DD/hhmmss"; a
// Generations entry that is not an archive name "YYYY-MM-DD-hh-mm-ss.zip"
// or ".qva".
std::string FindInvalidTaskValue(const BackupTask& task);
// What a run refused for such a value says, followed by the value.
inline constexpr char kInvalidTaskValue[] =
    "タスクの設定に不正な値があるため実行できません (the task file holds a value no run may use): ";

// What the task editor shows for a destination no run may use ("/").
inline constexpr char kDestinationRefused[] =
    "ルートフォルダ（/）はバックアップ先に指定できません。";
// What the main window shows when the task folder refuses a change.
inline constexpr char kTaskNotSaved[] = "タスクを保存できませんでした。";
inline constexpr char kTaskNotDeleted[] = "タスクを削除できませんでした。";
// What the task editor shows for a name that is taken or cannot be used.
inline constexpr char kTaskNameRefused[] = "指定したタスク名は既に存在するか不正です。";
// What refuses a name that matches several tasks, followed by them.
inline constexpr char kAmbiguousTaskName[] =
    "タスク名が複数のタスクに一致します (the name matches more than one task; give it exactly as "
    "the task spells it): ";

// The task a name typed by the user (command line, orvandel-cli) names.
struct TaskMatch {
  std::ptrdiff_t index = -1;  // -1 when no task or more than one matches
  std::string ambiguity;      // when more than one matches: kAmbiguousTaskName and them
};

class TaskStore {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  // Where lines about skipped saves go (standard error by default).
  void SetLogSink(LogSink sink) { log_ = std::move(sink); }

  // Loads every regular *.task file of `folder` (a FIFO or a folder of that
  // name is passed over) in the folder's own order; a file that cannot be
  // read still gives an entry. Always true. The launcher is left as it is
  // (UpdateJumpList writes it).
  bool OpenStore(const std::string& folder);
  // Writes the `fields` of `task` into its task file under the folder's
  // lock, leaving every other key as the file holds it now (the whole task
  // when its file is gone); false, logged, when the name cannot be a file
  // name, more than one file holds it, or the file could not be written.
  bool SaveTaskFields(const BackupTask& task, unsigned fields);
  // A run's record: its run fields saved as SaveTaskFields does. Returns why
  // it failed ("<file>: <reason>", not logged: the run reports it), or an
  // empty text.
  std::string RecordRun(const BackupTask& task);
  // Why a run of `task` could not record itself at its end, or an empty
  // text when it could: the folder's lock can be taken and a file can be
  // written beside its task file. Checked before a run starts, so that a
  // run never ends without its record.
  std::string WhyRunCannotBeRecorded(const BackupTask& task) const;
  // Reads `task` again from its task file under the folder's lock (what
  // was saved since the store was opened); false, `task` untouched, when
  // the name cannot be a file name or the file is gone.
  bool ReloadTask(BackupTask& task) const;
  // The run lock of `task`, taken without waiting: fails with 32 when
  // another run of the task holds it, 87 when the name cannot be a file name.
  plat::Result<plat::fs::FileLock> LockRun(const BackupTask& task) const;
  // Whether a new task may take `name`: a valid file name that differs,
  // in more than case, from the name of every task of the store and of
  // every task file in the folder now (the editor shows kTaskNameRefused
  // otherwise).
  bool IsNameAvailable(const std::string& name) const;
  // The store's part of creating a task: refuses a name that is not
  // available (false); otherwise writes its file, appends it and updates
  // the launcher.
  bool AddTask(const BackupTask& task);
  // Deletes the task's file and then the task, and its run lock file unless
  // a run holds it; false (task kept) when the index is past the end or the
  // file cannot be deleted.
  bool DeleteTask(size_t index);
  // Rebuilds the desktop launcher's task actions in store order.
  void UpdateJumpList() const;

  // The task `name` names: the task of exactly that Name, else the task
  // whose Name differs from it only in case (letters compared as lower
  // case); none when several tasks match either way.
  TaskMatch FindTask(const std::string& name) const;
  // The file that holds the task of `task`'s Name: the file that task was
  // loaded from, or <Name>.task for a task the store has no file of; empty
  // when more than one file holds that Name.
  std::string TaskPath(const BackupTask& task) const;

  size_t size() const { return tasks_.size(); }
  BackupTask& at(size_t index) { return tasks_.at(index); }
  const BackupTask& at(size_t index) const { return tasks_.at(index); }
  const std::vector<BackupTask>& tasks() const { return tasks_; }
  const std::string& folder() const { return folder_; }

 private:
  void Log(const std::string& line) const;
  plat::Result<plat::fs::FileLock> LockFolder() const;
  // The path of the entry `file_name` of the task folder.
  std::string PathOf(const std::string& file_name) const;
  std::string FolderLockPath() const;
  // Writes `fields` of `task`; why not, or an empty text.
  std::string WriteFields(const BackupTask& task, unsigned fields);

  std::string folder_;
  std::vector<BackupTask> tasks_;
  std::vector<std::string> file_names_;  // the file each task came from, in the folder
  LogSink log_;
};

}  // namespace tasks
