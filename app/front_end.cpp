#include "app/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/crash_report.h"
#include "app/run_command_line.h"
#include "platform/base/error.h"
#include "platform/process/child_process.h"
#include "platform/session/desktop_entry.h"
#include "platform/session/display_probe.h"
#include "tasks/settings.h"

namespace app {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool XAnswers() { return plat::XDisplayAnswers(Variable("DISPLAY")); }
bool WaylandAnswers() { return plat::WaylandDisplayAnswers(Variable("WAYLAND_DISPLAY")); }

}  // namespace

bool UseWindows() {
  if (Variable("ORVANDEL_UI") == "console") return false;
  // Qt's own choice of platform, when one is named, decides which display
  // must answer; "xcb" and "wayland" may carry options after a colon.
  const std::string_view platform = Variable("QT_QPA_PLATFORM");
  if (platform.starts_with("xcb")) return XAnswers();
  if (platform.starts_with("wayland")) return WaylandAnswers();
  if (!platform.empty()) return true;
  return WaylandAnswers() || XAnswers();
}

void OpenProgram(tasks::TaskStore& store, bool windows) {
  const tasks::ProgramFolders folders = tasks::ResolveProgramFolders();
  tasks::InitializeSettings(folders);
  InstallCrashReport(folders, windows);
  store.OpenStore(folders.task);
  store.UpdateJumpList();
}

int BecomeDesktopProgram(char* const argv[]) {
  const std::string program = plat::ProgramBeside(kDesktopProgram);
  const plat::Error error = plat::ReplaceProcess(program, argv);
  std::fprintf(stderr,
               "orvandel: the windows cannot be shown: %s: %s\n"
               "Run a task without them with: ORVANDEL_UI=console orvandel /r task=NAME\n",
               program.c_str(), plat::ErrorMessage(error).c_str());
  return kExitJobFailed;
}

}  // namespace app
