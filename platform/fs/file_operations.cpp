/*
 * Carries out operations on names over POSIX calls: making, removing, moving, copying and linking
 * entries, numbering temporary files, and testing paths. Each path goes through SystemPath, and a
 * failed conversion takes the same failure route as a failed call. A copy opens the source,
 * creates a numbered 0600 file beside the destination, and fills it with the content, stream
 * attributes, permission bits and times. It then renames that file into place, and on any failure
 * closes and deletes it. A move tries a rename first and, on EXDEV, copies and deletes regular
 * files where MOVEFILE_COPY_ALLOWED permits it. Chosen errno values are mapped to the Windows
 * codes that callers test for.
 */
#include "platform/fs/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/base/atomic_file.h"
#include "platform/base/system_path.h"
#include "platform/fs/file.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/internal/posix.h"
#include "platform/text/path_text.h"

namespace plat::fs {
namespace {

using internal::Fail;
using internal::FileRef;

bool FailWith(DWORD code) {
  // The code goes with the current errno so that both are kept as the last error.
  SetLastErrorWithErrno(code, errno);
  return false;
}

bool IsRegularFile(FileHandle handle) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return Fail();
  // A non-regular handle falls to FailNotRegular with its mode, and that result is returned.
  return S_ISREG(st.st_mode) || internal::FailNotRegular(st.st_mode);
}

// Named streams of the source, written onto the destination.
bool CopyNamedStreams(FileHandle from, FileHandle to) {
  std::vector<std::string> names;
  // Every extended attribute is listed, but only those IsStreamAttribute accepts are copied.
  if (!internal::ListAttributes(FileRef::Of(from), names)) return false;
  std::string value;
  for (const std::string& name : names) {
    if (!internal::IsStreamAttribute(name)) continue;
    if (!internal::ReadAttribute(FileRef::Of(from), name.c_str(), value)) {
      // An attribute that was listed but is gone by the time it is read is skipped rather than
      // failing the copy.
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (internal::SetAttribute(FileRef::Of(to), name.c_str(), value.data(), value.size()) != 0)
      return internal::FailStoringAttribute();
  }
  return true;
}

// Permission bits and the two settable times of the source.
bool CopyModeAndTimes(FileHandle from, FileHandle to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return Fail();
  // 0777 drops the set-id and sticky bits, so the copy never gains them.
  if (fchmod(to, st.st_mode & 0777) != 0) return Fail();
  // Times are applied last, after the content is written, which would otherwise move the copy's
  // last-write time.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return futimens(to, times) == 0 || Fail();
}

bool CopyOpenFiles(FileHandle from, FileHandle to) {
  // The steps stop at the first failure, which leaves its error.
  return CopyFileContents(from, to, nullptr) && CopyNamedStreams(from, to) &&
         CopyModeAndTimes(from, to);
}

// lstat of a path of any length; -1 with errno.
int LookAt(const std::string& path, struct stat& st) {
  const SystemPath system_path(path);
  // lstat does not follow links, so a link counts as existing and is never a regular path.
  return system_path ? lstat(system_path.get(), &st) : -1;
}

bool IsRegularPath(const std::string& path) {
  struct stat st {};
  return LookAt(path, st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return LookAt(path, st) == 0;
}

// rename of paths of any length; false with errno.
bool Rename(const std::string& from, const std::string& to) {
  const SystemPath system_from(from), system_to(to);
  // rename replaces an existing `to`.
  return system_from && system_to && rename(system_from.get(), system_to.get()) == 0;
}

bool MoveAcrossVolumes(const std::string& from, const std::string& to, DWORD flags) {
  if (!(flags & MOVEFILE_COPY_ALLOWED) || !IsRegularPath(from)) {
    // A folder, a link or a move without MOVEFILE_COPY_ALLOWED reports the cross-volume errno.
    errno = EXDEV;
    return Fail();
  }
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && Exists(to)) return Fail(ERROR_ALREADY_EXISTS);
  // The copy is made with replacing, since the check above has already decided that, and the
  // source is deleted only after the copy succeeded.
  return CopyFile(from, to, false) && DeleteFile(from);
}

std::string TempFileName(const std::string& folder, const std::string& prefix,
                         std::uint32_t unique) {
  char tail[16];
  // Only the low 16 bits are used: 0x1ABCD gives "ABCD.tmp" and 42 gives "002A.tmp"; ".orvandel"
  // contributes ".or".
  std::snprintf(tail, sizeof tail, "%04X.tmp", unique & 0xFFFF);
  std::string path = folder;
  // A slash is added only when the folder is non-empty and lacks one; an empty folder gives a name
  // in the current directory.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + prefix.substr(0, 3) + tail;
}

std::uint32_t FirstCandidate() {
  std::random_device seed;
  // seed() % 0xFFFF + 1 lies in 1..0xFFFF, so the number is never 0.
  return seed() % 0xFFFF + 1;
}

// Creates a new empty file (0600) with the first free number, open for
// writing; INVALID_HANDLE_VALUE with the last error when none can be made.
FileHandle CreateUniqueFile(const std::string& folder, const std::string& prefix,
                            std::uint32_t& number, std::string& path) {
  std::uint32_t candidate = FirstCandidate();
  // candidate % 0xFFFF + 1 steps 5 to 6 and 0xFFFF back to 1, so 0xFFFF tries visit each number
  // once.
  for (std::uint32_t tries = 0; tries < 0xFFFF; ++tries, candidate = candidate % 0xFFFF + 1) {
    const std::string name = TempFileName(folder, prefix, candidate);
    const SystemPath system_name(name);
    // O_EXCL fails with EEXIST on a taken name, so two callers never receive the same file.
    const int fd =
        system_name ? open(system_name.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
      number = candidate;
      path = name;
      return fd;
    }
    // Any error other than a taken name stops the search at once; ENOENT means the folder is
    // missing.
    if (errno != EEXIST) {
      if (errno == ENOENT) FailWith(ERROR_PATH_NOT_FOUND); else Fail();
      return INVALID_HANDLE_VALUE;
    }
  }
  // Every number is taken.
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Gives the finished copy its name; without replacing, an existing name is 80.
bool PutInPlace(const std::string& copy, const std::string& to, bool fail_if_exists) {
  if (!fail_if_exists) return Rename(copy, to) || Fail();
  if (RenameWithoutReplacing(copy, to)) return true;
  // Reaching this means RenameWithoutReplacing failed; EEXIST means `to` appeared after CopyFile's
  // earlier check.
  return errno == EEXIST ? FailWith(ERROR_FILE_EXISTS) : Fail();
}

}  // namespace

bool CreateDirectory(const std::string& path, const security::SecurityAttributes* security) {
  const SystemPath system_path(path);
  if (system_path && mkdir(system_path.get(), security::FolderModeOf(security)) == 0) return true;
  // ENOENT here means a missing parent.
  return errno == ENOENT ? FailWith(ERROR_PATH_NOT_FOUND) : Fail();
}

bool RemoveDirectory(const std::string& path) {
  const SystemPath system_path(path);
  if (system_path && rmdir(system_path.get()) == 0) return true;
  return errno == ENOTDIR ? FailWith(ERROR_DIRECTORY) : Fail();
}

bool DeleteFile(const std::string& path) {
  const SystemPath system_path(path);
  if (system_path && unlink(system_path.get()) == 0) return true;
  // unlink of a folder gives EISDIR, which is reported as 5.
  return errno == EISDIR ? FailWith(ERROR_ACCESS_DENIED) : Fail();
}

bool MoveFile(const std::string& from, const std::string& to) {
  return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
}

bool MoveFileEx(const std::string& from, const std::string& to, DWORD flags) {
  const bool moved = (flags & MOVEFILE_REPLACE_EXISTING) ? Rename(from, to)
                                                         : RenameWithoutReplacing(from, to);
  if (moved) return true;
  // Only a cross-volume failure falls back to copying; any other error is reported.
  if (errno == EXDEV) return MoveAcrossVolumes(from, to, flags);
  return Fail();
}

bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  ScopedHandle source(CreateFile(from, Access::Read, Share::Read, nullptr,
                                 Disposition::OpenExisting, FILE_FLAG_SEQUENTIAL_SCAN));
  // Folders and devices are refused before any temporary file is made.
  if (!source.Valid() || !IsRegularFile(source.Get())) return false;
  // Checking here saves a copy that would be refused; PutInPlace checks again when the copy is
  // renamed.
  if (fail_if_exists && Exists(to)) return Fail(ERROR_FILE_EXISTS);
  // The copy is made beside the destination and renamed over it when
  // complete: an existing destination (perhaps another name of a file in an
  // older backup) is never truncated, and a failed copy leaves nothing.
  std::uint32_t number = 0;
  std::string copy;
  // The copy is made in the destination's folder, so the final rename stays on one volume.
  ScopedHandle target(CreateUniqueFile(ParentFolder(to), ".orvandel", number, copy));
  if (!target.Valid()) return false;
  if (CopyOpenFiles(source.Get(), target.Get()) && PutInPlace(copy, to, fail_if_exists)) return true;
  LastErrorKeeper keep;
  // The target is closed before its file is deleted.
  target.Reset();
  DeleteFile(copy);
  return false;
}

bool CreateHardLink(const std::string& new_path, const std::string& existing) {
  const SystemPath system_new(new_path), system_existing(existing);
  // Flags 0 mean linkat links a symbolic link itself rather than its target.
  return (system_new && system_existing &&
          linkat(AT_FDCWD, system_existing.get(), AT_FDCWD, system_new.get(), 0) == 0) ||
         Fail();
}

bool CreateHardLinkAt(FileHandle new_folder, const std::string& new_name,
                      FileHandle existing_folder, const std::string& existing_name) {
  // The names are taken relative to the open folders and are not converted through SystemPath.
  return linkat(existing_folder, existing_name.c_str(), new_folder, new_name.c_str(), 0) == 0 ||
         Fail();
}

std::uint32_t GetTempFileName(const std::string& folder, const std::string& prefix,
                              std::uint32_t unique, std::string& path) {
  if (unique != 0) {
    path = TempFileName(folder, prefix, unique);
    // With a given number nothing is created or checked.
    return unique & 0xFFFF;
  }
  std::uint32_t number = 0;
  // ScopedHandle closes the new file at the end of scope; the empty file stays on disk.
  ScopedHandle created(CreateUniqueFile(folder, prefix, number, path));
  return created.Valid() ? number : 0;
}

// A name that is not there goes through Fail() so that the last error is set.
bool PathFileExists(const std::string& path) { return Exists(path) || Fail(); }

bool IsDanglingLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  // stat follows the link; success means its target is present.
  if (stat(path.c_str(), &st) == 0) return false;
  // Only a missing target, a loop or a non-folder path component count; other errors, such as
  // EACCES, do not.
  return errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
}

bool PathIsDirectory(const std::string& path) {
  const SystemPath system_path(path);
  struct stat st {};
  if (!system_path || stat(system_path.get(), &st) != 0) return Fail();
  // stat follows links, so a link to a folder counts as one.
  return S_ISDIR(st.st_mode) || Fail(ERROR_DIRECTORY);
}

bool FolderTakesNewEntries(const std::string& path) {
  const SystemPath system_path(path);
  // AT_EACCESS checks with the effective IDs; both write and search are needed to add or remove
  // entries.
  return (system_path && faccessat(AT_FDCWD, system_path.get(), W_OK | X_OK, AT_EACCESS) == 0) ||
         Fail();
}

bool OpenFolderToOwner(const std::string& path) {
  if (FolderTakesNewEntries(path)) return true;
  // Only a plain denial is worth a chmod; errors such as EROFS return at once.
  if (errno != EACCES) return false;
  const SystemPath system_path(path);
  struct stat st {};
  if (!system_path || stat(system_path.get(), &st) != 0) return Fail();
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // The owner's rwx bits are added and all other bits kept; for another user's folder chmod fails.
  if (chmod(system_path.get(), (st.st_mode & 07777) | S_IRWXU) != 0) return Fail();
  // The check is repeated because a successful chmod alone does not show that entries can be made.
  return FolderTakesNewEntries(path);
}

bool PathIsDirectoryEmpty(const std::string& path) {
  FolderEnumerator entries;
  FileEntry entry;
  if (!entries.Open(path)) return false;
  // Any entry returned means the folder is not empty.
  if (entries.Next(entry)) return Fail(ERROR_DIR_NOT_EMPTY);
  // When Next gives nothing, the last error tells a finished enumeration from a failure.
  return GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace plat::fs
