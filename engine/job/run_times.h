#pragma once
// The texts a run makes of its start time, and the task times a successful
// run records.

#include <string>

#include "platform/base/filetime.h"
#include "tasks/backup_task.h"

// The current local time.
plat::LocalTime LocalNow();
// "%04d%02d%02d%02d%02d%02d": the run stamp in log file names.
std::string RunStamp(const plat::LocalTime& time);
// "%04d/%02d/%02d/%02d%02d%02d": a generation's folder below the task's
// folder in the destination, as LastGeneration keeps it.
std::string GenerationPath(const plat::LocalTime& time);

// LastBackup = start, LastBackupEnd = end (both "%04d/%02d/%02d
// %02d:%02d:%02d"), and LastGeneration = the start's generation path when
// `record_generation` (the folder job's runs).
void UpdateTaskTimes(tasks::BackupTask& task, const plat::LocalTime& start,
                     const plat::LocalTime& end, bool record_generation);
