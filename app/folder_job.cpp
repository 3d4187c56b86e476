#include "app/folder_job.h"

#include <cstdio>
#include <ostream>
#include <utility>
#include <string>

#include "app/desktop_notification.h"
#include "app/run_cancellation.h"
#include "engine/job/status_text.h"
#include "engine/job_window.h"
#include "folder/mirror_dlg.h"
#include "platform/text/encoding.h"
#include "platform/text/number_text.h"
#include "tasks/settings.h"
#include "ui/console/console_job_window.h"
#include "ui/console/terminal_question.h"

namespace app {
namespace {

using Outcome = CMirrorDlg::Outcome;

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Completed: return "completed";
    case Outcome::CompletedWithSkips: return "completed with skipped files";
    case Outcome::NothingSelected: return "no files to back up";
    case Outcome::SourceMissing: return "a source folder could not be read";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: break;
  }
  return "failed";
}

// One line per skipped file and one for the run; names are escaped so that
// a file name cannot add lines of its own.
void PrintSummary(const tasks::BackupTask& task, const CMirrorDlg::RunSummary& summary) {
  for (const SkippedEntry& entry : summary.skipped)
    std::printf("skipped 0x%08x %s\n", entry.code, plat::EscapeControlCharacters(entry.path).c_str());
  std::printf("%s: %s: %s files, %s bytes, %zu skipped, %s\n",
              plat::EscapeControlCharacters(task.Name).c_str(), OutcomeText(summary.outcome),
              plat::GroupedDigits(summary.files).c_str(), plat::GroupedDigits(summary.bytes).c_str(),
              summary.skipped.size(), ElapsedText(summary.elapsed_ms).c_str());
  std::fflush(stdout);
}

// Nobody watches an unattended run: the desktop hears of one that needs a look.
void NotifyIfUnattendedRunNeedsALook(const tasks::BackupTask& task, const CMirrorDlg::RunSummary& summary) {
  const bool needs_a_look = summary.outcome == Outcome::Failed || summary.outcome == Outcome::Cancelled ||
                            summary.outcome == Outcome::CompletedWithSkips ||
                            summary.outcome == Outcome::SourceMissing;
  if (!needs_a_look || !tasks::DesktopNotificationsEnabled()) return;
  RunNotice notice{task.Name, OutcomeText(summary.outcome), summary.outcome == Outcome::Failed, {},
                   summary.log_path};
  for (const SkippedEntry& entry : summary.skipped) notice.skipped_paths.push_back(entry.path);
  SendDesktopNotification(notice);
}

void PrintRunOptions(std::ostream& out, CMirrorDlg& job, const tasks::BackupTask& task) {
  out << job.Caption() << "\n";
  for (const std::string& source : task.Source) out << "  バックアップ元: " << source << "\n";
  out << "  バックアップ先: " << task.Destination << "\n";
  const CMirrorDlg::Options& options = job.RunOptions();
  const std::pair<bool, const char*> boxes[] = {
      {options.no_hard_links, "ハードリンクを使用しない"},
      {options.copy_acls, "ファイルのアクセス権をバックアップする"},
      {options.copy_streams, "副次ストリームをバックアップする"},
      {options.reset_archive, "バックアップ後、ファイルのアーカイブ属性を解除する"},
      {options.test_mode, "テストモード"},
  };
  for (const auto& [on, label] : boxes) out << "  [" << (on ? 'x' : ' ') << "] " << label << "\n";
}

// "/p" asks for the window's OK on the terminal.
bool ConfirmStart(CMirrorDlg& job, const tasks::BackupTask& task, JobResult& refused) {
  ConsoleStreams streams = ConsoleStreams::Standard();
  if (!streams.in_is_terminal) {
    streams.out << "orvandel: /p opens the task and waits for the user to start it, but there is "
                   "no display and no terminal to ask; run it at once with /r\n";
    refused.unconfirmed = true;
    return false;
  }
  PrintRunOptions(streams.out, job, task);
  const int answer = AskOnTerminal(streams, {{'s', "開始 (start)", IDOK}, {'c', "キャンセル", IDCANCEL}},
                                   IDCANCEL);
  refused.cancelled = answer != IDOK;
  return answer == IDOK;
}

}  // namespace

JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  CMirrorDlg job(task, &options);
  if (options.run_mode == tasks::CCommandLine::OpenAndWait) {
    JobResult refused;
    if (!ConfirmStart(job, task, refused)) return refused;
  }
  RunCancellation& cancellation = RunCancellation::Instance();
  cancellation.Attach([&job] { job.Cancel(); });
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  window.SetStatusSource([&job] { return job.CurrentStatus().current_text; });

  const CMirrorDlg::RunSummary summary = job.Run(window);
  cancellation.Detach();
  PrintSummary(task, summary);
  NotifyIfUnattendedRunNeedsALook(task, summary);
  JobResult result;
  result.succeeded = plat::SUCCEEDED(summary.result) && summary.outcome != Outcome::Failed;
  result.closed_with_ok = result.succeeded;
  result.cancelled = summary.outcome == Outcome::Cancelled;
  result.nothing_selected = summary.outcome == Outcome::NothingSelected;
  result.source_missing = summary.outcome == Outcome::SourceMissing;
  return result;
}

}  // namespace app
