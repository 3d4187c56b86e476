#pragma once
// How a backup run ended, decided once at its end and shared by both jobs,
// their windows and the command line's summary and exit status.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/log/skipped_list.h"
#include "platform/base/error.h"

enum class JobOutcome {
  Completed,           // every selected file was backed up
  CompletedWithSkips,  // the run ended, some files are on the skipped list
  NothingSelected,     // the run ended without a file to back up
  SourceMissing,       // the run ended, but a whole source root could not be
                       // read: no earlier backup deleted, no run time recorded
  OutputLeftOut,       // the run ended, but part of its output was left out at
                       // the user's word (a disc whose failure was answered
                       // Ignore): its files are on the skipped list, no run
                       // time recorded
  Cancelled,
  Failed,  // a fatal error (already shown), or the run could not start
};

// What a run's end knows when its outcome is decided.
struct JobRunFacts {
  plat::HRESULT result = plat::E_FAIL;
  bool fatal_reported = false;  // a failure was shown, whatever the result says
  bool cancelled = false;       // a cancel was taken (BackupContext::TakeCancel)
  bool source_missing = false;
  bool output_left_out = false;  // a piece of the output was given up (a disc ignored)
  bool skipped = false;
  std::int64_t files = 0;
};

// A cancel taken ends the run as cancelled, and a failure as failed even
// when a later step reported success: neither counts as completed, with or
// without skipped files. A run that holds less than it was asked to back up
// (a source root unread, a disc left out) says so before its skips.
JobOutcome OutcomeOf(const JobRunFacts& facts);

// Whether the run went through to its end: its window closes with OK and
// the task is saved. Not after a failure or a cancel.
bool ReachedItsEnd(JobOutcome outcome);
// Whether the run is a base for the next one: its start becomes the task's
// LastBackup, from which a "modified only" run takes the files written
// since. Not when it holds less than the task asks for.
bool RecordsRunTimes(JobOutcome outcome);

struct JobRunSummary {
  JobOutcome outcome = JobOutcome::Failed;
  plat::HRESULT result = plat::E_FAIL;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  SkippedList skipped;  // sorted by path, then code; no entry twice
  std::int64_t elapsed_ms = 0;
  std::string log_path;  // empty when the run made no log
};

// What the run summary calls an outcome ("completed", "cancelled", ...).
const char* OutcomeText(JobOutcome outcome);

// The run's one-line summary, the same wherever it is shown:
// "<name>: <outcome>: <n> files, <n> bytes, <n> skipped, hh:mm:ss".
// `task_name` is used as given (a terminal's caller escapes it first).
std::string RunSummaryLine(std::string_view task_name, const JobRunSummary& summary);

// What a job window shows once a run has ended, besides what the run told
// the user while it ran (a fatal error, the cancelled box, the file list's
// Cancel). Every outcome but a plain success is shown: the skipped list
// when files were left out, the summary line when the outcome is not
// otherwise visible. A run the command line started is told by its exit
// status instead of a summary box.
struct EndOfRunNotice {
  bool skipped_list = false;
  bool summary_message = false;
};
EndOfRunNotice NoticeAfterRun(const JobRunSummary& summary, bool user_told_during_run,
                              bool started_by_command_line);
