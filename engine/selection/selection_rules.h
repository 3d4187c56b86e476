#pragma once
// What a pass of the file selection leaves out, prepared once per run from
// the task and the program's folders: the name patterns compiled, the
// excluded folders looked up.
//
// Folder entries are left out by ExcludeDirectories (on the lower-cased
// name), ExcludeExtensions (on the extension) and ExcludeAttributes; size
// and IncludeAttributes do not apply to folders. Files are left out by
// ExcludeExtensions, MinimumSize and MaximumSize (0 = no limit), attributes
// sharing no bit with IncludeAttributes or a bit with ExcludeAttributes, and
// under ModifiedOnly by a last-write time (local, to the second) not later
// than LastBackup.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/selection/excluded_folders.h"
#include "engine/selection/pattern_set.h"
#include "platform/fs/file_info.h"
#include "tasks/backup_task.h"

class SelectionRules {
 public:
  // Null, with `bad_pattern` set, when a regular-expression pattern does not
  // compile. `excluded_folders` are the program's folders never backed up;
  // the task's ExcludePaths join them.
  static std::unique_ptr<SelectionRules> Build(const tasks::BackupTask& task,
                                               const std::vector<std::string>& excluded_folders,
                                               std::string& bad_pattern);

  const ExcludedFolders& Excluded() const { return excluded_; }

  bool ExcludesFolderEntry(std::string_view lower_name, std::string_view extension,
                           plat::DWORD attributes) const;
  bool ExcludesFile(std::string_view extension, const plat::fs::FileEntry& entry) const;

 private:
  SelectionRules() = default;
  bool IsOlderThanLastBackup(plat::FILETIME last_write) const;

  PatternSet directories_;
  PatternSet extensions_;
  ExcludedFolders excluded_;
  plat::DWORD exclude_attributes_ = 0;
  plat::DWORD include_attributes_ = 0;
  std::int64_t minimum_size_ = 0;
  std::int64_t maximum_size_ = 0;
  bool modified_only_ = false;
  std::string last_backup_;
};

// The text after the last "." of `lower_name`; empty when it has none.
std::string_view ExtensionOf(std::string_view lower_name);
