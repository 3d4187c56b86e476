#pragma once
// The crash report of both front ends: Logs/CrashDump.dmp, then the message
// on standard error (headless) or in a box shown by the desktop program,
// which a crashed desktop copy starts again with kCrashNoticeArgument.

#include <string_view>

#include "tasks/settings.h"

namespace app {

inline constexpr char kCrashMessage[] = "一般保護例外がOrvandelで発生しました。";
// The argument with which a crashed copy re-runs the program to tell the user.
inline constexpr std::string_view kCrashNoticeArgument = "--crash-notice";

// Installs the crash handler; with `windows` the message is shown by the
// running program started again with kCrashNoticeArgument.
void InstallCrashReport(const tasks::ProgramFolders& folders, bool windows);

}  // namespace app
