/*
 * Tests the backup run procedure by driving a recording job through a scripted window and checking
 * the order of window requests and job calls. Covers confirmation and cancel, log keeping and
 * deletion, recording of run times, and refusal of a working folder or task value before a run
 * opens. Also covers per-run folders inside the working folder, fatal errors shown in the window
 * and written to the log, and the lookup of result message texts, including a text source
 * registered per facility. Each RunTest starts with one 5-byte source file, src/a.txt.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>

#include "engine/job/backup_job.h"
#include "engine/job/fatal_error.h"
#include "engine/job/open_run.h"
#include "engine/job/run_folder.h"
#include "engine/job/run_times.h"
#include "support/engine_fixture.h"
#include "support/scratch_mount.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using orvtest::EngineTest;

// The two policies are built positionally. The tests rely only on how they behave differently: a
// folder job fails on a missing working folder while a disc job makes it, and in test mode the
// disc job records times but the folder job does not.
constexpr RunPolicy kFolderJob{"MirrorDlg", false, true, false, true};
constexpr RunPolicy kDiscJob{"BurnDlg", true, false, true, false};

class RunTest : public EngineTest {
 protected:
  // Because of this file, a confirmed run's list reads "1 files 5 bytes" unless a test removes it
  // or adds sources.
  RunTest() { MakeFile("src/a.txt", 5); }

  // This overload uses the fixture's own window, so tests can read window.Requests() afterwards.
  plat::HRESULT Run(RunOptions options = {}) { return Run(options, window); }
  // The job is pointed at the same window that RunBackup gets, so requests made from inside the
  // job and from the run land in one ordered record.
  plat::HRESULT Run(RunOptions options, orvtest::ScriptedJobWindow& on) {
    job.window = &on;
    return job.RunBackup(context, task, on, options);
  }

  // Lists only top-level entries, in no set order, and throws filesystem_error if the folder does
  // not exist.
  static std::vector<fs::path> FilesIn(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
};

// --- the run procedure -----------------------------------------------------------

TEST_F(RunTest, ARunWithConfirmationAsksTheWindowInThisOrder) {
  orvtest::ScriptedJobWindow confirming({Answer::Ok});
  // A confirmed run makes a listing pass before the file list question and an executing pass after
  // it, which is why cancel is switched on and off twice.
  EXPECT_EQ(Run({.confirm = true}, confirming), plat::S_OK);
  EXPECT_THAT(confirming.Requests(),
              ElementsAre("hide main window", "progress 0/-3", "cancel on", "cancel off",
                          "file list 1 files 5 bytes -> ok", "marquee on", "cancel on",
                          "cancel off", "marquee off", "progress 1/1", "show main window"));
  EXPECT_THAT(job.statuses, ElementsAre("ワーキングフォルダを準備中", "バックアップの準備中",
                                        "ワーキングフォルダを後処理中"));
  EXPECT_THAT(job.calls, ElementsAre("begin", "enter src|", "file src|/a.txt", "leave src|",
                                     "end 00000000"));
  // The expected 10 is twice the 5 bytes of src/a.txt, the only source file.
  EXPECT_EQ(context.selected_bytes, 10);
}

// Without confirmation there is no file list question, and cancel is toggled only once, inside the
// marquee.
TEST_F(RunTest, ARunWithoutConfirmationMakesOneExecutingPass) {
  EXPECT_EQ(Run(), plat::S_OK);
  EXPECT_THAT(window.Requests(),
              ElementsAre("hide main window", "progress 0/-3", "marquee on", "cancel on",
                          "cancel off", "marquee off", "progress 1/1", "show main window"));
  EXPECT_THAT(job.calls, Contains("file src|/a.txt"));
}

TEST_F(RunTest, CancelAtTheFileListFailsTheRunAndDeletesTheCatalog) {
  orvtest::ScriptedJobWindow cancelling({Answer::Cancel});
  const std::string foreign = MakeFile("home/Temp/not made by a run.txt");
  task.LastBackup = "2020/01/01 00:00:00";
  // The file list is refused, so the run fails before the executing pass: no job calls are made
  // and LastBackup keeps its old value.
  EXPECT_EQ(Run({.confirm = true}, cancelling), plat::E_FAIL);
  EXPECT_THAT(cancelling.Requests(), Contains("file list 1 files 5 bytes -> cancel"));
  EXPECT_THAT(job.calls, IsEmpty());
  // The run's own folder is gone with the catalog; nothing else was touched.
  EXPECT_THAT(FilesIn(tasks::GetWorkingFolder()),
              ::testing::UnorderedElementsAre(
                  fs::path(tasks::GetWorkingFolder()) / tasks::kWorkingFolderMark, foreign));
  EXPECT_EQ(context.catalog, nullptr);
  EXPECT_EQ(task.LastBackup, "2020/01/01 00:00:00");
  EXPECT_TRUE(fs::exists(context.log_path));  // a failed run keeps its log
  EXPECT_THAT(LogLines().back(), EndsWith("\tBackup Context Release"));
}

// A window whose file list question is answered after the sources changed.
class ChangingSourcesWindow : public orvtest::ScriptedJobWindow {
 public:
  // The answer is scripted as Ok, but the sources are changed first, so the executing pass sees a
  // different tree from the listing pass.
  explicit ChangingSourcesWindow(std::function<void()> change)
      : ScriptedJobWindow({Answer::Ok}), change_(std::move(change)) {}
  bool ConfirmFileList(const FileListRequest& request) override {
    change_();
    return ScriptedJobWindow::ConfirmFileList(request);
  }

 private:
  std::function<void()> change_;
};

// The skipped list is what the executing pass left out, each entry once:
// the listing pass before it only shows what the list of files lacks.
TEST_F(RunTest, TheSkippedListOfAConfirmedRunHoldsTheExecutingPassesSkipsOnce) {
  const std::string late = scratch / "late";
  const std::string missing = scratch / "missing";
  // late/b.txt is made only after the listing, so it counts as neither seen nor skipped there. It
  // must still be backed up, and nothing is recorded as skipped.
  ChangingSourcesWindow confirming([&] { MakeFile("late/b.txt"); });
  task.Source = {scratch / "src", late};
  EXPECT_EQ(Run({.confirm = true}, confirming), plat::S_OK);
  EXPECT_THAT(job.calls, Contains("file late|/b.txt"));
  EXPECT_THAT(context.skipped, IsEmpty());
  EXPECT_FALSE(context.source_root_unread);

  // A source that does not exist at all should show up exactly once, with a trailing slash and
  // ERROR_PATH_NOT_FOUND, even though both passes fail to read it.
  task.Source.push_back(missing);
  ChangingSourcesWindow unchanged([] {});
  EXPECT_EQ(Run({.confirm = true}, unchanged), plat::S_OK);
  EXPECT_THAT(context.skipped,
              ElementsAre(SkippedEntry{missing + "/", plat::ERROR_PATH_NOT_FOUND}));
  EXPECT_TRUE(context.source_root_unread);
}

TEST_F(RunTest, AListingThatFindsNothingEndsWithoutAnExecutingPass) {
  fs::remove(scratch / "src/a.txt");
  // An empty listing returns E_INVALIDARG after a warning box, before any file list question or
  // job call, and leaves LastBackup empty.
  EXPECT_EQ(Run({.confirm = true}), plat::E_INVALIDARG);
  EXPECT_THAT(window.Requests(), Contains("box warning/ok 対象となるファイルがありません。 -> ok"));
  EXPECT_THAT(window.Requests(), Not(Contains(StartsWith("file list"))));
  EXPECT_THAT(job.calls, IsEmpty());
  EXPECT_EQ(task.LastBackup, "");
}

// The log is deleted only in the first case. A skipped folder or a failing file keeps it even when
// the setting is on.
TEST_F(RunTest, ACleanRunDeletesItsLogOnlyWhenTheSettingSaysSo) {
  const struct {
    const char* name;
    bool setting;
    bool skip_a_folder;
    bool fail;
    bool deleted;
  } cases[] = {
      {"clean, setting on", true, false, false, true},
      {"clean, setting off", false, false, false, false},
      {"a skipped folder keeps it", true, true, false, false},
      {"a failed run keeps it", true, false, true, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(tasks::SaveGeneralSettings(tasks::GetWorkingFolder(), c.setting));
    task.Source = {source};
    if (c.skip_a_folder) task.Source.push_back(scratch / "missing");
    // A fresh job clears failing_file and the recorded calls from the previous case.
    job = orvtest::RecordingJob();
    if (c.fail) job.failing_file = "a.txt";
    Run();
    // The log path must be set even when the file was deleted, so the existence check below tests
    // a real log.
    EXPECT_NE(context.log_path, "");
    EXPECT_EQ(!fs::exists(context.log_path), c.deleted) << c.name;
  }
}

TEST_F(RunTest, IncludeAttributesZeroMeansAllAndIsSavedSo) {
  // Zero is replaced by all 32 bits set, and the task file later stores it as "ffffffff".
  task.IncludeAttributes = 0;
  EXPECT_EQ(Run(), plat::S_OK);
  EXPECT_EQ(task.IncludeAttributes, 0xFFFFFFFFu);
  EXPECT_THAT(job.calls, Contains("file src|/a.txt"));
  const std::string file = scratch / "Daily.task";
  ASSERT_TRUE(tasks::SaveTask(file, task));
  EXPECT_THAT(orvtest::ReadAll(file), HasSubstr("ffffffff"));
}

TEST_F(RunTest, ASuccessfulRunRecordsItsTimesAsTheJobsPolicySays) {
  const struct {
    const char* name;
    RunPolicy policy;
    bool test_mode;
    bool times;
    bool generation;
  } cases[] = {
      {"folder job", kFolderJob, false, true, true},
      {"folder job in test mode", kFolderJob, true, false, false},
      {"disc job in test mode", kDiscJob, true, true, false},
  };
  for (const auto& c : cases) {
    // Clearing all three fields lets each case show exactly what that run wrote.
    task.LastBackup = task.LastBackupEnd = task.LastGeneration = "";
    // The job is rebuilt with the case's policy; assigning only the policy would leave calls from
    // the last case.
    job = orvtest::RecordingJob(c.policy);
    ASSERT_EQ(Run({.test_mode = c.test_mode}), plat::S_OK) << c.name;
    const std::string start = plat::FormatLocalTime(context.start_time);
    EXPECT_EQ(task.LastBackup, c.times ? start : "") << c.name;
    EXPECT_EQ(task.LastBackupEnd.empty(), !c.times) << c.name;
    // When times are off, both fields are empty and the check still holds. When they are on,
    // timestamps of equal width, like "2020/01/01 00:00:00", compare in time order as strings.
    EXPECT_GE(task.LastBackupEnd, task.LastBackup) << c.name;
    EXPECT_EQ(task.LastGeneration, c.generation ? GenerationPath(context.start_time) : "") << c.name;
  }
  // Worked example: the fields map to "year/month/day/hhmmss", so 21:05:09 becomes "210509", and
  // the seventh field does not appear in the path.
  EXPECT_EQ(GenerationPath({2025, 4, 3, 21, 5, 9, 0}), "2025/04/03/210509");
}

// --- opening a run ---------------------------------------------------------------

TEST_F(EngineTest, OpenRunStartsTheLogAndRefusesAMissingContext) {
  // A null context is refused with E_INVALIDARG before a log or catalog is made.
  EXPECT_EQ(OpenRun(job, nullptr, task, &window), plat::E_INVALIDARG);
  task.Name = "../Da/ily";  // a hand-edited name never moves the log
  ASSERT_EQ(OpenRun(job, &context, task, &window), plat::S_OK);
  EXPECT_EQ(fs::path(context.log_path).parent_path(), fs::path(tasks::Folders().logs));
  // Each slash in the name becomes an underscore, so "../Da/ily" gives ".._Da_ily-<stamp>.log"
  // inside the logs folder.
  EXPECT_EQ(fs::path(context.log_path).filename(), ".._Da_ily-" + context.run_stamp + ".log");
  EXPECT_THAT(context.run_stamp, MatchesRegex("[0-9]{14}"));
  // The stamp is 14 digits made from the run's start time, so the log name and context.run_stamp
  // always agree.
  EXPECT_EQ(context.run_stamp, RunStamp(context.start_time));
  // A fresh log holds exactly two lines: the thread id as 8 hex digits, then the context creation
  // line.
  EXPECT_THAT(LogLines(), ElementsAre(MatchesRegex(".*\tThread [0-9A-F]{8}"),
                                      EndsWith("\tOrvandel Context Created")));
  EXPECT_TRUE(fs::exists(context.catalog->Path()));
}

TEST_F(RunTest, AMissingWorkingFolderFailsTheFolderJobAndIsMadeByTheDiscJob) {
  tasks::SetWorkingFolder(scratch / "no such folder");
  // The folder job does not create a missing working folder; it stops with E_ACCESSDENIED before
  // any job call.
  EXPECT_EQ(Run(), plat::E_ACCESSDENIED);
  const auto requests = window.Requests();
  // rfind with position 0 is a prefix test. The count must be exactly 1, so the error is shown
  // only once.
  ASSERT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) {
                            return r.rfind("box warning/ok エラー：80070005", 0) == 0;
                          }),
            1);
  EXPECT_THAT(requests, Contains(HasSubstr("指定した作業フォルダが存在しないか、アクセスできません。")));
  EXPECT_THAT(job.progress, Contains("0/-2"));
  EXPECT_THAT(job.calls, IsEmpty());

  // The disc job makes its working folder, for itself only.
  job = orvtest::RecordingJob(kDiscJob);
  // The same missing folder is accepted by the disc job, which creates it with owner-only
  // permissions.
  EXPECT_EQ(Run(), plat::S_OK);
  EXPECT_EQ(fs::status(scratch / "no such folder").permissions(), fs::perms::owner_all);
}

TEST_F(RunTest, AWorkingFolderThatCannotBeMadeReportsTheCodeOfTheFailure) {
  // Making a regular file first means the working folder's parent is a file, so the folder cannot
  // be created.
  orvtest::WriteAll(scratch / "a file", "x");
  tasks::SetWorkingFolder(scratch / "a file/work");
  job = orvtest::RecordingJob(kDiscJob);
  EXPECT_TRUE(plat::FAILED(Run()));
  EXPECT_THAT(window.Requests(),
              Contains(StartsWith("box warning/ok エラー：80070003")));  // not a folder
}

TEST_F(EngineTest, ACatalogOnAFullDiskFailsTheOpeningAsAReportedError) {
  // A 1 MB tmpfs is filled so that writing the catalog fails while the run opens.
  orvtest::ScratchMount disk(scratch / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  tasks::SetWorkingFolder(disk.path());
  orvtest::FillDisk(disk.path());
  EXPECT_TRUE(plat::FAILED(OpenRun(job, &context, task, &window)));
  EXPECT_THAT(window.Requests(),
              ElementsAre("progress 0/-2", StartsWith("box warning/ok エラー：")));
  // The failure is logged with a tab-separated location tag, so the report can be traced to where
  // it happened.
  EXPECT_THAT(LogLines(), Contains(HasSubstr("\tBackupRoutines(216)\t")));
  // After release the mount must hold a single entry; anything the failed opening left behind
  // would raise the count.
  context.ReleaseRun(false);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1);
}

TEST_F(RunTest, ALogThatCannotBeCreatedIsReportedOnceAndTheRunGoesOn) {
  // With the logs folder gone, the log cannot be created. The run warns exactly once and still
  // backs up the file.
  fs::remove_all(tasks::Folders().logs);
  EXPECT_EQ(Run(), plat::S_OK);
  const auto requests = window.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) { return r.find("box warning/ok ログ") == 0; }),
            1);
  EXPECT_THAT(job.calls, Contains("file src|/a.txt"));
}

// --- the working folder is never a folder to wipe ----------------------------------

TEST_F(RunTest, AWorkingFolderTheProgramDidNotMakeEndsTheRunBeforeItOpens) {
  // Each of these folders already holds files the program did not make, so each is refused with
  // E_ACCESSDENIED before the run opens.
  const struct {
    const char* name;
    std::string folder;
    const char* refusal;
  } cases[] = {
      {"a folder holding documents", MakeFolder("documents"), "作業フォルダが空ではありません。"},
      {"a backup destination", MakeFolder("dst"), "作業フォルダが空ではありません。"},
      {"the program's home folder", tasks::Folders().home, "作業フォルダが空ではありません。"},
      {"the log folder", tasks::Folders().logs, "作業フォルダが空ではありません。"},
      {"the root folder", "/", "作業フォルダが空ではありません。"},
  };
  for (const auto& c : cases) {
    // The test cannot write to the root folder, so for "/" it checks that an existing system file
    // survives instead.
    const std::string keep = c.folder == "/" ? "/etc/hostname" : c.folder + "/keep-me.txt";
    if (c.folder != "/") orvtest::WriteAll(keep, "precious");
    tasks::SetWorkingFolder(c.folder);
    orvtest::ScriptedJobWindow refusing;
    EXPECT_EQ(Run({}, refusing), plat::E_ACCESSDENIED) << c.name;
    EXPECT_TRUE(fs::exists(keep)) << c.name;
    // No working-folder mark may be written into a refused folder.
    EXPECT_FALSE(fs::exists(c.folder + "/" + tasks::kWorkingFolderMark)) << c.name;
    EXPECT_THAT(refusing.Requests(), Contains(StartsWith("box warning/ok エラー：80070005")))
        << c.name;
    EXPECT_THAT(refusing.Requests(), Contains(HasSubstr(c.refusal))) << c.name;
    EXPECT_THAT(job.calls, IsEmpty()) << c.name;
  }
  // Refusing the home folder must not have removed the task or data folders inside it.
  EXPECT_TRUE(fs::exists(tasks::Folders().task));
  EXPECT_TRUE(fs::exists(tasks::Folders().data));

  // An empty folder is taken over: marked, then used.
  tasks::SetWorkingFolder(MakeFolder("empty"));
  EXPECT_EQ(Run(), plat::S_OK);
  EXPECT_THAT(FilesIn(scratch / "empty"), ElementsAre(fs::path(scratch / "empty") / tasks::kWorkingFolderMark));
}

TEST_F(RunTest, ATaskWithAValueNoRunMayUseIsRefusedBeforeTheRunOpens) {
  // A generation path that climbs out with "../" is refused with E_INVALIDARG while the task is
  // checked, before even a log exists.
  task.Type = tasks::MirrorGenerations;
  task.Destination = MakeFolder("dst");
  task.LastGeneration = "../../src";
  EXPECT_EQ(Run(), plat::E_INVALIDARG);
  // The message names the rejected value as kInvalidTaskValue followed by key=value.
  EXPECT_THAT(window.Requests(), Contains(AllOf(StartsWith("box warning/ok エラー：80070057"),
                                                HasSubstr(std::string(tasks::kInvalidTaskValue) +
                                                          "LastGeneration=../../src"))));
  EXPECT_THAT(job.calls, IsEmpty());
  EXPECT_EQ(context.log_path, "");  // not even a log
  EXPECT_EQ(task.LastBackup, "");
}

TEST_F(RunTest, EachRunHasItsOwnFolderAndRemovesOnlyIt) {
  const std::string working = tasks::GetWorkingFolder();
  // A second run folder with its own file stands in the working folder. The run must use a
  // different sibling and leave this one alone.
  RunFolder other;
  ASSERT_TRUE(other.Create(working));
  orvtest::WriteAll(other.path() + "/catalog of another run", "x");
  EXPECT_EQ(Run(), plat::S_OK);
  // The job records its run folder during the run; the folder must be gone once the run returns.
  const std::string seen_during_run = job.run_folder;
  EXPECT_NE(seen_during_run, "");
  EXPECT_NE(seen_during_run, other.path());
  EXPECT_EQ(fs::path(seen_during_run).parent_path(), fs::path(working));
  EXPECT_FALSE(fs::exists(seen_during_run));
  EXPECT_TRUE(fs::exists(other.path() + "/catalog of another run"));
}

TEST(RunFolderTest, AbandonedRunFoldersGoAndLiveOnesStay) {
  orvtest::ScratchDir scratch;
  tasks::InitializeSettings(tasks::ResolveProgramFolders());
  const std::string working = tasks::GetWorkingFolder();
  std::string abandoned;
  {
    RunFolder killed;
    // Renaming the folder away before the scope ends keeps killed's end of life from reaching it.
    // Renaming it back afterwards leaves a folder with no live lock.
    ASSERT_TRUE(killed.Create(working));
    abandoned = killed.path();
    orvtest::WriteAll(abandoned + "/staged.bin", "x");
    // A killed run's folder stays behind; its lock ends with the run.
    fs::rename(abandoned, abandoned + ".keep");
  }
  fs::rename(abandoned + ".keep", abandoned);
  // A folder without a lock file is not treated as a run folder, so it must survive the sweep.
  orvtest::WriteAll(working + "/run-foreign/data.txt", "not a run folder: no lock file");
  RunFolder live;
  ASSERT_TRUE(live.Create(working));
  RunFolder next;
  // By the time next is created, the abandoned folder has been swept, but live, which still holds
  // its lock, stays.
  ASSERT_TRUE(next.Create(working));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::is_directory(live.path()));
  EXPECT_TRUE(fs::exists(working + "/run-foreign/data.txt"));
  EXPECT_EQ(fs::status(next.path()).permissions(), fs::perms::owner_all);
  // Removing next deletes only next; live is untouched.
  next.Remove();
  EXPECT_TRUE(fs::is_directory(live.path()));
}

// --- fatal errors ------------------------------------------------------------------

TEST_F(EngineTest, AFatalErrorIsLoggedFlaggedAndShown) {
  ASSERT_EQ(OpenRun(job, &context, task, &window), plat::S_OK);
  plat::SetLastError(0);
  // The window text is built as the "エラー：" code line, the platform text, then the path, each
  // ending in CRLF. The log gets a "MirrorDlg(42)" location line, then the same three parts as
  // separate lines.
  ReportFatalError(job, context, 0x80070005, "MirrorDlg", 42, "/data/file.txt");
  const std::string message = "エラー：80070005\r\nAccess is denied.\r\n/data/file.txt\r\n";
  EXPECT_THAT(window.Requests(),
              ElementsAre("progress 0/-2", "box warning/ok " + message + " -> ok"));
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ElementsAre(MatchesRegex("[0-9/]{10} [0-9:]{8}\tMirrorDlg\\(42\\)\t80070005"),
                          "エラー：80070005", "Access is denied.", "/data/file.txt"));
}

TEST(ResultMessageTextTest, TextsComeFromThePlatformOrTheFacilitysSource) {
  plat::SetLastError(0);
  const struct {
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {2, "The system cannot find the file specified."},
      {0x80070070, "There is not enough space on the disk."},
      {0x80004005, "Unspecified error"},
      {0x80aab1a0, "Error 0x80aab1a0."},
  };
  // A code with no known text falls back to "Error 0x" with eight lowercase hex digits and a
  // period.
  for (const auto& c : cases) EXPECT_EQ(ResultMessageText(c.code), c.text) << c.code;

  // The facility is bits 16–26 of the code, so 0x80aab1a0 belongs to facility 0xAA. Here the low
  // 16 bits choose the text: 0xb1a0 lies in B100–B2FF and gives "image", while 0x0002 gives
  // "recorder".
  SetMessageTextSource(0xAA, [](std::uint32_t code) {
    return (code & 0xFFFF) >= 0xB100 && (code & 0xFFFF) <= 0xB2FF ? "image" : "recorder";
  });
  EXPECT_EQ(ResultMessageText(0x80aab1a0), "image");
  EXPECT_EQ(ResultMessageText(0x80aa0002), "recorder");
  // A source registered for facility 0xAA does not change texts for other facilities.
  EXPECT_EQ(ResultMessageText(0x80070005), "Access is denied.");
  // Registering nullptr removes the source, so the fallback text comes back.
  SetMessageTextSource(0xAA, nullptr);
  EXPECT_EQ(ResultMessageText(0x80aa0002), "Error 0x80aa0002.");
}

}  // namespace
