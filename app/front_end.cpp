#include "app/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/crash_report.h"
#include "app/run_command_line.h"
#include "platform/base/error.h"
#include "platform/process/child_process.h"
#include "platform/session/desktop_entry.h"
#include "tasks/settings.h"

namespace app {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool UseWindows() {
  if (const char* ui = std::getenv("ORVANDEL_UI"); ui && std::string_view(ui) == "console")
    return false;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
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
  plat::ReplaceProcess(program, argv);
  const plat::DWORD error = plat::GetLastError();
  std::fprintf(stderr,
               "orvandel: the windows cannot be shown: %s: %s\n"
               "Run a task without them with: ORVANDEL_UI=console orvandel /r task=NAME\n",
               program.c_str(), plat::ErrorMessage(error).c_str());
  return kExitJobFailed;
}

}  // namespace app
