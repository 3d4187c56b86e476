#pragma once
// What both job windows show once a run has ended (NoticeAfterRun decides):
// the run's summary line in a message box, then the skipped-files dialog.
// GUI thread only.

#include <string>

#include "engine/job/job_outcome.h"

class QWidget;

namespace qtui {

void ShowRunEnd(QWidget* parent, const std::string& task_name, const JobRunSummary& summary,
                bool user_told_during_run, bool started_by_command_line);

}  // namespace qtui
