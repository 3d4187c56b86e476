#include "engine/selection/excluded_folders.h"

#include <algorithm>

#include "engine/selection/folder_paths.h"

void ExcludedFolders::Add(const std::string& folder) {
  if (folder.empty()) return;
  paths_.push_back(folder);
  plat::fs::FileEntry record;
  if (plat::fs::GetFileEntry(folder, record) &&
      (record.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY))
    identities_.emplace_back(record.volume_id, record.file_id);
}

bool ExcludedFolders::ContainsPath(std::string_view folder) const {
  return std::any_of(paths_.begin(), paths_.end(), [&](const std::string& excluded) {
    return IsSameOrBelowPath(folder, excluded);
  });
}

bool ExcludedFolders::IsExcludedFolder(const plat::fs::FileRecord& folder) const {
  return std::find(identities_.begin(), identities_.end(),
                   std::make_pair(folder.volume_id, folder.file_id)) != identities_.end();
}
