#pragma once
// Which job runs a task of a given Type. The folder job registers types 1,
// 2, 4 and 5, the disc job 0 and 3; a type nobody registered is reported as
// not available in this build.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "tasks/backup_task.h"
#include "tasks/command_line.h"

namespace app {

// How a job's window closed.
struct JobResult {
  bool closed_with_ok = false;  // the store is saved after an OK close
  bool succeeded = false;       // the run reached its end without a fatal error
  bool cancelled = false;       // the user (or a termination signal) cancelled it
  bool nothing_selected = false;  // it succeeded without a file to back up
  bool unconfirmed = false;  // /p without a display and nobody at a terminal to confirm the start
  bool source_missing = false;    // it ended without reading a whole source root
  bool disc_left_out = false;     // it ended with a disc whose failure was ignored
  std::string log_path = {};      // the run's log; empty when it made none
};

// Runs one job on `task` (whose run times it updates) with the parsed options.
using JobRunner = std::function<JobResult(tasks::BackupTask& task, const tasks::CCommandLine& options)>;

class JobRegistry {
 public:
  void Register(std::int32_t type, JobRunner runner) { runners_[type] = std::move(runner); }
  const JobRunner* Find(std::int32_t type) const {
    const auto it = runners_.find(type);
    return it == runners_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::int32_t, JobRunner> runners_;
};

}  // namespace app
