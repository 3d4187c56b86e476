#pragma once
// The common ground of the selection and job-base tests: a scratch home
// (working folder, log folder), a source folder to fill, a task over it, a
// scripted window, a recording job and the run's context.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/job/backup_context.h"
#include "platform/base/error.h"
#include "recording_job.h"
#include "support/scratch_dir.h"
#include "support/scripted_job_window.h"
#include "tasks/backup_task.h"

namespace orvtest {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();

  // A file of `size` bytes at `relative` below the scratch folder (parents
  // made); its full path.
  std::string MakeFile(const std::string& relative, std::size_t size = 1);
  std::string MakeFolder(const std::string& relative);

  // Opens a run of the task for `job` and makes one pass of ListBackupFile.
  plat::HRESULT ListOnly();
  plat::HRESULT Execute();

  // The catalog's files as "<location><name>", the scratch path cut off, sorted.
  std::vector<std::string> CatalogFiles();
  // The run's log, one UTF-8 text per CR LF line.
  std::vector<std::string> LogLines() const;
  // The scratch path cut off the front of `path`.
  std::string Relative(const std::string& path) const;

  ScratchDir scratch;
  std::string source;  // <scratch>/src, the task's one source
  tasks::BackupTask task;
  ScriptedJobWindow window;
  RecordingJob job;
  BackupContext context;

 private:
  plat::HRESULT Pass(bool executing);
};

}  // namespace orvtest
