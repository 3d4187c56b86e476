#include "app/job_console.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "app/desktop_notification.h"
#include "app/run_cancellation.h"
#include "engine/job_window.h"
#include "platform/text/encoding.h"
#include "tasks/settings.h"
#include "ui/console/console_streams.h"
#include "ui/console/terminal_question.h"

namespace app {
namespace {

// Skipped files and run summary; names are escaped so that a file name
// cannot add lines of its own.
void PrintSummary(const tasks::BackupTask& task, const JobRunSummary& summary) {
  for (const SkippedEntry& entry : summary.skipped)
    std::printf("skipped 0x%08x %s\n", entry.code, plat::EscapeControlCharacters(entry.path).c_str());
  std::printf("%s\n", RunSummaryLine(plat::EscapeControlCharacters(task.Name), summary).c_str());
  std::fflush(stdout);
}

// Nobody watches an unattended run: the desktop hears of one that failed,
// was cancelled, skipped files or missed a source.
void NotifyIfUnattendedRunNeedsALook(const tasks::BackupTask& task, const JobRunSummary& summary) {
  const bool needs_a_look = summary.outcome != JobOutcome::Completed &&
                            summary.outcome != JobOutcome::NothingSelected;
  if (!needs_a_look || !tasks::DesktopNotificationsEnabled()) return;
  RunNotice notice{task.Name, OutcomeText(summary.outcome), summary.outcome == JobOutcome::Failed,
                   {}, summary.log_path};
  for (const SkippedEntry& entry : summary.skipped) notice.skipped_paths.push_back(entry.path);
  SendDesktopNotification(notice);
}

// "/p": shows the run's options (`print_options`) and asks for the window's
// OK on the terminal. False when the run is not to start; `refused` then
// says why (no terminal to ask, or the user cancelled).
bool ConfirmStartOnTerminal(const std::function<void(std::ostream&)>& print_options,
                            JobResult& refused) {
  ConsoleStreams streams = ConsoleStreams::Standard();
  if (!streams.in_is_terminal) {
    streams.out << "orvandel: /p opens the task and waits for the user to start it, but there is "
                   "no display and no terminal to ask; run it at once with /r\n";
    refused.unconfirmed = true;
    return false;
  }
  print_options(streams.out);
  const std::vector<AnswerButton<Answer>> buttons = {{'s', "開始 (start)", Answer::Ok},
                                                     {'c', "キャンセル", Answer::Cancel}};
  const bool start = AskOnTerminal(streams, buttons, Answer::Cancel) == Answer::Ok;
  refused.cancelled = !start;
  return start;
}

}  // namespace

JobResult RunOnConsole(ConsoleJob& job, const tasks::BackupTask& task,
                       const tasks::CCommandLine& options, ConsoleJobWindow& window) {
  if (options.run_mode == tasks::CCommandLine::OpenAndWait) {
    JobResult refused;
    if (!ConfirmStartOnTerminal([&job](std::ostream& out) { job.PrintRunOptions(out); }, refused))
      return refused;
  }
  RunCancellation& cancellation = RunCancellation::Instance();
  cancellation.Attach([&job] { job.Cancel(); });
  window.SetStatusSource([&job] { return job.StatusLine(); });

  const JobRunSummary summary = job.Run(window);
  cancellation.Detach();
  PrintSummary(task, summary);
  NotifyIfUnattendedRunNeedsALook(task, summary);
  return ResultOf(summary);
}

void PrintJobWindow(std::ostream& out, const std::string& caption, const tasks::BackupTask& task,
                    const std::string& fields,
                    std::initializer_list<std::pair<bool, const char*>> boxes) {
  out << caption << "\n";
  for (const std::string& source : task.Source) out << "  バックアップ元: " << source << "\n";
  out << fields;
  for (const auto& [on, label] : boxes) out << "  [" << (on ? 'x' : ' ') << "] " << label << "\n";
}

JobResult ResultOf(const JobRunSummary& summary) {
  JobResult result;
  result.succeeded = ReachedItsEnd(summary.outcome);
  result.closed_with_ok = result.succeeded;
  result.cancelled = summary.outcome == JobOutcome::Cancelled;
  result.nothing_selected = summary.outcome == JobOutcome::NothingSelected;
  result.source_missing = summary.outcome == JobOutcome::SourceMissing;
  result.disc_left_out = summary.outcome == JobOutcome::OutputLeftOut;
  result.log_path = summary.log_path;
  return result;
}

}  // namespace app
