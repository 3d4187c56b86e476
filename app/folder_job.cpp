#include "app/folder_job.h"

#include <cstdio>
#include <ostream>
#include <utility>
#include <string>

#include "engine/job_window.h"
#include "folder/mirror_dlg.h"
#include "platform/session/termination_signals.h"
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
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: break;
  }
  return "failed";
}

// 1234567 -> "1,234,567" (counts are never negative).
std::string Grouped(std::int64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

void PrintSummary(const tasks::BackupTask& task, const CMirrorDlg::RunSummary& summary) {
  for (const SkippedEntry& entry : summary.skipped)
    std::printf("skipped 0x%08x %s\n", entry.code, entry.path.c_str());
  const std::int64_t seconds = summary.elapsed_ms / 1000;
  std::printf("%s: %s: %s files, %s bytes, %zu skipped, %02lld:%02lld:%02lld\n",
              task.Name.c_str(), OutcomeText(summary.outcome), Grouped(summary.files).c_str(),
              Grouped(summary.bytes).c_str(), summary.skipped.size(),
              static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
              static_cast<long long>(seconds % 60));
  std::fflush(stdout);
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
  // Before the job starts a thread, so that every thread blocks the signals.
  plat::TerminationSignals signals([&job](int) { job.Cancel(); });
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  window.SetStatusSource([&job] { return job.CurrentStatus().current_text; });

  const CMirrorDlg::RunSummary summary = job.Run(window);
  PrintSummary(task, summary);
  JobResult result;
  result.succeeded = plat::SUCCEEDED(summary.result) && summary.outcome != Outcome::Failed;
  result.closed_with_ok = result.succeeded;
  result.cancelled = summary.outcome == Outcome::Cancelled;
  result.nothing_selected = summary.outcome == Outcome::NothingSelected;
  return result;
}

}  // namespace app
