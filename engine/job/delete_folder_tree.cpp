#include "engine/job/delete_folder_tree.h"

#include "platform/fs/folder_tree.h"

plat::HRESULT DeleteFolderTree(const std::string& folder, bool remove_self) {
  return plat::fs::DeleteFolderContents(folder, remove_self) ? 1 : plat::E_FAIL;
}
