#include "engine/selection/folder_walk.h"

#include "engine/job/backup_context.h"
#include "engine/job/backup_routines.h"
#include "engine/job/fatal_error.h"
#include "engine/log/backup_log.h"
#include "engine/selection/folder_paths.h"
#include "engine/selection/selection_rules.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/volume.h"
#include "platform/text/char_case.h"

namespace {

using plat::fs::FileEntry;

bool IsFolder(const FileEntry& entry) {
  return (entry.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A link to a folder is never walked: it could leave the source or loop.
bool IsLinkedFolder(const FileEntry& entry) {
  return IsFolder(entry) && (entry.attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsGone(plat::DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_PATH_NOT_FOUND ||
         code == plat::ERROR_DIRECTORY;
}

}  // namespace

FolderWalk::FolderWalk(CBackupRoutines& routines, BackupContext& context,
                       const SelectionRules& rules, std::int32_t rid, std::string source_root,
                       std::string folder_name)
    : routines_(routines),
      context_(context),
      catalog_(context.catalog.get()),
      rules_(rules),
      rid_(rid),
      source_root_(std::move(source_root)),
      folder_name_(std::move(folder_name)) {}

plat::HRESULT FolderWalk::Scan(std::string& path) {
  if (context_.cancel.load(std::memory_order_relaxed)) return plat::E_FAIL;
  std::string folder(RootPrefix(source_root_));
  folder += path;
  std::int32_t did = 0;
  if (!EnterFolder(folder, path, did)) return plat::S_OK;
  return ScanEntries(folder, path, did);
}

bool FolderWalk::EnterFolder(const std::string& folder, const std::string& path,
                             std::int32_t& did) {
  if (rules_.Excluded().ContainsPath(folder)) return false;
  // A source root that cannot be walked is a source not backed up: it goes
  // to the skipped list too, so the run does not end as a clean success. So
  // does a folder below it that is there but cannot be reached; one removed
  // or replaced since its parent was listed is no longer there to back up.
  const bool is_root = path == "/";
  if (!plat::fs::PathIsDirectory(folder)) {
    const plat::DWORD code = plat::GetLastError();
    const bool gone = IsGone(code);
    SkipFolder(gone ? plat::ERROR_PATH_NOT_FOUND : code, folder, kPlaceNotAFolder,
               is_root || !gone);
    if (is_root) context_.source_root_unread = true;
    return false;
  }
  // The times come from the folder's entry, which needs no read access, so
  // a folder that may not be listed is still met and reported as such below.
  FileEntry self;
  if (!plat::fs::GetFileEntry(folder, self)) {
    const plat::DWORD code = plat::GetLastError();
    SkipFolder(code, folder, kPlaceCannotOpen, is_root || !IsGone(code));
    if (is_root) context_.source_root_unread = true;
    return false;
  }
  if (rules_.Excluded().IsExcludedFolder(self)) return false;
  if (OnPseudoFileSystem(folder, self.volume_id)) {
    SkipFolder(kSkippedSystemEntry, folder, kPlacePseudoFileSystem, true);
    return false;
  }
  if (!context_.executing_pass) {
    if (!catalog_) throw SQLite3_Exception(0, SQLite3_Exception::kDatabaseNotOpen, __LINE__);
    did = catalog_->InsertFolder(rid_, path, static_cast<std::int64_t>(self.creation_time),
                                 static_cast<std::int64_t>(self.last_access_time),
                                 static_cast<std::int64_t>(self.last_write_time));
  }
  return true;
}

plat::HRESULT FolderWalk::ScanEntries(const std::string& folder, std::string& path,
                                      std::int32_t did) {
  plat::fs::FolderEnumerator entries;
  if (!entries.Open(folder)) {
    SkipFolder(plat::GetLastError(), folder, kPlaceCannotList, true);
    if (path == "/") context_.source_root_unread = true;
    return plat::S_OK;
  }
  plat::HRESULT result = plat::S_OK;
  FileEntry entry;
  while (plat::SUCCEEDED(result)) {
    if (!entries.Next(entry)) {
      // A listing that breaks off leaves files out: that must show.
      const plat::DWORD code = plat::GetLastError();
      if (code != plat::ERROR_NO_MORE_FILES) SkipFolder(code, folder, kPlaceCannotList, true);
      break;
    }
    if (context_.cancel.load(std::memory_order_relaxed)) return plat::E_FAIL;
    if (IsLinkedFolder(entry)) continue;
    result = IsFolder(entry) ? VisitFolder(entry, path) : VisitFile(entry, path, did);
  }
  return result;
}

plat::HRESULT FolderWalk::VisitFolder(const FileEntry& entry, std::string& path) {
  plat::CharLower(entry.name, lower_name_);
  if (rules_.ExcludesFolderEntry(lower_name_, ExtensionOf(lower_name_), entry.attributes))
    return plat::S_OK;
  if (context_.cancel.load(std::memory_order_relaxed)) return plat::E_FAIL;
  const std::size_t length = path.size();
  path.append(entry.name).append("/");
  std::string folder(RootPrefix(source_root_));
  folder += path;
  // An excluded folder is not entered at all: the job never sees it, so no
  // empty folder or folder entry of it turns up in the backup.
  std::int32_t did = 0;
  plat::HRESULT result = plat::S_OK;
  if (EnterFolder(folder, path, did)) {
    if (context_.executing_pass)
      result = routines_.OnEnterDirectory(context_, entry, source_root_, folder_name_, path);
    if (plat::SUCCEEDED(result)) result = ScanEntries(folder, path, did);
    if (plat::SUCCEEDED(result) && context_.executing_pass)
      result = routines_.OnLeaveDirectory(context_, entry, source_root_, folder_name_, path);
  }
  path.resize(length);
  return result;
}

plat::HRESULT FolderWalk::VisitFile(const FileEntry& entry, const std::string& path,
                                    std::int32_t did) {
  plat::CharLower(entry.name, lower_name_);
  if (rules_.ExcludesFile(ExtensionOf(lower_name_), entry)) return plat::S_OK;
  if (plat::fs::IsSpecialFile(entry)) {
    if (context_.executing_pass) SkipSpecialFile(path + entry.name);
    return plat::S_OK;
  }
  plat::HRESULT result = plat::S_OK;
  if (context_.executing_pass) {
    result = routines_.OnFile(context_, entry, source_root_, folder_name_, path + entry.name);
  } else {
    catalog_->InsertFile(rid_, did, entry.name, static_cast<std::int64_t>(entry.size),
                         entry.attributes, static_cast<std::int64_t>(entry.creation_time),
                         static_cast<std::int64_t>(entry.last_access_time),
                         static_cast<std::int64_t>(entry.last_write_time));
  }
  context_.selected_bytes += static_cast<std::int64_t>(entry.size);
  return result;
}

bool FolderWalk::OnPseudoFileSystem(const std::string& folder, std::uint64_t volume) {
  if (asked_volume_ != volume) {
    asked_volume_ = volume;
    asked_volume_is_pseudo_ = plat::fs::IsPseudoFileSystem(folder);
  }
  return asked_volume_is_pseudo_;
}

void FolderWalk::SkipSpecialFile(const std::string& path) {
  std::string file(RootPrefix(source_root_));
  file += path;
  context_.skipped.push_back({file, kSkippedSystemEntry});
  LogSkippedFile(context_.log, kSkippedSystemEntry, file);
}

void FolderWalk::SkipFolder(plat::DWORD code, const std::string& folder, int place,
                            bool list_as_skipped) {
  if (list_as_skipped) context_.skipped.push_back({folder, code});
  LogSkippedFolder(context_.log, code, folder, kBackupRoutinesPlace, place);
}
