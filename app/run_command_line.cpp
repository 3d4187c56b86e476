#include "app/run_command_line.h"

namespace app {
namespace {

bool IsKnownType(std::int32_t type) { return !tasks::BackupTypeText(type).empty(); }

// A failed /r run still says so in the exit status; /p leaves the window to the user.
int JobStatus(const JobResult& result) {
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
  tasks::BackupTask& task = store.at(static_cast<size_t>(index));
  const JobRunner* job = jobs.Find(task.Type);
  if (!job) {
    if (IsKnownType(task.Type))
      warn("このバックアップ方法のジョブはまだ使えません (job not available in this build): " +
           std::string(tasks::BackupTypeText(task.Type)));
    return {options.run_mode == tasks::CCommandLine::OpenAndWait,
            IsKnownType(task.Type) ? kExitJobUnavailable : BadInputStatus(options.run_mode)};
  }
  const JobResult result = (*job)(task, options);
  if (result.closed_with_ok) store.SaveStore();
  return {options.run_mode == tasks::CCommandLine::OpenAndWait, JobStatus(result)};
}

}  // namespace app
