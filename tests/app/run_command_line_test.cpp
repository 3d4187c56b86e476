/*
 * Tests RunCommandLine against a store of real task files in a scratch folder, with the Mirror job
 * replaced by stubs. The fixture saves the files, opens the store and registers a job that records
 * each call and stamps LastBackup. Each test then passes command-line text through Fixture::Run.
 * It checks which task runs, which file gets the record, the exit status and warnings, and which
 * task values are refused before any job starts. Two tests run as an ordinary user so that a
 * read-only task folder really stops writes.
 */
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/run_command_line.h"
#include "engine/log/backup_log.h"
#include "platform/text/encoding.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"

namespace app {
namespace {

using orvtest::ScratchDir;

// Each Fixture has its own scratch folder, so runs never see each other's files. "daily" and
// "Daily" differ only in case, which the name-matching tests depend on.
struct Fixture {
  ScratchDir dir;
  tasks::TaskStore store;
  JobRegistry jobs;
  std::vector<std::string> warnings;
  // One entry per job call: the task's Name, plus " nohardlink" when that option reached the job.
  std::vector<std::string> ran;

  // Tasks "daily", "Daily" and "Weekly", each in the file of its name.
  Fixture() {
    // The Task folder is made first, and each task is saved into it under its own name; OpenStore
    // then loads all three.
    std::filesystem::create_directories(dir / "Task");
    for (const char* name : {"daily", "Daily", "Weekly"}) {
      tasks::BackupTask task = tasks::NewTaskDefaults();
      task.Name = name;
      task.Type = tasks::Mirror;
      task.Source = {dir / "src"};
      task.Destination = dir / "dst";
      tasks::SaveTask(dir / ("Task/" + std::string(name) + ".task"), task);
    }
    store.OpenStore(dir / "Task");
    // The stub stamps a fixed LastBackup, so tests can tell which file received a run's record.
    // Weekly reports false as the second JobResult value, and the outcome table shows that this
    // makes "/r task=Weekly" end with kExitJobFailed.
    jobs.Register(tasks::Mirror, [this](tasks::BackupTask& task, const tasks::CCommandLine& options) {
      ran.push_back(task.Name + (options.nohardlink ? " nohardlink" : ""));
      task.LastBackup = "2026/12/14 01:02:03";
      return JobResult{true, task.Name != "Weekly"};
    });
  }
  // Matches Name exactly and returns a reference into the store, so edits change the store's copy.
  // A missing name throws instead of quietly picking another task.
  tasks::BackupTask& Named(const std::string& name) {
    for (size_t i = 0; i < store.size(); ++i)
      if (store.at(i).Name == name) return store.at(i);
    throw std::out_of_range(name);
  }
  // Warnings are collected instead of shown, so tests can count them and read their text.
  RunOutcome Run(const std::string& text) {
    return RunCommandLine(text, store, jobs, [this](const std::string& w) { warnings.push_back(w); });
  }
};

// Reads the file directly instead of through the store, so it shows what reached the disk. A task
// that never ran gives "".
std::string LastBackupIn(const std::string& file) {
  tasks::BackupTask saved;
  tasks::LoadTask(file, saved);
  return saved.LastBackup;
}

// An exact name always wins; a name that matches several tasks only without
// regard to case is refused, naming them, and runs nothing.
TEST(RunCommandLine, AnExactNameWinsAndAnAmbiguousOneIsRefused) {
  // "WEEKLY" matches only Weekly without regard to case, so it runs. "DAILY" and "dAILY" match
  // both "daily" and "Daily" and have no exact match, so they are refused.
  const struct {
    const char* name;
    const char* runs;  // nullptr: refused
  } cases[] = {{"Daily", "Daily"}, {"daily", "daily"}, {"WEEKLY", "Weekly"}, {"DAILY", nullptr},
               {"dAILY", nullptr}};
  for (const auto& c : cases) {
    // A fresh Fixture per case keeps an earlier case's LastBackup out of the files being checked.
    Fixture f;
    const RunOutcome outcome = f.Run(std::string("orvandel /r task=") + c.name + " nohardlink=on");
    if (!c.runs) {
      EXPECT_EQ(outcome.exit_status, kExitBadCommandLine) << c.name;
      EXPECT_TRUE(f.ran.empty()) << c.name;
      ASSERT_EQ(f.warnings.size(), 1u) << c.name;
      // The refusal names every candidate, so the user can choose an exact spelling.
      EXPECT_NE(f.warnings[0].find("Daily"), std::string::npos) << f.warnings[0];
      EXPECT_NE(f.warnings[0].find("daily"), std::string::npos) << f.warnings[0];
      continue;
    }
    EXPECT_FALSE(outcome.show_main_window) << c.name;
    EXPECT_EQ(f.ran, std::vector<std::string>{std::string(c.runs) + " nohardlink"}) << c.name;
    // Only the file of the task that ran holds the stamp; the other two stay empty.
    for (const char* name : {"daily", "Daily", "Weekly"})
      EXPECT_EQ(LastBackupIn(f.dir / ("Task/" + std::string(name) + ".task")),
                std::string(name) == c.runs ? "2026/12/14 01:02:03" : "")
          << c.name << " " << name;
  }
}

// A task file renamed by hand keeps its Name inside; the run's record goes
// into that file, not into a second file named after the task.
TEST(RunCommandLine, ARunIsRecordedInTheFileTheTaskCameFrom) {
  Fixture f;
  for (const char* file : {"Backup.task", "nightly.task"}) {
    // This copies Weekly's settings into a local task, so Weekly itself is unchanged; only the
    // Name differs between the two new files.
    tasks::BackupTask task = f.Named("Weekly");
    task.Name = std::string(file) == "Backup.task" ? "Monthly" : "Nightly";
    tasks::SaveTask(f.dir / ("Task/" + std::string(file)), task);
  }
  // The store is reopened so it loads the two renamed files next to the original three.
  f.store.OpenStore(f.dir / "Task");
  EXPECT_EQ(f.Run("orvandel /r task=Monthly").exit_status, kExitOk);
  EXPECT_EQ(f.Run("orvandel /r task=Nightly").exit_status, kExitOk);
  EXPECT_EQ(f.ran, (std::vector<std::string>{"Monthly", "Nightly"}));
  EXPECT_EQ(LastBackupIn(f.dir / "Task/Backup.task"), "2026/12/14 01:02:03");
  EXPECT_EQ(LastBackupIn(f.dir / "Task/nightly.task"), "2026/12/14 01:02:03");
  // A file named after the task would mean the run had saved into a second file.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "Task/Monthly.task"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "Task/Nightly.task"));
}

// Hands the fixture's folder to `user` and runs `text` as that user. What
// happened comes back as text, "exit N, ran M; warning; ...": assertions
// made in the other process would not be seen.
std::string RunAsOtherUser(const orvtest::OtherUser& user, Fixture& f, const std::string& text) {
  // A failure to hand over the folder comes back as readable text. The caller's check of the
  // report's start then fails and shows the reason.
  if (!orvtest::GiveTree(user, f.dir.path())) return "the scratch folder could not be given to the other user";
  // The report is written inside the given scratch folder but outside Task, so the other user can
  // still write it when Task is read-only.
  const std::string report = f.dir / "report";
  const bool ended = orvtest::RunAs(user, [&] {
    const int exit_status = f.Run(text).exit_status;
    std::string outcome = "exit " + std::to_string(exit_status) + ", ran " + std::to_string(f.ran.size());
    for (const std::string& warning : f.warnings) outcome += "; " + warning;
    orvtest::WriteAll(report, outcome);
    return true;
  });
  // If the other process did not end normally, a fixed text is returned instead of a report that
  // may never have been written.
  return ended ? orvtest::ReadAll(report) : "the part run as another user did not end normally";
}

// A task folder that cannot be written (made read-only after earlier runs
// left their lock files): a run that could not record itself -- its
// LastGeneration, the archives retention must delete -- does not start.
// Root may write anywhere, so the run is made by an ordinary user.
TEST(RunCommandLine, ARunThatCannotRecordItselfDoesNotStart) {
  ORVTEST_REQUIRE_OTHER_USER(user);
  Fixture f;
  ASSERT_EQ(f.Run("orvandel /r task=Daily").exit_status, kExitOk);  // leaves the lock files
  f.ran.clear();
  std::filesystem::permissions(f.dir / "Task", std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec);
  const std::string report = RunAsOtherUser(user, f, "orvandel /r task=Daily");
  // rfind with position 0 is a starts-with check: exit status 1, no job call, then at least one
  // warning.
  EXPECT_EQ(report.rfind("exit 1, ran 0; ", 0), 0u) << report;
  // The warning names the folder that could not be written.
  EXPECT_NE(report.find(f.dir / "Task"), std::string::npos) << report;
}

// The folder becomes read-only while the job runs: the run fails.
TEST(RunCommandLine, ARunWhoseRecordFailsAtTheEndFails) {
  ORVTEST_REQUIRE_OTHER_USER(user);
  Fixture f;
  ASSERT_EQ(f.Run("orvandel /r task=Daily").exit_status, kExitOk);
  f.ran.clear();
  // This stub makes the folder read-only mid-run, writes a line to its own log and reports
  // success. Any failure can then come only from recording the run afterwards.
  f.jobs.Register(tasks::Mirror, [&f](tasks::BackupTask& task, const tasks::CCommandLine&) {
    f.ran.push_back(task.Name);
    task.LastBackup = "2026/12/15 01:02:03";
    std::filesystem::permissions(f.dir / "Task", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
    BackupLog log;
    log.Create(f.dir / "run.log");
    LogLine(log, "the run's own line");
    JobResult result;
    result.closed_with_ok = result.succeeded = true;
    result.log_path = f.dir / "run.log";
    return result;
  });
  const std::string report = RunAsOtherUser(user, f, "orvandel /r task=Daily");
  // "ran 1" with exit 1: the job itself succeeded, but recording it failed, so the run as a whole
  // fails.
  EXPECT_EQ(report.rfind("exit 1, ran 1; ", 0), 0u) << report;
  EXPECT_NE(report.find(f.dir / "Task/Daily.task"), std::string::npos) << report;
  // The file still holds the first run's stamp, not the 2026/12/15 one set during this run.
  EXPECT_EQ(LastBackupIn(f.dir / "Task/Daily.task"), "2026/12/14 01:02:03");
  // The log says it too, after the run's own lines.
  const std::string bytes = orvtest::ReadAll(f.dir / "run.log");
  // The log is read as UTF-16: each byte pair is copied into a char16_t in host byte order, then
  // converted to UTF-8 for searching.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  const std::string log = plat::Utf16ToUtf8(text);
  const size_t own = log.find("the run's own line\r\n");
  const size_t record = log.find(f.dir / "Task/Daily.task");
  EXPECT_NE(own, std::string::npos) << log;
  EXPECT_NE(record, std::string::npos) << log;
  EXPECT_LT(own, record) << log;
}

// Without /r or /p, nothing runs and the window opens. /p runs and still opens the window, and a
// bad name under /p only warns with exit 0. Under /r, a bad name or option value gives
// kExitBadCommandLine with the window shown. Weekly's failing job closes to kExitJobFailed.
TEST(RunCommandLine, OutcomesForEachKindOfInput) {
  const struct {
    const char* text;
    bool show_main_window;
    int exit_status;
    size_t warnings;
    size_t runs;
  } cases[] = {
      {"orvandel", true, kExitOk, 0, 0},
      {"orvandel task=Daily", true, kExitOk, 0, 0},
      {"orvandel /p task=Daily", true, kExitOk, 0, 1},
      {"orvandel /r task=Weekly", false, kExitJobFailed, 0, 1},
      {"orvandel /r task=Nothing", true, kExitBadCommandLine, 1, 0},
      {"orvandel /p task=DAILY", true, kExitOk, 1, 0},
      {"orvandel /p task=Nothing", true, kExitOk, 1, 0},
      {"orvandel /r task=Daily verify=maybe", true, kExitBadCommandLine, 1, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    const RunOutcome outcome = f.Run(c.text);
    EXPECT_EQ(outcome.show_main_window, c.show_main_window) << c.text;
    EXPECT_EQ(outcome.exit_status, c.exit_status) << c.text;
    EXPECT_EQ(f.warnings.size(), c.warnings) << c.text;
    EXPECT_EQ(f.ran.size(), c.runs) << c.text;
  }
}

TEST(RunCommandLine, ATypeWithoutAJobSaysSoAndFails) {
  Fixture f;
  // QvaArchive has no job registered here. Saving all fields makes the file agree with the store's
  // edited copy.
  f.Named("Weekly").Type = tasks::QvaArchive;
  ASSERT_TRUE(f.store.SaveTaskFields(f.Named("Weekly"), tasks::kAllFields));
  const RunOutcome outcome = f.Run("orvandel /r task=Weekly");
  EXPECT_EQ(outcome.exit_status, kExitJobUnavailable);
  ASSERT_EQ(f.warnings.size(), 1u);
  // The warning names the type by its display text.
  EXPECT_NE(f.warnings[0].find("QVAアーカイブの作成"), std::string::npos);
}

TEST(RunCommandLine, ARunStartsFromTheRunFieldsSavedSinceTheStoreWasOpened) {
  Fixture f;
  // Another program's run of Daily ended after this store was loaded.
  tasks::BackupTask newer = f.Named("Daily");
  newer.LastGeneration = "2026/12/14/010000";
  newer.Generations = {"2026-12-14-01-00-00.zip"};
  ASSERT_TRUE(f.store.SaveTaskFields(newer, tasks::kRunFields));
  std::string seen;
  f.jobs.Register(tasks::Mirror, [&](tasks::BackupTask& task, const tasks::CCommandLine&) {
    seen = task.LastGeneration;
    return JobResult{true, true};
  });
  EXPECT_EQ(f.Run("orvandel /r task=Daily").exit_status, kExitOk);
  // The job saw the saved LastGeneration, so the run read its run fields from the file before
  // starting.
  EXPECT_EQ(seen, "2026/12/14/010000");
  tasks::BackupTask saved;
  ASSERT_TRUE(tasks::LoadTask(f.dir / "Task/Daily.task", saved));
  // The Generations saved by the other run are still in the file after this run is recorded.
  EXPECT_EQ(saved.Generations, newer.Generations);
}

TEST(RunCommandLine, ATaskWithAValueNoRunMayUseIsRefusedBeforeAnythingRuns) {
  const struct {
    const char* name;
    void (*edit)(tasks::BackupTask&);
    const char* shown;
  } cases[] = {
      {"unknown type", [](tasks::BackupTask& t) { t.Type = 42; }, "Type=42"},
      {"unknown encoding", [](tasks::BackupTask& t) { t.Encryption = 7; }, "Encryption=7"},
      {"encrypted ZIP", [](tasks::BackupTask& t) { t.Type = tasks::ZipArchive; t.Encryption = 1; },
       "Encryption=1"},
      {"compressed QVA", [](tasks::BackupTask& t) { t.Type = tasks::QvaArchive; t.Encryption = 2; },
       "Encryption=2"},
      {"name that leaves the folder", [](tasks::BackupTask& t) { t.Name = "../x"; }, "Name=../x"},
      {"name of the folder itself", [](tasks::BackupTask& t) { t.Name = "."; }, "Name=."},
      {"root destination", [](tasks::BackupTask& t) { t.Destination = "/"; }, "Destination=/"},
      {"root destination spelt otherwise", [](tasks::BackupTask& t) { t.Destination = "/tmp/.."; },
       "Destination=/tmp/.."},
      {"relative destination", [](tasks::BackupTask& t) { t.Destination = "backups"; },
       "Destination=backups"},
      {"relative source", [](tasks::BackupTask& t) { t.Source = {"/data", "documents"}; },
       "Source=documents"},
      {"source with a line break", [](tasks::BackupTask& t) { t.Source = {"docs\n/x"}; },
       "Source=docs\\n/x"},
      {"previous generation outside the task",
       [](tasks::BackupTask& t) { t.LastGeneration = "../../src"; }, "LastGeneration=../../src"},
      {"previous generation with a line break",
       [](tasks::BackupTask& t) { t.LastGeneration = "2026/12/14/\n10000"; },
       "LastGeneration=2026/12/14/\\n10000"},
      {"archive name outside the task",
       [](tasks::BackupTask& t) { t.Generations = {"2026-12-14-10-00-00.zip", "../../x.zip"}; },
       "Generations=../../x.zip"},
  };
  for (const auto& c : cases) {
    Fixture f;
    tasks::BackupTask& task = f.Named("Weekly");
    // The edit is made on the store's copy and not saved.
    c.edit(task);
    const std::string name = task.Name;
    // Quoting the whole "task=..." argument keeps names such as "../x" as a single argument.
    const RunOutcome outcome = f.Run("orvandel /r \"task=" + name + "\"");
    EXPECT_EQ(outcome.exit_status, kExitInvalidTask) << c.name;
    EXPECT_TRUE(f.ran.empty()) << c.name;
    ASSERT_EQ(f.warnings.size(), 1u) << c.name;
    // The warning is kInvalidTaskValue followed by the first offending field as Field=value, with
    // a line break shown as the two characters \n.
    EXPECT_EQ(f.warnings[0], tasks::kInvalidTaskValue + std::string(c.shown)) << c.name;
  }
  // What the types allow runs.
  for (const auto& [type, encryption] : {std::pair{tasks::ZipArchive, 0}, {tasks::QvaArchive, 1},
                                         {tasks::MirrorGenerations, 2}}) {
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Name = "ok";
    task.Type = type;
    task.Encryption = encryption;
    task.Destination = "/backup/";
    task.LastGeneration = "2026/12/14/101500";
    task.Generations = {"2026-12-14-10-15-00.zip", "2026-12-14-10-16-00.qva"};
    EXPECT_EQ(tasks::FindInvalidTaskValue(task), "") << type;
  }
  // The disc job never reads the destination: a disc or ISO task made in
  // the editor has none and still runs.
  for (const std::int32_t type : {tasks::MediaWrite, tasks::IsoImage}) {
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Name = "disc";
    task.Type = type;
    task.Destination.clear();
    EXPECT_EQ(tasks::FindInvalidTaskValue(task), "") << type;
  }
}

}  // namespace
}  // namespace app
