/*
 * Holds one folder handle open and reopens it only when a path's folder part differs from the last
 * one.
 */
#include "folder/held_folder.h"

namespace folderjob {

plat::fs::FileHandle HeldFolder::FolderOf(const std::string& path, std::string_view& name) {
  const std::size_t separator = path.rfind('/');
  // A path such as "x" or "a/" has no name after a slash.
  if (separator == std::string::npos || separator + 1 == path.size()) {
    name = {};
    return plat::fs::INVALID_HANDLE_VALUE;
  }
  name = std::string_view(path).substr(separator + 1);
  const std::string_view folder = std::string_view(path).substr(0, separator + 1);
  // For "/d/f", the folder part is "/d/" with its slash.
  if (!opened_ || folder != folder_) {
    folder_ = folder;
    opened_ = true;
    handle_.Reset(plat::fs::OpenFolderForLookups(folder_));
  }
  return handle_.Get();
}

void HeldFolder::Release() {
  opened_ = false;
  folder_.clear();
  handle_.Reset();
}

}  // namespace folderjob
