#include "engine/selection/excluded_folders.h"

#include <algorithm>

#include "engine/selection/folder_paths.h"

void ExcludedFolders::Add(const std::string& folder) {
  if (folder.empty()) return;
  paths_.push_back(folder);
  plat::fs::WIN32_FIND_DATAW record;
  if (plat::fs::GetFindData(folder, record) &&
      (record.dwFileAttributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY))
    identities_.emplace_back(record.volumeId, record.fileId);
}

bool ExcludedFolders::ContainsPath(std::string_view folder) const {
  return std::any_of(paths_.begin(), paths_.end(), [&](const std::string& excluded) {
    return IsSameOrBelowPath(folder, excluded);
  });
}

bool ExcludedFolders::IsExcludedFolder(const plat::fs::BY_HANDLE_FILE_INFORMATION& folder) const {
  return std::find(identities_.begin(), identities_.end(),
                   std::make_pair(folder.volumeId, folder.fileId)) != identities_.end();
}
