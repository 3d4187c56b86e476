// A headless run tells a private session bus, started by the test, when it
// needs a look; dbus-monitor records what reached the bus.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace {

using orvtest::ProgramResult;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

bool HaveProgram(const char* name) {
  return orvtest::RunProgram({"/bin/sh", "-c", std::string("command -v ") + name}).exit_status == 0;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class DesktopNotificationRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("dbus-daemon") || !HaveProgram("dbus-monitor") || !HaveProgram("dbus-send"))
      GTEST_SKIP() << "dbus-daemon, dbus-monitor or dbus-send is not installed";
    const ProgramResult daemon =
        orvtest::RunProgram({"/bin/sh", "-c", "exec dbus-daemon --session --fork --print-address=1 --print-pid=1"});
    ASSERT_EQ(daemon.exit_status, 0) << daemon.err;
    address_ = daemon.out.substr(0, daemon.out.find('\n'));
    daemon_pid_ = std::atoi(daemon.out.substr(daemon.out.find('\n') + 1).c_str());
    StartMonitor();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    std::filesystem::create_directories(dir_ / "src");
    WriteAll(dir_ / "src/file.txt", "data");
  }

  void TearDown() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (monitor_pid_ > 0) {
      kill(monitor_pid_, SIGTERM);
      waitpid(monitor_pid_, nullptr, 0);
    }
    if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
  }

  void StartMonitor() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, monitor_log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"dbus-monitor", "--address", address_.c_str(), nullptr};
    posix_spawnp(&monitor_pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The monitor announces itself with the name the bus gave it.
    WaitForMonitorLine("member=NameAcquired");
  }

  void WaitForMonitorLine(const std::string& text) {
    for (int i = 0; i < 1000 && ReadAll(monitor_log_).find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Everything the bus saw up to now: a marker signal sent after the runs
  // arrives after their messages.
  std::string BusTraffic() {
    orvtest::RunProgram({"/bin/sh", "-c",
                         "dbus-send --address='" + address_ + "' --type=signal /orvandel/test org.orvandel.Test.Done"});
    WaitForMonitorLine("member=Done");
    return ReadAll(monitor_log_);
  }

  void WriteTask(const std::string& destination, const std::string& settings = "") {
    WriteAll(dir_ / "home/Task/Night <run>.task", "[Task]\nName=Night <run>\nType=1\nSource=" + (dir_ / "src") +
                                            "\nDestination=" + destination + "\n");
    if (!settings.empty()) WriteAll(dir_ / "home/Data/Orvandel.ini", settings);
  }

  ProgramResult Run() { return orvtest::RunProgram({ORVANDEL_BINARY, "/r", "task=Night <run>"}); }

  ScratchDir dir_;
  std::string address_;
  int daemon_pid_ = 0;
  pid_t monitor_pid_ = 0;
  std::string monitor_log_ = dir_ / "monitor.txt";
};

TEST_F(DesktopNotificationRun, AFailedRunSendsOneNotificationAndAGoodRunNone) {
  std::filesystem::create_directories(dir_ / "dst");
  WriteTask(dir_ / "dst");
  EXPECT_EQ(Run().exit_status, 0);
  // A destination that is a file, not a folder, fails the run.
  WriteAll(dir_ / "not-a-folder", "x");
  WriteTask(dir_ / "not-a-folder");
  const ProgramResult failed = Run();
  EXPECT_EQ(failed.exit_status, 1);

  const std::string traffic = BusTraffic();
  EXPECT_EQ(Count(traffic, "member=Notify"), 1u) << traffic;
  const size_t notify = traffic.find("member=Notify");
  ASSERT_NE(notify, std::string::npos);
  const std::string call = traffic.substr(notify);
  EXPECT_NE(call.find("string \"Orvandel: Night <run>: failed\""), std::string::npos) << call;
  EXPECT_TRUE(std::regex_search(call, std::regex("string \"Log: [^\"]*/home/Logs/Night <run>-[0-9]+\\.log\"")))
      << call;
  EXPECT_NE(call.find("byte 2"), std::string::npos) << "a failure is critical";
}

TEST_F(DesktopNotificationRun, TheSettingTurnsItOff) {
  WriteTask(dir_ / "missing/dst", "[Orvandel]\nNotify=0\n");
  EXPECT_EQ(Run().exit_status, 1);
  EXPECT_EQ(Count(BusTraffic(), "member=Notify"), 0u);
}

TEST_F(DesktopNotificationRun, WithoutAReachableBusTheRunEndsAsItWould) {
  WriteTask(dir_ / "missing/dst");
  for (const char* address : {"", "unix:path=/nonexistent/bus"}) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    const ProgramResult result = Run();
    EXPECT_EQ(result.exit_status, 1) << address;
    EXPECT_EQ(result.err.find("DBus"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Night <run>: failed:"), std::string::npos);
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(Run().exit_status, 1);
}

// A path need not be UTF-8, which the bus refuses: the notice still goes
// out, with U+FFFD for each byte that is not.
TEST_F(DesktopNotificationRun, APathThatIsNotUtf8StillReachesTheDesktop) {
  const std::string home = dir_ / "home\xff";
  setenv("ORVANDEL_HOME", home.c_str(), 1);
  WriteTask(dir_ / "missing/dst");
  std::filesystem::copy(dir_ / "home", home, std::filesystem::copy_options::recursive);
  EXPECT_EQ(Run().exit_status, 1);
  setenv("ORVANDEL_HOME", (dir_ / "home").c_str(), 1);
  const std::string traffic = BusTraffic();
  EXPECT_NE(traffic.find("/home\xEF\xBF\xBD/Logs/Night <run>-"), std::string::npos) << traffic;
}

}  // namespace
