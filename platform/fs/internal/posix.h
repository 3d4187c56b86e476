#pragma once
// Internal to platform/: small pieces shared by the file-system sources.
// A FileRef names a file either by an open descriptor or by a path (symbolic
// links followed), so that one routine serves both the handle and the path
// forms of the public calls. An entry met in an open folder also carries the
// folder's descriptor and its own name, so that the calls with an "at" form
// skip the walk down the full path.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/fs/file.h"

namespace plat::fs::internal {

struct FileRef {
  int fd = -1;
  const char* path = nullptr;
  int folder_fd = -1;            // with `name`: the entry `name` of this folder,
  const char* name = nullptr;    // the same file as `path`

  static FileRef Of(int fd) { return {fd, nullptr}; }
  static FileRef Of(const std::string& path) { return {-1, path.c_str()}; }
};

// Repeats a system call that a signal interrupted.
template <class Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// CreateFile less the read advice, with the look its type check took at
// the file (taken before the share lock).
int OpenPrepared(const std::string& path, Access access, Share share,
                 const security::SecurityAttributes* security, Disposition disposition,
                 struct statx& st);
// The read advice of CreateFile's flags (sequential or random access).
void AdviseReading(int fd, std::uint32_t flags);

// Sets the last error from errno and answers false, for `return Fail();`.
inline bool Fail() {
  SetLastErrorFromErrno();
  return false;
}
inline bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// A socket, FIFO or device: an entry of the system, with no content to back
// up; reading one could block or have side effects.
inline bool IsSpecialFile(unsigned mode) {
  return S_ISSOCK(mode) || S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}
// The refusal of an entry that is no regular file where one is needed: a
// special file cannot be accessed (1920), anything else (a folder) is denied.
inline bool FailNotRegular(unsigned mode) {
  return Fail(IsSpecialFile(mode) ? ERROR_CANT_ACCESS_FILE : ERROR_ACCESS_DENIED);
}

bool StatOf(const FileRef& file, struct statx& st);
// Birth time when the file system reports one, else the last-write time.
FILETIME FileTimeOf(const struct statx_timestamp& t);
FILETIME CreationTimeOf(const struct statx& st);

// Extended attributes of a file, by descriptor or path. GetAttribute reads
// an entry of an open folder relative to the folder where the system can.
ssize_t GetAttribute(const FileRef& file, const char* name, void* value, std::size_t size);
int SetAttribute(const FileRef& file, const char* name, const void* value, std::size_t size);
int RemoveAttribute(const FileRef& file, const char* name);
// Every attribute name of the file; ENOTSUP gives an empty list and true.
bool ListAttributes(const FileRef& file, std::vector<std::string>& names);
// Whole value of one attribute (retried while it grows under us).
bool ReadAttribute(const FileRef& file, const char* name, std::string& value);

// "user." attributes are the file's named streams, except our own marks.
inline constexpr char kStreamAttributePrefix[] = "user.";
inline constexpr char kMarkAttributePrefix[] = "user.orvandel.";
bool IsStreamAttribute(const std::string& attribute);
// Drops every named stream and mark (a file whose content was replaced).
bool RemoveUserAttributes(const FileRef& file);

// Sets the last error for a failed attribute write from errno: 282 when
// the file system has no extended attributes, 277 when the value does not
// fit (too large for the file system or for the space left), else the
// plain mapping. Answers false.
bool FailStoringAttribute();

// Maximum length of one attribute value (XATTR_SIZE_MAX).
inline constexpr std::size_t kMaxAttributeValue = 65536;

}  // namespace plat::fs::internal
