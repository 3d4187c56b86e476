#pragma once
// The windowed front end of orvandel (see app/front_end.h for when it is
// used): the job and warning forms that show windows. Needs a QApplication
// for its calls.

#include <string>

#include "app/job_registry.h"
#include "engine/job/job_outcome.h"

class QWidget;

namespace app {

// The folder job's window, shown modally: /r starts it at once and closes
// it after the run, /p waits for the user.
JobResult RunFolderJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options);
// The disc job's window (types 0 and 3), shown the same way; a drive whose
// names cannot be read is reported in a warning box before it opens.
// (In disc_job_window.cpp: the two jobs' headers are kept out of one unit.)
JobResult RunDiscJobInWindow(tasks::BackupTask& task, const tasks::CCommandLine& options);

// How a job window closed, with its last run, as the command line sees it.
JobResult WindowJobResult(bool closed_with_ok, const JobRunSummary& summary);

// The main window the job windows hide while they run and sit above (none
// when the program runs without it).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// A warning box with `text`.
void ShowWarning(const std::string& text);

}  // namespace app
