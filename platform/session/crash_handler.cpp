#include "platform/session/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace plat {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// Everything the handler reads, prepared by InstallCrashHandler so that the
// handler itself never allocates.
struct Prepared {
  CrashHandlerSettings settings;
  std::vector<char*> notice_argv;  // points into settings.notice_command
};
Prepared* g_prepared = nullptr;
std::atomic<bool> g_crashing{false};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The writers below are the handler's printf: no locale, no allocation.
void Put(int fd, const char* text) {
  std::size_t size = std::strlen(text);
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PutNumber(int fd, std::uint64_t value, unsigned base) {
  char digits[24];
  char* end = digits + sizeof(digits) - 1;
  *end = '\0';
  char* start = end;
  do {
    *--start = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  if (base == 16) Put(fd, "0x");
  Put(fd, start);
}

void WriteReport(int fd, int signal, const siginfo_t* info) {
  Put(fd, "Orvandel crash report\nVersion: ");
  Put(fd, g_prepared->settings.version.c_str());
  Put(fd, "\nSignal: ");
  PutNumber(fd, static_cast<std::uint64_t>(signal), 10);
  Put(fd, " (");
  Put(fd, SignalName(signal));
  Put(fd, ")\nCode: ");
  PutNumber(fd, static_cast<std::uint64_t>(info ? info->si_code : 0), 10);
  Put(fd, "\nAddress: ");
  PutNumber(fd, reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 16);
  Put(fd, "\nThread: ");
  PutNumber(fd, static_cast<std::uint64_t>(syscall(SYS_gettid)), 10);
  Put(fd, "\nBacktrace:\n");
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  Put(fd, "End of report\n");
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  // A second thread that crashes meanwhile waits for the first to end the process.
  if (g_crashing.exchange(true)) {
    for (;;) pause();
  }
  const int fd = open(g_prepared->settings.dump_path.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    WriteReport(fd, signal, info);
    close(fd);
  }
  if (!g_prepared->notice_argv.empty() && g_prepared->notice_argv[0] != nullptr)
    execve(g_prepared->notice_argv[0], g_prepared->notice_argv.data(), environ);
  Put(STDERR_FILENO, g_prepared->settings.message.c_str());
  Put(STDERR_FILENO, "\n");
  // The handler was reset to the default on entry (SA_RESETHAND): the
  // signal, pending until the handler returns, ends the process as it
  // would have without us, so a parent still sees which signal it was.
  raise(signal);
}

void InstallAlternateStack() {
  static char stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof(stack);
  sigaltstack(&alternate, nullptr);
}

}  // namespace

void InstallCrashHandler(const CrashHandlerSettings& settings) {
  auto* prepared = new Prepared{settings, {}};
  for (std::string& argument : prepared->settings.notice_command)
    prepared->notice_argv.push_back(argument.data());
  if (!prepared->notice_argv.empty()) prepared->notice_argv.push_back(nullptr);
  Prepared* previous = g_prepared;
  g_prepared = prepared;
  delete previous;

  // backtrace loads its unwinder on the first call; do it now, not in the handler.
  void* warm_up[1];
  backtrace(warm_up, 1);
  InstallAlternateStack();

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace plat
