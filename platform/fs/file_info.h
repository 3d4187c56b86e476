#pragma once
// What the program knows about a file without reading it: the Windows
// attribute mask, the three FILETIMEs and the size, for a path, an open
// handle or a folder entry (folder_enumerator.h fills the same record).
//
//   GetFileEntry(path, data)                    the entry record of one path
//   GetFileAttributes(path) / SetFileAttributes the attribute mask
//   GetFileRecord(handle, info)                 the record of an open file (no name)
//   GetOpenFileDetails(handle, details)         times, size, change stamp and rights of an open file
//   OpenFileWithDetails(path, share, flags, d)  an open for reading that gives them at once
//   GetFileTime / SetFileTime                   by handle or by path
//
// The attribute mask is made up, since Linux has none:
//   FILE_ATTRIBUTE_DIRECTORY      a folder
//   FILE_ATTRIBUTE_READONLY       the owner has no write permission
//   FILE_ATTRIBUTE_HIDDEN         the name begins with "."
//   FILE_ATTRIBUTE_SYSTEM         a socket, FIFO or device (left out by the default filter)
//   FILE_ATTRIBUTE_ARCHIVE        a regular file changed since its archive attribute was
//                                 cleared: clearing writes the mark "user.orvandel.archive"
//                                 recording size and last-write time; the attribute shows
//                                 again as soon as either differs
//   FILE_ATTRIBUTE_REPARSE_POINT  the entry is a symbolic link; everything else in the
//                                 record describes the file it points to (a dangling link
//                                 reads as an empty file that cannot be opened)
//   FILE_ATTRIBUTE_NORMAL         none of the above, so that a mask test can still match
//
// Times: last write = mtime, last access = atime, creation = birth time
// where the file system reports one, else mtime. A creation time cannot be
// set on Linux; SetFileTime ignores it.

#include <cstdint>
#include <string>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/fs/file.h"

namespace plat::fs {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

struct FileRecord {
  DWORD attributes = 0;
  FILETIME creation_time = 0;
  FILETIME last_access_time = 0;
  FILETIME last_write_time = 0;
  std::uint64_t size = 0;       // 0 for folders
  std::uint64_t volume_id = 0;  // the device; equal values = the same volume
  std::uint64_t file_id = 0;    // the inode; with volume_id it names the file
  std::uint32_t link_count = 0;
  std::uint32_t mode = 0;  // permission, set-id and sticky bits
};

// A socket, FIFO or device, or a link to one: the entries that carry
// FILE_ATTRIBUTE_SYSTEM. They have no content a backup can keep.
inline bool IsSpecialFile(const FileRecord& info) {
  return (info.attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
}

// A folder entry: the record above and the entry's name (no folder part).
struct FileEntry : FileRecord {
  std::string name;
};

// What changes whenever a file's content may have changed: its identity,
// size, last-write and change time (the change time moves on every write,
// even when the last-write time is put back afterwards).
struct FileChangeStamp {
  std::uint64_t volume_id = 0;
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  std::int64_t last_write_ns = 0;
  std::int64_t change_ns = 0;
  bool operator==(const FileChangeStamp&) const = default;
};

// The stamp of `path` (links followed); false with the last error.
bool GetFileChangeStamp(const std::string& path, FileChangeStamp& stamp);

// What a copy needs of the file it has just opened, from one look at it:
// its times, its size, its stamp (equal to the stamp of its path as long
// as nothing changed it) and the owner's part of its rights.
struct OpenFileDetails {
  FILETIME creation_time = 0;
  FILETIME last_access_time = 0;
  FILETIME last_write_time = 0;
  std::uint64_t size = 0;
  FileChangeStamp stamp;
  std::uint32_t mode = 0;  // permission, set-id and sticky bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};
bool GetOpenFileDetails(FileHandle handle, OpenFileDetails& details);

// CreateFile(path, Access::Read, share, nullptr, OpenExisting, flags) with
// the details of the file opened, taken by the look the open takes anyway
// (just before the share lock). A file no larger than kOneReadSize is taken
// to be read by one request, which reads it whole whatever the advice: it
// gets no read advice.
inline constexpr std::uint64_t kOneReadSize = 65536;
FileHandle OpenFileWithDetails(const std::string& path, Share share, std::uint32_t flags,
                               OpenFileDetails& details);

// The record of `path` as a folder enumeration would give it. A path
// ending in "/" names the folder itself.
bool GetFileEntry(const std::string& path, FileEntry& data);

// INVALID_FILE_ATTRIBUTES with the last error when `path` cannot be looked at.
DWORD GetFileAttributes(const std::string& path);
// The attributes of a copy of an entry that has `attributes`: reading an
// entry gives what its link points to, so the copy is a plain file or
// folder -- FILE_ATTRIBUTE_REPARSE_POINT dropped, FILE_ATTRIBUTE_NORMAL when
// no bit is left. Archives store these: a reader takes the bytes of an
// entry marked as a reparse point for link data, not for a file's content.
DWORD AttributesOfCopy(DWORD attributes);
// Applies what Linux can hold: READONLY (write permission of a regular
// file; folders keep theirs, so their content stays writable) and ARCHIVE
// (the mark). HIDDEN, SYSTEM and the rest are ignored.
bool SetFileAttributes(const std::string& path, DWORD attributes);
// Marks `path` as backed up: its other attributes stay as they are.
bool ClearArchiveAttribute(const std::string& path);
// The same for a file whose data was read earlier, with that size and
// last-write time: the mark records them, so a file changed since it was
// read keeps its archive attribute and is backed up again.
bool ClearArchiveAttributeAsRead(const std::string& path, std::uint64_t size,
                                 FILETIME last_write_time);

// Attributes from an open handle lack HIDDEN (a handle has no name).
bool GetFileRecord(FileHandle handle, FileRecord& info);

// Null pointers are not read or written.
bool GetFileTime(FileHandle handle, FILETIME* creation, FILETIME* last_access,
                 FILETIME* last_write);
bool SetFileTime(FileHandle handle, const FILETIME* creation, const FILETIME* last_access,
                 const FILETIME* last_write);
// The path form sets the times without opening the file (a folder that
// cannot be read still gets its times).
bool SetFileTime(const std::string& path, const FILETIME* creation, const FILETIME* last_access,
                 const FILETIME* last_write);

}  // namespace plat::fs
