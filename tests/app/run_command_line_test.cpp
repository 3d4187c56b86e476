#include <filesystem>

#include <gtest/gtest.h>

#include "app/run_command_line.h"
#include "support/scratch_dir.h"

namespace app {
namespace {

using orvtest::ScratchDir;

struct Fixture {
  ScratchDir dir;
  tasks::TaskStore store;
  JobRegistry jobs;
  std::vector<std::string> warnings;
  std::vector<std::string> ran;

  Fixture() {
    std::filesystem::create_directories(dir / "Task");
    store.OpenStore(dir / "Task");
    for (const char* name : {"daily", "Daily", "Weekly"}) {
      tasks::BackupTask task = tasks::NewTaskDefaults();
      task.Name = name;
      task.Type = tasks::Mirror;
      task.Destination = dir / "dst";
      store.AddTask(task);
    }
    jobs.Register(tasks::Mirror, [this](tasks::BackupTask& task, const tasks::CCommandLine& options) {
      ran.push_back(task.Name + (options.nohardlink ? " nohardlink" : ""));
      task.LastBackup = "2026/12/14 01:02:03";
      return JobResult{true, task.Name != "Weekly"};
    });
  }
  RunOutcome Run(const std::string& text) {
    return RunCommandLine(text, store, jobs, [this](const std::string& w) { warnings.push_back(w); });
  }
};

TEST(RunCommandLine, RunModeOneRunsTheLastMatchSavesAndEndsTheProgram) {
  Fixture f;
  const RunOutcome outcome = f.Run("orvandel /r task=DAILY nohardlink=on");
  EXPECT_FALSE(outcome.show_main_window);
  EXPECT_EQ(outcome.exit_status, kExitOk);
  EXPECT_EQ(f.ran, std::vector<std::string>{"Daily nohardlink"});
  tasks::BackupTask saved;
  ASSERT_TRUE(tasks::LoadTask(f.dir / "Task/Daily.task", saved));
  EXPECT_EQ(saved.LastBackup, "2026/12/14 01:02:03");
}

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
  f.store.at(2).Type = tasks::QvaArchive;
  ASSERT_TRUE(f.store.SaveTaskFields(f.store.at(2), tasks::kAllFields));
  const RunOutcome outcome = f.Run("orvandel /r task=Weekly");
  EXPECT_EQ(outcome.exit_status, kExitJobUnavailable);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_NE(f.warnings[0].find("QVAアーカイブの作成"), std::string::npos);
}

TEST(RunCommandLine, ARunStartsFromTheRunFieldsSavedSinceTheStoreWasOpened) {
  Fixture f;
  // Another program's run of Daily ended after this store was loaded.
  tasks::BackupTask newer = f.store.at(1);
  newer.LastGeneration = "2026/12/14/010000";
  newer.Generations = {"2026-12-14-01-00-00.zip"};
  ASSERT_TRUE(f.store.SaveTaskFields(newer, tasks::kRunFields));
  std::string seen;
  f.jobs.Register(tasks::Mirror, [&](tasks::BackupTask& task, const tasks::CCommandLine&) {
    seen = task.LastGeneration;
    return JobResult{true, true};
  });
  EXPECT_EQ(f.Run("orvandel /r task=Daily").exit_status, kExitOk);
  EXPECT_EQ(seen, "2026/12/14/010000");
  tasks::BackupTask saved;
  ASSERT_TRUE(tasks::LoadTask(f.dir / "Task/Daily.task", saved));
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
    tasks::BackupTask& task = f.store.at(2);
    c.edit(task);
    const std::string name = task.Name;
    const RunOutcome outcome = f.Run("orvandel /r \"task=" + name + "\"");
    EXPECT_EQ(outcome.exit_status, kExitInvalidTask) << c.name;
    EXPECT_TRUE(f.ran.empty()) << c.name;
    ASSERT_EQ(f.warnings.size(), 1u) << c.name;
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
