#pragma once
// Opening a run: the context initialised (catalog in the working folder),
// the task and the job attached, the start time taken, the log created.

#include "platform/base/error.h"
#include "tasks/backup_task.h"

class BackupContext;
class CBackupRoutines;
class JobWindow;

// Starts a run of `task` by `routines` on `context`, whose requests go to
// `owner`. Sets the task's IncludeAttributes 0 to 0xFFFFFFFF (all). The log
// is "<log folder>/<Name>-<run stamp>.log", replacing a log of that name;
// a log that cannot be created or written does not stop the run (the run
// procedure warns once). A catalog that could not be created is reported
// through ReportFatalError and fails the run. E_INVALIDARG without context.
plat::HRESULT OpenRun(CBackupRoutines& routines, BackupContext* context, tasks::BackupTask& task,
                      JobWindow* owner);
