#pragma once
// The program in a desktop session: one copy per user session with its main
// window, a second start handing its command line to that copy, and the
// crash message box. A headless run never comes here, so it never touches
// the instance lock of a running window.

#include <string>

#include "app/job_registry.h"
#include "tasks/task_store.h"

namespace app {

// The crash message box (the program run with kCrashNoticeArgument); needs a QApplication.
int ShowCrashNotice();

// First start: claims the instance, runs `command_line` and shows the main
// window until the user closes it. Second start: hands `command_line` over
// and ends. Needs a QApplication; returns the exit status.
int RunDesktop(const std::string& command_line, tasks::TaskStore& store, const JobRegistry& jobs);

}  // namespace app
