#pragma once
// Open files: the one way the program opens, reads and writes a file.
//
//   FileHandle h = CreateFile(path, Access::Read, Share::Read, nullptr,
//                             Disposition::OpenExisting, FILE_FLAG_SEQUENTIAL_SCAN);
//   ReadFile(h, buffer, size, &got)   fills the buffer unless the file ends
//   WriteFile(h, data, size, &put)    writes everything or fails (disk full -> 112)
//   ReadFileAt / WriteFileAt          the same at an offset, without moving the pointer
//   SetFilePointerEx, SetEndOfFile, FlushFileBuffers, CloseHandle
//   FileSize(h)                       the size now, or why not
//   OpenFileForComparison(path, d)    a regular file opened to be read through once, with
//                                     what a comparison looks at first (no share lock)
//   OpenFolderForLookups(path)        a folder whose entries the "folder, name" forms reach
//   CopyFileContents(from, to)        in-kernel copy (copy_file_range) from the pointers on
//   CopyFileRange(from, to, bytes)    one in-kernel piece of such a copy, for callers that
//                                     must stay responsive between pieces
//   NextDataExtent(h, offset, ...)    where data and holes lie (SEEK_DATA / SEEK_HOLE), so
//                                     that a copy of a sparse file stays sparse
//   ScopedHandle                      closes its descriptor when it goes out of scope
//
// A handle is a file descriptor (close-on-exec). Every function returns its
// failure value (false, INVALID_HANDLE_VALUE) and sets the thread's last
// error to the Win32 code (platform/base/error.h); on success the last error
// is left alone, except CreateFile, which clears it.
//
// Sharing is emulated with advisory flock() locks, which every open of this
// program respects (other programs usually do not):
//   Share::ReadWrite           no lock
//   Share::Read, Access::Read  shared lock   (fails while someone writes with Share::Read)
//   Share::Read, writing       exclusive lock (readers must retry with Share::ReadWrite)
//   Share::None                exclusive lock
// A lock held by another open gives ERROR_SHARING_VIOLATION (32). Locks
// belong to the open, so two opens in one process exclude each other too.
//
// Folders open for reading (what "backup semantics" allows); opening one
// for writing gives ERROR_ACCESS_DENIED. Paths are UTF-8 byte strings passed
// to the system unchanged (any byte but NUL). Symbolic links are followed.
// Reads ask for O_NOATIME where the system allows it, so a backup does not
// touch the last-access times of what it reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/base/result.h"
#include "platform/security/security_attributes.h"

namespace plat::fs {

using FileHandle = int;
inline constexpr FileHandle INVALID_HANDLE_VALUE = -1;

enum class Access { Read, Write, ReadWrite };
enum class Share { None, Read, ReadWrite };
// CreateNew fails with 80 (ERROR_FILE_EXISTS) when the file exists;
// CreateAlways empties an existing file and drops its named streams;
// OpenExisting and TruncateExisting fail with 2 when it does not exist.
enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };

// Hints. Sequential scan and no buffering both ask the kernel for aggressive
// read-ahead; no buffering does not bypass the page cache (O_DIRECT would
// make warm reads slow and needs aligned transfers). Backup semantics is
// implied and accepted for the callers' sake.
inline constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr std::uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr std::uint32_t FILE_FLAG_RANDOM_ACCESS = 0x10000000;
inline constexpr std::uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000;

inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;

// Opens or creates `path`. New files get FileModeOf(security) (less the
// umask). Errors: 2 missing file, 3 missing folder on the way to a new
// file, 5 denied, 32 locked by another open, 80 exists (CreateNew), 1920
// a socket, FIFO or device (never opened for its data: it has none).
FileHandle CreateFile(const std::string& path, Access access, Share share,
                      const security::SecurityAttributes* security, Disposition disposition,
                      std::uint32_t flags = 0);
bool CloseHandle(FileHandle handle);

// What a comparison of two files looks at before their content, all from
// one look at the open file.
struct ComparedFileDetails {
  FILETIME last_write_time = 0;
  std::uint64_t size = 0;
  std::uint64_t volume_id = 0;  // the device; equal values = the same volume
  std::uint32_t mode = 0;      // permission, set-id and sticky bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};
// Opens `path` for reading from start to end, as a comparison does: the
// lean form of CreateFile(path, Access::Read, Share::ReadWrite, ...), which
// takes no lock and changes no flag of the open file. Anything but a
// regular file (a folder, a socket, FIFO or device swapped in after the
// caller looked) is refused and never read: 5 for a folder, 1920 for the
// others. Errors otherwise as
// CreateFile's; the last error is cleared on success.
FileHandle OpenFileForComparison(const std::string& path, ComparedFileDetails& details);
// The same for the entry `name` of a folder held open (OpenFolderForLookups).
FileHandle OpenFileForComparison(FileHandle folder, const std::string& name,
                                 ComparedFileDetails& details);

// A folder held open so that its entries are reached by name, without the
// walk down its full path each time; it cannot be read itself.
FileHandle OpenFolderForLookups(const std::string& path);

// Reads until `bytes` are read or the file ends; *read = what was read.
bool ReadFile(FileHandle handle, void* buffer, std::size_t bytes, std::size_t* read);
// Writes all `bytes` or fails; *written = what reached the file.
bool WriteFile(FileHandle handle, const void* buffer, std::size_t bytes, std::size_t* written);
bool ReadFileAt(FileHandle handle, void* buffer, std::size_t bytes, std::uint64_t offset,
                std::size_t* read);
bool WriteFileAt(FileHandle handle, const void* buffer, std::size_t bytes, std::uint64_t offset,
                 std::size_t* written);

// Moves the file pointer (FILE_BEGIN, FILE_CURRENT, FILE_END); another
// method, or a position before the start, gives 87.
bool SetFilePointerEx(FileHandle handle, std::int64_t distance, std::uint64_t* new_position,
                      std::uint32_t move_method);
// Cuts or extends the file at the current pointer.
bool SetEndOfFile(FileHandle handle);
bool FlushFileBuffers(FileHandle handle);
Result<std::uint64_t> FileSize(FileHandle handle);

// Copies from `from`'s pointer to its end onto `to` at its pointer, inside
// the kernel where the file systems allow it; both pointers advance.
bool CopyFileContents(FileHandle from, FileHandle to, std::uint64_t* copied);
// Copies up to `bytes` the same way, inside the kernel only; *copied = 0
// means `from` is at its end. 50 (ERROR_NOT_SUPPORTED) when the kernel
// cannot copy between these two files (different file system types, pseudo
// files): the caller then reads and writes itself.
bool CopyFileRange(FileHandle from, FileHandle to, std::uint64_t bytes, std::uint64_t* copied);
// The next stretch of data of `handle` at or after `offset`, as
// [*data_start, *data_end): what lies before it is a hole (reads as zeros,
// takes no space). Both are the file's size when no data follows. Where the
// file system does not tell holes from data, all of the rest is data.
bool NextDataExtent(FileHandle handle, std::uint64_t offset, std::uint64_t* data_start,
                    std::uint64_t* data_end);

// Owns one descriptor.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(FileHandle handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  FileHandle Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  FileHandle Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // Closes the current descriptor (keeping the thread's last error) and
  // takes `handle`.
  void Reset(FileHandle handle = INVALID_HANDLE_VALUE);

 private:
  FileHandle handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace plat::fs
