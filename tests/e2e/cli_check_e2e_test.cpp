// orvandel-cli check against backups made by real headless runs: for each
// way a folder task stores its backup, a clean backup matches, a changed
// byte that keeps size and time is found only by --data, files added to or
// removed from the sources since the run are missing or extra, and excluded
// files are not reported. Then what must end as an error (exit 2).

#include <fstream>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "support/special_files.h"
#include "tasks/password.h"
#include "tasks/settings.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "secret";

ProgramResult Check(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {ORVANDEL_CLI_BINARY, "check", "T"});
  return RunProgram(arguments);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Changes the byte at `at` and puts the file's last-write time back, so
// that only its content tells it apart.
void FlipByteKeepingTime(const fs::path& file, std::size_t at) {
  const fs::file_time_type time = fs::last_write_time(file);
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(static_cast<std::streamoff>(at));
  const char byte = static_cast<char>(stream.get() ^ 0x55);
  stream.seekp(static_cast<std::streamoff>(at));
  stream.put(byte);
  stream.close();
  fs::last_write_time(file, time);
}

struct StoredForm {
  const char* label;
  int type;
  int encryption;
};

const StoredForm kForms[] = {
    {"Mirror", 1, 0},      {"MirrorQve", 1, 1}, {"MirrorGzip", 1, 2},
    {"Generations", 2, 0}, {"Zip", 4, 0},       {"Qva", 5, 1},
};

class CliCheck : public ::testing::TestWithParam<StoredForm> {
 protected:
  void SetUp() override {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    task_ = SmallSourceTask(dir_);
    WriteAll(dir_ / "src/skipped/c.txt", "never backed up");
    task_.type = GetParam().type;
    task_.encryption = GetParam().encryption;
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
    WriteFolderTask(dir_, task_);
    std::string text = ReadAll(dir_ / "home/Task/T.task");
    text.replace(text.find("[Exclude]\n"), 10, "[Exclude]\nDirectory=skipped\n");
    WriteAll(dir_ / "home/Task/T.task", text);
    const ProgramResult run = RunTask();
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  }

  ScratchDir dir_;
  FolderTask task_;
};

TEST_P(CliCheck, FindsAChangedByteOnlyWhenComparingData) {
  const ProgramResult clean = Check({"--data"});
  EXPECT_EQ(clean.exit_status, 0) << clean.out << clean.err;
  EXPECT_TRUE(Contains(clean.out, "T: 2 files checked by content: the backup holds every file unchanged"))
      << clean.out;

  FlipByteKeepingTime(dir_ / "src/sub/b.txt", 25000);
  const ProgramResult metadata = Check({});
  EXPECT_EQ(metadata.exit_status, 0) << metadata.out << metadata.err;
  const ProgramResult data = Check({"--data"});
  EXPECT_EQ(data.exit_status, 1) << data.out << data.err;
  EXPECT_TRUE(Contains(data.out, "different\tsrc/sub/b.txt\tcontent\n")) << data.out;
  EXPECT_FALSE(Contains(data.out, "a.txt")) << data.out;
}

TEST_P(CliCheck, ReportsAddedAndRemovedSourcesButNotExcludedOnes) {
  WriteAll(dir_ / "src/new.txt", "added after the run");
  WriteAll(dir_ / "src/skipped/d.txt", "excluded as well");
  fs::remove(dir_ / "src/a.txt");
  const ProgramResult result = Check({});
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, "missing\tsrc/new.txt\n")) << result.out;
  EXPECT_TRUE(Contains(result.out, "extra\tsrc/a.txt")) << result.out;
  EXPECT_FALSE(Contains(result.out, "skipped")) << result.out;
  EXPECT_TRUE(Contains(result.out, "1 missing, 1 extra, 0 different, 0 unreadable")) << result.out;
}

// Sockets, FIFOs, devices and links to nothing are skipped by every run
// by design: counted apart, never missing, so that a home folder full of
// them still checks clean -- with the default filter (system files out)
// and with one that takes them.
TEST_P(CliCheck, WhatEveryRunSkipsByDesignIsCountedApartNotMissing) {
  ASSERT_FALSE(MakeSpecialFiles(dir_ / "src").empty());
  fs::create_symlink(dir_ / "src/gone", dir_ / "src/dangling");
  const ProgramResult run = RunTask();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const ProgramResult all = Check({});
  EXPECT_EQ(all.exit_status, 0) << all.out << all.err;
  EXPECT_TRUE(Contains(all.out, "T: 2 files checked by size and time: the backup holds every file "
                                "unchanged (4 skipped by design)\n"))
      << all.out;

  std::string text = ReadAll(dir_ / "home/Task/T.task");
  text.replace(text.find("FileAttributes=00000000"), 23, "FileAttributes=00000004");
  WriteAll(dir_ / "home/Task/T.task", text);
  fs::remove(dir_ / "src/a.txt");
  const ProgramResult defaults = Check({});
  EXPECT_EQ(defaults.exit_status, 1) << defaults.out << defaults.err;
  EXPECT_TRUE(Contains(defaults.out, "extra\tsrc/a.txt")) << defaults.out;
  EXPECT_TRUE(Contains(defaults.out, "T: 1 files checked by size and time: 0 missing, 1 extra, "
                                     "0 different, 0 unreadable, 1 skipped by design\n"))
      << defaults.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, CliCheck, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.label); });

// --- one task at a time ---------------------------------------------------------

class CliCheckTask : public ::testing::Test {
 protected:
  void SetUp() override {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    task_ = SmallSourceTask(dir_);
  }
  void RunBackup(int type, int encryption) {
    task_.type = type;
    task_.encryption = encryption;
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
    WriteFolderTask(dir_, task_);
    const ProgramResult run = RunTask();
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  }
  fs::path Archive() const { return fs::path(dir_ / "dst/T") / FilesBelow(dir_ / "dst/T").at(0); }

  ScratchDir dir_;
  FolderTask task_;
};

TEST_F(CliCheckTask, AWrongPasswordEndsTheCheckAsAnError) {
  for (const int type : {5, 1}) {
    SCOPED_TRACE(type);
    fs::remove_all(dir_ / "dst/T");
    RunBackup(type, 1);
    task_.extra_task["Password"] = tasks::ScramblePassword("another password");
    WriteFolderTask(dir_, task_);
    const ProgramResult result = Check({"--data"});
    EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
  }
}

// A finding's name is printed as a run's skip lines are: no byte of it can
// drive the terminal or split the line.
TEST_F(CliCheckTask, NamesAreShownEscaped) {
  RunBackup(1, 0);
  WriteAll(dir_ / "src/caf\xe9\tnew.txt", "added after the run");
  const ProgramResult result = Check({});
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, "missing\tsrc/caf\\xe9\\tnew.txt\n")) << result.out;
}

// The run leaves its own output out of the selection; so must the check, or
// every file of the mirror would be missing from itself.
TEST_F(CliCheckTask, ADestinationInsideTheSourcesIsNotTakenForASource) {
  task_.destination = dir_ / "src";
  RunBackup(1, 0);
  ASSERT_TRUE(fs::exists(dir_ / "src/T/src/a.txt"));
  const ProgramResult result = Check({});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

// Ctrl+C ends the check as an error and leaves nothing of it in the
// working folder.
TEST_F(CliCheckTask, AnInterruptedCheckFailsAndCleansUp) {
  for (int i = 0; i < 3000; ++i) WriteAll(dir_ / ("src/many/f" + std::to_string(i)), std::string(20000, 'x'));
  RunBackup(1, 0);
  const fs::path working = dir_ / "home/Temp";
  const auto run_folder_made = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(working, error))
      if (entry.path().filename().string().rfind("run-", 0) == 0) return true;
    return false;
  };
  const ProgramResult result = RunProgramAndSignal({ORVANDEL_CLI_BINARY, "check", "T", "--data"}, SIGINT,
                                                   run_folder_made);
  EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
  EXPECT_TRUE(Contains(result.err, "the check was cancelled")) << result.err;
  EXPECT_FALSE(run_folder_made());
}

// One byte of the backup changed where file data lies: it no longer decodes
// to its CRC, so the backup cannot be trusted -- an error, not a difference.
TEST_F(CliCheckTask, ADamagedBackupIsAnErrorNotADifference) {
  const struct {
    int type;
    int encryption;
    const char* file;  // below dst/T; "" for the archive
  } cases[] = {{4, 0, ""}, {5, 1, ""}, {1, 2, "src/sub/b.txt.gz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    fs::remove_all(dir_ / "dst/T");
    RunBackup(c.type, c.encryption);
    const fs::path damaged = *c.file ? fs::path(dir_ / "dst/T") / c.file : Archive();
    // Past b.txt's name in the ZIP's local header; a third in elsewhere.
    const std::string bytes = ReadAll(damaged);
    const std::size_t name = bytes.find("src/sub/b.txt");
    FlipByteKeepingTime(damaged, c.type == 4 ? name + std::string("src/sub/b.txt").size() + 10
                                             : bytes.size() / 3);
    const ProgramResult result = Check({"--data"});
    EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "unreadable\tsrc/sub/b.txt") || !result.err.empty())
        << result.out << result.err;
  }
}

TEST_F(CliCheckTask, AZipWithoutItsEndRecordsIsNoArchive) {
  RunBackup(4, 0);
  const fs::path archive = Archive();
  fs::resize_file(archive, fs::file_size(archive) - 10);
  const ProgramResult cut = Check({});
  EXPECT_EQ(cut.exit_status, 2) << cut.out << cut.err;
  EXPECT_TRUE(cut.out.empty()) << cut.out;
}

TEST_F(CliCheckTask, TasksThatCannotBeCheckedSaySo) {
  const struct {
    int type;
    const char* message;
  } cases[] = {
      {0, "check is not available for disc and image tasks"},
      {3, "check is not available for disc and image tasks"},
      {2, "the task has no generation yet"},
      {4, "the task has no recorded backup yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    task_.type = c.type;
    WriteFolderTask(dir_, task_);
    const ProgramResult result = Check({});
    EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
  }
  const ProgramResult unknown = RunProgram({ORVANDEL_CLI_BINARY, "check", "Nobody"});
  EXPECT_EQ(unknown.exit_status, 2);
}

}  // namespace
