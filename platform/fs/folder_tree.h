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

#include <functional>
#include <string>
#include <string_view>

namespace plat::fs {

// Deletes what lies inside `folder`, and `folder` too when `remove_folder`.
// Entries that cannot be deleted stay and do not stop the rest. False, with
// the thread's last error set, only when `folder` cannot be opened for
// listing.
bool DeleteFolderContents(const std::string& folder, bool remove_folder);

// Deletes every entry below `folder` whose name `matches` (a folder with
// all it holds) and looks for more in every other folder below it, the
// same way: links are never followed, other file systems never entered.
// False, with the last error set, only when `folder` cannot be opened for
// listing.
bool DeleteEntriesNamed(const std::string& folder,
                        const std::function<bool(std::string_view)>& matches);

// Gives `replacement` the name `path`, which an entry of the other kind
// holds (a file where a folder goes, or a folder where a file goes); that
// entry then goes, a folder with all it holds. The two swap names in one
// step where the file system can, so that the name holds one of them whole
// at every moment; elsewhere the old entry goes first. False with the last
// error when `replacement` did not take the name.
bool ReplaceEntry(const std::string& replacement, const std::string& path);

}  // namespace plat::fs
