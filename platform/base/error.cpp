#include "platform/base/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {
namespace {

thread_local DWORD last_error = ERROR_SUCCESS;
// errno behind the last error when it came from the system, else 0; lets
// ErrorMessage give the system's own text.
thread_local int last_errno = 0;

struct CodeText {
  DWORD code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_SHARING_VIOLATION, "The file is being used by another process."},
    {ERROR_LOCK_VIOLATION, "Another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INVALID_NAME, "The file name or folder name is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_EA_NOT_SUPPORTED, "The file system does not support extended attributes."},
    {ERROR_EA_TABLE_FULL, "The extended attributes do not fit in the file system."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_TOO_MANY_LINKS, "An attempt was made to create more links on a file than the file system supports."},
    {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system."},
    {ERROR_REQUEST_ABORTED, "The request was aborted."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_FUNCTION_FAILED, "Function failed during execution."},
    {ERROR_WRONG_PASSWORD_QVA, "The password is not correct."},
};

// Texts of the COM results that are not Win32 codes in disguise.
struct ResultText {
  HRESULT result;
  const char* text;
};

constexpr ResultText kResultTexts[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
};

constexpr std::uint32_t kFacilityWin32 = 7;

}  // namespace

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD code) {
  if (code != last_error) last_errno = 0;
  last_error = code;
}

DWORD Win32FromErrno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_DIRECTORY;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case E2BIG:
    case ERANGE: return ERROR_EA_TABLE_FULL;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EMLINK: return ERROR_TOO_MANY_LINKS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EIO: return ERROR_IO_DEVICE;
    case ECANCELED: return ERROR_CANCELLED;
    default: return ERROR_INVALID_FUNCTION;
  }
}

DWORD LastErrorOr(DWORD fallback) {
  return last_error != ERROR_SUCCESS ? last_error : fallback;
}

DWORD SetLastErrorFromErrno() {
  const int e = errno;
  last_error = Win32FromErrno(e);
  last_errno = e;
  return last_error;
}

DWORD SetLastErrorWithErrno(DWORD code, int errno_value) {
  last_error = code;
  last_errno = errno_value;
  return code;
}

Error Error::FromErrno(int errno_value, const char* where) {
  return Error(Win32FromErrno(errno_value), errno_value, where);
}

Error Error::FromErrno(const char* where) { return FromErrno(errno, where); }

std::string ErrorMessage(const Error& error) {
  if (error.errno_value() != 0) return std::strerror(error.errno_value());
  for (const CodeText& entry : kTexts)
    if (entry.code == error.code()) return entry.text;
  // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
  std::string text = "Error ";
  text.append(std::to_string(error.code())).append(".");
  return text;
}

std::string ErrorMessage(DWORD code) {
  return ErrorMessage(Error(code, code == last_error ? last_errno : 0));
}

Error LastError() { return Error(last_error, last_errno); }

bool FailWith(const Error& error) {
  SetLastErrorWithErrno(error.code(), error.errno_value());
  return false;
}

std::uint32_t ResultFacility(std::uint32_t code) { return (code >> 16) & 0x1FFF; }

std::string SystemMessageText(std::uint32_t code) {
  const auto result = static_cast<HRESULT>(code);
  if (SUCCEEDED(result)) return ErrorMessage(code);
  if (ResultFacility(code) == kFacilityWin32) return ErrorMessage(code & 0xFFFF);
  for (const ResultText& entry : kResultTexts)
    if (entry.result == result) return entry.text;
  char text[32];
  std::snprintf(text, sizeof text, "Error 0x%08x.", code);
  return text;
}

}  // namespace plat
