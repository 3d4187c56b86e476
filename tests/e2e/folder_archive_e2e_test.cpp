// ZIP (type 4) and QVA (type 5) tasks run by the real program.

#include <gtest/gtest.h>

#include "folder_task.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "tasks/password.h"
#include "support/shell.h"

namespace {

using namespace orvtest;

class FolderArchive : public ::testing::Test {
 protected:
  void SetUp() override { task_ = SmallSourceTask(dir_); }
  // The archives in Destination/T, sorted by name (= by run time).
  std::vector<std::string> Archives() const { return FilesBelow(dir_ / "dst/T"); }
  // Writes the task file only when it does not exist yet, so repeated runs keep what the program
  // wrote back into it (LastBackup, Generations) instead of resetting those keys to the values in
  // task_.
  ProgramResult RunOnce() {
    if (!fs::exists(dir_ / "home/Task/T.task")) WriteFolderTask(dir_, task_);
    return RunTask();
  }

  ScratchDir dir_;
  FolderTask task_;
};

// A single type 4 run should leave one archive named by its run time, which unzip can both verify
// and read.
TEST_F(FolderArchive, AZipRunWritesOneArchiveThatUnzipReads) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  task_.type = 4;
  const ProgramResult result = RunOnce();
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  // Only the length of the name is checked against the timestamp pattern, for example 19 digits
  // and dashes plus ".zip" gives 23 characters.
  EXPECT_EQ(archives[0].size(), std::string("YYYY-MM-DD-hh-mm-ss.zip").size()) << archives[0];
  const std::string archive = dir_ / ("dst/T/" + archives[0]);
  // With -tq, unzip prints "No errors" only when every entry's check passes.
  EXPECT_NE(Shell("unzip -tq '" + archive + "'").find("No errors"), std::string::npos);
  EXPECT_EQ(Shell("unzip -p '" + archive + "' src/a.txt"), "alpha");
  EXPECT_FALSE(TaskValue(dir_, "LastBackup").empty());
}

// SaveGeneration=3 with four runs: the first archive is deleted, and Generations lists runs two to
// four joined by ';' in run order.
TEST_F(FolderArchive, RetentionKeepsTheLastThreeArchivesOldestFirst) {
  task_.type = 4;
  task_.extra_task["SaveGeneration"] = "3";
  std::vector<std::string> written;
  for (int run = 0; run < 4; ++run) {
    ASSERT_EQ(RunOnce().exit_status, 0);
    // Archives() is sorted by name, and names are run times, so back() is the archive this run
    // just wrote.
    written.push_back(Archives().back());
  }
  EXPECT_EQ(Archives(), std::vector<std::string>(written.begin() + 1, written.end()));
  EXPECT_EQ(TaskValue(dir_, "Generations"), written[1] + ";" + written[2] + ";" + written[3]);
}

// With SaveGeneration=0 nothing is deleted, and the Generations value set in advance is left
// untouched even though no such archive exists.
TEST_F(FolderArchive, WithoutRetentionArchivesAccumulateAndNothingIsRecorded) {
  task_.type = 4;
  task_.extra_task["SaveGeneration"] = "0";
  task_.extra_task["Generations"] = "2020-01-01-00-00-00.zip";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(RunOnce().exit_status, 0);
  EXPECT_EQ(Archives().size(), 2u);
  EXPECT_EQ(TaskValue(dir_, "Generations"), "2020-01-01-00-00-00.zip");
}

TEST_F(FolderArchive, QvaRunsPlainAndEncryptedUnpackWithTheirPassword) {
  task_.type = 5;
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    task_.encryption = encrypted ? 1 : 0;
    // The task file holds the scrambled form of the password, while ExtractArchive below is given
    // the clear text "secret".
    task_.extra_task["Password"] = encrypted ? tasks::ScramblePassword("secret") : "";
    // Rewritten on every pass, not through RunOnce, so the second pass's encryption and Password
    // settings reach the file.
    WriteFolderTask(dir_, task_);
    const ProgramResult result = RunTask();
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    const std::string archive = dir_ / ("dst/T/" + Archives().back());
    const std::string out = dir_ / (encrypted ? "out-encrypted" : "out-plain");
    fs::create_directories(out);
    std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
    ASSERT_TRUE(kiln::qva::unpack::ExtractArchive(archive, encrypted ? "secret" : "", out, false,
                                                  failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadAll(out + "/src/a.txt"), "alpha");
    EXPECT_EQ(ReadAll(out + "/src/sub/b.txt"), std::string(50000, 'b'));
    fs::remove(archive);
  }
}

// An unmounted source disk: the run says so to the scheduler, and the
// archive it writes without that source pushes no good one out.
TEST_F(FolderArchive, AMissingSourceDeletesNoArchiveAndRecordsNoRun) {
  for (const int type : {4, 5}) {
    SCOPED_TRACE(type);
    // Clears the previous type's archives so that good and after only hold this type's files.
    fs::remove_all(dir_ / "dst/T");
    task_.type = type;
    task_.extra_task["SaveGeneration"] = "2";
    task_.extra_task["Generations"] = "";
    task_.source = dir_ / "src";
    WriteFolderTask(dir_, task_);
    // Two successful runs with SaveGeneration=2 fill the retention list, so a third archive would
    // push the oldest one out.
    for (int run = 0; run < 2; ++run) {
      const ProgramResult result = RunTask();
      ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    }
    const std::vector<std::string> good = Archives();
    const std::string generations = TaskValue(dir_, "Generations");
    const std::string last_backup = TaskValue(dir_, "LastBackup");

    // Renaming the source away stands for an unmounted disk, and it is renamed back before any
    // check so a failing check cannot leave it missing.
    fs::rename(dir_ / "src", dir_ / "unmounted");
    const ProgramResult missing = RunTask();
    fs::rename(dir_ / "unmounted", dir_ / "src");
    EXPECT_EQ(missing.exit_status, 9) << missing.out << missing.err;
    EXPECT_NE(missing.out.find("a source folder could not be read"), std::string::npos)
        << missing.out;
    const std::vector<std::string> after = Archives();
    // Every archive from the good runs must still be present after the failed run.
    for (const std::string& archive : good)
      EXPECT_NE(std::find(after.begin(), after.end(), archive), after.end()) << archive;
    EXPECT_EQ(TaskValue(dir_, "Generations"), generations);
    EXPECT_EQ(TaskValue(dir_, "LastBackup"), last_backup);
  }
}

// The fixture's task has no Password key, so encryption=1 must stop the run with status 1 and an
// error on stderr before any archive is written.
TEST_F(FolderArchive, AnEncryptedTaskWithoutPasswordDoesNotStart) {
  task_.type = 5;
  task_.encryption = 1;
  WriteFolderTask(dir_, task_);
  const ProgramResult result = RunTask();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("暗号化パスワードが設定されていません。"), std::string::npos) << result.err;
  EXPECT_TRUE(Archives().empty());
}

}  // namespace
