#include "app/run_command_line.h"

#include "engine/log/backup_log.h"
#include "platform/base/error.h"
#include "tasks/password.h"

namespace app {
namespace {

// A failed /r run still says so in the exit status; /p leaves the window to the user.
int JobStatus(const JobResult& result) {
  if (result.unconfirmed) return kExitNotConfirmed;
  if (result.cancelled) return kExitCancelled;
  if (!result.succeeded) return kExitJobFailed;
  if (result.source_missing) return kExitSourceMissing;
  if (result.disc_left_out) return kExitDiscLeftOut;
  return result.nothing_selected ? kExitNothingSelected : kExitOk;
}

int BadInputStatus(int run_mode) {
  return run_mode == tasks::CCommandLine::RunAndExit ? kExitBadCommandLine : kExitOk;
}

constexpr char kRunCannotBeRecorded[] =
    "タスクファイルに実行結果を記録できないため実行できません (the run could not record itself "
    "in the task folder; nothing ran): ";
constexpr char kRunNotRecorded[] =
    "タスクファイルに実行結果を記録できませんでした (the run's LastBackup, LastGeneration and "
    "Generations are not recorded; the next run does not know of it): ";

// Tells the run's log, when it has one, what happened after it was closed.
void AddToRunLog(const std::string& log_path, const std::string& line) {
  BackupLog log;
  if (!log_path.empty() && log.Reopen(log_path)) LogLine(log, "%s", line.c_str());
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

  const tasks::TaskMatch match = store.FindTask(options.task_name);
  if (match.index < 0) {
    warn(match.ambiguity.empty() ? "不正なオプション: task" : match.ambiguity);
    return {true, BadInputStatus(options.run_mode)};
  }
  const bool open_and_wait = options.run_mode == tasks::CCommandLine::OpenAndWait;
  return {open_and_wait, RunTask(store.at(static_cast<size_t>(match.index)), options, store, jobs, warn)};
}

int RunTask(tasks::BackupTask& task, const tasks::CCommandLine& options, tasks::TaskStore& store,
            const JobRegistry& jobs, const WarningSink& warn) {
  // Held until the run fields are saved, so that the next run of the task
  // starts from this run's LastGeneration and Generations.
  plat::fs::FileLock run_lock;
  std::string invalid = tasks::FindInvalidTaskValue(task);
  if (invalid.empty()) {
    plat::Result<plat::fs::FileLock> locked = store.LockRun(task);
    if (!locked) {
      const bool busy = locked.error().code() == plat::ERROR_SHARING_VIOLATION;
      warn(busy ? "タスクは既に実行中です (another run of this task has not ended): " + task.Name
                : "タスクのロックを取得できません (the task's run lock cannot be taken): " + task.Name);
      return busy ? kExitAlreadyRunning : kExitJobFailed;
    }
    run_lock = std::move(locked).value();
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
  if (const std::string problem = tasks::FindPasswordKeyProblem(task); !problem.empty()) {
    warn(problem);
    return kExitJobFailed;
  }
  // A run that could not record itself would leave LastGeneration stale and
  // its archives out of the retention list: it does not start.
  if (const std::string why = store.WhyRunCannotBeRecorded(task); !why.empty()) {
    warn(kRunCannotBeRecorded + why);
    return kExitJobFailed;
  }
  const JobResult result = (*job)(task, options);
  if (!result.closed_with_ok) return JobStatus(result);
  if (const std::string why = store.RecordRun(task); !why.empty()) {
    warn(kRunNotRecorded + why);
    AddToRunLog(result.log_path, kRunNotRecorded + why);
    return kExitJobFailed;
  }
  return JobStatus(result);
}

}  // namespace app
