#pragma once
// The program in a desktop session: one copy per user session with its main
// window, a second start handing its command line to that copy, and the
// crash report with its message. A headless run never comes here, so it
// never touches the instance lock of a running window.

#include <string>
#include <string_view>

#include "app/job_registry.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

namespace app {

// The argument with which a crashed copy re-runs the program to tell the user.
inline constexpr std::string_view kCrashNoticeArgument = "--crash-notice";

// Installs the crash handler: Logs/CrashDump.dmp, then the message in a box
// when `windows`, else on standard error.
void InstallCrashReport(const tasks::ProgramFolders& folders, bool windows);
// The crash message box (the program run with kCrashNoticeArgument); needs a QApplication.
int ShowCrashNotice();

// First start: claims the instance, runs `command_line` and shows the main
// window until the user closes it. Second start: hands `command_line` over
// and ends. Needs a QApplication; returns the exit status.
int RunDesktop(const std::string& command_line, tasks::TaskStore& store, const JobRegistry& jobs);

}  // namespace app
