#include "engine/job/open_run.h"

#include "engine/job/backup_context.h"
#include "engine/job/catalog_failure.h"
#include "engine/job/run_times.h"
#include "platform/base/thread_id.h"
#include "platform/text/path_text.h"

namespace {

// A task name is a single file-name component in the log's name, whatever
// a hand-edited task file holds.
std::string LogFileName(const std::string& task_name, const std::string& run_stamp) {
  std::string name = task_name;
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name + "-" + run_stamp + ".log";
}

void CreateLog(BackupContext& context) {
  context.log_path = plat::JoinPath(context.log_folder, LogFileName(context.task->Name, context.run_stamp));
  context.log.SetFailureHandler([&context](plat::DWORD code, const std::string&) {
    plat::DWORD none = 0;
    context.log_failure.compare_exchange_strong(none, code);
  });
  context.log.Create(context.log_path);
}

}  // namespace

plat::HRESULT OpenRun(CBackupRoutines& routines, BackupContext* context, tasks::BackupTask& task,
                      JobWindow* owner) {
  if (!context) return plat::E_INVALIDARG;
  context->InitializeRun();
  context->owner_window = owner;
  context->task = &task;
  context->routines = &routines;
  context->selected_bytes = 0;
  context->placed_bytes = 0;
  context->start_time = LocalNow();
  context->run_stamp = RunStamp(context->start_time);
  if (task.IncludeAttributes == 0) task.IncludeAttributes = tasks::kAllAttributes;
  CreateLog(*context);
  LogLine(context->log, "Thread %08X", plat::CurrentThreadId());
  LogLine(context->log, "Orvandel Context Created");
  if (context->catalog->CreationError())
    return ReportCatalogFailure(routines, *context, *context->catalog->CreationError(),
                                kSiteCatalogCreation);
  return plat::S_OK;
}
