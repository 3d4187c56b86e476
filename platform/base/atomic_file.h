#pragma once
// Writing a file beside its final name and giving it that name only when it
// is complete, so that a crash, a full disk or a read error leaves either
// the old file or the new one under the name, never half of one.
//
//   OpenFileBeside      a new, empty, owner-only file in the final name's
//                       folder, under a hidden name no other file holds
//                       (".orvandel-XXXXXX.tmp": a user's file of any name
//                       is never taken for it or overwritten by it), open
//                       for writing;
//   CommitFileBeside    the complete file takes the final name in one
//                       rename, replacing what held it;
//   CreateFolderBeside  the same for a folder (made new and empty), which
//                       the caller fills and gives its final name;
//   IsBesideName        the names these give, and only those;
//   ReplaceFileContents both for a small file written in one go (settings,
//                       task files, desktop entries), flushed before the
//                       rename.
//
// A run's output (a generation folder, an archive) is written under an
// unfinished name and published with PublishDurably: one flush of its whole
// file system (cheaper than one flush per file written), the rename, then a
// flush of the folder holding the new name -- so that after a power cut
// whatever carries a final name is complete.
//
// Every function may be called from any thread; failures set the thread's
// last error and leave the final name untouched.

#include <string>
#include <string_view>

namespace plat {

// The new file's descriptor, which the caller closes, and its path in
// `beside_path`; -1 with the last error (3: the folder does not exist).
int OpenFileBeside(const std::string& final_path, std::string& beside_path);

bool CommitFileBeside(const std::string& beside_path, const std::string& final_path);

// A new, empty, owner-only folder beside `final_path`, named as
// OpenFileBeside names files; its path in `beside_path`. False with the
// last error (3: the folder of `final_path` does not exist).
bool CreateFolderBeside(const std::string& final_path, std::string& beside_path);

// True when `name` (one path component) is a name OpenFileBeside or
// CreateFolderBeside give: what a killed program left beside a final name.
bool IsBesideName(std::string_view name);

bool ReplaceFileContents(const std::string& path, std::string_view contents);

// Whether ReplaceFileContents could replace `path` now: a file can be made
// beside it (it is removed again at once). False with the last error.
bool CanReplaceFile(const std::string& path);

// Renames unless `to` exists (then false with errno EEXIST). Sets errno
// only, like the system call, for callers that map it themselves.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// False with the last error when the flush or the rename failed (183: the
// final name is taken); the unfinished entry is then left as it was.
bool PublishDurably(const std::string& unfinished_path, const std::string& final_path);

// Writes out every changed block of the file system holding `path`.
bool FlushFileSystem(const std::string& path);

// Writes out the entries of `folder` (names made, renamed or removed in it).
bool FlushFolder(const std::string& folder);

}  // namespace plat
