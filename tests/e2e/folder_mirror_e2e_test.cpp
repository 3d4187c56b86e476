// Mirror (type 1) and generation (type 2) tasks run by the real program.

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "support/scratch_mount.h"
#include "support/shell.h"

namespace {

using namespace orvtest;

class FolderMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "src/a.txt", "alpha");
    WriteAll(dir_ / "src/sub/b.bin", std::string(100000, 'b'));
    WriteAll(dir_ / "src/sub/deeper/c.txt", "gamma");
    task_.source = dir_ / "src";
    task_.destination = dir_ / "dst";
    fs::create_directories(task_.destination);
  }
  fs::path TaskFolder() const { return dir_ / "dst/T"; }
  // The file `relative` below the source folder's name in a generation.
  static fs::path In(const fs::path& generation, const std::string& relative) {
    return generation / "src" / relative;
  }
  // Writes the task file before the first run only, so that later runs
  // see what earlier ones recorded in it.
  void Run(std::vector<std::string> options = {}) {
    if (!fs::exists(dir_ / "home/Task/T.task")) WriteFolderTask(dir_, task_);
    const ProgramResult result = RunTask(std::move(options));
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  }

  ScratchDir dir_;
  FolderTask task_;
};

TEST_F(FolderMirror, GenerationsCopyFirstThenLinkUnchangedFiles) {
  Run();
  std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 1u);
  EXPECT_EQ(FilesBelow(generations[0] / "src"),
            (std::vector<std::string>{"a.txt", "sub/b.bin", "sub/deeper/c.txt"}));
  EXPECT_EQ(LinkCount(In(generations[0], "a.txt")), 1u);
  EXPECT_EQ(ReadAll(In(generations[0], "sub/b.bin")), std::string(100000, 'b'));
  const std::string first = TaskValue(dir_, "LastGeneration");
  EXPECT_EQ(generations[0].lexically_relative(TaskFolder()).string(), first);
  EXPECT_FALSE(TaskValue(dir_, "LastBackup").empty());
  EXPECT_FALSE(TaskValue(dir_, "LastBackupEnd").empty());
  // What the run creates is its owner's only.
  EXPECT_EQ(Mode(TaskFolder()), 0700u);

  Run();
  Run();
  generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 3u);
  for (const char* file : {"a.txt", "sub/b.bin", "sub/deeper/c.txt"}) {
    EXPECT_EQ(LinkCount(In(generations[2], file)), 3u) << file;
    EXPECT_EQ(fs::equivalent(In(generations[0], file), In(generations[2], file)), true) << file;
  }
  EXPECT_EQ(generations[2].lexically_relative(TaskFolder()).string(),
            TaskValue(dir_, "LastGeneration"));
}

TEST_F(FolderMirror, AChangedFileWithEqualSizeAndTimesIsCopied) {
  Run();
  const auto written = fs::last_write_time(dir_ / "src/a.txt");
  WriteAll(dir_ / "src/a.txt", "ALPHA");
  fs::last_write_time(dir_ / "src/a.txt", written);
  Run();
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_EQ(ReadAll(In(generations[1], "a.txt")), "ALPHA");
  EXPECT_EQ(ReadAll(In(generations[0], "a.txt")), "alpha");
  EXPECT_EQ(LinkCount(In(generations[1], "a.txt")), 1u);
  EXPECT_EQ(LinkCount(In(generations[1], "sub/b.bin")), 2u);
}

TEST_F(FolderMirror, WithoutHardLinksEveryGenerationIsAFullCopy) {
  Run();
  Run({"nohardlink=on"});
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  for (const char* file : {"a.txt", "sub/b.bin", "sub/deeper/c.txt"})
    EXPECT_EQ(LinkCount(In(generations[1], file)), 1u) << file;
}

TEST_F(FolderMirror, MirrorOverwritesChangedFilesAndKeepsRemovedOnes) {
  task_.type = 1;
  Run();
  WriteAll(dir_ / "src/a.txt", "changed");
  fs::remove(dir_ / "src/sub/deeper/c.txt");
  Run();
  EXPECT_EQ(ReadAll(TaskFolder() / "src/a.txt"), "changed");
  EXPECT_EQ(ReadAll(TaskFolder() / "src/sub/deeper/c.txt"), "gamma");
  // Times are kept to the 100 ns of the program's file times.
  EXPECT_LT(std::chrono::abs(fs::last_write_time(TaskFolder() / "src/a.txt") -
                             fs::last_write_time(dir_ / "src/a.txt")),
            std::chrono::microseconds(1));
  EXPECT_FALSE(TaskValue(dir_, "LastGeneration").empty());
}

// The copies run behind the walk: a folder takes its times only once the
// files written into it (new ones, then ones replaced by a rename) are done.
TEST_F(FolderMirror, FoldersKeepTheirTimesWhileTheirFilesAreStillBeingCopied) {
  for (int i = 0; i < 600; ++i)
    WriteAll(dir_ / ("src/sub/f" + std::to_string(i)), std::string(i * 37, 'x'));
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
  task_.type = 1;
  for (const char* run : {"new files", "replaced files"}) {
    fs::last_write_time(dir_ / "src/sub", stamp);
    Run();
    EXPECT_LT(std::chrono::abs(fs::last_write_time(TaskFolder() / "src/sub") - stamp),
              std::chrono::microseconds(1))
        << run;
    for (int i = 0; i < 600; i += 2) WriteAll(dir_ / ("src/sub/f" + std::to_string(i)), "new");
  }
  EXPECT_EQ(ReadAll(TaskFolder() / "src/sub/f0"), "new");
  EXPECT_EQ(ReadAll(TaskFolder() / "src/sub/f599"), std::string(599 * 37, 'x'));
}

TEST_F(FolderMirror, StreamsAndRightsFollowTheOptions) {
  ASSERT_EQ(::setxattr((dir_ / "src/a.txt").c_str(), "user.note", "hello", 5, 0), 0);
  ASSERT_EQ(::chmod((dir_ / "src/a.txt").c_str(), 0640), 0);
  task_.type = 1;
  Run({"include_stream=on", "include_acl=on"});
  char value[16] = {};
  EXPECT_EQ(::getxattr((TaskFolder() / "src/a.txt").c_str(), "user.note", value, sizeof value), 5);
  EXPECT_EQ(Mode(TaskFolder() / "src/a.txt"), 0640u);

  fs::remove_all(TaskFolder());
  Run({"include_stream=off", "include_acl=off"});
  EXPECT_LT(::getxattr((TaskFolder() / "src/a.txt").c_str(), "user.note", value, sizeof value), 0);
  EXPECT_EQ(Mode(TaskFolder() / "src/a.txt"), 0600u);
}

TEST_F(FolderMirror, AFileThatCannotBeReadIsListedAsSkippedAndLeftOut) {
  ASSERT_EQ(::mkfifo((dir_ / "src/pipe").c_str(), 0600), 0);
  Run({"reset_archive=on"});
  const ProgramResult again = RunTask();
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_NE(again.out.find("skipped 0x00000780 " + dir_ / "src/pipe"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("1 skipped"), std::string::npos) << again.out;
  EXPECT_NE(AllLogs(dir_).find("スキップしました:\t" + dir_ / "src/pipe"), std::string::npos);
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_FALSE(fs::exists(In(generations[1], "pipe")));
  EXPECT_EQ(LinkCount(In(generations[1], "a.txt")), 2u);
}

TEST_F(FolderMirror, ResetArchiveClearsTheAttributeSoAnArchiveOnlyTaskSkipsTheFile) {
  task_.type = 1;
  Run({"reset_archive=on"});
  fs::remove_all(TaskFolder());
  WriteAll(dir_ / "src/a.txt", "new content");
  task_.include_attributes = 0x20;  // archive attribute only
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(FilesBelow(TaskFolder() / "src"), std::vector<std::string>{"a.txt"});
}

// A second source on a disk that is not mounted: the generation holds the
// first, and the next run still links against the last complete one.
TEST_F(FolderMirror, AMissingSourceRootEndsWithItsOwnStatusAndRecordsNoGeneration) {
  Run();
  const std::string last_generation = TaskValue(dir_, "LastGeneration");
  const std::string last_backup = TaskValue(dir_, "LastBackup");
  task_.source = dir_ / "src" + ";" + dir_ / "unmounted";
  task_.extra_task["LastBackup"] = last_backup;
  WriteFolderTask(dir_, task_);
  WriteAll(dir_ / "home/Task/T.task",
           ReadAll(dir_ / "home/Task/T.task") + "[Mirror]\nLastGeneration=" + last_generation + "\n");
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 9) << result.out << result.err;
  EXPECT_NE(result.out.find("skipped 0x00000003 " + dir_ / "unmounted"), std::string::npos)
      << result.out;
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_EQ(ReadAll(In(generations[1], "a.txt")), "alpha");
  EXPECT_EQ(TaskValue(dir_, "LastGeneration"), last_generation);
  EXPECT_EQ(TaskValue(dir_, "LastBackup"), last_backup);
}

TEST_F(FolderMirror, TestModeWritesNothingAndKeepsTheTaskTimes) {
  ASSERT_EQ(::mkfifo((dir_ / "src/pipe").c_str(), 0600), 0);
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask({"test_mode=on"});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "dst"));
  EXPECT_EQ(TaskValue(dir_, "LastBackup"), "");
  EXPECT_EQ(TaskValue(dir_, "LastGeneration"), "");
  EXPECT_NE(AllLogs(dir_).find("スキップしました:\t" + dir_ / "src/pipe"), std::string::npos);
}

TEST_F(FolderMirror, AnEmptySelectionEndsWithItsOwnStatus) {
  fs::remove_all(dir_ / "src");
  fs::create_directories(dir_ / "src");
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 5) << result.out << result.err;
  EXPECT_NE(result.out.find("no files to back up"), std::string::npos) << result.out;
}

TEST_F(FolderMirror, AFullDiskFailsOnceAndRemovesOnlyTheNewGeneration) {
  ScratchMount disk(dir_ / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(disk);
  task_.destination = disk.path();
  Run();
  const std::vector<fs::path> before = Generations(disk.path() + "/T");
  ASSERT_EQ(before.size(), 1u);
  WriteAll(dir_ / "src/big.bin", std::string(3 << 20, 'x'));
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  EXPECT_EQ(Generations(disk.path() + "/T"), before);
  EXPECT_EQ(ReadAll(In(before[0], "a.txt")), "alpha");
  const std::string logs = AllLogs(dir_);
  const std::size_t first = logs.find("MirrorDlg(");
  EXPECT_NE(first, std::string::npos) << logs;
  EXPECT_EQ(logs.find("MirrorDlg(", first + 1), std::string::npos) << logs;
}

// A generation that fails is removed with the dated folders made for it
// alone: a first run on a full disk leaves the task's folder empty.
TEST_F(FolderMirror, AFailedFirstGenerationLeavesNoDatedFolders) {
  ScratchMount disk(dir_ / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(disk);
  task_.destination = disk.path();
  WriteAll(dir_ / "src/big.bin", std::string(3 << 20, 'x'));
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
  const fs::path task_folder = disk.path() + "/T";
  EXPECT_TRUE(!fs::exists(task_folder) || fs::is_empty(task_folder))
      << fs::begin(fs::recursive_directory_iterator(task_folder))->path();
}

std::string Gunzip(const fs::path& gz) { return Shell("gzip -dc '" + gz.string() + "'"); }

// One entry that cannot be backed up (a name with no room for ".gz", a
// link that loops) is a skipped entry; the rest of the mirror is made.
TEST_F(FolderMirror, OneBadEntryIsSkippedAndTheRunGoesOn) {
  const std::string long_name(253, 'n');
  WriteAll(dir_ / ("src/" + long_name), "long");
  ASSERT_EQ(::symlink("loop", (dir_ / "src/loop").c_str()), 0);
  task_.type = 1;
  task_.encryption = 2;
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("skipped 0x000000ce " + dir_ / ("src/" + long_name)),
            std::string::npos) << result.out;
  EXPECT_EQ(Gunzip(TaskFolder() / "src/sub/deeper/c.txt.gz"), "gamma");
}

// With rights copied, a file whose mode changed but whose content did not
// is copied, not linked: the older generation keeps the rights it had.
TEST_F(FolderMirror, ARightsChangeUnderGenerationsLeavesTheOlderGenerationAlone) {
  for (const int encryption : {0, 2}) {
    SCOPED_TRACE(encryption);
    const std::string suffix = encryption == 2 ? ".gz" : "";
    fs::remove_all(TaskFolder());
    task_.encryption = encryption;
    WriteFolderTask(dir_, task_);
    ASSERT_EQ(::chmod((dir_ / "src/a.txt").c_str(), 0640), 0);
    ASSERT_EQ(RunTask({"include_acl=on"}).exit_status, 0);
    ASSERT_EQ(::chmod((dir_ / "src/a.txt").c_str(), 0604), 0);
    const ProgramResult second = RunTask({"include_acl=on"});
    ASSERT_EQ(second.exit_status, 0) << second.out << second.err;
    const std::vector<fs::path> generations = Generations(TaskFolder());
    ASSERT_EQ(generations.size(), 2u);
    EXPECT_EQ(Mode(In(generations[0], "a.txt" + suffix)), 0640u);
    EXPECT_EQ(Mode(In(generations[1], "a.txt" + suffix)), 0604u);
    EXPECT_EQ(LinkCount(In(generations[1], "sub/b.bin" + suffix)), 2u);
  }
}

// A link shares the older generation's file: the second run writes
// nothing onto it, not even the source's last-access time.
TEST_F(FolderMirror, ALinkLeavesTheOlderGenerationsFileAsItWas) {
  const auto set_access_time = [&](std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "src/a.txt").c_str(), times, 0), 0);
  };
  const auto access_time = [](const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  set_access_time(1'500'000'000);
  Run({"include_acl=on"});
  const fs::path first = In(Generations(TaskFolder()).front(), "a.txt");
  const auto first_access = access_time(first);
  set_access_time(1'600'000'000);
  Run({"include_acl=on"});
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_EQ(LinkCount(In(generations[1], "a.txt")), 2u);
  EXPECT_EQ(access_time(first), first_access);
}

// The task's output folder inside its own source is never taken in: runs
// neither copy their own mirror nor pack earlier archives or the ".partial".
TEST_F(FolderMirror, ADestinationInsideTheSourceIsLeftOut) {
  task_.destination = dir_ / "src/backups";
  fs::create_directories(task_.destination);
  for (const int type : {1, 2, 4}) {
    SCOPED_TRACE(type);
    task_.type = type;
    fs::remove_all(dir_ / "src/backups/T");
    WriteFolderTask(dir_, task_);
    for (int run = 0; run < 2; ++run) {
      const ProgramResult result = RunTask();
      ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
      EXPECT_NE(result.out.find(": 3 files,"), std::string::npos) << result.out;
    }
  }
  const std::vector<std::string> archives = FilesBelow(dir_ / "src/backups/T");
  ASSERT_EQ(archives.size(), 2u);
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::string listing = Shell("unzip -Z1 '" + dir_ / ("src/backups/T/" + archives[1]) + "'");
  EXPECT_EQ(listing.find("backups/T"), std::string::npos) << listing;
}

// The mark a cleared archive attribute leaves on a file.
bool ArchiveCleared(const fs::path& file) {
  return ::getxattr(file.c_str(), "user.orvandel.archive", nullptr, 0) >= 0;
}

// A generation that fails (here on a full disk) is removed: the files it
// held keep their archive marks for the next run.
TEST_F(FolderMirror, ResetArchiveClearsNoMarkForAFailedRun) {
  ScratchMount disk(dir_ / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(disk);
  task_.destination = disk.path();
  // The second root fills the disk once the first is backed up.
  task_.source = dir_ / "src" + ";" + dir_ / "big";
  WriteAll(dir_ / "big/big.bin", std::string(3 << 20, 'x'));
  WriteFolderTask(dir_, task_);
  const ProgramResult failed = RunTask({"reset_archive=on"});
  ASSERT_EQ(failed.exit_status, 1) << failed.out << failed.err;
  EXPECT_FALSE(ArchiveCleared(dir_ / "src/a.txt"));
  EXPECT_FALSE(ArchiveCleared(dir_ / "src/sub/b.bin"));

  fs::remove(dir_ / "big/big.bin");
  const ProgramResult kept = RunTask({"reset_archive=on"});
  ASSERT_EQ(kept.exit_status, 0) << kept.out << kept.err;
  EXPECT_TRUE(ArchiveCleared(dir_ / "src/a.txt"));
  EXPECT_TRUE(ArchiveCleared(dir_ / "src/sub/b.bin"));
}

// Bytes no compressor shrinks, so that they fill a small disk as a ".gz" too.
std::string Incompressible(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

TEST_F(FolderMirror, AnUpdateThatFillsTheDiskKeepsTheLastGoodMirrorCopy) {
  ScratchMount disk(dir_ / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(disk);
  task_.type = 1;
  task_.destination = disk.path();
  for (const int encryption : {0, 2}) {
    SCOPED_TRACE(encryption);
    const std::string suffix = encryption == 2 ? ".gz" : "";
    task_.encryption = encryption;
    WriteAll(dir_ / "src/sub/b.bin", std::string(100000, 'b'));
    fs::remove_all(disk.path() + "/T");
    WriteFolderTask(dir_, task_);
    ASSERT_EQ(RunTask().exit_status, 0);
    const fs::path copy = disk.path() + "/T/src/sub/b.bin" + suffix;
    const std::string good = ReadAll(copy);

    WriteAll(dir_ / "src/sub/b.bin", Incompressible(3 << 20));
    const ProgramResult result = RunTask();
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_EQ(ReadAll(copy), good);
    EXPECT_EQ(FilesBelow(disk.path() + "/T"),
              (std::vector<std::string>{"src/a.txt" + suffix, "src/sub/b.bin" + suffix,
                                        "src/sub/deeper/c.txt" + suffix}));
  }
}

// A run killed while it re-copies a changed file leaves the mirror copy of
// the previous run as it was: the new copy is written beside it. The next
// run removes what the killed one left there.
TEST_F(FolderMirror, AnUpdateKilledPartWayKeepsTheLastGoodCopyAndTheNextRunClearsItsLeftover) {
  task_.type = 1;
  task_.extra_task["Password"] = tasks::ScramblePassword("secret");
  for (const int encryption : {0, 1, 2}) {
    SCOPED_TRACE(encryption);
    const std::string suffix[] = {"", ".qve", ".gz"};
    task_.encryption = encryption;
    WriteAll(dir_ / "src/sub/b.bin", std::string(100000, 'b'));
    fs::remove_all(TaskFolder());
    WriteFolderTask(dir_, task_);
    ASSERT_EQ(RunTask().exit_status, 0);
    const fs::path copy = TaskFolder() / ("src/sub/b.bin" + suffix[encryption]);
    const std::string good = ReadAll(copy);

    // Large enough that the copy is still being written when it is seen.
    WriteAll(dir_ / "src/sub/b.bin", std::string(size_t{256} << 20, 'n'));
    const auto copy_under_way = [&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(copy.parent_path(), error))
        if (entry.path().extension() == ".tmp") return true;
      return false;
    };
    const ProgramResult killed =
        RunProgramAndSignal({ORVANDEL_BINARY, "/r", "task=T"}, SIGKILL, copy_under_way);
    ASSERT_EQ(killed.end_signal, SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(ReadAll(copy), good);
    ASSERT_TRUE(copy_under_way());

    WriteAll(dir_ / "src/sub/b.bin", "small again");
    const ProgramResult next = RunTask();
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_FALSE(copy_under_way());
    EXPECT_EQ(FilesBelow(TaskFolder()),
              (std::vector<std::string>{"src/a.txt" + suffix[encryption],
                                        "src/sub/b.bin" + suffix[encryption],
                                        "src/sub/deeper/c.txt" + suffix[encryption]}));
  }
}

// A source file that became a folder, and a folder that became a file: the
// mirror's copy of the other kind is replaced.
TEST_F(FolderMirror, AnEntryWhoseKindChangedIsReplaced) {
  task_.type = 1;
  WriteAll(dir_ / "src/x", "a file");
  WriteAll(dir_ / "src/y/inner/deeper.txt", "in a folder");
  Run();

  fs::remove(dir_ / "src/x");
  WriteAll(dir_ / "src/x/inner.txt", "now in a folder");
  fs::remove_all(dir_ / "src/y");
  WriteAll(dir_ / "src/y", "now a file");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const ProgramResult result = RunTask();
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("skipped 0x"), std::string::npos) << result.out;
    EXPECT_EQ(ReadAll(TaskFolder() / "src/x/inner.txt"), "now in a folder");
    EXPECT_EQ(ReadAll(TaskFolder() / "src/y"), "now a file");
    EXPECT_EQ(FilesBelow(TaskFolder()),
              (std::vector<std::string>{"src/a.txt", "src/sub/b.bin", "src/sub/deeper/c.txt",
                                        "src/x/inner.txt", "src/y"}));
  }
}

// Until the entry of the new kind is complete the old copy stays: here the
// disk fills up while the new one is written.
TEST_F(FolderMirror, AnEntryWhoseKindChangedKeepsItsOldCopyUntilTheNewOneIsComplete) {
  ScratchMount disk(dir_ / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(disk);
  task_.type = 1;
  task_.destination = disk.path();
  const auto first_source = [&] {
    fs::remove_all(dir_ / "src/x");
    fs::remove_all(dir_ / "src/y");
    WriteAll(dir_ / "src/x", "a file");
    WriteAll(dir_ / "src/y/inner.txt", "in a folder");
  };
  first_source();
  Run();
  const fs::path mirror = disk.path() + "/T/src";
  const std::vector<std::string> before = FilesBelow(mirror);
  const struct {
    const char* label;
    const char* changed;    // the entry whose kind changes
    const char* new_entry;  // the large file that holds the new kind
  } cases[] = {{"a file becomes a folder", "x", "x/big.bin"},
               {"a folder becomes a file", "y", "y"}};
  for (const auto& change : cases) {
    SCOPED_TRACE(change.label);
    fs::remove_all(dir_ / ("src/" + std::string(change.changed)));
    WriteAll(dir_ / ("src/" + std::string(change.new_entry)), Incompressible(3 << 20));
    const ProgramResult failed = RunTask();
    EXPECT_EQ(failed.exit_status, 1) << failed.out << failed.err;
    EXPECT_EQ(FilesBelow(mirror), before);
    EXPECT_EQ(ReadAll(mirror / "x"), "a file");
    EXPECT_EQ(ReadAll(mirror / "y/inner.txt"), "in a folder");
    first_source();
  }
}

}  // namespace
