#include "engine/job/catalog_failure.h"

#include <string>

#include "engine/job/backup_context.h"
#include "engine/job/fatal_error.h"

namespace {

// SQLite's primary result codes the mapping knows.
constexpr int kSqlitePerm = 3;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteAuth = 23;

}  // namespace

plat::HRESULT CatalogFailureResult(const SQLite3_Exception& error) {
  switch (error.Code() & 0xFF) {
    case kSqliteFull: return plat::HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL);
    case kSqlitePerm:
    case kSqliteReadOnly:
    case kSqliteAuth: return plat::E_ACCESSDENIED;
    case kSqliteNoMem: return plat::E_OUTOFMEMORY;
    case kSqliteIoErr: return plat::HRESULT_FROM_WIN32(plat::ERROR_IO_DEVICE);
    default: return plat::E_FAIL;
  }
}

plat::HRESULT ReportCatalogFailure(CBackupRoutines& routines, BackupContext& context,
                                   const SQLite3_Exception& error, int site) {
  const plat::HRESULT result = CatalogFailureResult(error);
  std::string detail = error.Message() + " (SQLite " + std::to_string(error.Code()) + ")";
  if (context.catalog && !context.catalog->Path().empty()) detail += "\r\n" + context.catalog->Path();
  ReportFatalError(routines, context, static_cast<std::uint32_t>(result), kBackupRoutinesPlace, site,
                   detail);
  return result;
}
