#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/shell.h"
#include "support/scratch_dir.h"

namespace {

using orvtest::RunProgram;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// Sets environment variables for one test and takes them away at its end, so
// a failed assertion cannot leave a display or front end set for the next.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      names_.push_back(name);
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const char* name : names_) unsetenv(name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<const char*> names_;
};

// A mirror task "T" of dir/src (holding a.txt) into dir/dst.
void WriteMirrorTaskOfOneFile(const ScratchDir& dir) {
  WriteAll(dir / "src/a.txt", "alpha");
  std::filesystem::create_directories(dir / "dst");
  WriteAll(dir / "home/Task/T.task", "[Task]\nName=T\nType=1\nSource=" + dir / "src" +
                                         "\nDestination=" + dir / "dst" + "\n");
}

TEST(OrvandelCommandLine, BadInputIsReportedOnStandardErrorWithAFailingStatus) {
  ScratchDir dir;
  WriteAll(dir / "file", "x");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"/r", "task=Nothing"}, "不正なオプション: task\n"},
      {{"verbose"}, "不正なオプション: verbose\n"},
      {{"/r", "task=x", "revision=2.5"}, "不正なオプション: revision\n"},
      {{"/r", "task=x", "image_dir=" + dir / "file"}, "不正なオプション: image_dir\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{ORVANDEL_BINARY};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const orvtest::ProgramResult result = RunProgram(arguments);
    EXPECT_EQ(result.err, c.message) << c.arguments.back();
    EXPECT_EQ(result.exit_status, 2) << c.arguments.back();
  }
}

TEST(OrvandelCommandLine, AKnownTaskIsFoundWithoutRegardToCaseAndTheFoldersExist) {
  ScratchDir dir;
  WriteAll(dir / "home/Task/x.task", "[Task]\nName=Daily\nType=1\n");
  const orvtest::ProgramResult result = RunProgram({ORVANDEL_BINARY, "/r", "task=daily"});
  EXPECT_EQ(result.err.find("不正なオプション"), std::string::npos) << result.err;
  EXPECT_NE(result.exit_status, 2);
  for (const char* folder : {"Task", "Logs", "Temp", "Data"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / ("home/" + std::string(folder))));
}

TEST(OrvandelCommandLine, WithoutARunModeNothingRuns) {
  ScratchDir dir;
  const orvtest::ProgramResult result = RunProgram({ORVANDEL_BINARY, "task=Daily"});
  EXPECT_EQ(result.exit_status, 0);
}

// "/p" means "open and wait for the user"; headless with nobody at a
// terminal it must not run.
TEST(OrvandelCommandLine, OpenAndWaitWithoutADisplayOrTerminalRefuses) {
  ScratchDir dir;
  WriteMirrorTaskOfOneFile(dir);
  const orvtest::ProgramResult result = RunProgram({ORVANDEL_BINARY, "/p", "task=T"});
  EXPECT_EQ(result.exit_status, 8);
  EXPECT_NE(result.err.find("no terminal"), std::string::npos) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "dst"));
}

// On a terminal "/p" shows the run's options and starts only on "s".
TEST(OrvandelCommandLine, OpenAndWaitOnATerminalStartsOnlyWhenConfirmed) {
  if (!orvtest::HaveTool("script")) GTEST_SKIP() << "script (util-linux) is needed for a terminal";
  const struct {
    const char* answer;
    const char* exit_line;
    bool copied;
  } cases[] = {{"s", "exit=0", true}, {"c", "exit=4", false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteMirrorTaskOfOneFile(dir);
    const std::string output = orvtest::Shell(
        std::string("echo ") + c.answer + " | ORVANDEL_UI=console script -qec '" + ORVANDEL_BINARY +
        " /p task=T' /dev/null; echo exit=$?");
    EXPECT_NE(output.find("バックアップ先: " + dir / "dst"), std::string::npos) << output;
    EXPECT_NE(output.find(c.exit_line), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::exists(dir / "dst/T/src/a.txt"), c.copied) << c.answer;
  }
}

// With a display "/r" runs the task in its window and closes it after.
TEST(OrvandelCommandLine, RunAtOnceWithADisplayRunsInTheWindow) {
  ScratchDir dir;
  WriteMirrorTaskOfOneFile(dir);
  const ScopedEnvironment window{{"ORVANDEL_UI", "window"}, {"QT_QPA_PLATFORM", "offscreen"}};
  const orvtest::ProgramResult result = RunProgram({ORVANDEL_BINARY, "/r", "task=T"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(orvtest::ReadAll(dir / "dst/T/src/a.txt"), "alpha");
  EXPECT_NE(orvtest::ReadAll(dir / "home/Task/T.task").find("LastBackup=2"), std::string::npos);
}

// A timer's "/r" while the user has the main window open: the run is not
// handed to the window (which would answer at once) but runs in a window of
// its own and ends with the job's status, here that of a missing source.
TEST(OrvandelCommandLine, RunAtOnceBesideARunningWindowEndsWithTheJobsOwnStatus) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "dst");
  WriteAll(dir / "home/Task/T.task", "[Task]\nName=T\nType=1\nSource=" + dir / "unmounted" +
                                         "\nDestination=" + dir / "dst" + "\n");
  const std::string runtime = dir / "runtime";
  const ScopedEnvironment environment{{"XDG_RUNTIME_DIR", runtime.c_str()},
                                      {"ORVANDEL_UI", "window"},
                                      {"QT_QPA_PLATFORM", "offscreen"}};
  std::optional<orvtest::ProgramResult> run;
  const orvtest::ProgramResult window = orvtest::RunProgramAndSignal({ORVANDEL_BINARY}, SIGTERM, [&] {
    if (!std::filesystem::exists(dir / "runtime/orvandel.sock")) return false;
    run = RunProgram({ORVANDEL_BINARY, "/r", "task=T"});
    return true;
  });
  ASSERT_TRUE(run.has_value()) << "the main window never started: " << window.err;
  EXPECT_EQ(run->exit_status, 9) << run->out << run->err;
}

// A display variable left over from a session that has ended (a user unit
// that imported it, an ssh session's forwarding) is no display: the run
// goes on headless instead of aborting in a window that cannot open.
TEST(OrvandelCommandLine, ADisplayThatDoesNotAnswerRunsHeadless) {
  ScratchDir dir;
  WriteMirrorTaskOfOneFile(dir);
  const ScopedEnvironment stale_display{{"ORVANDEL_UI", "window"},
                                        {"DISPLAY", ":4711"},
                                        {"WAYLAND_DISPLAY", "orvandel-test-no-compositor"},
                                        {"QT_QPA_PLATFORM", nullptr}};
  const orvtest::ProgramResult result = RunProgram({ORVANDEL_BINARY, "/r", "task=T"});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("T: completed: 1 files"), std::string::npos) << result.out;
  EXPECT_EQ(orvtest::ReadAll(dir / "dst/T/src/a.txt"), "alpha");
}

// The windows are a program of their own: without it beside orvandel a start
// with a display says so and fails instead of running the task unseen.
TEST(OrvandelCommandLine, WithADisplayButNoDesktopProgramBesideItTheStartFails) {
  ScratchDir dir;
  WriteMirrorTaskOfOneFile(dir);
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::copy_file(ORVANDEL_BINARY, dir / "bin/orvandel");
  const ScopedEnvironment window{{"ORVANDEL_UI", "window"}, {"QT_QPA_PLATFORM", "offscreen"}};
  const orvtest::ProgramResult result = RunProgram({dir / "bin/orvandel", "/r", "task=T"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(dir / "bin/orvandel-desktop"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "dst/T"));
}

// A headless run (cron, a timer) must not pay for loading the desktop's, the
// notifications' or the update check's libraries at every start.
TEST(OrvandelCommandLine, HeadlessProgramsLoadNoDesktopOrDownloadLibrary) {
  for (const char* program : {ORVANDEL_BINARY, ORVANDEL_CLI_BINARY}) {
    const orvtest::ProgramResult libraries = RunProgram({"/usr/bin/ldd", program});
    ASSERT_EQ(libraries.exit_status, 0) << libraries.err;
    for (const char* library : {"libQt6", "libdbus", "libcurl"})
      EXPECT_EQ(libraries.out.find(library), std::string::npos) << program << " loads " << library;
  }
}

}  // namespace
