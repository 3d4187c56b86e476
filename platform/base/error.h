#pragma once
// Result codes as the rest of the program knows them: Win32 error codes from
// file and pipeline operations, HRESULTs from engine and stream operations.
// The platform layer maps errno to these so that callers test the values they
// were written against (2 = not found, 5 = denied, 32 = in use, ...).

#include <cstdint>
#include <string>

namespace plat {

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;

// Win32 error codes used by the program.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_FILE_INVALID = 1006;
inline constexpr DWORD ERROR_TOO_MANY_LINKS = 1142;
// A socket, FIFO or device, or a file of a pseudo file system (/proc,
// /sys, ...): an entry of the system with no content a backup can keep.
inline constexpr DWORD ERROR_CANT_ACCESS_FILE = 1920;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr DWORD ERROR_REQUEST_ABORTED = 1235;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_FUNCTION_FAILED = 1627;
inline constexpr DWORD ERROR_WRONG_PASSWORD_QVA = 6001;
inline constexpr DWORD ERROR_EA_NOT_SUPPORTED = 282;
inline constexpr DWORD ERROR_EA_TABLE_FULL = 277;

// HRESULTs.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? S_OK
                   : static_cast<HRESULT>((code & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

// A failure as the platform reports it. `code` is the Win32-style number the
// callers test for and users see in logs and `skipped 0x...` lines (never
// 0 in a failure); `errno_value` is the errno behind it when the system gave
// one (0 otherwise), kept so that the message is the system's own text;
// `where` names the failed call when that costs nothing (a literal, never
// owned; empty when unknown). A plain value: copy it, keep it, pass it on.
class Error {
 public:
  constexpr explicit Error(DWORD code, int errno_value = 0, const char* where = "")
      : code_(code), errno_value_(errno_value), where_(where) {}
  // The failure `errno_value` stands for: its Win32 code, and the errno kept.
  static Error FromErrno(int errno_value, const char* where = "");
  // The same for the calling thread's errno, read at once.
  static Error FromErrno(const char* where = "");

  constexpr DWORD code() const { return code_; }
  constexpr int errno_value() const { return errno_value_; }
  constexpr const char* where() const { return where_; }

 private:
  DWORD code_;
  int errno_value_;
  const char* where_;
};

// The text users see for an error: the system's text for its errno when it
// has one, else the generic text of its code (never empty).
std::string ErrorMessage(const Error& error);

// The calling thread's last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
void SetLastError(DWORD code);
// The last error, or `fallback` when a call failed without setting one
// (clear the last error before such a call).
DWORD LastErrorOr(DWORD fallback);

// Sets `code` as the last error and answers false: `return FailWith(87);`.
inline bool FailWith(DWORD code) {
  SetLastError(code);
  return false;
}

// Win32 code for an errno value (ENOENT -> 2, EACCES -> 5, ENOSPC -> 112, ...).
DWORD Win32FromErrno(int errno_value);
// Sets the thread's last error from errno and returns it.
DWORD SetLastErrorFromErrno();
// Sets `code` as the last error while keeping `errno_value` for the message;
// for calls where the plain mapping would mislead (EISDIR from deleting a
// folder as a file is 5, not 267).
DWORD SetLastErrorWithErrno(DWORD code, int errno_value);
// The system's text for the errno behind the thread's last error when there
// is one, else a generic text for `code` (never empty).
std::string ErrorMessage(DWORD code);

// The facility of a result code (bits 16 to 28): 7 for Win32 codes made
// HRESULTs, 0xAA for the disc recorder's.
std::uint32_t ResultFacility(std::uint32_t code);
// The system's text for a result code, as a message box shows it: a Win32
// code as ErrorMessage gives it, an HRESULT of the Win32 facility as its
// Win32 code, the common COM failures by name, anything else as its number.
std::string SystemMessageText(std::uint32_t code);

// Bridges between values and the thread's last error, for the callers not
// yet handed errors as values: the last error (code and errno) as a value,
// and a value made the last error (answers false, as FailWith does).
Error LastError();
bool FailWith(const Error& error);

// Keeps the thread's last error across clean-up calls: restored when the
// guard leaves its scope.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(saved_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD saved_;
};

}  // namespace plat
