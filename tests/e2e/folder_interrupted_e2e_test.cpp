// Folder runs that are cancelled (SIGTERM, SIGINT: the Cancel button of a
// headless run) or killed outright (SIGKILL) part way: what earlier runs
// wrote stays as it was, and the next run succeeds.

#include <signal.h>

#include <chrono>
#include <ctime>
#include <random>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "support/shell.h"

namespace {

using namespace orvtest;

class FolderInterrupted : public ::testing::Test {
 protected:
  void SetUp() override { task_ = SmallSourceTask(dir_); }
  fs::path TaskFolder() const { return dir_ / "dst/T"; }

  // The first run, on the small source; then enough data that the next run
  // takes a while: incompressible files and many small ones.
  void FirstRunThenGrow() {
    WriteFolderTask(dir_, task_);
    const ProgramResult first = RunTask();
    ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
    std::mt19937_64 random(7);
    std::string noise(32 << 20, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    for (int i = 0; i < 2; ++i) WriteAll(dir_ / ("src/big/n" + std::to_string(i)), noise);
    for (int i = 0; i < 2000; ++i)
      WriteAll(dir_ / ("src/many/f" + std::to_string(i)), std::string(2000, 'm'));
  }

  // Runs the task and sends `signal` once `ready` holds.
  ProgramResult Interrupt(int signal, const std::function<bool()>& ready) {
    return RunProgramAndSignal({ORVANDEL_BINARY, "/r", "task=T"}, signal, ready);
  }

  ScratchDir dir_;
  FolderTask task_;
};

// True once a file of this run has been written into its new output.
std::function<bool()> WritingBegan(const fs::path& task_folder, std::size_t outputs_before) {
  return [=] {
    std::error_code error;
    std::size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(task_folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file(error)) ++entries;
    return entries > outputs_before;
  };
}

TEST_F(FolderInterrupted, ACancelledZipRunLeavesNothingOfItsOwn) {
  task_.type = 4;
  task_.extra_task["SaveGeneration"] = "2";
  FirstRunThenGrow();
  const std::vector<std::string> before = FilesBelow(TaskFolder());
  ASSERT_EQ(before.size(), 1u);
  const std::string generations = TaskValue(dir_, "Generations");

  const ProgramResult cancelled = Interrupt(SIGTERM, WritingBegan(TaskFolder(), 1));
  EXPECT_EQ(cancelled.exit_status, 4) << cancelled.out << cancelled.err;
  EXPECT_EQ(FilesBelow(TaskFolder()), before);
  EXPECT_EQ(TaskValue(dir_, "Generations"), generations);
}

TEST_F(FolderInterrupted, ACancelledGenerationRunIsRemoved) {
  FirstRunThenGrow();
  const std::vector<fs::path> before = Generations(TaskFolder());
  const ProgramResult cancelled = Interrupt(SIGINT, WritingBegan(TaskFolder(), 2));
  EXPECT_EQ(cancelled.exit_status, 4) << cancelled.out << cancelled.err;
  EXPECT_EQ(Generations(TaskFolder()), before);
}

TEST_F(FolderInterrupted, AKilledGenerationRunLeavesEarlierOnesWholeAndTheNextRunSucceeds) {
  FirstRunThenGrow();
  const std::vector<fs::path> before = Generations(TaskFolder());
  ASSERT_EQ(before.size(), 1u);
  const std::string last = TaskValue(dir_, "LastGeneration");

  const ProgramResult killed = Interrupt(SIGKILL, WritingBegan(TaskFolder(), 2));
  EXPECT_EQ(killed.end_signal, SIGKILL);
  EXPECT_EQ(FilesBelow(before[0] / "src"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(ReadAll(before[0] / "src/a.txt"), "alpha");
  EXPECT_EQ(LinkCount(before[0] / "src/a.txt"), 1u);
  EXPECT_EQ(TaskValue(dir_, "LastGeneration"), last);

  const ProgramResult next = RunTask();
  EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
  const fs::path newest = TaskFolder() / TaskValue(dir_, "LastGeneration");
  EXPECT_EQ(FilesBelow(newest / "src/many").size(), 2000u);
  EXPECT_TRUE(fs::equivalent(newest / "src/a.txt", before[0] / "src/a.txt"));
}

TEST_F(FolderInterrupted, AKilledArchiveRunLeavesNoArchiveLookingFinished) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  task_.type = 4;
  task_.extra_task["SaveGeneration"] = "5";
  FirstRunThenGrow();
  const std::vector<std::string> before = FilesBelow(TaskFolder());
  ASSERT_EQ(before.size(), 1u);

  const ProgramResult killed = Interrupt(SIGKILL, WritingBegan(TaskFolder(), 1));
  EXPECT_EQ(killed.end_signal, SIGKILL);
  EXPECT_EQ(TaskValue(dir_, "Generations"), before[0]);
  // Only complete archives carry the archive's name.
  for (const std::string& file : FilesBelow(TaskFolder())) {
    if (!file.ends_with(".zip")) continue;
    EXPECT_NE(Shell("unzip -tq '" + (TaskFolder() / file).string() + "'").find("No errors"),
              std::string::npos)
        << file;
  }

  const ProgramResult next = RunTask();
  EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
  const std::string newest = TaskValue(dir_, "Generations").substr(before[0].size() + 1);
  EXPECT_NE(Shell("unzip -tq '" + (TaskFolder() / newest).string() + "'").find("No errors"),
            std::string::npos);
}

}  // namespace

namespace {

// What a killed run leaves is removed by the next run of the task; names
// that merely look alike, and earlier complete backups, stay. A mirror's
// leftovers may lie in any of its folders.
TEST_F(FolderInterrupted, TheNextRunRemovesWhatAKilledRunLeft) {
  const struct {
    int type;
    int encryption;
    std::vector<std::string> left;  // files a killed run leaves
    std::vector<std::string> gone;  // what must be gone after the next run
    std::vector<std::string> kept;
  } cases[] = {
      {2, 0, {"2020/01/02/030405.partial/src/a.txt"}, {"2020/01/02/030405.partial"},
       {"2020/01/02/030406/src/a.txt", "2020/notes.partial"}},
      {4, 0,
       {"2020-01-02-03-04-05.zip.partial", "2020-01-02-03-04-05.zip.temp",
        "2020-01-02-03-04-05.qva.partial"},
       {"2020-01-02-03-04-05.zip.partial", "2020-01-02-03-04-05.zip.temp",
        "2020-01-02-03-04-05.qva.partial"},
       {"2020-01-02-03-04-06.zip", "notes.zip.partial"}},
      {1, 1,
       {"src/.qve-Ab3dE9.tmp", "src/sub/.qve-Zz9Yy8.tmp", "src/sub/.orvandel-x1Y2z3.tmp",
        "src/gone/.orvandel-Q1w2E3.tmp/inner.txt"},
       {"src/.qve-Ab3dE9.tmp", "src/sub/.qve-Zz9Yy8.tmp", "src/sub/.orvandel-x1Y2z3.tmp",
        "src/gone/.orvandel-Q1w2E3.tmp"},
       {"src/.qve-Ab3dE.tmp", "src/.qve-Ab3dE9.tmp.qve", "src/a.qve-Ab3dE9.tmp",
        "src/.qve-Ab_dE9.tmp", "src/sub/.orvandel-x1Y2z3.tmpx", "src/sub/.orvandel-x1Y2z3.tm",
        "src/gone/old.txt.qve"}},
  };
  task_.extra_task["Password"] = tasks::ScramblePassword("secret");
  for (const auto& run : cases) {
    SCOPED_TRACE(run.type);
    fs::remove_all(TaskFolder());
    task_.type = run.type;
    task_.encryption = run.encryption;
    for (const std::string& name : run.left) WriteAll(TaskFolder() / name, "left");
    for (const std::string& name : run.kept) WriteAll(TaskFolder() / name, "kept");
    WriteFolderTask(dir_, task_);
    const ProgramResult result = RunTask();
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    for (const std::string& name : run.gone) EXPECT_FALSE(fs::exists(TaskFolder() / name)) << name;
    for (const std::string& name : run.kept) EXPECT_EQ(ReadAll(TaskFolder() / name), "kept") << name;
  }
}

// Traced with strace: the run's output takes its final name only after
// its file system was flushed, and the folder holding that name is flushed
// after the rename.
TEST_F(FolderInterrupted, OutputIsFlushedBeforeItTakesItsName) {
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  std::string strace = Shell("command -v strace");
  strace.erase(strace.find_last_not_of('\n') + 1);
  for (const int type : {2, 4}) {
    SCOPED_TRACE(type);
    task_.type = type;
    WriteFolderTask(dir_, task_);
    const std::string trace = dir_ / "trace";
    const ProgramResult result =
        RunProgram({strace, "-f", "-qq", "-o", trace, "-e", "trace=syncfs,renameat2,fsync",
                    ORVANDEL_BINARY, "/r", "task=T"});
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    const std::string calls = ReadAll(trace);
    const std::size_t publish = calls.find(".partial\", AT_FDCWD");
    ASSERT_NE(publish, std::string::npos) << calls;
    const std::size_t flush = calls.rfind("syncfs(", publish);
    EXPECT_NE(flush, std::string::npos) << calls;
    EXPECT_NE(calls.find("fsync(", publish), std::string::npos) << calls;
  }
}

// A signal while the run is still getting ready (here: waiting for a
// second whose archive name is free) cancels the run all the same.
TEST_F(FolderInterrupted, ASignalBeforeTheRunStartsCancelsIt) {
  task_.type = 4;
  WriteFolderTask(dir_, task_);
  // The names of the next seconds are taken, so the run waits for a while.
  const std::time_t now = std::time(nullptr);
  for (std::time_t second = now - 1; second < now + 4; ++second) {
    std::tm local{};
    localtime_r(&second, &local);
    char name[40];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S.zip", &local);
    WriteAll(TaskFolder() / name, "taken");
  }
  const std::size_t taken = FilesBelow(TaskFolder()).size();
  const auto started = std::chrono::steady_clock::now();
  const ProgramResult cancelled = Interrupt(SIGINT, [&] {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1500);
  });
  EXPECT_EQ(cancelled.exit_status, 4) << cancelled.out << cancelled.err;
  EXPECT_EQ(FilesBelow(TaskFolder()).size(), taken);
  EXPECT_EQ(TaskValue(dir_, "LastBackup"), "");
}

}  // namespace
