#pragma once
// Operations on names: create, delete, move, copy and link files and
// folders, make unique temporary files, and test paths.
//
//   CreateDirectory(path, security)       183 when it exists, 3 when its parent is missing
//   RemoveDirectory(path)                 145 when not empty
//   DeleteFile(path)                      5 for a folder; a link is deleted, not its target
//   MoveFile / MoveFileEx(from, to, flags) 183 when `to` exists unless replacing; a file
//                                         moves to another volume by copy and delete
//   CopyFile(from, to, fail_if_exists)    content, named streams, permission bits, times
//   CreateHardLink(new_path, existing)    1142 when the file has too many links, 17 across volumes
//   GetTempFileName(folder, prefix, unique, out)   "<folder>/<prefix><hex>.tmp"
//   PathFileExists / IsDanglingLink / PathIsDirectory / PathIsDirectoryEmpty
//   FolderTakesNewEntries(path)           this program may make entries in the folder
//   OpenFolderToOwner(path)               ... and makes sure of it where it owns the folder
//
// Failures return false (0 for GetTempFileName) with the thread's last
// error set; success leaves the last error alone.

#include <cstdint>
#include <string>

#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/security/security_attributes.h"

namespace plat::fs {

bool CreateDirectory(const std::string& path, const security::SecurityAttributes* security);
bool RemoveDirectory(const std::string& path);
bool DeleteFile(const std::string& path);

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
// MoveFile is MoveFileEx with MOVEFILE_COPY_ALLOWED. Without that flag a
// move to another volume fails with 17; folders never move across volumes.
bool MoveFile(const std::string& from, const std::string& to);
bool MoveFileEx(const std::string& from, const std::string& to, DWORD flags);

// Copies a regular file: content (in the kernel where possible), named
// streams, permission bits and the last-access and last-write times. The
// destination gets the archive attribute, as any new content does. The copy
// is written under a temporary name beside `to` and renamed over it when
// complete, so a failure (disk full, read error) leaves an existing `to`
// as it was and no partial file. fail_if_exists: 80 when `to` exists.
bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists);

// Makes `new_path` another name of the file `existing` (a link itself is
// linked, not followed).
bool CreateHardLink(const std::string& new_path, const std::string& existing);
// The same for entries of folders held open (OpenFolderForLookups).
bool CreateHardLinkAt(FileHandle new_folder, const std::string& new_name,
                      FileHandle existing_folder, const std::string& existing_name);

// With unique == 0: creates a new empty file (owner-only) named prefix (its
// first three characters), four hexadecimal digits and ".tmp" in `folder`,
// and returns the number used; with unique != 0: only forms the name from
// that number. 0 on failure.
std::uint32_t GetTempFileName(const std::string& folder, const std::string& prefix,
                              std::uint32_t unique, std::string& path);

// True when something of that name exists (a dangling link does).
bool PathFileExists(const std::string& path);
// True when the path is a symbolic link whose target is missing or that
// loops: a name with nothing behind it to read.
bool IsDanglingLink(const std::string& path);
// True when the path is a folder, or a link to one.
bool PathIsDirectory(const std::string& path);
// True when the path is a folder with no entry besides "." and "..".
bool PathIsDirectoryEmpty(const std::string& path);

// True when this program may make and remove entries in the folder
// `path`; false with the last error (5: denied, also on a read-only file
// system; 2 or 3: no such folder).
bool FolderTakesNewEntries(const std::string& path);

// Makes sure this program may make and remove entries in the folder
// `path`: a folder that refuses it gets its owner's read, write and search
// bits added (its other rights stay). True when the folder takes new
// entries now; false with the last error when it does not (5 for a folder
// of another user or on a read-only file system).
bool OpenFolderToOwner(const std::string& path);

}  // namespace plat::fs
