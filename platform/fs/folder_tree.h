#pragma once
// Deleting everything below a folder without ever leaving it.
//
// The walk works relative to open folder descriptors, so no path length
// limits it and nothing renamed during the walk can redirect it: a symbolic
// link is removed, never followed (neither to a folder nor to a file), and a
// folder on another file system (something mounted inside) is left alone
// with all it holds. Only `folder` itself is reached by its path, so it may
// be a link to the folder meant. A folder inside whose rights keep its
// owner from listing it or removing its entries (a copy of a read-only
// source folder) gets its owner's rights added, and goes all the same.

#include <string>

namespace plat::fs {

// Deletes what lies inside `folder`, and `folder` too when `remove_folder`.
// Entries that cannot be deleted stay and do not stop the rest. False, with
// the thread's last error set, only when `folder` cannot be opened for
// listing.
bool DeleteFolderContents(const std::string& folder, bool remove_folder);

}  // namespace plat::fs
