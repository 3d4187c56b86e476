#include "engine/job/run_times.h"

#include <cstdio>

namespace {

std::string FormatTime(const char* format, const plat::LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

plat::LocalTime LocalNow() { return plat::ToLocalTime(plat::CurrentFileTime()); }

std::string RunStamp(const plat::LocalTime& time) {
  return FormatTime("%04d%02d%02d%02d%02d%02d", time);
}

std::string GenerationPath(const plat::LocalTime& time) {
  return FormatTime("%04d/%02d/%02d/%02d%02d%02d", time);
}

void UpdateTaskTimes(tasks::BackupTask& task, const plat::LocalTime& start,
                     const plat::LocalTime& end, bool record_generation) {
  if (record_generation) task.LastGeneration = GenerationPath(start);
  task.LastBackup = plat::FormatLocalTime(start);
  task.LastBackupEnd = plat::FormatLocalTime(end);
}
