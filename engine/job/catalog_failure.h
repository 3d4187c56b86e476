#pragma once
// A catalog that fails (it could not be created, the working folder's disk
// is full, the file went away) ends the run: the SQLite failure becomes a
// result code the user's message can explain, and is reported as a fatal
// error of the engine.

#include "engine/catalog/sqlite3_wrapper.h"
#include "platform/base/error.h"

class BackupContext;
class CBackupRoutines;

// Reporting sites of the engine's catalog failures.
inline constexpr int kSiteCatalogCreation = 216;
inline constexpr int kSiteCatalogDuringPass = 360;

// The HRESULT for a SQLite failure: a full disk, denied access, lack of
// memory or an I/O error as those Win32 results, anything else E_FAIL.
plat::HRESULT CatalogFailureResult(const SQLite3_Exception& error);

// Reports `error` through ReportFatalError (detail: SQLite's message, its
// code and the catalog file) and returns the run's result.
plat::HRESULT ReportCatalogFailure(CBackupRoutines& routines, BackupContext& context,
                                   const SQLite3_Exception& error, int site);
