#pragma once
// The crash handler: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) writes a text report to the crash dump file, replacing an older
// one, then tells the user and ends the process.
//
// The report holds the program's version, the signal and the faulting
// address, the faulting thread's kernel id and a backtrace with the
// symbols the program exports; never memory contents, so no password or
// other secret of a task can end up in it. It is written by the faulting
// thread inside the signal handler with async-signal-safe calls only
// (open, write, close, backtrace_symbols_fd, execve, raise): everything the
// handler needs is prepared when it is installed.

#include <string>
#include <vector>

namespace plat {

struct CrashHandlerSettings {
  std::string dump_path;  // the report file, created owner-only
  std::string version;    // the program's version, written into the report
  std::string message;    // what the user is told afterwards
  // When not empty, the program run in place of the crashed process to show
  // `message` (a desktop session shows it in a window); else `message` goes
  // to standard error and the process ends by the signal.
  std::vector<std::string> notice_command;
};

// Installs the handler for the whole process; a second call replaces the
// settings. Should run on the main thread before other threads start (the
// main thread also gets an alternate stack, so a stack overflow is reported).
void InstallCrashHandler(const CrashHandlerSettings& settings);

}  // namespace plat
