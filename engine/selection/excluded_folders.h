#pragma once
// Folders a walk leaves out silently with everything in them: the working
// folder, the log folder, the job's output folder and the task's
// ExcludePaths.
//
// A folder is left out when its path lies inside one of them by whole path
// components, or when it is the very same folder (device and inode) as one
// of them that exists, so a working folder reached under another spelling
// (a linked parent, a bind mount) is still never backed up.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/file_info.h"

class ExcludedFolders {
 public:
  // Adds `folder` (an empty text is ignored).
  void Add(const std::string& folder);

  bool ContainsPath(std::string_view folder) const;
  bool IsExcludedFolder(const plat::fs::FileRecord& folder) const;

 private:
  std::vector<std::string> paths_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> identities_;  // volume, file
};
