#pragma once
// Which front end runs a start of orvandel. The windows live in a program of
// their own, orvandel-desktop, installed beside orvandel, so that a headless
// run (cron, a timer, a terminal without a display) never loads the desktop's
// libraries. With a display orvandel becomes that program: the same process
// (id, arguments, environment), so a desktop start looks as it always did.

#include <string_view>

#include "tasks/task_store.h"

namespace app {

inline constexpr std::string_view kDesktopProgram = "orvandel-desktop";

// True, unless ORVANDEL_UI is "console", when a display answers: an X11 or
// Wayland display whose server accepts a connection, or a Qt platform named
// in QT_QPA_PLATFORM that needs none (offscreen, vnc). A display variable
// whose server is gone counts as no display, so an unattended run that
// inherited a stale one runs headless instead of failing to open windows.
bool UseWindows();

// What either front end does first: the program's folders and settings, the
// crash report (its message in a box when `windows`), and `store` opened with
// the launcher's list of tasks brought up to date.
void OpenProgram(tasks::TaskStore& store, bool windows);

// Runs orvandel-desktop in place of this process with `argv`. Returns only
// when it cannot, after saying why on standard error: the exit status
// (kExitJobFailed).
int BecomeDesktopProgram(char* const argv[]);

}  // namespace app
