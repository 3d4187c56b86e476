#include "app/run_command_line.h"

#include "platform/base/error.h"

namespace app {
namespace {

// A failed /r run still says so in the exit status; /p leaves the window to the user.
int JobStatus(const JobResult& result) {
  if (result.unconfirmed) return kExitNotConfirmed;
  if (result.cancelled) return kExitCancelled;
  if (!result.succeeded) return kExitJobFailed;
  if (result.source_missing) return kExitSourceMissing;
  return result.nothing_selected ? kExitNothingSelected : kExitOk;
}

int BadInputStatus(int run_mode) {
  return run_mode == tasks::CCommandLine::RunAndExit ? kExitBadCommandLine : kExitOk;
}

}  // namespace

RunOutcome RunCommandLine(std::string_view text, tasks::TaskStore& store,
                          const JobRegistry& jobs, const WarningSink& warn) {
  tasks::CCommandLine options;
  try {
    options = tasks::ParseCommandLine(text);
  } catch (const tasks::CommandLineError& error) {
    warn(error.what());
    return {true, kExitBadCommandLine};
  }
  if (options.run_mode == tasks::CCommandLine::None) return {true, kExitOk};

  const std::ptrdiff_t index = store.FindTask(options.task_name);
  if (index < 0) {
    warn("不正なオプション: task");
    return {true, BadInputStatus(options.run_mode)};
  }
  const bool open_and_wait = options.run_mode == tasks::CCommandLine::OpenAndWait;
  return {open_and_wait, RunTask(store.at(static_cast<size_t>(index)), options, store, jobs, warn)};
}

int RunTask(tasks::BackupTask& task, const tasks::CCommandLine& options, tasks::TaskStore& store,
            const JobRegistry& jobs, const WarningSink& warn) {
  // Held until the run fields are saved, so that the next run of the task
  // starts from this run's LastGeneration and Generations.
  plat::fs::FileLock run_lock;
  std::string invalid = tasks::FindInvalidTaskValue(task);
  if (invalid.empty()) {
    run_lock = store.LockRun(task);
    if (!run_lock.held()) {
      const bool busy = plat::GetLastError() == plat::ERROR_SHARING_VIOLATION;
      warn(busy ? "タスクは既に実行中です (another run of this task has not ended): " + task.Name
                : "タスクのロックを取得できません (the task's run lock cannot be taken): " + task.Name);
      return busy ? kExitAlreadyRunning : kExitJobFailed;
    }
    // A run that ended while this program started may have saved newer run fields.
    store.ReloadTask(task);
    invalid = tasks::FindInvalidTaskValue(task);
  }
  if (!invalid.empty()) {
    warn(tasks::kInvalidTaskValue + invalid);
    return kExitInvalidTask;
  }
  const JobRunner* job = jobs.Find(task.Type);
  if (!job) {
    warn("このバックアップ方法のジョブはまだ使えません (job not available in this build): " +
         std::string(tasks::BackupTypeText(task.Type)));
    return kExitJobUnavailable;
  }
  const JobResult result = (*job)(task, options);
  if (result.closed_with_ok) store.SaveTaskFields(task, tasks::kRunFields);
  return JobStatus(result);
}

}  // namespace app
