#pragma once
// The file selection: walks the task's source roots through its filters.
//
// A listing-only pass (context.executing_pass clear) records the roots, the
// folders entered and the selected files in the run's catalog; it fails with
// E_INVALIDARG, after a warning, when it selected nothing. An executing pass
// calls the job's CBackupRoutines instead: OnBeginBackup, per root
// OnEnterDirectory / the walk / OnLeaveDirectory, and OnEndBackup with the
// pass's result, whose answer it returns. The rows of each root are written
// in one transaction; the executing pass adds its own root rows.
//
// Never throws: a catalog failure (a full working disk, a catalog that
// could not be created), a task pattern that does not compile and any other
// exception end the pass through ReportFatalError with a negative result.
// Results: 0, E_INVALIDARG (no context, nothing selected, a folder-name
// clash beyond ~99), E_FAIL (cancelled), or a failure reported or returned
// by a callback.

#include <cstdint>
#include <string>

#include "platform/base/error.h"

class BackupContext;
class CBackupRoutines;

// Reporting sites of the selection's own fatal errors.
inline constexpr int kSiteBadPattern = 305;
inline constexpr int kSiteUnexpected = 361;

plat::HRESULT ListBackupFile(CBackupRoutines& routines, BackupContext* context);

// One folder of the root `rid` and everything below it; `path` begins and
// ends with "/" ("/" for the root). Throws SQLite3_Exception when the
// catalog fails.
plat::HRESULT ScanFolder(CBackupRoutines& routines, BackupContext* context, std::int32_t rid,
                         const std::string& path);
