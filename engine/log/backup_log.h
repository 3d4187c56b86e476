#pragma once
// The log of one run: UTF-16LE text without byte-order mark, every line ended
// by CR LF (written by the line formats) and flushed at once, so the file is
// complete up to its last line even if the program ends abruptly.
//
// A log that cannot be created or written never stops the run: the first
// failure goes once to the failure handler, the file is cut back to its last
// whole line and later lines are dropped. Lines written while no log is open
// are dropped silently.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/log/skipped_list.h"
#include "platform/base/error.h"
#include "platform/base/filetime.h"

class BackupLog {
 public:
  // Gives the local time a line is stamped with.
  using Clock = std::function<plat::LocalTime()>;
  // Told of the first failure: the Win32 code and the log's path.
  using FailureHandler = std::function<void(plat::DWORD code, const std::string& path)>;

  BackupLog();
  explicit BackupLog(Clock clock);
  ~BackupLog();
  BackupLog(const BackupLog&) = delete;
  BackupLog& operator=(const BackupLog&) = delete;

  void SetFailureHandler(FailureHandler handler) { on_failure_ = std::move(handler); }

  // Creates the file, replacing one of that name. False when it could not be
  // created (reported to the failure handler).
  bool Create(const std::string& path);
  // Opens the log of an ended run at `path` to add lines at its end (what
  // happened after the run closed it). False, and nothing created, when
  // there is no such log (deleted after a clean run) or it cannot be opened.
  bool Reopen(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  plat::LocalTime Now() const { return clock_(); }
  // Appends UTF-8 `text` as UTF-16LE and flushes.
  void Write(std::string_view text);

 private:
  // Reports the first failure and stops writing; `opened` says whether the
  // file is ours to cut back.
  void Fail(int errno_value, bool opened);

  Clock clock_;
  FailureHandler on_failure_;
  std::mutex mutex_;  // pipeline threads may log beside the worker
  std::string path_;
  std::FILE* file_ = nullptr;
  // Size after the last whole write; a failed write is cut back to it.
  std::uintmax_t complete_size_ = 0;
  bool failed_ = false;
};

// Info line "yyyy/mm/dd hh:mm:ss\t<message>\r\n", the message made from a
// printf format; a message of any length is written whole.
void LogLine(BackupLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLineV(BackupLog& log, const char* format, va_list args);
// Error record "yyyy/mm/dd hh:mm:ss\t<place>(<number>)\t<code %08x>\r\n<message>";
// the message brings its own line ends. Written by the fatal-error report only.
void LogError(BackupLog& log, plat::DWORD code, std::string_view message, std::string_view place,
              int number);

// A folder the file selection skipped:
// "0x%08x\tスキップしました:\t<path>\t<place>(<number>)".
void LogSkippedFolder(BackupLog& log, plat::DWORD code, std::string_view path,
                      std::string_view place, int number);
// A single file a job skipped: "0x%08x\tスキップしました:\t<path>".
void LogSkippedFile(BackupLog& log, plat::DWORD code, std::string_view path);

// End of a run: deletes the closed log at `path` when the run succeeded,
// skipped nothing and the setting DeleteLogIfSuccess is on. A failed run's
// log is always kept. True when the log was deleted.
bool DeleteLogAfterCleanRun(const std::string& path, plat::HRESULT result,
                            const SkippedList& skipped, bool delete_log_if_success);
