#pragma once
// The walk below one source root in one pass: ScanFolder's steps for a
// folder and, recursively, for every folder below it that the rules let
// through. One open listing per folder level; nothing is kept per file, so
// memory does not grow with the number of files.
//
// A listing-only pass records every folder it enters and every selected
// file in the catalog; an executing pass hands them to the job's callbacks
// instead. Both add the size of every selected file to the run's selected
// bytes. Catalog failures throw (SQLite3_Exception) for ListBackupFile to
// report.
//
// What the filters let through but no backup can hold is left out by the
// walk itself, with the code kSkippedSystemEntry (skipped_list.h), so that
// every job and the check see it alike: a socket, FIFO or device is listed
// once, by the executing pass, and never reaches a job; a folder on a pseudo
// file system (/proc, /sys, ...) is listed like any folder that cannot be
// walked, and nothing in it is looked at.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/fs/file_info.h"

class BackupContext;
class Catalog;
class CBackupRoutines;
class SelectionRules;

// Place numbers of the skip lines.
inline constexpr int kPlaceNotAFolder = 322;
inline constexpr int kPlaceCannotOpen = 329;
inline constexpr int kPlaceCannotList = 346;
inline constexpr int kPlacePseudoFileSystem = 350;

class FolderWalk {
 public:
  FolderWalk(CBackupRoutines& routines, BackupContext& context, const SelectionRules& rules,
             std::int32_t rid, std::string source_root, std::string folder_name);

  // The folder `path` below the root ("/" for the root itself; it begins
  // and ends with "/") and everything below it. E_FAIL when the cancel
  // flag was seen, a callback's negative result as it came, else 0.
  plat::HRESULT Scan(std::string& path);

 private:
  // The folder's own times and catalog row; false when it is left out.
  bool EnterFolder(const std::string& folder, const std::string& path, std::int32_t& did);
  plat::HRESULT ScanEntries(const std::string& folder, std::string& path, std::int32_t did);
  plat::HRESULT VisitFolder(const plat::fs::FileEntry& entry, std::string& path);
  plat::HRESULT VisitFile(const plat::fs::FileEntry& entry, const std::string& path,
                          std::int32_t did);
  bool OnPseudoFileSystem(const std::string& folder, std::uint64_t volume);
  // Writes the skip line; `list_as_skipped` also enters the folder in the
  // run's skipped list.
  void SkipFolder(plat::DWORD code, const std::string& folder, int place, bool list_as_skipped);
  // A socket, FIFO or device at `path` below the root: the skipped list and
  // a skip line, as a job lists a file it could not back up.
  void SkipSpecialFile(const std::string& path);

  CBackupRoutines& routines_;
  BackupContext& context_;
  Catalog* catalog_;
  const SelectionRules& rules_;
  const std::int32_t rid_;
  const std::string source_root_;  // as the task names it
  const std::string folder_name_;
  std::string lower_name_;  // the entry's name lower-cased, reused per entry
  // The volume last asked about, and whether it is a pseudo file system: a
  // walk crosses into another volume only at a mount point.
  std::optional<std::uint64_t> asked_volume_;
  bool asked_volume_is_pseudo_ = false;
};
