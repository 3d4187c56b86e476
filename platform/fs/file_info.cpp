/*
 * Maps Linux statx data onto the Windows-style records, times and attribute mask that the header
 * declares. Most calls take one statx of a path or handle through internal::StatOf and translate
 * its fields. StampOf and DetailsOf are the shared translators, so a stamp built from a handle
 * equals one built from the same file's path. Attribute changes touch only regular files: READONLY
 * becomes the write bits, and ARCHIVE becomes removing or writing the mark, with owner write
 * permission lent when a write is denied. Times are set through futimens or utimensat, and a time
 * that is not given is left as it is.
 */
#include "platform/fs/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/base/system_path.h"
#include "platform/fs/internal/entry.h"
#include "platform/fs/internal/posix.h"
#include "platform/text/path_text.h"

namespace plat::fs {
namespace {

using internal::Fail;
using internal::FileRef;

timespec TimeOrOmit(const FILETIME* time) {
  // UTIME_OMIT makes futimens and utimensat keep that time unchanged, so a null pointer keeps the
  // file's current time.
  if (!time) return timespec{0, UTIME_OMIT};
  return UnixFromFileTime(*time);
}

// Creation times cannot be set; the two others are applied as given.
void TimesToSet(const FILETIME* last_access, const FILETIME* last_write, timespec (&times)[2]) {
  // Index 0 is access and index 1 is modification, the order futimens and utimensat expect.
  times[0] = TimeOrOmit(last_access);
  times[1] = TimeOrOmit(last_write);
}

bool ChangeMode(const std::string& path, mode_t mode) {
  const SystemPath system_path(path);
  // A path that cannot be converted and a failing chmod both fall to Fail(), whose result is
  // returned.
  return (system_path && chmod(system_path.get(), mode) == 0) || Fail();
}

// The owner of a read-only file may still clear its archive attribute:
// write permission is lent for the moment the mark is written.
bool WriteMarkLendingPermission(const std::string& path, const struct statx& st) {
  const FileRef file = FileRef::Of(path);
  if (internal::WriteArchiveMark(file, st)) return true;
  // Only a denied write on a file whose owner lacks S_IWUSR is retried; any other failure, or a
  // denial although the bit is set, ends here.
  if (GetLastError() != ERROR_ACCESS_DENIED || (st.stx_mode & S_IWUSR)) return false;
  // 07777 keeps the set-id and sticky bits as well, so the restore below puts back exactly the
  // earlier mode.
  const mode_t mode = st.stx_mode & 07777;
  if (!ChangeMode(path, mode | S_IWUSR)) return false;
  const bool written = internal::WriteArchiveMark(file, st);
  LastErrorKeeper keep;
  // The restore runs whether or not the second write succeeded, and its own result is ignored.
  ChangeMode(path, mode);
  return written;
}

bool ApplyArchive(const std::string& path, const struct statx& st, bool archive) {
  // A set archive attribute removes the mark, so the file reads as changed; a cleared one writes
  // the mark from the size and last-write time in st.
  if (archive) return internal::RemoveArchiveMark(FileRef::Of(path));
  return WriteMarkLendingPermission(path, st);
}

// The path and the handle forms read the same fields the same way, so that
// a stamp taken from an open file compares with one taken from its path.
FileChangeStamp StampOf(const struct statx& st) {
  constexpr std::int64_t kNs = 1000000000;
  // Both fields become nanoseconds: tv_sec 2 and tv_nsec 500 give 2000000500.
  const auto ns = [](const struct statx_timestamp& t) { return t.tv_sec * kNs + t.tv_nsec; };
  // makedev packs major and minor into one dev_t, so volume_id takes the form of an ordinary
  // st_dev.
  return {.volume_id = makedev(st.stx_dev_major, st.stx_dev_minor),
          .file_id = st.stx_ino,
          .size = st.stx_size,
          .last_write_ns = ns(st.stx_mtime),
          .change_ns = ns(st.stx_ctime)};
}

OpenFileDetails DetailsOf(const struct statx& st) {
  return {.creation_time = internal::CreationTimeOf(st),
          .last_access_time = internal::FileTimeOf(st.stx_atime),
          .last_write_time = internal::FileTimeOf(st.stx_mtime),
          .size = st.stx_size,
          .stamp = StampOf(st),
          .mode = st.stx_mode & 07777u,
          .owner = st.stx_uid,
          .group = st.stx_gid};
}

}  // namespace

bool GetFileEntry(const std::string& path, FileEntry& data) {
  // The record is reset first, so a failure leaves no stale fields.
  data = {};
  const SystemPath system_path(path);
  if (!system_path) return Fail();
  if (!internal::DescribeEntry(AT_FDCWD, system_path.get(), system_path.get(), data)) return false;
  data.name = std::string(LastComponent(path));
  // CompleteAttributes is given the name here; GetFileRecord has none to give.
  internal::CompleteAttributes(data.name, data);
  return true;
}

bool GetFileChangeStamp(const std::string& path, FileChangeStamp& stamp) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(path), st)) return false;
  stamp = StampOf(st);
  return true;
}

bool GetOpenFileDetails(FileHandle handle, OpenFileDetails& details) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(handle), st)) return false;
  details = DetailsOf(st);
  return true;
}

FileHandle OpenFileWithDetails(const std::string& path, Share share, std::uint32_t flags,
                               OpenFileDetails& details) {
  struct statx st {};
  const FileHandle handle = internal::OpenPrepared(path, Access::Read, share, nullptr,
                                                   Disposition::OpenExisting, st);
  // The failed handle is returned as it is, and details stay untouched.
  if (handle == INVALID_HANDLE_VALUE) return handle;
  details = DetailsOf(st);
  // Only larger files get advice: 65536 bytes gets none, 65537 gets it.
  if (details.size > kOneReadSize) internal::AdviseReading(handle, flags);
  return handle;
}

DWORD GetFileAttributes(const std::string& path) {
  FileEntry data;
  return GetFileEntry(path, data) ? data.attributes : INVALID_FILE_ATTRIBUTES;
}

DWORD AttributesOfCopy(DWORD attributes) {
  attributes &= ~FILE_ATTRIBUTE_REPARSE_POINT;
  // 0x401 (REPARSE_POINT | READONLY) becomes 0x001; 0x400 alone becomes 0 and so
  // FILE_ATTRIBUTE_NORMAL.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool SetFileAttributes(const std::string& path, DWORD attributes) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(path), st)) return false;
  // Folders and other non-regular entries succeed without any change.
  if (!S_ISREG(st.stx_mode)) return true;
  const mode_t mode = st.stx_mode & 07777;
  const bool readonly = attributes & FILE_ATTRIBUTE_READONLY;
  // Write permission is given before and taken after the mark is written.
  if (!readonly && !(mode & S_IWUSR) && !ChangeMode(path, mode | S_IWUSR)) return false;
  if (!ApplyArchive(path, st, attributes & FILE_ATTRIBUTE_ARCHIVE)) return false;
  if (readonly && (mode & 0222) && !ChangeMode(path, mode & ~0222)) return false;
  return true;
}

bool ClearArchiveAttribute(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path);
  // The current mask is written back, so only ARCHIVE changes.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributes(path, attributes & ~FILE_ATTRIBUTE_ARCHIVE);
}

bool ClearArchiveAttributeAsRead(const std::string& path, std::uint64_t size,
                                 FILETIME last_write_time) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(path), st)) return false;
  if (!S_ISREG(st.stx_mode)) return true;
  const timespec written = UnixFromFileTime(last_write_time);
  // The caller's size and time replace the current ones, so the mark records the file as it was
  // read, and a later change makes the attribute show again.
  st.stx_size = size;
  st.stx_mtime.tv_sec = written.tv_sec;
  // statx keeps tv_nsec unsigned 32-bit, hence the cast.
  st.stx_mtime.tv_nsec = static_cast<std::uint32_t>(written.tv_nsec);
  return WriteMarkLendingPermission(path, st);
}

bool GetFileRecord(FileHandle handle, FileRecord& info) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(handle), st)) return false;
  info = {};
  internal::FillFromStat(st, FileRef::Of(handle), info);
  // An empty name means the mask gets no HIDDEN bit.
  internal::CompleteAttributes({}, info);
  return true;
}

bool GetFileTime(FileHandle handle, FILETIME* creation, FILETIME* last_access,
                 FILETIME* last_write) {
  struct statx st {};
  if (!internal::StatOf(FileRef::Of(handle), st)) return false;
  if (creation) *creation = internal::CreationTimeOf(st);
  if (last_access) *last_access = internal::FileTimeOf(st.stx_atime);
  if (last_write) *last_write = internal::FileTimeOf(st.stx_mtime);
  return true;
}

// The creation time is unnamed and ignored.
bool SetFileTime(FileHandle handle, const FILETIME*, const FILETIME* last_access,
                 const FILETIME* last_write) {
  timespec times[2];
  TimesToSet(last_access, last_write, times);
  return futimens(handle, times) == 0 || Fail();
}

bool SetFileTime(const std::string& path, const FILETIME*, const FILETIME* last_access,
                 const FILETIME* last_write) {
  timespec times[2];
  TimesToSet(last_access, last_write, times);
  const SystemPath system_path(path);
  // Flags 0 make utimensat follow a symbolic link and set its target's times; no open is needed.
  return (system_path && utimensat(AT_FDCWD, system_path.get(), times, 0) == 0) || Fail();
}

}  // namespace plat::fs
