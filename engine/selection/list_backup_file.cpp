#include "engine/selection/list_backup_file.h"

#include <exception>
#include <new>
#include <optional>

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/job/catalog_failure.h"
#include "engine/job/fatal_error.h"
#include "engine/job_window.h"
#include "engine/selection/folder_walk.h"
#include "engine/selection/root_names.h"
#include "engine/selection/selection_rules.h"

namespace {

using plat::HRESULT;

constexpr char kNothingSelected[] = "対象となるファイルがありません。";
constexpr char kBadPattern[] = "除外パターンが正しい正規表現ではありません: ";

Catalog& CatalogOf(BackupContext& context) {
  if (!context.catalog) throw SQLite3_Exception(0, SQLite3_Exception::kDatabaseNotOpen, __LINE__);
  return *context.catalog;
}

void RollBackQuietly(Catalog& catalog) {
  try {
    catalog.RollbackTransaction();
  } catch (const SQLite3_Exception&) {
    // The failure that brought us here is the one to report.
  }
}

// The run's compiled rules, built on the first pass; null after reporting
// a pattern that does not compile.
const SelectionRules* PrepareRules(CBackupRoutines& routines, BackupContext& context) {
  if (context.Rules()) return context.Rules();
  std::string bad_pattern;
  auto rules = SelectionRules::Build(
      *context.task, {context.working_folder, context.log_folder, context.output_folder},
      bad_pattern);
  if (!rules) {
    ReportFatalError(routines, context, static_cast<std::uint32_t>(plat::E_INVALIDARG),
                     kBackupRoutinesPlace, kSiteBadPattern, kBadPattern + bad_pattern);
    return nullptr;
  }
  context.SetRules(std::move(rules));
  return context.Rules();
}

// One source root of a pass, in its own transaction. Nothing when every
// folder name for it is taken.
class RootPass {
 public:
  RootPass(CBackupRoutines& routines, BackupContext& context, const SelectionRules& rules,
           RootNames& names)
      : routines_(routines), context_(context), rules_(rules), names_(names) {}

  std::optional<HRESULT> Run(const std::string& source_root) {
    Catalog& catalog = CatalogOf(context_);
    catalog.BeginTransaction();
    try {
      const std::optional<RootNames::Names> named = names_.Assign(FolderNameBase(source_root));
      if (!named) {
        catalog.RollbackTransaction();
        return std::nullopt;
      }
      const HRESULT result = Walk(catalog, source_root, *named);
      catalog.CommitTransaction();
      return result;
    } catch (...) {
      RollBackQuietly(catalog);
      throw;
    }
  }

 private:
  HRESULT Walk(Catalog& catalog, const std::string& source_root, const RootNames::Names& named) {
    plat::fs::FileEntry record;
    if (!plat::fs::GetFileEntry(source_root, record)) record = {};
    const std::int32_t rid =
        catalog.InsertRoot(source_root, named.destination_path, named.folder_name);
    const bool executing = context_.executing_pass;
    HRESULT result = plat::S_OK;
    if (executing)
      result = routines_.OnEnterDirectory(context_, record, source_root, named.folder_name, {});
    if (plat::SUCCEEDED(result)) {
      FolderWalk walk(routines_, context_, rules_, rid, source_root, named.folder_name);
      std::string path = "/";
      result = walk.Scan(path);
    }
    if (plat::SUCCEEDED(result) && executing)
      result = routines_.OnLeaveDirectory(context_, record, source_root, named.folder_name, {});
    return result;
  }

  CBackupRoutines& routines_;
  BackupContext& context_;
  const SelectionRules& rules_;
  RootNames& names_;
};

// The roots in order until one fails. Nothing on a folder-name clash.
std::optional<HRESULT> WalkRoots(CBackupRoutines& routines, BackupContext& context,
                                 const SelectionRules& rules) {
  RootNames names(context.task->Name);
  RootPass pass(routines, context, rules, names);
  HRESULT result = plat::S_OK;
  for (const std::string& source_root : context.task->Source) {
    const std::optional<HRESULT> root_result = pass.Run(source_root);
    if (!root_result) return std::nullopt;
    result = *root_result;
    if (plat::FAILED(result)) break;
  }
  return result;
}

// Any exception of a pass ends it as a reported failure, never the program.
template <class Step>
std::optional<HRESULT> Guarded(CBackupRoutines& routines, BackupContext& context, Step step) {
  try {
    return step();
  } catch (const SQLite3_Exception& error) {
    return ReportCatalogFailure(routines, context, error, kSiteCatalogDuringPass);
  } catch (const std::bad_alloc&) {
    ReportFatalError(routines, context, static_cast<std::uint32_t>(plat::E_OUTOFMEMORY),
                     kBackupRoutinesPlace, kSiteUnexpected, "ListBackupFile");
    return plat::E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    ReportFatalError(routines, context, static_cast<std::uint32_t>(plat::E_FAIL),
                     kBackupRoutinesPlace, kSiteUnexpected, error.what());
    return plat::E_FAIL;
  }
}

HRESULT EndListingPass(CBackupRoutines& routines, BackupContext& context, HRESULT result) {
  if (plat::FAILED(result)) return result;
  const std::optional<HRESULT> checked = Guarded(routines, context, [&]() -> std::optional<HRESULT> {
    return CatalogOf(context).CountFiles() == 0 ? plat::E_INVALIDARG : plat::S_OK;
  });
  if (*checked == plat::E_INVALIDARG)
    AskRunWindow(context, {kNothingSelected, Buttons::Ok, Icon::Warning});
  return *checked;
}

}  // namespace

HRESULT ListBackupFile(CBackupRoutines& routines, BackupContext* context) {
  if (!context || !context->task) return plat::E_INVALIDARG;
  LogLine(context->log, "Start ListBackupFile()");
  const SelectionRules* rules = PrepareRules(routines, *context);
  if (!rules) return plat::E_INVALIDARG;
  const bool executing = context->executing_pass;
  HRESULT result = executing ? routines.OnBeginBackup(*context) : plat::S_OK;
  if (plat::SUCCEEDED(result)) {
    const std::optional<HRESULT> walked =
        Guarded(routines, *context, [&] { return WalkRoots(routines, *context, *rules); });
    if (!walked) return plat::E_INVALIDARG;
    result = *walked;
  }
  if (!executing) return EndListingPass(routines, *context, result);
  return routines.OnEndBackup(*context, result);
}

HRESULT ScanFolder(CBackupRoutines& routines, BackupContext* context, std::int32_t rid,
                   const std::string& path) {
  if (!context || !context->task) return plat::E_INVALIDARG;
  const SelectionRules* rules = PrepareRules(routines, *context);
  if (!rules) return plat::E_INVALIDARG;
  Catalog& catalog = CatalogOf(*context);
  FolderWalk walk(routines, *context, *rules, rid, catalog.GetRootSource(rid),
                  catalog.GetRootFolderName(rid));
  std::string below = path;
  return walk.Scan(below);
}
