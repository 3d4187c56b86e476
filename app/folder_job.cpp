#include "app/folder_job.h"

#include <ostream>
#include <string>
#include <utility>

#include "app/job_console.h"
#include "app/run_cancellation.h"
#include "folder/folder_backup_job.h"
#include "ui/console/console_job_window.h"

namespace app {
namespace {

void PrintRunOptions(std::ostream& out, folderjob::FolderBackupJob& job, const tasks::BackupTask& task) {
  const folderjob::FolderBackupJob::Options& options = job.RunOptions();
  PrintJobWindow(out, job.Caption(), task, "  バックアップ先: " + task.Destination + "\n",
                 {
                     {options.no_hard_links, "ハードリンクを使用しない"},
                     {options.copy_acls, "ファイルのアクセス権をバックアップする"},
                     {options.copy_streams, "副次ストリームをバックアップする"},
                     {options.reset_archive, "バックアップ後、ファイルのアーカイブ属性を解除する"},
                     {options.test_mode, "テストモード"},
                 });
}

}  // namespace

JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  folderjob::FolderBackupJob job(task, &options);
  if (options.run_mode == tasks::CCommandLine::OpenAndWait) {
    JobResult refused;
    if (!ConfirmStartOnTerminal([&](std::ostream& out) { PrintRunOptions(out, job, task); }, refused))
      return refused;
  }
  RunCancellation& cancellation = RunCancellation::Instance();
  cancellation.Attach([&job] { job.Cancel(); });
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  window.SetStatusSource([&job] { return job.CurrentStatus().current_text; });

  const folderjob::FolderBackupJob::RunSummary summary = job.Run(window);
  cancellation.Detach();
  PrintSummary(task, summary);
  NotifyIfUnattendedRunNeedsALook(task, summary);
  return ResultOf(summary);
}

}  // namespace app
