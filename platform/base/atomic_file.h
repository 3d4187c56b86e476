#pragma once
// Writing a file beside its final name and giving it that name only when it
// is complete, so that a crash, a full disk or a read error leaves either
// the old file or the new one under the name, never half of one.
//
//   CreateFileBeside    a new, empty, owner-only file in the final name's
//                       folder, under a hidden name no other file holds
//                       (".orvandel-XXXXXX.tmp": a user's file of any name
//                       is never taken for it or overwritten by it);
//   CommitFileBeside    the complete file takes the final name in one
//                       rename, replacing what held it;
//   ReplaceFileContents both for a small file written in one go (settings,
//                       task files, desktop entries), flushed before the
//                       rename.
//
// What must outlast a power cut is flushed by the caller: FlushFileSystem
// once for everything a run wrote (cheaper than one flush per file), then
// FlushFolder for the folder whose entry a final rename changed.
//
// Every function may be called from any thread; failures set the thread's
// last error and leave the final name untouched.

#include <string>
#include <string_view>

namespace plat {

// Empty when the file could not be made (3: the folder does not exist).
std::string CreateFileBeside(const std::string& final_path);

bool CommitFileBeside(const std::string& beside_path, const std::string& final_path);

bool ReplaceFileContents(const std::string& path, std::string_view contents);

// Writes out every changed block of the file system holding `path`.
bool FlushFileSystem(const std::string& path);

// Writes out the entries of `folder` (names made, renamed or removed in it).
bool FlushFolder(const std::string& folder);

}  // namespace plat
