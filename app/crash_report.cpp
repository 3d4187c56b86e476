#include "app/crash_report.h"

#include <string>

#include "platform/session/crash_handler.h"
#include "platform/session/desktop_entry.h"
#include "tasks/product_info.h"

namespace app {

void InstallCrashReport(const tasks::ProgramFolders& folders, bool windows) {
  plat::CrashHandlerSettings settings;
  settings.dump_path = folders.logs + "/CrashDump.dmp";
  settings.version = tasks::GetProductInfo().ProductVersion;
  settings.message = kCrashMessage;
  if (windows) settings.notice_command = {plat::CurrentProgramPath(), std::string(kCrashNoticeArgument)};
  plat::InstallCrashHandler(settings);
}

}  // namespace app
