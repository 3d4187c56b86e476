#include "engine/log/backup_log.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/text/encoding.h"

namespace {

plat::LocalTime CurrentLocalTime() { return plat::ToLocalTime(plat::CurrentFileTime()); }

// printf formatting into a text of whatever length the result needs.
std::string FormatV(const char* format, va_list args) {
  char small[1024];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return {};
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<std::size_t>(length));
  }
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  return std::string(large.data(), static_cast<std::size_t>(length));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

std::string Stamp(const BackupLog& log) { return plat::FormatLocalTime(log.Now()); }

// A record's fields are separated by tabs; within each field control
// characters (those of file names above all) are escaped, so that no name
// can break the record into lines of its own.
void WriteInfo(BackupLog& log, std::string_view message) {
  std::string line = Stamp(log);
  for (size_t start = 0;;) {
    const size_t tab = message.find('\t', start);
    line.append("\t").append(plat::EscapeControlCharacters(message.substr(start, tab - start)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  line.append("\r\n");
  log.Write(line);
}

std::string SkipMessage(plat::DWORD code, std::string_view path) {
  std::string message = Format("0x%08x\t", code);
  message.append("スキップしました:\t").append(path);
  return message;
}

}  // namespace

BackupLog::BackupLog() : BackupLog(CurrentLocalTime) {}

BackupLog::BackupLog(Clock clock) : clock_(std::move(clock)) {}

BackupLog::~BackupLog() { Close(); }

bool BackupLog::Create(const std::string& path) {
  Close();
  std::lock_guard lock(mutex_);
  path_ = path;
  complete_size_ = 0;
  failed_ = false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) Fail(errno, false);
  return file_ != nullptr;
}

bool BackupLog::Reopen(const std::string& path) {
  Close();
  std::lock_guard lock(mutex_);
  path_ = path;
  failed_ = false;
  file_ = std::fopen(path.c_str(), "r+b");
  if (!file_) return false;
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  complete_size_ = static_cast<std::uintmax_t>(std::ftell(file_));
  return true;
}

void BackupLog::Close() {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
}

void BackupLog::Write(std::string_view text) {
  const std::string bytes = plat::Utf16ToLeBytes(plat::Utf8ToUtf16(text));
  std::lock_guard lock(mutex_);
  if (!file_) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    Fail(errno, true);
    return;
  }
  complete_size_ += bytes.size();
}

void BackupLog::Fail(int errno_value, bool opened) {
  if (opened) {
    std::fclose(file_);
    file_ = nullptr;
    // A half-written line would shift every later character by a byte; the
    // log keeps only whole lines.
    std::error_code ignored;
    std::filesystem::resize_file(path_, complete_size_, ignored);
  }
  if (failed_) return;
  failed_ = true;
  const plat::DWORD code =
      errno_value != 0 ? plat::Win32FromErrno(errno_value) : plat::ERROR_WRITE_FAULT;
  if (on_failure_) on_failure_(code, path_);
}

void LogLine(BackupLog& log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLineV(log, format, args);
  va_end(args);
}

void LogLineV(BackupLog& log, const char* format, va_list args) { WriteInfo(log, FormatV(format, args)); }

void LogError(BackupLog& log, plat::DWORD code, std::string_view message, std::string_view place,
              int number) {
  std::string record = Stamp(log);
  record.append("\t").append(place).append(Format("(%d)\t%08x\r\n", number, code)).append(message);
  log.Write(record);
}

void LogSkippedFolder(BackupLog& log, plat::DWORD code, std::string_view path,
                      std::string_view place, int number) {
  std::string message = SkipMessage(code, path);
  message.append("\t").append(place).append(Format("(%d)", number));
  WriteInfo(log, message);
}

void LogSkippedFile(BackupLog& log, plat::DWORD code, std::string_view path) {
  WriteInfo(log, SkipMessage(code, path));
}

bool DeleteLogAfterCleanRun(const std::string& path, plat::HRESULT result,
                            const SkippedList& skipped, bool delete_log_if_success) {
  if (plat::FAILED(result) || !skipped.empty() || !delete_log_if_success) return false;
  std::error_code ignored;
  return std::filesystem::remove(path, ignored);
}
