#pragma once
// Internal to platform/: turns a statx result into the program's file
// record (attribute mask, FILETIMEs, size) and keeps the archive mark.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/fs/file_info.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs::internal {

// The mark that clears the archive attribute of a regular file.
inline constexpr char kArchiveMark[] = "user.orvandel.archive";

// Fills the record of the entry `name` relative to the folder descriptor
// `dirfd` (AT_FDCWD for a path); `path` reaches the same entry for the
// attribute calls that have no "at" form. The entry itself is not followed;
// a link is described by its target. False with the last error when the
// entry cannot be looked at.
bool DescribeEntry(int dirfd, const char* name, const char* path, FileRecord& info);

// Attributes and times of a followed statx result; `file` is used to read
// the archive mark of a regular file.
void FillFromStat(const struct statx& st, const FileRef& file, FileRecord& info);

// Adds HIDDEN for a name beginning with ".", and NORMAL when no attribute
// is left, as the last step of every record.
void CompleteAttributes(std::string_view name, FileRecord& info);

// True when `name` begins with "." (and is not "." or "..").
bool IsHiddenName(std::string_view name);

bool ArchiveMarkIsCurrent(const FileRef& file, const struct statx& st);
bool WriteArchiveMark(const FileRef& file, const struct statx& st);
bool RemoveArchiveMark(const FileRef& file);

}  // namespace plat::fs::internal
