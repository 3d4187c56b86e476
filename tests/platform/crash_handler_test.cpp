#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/session/crash_handler.h"
#include "support/scratch_dir.h"

// Outside the anonymous namespace so that the backtrace can name it.
extern "C" __attribute__((noipa)) void OrvandelTestFaultingFunction(volatile int* target) {
  *target = 1;
}

namespace plat {
namespace {

struct CrashRun {
  int end_signal = 0;  // 0 when the child did not end by a signal
  std::string report;
  std::string err;
};

// Runs `crash` in a child that installed the handler with `settings`.
CrashRun CrashChild(const orvtest::ScratchDir& scratch, const CrashHandlerSettings& settings,
                    const std::function<void()>& crash) {
  const std::string err_path = scratch / "stderr.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    InstallCrashHandler(settings);
    crash();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFSIGNALED(status) ? WTERMSIG(status) : 0, orvtest::ReadAll(settings.dump_path),
          orvtest::ReadAll(err_path)};
}

CrashHandlerSettings SettingsIn(const orvtest::ScratchDir& scratch) {
  std::filesystem::create_directories(scratch / "Logs");
  return {scratch / "Logs/CrashDump.dmp", "9.8.7 test", "一般保護例外がOrvandelで発生しました。", {}};
}

TEST(CrashHandler, FatalSignalsWriteTheReportReplacingTheOldOneThenEndByTheSignal) {
  struct Case {
    const char* name;
    int signal;
    std::function<void()> crash;
  };
  const Case cases[] = {
      {"SIGSEGV", SIGSEGV, [] { OrvandelTestFaultingFunction(static_cast<volatile int*>(nullptr)); }},
      {"SIGABRT", SIGABRT, [] { std::abort(); }},
      {"SIGFPE", SIGFPE, [] { raise(SIGFPE); }},
      {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
      {"SIGILL", SIGILL, [] { raise(SIGILL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvtest::ScratchDir scratch;
    const CrashHandlerSettings settings = SettingsIn(scratch);
    orvtest::WriteAll(settings.dump_path, std::string(100000, 'o') + "an older report");

    const CrashRun run = CrashChild(scratch, settings, c.crash);
    EXPECT_EQ(run.end_signal, c.signal);
    EXPECT_NE(run.report.find("Version: 9.8.7 test\n"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("(" + std::string(c.name) + ")"), std::string::npos);
    EXPECT_NE(run.report.find("\nThread: "), std::string::npos);
    EXPECT_NE(run.report.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(run.report.find("End of report\n"), std::string::npos);
    EXPECT_EQ(run.report.find("an older report"), std::string::npos);
    EXPECT_EQ(run.err, settings.message + "\n");
  }
}

TEST(CrashHandler, BacktraceNamesTheFaultingFunction) {
  orvtest::ScratchDir scratch;
  const CrashHandlerSettings settings = SettingsIn(scratch);
  const CrashRun run = CrashChild(scratch, settings, [] {
    OrvandelTestFaultingFunction(static_cast<volatile int*>(nullptr));
  });
  EXPECT_NE(run.report.find("Address: 0x0\n"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("OrvandelTestFaultingFunction"), std::string::npos) << run.report;
}

TEST(CrashHandler, NoticeProgramReplacesTheCrashedProcess) {
  orvtest::ScratchDir scratch;
  CrashHandlerSettings settings = SettingsIn(scratch);
  const std::string shown = scratch / "shown";
  settings.notice_command = {"/bin/sh", "-c", "echo shown > '" + shown + "'"};
  const CrashRun run = CrashChild(scratch, settings, [] { raise(SIGSEGV); });
  EXPECT_NE(run.report.find("(SIGSEGV)"), std::string::npos);
  EXPECT_EQ(orvtest::ReadAll(shown), "shown\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace plat
