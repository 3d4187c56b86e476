#include "app/folder_job.h"

#include <cstdio>
#include <string>

#include "folder/mirror_dlg.h"
#include "app/run_cancellation.h"
#include "ui/console/console_job_window.h"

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

}  // namespace

JobResult RunFolderJob(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  CMirrorDlg job(task, &options);
  RunCancellation& cancellation = RunCancellation::Instance();
  cancellation.Attach([&job] { job.Cancel(); });
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  window.SetStatusSource([&job] { return job.CurrentStatus().current_text; });

  const CMirrorDlg::RunSummary summary = job.Run(window);
  cancellation.Detach();
  PrintSummary(task, summary);
  JobResult result;
  result.succeeded = plat::SUCCEEDED(summary.result) && summary.outcome != Outcome::Failed;
  result.closed_with_ok = result.succeeded;
  result.cancelled = summary.outcome == Outcome::Cancelled;
  result.nothing_selected = summary.outcome == Outcome::NothingSelected;
  result.source_missing = summary.outcome == Outcome::SourceMissing;
  return result;
}

}  // namespace app
