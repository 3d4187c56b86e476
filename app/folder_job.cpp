// The folder job behind the console runner (job_console.h).

#include <ostream>
#include <string>

#include "app/job_console.h"
#include "folder/folder_backup_job.h"
#include "ui/console/console_job_window.h"

namespace app {
namespace {

class FolderConsoleJob final : public ConsoleJob {
 public:
  FolderConsoleJob(tasks::BackupTask& task, const tasks::CCommandLine& options)
      : task_(task), job_(task, &options) {}

  void PrintRunOptions(std::ostream& out) override {
    const folderjob::FolderBackupJob::Options& options = job_.RunOptions();
    PrintJobWindow(
        out, job_.Caption(), task_, "  バックアップ先: " + task_.Destination + "\n",
        {
            {options.no_hard_links, "ハードリンクを使用しない"},
            {options.copy_acls, "ファイルのアクセス権をバックアップする"},
            {options.copy_streams, "副次ストリームをバックアップする"},
            {options.reset_archive, "バックアップ後、ファイルのアーカイブ属性を解除する"},
            {options.test_mode, "テストモード"},
        });
  }
  std::string StatusLine() override { return job_.CurrentStatus().current_text; }
  JobRunSummary Run(JobWindow& window) override { return job_.Run(window); }
  void Cancel() override { job_.Cancel(); }

 private:
  const tasks::BackupTask& task_;
  folderjob::FolderBackupJob job_;
};

}  // namespace

JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  FolderConsoleJob job(task, options);
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  return RunOnConsole(job, task, options, window);
}

}  // namespace app
