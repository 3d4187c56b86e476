#include "engine/job/job_outcome.h"

#include "engine/job/status_text.h"
#include "platform/text/number_text.h"

JobOutcome OutcomeOf(const JobRunFacts& facts) {
  if (facts.cancelled) return JobOutcome::Cancelled;
  if (facts.fatal_reported || plat::FAILED(facts.result)) return JobOutcome::Failed;
  if (facts.source_missing) return JobOutcome::SourceMissing;
  if (facts.output_left_out) return JobOutcome::OutputLeftOut;
  if (facts.skipped) return JobOutcome::CompletedWithSkips;
  return facts.files == 0 ? JobOutcome::NothingSelected : JobOutcome::Completed;
}

bool ReachedItsEnd(JobOutcome outcome) {
  return outcome != JobOutcome::Failed && outcome != JobOutcome::Cancelled;
}

bool RecordsRunTimes(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Completed:
    case JobOutcome::CompletedWithSkips:
    case JobOutcome::NothingSelected: return true;
    case JobOutcome::SourceMissing:
    case JobOutcome::OutputLeftOut:
    case JobOutcome::Cancelled:
    case JobOutcome::Failed: break;
  }
  return false;
}

const char* OutcomeText(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Completed: return "completed";
    case JobOutcome::CompletedWithSkips: return "completed with skipped files";
    case JobOutcome::NothingSelected: return "no files to back up";
    case JobOutcome::SourceMissing: return "a source folder could not be read";
    case JobOutcome::OutputLeftOut: return "a disc was left out";
    case JobOutcome::Cancelled: return "cancelled";
    case JobOutcome::Failed: break;
  }
  return "failed";
}

std::string RunSummaryLine(std::string_view task_name, const JobRunSummary& summary) {
  std::string line(task_name);
  line += ": ";
  line += OutcomeText(summary.outcome);
  line += ": " + plat::GroupedDigits(summary.files) + " files, ";
  line += plat::GroupedDigits(summary.bytes) + " bytes, ";
  line += std::to_string(summary.skipped.size()) + " skipped, ";
  line += ElapsedText(summary.elapsed_ms);
  return line;
}

EndOfRunNotice NoticeAfterRun(const JobRunSummary& summary, bool user_told_during_run,
                              bool started_by_command_line) {
  EndOfRunNotice notice;
  // A failure has shown its own box; its skipped entries are in the log.
  notice.skipped_list = !summary.skipped.empty() && summary.outcome != JobOutcome::Failed;
  // A run started by the command line tells its scheduler through the exit
  // status: it shows the list only after a run that completed with skips, as
  // it always did, and never holds an unattended run open for another case.
  if (started_by_command_line) {
    notice.skipped_list = notice.skipped_list && summary.outcome == JobOutcome::CompletedWithSkips;
    return notice;
  }
  switch (summary.outcome) {
    case JobOutcome::Completed:
    case JobOutcome::CompletedWithSkips: break;
    // These end like a success: nothing during the run said otherwise.
    case JobOutcome::NothingSelected:
    case JobOutcome::SourceMissing:
    case JobOutcome::OutputLeftOut: notice.summary_message = true; break;
    case JobOutcome::Cancelled:
    case JobOutcome::Failed: notice.summary_message = !user_told_during_run; break;
  }
  return notice;
}
